// The LLM action pipeline's managed state, its events and its two commands.
#pragma once

#include "chat/channel.hpp"
#include "config/config.hpp"
#include "few_shot_db/few_shot_db.hpp"
#include "host/host.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace calivorn_self_teaching_lib::llm_pipeline {

struct ActionExample {
    std::string user;
    nlohmann::json output;
};

// One action the generator can fill in: its parameter schema, constraints and examples.
struct ActionDefinition {
    std::string name;
    std::string description;
    nlohmann::json parameters;
    std::vector<std::string> constraints;
    std::vector<ActionExample> examples;
};

struct ActionCatalog {
    std::map<std::string, few_shot_db::ActionIndexEntry> index;
    std::map<std::string, few_shot_db::ActionComponentRef> component_map;
    std::map<std::string, ActionDefinition> definitions;
    std::string version;
    std::string last_updated;
    nlohmann::json state_schema = nlohmann::json::object();
};

struct PipelineSettings {
    std::string min_confidence = "medium";
    std::uint64_t max_examples = 3;
    std::uint64_t batch_size = 3;
    float temperature = 0.0F;
};

struct PipelineState {
    ActionCatalog catalog;
    PipelineSettings settings;
    chat::WatchCell cancel;
};

// The automation server's manifest: {"action_component_map", "action_schemas", "state_schema"}.
std::string manifest_json(const PipelineState& state);

// The state as start-up builds it: the compiled-in index and manifest, no definitions.
std::shared_ptr<PipelineState> make_pipeline_state();

struct ActionRequest {
    std::string action;
    nlohmann::json params = nlohmann::json::object();  // left out when empty
};

struct PipelineEvent {
    struct StageStarted {
        std::string stage, detail;
    };
    struct StageCompleted {
        std::string stage, detail;
    };
    struct StageFailed {
        std::string stage, error;
    };
    struct JsonExtracted {
        std::string stage, raw_text, extracted_json;
        bool parse_success = true;
    };
    struct ValidationPassed {
        std::vector<ActionRequest> requests;
    };
    struct ValidationFailed {
        std::vector<std::string> errors;
    };
    struct Done {
        std::string summary;
    };
    struct Error {
        std::string message;
    };
    struct DebugLog {
        std::string level, source, action, detail;
    };
    std::variant<StageStarted, StageCompleted, StageFailed, JsonExtracted, ValidationPassed, ValidationFailed, Done,
                 Error, DebugLog>
        v;

    bool is_final() const { return std::holds_alternative<Done>(v) || std::holds_alternative<Error>(v); }
    std::string to_json() const;
};

using PipelineEvents = chat::EventQueue<PipelineEvent>;

// Sends the event; dropped without a report when the receiver is gone.
void send_event(const PipelineEvents::Sender& events, PipelineEvent event);

// The settings' `llm` section (after the legacy migration); defaults when unreadable.
config::LlmConfig load_llm_config();

// ["a", "b"]: double-quoted, escaped, comma-and-blank separated.
std::string quoted_list(const std::vector<std::string>& names);

host::Outcome llm_pipeline_start(PipelineState& state, const std::string& user_message, const std::string& context_json,
                                 const host::Channel& on_event);
host::Outcome cancel_pipeline(PipelineState& state);
// The schema summaries as a JSON array.
host::Outcome get_action_schemas(const PipelineState& state);

}  // namespace calivorn_self_teaching_lib::llm_pipeline
