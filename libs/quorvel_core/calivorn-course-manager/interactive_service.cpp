/*
 * Takes one submitted answer through judging and storage. validate_answer finds the question, has
 * the answer judged, applies the AI steps, then stores the attempt, updates the course progress
 * and lastly the mistake book. record_attempt numbers and stamps the attempt under a lock for its
 * question. The LLM and the MATLAB-language runner can be swapped while the program runs, so their
 * accessors share tools_mutex_. The free functions build the Python and C runners and the
 * code-execution validator.
 */
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"

#include "common/text/utf8.hpp"
#include "quorvel_core/calivorn-course-execution/code_runner.hpp"
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/manager.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace calivorn_course_manager::interactive_service {
namespace {

namespace judge = calivorn_course_judge;
namespace exec = calivorn_course_execution;
using course_model::Question;

// Borrowed pointers into the course that was searched; they hold just as long as that course lives
// and its lists are not changed.
struct Found {
    const course_model::Module* module;
    const course_model::Stage* stage;
    const Question* question;
};

// Searches in course order and returns the first match, so if two questions share an id, the later
// one is not reached.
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

// An unset variable and an empty one both give nullopt, so callers can chain fallbacks with
// value_or.
std::optional<std::filesystem::path> env_path(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::filesystem::path(v);
}

// The course object's own runtime wins; otherwise the manifest on disk is read again. A manifest
// that cannot be opened, does not parse or names no runtime gives the defaults, not an error.
course_model::PythonRuntime runtime_for(const course_model::Course& course, const std::filesystem::path& course_dir) {
    if (course.python_runtime) return *course.python_runtime;
    std::ifstream in(course_dir / "manifest.json", std::ios::binary);
    if (!in) return course_model::PythonRuntime::defaults();
    std::ostringstream text;
    text << in.rdbuf();
    auto parsed = course_model::Course::from_json(text.str());
    if (!parsed || !parsed->python_runtime) return course_model::PythonRuntime::defaults();
    return *parsed->python_runtime;
}

}  // namespace

judge::CodeExecutionValidator code_execution_validator_for(std::shared_ptr<Runner> runner,
                                                           const std::filesystem::path& course_dir) {
    return judge::CodeExecutionValidator::make(std::move(runner), course_dir, course_dir / "assets" / "data");
}

judge::DispatcherBuilder& register_code_execution(judge::DispatcherBuilder& builder,
                                                 judge::CodeExecutionValidator validator) {
    // The builder keeps validators by pointer, so the one passed by value is moved to the heap
    // here.
    return builder.register_validator(judge::StrategyKind::CodeExecution,
                                      std::make_unique<judge::CodeExecutionValidator>(std::move(validator)));
}

// Fills in a PythonEnvManager step by step and hands it out as a Runner. Failures on the way come
// back as CodeExecution errors that carry the learner's wording of the runner's error.
CmResult<std::shared_ptr<Runner>> python_env_for_course(const course_model::Course& course,
                                                        const std::filesystem::path& course_dir) {
    auto manager = std::make_shared<exec::python_env::PythonEnvManager>();
    manager->runtime = runtime_for(course, course_dir);
    // The runtime must be set before this, because its prefer_shared_venv takes part in the choice
    // between a course's own environment and the shared one.
    const bool own = exec::python_env::classify_course(course_dir, manager->runtime.prefer_shared_venv);
    const auto fail_with = [](const exec::types::ExecutionError& e) {
        return CourseManagerError(CourseManagerError::CodeExecution{e.learner_text()});
    };
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined counts as not being a
    // directory and ends in the same error.
    if (!std::filesystem::is_directory(course_dir, ec))
        return qv::fail(fail_with(exec::types::ExecutionError::Other{
            "Python course instance directory does not exist: " + course_dir.string()}));
    manager->uv = exec::python_env::find_uv();
    // An empty path means that uv was not found, and the call stops here before an environment is
    // chosen.
    if (manager->uv.empty()) return qv::fail(fail_with(exec::types::ExecutionError::EngineNotFound{"uv"}));
    manager->course_dir = course_dir;
    if (own) {
        manager->kind = exec::python_env::VenvKind::PerCourse;
    } else {
        std::filesystem::path shared;
        const char* configured = std::getenv("CALIVORN_SHARED_VENV");
        const std::string_view trimmed = configured ? qv::text::trim(configured) : std::string_view();
        // A CALIVORN_SHARED_VENV that is unset, empty or only blanks falls through to the default
        // place; otherwise the trimmed value is used as the whole path.
        if (!trimmed.empty()) {
            shared = std::filesystem::path(std::string(trimmed));
        } else {
            // USERPROFILE wins over HOME when both are set.
            const auto home = env_path("USERPROFILE").value_or(env_path("HOME").value_or(std::filesystem::path()));
            shared = home / ".quorvel" / "calivorn-self-teaching" / "shared-python-venv";
        }
        manager->kind = exec::python_env::VenvKind::Shared;
        manager->shared_venv = std::move(shared);
    }
    return std::shared_ptr<Runner>(std::move(manager));
}

std::shared_ptr<Runner> shared_c_runner() {
    // A function-local static is initialised once even when several threads arrive together, and
    // callers get shared pointers to that same runner.
    static const std::shared_ptr<Runner> runner =
        std::make_shared<exec::code_runner::EngineRunner>(std::make_shared<const exec::jit::c::CEngine>());
    return runner;
}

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
    // The error_code overload keeps start-up going when the current folder cannot be read; "."
    // then stands in for it.
    std::filesystem::path current = std::filesystem::current_path(ec);
    if (ec) current = ".";
    judge::DispatcherBuilder builder;
    // This takes a copy of matlab_runner, so it has to come before the next statement moves the
    // pointer into the service.
    builder.context(code_execution_validator_for(matlab_runner, current)).register_exact();
    return std::make_shared<InteractiveValidationService>(std::move(builder).build(), std::move(matlab_runner),
                                                          std::move(attempts), std::move(mistake_book),
                                                          std::move(progress), std::move(llm));
}

// Replaces the pointer under the lock. A caller that already took the old one through llm() keeps
// it alive and finishes with it.
void InteractiveValidationService::use_llm(std::shared_ptr<const calivorn_llm_client::client::LlmProvider> llm) {
    const std::lock_guard lock(tools_mutex_);
    llm_ = std::move(llm);
}

void InteractiveValidationService::use_matlab_runner(std::shared_ptr<Runner> runner) {
    const std::lock_guard lock(tools_mutex_);
    matlab_runner_ = std::move(runner);
}

std::shared_ptr<const calivorn_llm_client::client::LlmProvider> InteractiveValidationService::llm() const {
    const std::lock_guard lock(tools_mutex_);
    return llm_;
}

// Returns a copy of the shared pointer, so the lock is held just for the copy and not while the
// runner works.
std::shared_ptr<Runner> InteractiveValidationService::matlab_runner() const {
    const std::lock_guard lock(tools_mutex_);
    return matlab_runner_;
}

// Works under two locks in turn: slots_mutex_ just long enough to find or make the question's
// slot, then the slot's own mutex for counting and saving. Submissions to other questions are thus
// not held up by this one's storage calls.
CmResult<repository::Attempt> InteractiveValidationService::record_attempt(repository::Attempt attempt) const {
    std::shared_ptr<QuestionSlot> slot;
    {
        const std::lock_guard lock(slots_mutex_);
        // The line break keeps the two ids apart in the key: without it, course "ab" with question
        // "c" and course "a" with question "bc" would share a slot.
        auto& entry = slots_[attempt.course_id + '\n' + attempt.question_id];
        if (!entry) entry = std::make_shared<QuestionSlot>();
        slot = entry;
    }
    // Held until the save is done. If it were released after the count, two submissions could both
    // read 2 and both be stored as attempt 3.
    const std::lock_guard lock(slot->mutex);
    auto count = attempts_->count_by_question(attempt.course_id, attempt.question_id);
    if (!count) return qv::fail(std::move(count).error());
    attempt.attempt_number = static_cast<std::uint32_t>(*count + 1);
    // With last_millis at 1000, a clock reading of 1000 or of 990 gives 1001, so stamps keep
    // rising within a slot even if the clock is set back.
    std::int64_t millis = now_millis();
    if (millis >= 0) {
        // Two submissions in one millisecond must not share an id: take the next unused one.
        if (millis <= slot->last_millis) millis = slot->last_millis + 1;
        // Noted before the save, so a stamp whose save fails is used up and not given out again.
        slot->last_millis = millis;
        attempt.timestamp = std::to_string(millis);
    }
    // Course, question and stamp are joined by colons, as in py-101:q1:1001, so the stamp must be
    // settled first.
    attempt.id = attempt.course_id + ":" + attempt.question_id + ":" + attempt.timestamp;
    if (auto saved = attempts_->save(attempt); !saved) return qv::fail(std::move(saved).error());
    return attempt;
}

CmResult<JudgeResult> InteractiveValidationService::validate_answer(
    const course_model::Course& course, const std::filesystem::path& course_dir, std::string_view question_id,
    std::string_view answer, std::optional<std::uint32_t> time_spent_seconds, std::uint32_t hints_used,
    const std::atomic<bool>* stop) const {
    // An unknown id ends the call before anything is judged or written.
    const auto found = find_question(course, question_id);
    if (!found)
        return qv::fail(CourseManagerError(CourseManagerError::NotFound{fmt::format("question not found: {}", question_id)}));
    const Question& question = *found->question;

    auto judged = judge(course, course_dir, question, answer);
    if (!judged) return qv::fail(std::move(judged).error());
    JudgeResult result = std::move(judged).value();
    // The attempt is put in at the very end, from the stored record, so a value left by judging
    // cannot pass for a saved one.
    result.attempt.reset();
    // Copied out of the evaluation because the AI steps take it by reference and may change it;
    // what it holds afterwards is stored with the attempt.
    std::optional<std::string> error_type = result.evaluation ? result.evaluation->error_type : std::nullopt;
    apply_ai_steps(question, answer, result, error_type);
    // Cleared once the AI steps have had the full result, so the caller's result carries no
    // diagnostics.
    result.diagnostics.clear();

    // The flag is read once, after judging and before the first write, so raising it does not cut
    // judging short and has no effect later. A null pointer means the call cannot be stopped.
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
    // The attempt goes in without id, number or time stamp; record_attempt fills these in and
    // returns the completed record.
    auto stored = record_attempt(std::move(attempt));
    if (!stored) return qv::fail(std::move(stored).error());

    // Stages are summed over the modules, so modules with 3 and 2 stages give 5.
    std::uint32_t total_stages = 0;
    for (const auto& module : course.modules) total_stages += static_cast<std::uint32_t>(module.stages.size());
    if (auto p = progress_->get_or_create(course.id, total_stages); !p) return qv::fail(std::move(p).error());
    // A right answer marks the question completed, counts the attempt as right and then settles
    // its mistake-book entry. Progress failures end the call, but the mistake book's result is
    // dropped, so trouble there does not turn a recorded answer into an error.
    if (result.is_correct) {
        if (auto p = progress_->add_completed_question(course.id, question.id); !p)
            return qv::fail(std::move(p).error());
        if (auto p = progress_->record_attempt(course.id, true); !p) return qv::fail(std::move(p).error());
        (void)mistake_book_->mark_resolved(course.id, question.id);
    } else {
        // A wrong answer counts in the progress too, but leaves the completed questions alone, so
        // a question solved earlier is not taken back here.
        if (auto p = progress_->record_attempt(course.id, false); !p) return qv::fail(std::move(p).error());
        (void)mistake_book_->upsert(repository::MistakeBookEntry::from_question(course.id, question));
    }
    // Reached just when the attempt and the progress are both stored, so a returned result has its
    // attempt filled in.
    result.attempt = std::move(stored).value();
    return result;
}

}  // namespace calivorn_course_manager::interactive_service
