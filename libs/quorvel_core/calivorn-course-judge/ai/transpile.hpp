// AI transpile validation: the learner's answer turned into MATLAB-language code by the LLM, run with
// the MATLAB-language runner and checked against the question's expected outputs.
#pragma once

#include "quorvel_core/calivorn-course-execution/code_runner.hpp"
#include "quorvel_core/calivorn-course-judge/validator.hpp"
#include "quorvel_core/calivorn-llm-client/client.hpp"

#include <string>
#include <string_view>

namespace calivorn_course_judge::ai::transpile {

// The code inside the reply's fenced block (the language's fence first, then any), else the trimmed reply.
std::string extract_code_block(std::string_view reply, std::string_view language);

std::string_view transpile_system_prompt();
std::string transpile_user_prompt(const Question& question, std::string_view answer);

// The re-judged verdict: evaluation, run output and verdict filled, the rest empty. Every failure is an
// error for the caller to log and discard; the work folder stays after a failure past its creation.
JudgeOutcome transpile_and_validate(const calivorn_llm_client::client::LlmProvider& llm, const Question& question,
                                    std::string_view answer, calivorn_course_execution::code_runner::Runner& runner);

}  // namespace calivorn_course_judge::ai::transpile
