// The marvex command-line tool's installer.
#pragma once

#include "quorvel_core/calivorn-quorvel-env/http_util.hpp"

namespace calivorn_quorvel_env::marvex {

// Installs the pinned marvex tool from the storage under `base` unless it is current.
qv::Result<std::filesystem::path, std::string> install_marvex(std::string_view base, const ProgressSink& progress);

}  // namespace calivorn_quorvel_env::marvex
