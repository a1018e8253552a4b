// The router: one LLM call that picks the catalog actions matching a request.
#pragma once

#include "llm_pipeline/mod.hpp"
#include "quorvel_core/calivorn-llm-client/client.hpp"

#include <optional>
#include <string>
#include <vector>

namespace calivorn_self_teaching_lib::llm_pipeline {

struct RouterResult {
    std::vector<std::string> actions;
    std::string confidence;
    std::optional<std::string> reasoning;
};

struct RouterPrompt {
    std::string system;
    std::string user;
};

RouterPrompt build_router_prompt(const ActionCatalog& catalog, const nlohmann::json& context,
                                 const std::string& user_message);

// The parsed reply, or the failure message; sends JsonExtracted and DebugLog on the way.
qv::Result<RouterResult, std::string> route_request(const calivorn_llm_client::client::LlmProvider& client,
                                                    const RouterPrompt& prompt, float temperature,
                                                    const PipelineEvents::Sender& events);

// "  key: value" lines of an object's members in key order (none for any other value).
std::vector<std::string> state_lines(const nlohmann::json& context);

}  // namespace calivorn_self_teaching_lib::llm_pipeline
