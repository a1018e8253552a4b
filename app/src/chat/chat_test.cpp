// The tutor chat against the loopback chat-completions stub: streamed turns, tool calls answered
// through chat_tool_result, every failure text, and the request bodies byte for byte.
#include "chat/agent.hpp"
#include "chat/mod.hpp"

#include "common/http/testing/server.hpp"
#include "config/config.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace calivorn_self_teaching_lib::chat {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using qv::http::testing::ChatStub;
using qv::http::testing::Reply;
using testing::TempHome;

std::string delta(const json& d) { return "data: " + json{{"choices", json::array({json{{"delta", d}}})}}.dump() + "\n\n"; }

// One tool-call fragment line.
std::string call_fragment(const json& element) { return delta(json{{"tool_calls", json::array({element})}}); }

class Chat : public ::testing::Test {
protected:
    void SetUp() override {
        configure("x", stub.base_url(), "sk-1");
        host = TestHost::make();
        state = host->state().get<ChatState>();
        state->limits.http = {5s, 2s};
        state->limits.tool_wait = 300ms;
    }
    void TearDown() override { stub.stop(); }

    static void configure(std::string provider, std::string base_url, std::string key) {
        config::LlmConfig llm;
        llm.provider = std::move(provider);
        llm.base_url = std::move(base_url);
        llm.api_key = std::move(key);
        llm.model = "m-1";
        ASSERT_TRUE(config::save_llm_config(llm));
    }

    static json args(std::string messages = R"([{"role":"user","content":"hi"}])", std::string tools = "[]",
                     std::string context = "{}") {
        return {{"messagesJson", messages}, {"toolsJson", tools}, {"contextJson", context}, {"onEvent", "__CHANNEL__:7"}};
    }

    std::vector<json> events() const {
        std::vector<json> out;
        for (const auto& m : host->channel_messages()) out.push_back(json::parse(m.message));
        return out;
    }

    // Answers every tool_call event as the front end would, until stopped.
    std::thread answer_tools(std::function<std::pair<bool, std::string>(const json&)> respond) {
        return std::thread([this, respond = std::move(respond)] {
            std::size_t seen = 0;
            while (!stop_answering) {
                auto all = events();
                for (; seen < all.size(); ++seen) {
                    if (all[seen]["type"] != "tool_call") continue;
                    auto [ok, content] = respond(all[seen]);
                    host->call("chat_tool_result", {{"id", all[seen]["id"]}, {"success", ok}, {"content", content}});
                }
                std::this_thread::sleep_for(2ms);
            }
        });
    }

    ChatStub stub;
    TempHome home;
    std::shared_ptr<TestHost> host;
    std::shared_ptr<ChatState> state;
    std::atomic<bool> stop_answering{false};
};

TEST_F(Chat, StreamsTokensThenDoneAndSendsTheExactBody) {
    stub.push(Reply::pieces(200, {": keep-alive\n", delta({{"role", "assistant"}, {"content", ""}}),
                                  "event: message\ndata:{\"x\":1}\ndata: not json\n", delta({{"content", "He\"l\\"}}),
                                  delta({{"content", "lo\n世界"}}).substr(0, 30), delta({{"content", "lo\n世界"}}).substr(30),
                                  "data: [DONE]\n\n"}));
    auto a = host->call("chat_stream", args(R"([{"role":"user","content":"hi","extra":1}])"));
    EXPECT_EQ(a.json, "null");
    std::vector<std::string> messages;
    for (const auto& m : host->channel_messages()) messages.push_back(m.message);
    EXPECT_EQ(messages, (std::vector<std::string>{R"({"type":"token","token":""})", R"({"type":"token","token":"He\"l\\"})",
                                                  R"({"type":"token","token":"lo\n世界"})", R"({"type":"done"})"}));
    ASSERT_EQ(stub.requests().size(), 1U);
    const auto requests = stub.requests();
    const auto& r = requests[0];
    EXPECT_EQ(r.target, "/v1/chat/completions");
    EXPECT_EQ(r.header("Authorization"), "Bearer sk-1");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    const std::string prompt = build_system_prompt("{}", {});
    std::string expected = R"({"messages":[{"content":)" + json(prompt).dump() +
                           R"(,"role":"system"},{"content":"hi","role":"user"}],"model":"m-1","stream":true,"tools":[]})";
    EXPECT_EQ(r.body, expected);
}

TEST_F(Chat, RunsToolCallsSplitAcrossEventsAndChunksThroughTheFrontEnd) {
    const std::string tools = R"([{"name":"seek","description":"go\nthere","parameters":{"type":"object"}},
                                  {"name":"play","description":"d","parameters":{}}])";
    // Index 1 arrives before index 0; the name of 0 comes in two fragments; arguments split mid-line.
    std::string first = delta({{"content", "Let me"}}) +
                        call_fragment({{"index", 1}, {"id", "c1"}, {"function", {{"name", "play"}, {"arguments", ""}}}}) +
                        delta({{"content", "dropped"}}) +
                        call_fragment({{"index", 0}, {"id", "c0"}, {"function", {{"name", "se"}, {"arguments", "{\"t\":"}}}}) +
                        call_fragment({{"index", 0}, {"function", {{"name", "seek"}, {"arguments", "12}"}}}}) +
                        call_fragment({{"index", 1}, {"function", {{"arguments", "{bad"}}}}) + "data: [DONE]\n\n";
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < first.size(); i += 37) pieces.push_back(first.substr(i, 37));
    stub.push(Reply::pieces(200, pieces, 1ms));
    stub.push(Reply::pieces(200, {delta({{"content", "ok"}})}));

    auto answering = answer_tools([](const json& e) {
        return e["name"] == "seek" ? std::pair{true, std::string("at 12")} : std::pair{false, std::string("no media")};
    });
    auto a = host->call("chat_stream", args(R"([{"role":"user","content":"go"}])", tools));
    stop_answering = true;
    answering.join();
    EXPECT_EQ(a.json, "null");

    auto ev = events();
    ASSERT_EQ(ev.size(), 5U);
    EXPECT_EQ(ev[0], (json{{"type", "token"}, {"token", "Let me"}}));
    EXPECT_EQ(ev[1]["type"], "tool_call");
    EXPECT_EQ(ev[1]["name"], "seek");
    EXPECT_EQ(ev[1]["arguments"], (json{{"t", 12}}));
    EXPECT_EQ(ev[1]["id"].get<std::string>().size(), 36U);
    EXPECT_EQ(ev[2]["name"], "play");
    EXPECT_EQ(ev[2]["arguments"], json::object());
    EXPECT_EQ(ev[3], (json{{"type", "token"}, {"token", "ok"}}));
    EXPECT_EQ(ev[4], (json{{"type", "done"}}));

    ASSERT_EQ(stub.requests().size(), 2U);
    auto body = json::parse(stub.requests()[1].body);
    auto& msgs = body["messages"];
    ASSERT_EQ(msgs.size(), 5U);
    EXPECT_EQ(msgs[2], json::parse(R"({"role":"assistant","content":"Let me","tool_calls":[
        {"id":"c0","type":"function","function":{"name":"seek","arguments":"{\"t\":12}"}},
        {"id":"c1","type":"function","function":{"name":"play","arguments":"{bad"}}]})"));
    EXPECT_NE(stub.requests()[1].body.find(
                  R"({"content":"Let me","role":"assistant","tool_calls":[{"function":{"arguments":"{\"t\":12}","name":"seek"},)"
                  R"("id":"c0","type":"function"},{"function":{"arguments":"{bad","name":"play"},"id":"c1","type":"function"}]},)"
                  R"({"content":"at 12","role":"tool","tool_call_id":"c0"},{"content":"Error: no media","role":"tool","tool_call_id":"c1"}],)"
                  R"("model":"m-1","stream":true,"tools":[{"function":{"description":"go\nthere","name":"seek","parameters":{"type":"object"}},)"
                  R"("type":"function"},{"function":{"description":"d","name":"play","parameters":{}},"type":"function"}]})"),
              std::string::npos)
        << "the body's members and every message's members in ascending name order";
    EXPECT_EQ(msgs[3], (json{{"role", "tool"}, {"tool_call_id", "c0"}, {"content", "at 12"}}));
    EXPECT_EQ(msgs[4], (json{{"role", "tool"}, {"tool_call_id", "c1"}, {"content", "Error: no media"}}));
    EXPECT_NE(msgs[0]["content"].get<std::string>().find("  seek — go there\n"), std::string::npos);
    EXPECT_EQ(body["tools"].size(), 2U);
    EXPECT_EQ(state->tool_bridge->pending_count(), 0U);
}

TEST_F(Chat, ReportsEveryFailureWithItsText) {
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "错";
    std::string first200;
    for (int i = 0; i < 200; ++i) first200 += "错";
    struct Case {
        const char* name;
        Reply reply;
        std::string message;
    };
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
    state->limits.http = {800ms, 800ms};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = stub.requests().size();
        stub.push(c.reply);
        auto h = TestHost::make();
        h->state().get<ChatState>()->limits = state->limits;
        EXPECT_EQ(h->call("chat_stream", args()).json, "null");
        auto messages = h->channel_messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(json::parse(messages.back().message), (json{{"type", "error"}, {"message", c.message}}));
        EXPECT_EQ(stub.requests().size(), before + 1) << "no retry";
    }
}

TEST_F(Chat, RefusedConnectionGivesTheNetworkText) {
    configure("x", "http://127.0.0.1:" + std::to_string(qv::http::testing::closed_port()) + "///", "sk-1");
    EXPECT_EQ(host->call("chat_stream", args()).json, "null");
    ASSERT_EQ(events().size(), 1U);
    EXPECT_EQ(events()[0]["message"], "网络不可用：无法连接到 AI 服务，请检查网络后重试。");
}

TEST_F(Chat, TenTurnsOfToolCallsEndWithTheMaximumTurnsText) {
    for (int i = 0; i < 11; ++i)
        stub.push(Reply::pieces(200, {call_fragment({{"id", "c"}, {"function", {{"name", "nope"}, {"arguments", "{}"}}}})}));
    EXPECT_EQ(host->call("chat_stream", args()).json, "null");
    EXPECT_EQ(stub.requests().size(), 10U);
    auto ev = events();
    ASSERT_EQ(ev.size(), 2U) << "an unknown tool sends no tool_call event";
    EXPECT_EQ(ev[0]["token"], "\n\n(Maximum turns reached. Conversation may be incomplete.)");
    EXPECT_EQ(ev[1]["type"], "done");
    auto last = json::parse(stub.requests()[9].body)["messages"];
    EXPECT_EQ(last.back()["content"], "Unknown tool: nope");
}

TEST_F(Chat, AFrontEndThatNeverAnswersTimesOutTheCall) {
    const std::string tools = R"([{"name":"t","description":"d","parameters":{}}])";
    stub.push(Reply::pieces(200, {call_fragment({{"id", "c"}, {"function", {{"name", "t"}, {"arguments", "{}"}}}})}));
    stub.push(Reply::pieces(200, {delta({{"content", "fine"}})}));
    EXPECT_EQ(host->call("chat_stream", args("[]", tools)).json, "null");
    ASSERT_EQ(stub.requests().size(), 2U);
    EXPECT_EQ(json::parse(stub.requests()[1].body)["messages"].back()["content"],
              "Tool execution failed: Bridge error: Tool execution timed out after 30s (frontend did not respond)");
    EXPECT_EQ(events().back()["type"], "done");
}

TEST_F(Chat, CancelWhileAToolWaitsAnswersItAndStopsAtTheNextTurn) {
    state->limits.tool_wait = 20s;
    const std::string tools = R"([{"name":"t","description":"d","parameters":{}}])";
    stub.push(Reply::pieces(200, {call_fragment({{"id", "c"}, {"function", {{"name", "t"}, {"arguments", "{}"}}}})}));
    auto answering = answer_tools([this](const json&) {
        host->call("cancel_chat");
        return std::pair{true, std::string("late")};
    });
    auto a = host->call("chat_stream", args("[]", tools));
    stop_answering = true;
    answering.join();
    EXPECT_EQ(a.json, "null");
    EXPECT_EQ(events().back(), (json{{"type", "error"}, {"message", "Chat cancelled"}}));
    EXPECT_EQ(stub.requests().size(), 1U);
    EXPECT_EQ(state->tool_bridge->pending_count(), 0U);
}

TEST_F(Chat, RefusesUnreadableInputAndMissingKeys) {
    auto error = [&](json a) { return host->call("chat_stream", std::move(a)).error(); };
    EXPECT_TRUE(error(args("[{\"role\":\"user\"}]")).starts_with("Invalid messages JSON: missing field `content`"));
    EXPECT_TRUE(error(args("[{\"role\":\"user\",\"content\":null}]")).starts_with("Invalid messages JSON: "));
    EXPECT_TRUE(error(args("{")).starts_with("Invalid messages JSON: "));
    EXPECT_TRUE(error(args("[]", R"([{"name":"a","description":"b"}])")).starts_with("Invalid tools JSON: missing field `parameters`"));
    EXPECT_TRUE(events().empty());

    configure("Ollama", stub.base_url(), "");
    EXPECT_EQ(host->call("chat_stream", args()).json, "null");
    ASSERT_EQ(events().size(), 1U);
    EXPECT_EQ(host->channel_messages()[0].message, R"({"type":"error","message":"请先配置 LLM API Key（点击工具栏齿轮图标）"})");
    EXPECT_TRUE(stub.requests().empty());

    configure("ollama", stub.base_url(), "");
    stub.push(Reply::pieces(200, {delta({{"content", "x"}})}));
    EXPECT_EQ(host->call("chat_stream", args()).json, "null");
    ASSERT_EQ(stub.requests().size(), 1U);
    EXPECT_FALSE(stub.requests()[0].header("Authorization").has_value());
}

TEST_F(Chat, AKeyThatIsNoHeaderValueEndsBeforeAnyRequest) {
    testing::LogCapture log;
    configure("x", stub.base_url(), "sk\nevil");
    EXPECT_EQ(host->call("chat_stream", args()).json, "null");
    EXPECT_TRUE(stub.requests().empty());
    ASSERT_EQ(events().size(), 1U);
    EXPECT_TRUE(events()[0]["message"].get<std::string>().starts_with("Invalid API key: "));
    for (int i = 0; i < 200 && !log.contains("Agent loop error: Invalid API key: "); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(log.contains("Agent loop error: Invalid API key: "));
}

TEST_F(Chat, ToolResultsForUnknownIdsAreLoggedAndCancelWithoutAChatChangesNothing) {
    testing::LogCapture log;
    EXPECT_EQ(host->call("chat_tool_result", {{"id", "nope"}, {"success", true}, {"content", "x"}}).json, "null");
    EXPECT_TRUE(log.contains("Tool result for unknown call id: nope"));
    EXPECT_EQ(host->call("cancel_chat").json, "null");
    EXPECT_FALSE(state->cancel.value()) << "a write without an observer is dropped";
    stub.push(Reply::pieces(200, {delta({{"content", "x"}})}));
    EXPECT_EQ(host->call("chat_stream", args()).json, "null");
    EXPECT_EQ(events().back()["type"], "done");
}

// A front end whose channel goes away after its first message.
class ClosingHost : public TestHost {
public:
    qv::Status<std::string> send_channel(std::uint32_t channel, std::string_view message) override {
        if (++sent > 1) return qv::fail(std::string("channel closed"));
        return TestHost::send_channel(channel, message);
    }
    std::atomic<int> sent{0};
};

TEST_F(Chat, AChannelThatClosesMidChatCancelsIt) {
    std::vector<std::string> pieces;
    for (int i = 0; i < 50; ++i) pieces.push_back(delta({{"content", "t"}}));
    stub.push(Reply::pieces(200, pieces, 5ms));
    auto closing = std::make_shared<ClosingHost>();
    closing->state().manage(state);
    EXPECT_EQ(closing->call("chat_stream", args()).json, "null");
    EXPECT_EQ(closing->channel_messages().size(), 1U);
    EXPECT_TRUE(state->cancel.value());
}

TEST(ToolBridge, ResolvesOnceAndClosesReplacedSlots) {
    ToolBridge bridge;
    auto older = bridge.register_call("a");
    auto newer = bridge.register_call("a");
    EXPECT_EQ(older.wait_for(10ms).outcome, ToolReceiver::Outcome::closed);
    EXPECT_TRUE(bridge.resolve({"a", "first", true}));
    EXPECT_FALSE(bridge.resolve({"a", "second", true}));
    auto got = newer.wait_for(10ms);
    EXPECT_EQ(got.outcome, ToolReceiver::Outcome::result);
    EXPECT_EQ(got.result.content, "first");
    auto waiting = bridge.register_call("b");
    bridge.cancel_all();
    got = waiting.wait_for(10ms);
    EXPECT_EQ(got.result.content, "Chat cancelled");
    EXPECT_FALSE(got.result.success);
    EXPECT_EQ(bridge.pending_count(), 0U);
}

TEST(AgentPrompt, ChoosesTheTextAndListsContextAndFunctions) {
    const std::vector<ToolDef> one = {{"seek", "a\nb", json::object()}};
    const std::string ctx = R"({"z":"q","app":"calivorn-self-teaching","n":3,"o":{"k":[1]}})";
    const std::string course = build_system_prompt(ctx, {});
    EXPECT_TRUE(course.starts_with("You are a course learning assistant"));
    EXPECT_TRUE(course.ends_with("CURRENT CONTEXT:\n  app: \"calivorn-self-teaching\"\n  n: 3\n  o: {\"k\":[1]}\n  z: \"q\"\n\n"));
    EXPECT_EQ(course.find("ABSOLUTE RULE"), std::string::npos);
    const std::string with_tool = build_system_prompt(ctx, one);
    EXPECT_LT(with_tool.find("result in the NEXT turn, then summarize.\n\nCURRENT CONTEXT:"), with_tool.size());
    EXPECT_TRUE(with_tool.ends_with(
        "AVAILABLE FUNCTIONS:\n  seek — a b\n\nNEVER invent variable names, file paths, or parameter values. If unsure, "
        "call get_available_options or get_viewer_state first, then act.\n"));
    for (std::string other : {"", "null", "[1]", "nope", R"({"app":"other"})"}) {
        const std::string p = build_system_prompt(other, {});
        EXPECT_TRUE(p.starts_with("You are a VTK visualization assistant.")) << other;
        EXPECT_EQ(p.find("CURRENT CONTEXT:") != std::string::npos, other.starts_with("{")) << other;
    }
    EXPECT_EQ(chat_completions_url("http://h/v1///"), "http://h/v1/chat/completions");
    EXPECT_EQ(chat_completions_url("http://h/v1"), "http://h/v1/chat/completions");
}

TEST(ChatEvents, WriteCompactJson) {
    EXPECT_EQ((ChatStreamEvent{ChatStreamEvent::ToolCall{"i", "n", json::parse(R"({"b":1,"a":{}})")}}.to_json()),
              R"({"type":"tool_call","id":"i","name":"n","arguments":{"a":{},"b":1}})");
    EXPECT_EQ(ChatStreamEvent{ChatStreamEvent::Done{}}.to_json(), R"({"type":"done"})");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::chat
