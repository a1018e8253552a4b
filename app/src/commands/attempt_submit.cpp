#include "commands/attempt_submit.hpp"

#include "commands/activity.hpp"
#include "config/paths.hpp"

#include "common/fs/confine.hpp"
#include "common/json/value_io.hpp"
#include "common/logging/log.hpp"
#include "common/time/time.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/exact.hpp"
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"

#include <atomic>
#include <future>
#include <thread>

namespace calivorn_self_teaching_lib::commands::attempt {
namespace {

using calivorn_course_judge::JudgeResult;
using calivorn_course_manager::CourseManagerError;
using Json = nlohmann::json;

std::string json_str(std::string_view s) { return qv::json::dump_replacing(Json(std::string(s))); }
std::string value_text(const Json& v) { return qv::json::dump_replacing(v); }
std::string optional_text(const std::optional<std::string>& s) { return s ? json_str(*s) : "null"; }

void key(std::string& out, std::string_view name) {
    out += out.back() == '{' ? "\"" : ",\"";
    out += name;
    out += "\":";
}

std::string timeout_error(std::chrono::milliseconds limit) {
    return "{\"kind\":\"timeout\",\"limit_ms\":" + std::to_string(limit.count()) + "}";
}

std::string internal_error(std::string_view message) {
    return "{\"kind\":\"internal\",\"message\":" + json_str(message) + "}";
}

std::string engine_error(std::string_view message, bool recoverable) {
    return "{\"kind\":\"engine\",\"message\":" + json_str(message) + ",\"recoverable\":" + (recoverable ? "true" : "false") +
           "}";
}

bool reads_as_timeout(std::string_view text) {
    // Full Unicode lower-casing, as the exact answers' "lowercase" rule does it.
    const std::string l = calivorn_course_judge::strategies::normalize_answer(text, {"lowercase"});
    for (std::string_view word : {"cancel", "interrupt", "timed out", "timeout"})
        if (l.find(word) != std::string::npos) return true;
    return false;
}

host::Outcome reject(std::string object) { return qv::fail(host::Rejection::object(host::JsonText::raw(std::move(object)))); }

}  // namespace

std::string write_submit_error(const CourseManagerError& error) {
    using E = CourseManagerError;
    if (const auto* io = error.get_if<E::Io>()) return engine_error("io: " + io->error.to_string(), true);
    if (const auto* v = error.get_if<E::Validation>()) return engine_error("题目判分方式不受支持：" + v->text, false);
    if (const auto* m = error.get_if<E::Matlab>())
        return "{\"kind\":\"user_code\",\"message\":" + json_str(m->text) + ",\"stderr\":\"\",\"line\":null}";
    if (const auto* c = error.get_if<E::CodeExecution>())
        return reads_as_timeout(c->text) ? timeout_error(submit_deadline) : engine_error(c->text, true);
    if (const auto* s = error.get_if<E::SecurityBlocked>()) {
        std::string out = "{\"kind\":\"security_blocked\",\"violations\":[";
        bool first = true;
        for (const auto* list : {&s->report.blocked, &s->report.warnings}) {
            for (const auto& v : *list) {
                if (!first) out += ',';
                first = false;
                out += "{\"rule_id\":" + json_str(v.rule_id) + ",\"severity\":\"" +
                       (v.severity == calivorn_course_execution::code_guard::GuardSeverity::Warn ? "warn" : "block") +
                       "\",\"line\":" + std::to_string(v.line) + ",\"snippet\":" + json_str(v.snippet) +
                       ",\"message\":" + json_str(v.message) + "}";
            }
        }
        return out + "]}";
    }
    return internal_error(error.to_string());
}

std::string write_submit_result(const JudgeResult& result) {
    std::string out = "{";
    key(out, "isCorrect");
    out += result.is_correct ? "true" : "false";
    key(out, "evaluation");
    if (const auto& e = result.evaluation) {
        out += "{\"score\":" + json_str(e->score) + ",\"stepResults\":[";
        for (std::size_t i = 0; i < e->steps.size(); ++i) {
            if (i) out += ',';
            out += "{\"stepId\":" + json_str(e->steps[i].id) + ",\"output\":" + value_text(e->steps[i].output) + "}";
        }
        out += "],\"errorType\":" + optional_text(e->error_type) +
               ",\"errorDescription\":" + optional_text(e->error_description) +
               ",\"suggestion\":" + optional_text(e->suggestion) + ",\"nextHint\":" + optional_text(e->next_hint) + "}";
    } else {
        out += "null";
    }
    if (result.attempt) {
        key(out, "attempt");
        out += result.attempt->write_json();
    }
    if (!result.visualization_file_names.empty()) {
        key(out, "visualizationFiles");
        out += value_text(Json(result.visualization_file_names));
    }
    if (!result.visualization_files.empty()) {
        key(out, "visualizationData");
        out += '[';
        for (std::size_t i = 0; i < result.visualization_files.size(); ++i) {
            const auto& f = result.visualization_files[i];
            if (i) out += ',';
            out += "{\"filename\":" + json_str(f.name) + ",\"contentType\":" + json_str(f.kind) + ",\"content\":" +
                   json_str(f.data) + "}";
        }
        out += ']';
    }
    if (const auto& viz = result.viz_comparison) {
        key(out, "vizComparison");
        out += "{\"questionId\":" + json_str(viz->question_id) + ",\"actualSceneJson\":" +
               (viz->actual_scene_json ? value_text(*viz->actual_scene_json) : "null") +
               ",\"expectedSceneJson\":" + value_text(viz->expected_scene_json) + ",\"checks\":[";
        for (std::size_t i = 0; i < viz->checks.size(); ++i) {
            const auto& c = viz->checks[i];
            if (i) out += ',';
            out += "{\"field\":" + json_str(c.name) + ",\"passed\":" + (c.passed ? "true" : "false") +
                   ",\"expected\":" + json_str(c.expected) + ",\"actual\":" + json_str(c.actual) + "}";
        }
        out += "],\"matched\":";
        out += viz->passed ? "true" : "false";
        out += '}';
    }
    if (const auto& run = result.run_output) {
        key(out, "runOutput");
        out += "{\"stdout\":" + json_str(run->stdout) + ",\"stderr\":" + json_str(run->stderr) +
               ",\"exitCode\":" + std::to_string(run->exit_code) + ",\"durationMs\":" + std::to_string(run->duration_ms) +
               ",\"truncated\":" + (run->truncated ? "true" : "false") + "}";
    }
    return out + "}";
}

host::Outcome submit_attempt(host::Host& host, calivorn_course_manager::repository::sqlite::SqliteRepository& courses,
                             std::shared_ptr<const calivorn_course_manager::interactive_service::InteractiveValidationService> service,
                             SubmitAttemptArgs args, std::chrono::milliseconds deadline) {
    auto loaded = courses.get_course(args.course_id);
    if (!loaded) return reject(internal_error("course lookup failed: " + loaded.error().to_string()));
    auto course = std::make_shared<const course_model::Course>(std::move(loaded).value());

    // The course id names a folder below the courses folder; it may not lead outside it. A missing
    // folder matters only to code questions, which report it themselves.
    if (!qv::fs::is_plain_name(args.course_id)) return reject(internal_error("course folder unavailable: invalid course id"));
    std::filesystem::path course_dir = config::courses_dir() / args.course_id;
    if (auto folder = qv::fs::confine(config::courses_dir(), args.course_id, qv::fs::Leaf::may_be_missing)) {
        course_dir = std::move(folder->path);
    } else if (folder.error() != qv::fs::ConfineError::missing) {
        return reject(internal_error("course folder unavailable: " + std::string(qv::fs::describe(folder.error()))));
    }

    // Judging runs as its own task so that the deadline can end the wait; a late judging is asked to
    // stop and records nothing more.
    using Judged = calivorn_course_manager::CmResult<JudgeResult>;
    auto promise = std::make_shared<std::promise<Judged>>();
    auto judged_future = promise->get_future();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread([service, course, promise, stop, dir = course_dir, question = args.question_id,
                 answer = args.student_answer, spent = args.time_spent_seconds] {
        try {
            promise->set_value(service->validate_answer(*course, dir, question, answer, spent, 0, stop.get()));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    }).detach();
    if (judged_future.wait_for(deadline) != std::future_status::ready) {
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
    event.timestamp = qv::time::utc_timestamp_now();
    event.time_spent_seconds = args.time_spent_seconds;
    activity::log_activity_event(event);
    try {
        (void)host.emit("activity-updated", "{\"courseId\":" + json_str(args.course_id) + "}");
    } catch (...) {
        // A failed emit is ignored.
    }
    return host::JsonText::raw(write_submit_result(result));
}

}  // namespace calivorn_self_teaching_lib::commands::attempt
