// The compiled-in few-shot index and app manifest, and the schema summaries listed from them.
#pragma once

#include "common/result/result.hpp"
#include "host/host.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace calivorn_self_teaching_lib::few_shot_db {

struct ActionIndexEntry {
    std::string description;
    std::string category;
    std::string file;
    std::uint64_t example_count = 0;
    std::string dedup_strategy;
};

struct FewShotIndex {
    std::string version;
    std::string last_updated;
    std::map<std::string, ActionIndexEntry> actions;
};

struct ActionComponentRef {
    std::string primary;
};

struct AppManifest {
    std::map<std::string, ActionComponentRef> action_component_map;
    nlohmann::json state_schema = nlohmann::json::object();
};

struct ActionSchemaSummary {
    std::string name;
    std::string description;
    std::string category;
    nlohmann::json parameters;
    std::string dedup_strategy;
};

struct FewShotError {
    struct Parse {
        std::string message;
    };
    struct UnknownAction {
        std::string name;
    };
    std::variant<Parse, UnknownAction> v;
    // "Failed to parse few-shot JSON: {}", "Unknown action: {}"
    std::string to_string() const;
};

// The texts built into the program (two-space indentation, CRLF line ends).
extern const std::string_view few_shot_index_text;
extern const std::string_view app_manifest_text;

qv::Result<FewShotIndex, FewShotError> load_few_shot_index(std::string_view text);
qv::Result<AppManifest, FewShotError> load_action_component_map(std::string_view text);
// The built-in parameter schema of an action; the table is empty, so always UnknownAction.
qv::Result<nlohmann::json, FewShotError> builtin_action_schema(std::string_view action);

// One summary per index action that has a built-in schema.
std::vector<ActionSchemaSummary> list_action_schemas(const FewShotIndex& index);
std::string schema_summaries_json(const std::vector<ActionSchemaSummary>& summaries);

// The start-up load: the index (a failure here is fatal to start-up) and the manifest (a failure
// is logged and gives an empty manifest).
FewShotIndex load_builtin_index();
AppManifest load_builtin_manifest();

}  // namespace calivorn_self_teaching_lib::few_shot_db
