#include "debug/routes.hpp"

#include "action/dispatcher.hpp"
#include "action/evaluator.hpp"
#include "action/result_store.hpp"

#include "common/json/value_io.hpp"
#include "common/json/writer.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"

#include <nlohmann/json.hpp>

namespace calivorn_self_teaching_lib::debug {
namespace {

using Json = nlohmann::json;
constexpr std::string_view log_target = "calivorn_self_teaching_lib::debug";

HttpResponse json_ok(std::string body) {
    return {"200 OK", "application/json", std::move(body)};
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

    std::string before = h.state->snapshot();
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
    if (h.spawn && h.results) {
        h.spawn([evaluation = std::move(evaluation), state = h.state, results = h.results]() mutable {
            action::evaluator::evaluate_action(std::move(evaluation), *state, *results);
        });
    }
    return {"202 Accepted", "application/json", qv::json::to_text(Json{{"requestId", id}, {"status", "accepted"}})};
}

HttpResponse action_result(std::string_view id, const ServerHandles& h) {
    if (h.results)
        if (auto result = h.results->get(id)) return json_ok(result->to_json());
    return json_ok(R"({"message":"Action result not yet available","status":"pending"})");
}

HttpResponse get_route(const HttpRequest& r, const ServerHandles& h) {
    const std::string& p = r.path;
    if (p.size() >= 12 && p.starts_with("/api/action/")) return action_result(std::string_view(p).substr(12), h);
    if (p == "/health") return {"200 OK", "text/plain", "ok"};
    if (p == "/debug/state") return json_ok(h.state->snapshot());
    if (p == "/debug/chat") return json_ok(h.chat->snapshot());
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
    if (p == "/api/actions") return json_ok(action::registry::action_schemas_json(action::registry::action_registry()));
    return not_found();
}

HttpResponse post_route(const HttpRequest& r, const ServerHandles& h) {
    if (r.path == "/debug/error-report") {
        qv::log::warn(log_target, "[frontend-error] {}", r.body);
        return json_ok("{}");
    }
    if (r.path == "/api/action") return run_action(r, h);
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
