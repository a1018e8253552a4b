/*
 * Gathers what the course, progress, attempt, activity, course record and skill commands need,
 * then calls the matching function under commands::. Adapters read their arguments first and look
 * up managed state second, and QV_TRY returns the first failure at once, so a body runs only when
 * everything was obtained. The order of the reads therefore decides which error a call with
 * several faults gets. Repositories sit in local shared pointers for the length of the body and
 * are passed on by reference.
 */
#include "lib/command_calls.hpp"

#include "commands/activity.hpp"
#include "commands/attempt.hpp"
#include "commands/attempt_submit.hpp"
#include "commands/course.hpp"
#include "commands/course_record.hpp"
#include "commands/course_setup.hpp"
#include "commands/progress.hpp"
#include "commands/skills.hpp"
#include "platform/opener.hpp"
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

namespace calivorn_self_teaching_lib::command_calls {

using host::Outcome;

// ----- Activity, course record and skill commands

namespace activity = commands::activity;
namespace course_record = commands::course_record;
namespace skills = commands::skills;
using calivorn_course_manager::repository::sqlite::SqliteAttemptRepository;
using calivorn_course_manager::repository::sqlite::SqliteProgressRepository;
using calivorn_course_manager::repository::sqlite::SqliteRepository;

Outcome get_learning_activity_summary(Invocation& in) {
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    return activity::get_learning_activity_summary(*courses, *progress, *attempts);
}

Outcome get_daily_activity(Invocation& in) {
    // Nothing here checks the format of the dates or that the start comes before the end; both go
    // on as read, and activity::get_daily_activity has to deal with them.
    auto start_date = QV_TRY(in.args.text("startDate"));
    auto end_date = QV_TRY(in.args.text("endDate"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    return activity::get_daily_activity(*courses, *progress, *attempts, start_date, end_date);
}

Outcome get_recent_activity(Invocation& in) {
    // No cap or zero test is applied here; the limit reaches the activity code as read.
    std::uint32_t limit = QV_TRY(in.args.u32("limit"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    return activity::get_recent_activity(*courses, *attempts, limit);
}

Outcome record_study_time(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    // Study time can be recorded without a stage, so this is the one optional argument of the
    // four.
    auto stage_id = QV_TRY(in.args.optional_text("stageId"));
    auto session_id = QV_TRY(in.args.text("sessionId"));
    std::uint32_t seconds = QV_TRY(in.args.u32("timeSpentSeconds"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    return activity::record_study_time(in.host, *courses, course_id, stage_id, session_id, seconds);
}

Outcome read_course_record(Invocation& in) {
    // The course id is optional and the record name is not, so a record can be addressed without a
    // course. Write and delete read the same two keys in the same way; keep the three alike, or
    // they stop addressing the same record.
    auto course_id = QV_TRY(in.args.optional_text("courseId"));
    auto record_name = QV_TRY(in.args.text("recordName"));
    return course_record::read_course_record(course_id, record_name);
}

Outcome write_course_record(Invocation& in) {
    auto course_id = QV_TRY(in.args.optional_text("courseId"));
    auto record_name = QV_TRY(in.args.text("recordName"));
    auto content = QV_TRY(in.args.text("content"));
    return course_record::write_course_record(course_id, record_name, content);
}

Outcome delete_course_record(Invocation& in) {
    auto course_id = QV_TRY(in.args.optional_text("courseId"));
    auto record_name = QV_TRY(in.args.text("recordName"));
    return course_record::delete_course_record(course_id, record_name);
}

// Needs neither arguments nor state, so the invocation is left unnamed and the payload is not read
// here.
Outcome generate_course_skill(Invocation&) { return skills::generate_course_skill(); }

Outcome get_course_skill_status(Invocation&) { return skills::get_course_skill_status(); }

Outcome open_skills_dir(Invocation& in) {
    // The opener is managed state just as the repositories are, so a host without one answers with
    // the "is not managed" error and skills::open_skills_dir is not entered.
    auto opener = QV_TRY(managed<platform::Opener>(in.host));
    return skills::open_skills_dir(*opener);
}

// ----- Course library, import, progress and attempt commands

using calivorn_course_manager::repository::sqlite::SqliteMistakeBookRepository;

Outcome list_courses(Invocation& in) {
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    return commands::course::list_courses(*courses);
}

Outcome get_course(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    return commands::course::get_course(*courses, course_id);
}

Outcome import_course(Invocation& in) {
    auto zip_path = QV_TRY(in.args.text("zipPath"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    // The import tasks come from import_tasks(in.host) and not from managed(), so they have no
    // failure answer on this line. A pointer returned by value lasts until import_course has
    // returned, as a temporary lives to the end of the full expression.
    return commands::course::import_course(*courses, *commands::course::import_tasks(in.host), zip_path);
}

Outcome delete_course(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    // All four repositories are obtained before the delete starts, so a host that lacks this last
    // one fails the call with nothing removed yet.
    auto mistakes = QV_TRY(managed<SqliteMistakeBookRepository>(in.host));
    return commands::course::delete_course(*courses, *progress, *attempts, *mistakes, course_id);
}

Outcome get_progress(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    return commands::progress::get_progress(*courses, *progress, course_id);
}

Outcome update_progress(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto stage_id = QV_TRY(in.args.text("stageId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    return commands::progress::update_progress(*courses, *progress, course_id, stage_id);
}

Outcome get_next_stage(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    return commands::progress::get_next_stage(*courses, *progress, course_id);
}

Outcome submit_attempt(Invocation& in) {
    // Filled field by field, so a failed read returns before anything is submitted. With both
    // questionId and courseId unreadable, the error is the one for questionId.
    commands::attempt::SubmitAttemptArgs args;
    args.question_id = QV_TRY(in.args.text("questionId"));
    args.stage_id = QV_TRY(in.args.text("stageId"));
    args.module_id = QV_TRY(in.args.text("moduleId"));
    args.course_id = QV_TRY(in.args.text("courseId"));
    args.student_answer = QV_TRY(in.args.text("studentAnswer"));
    // Optional here, so a submission without a time is accepted, whereas record_study_time
    // requires the same key.
    args.time_spent_seconds = QV_TRY(in.args.optional_u32("timeSpentSeconds"));
    auto service = QV_TRY(managed<calivorn_course_manager::interactive_service::InteractiveValidationService>(in.host));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    // The service pointer itself is moved in, so submit_attempt receives shared ownership and not
    // a borrowed reference. The course repository is only lent: the local pointer above holds it
    // until this call returns.
    return commands::attempt::submit_attempt(in.host, *courses, std::move(service), std::move(args));
}

Outcome get_attempt_history(Invocation& in) {
    auto question_id = QV_TRY(in.args.text("questionId"));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    return commands::attempt::get_attempt_history(*attempts, question_id);
}

Outcome get_mistake_book(Invocation& in) {
    // No courseId is read, so the caller has no way to narrow the request to one course.
    auto mistakes = QV_TRY(managed<SqliteMistakeBookRepository>(in.host));
    return commands::attempt::get_mistake_book(*mistakes);
}

Outcome get_course_progress_summary(Invocation& in) {
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    return commands::progress::get_course_progress_summary(*courses, *progress);
}

}  // namespace calivorn_self_teaching_lib::command_calls
