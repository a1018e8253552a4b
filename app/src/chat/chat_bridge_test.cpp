// The tutor chat over a closing channel; the tool bridge, the agent prompt and the event texts.
#include "chat/chat_test_support.hpp"

namespace calivorn_self_teaching_lib::chat {
namespace {

// A front end whose channel goes away after its first message.
class ClosingHost : public TestHost {
public:
    // The counter goes up before it is compared, so message 1 passes and every later one fails. A
    // refused message does not reach TestHost::send_channel.
    qv::Status<std::string> send_channel(std::uint32_t channel, std::string_view message) override {
        if (++sent > 1) return qv::fail(std::string("channel closed"));
        return TestHost::send_channel(channel, message);
    }
    std::atomic<int> sent{0};
};

TEST_F(Chat, AChannelThatClosesMidChatCancelsIt) {
    std::vector<std::string> pieces;
    for (int i = 0; i < 50; ++i) pieces.push_back(delta({{"content", "t"}}));
    // The 5 ms gaps spread the fifty tokens over about a quarter of a second, so the reply is
    // still streaming when the second send fails.
    stub.push(Reply::pieces(200, pieces, 5ms));
    auto closing = std::make_shared<ClosingHost>();
    // The host is given the fixture's own ChatState, so the cancel cell read at the end is the one
    // this chat observes.
    closing->state().manage(state);
    EXPECT_EQ(closing->call("chat_stream", args()).json, "null");
    EXPECT_EQ(closing->channel_messages().size(), 1U);
    // WatchCell drops a write that nobody observes, so true also shows that the chat was still
    // subscribed when the cancel was sent.
    EXPECT_TRUE(state->cancel.value());
}

TEST(ToolBridge, ResolvesOnceAndClosesReplacedSlots) {
    ToolBridge bridge;
    auto older = bridge.register_call("a");
    auto newer = bridge.register_call("a");
    // Registering "a" again replaces the first slot. Its waiter is told at once that it is closed
    // and does not sit out its wait.
    EXPECT_EQ(older.wait_for(10ms).outcome, ToolReceiver::Outcome::closed);
    EXPECT_TRUE(bridge.resolve({"a", "first", true}));
    // The first answer used up the slot, so a second one for the same id finds nothing to resolve
    // and cannot overwrite "first".
    EXPECT_FALSE(bridge.resolve({"a", "second", true}));
    auto got = newer.wait_for(10ms);
    EXPECT_EQ(got.outcome, ToolReceiver::Outcome::result);
    EXPECT_EQ(got.result.content, "first");
    auto waiting = bridge.register_call("b");
    // Cancelling gives waiting calls a failed result, not a closed outcome, so the waiter has a
    // text to pass on.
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
    // The context came in as z, app, n, o and is listed in name order. Strings keep their quotes
    // and nested values stay compact JSON on one line.
    EXPECT_TRUE(course.ends_with("CURRENT CONTEXT:\n  app: \"calivorn-self-teaching\"\n  n: 3\n  o: {\"k\":[1]}\n  z: \"q\"\n\n"));
    EXPECT_EQ(course.find("ABSOLUTE RULE"), std::string::npos);
    const std::string with_tool = build_system_prompt(ctx, one);
    // A miss gives npos, which is larger than any size, so this comparison fails unless the text
    // is found.
    EXPECT_LT(with_tool.find("result in the NEXT turn, then summarize.\n\nCURRENT CONTEXT:"), with_tool.size());
    // The line break in the description "a\nb" becomes a space, which keeps each function on one
    // line of the list.
    EXPECT_TRUE(with_tool.ends_with(
        "AVAILABLE FUNCTIONS:\n  seek — a b\n\nNEVER invent variable names, file paths, or parameter values. If unsure, "
        "call get_available_options or get_viewer_state first, then act.\n"));
    // Only the last context is a JSON object, so it alone gets a context section. The others are
    // not errors: they just leave the section out.
    for (std::string other : {"", "null", "[1]", "nope", R"({"app":"other"})"}) {
        const std::string p = build_system_prompt(other, {});
        EXPECT_TRUE(p.starts_with("You are a VTK visualization assistant.")) << other;
        EXPECT_EQ(p.find("CURRENT CONTEXT:") != std::string::npos, other.starts_with("{")) << other;
    }
    EXPECT_EQ(chat_completions_url("http://h/v1///"), "http://h/v1/chat/completions");
    EXPECT_EQ(chat_completions_url("http://h/v1"), "http://h/v1/chat/completions");
}

TEST(ChatEvents, WriteCompactJson) {
    // The inner parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces. The arguments given as b, a come out as a, b.
    EXPECT_EQ((ChatStreamEvent{ChatStreamEvent::ToolCall{"i", "n", json::parse(R"({"b":1,"a":{}})")}}.to_json()),
              R"({"type":"tool_call","id":"i","name":"n","arguments":{"a":{},"b":1}})");
    EXPECT_EQ(ChatStreamEvent{ChatStreamEvent::Done{}}.to_json(), R"({"type":"done"})");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::chat
