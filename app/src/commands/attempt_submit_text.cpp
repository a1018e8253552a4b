/*
 * Writes the JSON texts with which a submission answers, either the judged result or a failure
 * object. They are put together as strings so that keys keep the order written here, which
 * nlohmann's default object would replace by sorting. write_submit_error chooses the object by the
 * error's type, and write_submit_result appends one key after another, leaving out parts the
 * result lacks. Free text passes through json_str for quoting and escaping, except for the base64
 * file data, which is appended as it is.
 */
#include "commands/attempt_submit.hpp"

#include "commands/attempt_submit_text.hpp"

#include "common/json/value_io.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/exact.hpp"
#include "quorvel_core/calivorn-course-judge/validator.hpp"
#include "quorvel_core/calivorn-course-manager/error.hpp"

namespace calivorn_self_teaching_lib::commands::attempt {

using calivorn_course_judge::JudgeResult;
using calivorn_course_manager::CourseManagerError;
using Json = nlohmann::json;

namespace text {

// The result already includes the surrounding quotes, so callers must not add their own: the text
// a"b comes back as "a\"b".
std::string json_str(std::string_view s) { return qv::json::dump_replacing(Json(std::string(s))); }

std::string timeout_error(std::chrono::milliseconds limit) {
    return "{\"kind\":\"timeout\",\"limit_ms\":" + std::to_string(limit.count()) + "}";
}

std::string internal_error(std::string_view message) {
    return "{\"kind\":\"internal\",\"message\":" + json_str(message) + "}";
}

}  // namespace text

namespace {

using text::internal_error;
using text::json_str;
using text::timeout_error;

std::string value_text(const Json& v) { return qv::json::dump_replacing(v); }
// An absent value becomes a bare null, whereas an empty string stays a quoted empty string.
std::string optional_text(const std::optional<std::string>& s) { return s ? json_str(*s) : "null"; }

// Decides on the comma from the last character written: none after an opening brace, one after
// anything else. From "{" it makes {"isCorrect": and after the value true it adds ,"evaluation":
// next. The text must not be empty, since back() needs a character, and the name is not escaped,
// so pass plain literals.
void key(std::string& out, std::string_view name) {
    out += out.back() == '{' ? "\"" : ",\"";
    out += name;
    out += "\":";
}

std::string engine_error(std::string_view message, bool recoverable) {
    return "{\"kind\":\"engine\",\"message\":" + json_str(message) + ",\"recoverable\":" + (recoverable ? "true" : "false") +
           "}";
}

// Looks for the words anywhere in the text, so "cancel" also covers "cancelled" and "interrupt"
// covers "Interrupted". Any error text that merely mentions one of them is reported as a timeout
// too.
bool reads_as_timeout(std::string_view text) {
    // Full Unicode lower-casing, as the exact answers' "lowercase" rule does it.
    const std::string l = calivorn_course_judge::strategies::normalize_answer(text, {"lowercase"});
    for (std::string_view word : {"cancel", "interrupt", "timed out", "timeout"})
        if (l.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

// Each type of error has its own object; a type not tested here, such as MissingCodeValidation,
// falls through to the internal object at the end.
std::string write_submit_error(const CourseManagerError& error) {
    using E = CourseManagerError;
    if (const auto* io = error.get_if<E::Io>()) return engine_error("io: " + io->error.to_string(), true);
    if (const auto* v = error.get_if<E::Validation>()) return engine_error("题目判分方式不受支持：" + v->text, false);
    if (const auto* m = error.get_if<E::Matlab>())
        return "{\"kind\":\"user_code\",\"message\":" + json_str(m->text) + ",\"stderr\":\"\",\"line\":null}";
    // CodeExecution carries only text, so its wording separates a timeout from an engine failure.
    // The limit given is submit_deadline, whatever limit ended the run.
    if (const auto* c = error.get_if<E::CodeExecution>())
        return reads_as_timeout(c->text) ? timeout_error(submit_deadline) : engine_error(c->text, true);
    if (const auto* s = error.get_if<E::SecurityBlocked>()) {
        std::string out = "{\"kind\":\"security_blocked\",\"violations\":[";
        // Shared by both lists, so that a comma also separates the last blocked entry from the
        // first warning. With both lists empty the array is simply [].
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

// isCorrect and evaluation are present in every result, evaluation as null when there is none. The
// later keys appear only when they have content, so a reader has to treat them as optional.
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
        // Inside an evaluation, unlike at the top level, missing texts keep their keys and are
        // written as null.
        out += "],\"errorType\":" + optional_text(e->error_type) +
               ",\"errorDescription\":" + optional_text(e->error_description) +
               ",\"suggestion\":" + optional_text(e->suggestion) + ",\"nextHint\":" + optional_text(e->next_hint) + "}";
    } else {
        out += "null";
    }
    if (result.attempt) {
        key(out, "attempt");
        // Appended without quoting or escaping, so write_json has to return a complete JSON value.
        out += result.attempt->write_json();
    }
    // Names and file contents are tested separately, so either key can appear without the other.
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
            out += "{\"filename\":" + json_str(f.name) + ",\"contentType\":" + json_str(f.kind) + ",\"content\":\"";
            out += f.data;  // base64: nothing to escape, and no copy of it made on the way
            out += "\"}";
        }
        out += ']';
    }
    if (const auto& viz = result.viz_comparison) {
        key(out, "vizComparison");
        // The actual scene may be missing and is then null; the expected scene is written in any
        // case.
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

}  // namespace calivorn_self_teaching_lib::commands::attempt
