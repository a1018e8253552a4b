/*
 * Turns a learner's free-form answer into a verdict in one pass. The question and answer fill a
 * prompt, the LLM's reply is cut down to its code, and that code is scanned, written to a work
 * folder, run and compared with the expected outputs. A passing comparison ends there; a failing
 * one asks the LLM a second time to explain the error. Steps depend on each other in this order,
 * and an early failure returns an error rather than a wrong-answer verdict.
 */
#include "quorvel_core/calivorn-course-judge/ai/transpile.hpp"

#include "common/text/utf8.hpp"
#include "quorvel_core/calivorn-course-judge/ai/comparator.hpp"
#include "quorvel_core/calivorn-course-judge/ai/error_analyzer.hpp"
#include "quorvel_core/calivorn-course-judge/output.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/prepare.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/feedback.hpp"

namespace calivorn_course_judge::ai::transpile {

namespace ce = strategies::code_execution;
using course_model::ExpectedOutput;
using course_model::ValidationStrategy;

namespace {

constexpr std::string_view kSystemPrompt =
    "你是一位 MATLAB 代码生成专家。请将学生的数学表达式或描述转译为可执行的 MATLAB 代码。\n"
    "\n"
    "规则：\n"
    "1. 代码必须完整可执行，不依赖外部输入\n"
    "2. 结果必须赋值给题目指定的变量名\n"
    "3. 只返回代码块，不要任何解释\n"
    "4. 如果学生答案已经是合法代码，直接返回即可\n"
    "5. 如果学生答案为空或不相关，返回空代码块";

constexpr std::string_view kUserTemplate =
    "题目要求：{question}\n"
    "学生输入：{answer}\n"
    "期望变量名：{var}\n"
    "期望结果类型：{ty}\n"
    "\n"
    "请生成 MATLAB 代码（只返回代码块）：";

constexpr std::string_view kFence = "```";

// The expected variable name and result kind named in the prompt, from the first expected output of a
// MATLAB-language code question.
std::pair<std::string, std::string> expected_shape(const Question& question) {
    // Both lookups give null for another kind, so a question that isn't MATLAB code execution
    // falls through to the default below instead of throwing.
    const auto* code = std::get_if<ValidationStrategy::CodeExecution>(&question.validation.kind);
    const auto* matlab = code ? std::get_if<course_model::MatlabValidationConfig>(&code->code_validation.kind) : nullptr;
    if (!matlab || matlab->expected_outputs.empty()) return {"result", "numeric"};
    const ExpectedOutput& first = matlab->expected_outputs.front();
    // For a variable the prompt gets its real name and a printed form of its value; the other
    // kinds have no variable, so they keep the name "result" and describe the output instead.
    if (const auto* v = std::get_if<ExpectedOutput::Variable>(&first.kind))
        return {v->name, course_model::debug_string(v->value)};
    if (const auto* p = std::get_if<ExpectedOutput::PlotFile>(&first.kind))
        return {"result", "plot file: " + p->filename};
    if (const auto* c = std::get_if<ExpectedOutput::ConsoleContains>(&first.kind))
        return {"result", "console output containing: " + c->substring};
    return {"result", "visualization"};
}

JudgeError failed(std::string text) { return JudgeError::ValidationFailed{std::move(text)}; }

}  // namespace

// Tries the fence with the language tag, then the first fence of whatever tag, then gives up and
// returns the trimmed reply. Each result is one contiguous piece of the reply, which the fuzz
// target checks, so nothing may be joined or rewritten here.
std::string extract_code_block(std::string_view reply, std::string_view language) {
    const std::string_view t = qv::text::trim(reply);
    const std::string fence = std::string(kFence) + std::string(language);
    if (const auto open = t.find(fence); open != std::string_view::npos) {
        // For "```matlab\nx=1\n```" and the language "matlab", the fence is 9 bytes, so the body
        // starts at 9, runs to the closing backticks and trims to "x=1".
        const auto body = open + fence.size();
        if (const auto close = t.find(kFence, body); close != std::string_view::npos)
            return std::string(qv::text::trim(t.substr(body, close - body)));
    }
    // Reached when the tagged fence is absent or never closed. The rest of the opening line is
    // skipped as a tag: in "```m\ny = 2\n```" the newline is at 4, so the body starts at 5 and
    // gives "y = 2".
    const auto open = t.find(kFence);
    if (open == std::string_view::npos) return std::string(t);
    const auto line_end = t.find('\n', open + kFence.size());
    // Without a newline after the fence there is no tag line to skip, so "```x=1```" gives "x=1".
    const auto body = line_end == std::string_view::npos ? open + kFence.size() : line_end + 1;
    const auto close = t.find(kFence, body);
    // An unclosed fence returns the whole trimmed reply, backticks included.
    if (close == std::string_view::npos) return std::string(t);
    return std::string(qv::text::trim(t.substr(body, close - body)));
}

std::string_view transpile_system_prompt() { return kSystemPrompt; }

std::string transpile_user_prompt(const Question& question, std::string_view answer) {
    const auto [var, ty] = expected_shape(question);
    const std::string language = question.ai_enhancement ? question.ai_enhancement->language : std::string();
    std::string prompt = output::replace_all(kUserTemplate, "{question}", question.content);
    prompt = output::replace_all(prompt, "{answer}", answer);
    prompt = output::replace_all(prompt, "{var}", var);
    prompt = output::replace_all(prompt, "{ty}", ty);
    return output::replace_all(prompt, "{language}", language);
}

JudgeOutcome transpile_and_validate(const calivorn_llm_client::client::LlmProvider& llm, const Question& question,
                                    std::string_view answer, calivorn_course_execution::code_runner::Runner& runner) {
    if (!question.ai_enhancement) return qv::fail(failed("code validation config missing"));
    const auto& config = *question.ai_enhancement;
    // A blank answer is turned away before an LLM call is spent on it.
    if (qv::text::trim(answer).empty()) return qv::fail(failed("empty answer"));
    // A question's own prompt replaces the built-in one entirely. The view points into the
    // question or at the constant, and both outlive the call.
    const std::string_view system = config.transpile_prompt ? std::string_view(*config.transpile_prompt) : kSystemPrompt;
    auto reply = llm.chat_completion(system, transpile_user_prompt(question, answer), 0.1f);
    if (!reply) return qv::fail(failed("LLM transpile failed: " + reply.error().to_string()));
    const std::string code(qv::text::trim(extract_code_block(*reply, config.language)));
    // The built-in prompt asks for an empty block when the answer is blank or irrelevant.
    // "```matlab\n```" leaves just a newline, which trims to nothing and ends here as an error,
    // not as a wrong answer.
    if (code.empty()) return qv::fail(failed("LLM returned empty code"));

    auto work_dir = QV_TRY(ce::create_work_dir("vrk-ai", question.id));
    // The scan must stay ahead of writing and running: blocked code returns here, before a script
    // exists.
    auto report = calivorn_course_execution::code_guard::CodeGuard::builtin().scan(
        code, calivorn_course_execution::code_guard::GuardLanguage::Matlab);
    if (report.is_blocked()) return qv::fail(JudgeError(JudgeError::SecurityBlocked{std::move(report)}));
    const std::string name = ce::file_name_safe(question.id) + "_ai.m";
    QV_CHECK(ce::write_script(work_dir, name, code));
    auto ran = runner.run_with_variables(work_dir.path() / name, work_dir.path());
    if (!ran) return qv::fail(JudgeError(JudgeError::CodeExecution{ran.error().to_string()}));

    const auto* strategy = std::get_if<ValidationStrategy::CodeExecution>(&question.validation.kind);
    if (!strategy) return qv::fail(failed("code validation config missing"));
    const auto& kind = strategy->code_validation.kind;
    if (std::holds_alternative<course_model::PythonValidationConfig>(kind))
        return qv::fail(failed("AI transpile does not support Python questions yet"));
    if (std::holds_alternative<course_model::CValidationConfig>(kind))
        return qv::fail(failed("AI transpile does not support C questions yet"));
    // std::get throws on another alternative, so the Python and C returns above have to come
    // first.
    const auto& expected = std::get<course_model::MatlabValidationConfig>(kind).expected_outputs;
    // The comparison is given the held work folder, so it has to finish before the folder is
    // removed below.
    auto comparison = comparator::compare_with_expected(ran->output, ran->variables, expected, work_dir.held());
    JudgeResult result;
    result.run_output = JudgeRunOutput::from_run(ran->output);
    ce::remove_work_dir(work_dir);

    result.is_correct = comparison.passed;
    if (comparison.passed) {
        result.evaluation = strategies::feedback::transpile_feedback(true, std::move(comparison.steps), std::nullopt);
        return result;
    }
    JudgeEvaluation evaluation =
        strategies::feedback::transpile_feedback(false, std::move(comparison.steps), comparison.error_kind);
    // The explanation is optional: when no analysis comes back, the feedback built from the
    // comparison stands. It cannot change is_correct, which is already set.
    if (auto analysis = error_analyzer::analyze_error(llm, question, code, ran->output, expected)) {
        // Copies just the fields the analysis filled. An analysis with a suggestion but no error
        // type keeps the type that came from the comparison.
        const auto overlay = [](std::optional<std::string>& field, std::optional<std::string>& from) {
            if (from) field = std::move(from);
        };
        overlay(evaluation.error_type, analysis->error_type);
        overlay(evaluation.error_description, analysis->error_description);
        overlay(evaluation.suggestion, analysis->suggestion);
        overlay(evaluation.next_hint, analysis->next_hint);
    }
    result.evaluation = std::move(evaluation);
    return result;
}

}  // namespace calivorn_course_judge::ai::transpile
