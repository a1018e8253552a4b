// The fixed table of the actions an automation driver may request: the front-end command that
// carries each out, its parameters, the snapshot fields that show its effect, and its payload.
#pragma once

#include "common/result/result.hpp"

#include <nlohmann/json_fwd.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_self_teaching_lib::action::registry {

// A named field of the front end's state snapshot (dot-separated path).
struct CheckpointField {
    std::string_view name;
    std::string_view path;
    std::string_view description;
};

// The payload text of the action's command for the request's `params` (null when absent).
using PayloadBuilder = qv::Result<std::string, std::string> (*)(const nlohmann::json& params);

struct ActionDefinition {
    std::vector<CheckpointField> checkpoint_fields;
    // Descriptive JSON Schema of `params`, as compact JSON text; never checked against.
    std::string parameter_schema;
    std::string_view action_type;
    std::string_view command;
    PayloadBuilder build_payload;
};

// The nine entries in table order, built once on first use.
std::span<const ActionDefinition> action_registry();

// The entry whose action type equals `action_type` byte for byte, or null.
const ActionDefinition* find_action(std::string_view action_type);

// One object per entry ({actionType, checkpoints, name, namespace, paramsSchema}) as a compact
// JSON array.
std::string action_schemas_json(std::span<const ActionDefinition> entries);

}  // namespace calivorn_self_teaching_lib::action::registry
