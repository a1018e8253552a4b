// Answer submission: judging under a deadline, the structured failure records, the activity event and
// the judged result's JSON form.
#pragma once

#include "host/host.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace calivorn_course_manager {
class CourseManagerError;
namespace repository::sqlite {
class SqliteRepository;
}
namespace interactive_service {
class InteractiveValidationService;
}
}  // namespace calivorn_course_manager

namespace calivorn_course_judge {
struct JudgeResult;
}

namespace calivorn_self_teaching_lib::commands::attempt {

inline constexpr std::string_view submit_log_target = "calivorn_self_teaching_lib::commands::attempt";
inline constexpr std::chrono::milliseconds submit_deadline{30000};

struct SubmitAttemptArgs {
    std::string question_id;
    std::string stage_id;
    std::string module_id;
    std::string course_id;
    std::string student_answer;
    std::optional<std::uint32_t> time_spent_seconds;
};

// Judges and records the answer; failures reject with a `SubmitAttemptError` object. Past the
// deadline the call answers "timeout" and asks the judging to stop before it records anything more.
host::Outcome submit_attempt(host::Host& host, calivorn_course_manager::repository::sqlite::SqliteRepository& courses,
                             std::shared_ptr<const calivorn_course_manager::interactive_service::InteractiveValidationService> service,
                             SubmitAttemptArgs args, std::chrono::milliseconds deadline = submit_deadline);

// The `SubmitAttemptResult` object.
std::string write_submit_result(const calivorn_course_judge::JudgeResult& result);
// The `SubmitAttemptError` object for a judging failure.
std::string write_submit_error(const calivorn_course_manager::CourseManagerError& error);

}  // namespace calivorn_self_teaching_lib::commands::attempt
