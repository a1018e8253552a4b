/*
 * Runs a caller-supplied install function and reports how it went in one of two ways: to a host
 * channel with progress and a returned path, or to the log alone for a course import. Both ways
 * call count_tool_install, and only after the install succeeded.
 */
#include "commands/tool_setup.hpp"

#include "commands/course.hpp"
#include "commands/judge_settings.hpp"
#include "commands/settings.hpp"
#include "common/logging/log.hpp"

namespace calivorn_self_teaching_lib::commands::tool_setup {

namespace env = calivorn_quorvel_env;

env::ProgressSink channel_sink(const host::Channel& channel) {
    // The lambda holds its own copy of the channel, so the sink does not depend on the caller's
    // reference staying alive.
    return [channel](const std::string& message) { (void)channel.send(message); };
}

host::Outcome ensure_installed(const host::Channel& channel, const Install& install, const env::Tool& tool,
                               bool closing_error) {
    auto sink = channel_sink(channel);
    auto path = install(sink);
    if (!path) {
        std::string text = env::install_failure_text(tool, path.error());
        // The channel gets the same text that the command answers, so both places show one
        // wording.
        if (closing_error) sink(env::error_message(text));
        return qv::fail(std::move(text));
    }
    judge_settings::count_tool_install();
    std::string text = env::path_text(*path);
    sink(env::done_message(text, tool.pinned));
    return host::json_string(text);
}

void install_task(std::string_view tool, std::string_view judging, const Install& install,
                  const std::string& course_id) {
    auto path = install(env::drop_progress);
    if (path) {
        judge_settings::count_tool_install();
        qv::log::info(course::log_target, "[{}] {} ready at {} for course '{}'", tool, tool, env::path_text(*path),
                      course_id);
    } else {
        qv::log::warn(course::log_target,
                      "[{}] auto-install failed for course '{}': {} ({} judging will fail until {} is available)", tool,
                      course_id, path.error(), judging, tool);
    }
}

std::string storage_base() { return settings::resolve_catalog_base_url(); }

}  // namespace calivorn_self_teaching_lib::commands::tool_setup
