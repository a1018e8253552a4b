// cjit: install with progress, status, and the install an import starts.
#pragma once

#include "host/host.hpp"

#include <string>

namespace calivorn_self_teaching_lib::commands::cjit_setup {

host::Outcome ensure_cjit_installed(const host::Channel& on_progress);
host::Outcome get_cjit_status();
// Installs without progress and logs the outcome for the course.
void cjit_install_task(const std::string& course_id);

}  // namespace calivorn_self_teaching_lib::commands::cjit_setup
