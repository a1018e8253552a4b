#include "commands/quorvel_setup.hpp"

#include "commands/tool_setup.hpp"
#include "quorvel_core/calivorn-quorvel-env/quorvel.hpp"

namespace calivorn_self_teaching_lib::commands::quorvel_setup {

namespace env = calivorn_quorvel_env;

host::Outcome ensure_quorvel_installed(const host::Channel& on_progress) {
    return tool_setup::ensure_installed(
        on_progress,
        [](const env::ProgressSink& sink) { return env::quorvel::install_quorvel(tool_setup::storage_base(), sink); },
        env::quorvel_tool);
}

host::Outcome get_quorvel_status() { return host::JsonText::raw(env::to_json(env::tool_status(env::quorvel_tool))); }

}  // namespace calivorn_self_teaching_lib::commands::quorvel_setup
