// Questions of a stage, their hints and their AI judging settings.
#pragma once

#include "quorvel_core/course_model/validation.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace course_model {

// Which AI steps the judge applies.
enum class AiValidationMode : std::uint8_t {
    TranspileAndExecute,  // "transpile_and_execute"
    ErrorAnalysis,        // "error_analysis"
    Both,                 // "both"
};
std::string_view json_name(AiValidationMode m);

// Settings of AI help in judging a question.
struct AiValidationConfig {
    AiValidationMode mode = AiValidationMode::TranspileAndExecute;
    std::string language = "matlab";
    std::optional<std::string> transpile_prompt;
    std::optional<std::string> error_analysis_prompt;
    ComparisonStrategy comparison_strategy = ComparisonStrategy::NumericEquality;
    std::optional<double> tolerance;
    bool enable_precheck = true;
    std::uint64_t timeout_ms = 15000;
    bool operator==(const AiValidationConfig&) const = default;
};

struct Hint {
    std::uint32_t level = 0;
    std::string content;
    bool operator==(const Hint&) const = default;
};

struct Question {
    std::string id;
    std::string type = "formula_input";  // free text
    std::uint32_t difficulty = 3;
    std::string content;
    std::vector<JsonValue> media_attachments;
    ValidationStrategy validation;
    std::optional<AiValidationConfig> ai_enhancement;
    std::vector<Hint> hints;
    std::string explanation;
    std::vector<std::string> related_knowledge_ids;

    // Reads a parsed value by the manifest rules (consumed); errors carry no position.
    static ReadResult<Question> from_json_value(JsonValue value);
    // The question as a JSON object with all ten members.
    WriteResult<JsonValue> to_json_value() const;
    // Appends the question as one compact JSON object; the caller writes any separators around it.
    WriteResult<void> write_json(std::string& out) const;

    bool operator==(const Question&) const = default;
};

}  // namespace course_model
