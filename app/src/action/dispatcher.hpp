// Queues the front-end command of a requested action.
#pragma once

#include "action/registry.hpp"
#include "debug/stores.hpp"

namespace calivorn_self_teaching_lib::action::dispatcher {

using registry::ActionDefinition;

// Finds the action, builds its payload from `params` (null when absent) and appends the command to
// `pending`. The entry on success; else "Unknown action type: <type>" or "Failed to build payload
// for <type>: <error>", with nothing queued.
qv::Result<const ActionDefinition*, std::string> dispatch_action(debug::PendingCommandStore& pending,
                                                                 std::string_view action_type,
                                                                 const nlohmann::json& params);

}  // namespace calivorn_self_teaching_lib::action::dispatcher
