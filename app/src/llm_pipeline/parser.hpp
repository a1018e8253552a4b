// Finding the JSON value in an LLM reply.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace calivorn_self_teaching_lib::llm_pipeline {

struct ExtractedJson {
    std::string raw_text;
    std::string extracted_json;
    nlohmann::json value;
};

// A fenced block, else the first balanced braces, else the text without fences.
std::optional<ExtractedJson> extract_json(std::string_view text);

}  // namespace calivorn_self_teaching_lib::llm_pipeline
