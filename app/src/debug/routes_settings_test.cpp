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

}  // namespace
}  // namespace calivorn_self_teaching_lib::debug
