/*
 * Looks the action up in the registry, lets its definition build the payload and pushes the
 * command last, so that both error returns leave the store as it was.
 */
#include "action/dispatcher.hpp"

#include "common/logging/log.hpp"

namespace calivorn_self_teaching_lib::action::dispatcher {

qv::Result<const ActionDefinition*, std::string> dispatch_action(debug::PendingCommandStore& pending,
                                                                 std::string_view action_type,
                                                                 const nlohmann::json& params) {
    const ActionDefinition* definition = registry::find_action(action_type);
    if (!definition) return qv::fail("Unknown action type: " + std::string(action_type));
    auto payload = definition->build_payload(params);
    if (!payload) return qv::fail("Failed to build payload for " + std::string(action_type) + ": " + payload.error());
    qv::log::info("calivorn_self_teaching_lib::action::dispatcher",
                  "[dispatch] Pushing command '{}' to PendingCommandStore", definition->command);
    // The name is copied into a string of the command's own, but the payload is moved out of its
    // result, so nothing after this line may read it.
    pending.push({std::string(definition->command), std::move(payload).value()});
    return definition;
}

}  // namespace calivorn_self_teaching_lib::action::dispatcher
