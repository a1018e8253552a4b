// The Chinese failure texts of code answers.
#pragma once

#include "quorvel_core/calivorn-course-judge/validator.hpp"
#include "quorvel_core/course_model/expected_output.hpp"

#include <optional>
#include <string>
#include <vector>

namespace calivorn_course_judge::strategies::feedback {

struct FeedbackText {
    std::string error_type;
    std::string error_description;
    std::string suggestion;
    std::optional<std::string> next_hint;
    bool operator==(const FeedbackText&) const = default;
};

// The `content` of the question's first hint, if any.
std::optional<std::string> first_hint(const Question& question);

FeedbackText feedback_for_expected(const course_model::ExpectedOutput& expected, const std::optional<std::string>& hint);
FeedbackText c_feedback(const std::vector<JudgeStep>& steps, std::string_view stderr_text,
                        const std::optional<std::string>& hint);
FeedbackText python_feedback(const std::vector<JudgeStep>& steps, std::int32_t exit_code, std::string_view stderr_text,
                             const std::optional<std::string>& hint);
// MATLAB language: a failed run, then (when the diagnostics do not count) the first failed check, else
// the analyser's diagnostics.
FeedbackText matlab_feedback(const std::vector<JudgeStep>& steps, const calivorn_course_execution::types::RunOutput& run,
                             bool allow_mlint_warnings, const std::optional<std::string>& hint);
JudgeEvaluation transpile_feedback(bool passed, std::vector<JudgeStep> steps, std::optional<std::string> error_kind);

}  // namespace calivorn_course_judge::strategies::feedback
