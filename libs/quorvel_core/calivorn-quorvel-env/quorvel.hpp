// The quorvel command-line tool's installer.
#pragma once

#include "quorvel_core/calivorn-quorvel-env/http_util.hpp"

namespace calivorn_quorvel_env::quorvel {

// Installs the pinned quorvel tool from the storage under `base` unless it is current.
qv::Result<std::filesystem::path, std::string> install_quorvel(std::string_view base, const ProgressSink& progress);

}  // namespace calivorn_quorvel_env::quorvel
