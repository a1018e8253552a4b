#include "debug/routes.hpp"

#include "config/config.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::debug {
namespace {

HttpResponse call(const ServerHandles& h, std::string method, std::string path, std::string body = "") {
    return debug_http_route({std::move(method), std::move(path), "", std::move(body)}, h);
}

TEST(LlmSettingsRoutes, ReadMaskedAndReplaceWhole) {
    testing::TempHome home;
    ServerHandles h;
    const config::LlmConfig defaults;
    const std::string default_reply = R"({"api_key":"","base_url":")" + defaults.base_url + R"(","model":")" +
                                      defaults.model + R"(","provider":")" + defaults.provider + R"("})";
    EXPECT_EQ(call(h, "GET", "/api/debug/config/llm").body, default_reply);

    EXPECT_EQ(call(h, "POST", "/api/debug/config/llm", R"({"model":"m2"})").body, R"({"success":true})");
    config::LlmConfig expected;
    expected.model = "m2";
    EXPECT_EQ(config::read_config().llm, expected);
    EXPECT_EQ(call(h, "POST", "/api/debug/config/test-llm", "junk").body,
              R"({"error":"No API key configured","success":false})");

    EXPECT_EQ(call(h, "POST", "/api/debug/config/llm", R"({"api_key":"sk-secret","provider":7})").body,
              R"({"success":true})");
    EXPECT_EQ(call(h, "GET", "/api/debug/config/llm").body.find("sk-secret"), std::string::npos);
    EXPECT_NE(call(h, "GET", "/api/debug/config/llm").body.find(R"("api_key":"********")"), std::string::npos);
    // Posting back what GET showed keeps the stored key.
    EXPECT_EQ(call(h, "POST", "/api/debug/config/llm", R"({"api_key":"********","model":"m3"})").body,
              R"({"success":true})");
    EXPECT_EQ(config::read_config().llm.api_key, "sk-secret");
    EXPECT_EQ(config::read_config().llm.model, "m3");

    const auto bad = call(h, "POST", "/api/debug/config/llm", "{");
    EXPECT_EQ(bad.status, "400 Bad Request");
    EXPECT_EQ(bad.body, R"({"error":"invalid JSON body","success":false})");
    EXPECT_EQ(call(h, "POST", "/api/debug/config/llm", "[]").body, R"({"success":true})");
    EXPECT_EQ(config::read_config().llm, config::LlmConfig{});
}

TEST(LlmSettingsRoutes, ConnectionTestUsesTheStoredSettings) {
    testing::TempHome home;
    ServerHandles h;
    ASSERT_TRUE(config::update_config([](config::ConfigFile& c) { c.llm.api_key = "sk-1"; }));
    std::string seen_key;
    bool succeed = true;
    h.test_llm = [&](const config::LlmConfig& llm) -> qv::Result<std::string, std::string> {
        seen_key = llm.api_key;
        if (succeed) return std::string("连接成功");
        return qv::fail(std::string("boom"));
    };
    EXPECT_EQ(call(h, "POST", "/api/debug/config/test-llm").body, R"({"message":"连接成功","success":true})");
    EXPECT_EQ(seen_key, "sk-1");
    succeed = false;
    const auto failed = call(h, "POST", "/api/debug/config/test-llm");
    EXPECT_EQ(failed.status, "200 OK");
    EXPECT_EQ(failed.body, R"({"error":"boom","success":false})");
}

TEST(ActivityRoutes, PassTheirArgumentsAndAnswerTheResult) {
    ServerHandles h;
    std::vector<std::string> calls;
    h.activity = [&](std::string_view which,
                     const ServerHandles::ActivityArgs& a) -> qv::Result<std::string, std::string> {
        calls.push_back(std::string(which) + " " + a.start + " " + a.end + " " + std::to_string(a.limit));
        if (a.start == "bad") return qv::fail(std::string("invalid date"));
        return std::string("[1]");
    };
    const std::pair<const char*, const char*> cases[] = {
        {"/api/activity/daily", "daily 2000-01-01 2099-12-31 20"},
        {"/api/activity/daily?end=2026-01-31&start=2026-01-01", "daily 2026-01-01 2026-01-31 20"},
        {"/api/activity/recent?limit=abc", "recent   20"},
        {"/api/activity/recent?limit=-5", "recent   20"},
        {"/api/activity/recent?limit=%2B3", "recent   3"},
        {"/api/activity/recent?limit=4294967296", "recent   20"},
        {"/api/activity/summary", "summary   20"},
        {"/api/activity/course-progress", "course-progress   20"},
    };
    for (const auto& [target, call_text] : cases) {
        calls.clear();
        std::string path = target, query;
        if (auto q = path.find('?'); q != std::string::npos) {
            query = path.substr(q + 1);
            path.resize(q);
        }
        const auto r = debug_http_route({"GET", path, query, ""}, h);
        EXPECT_EQ(r.body, "[1]") << target;
        EXPECT_EQ(calls, std::vector<std::string>{call_text}) << target;
    }
    const auto failed = debug_http_route({"GET", "/api/activity/daily", "start=bad", ""}, h);
    EXPECT_EQ(failed.status, "500 Internal Server Error");
    EXPECT_EQ(failed.body, R"({"error":"invalid date"})");
    EXPECT_EQ(debug_http_route({"GET", "/api/activity/other", "", ""}, h).status, "404 Not Found");
    EXPECT_EQ(debug_http_route({"POST", "/api/activity/summary", "", ""}, h).status, "404 Not Found");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::debug
