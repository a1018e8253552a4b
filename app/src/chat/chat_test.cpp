// The tutor chat against the loopback chat-completions stub: streamed turns, tool calls answered
// through chat_tool_result.
#include "chat/chat_test_support.hpp"

namespace calivorn_self_teaching_lib::chat {
namespace {

TEST_F(Chat, StreamsTokensThenDoneAndSendsTheExactBody) {
    // The unusable lines here (a comment, an event name, data without choices, text that is not
    // JSON, arrays nested a million deep) must be skipped without ending the turn. The last delta
    // is cut after byte 30, just behind its opening {"c, so its line can only be parsed once both
    // pieces are joined.
    stub.push(Reply::pieces(200, {": keep-alive\n", delta({{"role", "assistant"}, {"content", ""}}),
                                  "event: message\ndata:{\"x\":1}\ndata: not json\n",
                                  "data: " + std::string(1000000, '[') + std::string(1000000, ']') + "\n",
                                  delta({{"content", "He\"l\\"}}), delta({{"content", "lo\n世界"}}).substr(0, 30),
                                  delta({{"content", "lo\n世界"}}).substr(30), "data: [DONE]\n\n"}));
    // The unknown member "extra" is accepted, but the expected body below shows that it is not
    // passed on to the service.
    auto a = host->call("chat_stream", args(R"([{"role":"user","content":"hi","extra":1}])"));
    EXPECT_EQ(a.json, "null");
    std::vector<std::string> messages;
    for (const auto& m : host->channel_messages()) messages.push_back(m.message);
    // The delta with empty content still produces a token event, and the skipped lines produce
    // none.
    EXPECT_EQ(messages, (std::vector<std::string>{R"({"type":"token","token":""})", R"({"type":"token","token":"He\"l\\"})",
                                                  R"({"type":"token","token":"lo\n世界"})", R"({"type":"done"})"}));
    ASSERT_EQ(stub.requests().size(), 1U);
    const auto requests = stub.requests();
    const auto& r = requests[0];
    EXPECT_EQ(r.target, "/v1/chat/completions");
    EXPECT_EQ(r.header("Authorization"), "Bearer sk-1");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // The body is compared as text, not as parsed JSON, so member order and spacing count too.
    // With no tools the member is still sent, as an empty array.
    const std::string prompt = build_system_prompt("{}", {});
    std::string expected = R"({"messages":[{"content":)" + json(prompt).dump() +
                           R"(,"role":"system"},{"content":"hi","role":"user"}],"model":"m-1","stream":true,"tools":[]})";
    EXPECT_EQ(r.body, expected);
}

// Argument fragments are joined, while a later name replaces the earlier one: for index 0, {"t":
// and 12} give {"t":12}, but "se" and then "seek" give "seek", not "seseek".
TEST_F(Chat, RunsToolCallsSplitAcrossEventsAndChunksThroughTheFrontEnd) {
    const std::string tools = R"([{"name":"seek","description":"go\nthere","parameters":{"type":"object"}},
                                  {"name":"play","description":"d","parameters":{}}])";
    // Index 1 arrives before index 0; the name of 0 comes in two fragments; arguments split mid-line.
    std::string first = delta({{"content", "Let me"}}) +
                        call_fragment(json::parse(R"({"index":1,"id":"c1","function":{"name":"play","arguments":""}})")) +
                        delta({{"content", "dropped"}}) +
                        call_fragment(json::parse(R"({"index":0,"id":"c0","function":{"name":"se","arguments":"{\"t\":"}})")) +
                        call_fragment(json::parse(R"({"index":0,"function":{"name":"seek","arguments":"12}"}})")) +
                        call_fragment(json::parse(R"({"index":1,"function":{"arguments":"{bad"}})")) + "data: [DONE]\n\n";
    std::vector<std::string> pieces;
    // Slices of 37 bytes take no notice of line ends, so lines have to be put together across
    // chunks.
    for (std::size_t i = 0; i < first.size(); i += 37) pieces.push_back(first.substr(i, 37));
    stub.push(Reply::pieces(200, pieces, 1ms));
    // The second reply holds no tool call, which ends the run. It also has no [DONE] line, so the
    // end of the body is enough to finish a turn.
    stub.push(Reply::pieces(200, {delta({{"content", "ok"}})}));

    // The answering thread must be running first, because chat_stream returns only when the chat
    // is over and an unanswered call would time out after the fixture's 300 ms.
    auto answering = answer_tools([](const json& e) {
        return e["name"] == "seek" ? std::pair{true, std::string("at 12")} : std::pair{false, std::string("no media")};
    });
    auto a = host->call("chat_stream", args(R"([{"role":"user","content":"go"}])", tools));
    // The flag has to be set before the join, since the thread loops until it sees it.
    stop_answering = true;
    answering.join();
    EXPECT_EQ(a.json, "null");

    auto ev = events();
    ASSERT_EQ(ev.size(), 5U);
    // The content "dropped" came after the first tool-call fragment, so it appears neither as a
    // token here nor in the assistant message below.
    EXPECT_EQ(ev[0], json::parse(R"({"type":"token","token":"Let me"})"));
    EXPECT_EQ(ev[1]["type"], "tool_call");
    // Calls run in index order, not in order of arrival: index 1 (play) came first in the stream,
    // yet seek is sent first.
    EXPECT_EQ(ev[1]["name"], "seek");
    EXPECT_EQ(ev[1]["arguments"], (json{{"t", 12}}));
    // The front end gets a 36-character id made for this call, not the model's "c0". The model's
    // own id returns in the tool messages.
    EXPECT_EQ(ev[1]["id"].get<std::string>().size(), 36U);
    EXPECT_EQ(ev[2]["name"], "play");
    // The arguments "{bad" do not parse, so the front end receives an empty object, while the
    // message history keeps the raw text.
    EXPECT_EQ(ev[2]["arguments"], json::object());
    EXPECT_EQ(ev[3], json::parse(R"({"type":"token","token":"ok"})"));
    EXPECT_EQ(ev[4], (json{{"type", "done"}}));

    ASSERT_EQ(stub.requests().size(), 2U);
    auto body = json::parse(stub.requests()[1].body);
    auto& msgs = body["messages"];
    // System prompt, user message, assistant message with both calls, and one tool result for each
    // call.
    ASSERT_EQ(msgs.size(), 5U);
    EXPECT_EQ(msgs[2], json::parse(R"({"role":"assistant","content":"Let me","tool_calls":[
        {"id":"c0","type":"function","function":{"name":"seek","arguments":"{\"t\":12}"}},
        {"id":"c1","type":"function","function":{"name":"play","arguments":"{bad"}}]})"));
    // Comparing parsed JSON ignores member order, so the raw body is searched as well.
    EXPECT_NE(stub.requests()[1].body.find(
                  R"({"content":"Let me","role":"assistant","tool_calls":[{"function":{"arguments":"{\"t\":12}","name":"seek"},)"
                  R"("id":"c0","type":"function"},{"function":{"arguments":"{bad","name":"play"},"id":"c1","type":"function"}]},)"
                  R"({"content":"at 12","role":"tool","tool_call_id":"c0"},{"content":"Error: no media","role":"tool","tool_call_id":"c1"}],)"
                  R"("model":"m-1","stream":true,"tools":[{"function":{"description":"go\nthere","name":"seek","parameters":{"type":"object"}},)"
                  R"("type":"function"},{"function":{"description":"d","name":"play","parameters":{}},"type":"function"}]})"),
              std::string::npos)
        << "the body's members and every message's members in ascending name order";
    EXPECT_EQ(msgs[3], json::parse(R"({"role":"tool","tool_call_id":"c0","content":"at 12"})"));
    EXPECT_EQ(msgs[4], json::parse(R"({"role":"tool","tool_call_id":"c1","content":"Error: no media"})"));
    // The prompt flattens the line break in the description to a space, while the tools array
    // above keeps it.
    EXPECT_NE(msgs[0]["content"].get<std::string>().find("  seek — go there\n"), std::string::npos);
    EXPECT_EQ(body["tools"].size(), 2U);
    EXPECT_EQ(state->tool_bridge->pending_count(), 0U);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::chat
