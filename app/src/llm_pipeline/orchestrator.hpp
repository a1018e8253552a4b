// One pipeline run: routing, parameter generation and validation, reported as events.
#pragma once

#include "llm_pipeline/mod.hpp"

#include <string>

namespace calivorn_self_teaching_lib::llm_pipeline {

// Ends silently at a checkpoint that finds the cancel signal set (or the receiver gone).
void run_pipeline(const std::string& user_message, const nlohmann::json& context, const ActionCatalog& catalog,
                  const PipelineSettings& settings, const PipelineEvents::Sender& events,
                  const chat::WatchCell::Observer& cancel);

}  // namespace calivorn_self_teaching_lib::llm_pipeline
