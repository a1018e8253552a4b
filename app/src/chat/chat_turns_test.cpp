// The tutor chat's turn limit, time-outs, cancellation, refused input and closing channels; the tool
// bridge, the agent prompt and the event texts.
#include "chat/chat_test_support.hpp"

namespace calivorn_self_teaching_lib::chat {
namespace {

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
