#include "commands/marvex_setup.hpp"

#include "commands/tool_setup.hpp"
#include "quorvel_core/calivorn-quorvel-env/marvex.hpp"

namespace calivorn_self_teaching_lib::commands::marvex_setup {

namespace env = calivorn_quorvel_env;

host::Outcome ensure_marvex_installed(const host::Channel& on_progress) {
    return tool_setup::ensure_installed(
        on_progress,
        [](const env::ProgressSink& sink) { return env::marvex::install_marvex(tool_setup::storage_base(), sink); },
        env::marvex_tool);
}

host::Outcome get_marvex_status() { return host::JsonText::raw(env::to_json(env::tool_status(env::marvex_tool))); }

void marvex_install_task(const std::string& course_id) {
    tool_setup::install_task(
        "marvex", "MATLAB", [](const env::ProgressSink& sink) { return env::marvex::install_marvex(tool_setup::storage_base(), sink); },
        course_id);
}

}  // namespace calivorn_self_teaching_lib::commands::marvex_setup
