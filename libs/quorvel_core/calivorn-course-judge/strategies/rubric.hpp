// Grading of written answers by the chat-completions service against the question's rubric.
#pragma once

#include "quorvel_core/calivorn-course-judge/validator.hpp"
#include "quorvel_core/calivorn-llm-client/client.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace calivorn_course_judge::strategies {

// The time-out the validation service grades with.
inline constexpr std::uint64_t kRubricTimeoutMs = 15000;

class RubricValidator final : public Validator {
public:
    RubricValidator(std::shared_ptr<const calivorn_llm_client::client::LlmProvider> llm, std::uint64_t timeout_ms)
        : llm_(std::move(llm)), timeout_ms_(timeout_ms) {}

    // Waits for the reply at most `timeout_ms`; a late call is abandoned and finishes on its own thread.
    JudgeOutcome validate(const Question& question, std::string_view answer) const override;

private:
    std::shared_ptr<const calivorn_llm_client::client::LlmProvider> llm_;
    std::uint64_t timeout_ms_;
};

// The fixed system prompt of the grading request.
std::string_view rubric_system_prompt();
// The user message of the grading request for a rubric question.
std::string rubric_user_message(const Question& question, const course_model::ValidationStrategy::Rubric& rubric,
                                std::string_view answer);
// The JSON text inside a reply: the whole reply, a ```json fenced block, or the outermost braces.
std::string rubric_json_text(std::string_view reply);
// The verdict built from a reply text.
JudgeResult rubric_result(const Question& question, const course_model::ValidationStrategy::Rubric& rubric,
                          std::string_view reply);

}  // namespace calivorn_course_judge::strategies
