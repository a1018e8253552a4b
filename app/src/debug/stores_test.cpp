/*
 * Tests the stores together with the command functions that push to them and read from them.
 * Command answers are compared as JSON text, so a stored text that is itself JSON appears there as
 * an escaped string. A recording host stands in for the window, and a log capture checks the
 * messages written on the way. The visualization tests use small bounds to trace which results are
 * dropped and in what order.
 */
#include "debug/commands.hpp"
#include "debug/stores.hpp"

#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::debug {
namespace {

using qv::log::Level;
constexpr std::string_view target = "calivorn_self_teaching_lib::debug";

// Keeps each emitted event with its payload in call order, so a test can compare the whole
// sequence.
class RecordingHost : public host::Host {
public:
    std::vector<std::pair<std::string, std::string>> events;
    qv::Status<std::string> emit(std::string_view event, std::string_view payload) override {
        events.emplace_back(event, payload);
        return qv::fail(std::string("no window"));  // a failed emit still counts as emitted
    }
    qv::Status<std::string> send_channel(std::uint32_t, std::string_view) override { return {}; }
};

TEST(DebugStores, StartEmpty) {
    EXPECT_EQ(DebugStateStore().snapshot(), "{}");
    EXPECT_EQ(ChatStore().snapshot(), "[]");
    EXPECT_EQ(VizResultStore().snapshot(), "{}");
    EXPECT_FALSE(AppReadyStore().is_ready());
    EXPECT_TRUE(DebugLogStore().entries().empty());
    EXPECT_TRUE(PendingCommandStore().names().empty());
    // The command returns the stored text as a JSON string, so the two characters {} arrive in
    // quotes.
    EXPECT_EQ(get_debug_state(DebugStateStore())->text(), R"("{}")");
}

TEST(DebugStores, TheLogKeepsTheLatest500) {
    DebugLogStore logs;
    // Pushes a0 to a500, one more than fits, so a0 is dropped. Odd numbers are store changes and
    // multiples of 3 are errors.
    for (int i = 0; i < 501; ++i) {
        logs.push("info", i % 2 ? "store:course" : "ui", "a" + std::to_string(i), std::nullopt, i % 3 ? "ok" : "error",
                  "");
    }
    auto entries = logs.entries();
    ASSERT_EQ(entries.size(), 500u);
    EXPECT_EQ(entries.front().action, "a1");
    EXPECT_EQ(entries.back().action, "a500");
    // The action must match in full and in case: a7 finds neither a70 nor A7.
    EXPECT_EQ(with_action(entries, "a7").size(), 1u);
    EXPECT_EQ(with_action(entries, "A7").size(), 0u);
    EXPECT_EQ(errors_only(entries).size(), 166u);  // a3, a6, ..., a498
    // The odd numbers from 1 to 499 make 250; the dropped a0 was even.
    EXPECT_EQ(store_changes(entries).size(), 250u);
}

TEST(DebugStores, LogEntriesAreWrittenWithTheirSevenKeysInOrder) {
    std::vector<DebugLogEntry> entries{{1700000000123, "warn", "ui:chat", "send", std::nullopt, "error", "a\"b"},
                                       {5, "info", "s", "x", 42, "ok", ""}};
    EXPECT_EQ(entries_to_json(entries),
              R"([{"timestamp":1700000000123,"level":"warn","source":"ui:chat","action":"send","duration_ms":null,)"
              R"("status":"error","detail":"a\"b"},{"timestamp":5,"level":"info","source":"s","action":"x",)"
              R"("duration_ms":42,"status":"ok","detail":""}])");
    DebugLogStore logs;
    ASSERT_TRUE(push_debug_log(logs, "info", "ui", "open", 7, "ok", "d"));
    ASSERT_TRUE(push_debug_log(logs, "info", "ui", "close", std::nullopt, "ok", "d"));
    auto all = nlohmann::json::parse(get_debug_logs(logs, std::nullopt)->text());
    ASSERT_EQ(all.size(), 2u);
    // The bound is a time in 2020 in milliseconds; a timestamp in seconds would fall far below it.
    EXPECT_GT(all[0]["timestamp"].get<std::uint64_t>(), 1600000000000u);
    EXPECT_EQ(all[0]["duration_ms"], 7);
    auto closed = nlohmann::json::parse(get_debug_logs(logs, std::string("close"))->text());
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_TRUE(closed[0]["duration_ms"].is_null());
}

TEST(DebugStores, PushingStateEmitsControlCommandsAndRequeuesTheRest) {
    RecordingHost host;
    DebugStateStore state;
    PendingCommandStore pending;
    pending.push({"course_select", R"({"courseId":"c"})"});
    pending.push({"reload", "{}"});
    pending.push({"operation", R"({"op":"x"})"});
    pending.push({"ui_click_submit", "{}"});
    testing::LogCapture log;
    // The answer is null even though the host fails each emit.
    EXPECT_EQ(push_debug_state(host, state, pending, R"({"page":"home"})")->text(), "null");
    EXPECT_EQ(state.snapshot(), R"({"page":"home"})");
    // An empty {} payload is emitted as null, other payloads as they were queued.
    EXPECT_EQ(host.events, (std::vector<std::pair<std::string, std::string>>{
                               {"app:control:reload", "null"}, {"app:control:operation", R"({"op":"x"})"}}));
    // The two commands that were not emitted are back in the queue in their first order.
    EXPECT_EQ(pending.names(), (std::vector<std::string>{"course_select", "ui_click_submit"}));
    EXPECT_EQ(log.messages(Level::info, target),
              (std::vector<std::string>{"[debug] push_debug_state called, json len: 15",
                                        "[debug] Emitted 2 pending commands via push_debug_state",
                                        "[debug] Re-queued 2 course commands via push_debug_state"}));

    // The payload is written as a JSON string and not as a nested object, so its quotes are
    // escaped.
    EXPECT_EQ(get_pending_commands(pending)->text(),
              R"([{"command":"course_select","payload":"{\"courseId\":\"c\"}"},{"command":"ui_click_submit","payload":"{}"}])");
    // The first call drained the queue, so the second finds nothing.
    EXPECT_EQ(get_pending_commands(pending)->text(), "[]");
    EXPECT_EQ(log.messages(Level::info, target).back(), "[debug] get_pending_commands returning 2 commands");
    // Three messages came from the push and one from the first read; the read of the empty queue
    // logged none.
    EXPECT_EQ(log.messages(Level::info, target).size(), 4u);
}

TEST(DebugStores, VizResultsKeepTheLatestValidValuePerQuestion) {
    VizResultStore viz;
    ASSERT_TRUE(push_viz_result(viz, "q2", R"({"b":1,"a":[1,2]})"));
    viz.put("q1", "2");
    // Keys inside a value are sorted too, since nlohmann::json keeps its objects ordered by key:
    // b, a comes back as a, b.
    EXPECT_EQ(viz.snapshot(), R"({"q1":2,"q2":{"a":[1,2],"b":1}})");
    viz.put("q1", "3");
    viz.put("q2", "not json");
    EXPECT_EQ(viz.snapshot(), R"({"q1":3,"q2":{"a":[1,2],"b":1}})");
    EXPECT_EQ(viz.get("q2"), R"({"a":[1,2],"b":1})");
    EXPECT_EQ(viz.get("q3"), std::nullopt);
}

TEST(DebugStores, VizResultsPastEitherBoundDropTheLongestHeld) {
    // Room for three results and 1000 bytes; here the count is the first bound to be reached.
    VizResultStore viz(3, 1000);
    for (const char* q : {"q1", "q2", "q3"}) viz.put(q, "1");
    viz.put("q1", "[1]");  // pushed again: now the newest
    // The age order was q2, q3, q1, so the fourth result pushes out q2 and not q1.
    viz.put("q4", "4");
    EXPECT_EQ(viz.snapshot(), R"({"q1":[1],"q3":1,"q4":4})");
    viz.put("q5", "not json");  // refused: nothing is dropped
    EXPECT_EQ(viz.snapshot(), R"({"q1":[1],"q3":1,"q4":4})");

    const std::string big = "\"" + std::string(600, 'x') + "\"";
    // The text takes 602 bytes with its quotes. Dropping q3 brings the count back to three, and
    // 602 + 3 + 1 = 606 bytes fit.
    viz.put("b1", big);  // a fourth result: the longest held goes
    EXPECT_EQ(viz.snapshot(), R"({"b1":)" + big + R"(,"q1":[1],"q4":4})");
    // The total rises to 1208 bytes. Dropping q1 and q4 leaves 1204, still too many, so b1 goes as
    // well and 602 remain.
    viz.put("b2", big);  // past 1000 bytes: the longest held go until it fits
    EXPECT_EQ(viz.snapshot(), R"({"b2":)" + big + "}");
    const std::string huge = "\"" + std::string(2000, 'y') + "\"";
    // At 2002 bytes it pushes out b2, and the loop then stops at the last result.
    viz.put("h", huge);  // alone past the byte bound: the newest is still kept
    EXPECT_EQ(viz.snapshot(), R"({"h":)" + huge + "}");
    EXPECT_EQ(viz.get("b2"), std::nullopt);

    VizResultStore ids;
    // The byte 0xff never occurs in UTF-8, so this id is refused although its value is valid JSON.
    ids.put("bad\xff", "1");
    ids.put("a\"\\\n", "{}");
    EXPECT_EQ(ids.snapshot(), R"({"a\"\\\n":{}})");
    EXPECT_EQ(nlohmann::json::parse(ids.snapshot()).size(), 1u);
}

TEST(DebugStores, TheDefaultVizBoundKeepsTheLatestResults) {
    VizResultStore viz;
    const std::size_t n = VizResultStore::default_max_results;
    // Ten results too many push out q0 to q9. The texts are a few digits each, so only the count
    // bound matters.
    for (std::size_t i = 0; i < n + 10; ++i) viz.put("q" + std::to_string(i), std::to_string(i));
    auto all = nlohmann::json::parse(viz.snapshot());
    ASSERT_EQ(all.size(), n);
    EXPECT_FALSE(all.contains("q9"));
    EXPECT_EQ(all["q10"], 10);
    EXPECT_EQ(all["q" + std::to_string(n + 9)], n + 9);
}

TEST(DebugStores, ChatAndReadyStores) {
    ChatStore chat;
    // The chat text is stored without being parsed, unlike a visualization result.
    ASSERT_TRUE(push_chat_state(chat, "not even json"));
    EXPECT_EQ(chat.snapshot(), "not even json");
    AppReadyStore ready;
    EXPECT_EQ(set_app_ready(ready)->text(), "null");
    EXPECT_TRUE(ready.is_ready());
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::debug
