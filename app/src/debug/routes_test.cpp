#include "debug/routes.hpp"

#include "action/result_store.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace calivorn_self_teaching_lib::debug {
namespace {

struct Routes {
    ServerHandles handles;
    std::vector<std::function<void()>> jobs;
    Routes() {
        handles.results = std::make_shared<action::result_store::ActionResultStore>();
        handles.schedule = [this](std::chrono::milliseconds, std::function<void()> job) {
            jobs.push_back(std::move(job));
            return true;
        };
    }
    // Runs the scheduled polls, and those they schedule, at once.
    void drain() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.erase(jobs.begin());
            job();
        }
    }
    HttpResponse call(std::string method, std::string target, std::string body = "") {
        HttpRequest r{std::move(method), std::move(target), "", std::move(body)};
        if (auto q = r.path.find('?'); q != std::string::npos) {
            r.query = r.path.substr(q + 1);
            r.path.resize(q);
        }
        return debug_http_route(r, handles);
    }
    std::string get(std::string target) { return std::string(call("GET", std::move(target)).body_text()); }
};

void expect_response(const HttpResponse& r, std::string_view status, std::string_view type, std::string_view body) {
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.content_type, type);
    EXPECT_EQ(r.body_text(), body);
}

TEST(DebugRoutes, UnknownPathsAndMethodsAreNotFound) {
    Routes r;
    const std::pair<const char*, const char*> requests[] = {
        {"GET", "/health/"}, {"GET", "/HEALTH"},     {"POST", "/health"},      {"PUT", "/health"},
        {"get", "/health"},  {"GET", "/api/action"}, {"POST", "/api/actions"}, {"GET", "/debug/pending-commands/"}};
    for (const auto& [method, path] : requests) {
        SCOPED_TRACE(std::string(method) + " " + path);
        expect_response(r.call(method, path), "404 Not Found", "text/plain", "not found");
    }
    expect_response(r.call("OPTIONS", "/anything"), "204 No Content", "text/plain", "");
    expect_response(r.call("GET", "/health"), "200 OK", "text/plain", "ok");
}

TEST(DebugRoutes, StateViews) {
    Routes r;
    EXPECT_EQ(r.get("/debug/state"), "{}");
    EXPECT_EQ(r.get("/debug/chat"), "[]");
    EXPECT_EQ(r.get("/debug/queue"), "{}");
    EXPECT_EQ(r.get("/debug/tool-call-log"), "[]");
    r.handles.state->replace(R"({"queue":null,"settings":{"z":1,"a":[2.0]},"toolCallLog":[{"b":1,"a":2}]})");
    EXPECT_EQ(r.get("/debug/queue"), "null");
    EXPECT_EQ(r.get("/debug/store/settings"), R"({"a":[2.0],"z":1})");
    EXPECT_EQ(r.get("/debug/tool-call-log"), R"([{"a":2,"b":1}])");
    EXPECT_EQ(r.get("/debug/operation-history"), "[]");
    EXPECT_EQ(r.get("/debug/store/chat"), "{}");
    r.handles.state->replace("not json");
    EXPECT_EQ(r.get("/debug/state"), "not json");
    EXPECT_EQ(r.get("/debug/queue"), "{}");
}

TEST(DebugRoutes, LogsAndPendingCommands) {
    Routes r;
    r.handles.logs->push("info", "ui", "submit answer", std::nullopt, "ok", "");
    r.handles.logs->push("info", "store:course", "a b", std::nullopt, "error", "");
    r.handles.logs->push("info", "ui", "", std::nullopt, "ok", "");
    auto actions = [&](std::string target) {
        std::vector<std::string> out;
        for (const auto& e : nlohmann::json::parse(r.get(std::move(target)))) out.push_back(e["action"]);
        return out;
    };
    EXPECT_EQ(actions("/debug/logs?action=submit%20answer"), std::vector<std::string>{"submit answer"});
    EXPECT_EQ(actions("/debug/logs?action=a+b"), std::vector<std::string>{"a b"});
    EXPECT_EQ(actions("/debug/logs?action="), std::vector<std::string>{""});
    EXPECT_EQ(actions("/debug/logs").size(), 3u);
    EXPECT_EQ(actions("/debug/errors"), std::vector<std::string>{"a b"});
    EXPECT_EQ(actions("/debug/state-changes"), std::vector<std::string>{"a b"});

    r.handles.pending->push({"reload", "{}"});
    r.handles.pending->push({"course_select", R"({"courseId":"c"})"});
    EXPECT_EQ(r.get("/debug/pending-commands-count"), R"({"count":2,"names":["reload","course_select"]})");
    EXPECT_EQ(r.get("/debug/pending-commands"),
              R"([{"command":"reload","payload":"{}"},{"command":"course_select","payload":"{\"courseId\":\"c\"}"}])");
    EXPECT_EQ(r.get("/debug/pending-commands"), "[]");
    EXPECT_EQ(r.get("/debug/pending-commands-count"), R"({"count":0,"names":[]})");

    testing::LogCapture log;
    expect_response(r.call("POST", "/debug/error-report", "boom {"), "200 OK", "application/json", "{}");
    EXPECT_EQ(log.messages(qv::log::Level::warn, "calivorn_self_teaching_lib::debug"),
              std::vector<std::string>{"[frontend-error] boom {"});
}

TEST(DebugRoutes, QueryParameters) {
    const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
        {"limit=%2B3", "limit", "+3"}, {"a=1&limit=5&limit=6", "limit", "5"},
        {"limit", "limit", ""},        {"x=%E4%BD%A0%e5%a5%bd", "x", "你好"},
        {"x=%ZZ%4", "x", "%ZZ%4"},     {"x=%ff", "x", "\xEF\xBF\xBD"},
        {"x=a=b", "x", "a=b"},         {"lim%69t=1", "limit", std::nullopt},
        {"", "limit", std::nullopt},   {"", "", ""},
    };
    for (const auto& [query, key, value] : cases) EXPECT_EQ(query_param(query, key), value) << query << " " << key;
}

TEST(DebugRoutes, ActionRequestsQueueAndEvaluate) {
    Routes r;
    const std::pair<const char*, const char*> refused[] = {
        {"", R"({"error":"invalid JSON body"})"},
        {"[]", R"({"error":"type is required"})"},
        {R"({"type":""})", R"({"error":"type is required"})"},
        {R"({"type":5})", R"({"error":"type is required"})"},
        {R"({"type":"ui_set_answer"})", R"({"error":"Unknown action type: ui_set_answer"})"},
    };
    for (const auto& [body, error] : refused)
        expect_response(r.call("POST", "/api/action", body), "400 Bad Request", "application/json", error);
    EXPECT_EQ(r.get("/debug/pending-commands-count"), R"({"count":0,"names":[]})");
    EXPECT_TRUE(r.jobs.empty());

    auto accepted = r.call("POST", "/api/action", R"({"type":"ui.click_submit"})");
    EXPECT_EQ(accepted.status, "202 Accepted");
    const auto reply = nlohmann::json::parse(accepted.body);
    EXPECT_EQ(reply["status"], "accepted");
    const std::string id = reply["requestId"];
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(r.get("/api/action/" + id), R"({"message":"Action result not yet available","status":"pending"})");
    EXPECT_EQ(r.get("/api/action/"), R"({"message":"Action result not yet available","status":"pending"})");
    ASSERT_EQ(r.jobs.size(), 1u);
    r.drain();
    auto result = nlohmann::json::parse(r.get("/api/action/" + id));
    EXPECT_EQ(result["status"], "completed");
    EXPECT_EQ(result["diffs"], nlohmann::json::array());
    EXPECT_EQ(result["utilityScore"], 0.0);
    EXPECT_EQ(r.get("/api/action/" + id), r.get("/api/action/" + id));

    const std::string timed = nlohmann::json::parse(
        r.call("POST", "/api/action",
               R"({"type":"ui.set_answer","params":{"answer":"7"},"expect":{"x":1},"timeoutMs":0})")
            .body)["requestId"];
    ASSERT_EQ(r.jobs.size(), 1u);
    r.drain();
    result = nlohmann::json::parse(r.get("/api/action/" + timed));
    EXPECT_EQ(result["status"], "timeout");
    EXPECT_EQ(result["params"], nlohmann::json::parse(R"({"answer":"7"})"));
    EXPECT_EQ(result["diagnostics"],
              nlohmann::json::parse(R"([{"severity":"error","message":"Action ui.set_answer timed out after 0ms","count":1}])"));
    EXPECT_EQ(
        r.get("/debug/pending-commands"),
        R"([{"command":"ui_click_submit","payload":"{}"},{"command":"ui_set_answer","payload":"{\"answer\":\"7\"}"}])");

    EXPECT_EQ(nlohmann::json::parse(r.get("/api/actions")).size(), 9u);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::debug
