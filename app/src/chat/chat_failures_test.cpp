// The tutor chat's failure texts: HTTP statuses, a stalled stream and a refused connection.
#include "chat/chat_test_support.hpp"

namespace calivorn_self_teaching_lib::chat {
namespace {

TEST_F(Chat, ReportsEveryFailureWithItsText) {
    std::string wide;
    // Each of these characters takes three bytes in UTF-8, so a cut after 200 characters keeps 600
    // bytes. A cut counted in bytes would give a different text.
    for (int i = 0; i < 300; ++i) wide += "错";
    std::string first200;
    for (int i = 0; i < 200; ++i) first200 += "错";
    struct Case {
        const char* name;
        Reply reply;
        std::string message;
    };
    // 599 has no registered reason phrase, hence the placeholder in its text. The last case sends
    // one token and then goes silent until the time limit ends the exchange.
    std::vector<Case> cases = {
        {"401", Reply::full(401, "bad key", "text/plain"), "AI 服务鉴权失败（401 Unauthorized）：请检查 API Key 配置。"},
        {"403", Reply::full(403, "no", "text/plain"), "AI 服务鉴权失败（403 Forbidden）：请检查 API Key 配置。"},
        {"429", Reply::full(429, "slow down", "text/plain"), "请求过于频繁（429）：请稍后重试。"},
        {"500", Reply::full(500, "boom", "text/plain"), "AI 服务暂时不可用（500 Internal Server Error）：请稍后重试。"},
        {"599", Reply::full(599, "boom", "text/plain"), "AI 服务暂时不可用（599 <unknown status code>）：请稍后重试。"},
        {"404 cut", Reply::full(404, wide, "text/plain"), "AI 服务返回错误（404 Not Found）：" + first200},
        {"timeout", Reply().send(Reply::head(200, "Content-Type: text/event-stream\r\n") + delta({{"content", "a"}})).stall(),
         "请求超时：AI 服务响应过慢或网络不畅，请稍后重试。"},
    };
    // Short limits let the stalled case end in under a second where the default would take 120 s.
    state->limits.http = {800ms, 800ms};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stub serves all cases and keeps its request list, so each case counts from here.
        auto before = stub.requests().size();
        stub.push(c.reply);
        // A new host starts with no channel messages, but it has its own ChatState, so the short
        // limits must be copied into it.
        auto h = TestHost::make();
        h->state().get<ChatState>()->limits = state->limits;
        EXPECT_EQ(h->call("chat_stream", args()).json, "null");
        auto messages = h->channel_messages();
        ASSERT_FALSE(messages.empty());
        // The error is looked for at the end because the stalled case has already sent a token
        // event.
        EXPECT_EQ(json::parse(messages.back().message), (json{{"type", "error"}, {"message", c.message}}));
        EXPECT_EQ(stub.requests().size(), before + 1) << "no retry";
    }
}

TEST_F(Chat, RefusedConnectionGivesTheNetworkText) {
    // A key is set so that the run gets past the missing-key check and really tries to connect.
    configure("x", "http://127.0.0.1:" + std::to_string(qv::http::testing::closed_port()) + "///", "sk-1");
    EXPECT_EQ(host->call("chat_stream", args()).json, "null");
    ASSERT_EQ(events().size(), 1U);
    EXPECT_EQ(events()[0]["message"], "网络不可用：无法连接到 AI 服务，请检查网络后重试。");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::chat
