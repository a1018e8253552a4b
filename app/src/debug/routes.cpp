#include "debug/routes.hpp"

#include "action/dispatcher.hpp"
#include "action/evaluator.hpp"
#include "action/result_store.hpp"

#include "common/json/value_io.hpp"
#include "common/json/writer.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"
#include "config/config.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace calivorn_self_teaching_lib::debug {
namespace {

using Json = nlohmann::json;
constexpr std::string_view log_target = "calivorn_self_teaching_lib::debug";

HttpResponse json_ok(std::string body) {
    return {"200 OK", "application/json", std::move(body)};
}
HttpResponse shared_ok(std::shared_ptr<const std::string> body) {
    HttpResponse r{"200 OK", "application/json", {}};
    r.shared_body = std::move(body);
    return r;
}
HttpResponse not_found() {
    return {"404 Not Found", "text/plain", "not found"};
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The state's member `key` as compact JSON, else `fallback`.
HttpResponse state_member(const ServerHandles& h, const char* key, const char* fallback) {
    const Json state = qv::json::parse_or_discarded(h.state->snapshot());
    if (state.is_object())
        if (auto it = state.find(key); it != state.end()) return json_ok(qv::json::to_text(*it));
    return json_ok(fallback);
}

HttpResponse action_error(std::string message) {
    return {"400 Bad Request", "application/json", qv::json::to_text(Json{{"error", std::move(message)}})};
}

HttpResponse run_action(const HttpRequest& request, const ServerHandles& h) {
    const Json body = qv::json::parse_or_discarded(request.body);
    if (body.is_discarded()) return action_error("invalid JSON body");
    const Json* type = nullptr;
    if (body.is_object())
        if (auto it = body.find("type");
            it != body.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            type = &*it;
    if (!type) return action_error("type is required");
    auto member = [&](const char* name) -> const Json* {
        auto it = body.find(name);
        return it == body.end() ? nullptr : &*it;
    };
    const Json params = member("params") ? *member("params") : Json();
    const std::string& action_type = type->get_ref<const std::string&>();

    // Shared with the store, not copied: a burst of requests between two pushes holds one text.
    auto before = h.state->shared();
    auto entry = action::dispatcher::dispatch_action(*h.pending, action_type, params);
    if (!entry) return action_error(std::move(entry).error());

    action::evaluator::EvaluationRequest evaluation;
    evaluation.request_id = action::result_store::new_request_id();
    evaluation.action_type = action_type;
    evaluation.params = qv::json::to_text(params);
    if (const Json* expect = member("expect")) evaluation.expect = qv::json::to_text(*expect);
    evaluation.timeout_ms = member("timeoutMs") ? action::evaluator::timeout_from_request(*member("timeoutMs")) : 5000;
    evaluation.before_snapshot = std::move(before);
    evaluation.definition = *entry;
    const std::string id = evaluation.request_id;
    if (h.schedule && h.results) action::evaluator::evaluate_action(std::move(evaluation), h.state, h.results, h.schedule);
    return {"202 Accepted", "application/json", qv::json::to_text(Json{{"requestId", id}, {"status", "accepted"}})};
}

HttpResponse action_result(std::string_view id, const ServerHandles& h) {
    if (h.results)
        if (auto result = h.results->get(id)) return json_ok(result->to_json());
    return json_ok(R"({"message":"Action result not yet available","status":"pending"})");
}

HttpResponse control_error(std::string message) {
    return {"400 Bad Request", "application/json",
            qv::json::to_text(Json{{"error", std::move(message)}, {"success", false}})};
}

const HttpResponse success{"200 OK", "application/json", R"({"success":true})"};

// The request body of a control route: a parsed value, members read leniently.
struct ControlBody {
    Json value;
    std::string text(const char* name) const {
        if (!value.is_object()) return {};
        auto it = value.find(name);
        return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
    }
    std::optional<std::uint64_t> index(const char* name) const {
        if (!value.is_object()) return std::nullopt;
        auto it = value.find(name);
        if (it == value.end() || !it->is_number_unsigned()) return std::nullopt;
        return it->get<std::uint64_t>();
    }
};

void queue(const ServerHandles& h, const char* command, const Json& payload) {
    h.pending->push({command, qv::json::to_text(payload)});
}

void emit(const ServerHandles& h, const char* event, const std::string& payload, bool log_failure) {
    auto host = h.host.lock();
    if (!host) return;
    auto sent = host->emit(event, payload);
    if (!sent && log_failure) qv::log::error(log_target, "[debug] Failed to emit {}: {}", event, sent.error());
}

std::optional<HttpResponse> control_route(const std::string& path, const HttpRequest& r, const ServerHandles& h) {
    if (path == "/api/control/app/exit") {
        qv::log::info(log_target, "[debug] Received exit command, emitting close-requested");
        queue(h, "exit", Json::object());
        emit(h, "close-requested", "null", false);
        return success;
    }
    if (path == "/api/control/app/reload") {
        queue(h, "reload", Json::object());
        emit(h, "app:control:reload", "{}", true);
        return success;
    }
    if (path == "/api/control/ui/click-submit") {
        queue(h, "ui_click_submit", Json::object());
        return success;
    }
    if (path == "/api/control/pipeline/cancel") {
        if (h.cancel_pipeline) h.cancel_pipeline();
        return success;
    }
    static constexpr std::string_view reading[] = {"/api/control/chat/send",
                                                   "/api/control/operation/execute",
                                                   "/api/control/course/import",
                                                   "/api/control/course/select",
                                                   "/api/control/course/select-stage",
                                                   "/api/control/course/submit-answer",
                                                   "/api/control/course/complete-stage",
                                                   "/api/control/ui/set-answer",
                                                   "/api/control/ui/set-question-index",
                                                   "/api/control/ui/set-slide-index"};
    if (std::find(std::begin(reading), std::end(reading), path) == std::end(reading)) return std::nullopt;
    ControlBody body{qv::json::parse_or_discarded(r.body)};
    if (body.value.is_discarded()) return control_error("invalid JSON body");

    if (path == "/api/control/chat/send") {
        const Json payload{{"message", body.text("message")}};
        queue(h, "chat", payload);
        const std::string text = qv::json::to_text(payload);
        emit(h, "app:control:chat", text, true);
        return json_ok(qv::json::to_text(Json{{"message", body.text("message")}, {"success", true}}));
    }
    if (path == "/api/control/operation/execute") {
        Json params = Json::object();
        if (body.value.is_object())
            if (auto it = body.value.find("params"); it != body.value.end()) params = *it;
        const Json payload{{"action", body.text("action")},
                           {"params", std::move(params)},
                           {"requestId", action::result_store::new_request_id()}};
        queue(h, "operation", payload);
        const std::string text = qv::json::to_text(payload);
        emit(h, "app:control:operation", text, true);
        return json_ok(text);
    }
    if (path == "/api/control/course/import") {
        const std::string zip = body.text("zipPath");
        if (zip.empty()) return control_error("zipPath is required");
        queue(h, "course_import", Json{{"zipPath", zip}});
        return json_ok(qv::json::to_text(Json{{"success", true}, {"zipPath", zip}}));
    }
    if (path == "/api/control/course/select") {
        const std::string id = body.text("courseId");
        if (id.empty()) return control_error("courseId is required");
        queue(h, "course_select", Json{{"courseId", id}});
        return json_ok(qv::json::to_text(Json{{"courseId", id}, {"success", true}}));
    }
    if (path == "/api/control/course/select-stage") {
        const std::string id = body.text("stageId");
        if (id.empty()) return control_error("stageId is required");
        queue(h, "course_select_stage", Json{{"stageId", id}});
        return json_ok(qv::json::to_text(Json{{"stageId", id}, {"success", true}}));
    }
    if (path == "/api/control/course/submit-answer") {
        Json payload{{"courseId", body.text("courseId")},
                     {"questionId", body.text("questionId")},
                     {"stageId", body.text("stageId")},
                     {"studentAnswer", body.text("studentAnswer")}};
        if (payload["courseId"].get_ref<const std::string&>().empty() ||
            payload["questionId"].get_ref<const std::string&>().empty() ||
            payload["stageId"].get_ref<const std::string&>().empty())
            return control_error("questionId, stageId, courseId are required");
        if (auto seconds = body.index("timeSpentSeconds")) payload["timeSpentSeconds"] = *seconds;
        queue(h, "course_submit_answer", payload);
        return success;
    }
    if (path == "/api/control/course/complete-stage") {
        const std::string course = body.text("courseId"), stage = body.text("stageId");
        if (course.empty() || stage.empty()) return control_error("courseId and stageId are required");
        queue(h, "course_complete_stage", Json{{"courseId", course}, {"stageId", stage}});
        return success;
    }
    if (path == "/api/control/ui/set-answer") {
        queue(h, "ui_set_answer", Json{{"answer", body.text("answer")}});
        return success;
    }
    queue(h, path == "/api/control/ui/set-slide-index" ? "ui_set_slide_index" : "ui_set_question_index",
          Json{{"index", body.index("index").value_or(0)}});
    return success;
}

HttpResponse viz_not_found(Json body) {
    return {"404 Not Found", "application/json", qv::json::to_text(body)};
}

// `course` -> `lastAttemptResult` of the state, or null.
const Json* last_attempt(const Json& state) {
    if (!state.is_object()) return nullptr;
    auto course = state.find("course");
    if (course == state.end() || !course->is_object()) return nullptr;
    auto last = course->find("lastAttemptResult");
    if (last == course->end() || !last->is_object()) return nullptr;
    return &*last;
}

HttpResponse viz_route(const std::string& path, const ServerHandles& h) {
    if (path == "/debug/viz/results") return json_ok(h.viz->snapshot());
    if (path == "/debug/viz/summary") {
        const Json state = qv::json::parse_or_discarded(h.state->snapshot());
        Json comparison;
        if (const Json* last = last_attempt(state))
            if (auto it = last->find("vizComparison"); it != last->end()) comparison = *it;
        Json results = qv::json::parse_or_discarded(h.viz->snapshot());
        if (results.is_discarded()) results = Json::object();
        const std::size_t total = results.is_object() ? results.size() : 0;
        return json_ok(qv::json::to_text(
            Json{{"frontendResults", std::move(results)}, {"totalQuestions", total}, {"vizComparison", comparison}}));
    }
    std::vector<std::string_view> pieces;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        if (slash != 0) pieces.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (pieces.size() != 4 || pieces[0] != "debug" || pieces[1] != "viz")
        return viz_not_found(Json{{"error", "not found"}});
    const std::string_view kind = pieces[2];
    const std::string id(pieces[3]);
    const Json missing{{"error", "not found"}, {"questionId", id}};
    if (kind == "result") {
        auto stored = h.viz->get(id);
        return stored ? json_ok(std::move(*stored)) : viz_not_found(missing);
    }
    if (kind == "image") {
        auto stored = h.viz->get(id);
        if (!stored) return viz_not_found(missing);
        const Json value = qv::json::parse_or_discarded(*stored);
        if (value.is_object())
            for (const char* member : {"renderedImage", "rendered_image"})
                if (auto it = value.find(member); it != value.end())
                    return json_ok(qv::json::to_text(Json{{"image", *it}, {"questionId", id}}));
        return viz_not_found(Json{{"error", "no image data"}, {"questionId", id}});
    }
    if (kind == "comparison") {
        const Json state = qv::json::parse_or_discarded(h.state->snapshot());
        if (const Json* last = last_attempt(state)) {
            auto attempt = last->find("attempt");
            auto comparison = last->find("vizComparison");
            if (attempt != last->end() && attempt->is_object() && comparison != last->end()) {
                auto attempt_id = attempt->find("id");
                if (attempt_id != attempt->end() && attempt_id->is_string() &&
                    attempt_id->get_ref<const std::string&>() == id)
                    return json_ok(qv::json::to_text(*comparison));
            }
        }
        auto stored = h.viz->get(id);
        if (!stored) return viz_not_found(missing);
        const Json value = qv::json::parse_or_discarded(*stored);
        if (value.is_object())
            if (auto it = value.find("comparison"); it != value.end()) return json_ok(qv::json::to_text(*it));
        return json_ok(qv::json::to_text(Json{{"error", "no comparison data"}, {"questionId", id}}));
    }
    return viz_not_found(Json{{"error", "unknown viz action"}});
}

constexpr std::string_view key_mask = "********";

HttpResponse llm_settings() {
    const config::LlmConfig llm = config::read_config().llm;
    return json_ok(qv::json::to_text(Json{{"api_key", llm.api_key.empty() ? "" : std::string(key_mask)},
                                          {"base_url", llm.base_url},
                                          {"model", llm.model},
                                          {"provider", llm.provider}}));
}

HttpResponse save_llm_settings(const HttpRequest& r) {
    const Json body = qv::json::parse_or_discarded(r.body);
    if (body.is_discarded())
        return {"400 Bad Request", "application/json", R"({"error":"invalid JSON body","success":false})"};
    auto text = [&](const char* name) -> std::optional<std::string> {
        if (!body.is_object()) return std::nullopt;
        auto it = body.find(name);
        if (it == body.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    config::LlmConfig llm;
    if (auto v = text("provider")) llm.provider = *v;
    if (auto v = text("base_url")) llm.base_url = *v;
    if (auto v = text("model")) llm.model = *v;
    const std::optional<std::string> key = text("api_key");
    auto saved = config::update_config([&](config::ConfigFile& c) {
        // The mask that GET answers stands for the stored key.
        llm.api_key = key ? (*key == key_mask ? c.llm.api_key : *key) : std::string();
        c.llm = llm;
    });
    if (!saved)
        return {"500 Internal Server Error", "application/json",
                qv::json::to_text(Json{{"error", saved.error()}, {"success", false}})};
    return success;
}

HttpResponse test_llm(const ServerHandles& h) {
    const config::LlmConfig llm = config::read_config().llm;
    if (llm.api_key.empty()) return json_ok(R"({"error":"No API key configured","success":false})");
    if (!h.test_llm) return json_ok(R"({"error":"LLM connection test unavailable","success":false})");
    auto result = h.test_llm(llm);
    if (!result) return json_ok(qv::json::to_text(Json{{"error", result.error()}, {"success", false}}));
    return json_ok(qv::json::to_text(Json{{"message", *result}, {"success", true}}));
}

// An unsigned 32-bit decimal with an optional "+".
std::optional<std::uint32_t> parse_limit(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.size() > 10) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

std::optional<HttpResponse> activity_route(const HttpRequest& r, const ServerHandles& h) {
    static constexpr std::string_view prefix = "/api/activity/";
    if (!r.path.starts_with(prefix)) return std::nullopt;
    const std::string_view which = std::string_view(r.path).substr(prefix.size());
    ServerHandles::ActivityArgs args;
    if (which == "daily") {
        args.start = query_param(r.query, "start").value_or("2000-01-01");
        args.end = query_param(r.query, "end").value_or("2099-12-31");
    } else if (which == "recent") {
        if (auto limit = query_param(r.query, "limit")) args.limit = parse_limit(*limit).value_or(20);
    } else if (which != "summary" && which != "course-progress") {
        return std::nullopt;
    }
    if (!h.activity)
        return HttpResponse{"500 Internal Server Error", "application/json", R"({"error":"activity is unavailable"})"};
    auto result = h.activity(which, args);
    if (!result)
        return HttpResponse{"500 Internal Server Error", "application/json",
                            qv::json::to_text(Json{{"error", result.error()}})};
    return json_ok(std::move(result).value());
}

HttpResponse get_route(const HttpRequest& r, const ServerHandles& h) {
    const std::string& p = r.path;
    if (p.size() >= 12 && p.starts_with("/api/action/")) return action_result(std::string_view(p).substr(12), h);
    if (p == "/health") return {"200 OK", "text/plain", "ok"};
    if (p == "/debug/state") return shared_ok(h.state->shared());
    if (p == "/debug/chat") return shared_ok(h.chat->shared());
    if (p == "/debug/logs") {
        auto entries = h.logs->entries();
        if (auto action = query_param(r.query, "action")) entries = with_action(std::move(entries), *action);
        return json_ok(entries_to_json(entries));
    }
    if (p == "/debug/errors") return json_ok(entries_to_json(errors_only(h.logs->entries())));
    if (p == "/debug/state-changes") return json_ok(entries_to_json(store_changes(h.logs->entries())));
    if (p == "/debug/queue") return state_member(h, "queue", "{}");
    if (p == "/debug/store/chat") return state_member(h, "chat", "{}");
    if (p == "/debug/store/settings") return state_member(h, "settings", "{}");
    if (p == "/debug/tool-call-log") return state_member(h, "toolCallLog", "[]");
    if (p == "/debug/operation-history") return state_member(h, "operationHistory", "[]");
    if (p == "/debug/pending-commands") return json_ok(pending_to_json(h.pending->drain()));
    if (p == "/debug/pending-commands-count") {
        const auto names = h.pending->names();
        return json_ok(qv::json::to_text(Json{{"count", names.size()}, {"names", names}}));
    }
    if (p == "/api/control/app/ready") return json_ok(h.ready->is_ready() ? R"({"ready":true})" : R"({"ready":false})");
    if (p.starts_with("/debug/viz/")) return viz_route(p, h);
    if (p == "/api/debug/config/llm") return llm_settings();
    if (auto activity = activity_route(r, h)) return std::move(*activity);
    if (p == "/api/manifest")
        return json_ok(h.manifest
                           ? h.manifest()
                           : std::string(R"({"action_component_map":{},"action_schemas":[],"state_schema":{}})"));
    if (p == "/api/actions") return json_ok(action::registry::action_schemas_json(action::registry::action_registry()));
    return not_found();
}

HttpResponse post_route(const HttpRequest& r, const ServerHandles& h) {
    if (r.path == "/debug/error-report") {
        qv::log::warn(log_target, "[frontend-error] {}", r.body);
        return json_ok("{}");
    }
    if (r.path == "/api/action") return run_action(r, h);
    if (r.path == "/api/debug/config/llm") return save_llm_settings(r);
    if (r.path == "/api/debug/config/test-llm") return test_llm(h);
    if (auto control = control_route(r.path, r, h)) return std::move(*control);
    return not_found();
}

}  // namespace

std::optional<std::string> query_param(std::string_view query, std::string_view key) {
    while (true) {
        const std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key) {
            std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
            std::string bytes;
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '+') {
                    bytes += ' ';
                } else if (value[i] == '%' && i + 2 < value.size() && hex_digit(value[i + 1]) >= 0 &&
                           hex_digit(value[i + 2]) >= 0) {
                    bytes += static_cast<char>(hex_digit(value[i + 1]) * 16 + hex_digit(value[i + 2]));
                    i += 2;
                } else {
                    bytes += value[i];
                }
            }
            return qv::text::to_utf8_lossy(bytes);
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

HttpResponse debug_http_route(const HttpRequest& request, const ServerHandles& handles) {
    if (request.method == "OPTIONS") return {"204 No Content", "text/plain", ""};
    if (request.method == "GET") return get_route(request, handles);
    if (request.method == "POST") return post_route(request, handles);
    return not_found();
}

}  // namespace calivorn_self_teaching_lib::debug
