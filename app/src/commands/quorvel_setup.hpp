// The Quorvel command-line tool: install with progress, and status.
#pragma once

#include "host/host.hpp"

namespace calivorn_self_teaching_lib::commands::quorvel_setup {

host::Outcome ensure_quorvel_installed(const host::Channel& on_progress);
host::Outcome get_quorvel_status();

}  // namespace calivorn_self_teaching_lib::commands::quorvel_setup
