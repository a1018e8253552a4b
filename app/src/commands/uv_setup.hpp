// uv: the install command with progress, and the install an import starts.
#pragma once

#include "host/host.hpp"
#include "quorvel_core/calivorn-quorvel-env/http_util.hpp"

namespace calivorn_self_teaching_lib::commands::uv_setup {

// Installs into the tool folder; the wheel is downloaded to the private download folder.
qv::Result<std::filesystem::path, std::string> install_uv(const calivorn_quorvel_env::ProgressSink& progress);
// Answers the path; only the download's own "error" messages reach the channel on failure.
host::Outcome ensure_uv_installed(const host::Channel& on_progress);

}  // namespace calivorn_self_teaching_lib::commands::uv_setup
