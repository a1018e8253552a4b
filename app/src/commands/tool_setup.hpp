// The install commands of the external tools: progress on the caller's channel, a closing message.
#pragma once

#include "host/host.hpp"
#include "quorvel_core/calivorn-quorvel-env/http_util.hpp"

#include <functional>
#include <string_view>

namespace calivorn_self_teaching_lib::commands::tool_setup {

using Install = std::function<qv::Result<std::filesystem::path, std::string>(const calivorn_quorvel_env::ProgressSink&)>;

// A sink that sends each message on `channel`; a failed send is ignored.
calivorn_quorvel_env::ProgressSink channel_sink(const host::Channel& channel);

// Runs `install` with progress on the channel; success sends "done" with the path and the tool's pinned
// version and answers the path; a failure answers its text after what the learner can do instead
// (`install_failure_text`), also sent as a closing "error" message when `closing_error` is set.
host::Outcome ensure_installed(const host::Channel& channel, const Install& install,
                               const calivorn_quorvel_env::Tool& tool, bool closing_error = true);

// The install an import starts: runs `install` without progress and logs "ready" or the failure
// for the course ("[<tool>] ..."; `judging` names what fails without the tool).
void install_task(std::string_view tool, std::string_view judging, const Install& install,
                  const std::string& course_id);

// The storage base for tool downloads: the stored catalog base URL, else the built-in one.
std::string storage_base();

}  // namespace calivorn_self_teaching_lib::commands::tool_setup
