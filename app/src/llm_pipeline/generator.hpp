// Parameter generation: one LLM call per routed action, started in batches.
#pragma once

#include "llm_pipeline/mod.hpp"
#include "quorvel_core/calivorn-llm-client/client.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace calivorn_self_teaching_lib::llm_pipeline {

struct GeneratedAction {
    std::string action;  // as the router gave it
    std::string raw_reply;
    std::optional<nlohmann::json> value;
};

std::optional<ActionDefinition> lookup_action_definition(const ActionCatalog& catalog, const std::string& name);

// The generator's system prompt and user message for one action.
std::string generator_system_prompt(const ActionDefinition& definition, std::uint64_t max_examples);
std::string generator_user_message(const ActionDefinition& definition, const nlohmann::json& context,
                                   const std::string& user_message);

std::optional<GeneratedAction> generate_params(const calivorn_llm_client::client::LlmProvider& client,
                                               const ActionDefinition& definition, const std::string& user_message,
                                               const nlohmann::json& context, const std::string& action,
                                               std::uint64_t max_examples, float temperature,
                                               const PipelineEvents::Sender& events);

// Starts `generate_params` for each routed name found in the catalog, at most `batch_size` at a
// time; the results in the router's order.
std::vector<GeneratedAction> generate_all(const std::shared_ptr<const calivorn_llm_client::client::LlmProvider>& client,
                                          const ActionCatalog& catalog, const PipelineSettings& settings,
                                          const std::vector<std::string>& actions, const std::string& user_message,
                                          const nlohmann::json& context, const PipelineEvents::Sender& events);

}  // namespace calivorn_self_teaching_lib::llm_pipeline
