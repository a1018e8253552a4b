/*
 * Grades one submitted answer by its question's validation strategy and, where the question asks
 * for it, refines the verdict with an LLM. `judge` hands rubric questions to `judge_rubric`,
 * refuses two strategies, and validates the rest through the service's own dispatcher or, for code
 * questions, through one built for the call around a runner for the question's language.
 * `apply_ai_steps` takes a verdict already reached and may replace it or its feedback. An LLM
 * failure does not fail the submission: rubric grading falls back to exact match, and the AI steps
 * log a warning and leave the verdict.
 */
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"

#include "common/logging/log.hpp"
#include "quorvel_core/calivorn-course-execution/cli/marvex.hpp"
#include "quorvel_core/calivorn-course-execution/code_runner.hpp"
#include "quorvel_core/calivorn-course-judge/ai/error_analyzer.hpp"
#include "quorvel_core/calivorn-course-judge/ai/transpile.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/rubric.hpp"
#include "quorvel_core/calivorn-course-manager/validation_service/mock_runner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace calivorn_course_manager::interactive_service {

namespace judge = calivorn_course_judge;
namespace exec = calivorn_course_execution;
using course_model::Question;
using course_model::ValidationStrategy;

namespace {

// The runner held to the question's own limit of one run (`timeoutSeconds`); 0 keeps the runner's.
std::shared_ptr<Runner> with_question_limit(std::shared_ptr<Runner> runner, std::uint64_t seconds) {
    // The cap is 86400 s, so a limit of 100000 becomes 86400. It also keeps a huge unsigned value
    // from turning negative in the signed `std::chrono::seconds`.
    constexpr std::uint64_t longest = 24 * 60 * 60;  // beyond any deadline of a submission
    if (!runner || seconds == 0) return runner;
    auto limited = runner->with_run_limit(std::chrono::seconds(std::min(seconds, longest)));
    // A runner that returns null from `with_run_limit` is used as it is, with its own limit.
    return limited ? limited : runner;
}

// What the mock runner start-up installs stands for: no MATLAB-language tool.
exec::types::ExecutionError no_matlab_tool() {
    return exec::types::ExecutionError::EngineNotFound{"matlab"};
}

}  // namespace

// Requires a question whose validation holds `Rubric`; `std::get` throws on any other kind.
// `judge` checks this before it calls.
CmResult<JudgeResult> InteractiveValidationService::judge_rubric(const Question& question,
                                                                 std::string_view answer) const {
    const auto& rubric = std::get<ValidationStrategy::Rubric>(question.validation.kind);
    if (auto llm = this->llm()) {
        const judge::strategies::RubricValidator validator(std::move(llm), judge::strategies::kRubricTimeoutMs);
        auto graded = validator.validate(question, answer);
        if (graded) return std::move(graded).value();
        qv::log::warn(kLogTarget, "rubric LLM grading failed for '{}', degrading to exact match: {}", question.id,
                      graded.error().to_string());
    }
    // The dispatcher picks its validator from the question, so the fallback needs a copy whose
    // strategy is `Exact`. The caller's question stays a rubric.
    Question copy = question;
    ValidationStrategy::Exact exact;
    exact.correct_answer = rubric.correct_answer;
    copy.validation = exact;
    auto matched = dispatcher_.validate(copy, answer);
    if (!matched) return qv::fail(CourseManagerError::from_judge_error(matched.error()));
    JudgeResult result = std::move(matched).value();
    // The notice goes in front of the exact validator's own suggestion, or stands alone when there
    // is none, so the student learns that no AI graded the answer.
    if (result.evaluation) {
        auto& suggestion = result.evaluation->suggestion;
        suggestion = "AI 评分不可用，已按精确匹配判分。" + suggestion.value_or("");
    }
    return result;
}

// An error return means that no verdict was reached; a wrong answer is a successful result with
// `is_correct` false.
CmResult<JudgeResult> InteractiveValidationService::judge(const course_model::Course& course,
                                                          const std::filesystem::path& course_dir,
                                                          const Question& question, std::string_view answer) const {
    const auto& kind = question.validation.kind;
    if (std::holds_alternative<ValidationStrategy::Rubric>(kind)) return judge_rubric(question, answer);
    if (std::holds_alternative<ValidationStrategy::ExactCode>(kind) ||
        std::holds_alternative<ValidationStrategy::LuaJit>(kind))
        return qv::fail(CourseManagerError(CourseManagerError::Validation{
            fmt::format("unsupported validation strategy for question '{}': {}", question.id,
                        course_model::debug_string(question.validation))}));

    const auto* code = std::get_if<ValidationStrategy::CodeExecution>(&kind);
    // Empty until one of the two branches below fills it. Each path that does not fill it returns
    // an error first, so the dereference after the branches always finds a value.
    std::optional<judge::JudgeOutcome> outcome;
    if (!code) {
        outcome = dispatcher_.validate(question, answer);
    } else {
        std::shared_ptr<Runner> runner;
        const auto& config = code->code_validation.kind;
        if (std::holds_alternative<course_model::PythonValidationConfig>(config)) {
            // A new environment manager is set up for each submission, because it depends on the
            // course and its folder. The C runner is shared instead.
            auto python = python_env_for_course(course, course_dir);
            if (!python) return qv::fail(std::move(python).error());
            runner = std::move(python).value();
        } else if (std::holds_alternative<course_model::CValidationConfig>(config)) {
            runner = shared_c_runner();
        } else {
            runner = matlab_runner();
            // Answered as for a missing Python or C tool: nothing is judged or recorded.
            if (validation_service::is_mock_runner(runner.get()))
                return qv::fail(CourseManagerError(CourseManagerError::CodeExecution{exec::cli::marvex::no_runner_text()}));
        }
        // Comes after the mock check, which has to look at the runner exactly as `matlab_runner()`
        // returned it.
        runner = with_question_limit(std::move(runner), code->code_validation.timeout_seconds());
        // A fresh dispatcher for this course: the exact and the code-execution validators.
        auto validator = code_execution_validator_for(std::move(runner), course_dir);
        judge::DispatcherBuilder builder;
        builder.context(validator).register_exact();
        register_code_execution(builder, std::move(validator));
        outcome = std::move(builder).build().validate(question, answer);
    }
    if (!*outcome) return qv::fail(CourseManagerError::from_judge_error(outcome->error()));
    return std::move(*outcome).value();
}

// `result` and `error_type` are both input and output. Transpiling comes first and can replace the
// whole verdict; error analysis follows only for a verdict that is still wrong, and replaces just
// the evaluation.
void InteractiveValidationService::apply_ai_steps(const Question& question, std::string_view answer,
                                                  JudgeResult& result, std::optional<std::string>& error_type) const {
    const auto llm = this->llm();
    if (!question.ai_enhancement || !llm) return;
    using Mode = course_model::AiValidationMode;
    const Mode mode = question.ai_enhancement->mode;
    bool transpiled = false;
    const auto runner = matlab_runner();
    if (mode != Mode::ErrorAnalysis && validation_service::is_mock_runner(runner.get())) {
        // The transpiled code would be run through the mock runner and judged against nothing.
        qv::log::warn(kLogTarget, "AI transpile validation failed, falling back: {}", no_matlab_tool().to_string());
    } else if (mode != Mode::ErrorAnalysis && runner) {
        auto rejudged = judge::ai::transpile::transpile_and_validate(*llm, question, answer, *runner);
        if (rejudged) {
            result = std::move(rejudged).value();
            // The old error type described the verdict that was just replaced, so it must not be
            // kept with the new one.
            error_type.reset();
            transpiled = true;
        } else {
            qv::log::warn(kLogTarget, "AI transpile validation failed, falling back: {}", rejudged.error().to_string());
        }
    }
    const auto* code = std::get_if<ValidationStrategy::CodeExecution>(&question.validation.kind);
    // Analysis needs a wrong answer to a code question with captured run output, and a mode that
    // allows it. With mode `Both`, a failed or skipped transpile still reaches it; a successful
    // one does not.
    if (transpiled || result.is_correct || !result.run_output || mode == Mode::TranspileAndExecute || !code) return;
    // Rebuilt from the output already captured while judging, so the student's code is not run a
    // second time.
    exec::types::RunOutput run;
    run.stdout = result.run_output->stdout;
    run.stderr = result.run_output->stderr;
    run.duration_ms = result.run_output->duration_ms;
    run.exit_code = result.run_output->exit_code;
    for (const auto& d : result.diagnostics) {
        // The match is exact and case-sensitive: "Error" and "Info" map to their own severities,
        // and any other text, such as "error", becomes a warning.
        const auto severity = d.severity == "Error"  ? exec::types::DiagnosticSeverity::Error
                              : d.severity == "Info" ? exec::types::DiagnosticSeverity::Info
                                                     : exec::types::DiagnosticSeverity::Warning;
        run.diagnostics.push_back({d.line, d.column, d.message, severity});
    }
    auto analysis = judge::ai::error_analyzer::analyze_error(*llm, question, answer, run,
                                                             code->code_validation.expected_outputs());
    // Only the feedback changes here; `is_correct` and `error_type` keep the values from judging.
    if (analysis)
        result.evaluation = std::move(analysis).value();
    else
        qv::log::warn(kLogTarget, "AI error analysis failed, using traditional feedback: {}",
                      analysis.error().to_string());
}

}  // namespace calivorn_course_manager::interactive_service
