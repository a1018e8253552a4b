// Turns one submitted answer into a judged, recorded attempt: question lookup, judging by strategy,
// the attempt, the course progress and the mistake book.
#pragma once

#include "quorvel_core/calivorn-course-judge/dispatcher.hpp"
#include "quorvel_core/calivorn-course-manager/error.hpp"
#include "quorvel_core/calivorn-course-manager/repository/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/progress.hpp"
#include "quorvel_core/calivorn-llm-client/client.hpp"
#include "quorvel_core/course_model/course.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace calivorn_course_manager::interactive_service {

using calivorn_course_execution::code_runner::Runner;
using calivorn_course_judge::JudgeResult;

inline constexpr std::string_view kLogTarget = "calivorn_course_manager::interactive_service";

// The code-execution validator state for a runner and a course folder (data root: assets/data below it).
calivorn_course_judge::CodeExecutionValidator code_execution_validator_for(std::shared_ptr<Runner> runner,
                                                                           const std::filesystem::path& course_dir);

// Puts the code-execution validator under its strategy kind, dropping an earlier one.
calivorn_course_judge::DispatcherBuilder& register_code_execution(calivorn_course_judge::DispatcherBuilder& builder,
                                                                 calivorn_course_judge::CodeExecutionValidator validator);

// The Python runner for a code question of the course.
CmResult<std::shared_ptr<Runner>> python_env_for_course(const course_model::Course& course,
                                                        const std::filesystem::path& course_dir);

// The one C runner of the process, made on first use.
std::shared_ptr<Runner> shared_c_runner();

class InteractiveValidationService {
public:
    InteractiveValidationService(calivorn_course_judge::Dispatcher dispatcher, std::shared_ptr<Runner> matlab_runner,
                                 std::shared_ptr<repository::AttemptRepository> attempts,
                                 std::shared_ptr<repository::MistakeBookRepository> mistake_book,
                                 std::shared_ptr<repository::ProgressRepository> progress,
                                 std::shared_ptr<const calivorn_llm_client::client::LlmProvider> llm);

    // The start-up service: the exact-only dispatcher over the MATLAB-language runner and the current folder.
    static std::shared_ptr<InteractiveValidationService> startup(
        std::shared_ptr<Runner> matlab_runner, std::shared_ptr<repository::AttemptRepository> attempts,
        std::shared_ptr<repository::MistakeBookRepository> mistake_book,
        std::shared_ptr<repository::ProgressRepository> progress,
        std::shared_ptr<const calivorn_llm_client::client::LlmProvider> llm);

    // Judges and records one answer. When `stop` is raised before the attempt is recorded, nothing is
    // written and the call ends with a `Validation` error; writes already made stay.
    CmResult<JudgeResult> validate_answer(const course_model::Course& course, const std::filesystem::path& course_dir,
                                          std::string_view question_id, std::string_view answer,
                                          std::optional<std::uint32_t> time_spent_seconds, std::uint32_t hints_used,
                                          const std::atomic<bool>* stop = nullptr) const;

    // What judging uses that can change while the program runs, taken from the next submission on:
    // the LLM after settings are saved (null: none), the MATLAB-language runner after a tool install.
    void use_llm(std::shared_ptr<const calivorn_llm_client::client::LlmProvider> llm);
    void use_matlab_runner(std::shared_ptr<Runner> runner);
    std::shared_ptr<const calivorn_llm_client::client::LlmProvider> llm() const;
    std::shared_ptr<Runner> matlab_runner() const;

private:
    CmResult<JudgeResult> judge(const course_model::Course& course, const std::filesystem::path& course_dir,
                                const course_model::Question& question, std::string_view answer) const;
    CmResult<JudgeResult> judge_rubric(const course_model::Question& question, std::string_view answer) const;
    // The AI re-judging and error analysis the question asks for; a failing step leaves the result as it
    // was, with a warning. `error_type` is the working verdict's own failure kind.
    void apply_ai_steps(const course_model::Question& question, std::string_view answer, JudgeResult& result,
                        std::optional<std::string>& error_type) const;
    // Counts and stores the attempt while holding the lock of the course's question; the id's time stamp
    // is the next millisecond not yet used for it.
    CmResult<repository::Attempt> record_attempt(repository::Attempt attempt) const;

    struct QuestionSlot {
        std::mutex mutex;
        std::int64_t last_millis = -1;
    };

    calivorn_course_judge::Dispatcher dispatcher_;
    mutable std::mutex tools_mutex_;  // guards matlab_runner_ and llm_
    std::shared_ptr<Runner> matlab_runner_;
    std::shared_ptr<repository::AttemptRepository> attempts_;
    std::shared_ptr<repository::MistakeBookRepository> mistake_book_;
    std::shared_ptr<repository::ProgressRepository> progress_;
    std::shared_ptr<const calivorn_llm_client::client::LlmProvider> llm_;

    mutable std::mutex slots_mutex_;
    mutable std::map<std::string, std::shared_ptr<QuestionSlot>, std::less<>> slots_;
};

}  // namespace calivorn_course_manager::interactive_service
