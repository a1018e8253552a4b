// AI error analysis: the question, the expected outputs, the code and its run sent to the LLM, whose
// structured reply becomes the learner's feedback.
#pragma once

#include "quorvel_core/calivorn-course-execution/types.hpp"
#include "quorvel_core/calivorn-course-judge/validator.hpp"
#include "quorvel_core/calivorn-llm-client/client.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_judge::ai::error_analyzer {

struct ErrorAnalysis {
    std::optional<std::string> error_type;
    std::optional<std::string> error_description;
    std::optional<std::string> suggestion;
    std::optional<std::string> hint;
    bool operator==(const ErrorAnalysis&) const = default;
};

std::string_view error_analysis_system_prompt();
std::string error_analysis_user_prompt(const Question& question, std::string_view code,
                                       const calivorn_course_execution::types::RunOutput& run,
                                       const std::vector<course_model::ExpectedOutput>& expected);
// The reply read as the analysis; a reply without a JSON object holding a string "error_description"
// falls back to "ai_analysis_fallback" with the reply's start as the description.
ErrorAnalysis parse_error_analysis(std::string_view reply);
// The evaluation of an analysis: score "wrong" and the one "ai_error_analysis" step.
JudgeEvaluation analysis_evaluation(const ErrorAnalysis& analysis, std::string_view reply);

// Fails only when the LLM call fails ("LLM error analysis failed: {}").
qv::Result<JudgeEvaluation, JudgeError> analyze_error(const calivorn_llm_client::client::LlmProvider& llm,
                                                      const Question& question, std::string_view code,
                                                      const calivorn_course_execution::types::RunOutput& run,
                                                      const std::vector<course_model::ExpectedOutput>& expected);

}  // namespace calivorn_course_judge::ai::error_analyzer
