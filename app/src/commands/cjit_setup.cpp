/*
 * Hands the cjit installer, wrapped as a callback that takes a progress sink, to the shared
 * tool_setup routines, once for the install with progress and once for the per-course task. The
 * storage base is looked up inside the callback, so not before it runs.
 */
#include "commands/cjit_setup.hpp"

#include "commands/tool_setup.hpp"
#include "quorvel_core/calivorn-quorvel-env/cjit.hpp"

namespace calivorn_self_teaching_lib::commands::cjit_setup {

namespace env = calivorn_quorvel_env;

host::Outcome ensure_cjit_installed(const host::Channel& on_progress) {
    return tool_setup::ensure_installed(
        on_progress,
        [](const env::ProgressSink& sink) { return env::cjit::install_cjit(tool_setup::storage_base(), sink); },
        env::cjit_tool);
}

host::Outcome get_cjit_status() { return host::JsonText::raw(env::cjit::to_json(env::cjit::cjit_status())); }

void cjit_install_task(const std::string& course_id) {
    tool_setup::install_task(
        "cjit", "C", [](const env::ProgressSink& sink) { return env::cjit::install_cjit(tool_setup::storage_base(), sink); },
        course_id);
}

}  // namespace calivorn_self_teaching_lib::commands::cjit_setup
