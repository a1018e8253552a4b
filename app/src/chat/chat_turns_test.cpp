// The tutor chat's turn limit, time-outs, cancellation and refused input.
#include "chat/chat_test_support.hpp"

namespace calivorn_self_teaching_lib::chat {
namespace {

TEST_F(Chat, TenTurnsOfToolCallsEndWithTheMaximumTurnsText) {
    // Eleven replies are queued for a limit of ten, so a surplus request would be served and show
    // up in the count below.
    for (int i = 0; i < 11; ++i)
        stub.push(Reply::pieces(200, {whole_call("c", "nope")}));
    EXPECT_EQ(host->call("chat_stream", args()).json, "null");
    // This is max_turns: each turn makes exactly one request.
    EXPECT_EQ(stub.requests().size(), 10U);
    auto ev = events();
    ASSERT_EQ(ev.size(), 2U) << "an unknown tool sends no tool_call event";
    EXPECT_EQ(ev[0]["token"], "\n\n(Maximum turns reached. Conversation may be incomplete.)");
    EXPECT_EQ(ev[1]["type"], "done");
    auto last = json::parse(stub.requests()[9].body)["messages"];
    // Request ten carries the result of turn nine. An unknown tool does not end the run: the model
    // is told about it in a tool message and may go on.
    EXPECT_EQ(last.back()["content"], "Unknown tool: nope");
}

TEST_F(Chat, AFrontEndThatNeverAnswersTimesOutTheCall) {
    const std::string tools = R"([{"name":"t","description":"d","parameters":{}}])";
    stub.push(Reply::pieces(200, {whole_call("c", "t")}));
    stub.push(Reply::pieces(200, {delta({{"content", "fine"}})}));
    // Nobody answers here, so the call waits out the 300 ms set in SetUp.
    EXPECT_EQ(host->call("chat_stream", args("[]", tools)).json, "null");
    ASSERT_EQ(stub.requests().size(), 2U);
    // The 30s is fixed wording and does not follow the shorter wait used here.
    EXPECT_EQ(json::parse(stub.requests()[1].body)["messages"].back()["content"],
              "Tool execution failed: Bridge error: Tool execution timed out after 30s (frontend did not respond)");
    // The time-out is reported to the model as the tool's result, so a second turn follows and the
    // run ends normally.
    EXPECT_EQ(events().back()["type"], "done");
}

TEST_F(Chat, CancelWhileAToolWaitsAnswersItAndStopsAtTheNextTurn) {
    // With a wait this long, only the cancellation can end the call quickly. It is set before the
    // chat starts.
    state->limits.tool_wait = 20s;
    const std::string tools = R"([{"name":"t","description":"d","parameters":{}}])";
    stub.push(Reply::pieces(200, {whole_call("c", "t")}));
    // The responder cancels first and answers afterwards. By then cancelling has already answered
    // the waiting call, so "late" comes too late to count.
    auto answering = answer_tools([this](const json&) {
        host->call("cancel_chat");
        return std::pair{true, std::string("late")};
    });
    auto a = host->call("chat_stream", args("[]", tools));
    stop_answering = true;
    answering.join();
    EXPECT_EQ(a.json, "null");
    // A cancelled run ends with an error event and no done event.
    EXPECT_EQ(events().back(), (json{{"type", "error"}, {"message", "Chat cancelled"}}));
    // The cancelled call's result is never sent to the service, because the run stops before the
    // next request.
    EXPECT_EQ(stub.requests().size(), 1U);
    EXPECT_EQ(state->tool_bridge->pending_count(), 0U);
}

TEST_F(Chat, RefusesUnreadableInputAndMissingKeys) {
    // Unreadable input fails the command itself, unlike the later cases, where the command returns
    // null and the failure arrives as an event.
    auto error = [&](json a) { return host->call("chat_stream", std::move(a)).error(); };
    EXPECT_TRUE(error(args("[{\"role\":\"user\"}]")).starts_with("Invalid messages JSON: missing field `content`"));
    // A null content is refused just like a missing one, so an assistant message without text
    // needs an empty string.
    EXPECT_TRUE(error(args("[{\"role\":\"user\",\"content\":null}]")).starts_with("Invalid messages JSON: "));
    EXPECT_TRUE(error(args("{")).starts_with("Invalid messages JSON: "));
    EXPECT_TRUE(error(args("[]", R"([{"name":"a","description":"b"}])")).starts_with("Invalid tools JSON: missing field `parameters`"));
    EXPECT_TRUE(events().empty());

    // The provider name is matched with its case: "Ollama" needs a key, while "ollama" further
    // down may go without one.
    configure("Ollama", stub.base_url(), "");
    EXPECT_EQ(host->call("chat_stream", args()).json, "null");
    ASSERT_EQ(events().size(), 1U);
    EXPECT_EQ(host->channel_messages()[0].message, R"({"type":"error","message":"请先配置 LLM API Key（点击工具栏齿轮图标）"})");
    EXPECT_TRUE(stub.requests().empty());

    configure("ollama", stub.base_url(), "");
    stub.push(Reply::pieces(200, {delta({{"content", "x"}})}));
    EXPECT_EQ(host->call("chat_stream", args()).json, "null");
    ASSERT_EQ(stub.requests().size(), 1U);
    // Without a key the header is left out altogether, not sent with an empty value.
    EXPECT_FALSE(stub.requests()[0].header("Authorization").has_value());
}

TEST_F(Chat, AKeyThatIsNoHeaderValueEndsBeforeAnyRequest) {
    testing::LogCapture log;
    // The line break cannot be part of a header value. Saving such a key succeeds, so it is first
    // refused when the chat starts.
    configure("x", stub.base_url(), "sk\nevil");
    EXPECT_EQ(host->call("chat_stream", args()).json, "null");
    EXPECT_TRUE(stub.requests().empty());
    ASSERT_EQ(events().size(), 1U);
    EXPECT_TRUE(events()[0]["message"].get<std::string>().starts_with("Invalid API key: "));
    // The log line may appear after the command has returned, so it is polled for up to a second
    // (200 times 5 ms).
    for (int i = 0; i < 200 && !log.contains("Agent loop error: Invalid API key: "); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(log.contains("Agent loop error: Invalid API key: "));
}

TEST_F(Chat, ToolResultsForUnknownIdsAreLoggedAndCancelWithoutAChatChangesNothing) {
    testing::LogCapture log;
    // A result for an id that nobody waits for is logged, not reported as an error, so a late
    // answer does the front end no harm.
    EXPECT_EQ(host->call("chat_tool_result", {{"id", "nope"}, {"success", true}, {"content", "x"}}).json, "null");
    EXPECT_TRUE(log.contains("Tool result for unknown call id: nope"));
    EXPECT_EQ(host->call("cancel_chat").json, "null");
    EXPECT_FALSE(state->cancel.value()) << "a write without an observer is dropped";
    // The dropped cancel must leave no trace: the next chat has to run to its done event.
    stub.push(Reply::pieces(200, {delta({{"content", "x"}})}));
    EXPECT_EQ(host->call("chat_stream", args()).json, "null");
    EXPECT_EQ(events().back()["type"], "done");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::chat
