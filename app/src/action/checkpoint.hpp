// Checkpoints of an action request and the JSON reading they need. Internal to the evaluator and
// its tests (includes nlohmann-json).
#pragma once

#include "action/registry.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_self_teaching_lib::action::evaluator {

using registry::ActionDefinition;
using registry::CheckpointField;
using result_store::ActionDiagnostic;
using result_store::ActionDiff;
using result_store::ActionResult;
using result_store::ActionResultStore;

struct Checkpoint {
    std::string path;  // dot-separated
    nlohmann::json eq;
    double weight = 1.0;
};

// A checkpoint from one element of an `expect` array: an object with `eq` and either a `name` of
// one of the definition's checkpoint fields or a string `path`.
std::optional<Checkpoint> parse_checkpoint(const nlohmann::json& element, const ActionDefinition& definition);

// The checkpoints of `expect`: an array's parsed elements in order, or an object's members in name
// order (weight 1); none for anything else.
std::vector<Checkpoint> checkpoints_of(const nlohmann::json& expect, const ActionDefinition& definition);

// The value at the dot-separated `path` through object members only (arrays are not indexed), or null.
const nlohmann::json* resolve_path(const nlohmann::json& root, std::string_view path);

// JSON equality in which an integer never equals a floating-point number, and integers compare by
// sign and value.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace calivorn_self_teaching_lib::action::evaluator
