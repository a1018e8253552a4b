#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"

#include "common/logging/log.hpp"
#include "quorvel_core/calivorn-course-execution/code_runner.hpp"
#include "quorvel_core/calivorn-course-judge/ai/error_analyzer.hpp"
#include "quorvel_core/calivorn-course-judge/ai/transpile.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/rubric.hpp"

#include <fmt/format.h>

#include <chrono>

namespace calivorn_course_manager::interactive_service {
namespace {

namespace judge = calivorn_course_judge;
namespace exec = calivorn_course_execution;
using course_model::Question;
using course_model::ValidationStrategy;

struct Found {
    const course_model::Module* module;
    const course_model::Stage* stage;
    const Question* question;
};

std::optional<Found> find_question(const course_model::Course& course, std::string_view question_id) {
    for (const auto& module : course.modules)
        for (const auto& stage : module.stages)
            for (const auto& question : stage.questions)
                if (question.id == question_id) return Found{&module, &stage, &question};
    return std::nullopt;
}

// Milliseconds since 1970 by the system clock; negative before 1970.
std::int64_t now_millis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

InteractiveValidationService::InteractiveValidationService(
    judge::Dispatcher dispatcher, std::shared_ptr<Runner> matlab_runner,
    std::shared_ptr<repository::AttemptRepository> attempts,
    std::shared_ptr<repository::MistakeBookRepository> mistake_book,
    std::shared_ptr<repository::ProgressRepository> progress,
    std::shared_ptr<const calivorn_llm_client::client::LlmProvider> llm)
    : dispatcher_(std::move(dispatcher)),
      matlab_runner_(std::move(matlab_runner)),
      attempts_(std::move(attempts)),
      mistake_book_(std::move(mistake_book)),
      progress_(std::move(progress)),
      llm_(std::move(llm)) {}

std::shared_ptr<InteractiveValidationService> InteractiveValidationService::startup(
    std::shared_ptr<Runner> matlab_runner, std::shared_ptr<repository::AttemptRepository> attempts,
    std::shared_ptr<repository::MistakeBookRepository> mistake_book,
    std::shared_ptr<repository::ProgressRepository> progress,
    std::shared_ptr<const calivorn_llm_client::client::LlmProvider> llm) {
    std::error_code ec;
    std::filesystem::path current = std::filesystem::current_path(ec);
    if (ec) current = ".";
    judge::DispatcherBuilder builder;
    builder.context(code_execution_validator_for(matlab_runner, current)).register_exact();
    return std::make_shared<InteractiveValidationService>(std::move(builder).build(), std::move(matlab_runner),
                                                          std::move(attempts), std::move(mistake_book),
                                                          std::move(progress), std::move(llm));
}

CmResult<JudgeResult> InteractiveValidationService::judge_rubric(const Question& question,
                                                                 std::string_view answer) const {
    const auto& rubric = std::get<ValidationStrategy::Rubric>(question.validation.kind);
    if (llm_) {
        const judge::strategies::RubricValidator validator(llm_, judge::strategies::kRubricTimeoutMs);
        auto graded = validator.validate(question, answer);
        if (graded) return std::move(graded).value();
        qv::log::warn(kLogTarget, "rubric LLM grading failed for '{}', degrading to exact match: {}", question.id,
                      graded.error().to_string());
    }
    Question copy = question;
    ValidationStrategy::Exact exact;
    exact.correct_answer = rubric.correct_answer;
    copy.validation = exact;
    auto matched = dispatcher_.validate(copy, answer);
    if (!matched) return qv::fail(CourseManagerError::from_judge_error(matched.error()));
    JudgeResult result = std::move(matched).value();
    if (result.evaluation) {
        auto& suggestion = result.evaluation->suggestion;
        suggestion = "AI 评分不可用，已按精确匹配判分。" + suggestion.value_or("");
    }
    return result;
}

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
    std::optional<judge::JudgeOutcome> outcome;
    if (!code) {
        outcome = dispatcher_.validate(question, answer);
    } else {
        std::shared_ptr<Runner> runner;
        const auto& config = code->code_validation.kind;
        if (std::holds_alternative<course_model::PythonValidationConfig>(config)) {
            auto python = python_env_for_course(course, course_dir);
            if (!python) return qv::fail(std::move(python).error());
            runner = std::move(python).value();
        } else if (std::holds_alternative<course_model::CValidationConfig>(config)) {
            runner = shared_c_runner();
        } else {
            runner = matlab_runner_;
        }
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

void InteractiveValidationService::apply_ai_steps(const Question& question, std::string_view answer,
                                                  JudgeResult& result, std::optional<std::string>& error_type) const {
    if (!question.ai_enhancement || !llm_) return;
    using Mode = course_model::AiValidationMode;
    const Mode mode = question.ai_enhancement->mode;
    bool transpiled = false;
    if (mode != Mode::ErrorAnalysis && matlab_runner_) {
        auto rejudged = judge::ai::transpile::transpile_and_validate(*llm_, question, answer, *matlab_runner_);
        if (rejudged) {
            result = std::move(rejudged).value();
            error_type.reset();
            transpiled = true;
        } else {
            qv::log::warn(kLogTarget, "AI transpile validation failed, falling back: {}", rejudged.error().to_string());
        }
    }
    const auto* code = std::get_if<ValidationStrategy::CodeExecution>(&question.validation.kind);
    if (transpiled || result.is_correct || !result.run_output || mode == Mode::TranspileAndExecute || !code) return;
    exec::types::RunOutput run;
    run.stdout = result.run_output->stdout;
    run.stderr = result.run_output->stderr;
    run.duration_ms = result.run_output->duration_ms;
    run.exit_code = result.run_output->exit_code;
    for (const auto& d : result.diagnostics) {
        const auto severity = d.severity == "Error"  ? exec::types::DiagnosticSeverity::Error
                              : d.severity == "Info" ? exec::types::DiagnosticSeverity::Info
                                                     : exec::types::DiagnosticSeverity::Warning;
        run.diagnostics.push_back({d.line, d.column, d.message, severity});
    }
    auto analysis = judge::ai::error_analyzer::analyze_error(*llm_, question, answer, run,
                                                             code->code_validation.expected_outputs());
    if (analysis)
        result.evaluation = std::move(analysis).value();
    else
        qv::log::warn(kLogTarget, "AI error analysis failed, using traditional feedback: {}",
                      analysis.error().to_string());
}

CmResult<repository::Attempt> InteractiveValidationService::record_attempt(repository::Attempt attempt) const {
    std::shared_ptr<QuestionSlot> slot;
    {
        const std::lock_guard lock(slots_mutex_);
        auto& entry = slots_[attempt.question_id];
        if (!entry) entry = std::make_shared<QuestionSlot>();
        slot = entry;
    }
    const std::lock_guard lock(slot->mutex);
    auto count = attempts_->count_by_question(attempt.question_id);
    if (!count) return qv::fail(std::move(count).error());
    attempt.attempt_number = static_cast<std::uint32_t>(*count + 1);
    std::int64_t millis = now_millis();
    if (millis >= 0) {
        // Two submissions in one millisecond must not share an id: take the next unused one.
        if (millis <= slot->last_millis) millis = slot->last_millis + 1;
        slot->last_millis = millis;
        attempt.timestamp = std::to_string(millis);
    }
    attempt.id = attempt.course_id + ":" + attempt.question_id + ":" + attempt.timestamp;
    if (auto saved = attempts_->save(attempt); !saved) return qv::fail(std::move(saved).error());
    return attempt;
}

CmResult<JudgeResult> InteractiveValidationService::validate_answer(
    const course_model::Course& course, const std::filesystem::path& course_dir, std::string_view question_id,
    std::string_view answer, std::optional<std::uint32_t> time_spent_seconds, std::uint32_t hints_used,
    const std::atomic<bool>* stop) const {
    const auto found = find_question(course, question_id);
    if (!found)
        return qv::fail(CourseManagerError(CourseManagerError::NotFound{fmt::format("question not found: {}", question_id)}));
    const Question& question = *found->question;

    auto judged = judge(course, course_dir, question, answer);
    if (!judged) return qv::fail(std::move(judged).error());
    JudgeResult result = std::move(judged).value();
    result.attempt.reset();
    std::optional<std::string> error_type = result.evaluation ? result.evaluation->error_type : std::nullopt;
    apply_ai_steps(question, answer, result, error_type);
    result.diagnostics.clear();

    if (stop && stop->load()) return qv::fail(CourseManagerError(CourseManagerError::Validation{"judging stopped"}));

    repository::Attempt attempt;
    attempt.question_id = question.id;
    attempt.stage_id = found->stage->id;
    attempt.module_id = found->module->id;
    attempt.course_id = course.id;
    attempt.student_answer = std::string(answer);
    attempt.is_correct = result.is_correct;
    attempt.time_spent_seconds = time_spent_seconds;
    attempt.hints_used = hints_used;
    attempt.error_type = std::move(error_type);
    auto stored = record_attempt(std::move(attempt));
    if (!stored) return qv::fail(std::move(stored).error());

    std::uint32_t total_stages = 0;
    for (const auto& module : course.modules) total_stages += static_cast<std::uint32_t>(module.stages.size());
    if (auto p = progress_->get_or_create(course.id, total_stages); !p) return qv::fail(std::move(p).error());
    if (result.is_correct) {
        if (auto p = progress_->add_completed_question(course.id, question.id); !p)
            return qv::fail(std::move(p).error());
        if (auto p = progress_->record_attempt(course.id, true); !p) return qv::fail(std::move(p).error());
        (void)mistake_book_->mark_resolved(question.id);
    } else {
        if (auto p = progress_->record_attempt(course.id, false); !p) return qv::fail(std::move(p).error());
        (void)mistake_book_->upsert(repository::MistakeBookEntry::from_question(course.id, question));
    }
    result.attempt = std::move(stored).value();
    return result;
}

}  // namespace calivorn_course_manager::interactive_service
