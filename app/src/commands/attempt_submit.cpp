/*
 * Takes one submitted answer from course lookup to reply. The course and its folder are resolved
 * first, then a detached thread judges the answer while the caller waits on a future up to the
 * deadline. A judgement that arrives in time is written to the activity log, announced with an
 * activity-updated event and returned as JSON. Failed lookups, judging errors reported by the
 * service and timeouts return a rejection earlier, so they leave no activity entry.
 */
#include "commands/attempt_submit.hpp"

#include "commands/activity.hpp"
#include "commands/attempt_submit_text.hpp"
#include "config/paths.hpp"

#include "common/fs/confine.hpp"
#include "common/logging/log.hpp"
#include "common/time/time.hpp"
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"

#include <atomic>
#include <future>
#include <thread>

namespace calivorn_self_teaching_lib::commands::attempt {
namespace {

using calivorn_course_judge::JudgeResult;
using text::internal_error;
using text::json_str;
using text::timeout_error;

// The text must already be serialised JSON, since it is passed on raw as the rejection's object.
host::Outcome reject(std::string object) { return qv::fail(host::Rejection::object(host::JsonText::raw(std::move(object)))); }

}  // namespace

host::Outcome submit_attempt(host::Host& host, calivorn_course_manager::repository::sqlite::SqliteRepository& courses,
                             std::shared_ptr<const calivorn_course_manager::interactive_service::InteractiveValidationService> service,
                             SubmitAttemptArgs args, std::chrono::milliseconds deadline) {
    auto loaded = courses.get_course(args.course_id);
    if (!loaded) return reject(internal_error("course lookup failed: " + loaded.error().to_string()));
    // Shared ownership lets the judging thread go on using the course after this function has
    // returned on a timeout.
    auto course = std::make_shared<const course_model::Course>(std::move(loaded).value());

    // The course id names a folder below the courses folder; it may not lead outside it. A missing
    // folder matters only to code questions, which report it themselves.
    if (!qv::fs::is_plain_name(args.course_id)) return reject(internal_error("course folder unavailable: invalid course id"));
    std::filesystem::path course_dir = config::courses_dir() / args.course_id;
    if (auto folder = qv::fs::confine(config::courses_dir(), args.course_id, qv::fs::Leaf::may_be_missing)) {
        course_dir = std::move(folder->path);
    } else if (folder.error() != qv::fs::ConfineError::missing) {
        // Only a missing folder is let through, with the plain joined path kept; any other
        // confinement error ends the submission.
        return reject(internal_error("course folder unavailable: " + std::string(qv::fs::describe(folder.error()))));
    }

    // Judging runs as its own task so that the deadline can end the wait; a late judging is asked to
    // stop and records nothing more.
    using Judged = calivorn_course_manager::CmResult<JudgeResult>;
    auto promise = std::make_shared<std::promise<Judged>>();
    auto judged_future = promise->get_future();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The thread can outlive this call, so it captures copies and shared pointers only, never the
    // host, the repository or args by reference.
    std::thread([service, course, promise, stop, dir = course_dir, question = args.question_id,
                 answer = args.student_answer, spent = args.time_spent_seconds] {
        try {
            promise->set_value(service->validate_answer(*course, dir, question, answer, spent, 0, stop.get()));
        } catch (...) {
            // An exception leaving a thread function would terminate the process. Stored in the
            // promise, it is rethrown in the caller by judged_future.get().
            promise->set_exception(std::current_exception());
        }
    }).detach();
    if (judged_future.wait_for(deadline) != std::future_status::ready) {
        // The flag is shared with the thread, so it stays valid for the late judging to read after
        // this function returns.
        stop->store(true);
        qv::log::error(submit_log_target, "submit_attempt exceeded {}s outer deadline (question_id={})",
                       std::chrono::duration_cast<std::chrono::seconds>(deadline).count(), args.question_id);
        return reject(timeout_error(deadline));
    }
    Judged judged = judged_future.get();
    if (!judged) return reject(write_submit_error(judged.error()));
    const JudgeResult& result = *judged;

    activity::RecentActivityItem event;
    event.id = activity::new_event_id();
    event.kind = result.is_correct ? "attempt_correct" : "attempt_incorrect";
    event.course_id = args.course_id;
    event.course_title = course->title;
    event.module_id = args.module_id;
    event.stage_id = args.stage_id;
    // Titles are looked up for the log entry only. An unknown module or stage id leaves its title
    // unset and does not fail the submission.
    for (const auto& module : course->modules) {
        if (module.id != args.module_id) continue;
        event.module_title = module.title;
        for (const auto& stage : module.stages) {
            if (stage.id != args.stage_id) continue;
            event.stage_title = stage.title;
            break;
        }
        break;
    }
    event.question_id = args.question_id;
    event.is_correct = result.is_correct;
    // The time is taken once judging is done, so it marks the verdict and not the moment of
    // submission.
    event.timestamp = qv::time::utc_timestamp_now();
    event.time_spent_seconds = args.time_spent_seconds;
    // Logged before the event is emitted, so that listeners are told only after the entry has been
    // handed to the log.
    activity::log_activity_event(event);
    try {
        (void)host.emit("activity-updated", "{\"courseId\":" + json_str(args.course_id) + "}");
    } catch (...) {
        // A failed emit is ignored.
    }
    return host::JsonText::raw(write_submit_result(result));
}

}  // namespace calivorn_self_teaching_lib::commands::attempt
