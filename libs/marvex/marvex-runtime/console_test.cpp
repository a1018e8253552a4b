// Console capture and the source text of call-site arguments.
#include "marvex/marvex-runtime/console.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "marvex/marvex-runtime/source_context.hpp"

namespace marvex_runtime {
namespace {

std::vector<std::string> texts(const std::vector<ConsoleEntry>& entries) {
    std::vector<std::string> out;
    for (const ConsoleEntry& e : entries) out.push_back(e.text);
    return out;
}

// Drains the test thread's buffer around each test, since that buffer outlives a single test and
// would carry entries over into the next one.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { (void)take_console_output(); }
    void TearDown() override {
        // A forwarder may capture locals of the test body by reference, so it must be gone once
        // the body has ended, even if an assertion cut it short.
        set_console_forwarder(nullptr);
        (void)take_console_output();
    }
};

TEST_F(ConsoleTest, WriteEndsEveryEntryWithALineFeed) {
    console_write(ConsoleStream::Stdout, "");
    console_write(ConsoleStream::Stdout, "done\n");
    // A carriage return does not count as a line end, so this text is stored as "cr\r\n".
    console_write(ConsoleStream::Stderr, "cr\r");
    record_console_output(ConsoleStream::Stdout, "partial");
    record_console_output(ConsoleStream::ClearScreen, "");
    // Taken after the recording and therefore an upper bound for the timestamps; the lower bound
    // leaves a minute of slack for slow runs.
    const auto before = std::chrono::system_clock::now();
    auto drained = take_console_output();
    EXPECT_EQ(texts(drained.records), (std::vector<std::string>{"\n", "done\n", "cr\r\n", "partial", ""}));
    EXPECT_EQ(drained.records[2].stream, ConsoleStream::Stderr);
    EXPECT_EQ(drained.records[4].stream, ConsoleStream::ClearScreen);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
    EXPECT_LE(drained.records[0].timestamp, static_cast<uint64_t>(ms));
    EXPECT_GT(drained.records[0].timestamp, static_cast<uint64_t>(ms) - 60'000);
    EXPECT_EQ(drained.dropped, 0u);
    EXPECT_TRUE(take_console_output().records.empty());
}

TEST_F(ConsoleTest, ThreadsKeepSeparateBuffers) {
    console_write(ConsoleStream::Stdout, "main");
    std::vector<std::string> other;
    // The worker drains its buffer before it ends, because the buffer is destroyed with its
    // thread. Its take must leave the main thread's entry in place.
    std::thread([&] {
        console_write(ConsoleStream::Stdout, "worker");
        other = texts(take_console_output().records);
    }).join();
    EXPECT_EQ(other, (std::vector<std::string>{"worker\n"}));
    EXPECT_EQ(texts(take_console_output().records), (std::vector<std::string>{"main\n"}));
}

TEST_F(ConsoleTest, ForwarderSeesEachEntryOnceInOrder) {
    std::vector<ConsoleEntry> forwarded;
    set_console_forwarder(std::make_shared<const ConsoleForwarder>([&](const ConsoleEntry& e) {
        forwarded.push_back(e);
        // A forwarder may print itself; that entry is forwarded too, after this one.
        if (e.text == "echo\n") console_write(ConsoleStream::Stdout, "echoed");
    }));
    console_write(ConsoleStream::Stdout, "a");
    record_console_output(ConsoleStream::Stderr, "b");
    // The entry is buffered before the callback runs, and the nested call completes inside that
    // callback. Both sequences therefore show "echo\n" before "echoed\n". The nested call takes
    // the slot's lock again, which works because the outer one has already released it.
    console_write(ConsoleStream::Stdout, "echo");
    const auto buffered = take_console_output().records;
    EXPECT_EQ(texts(forwarded), (std::vector<std::string>{"a\n", "b", "echo\n", "echoed\n"}));
    ASSERT_EQ(texts(buffered), texts(forwarded));
    for (size_t i = 0; i < buffered.size(); ++i) {
        EXPECT_EQ(buffered[i].timestamp, forwarded[i].timestamp);
        EXPECT_EQ(buffered[i].stream, forwarded[i].stream);
    }
    set_console_forwarder(nullptr);
    console_write(ConsoleStream::Stdout, "after");
    // Still four: after the removal, output reaches the buffer alone.
    EXPECT_EQ(forwarded.size(), 4u);
}

TEST_F(ConsoleTest, BufferIsBoundedByEntriesAndBytes) {
    // 4099 texts, "0" to "4098", meet room for 4096, so "0", "1" and "2" are dropped and "3"
    // becomes the oldest.
    for (size_t i = 0; i < kConsoleMaxEntries + 3; ++i) record_console_output(ConsoleStream::Stdout, std::to_string(i));
    auto by_count = take_console_output();
    EXPECT_EQ(by_count.records.size(), kConsoleMaxEntries);
    EXPECT_EQ(by_count.dropped, 3u);
    EXPECT_EQ(by_count.records.front().text, "3");

    // A quarter of the 8 MiB cap is 2 MiB. Six such entries make 12 MiB, of which the last four
    // fill the cap exactly; an exact fit is kept, so two are dropped.
    const std::string quarter(kConsoleMaxBytes / 4, 'x');
    for (int i = 0; i < 6; ++i) record_console_output(ConsoleStream::Stdout, quarter);
    auto by_bytes = take_console_output();
    EXPECT_EQ(by_bytes.records.size(), 4u);
    EXPECT_EQ(by_bytes.dropped, 2u);
    // A single entry above the byte cap is kept alone.
    record_console_output(ConsoleStream::Stdout, "small");
    record_console_output(ConsoleStream::Stdout, std::string(kConsoleMaxBytes + 1, 'y'));
    auto oversized = take_console_output();
    ASSERT_EQ(oversized.records.size(), 1u);
    EXPECT_EQ(oversized.records[0].text.size(), kConsoleMaxBytes + 1);
    // The one drop is "small", pushed out by the oversized entry.
    EXPECT_EQ(oversized.dropped, 1u);
}

// ---------------------------------------------------------------------------------------------

class SourceContextTest : public ::testing::Test {
protected:
    // Leaves the thread without a current source, which SourceChoice relies on for its first
    // expectation.
    void TearDown() override { set_current_source(std::nullopt); }

    static SourceRecord source(std::optional<uint64_t> id, std::string text) {
        return {id, std::make_shared<const std::string>("src"), std::make_shared<const std::string>(std::move(text))};
    }
};

TEST_F(SourceContextTest, ArgumentTexts) {
    std::string text = "f(a  +\n b, \xC3\xA9t\xC3\xA9, ";
    text.append(100, 'z');
    text += ", \t )";
    set_current_source(source(std::nullopt, text));
    const uint64_t e_at = text.find('\xC3');
    const uint64_t z_at = text.find('z');
    const uint64_t blank_at = text.rfind(", ") + 1;
    // The spans cover, in order, plain text with a line break, multibyte characters, an overlong
    // argument, an empty range, white space, an end past the text and a start inside a character.
    const CallSite site{std::nullopt,
                        {{2, 9}, {e_at, e_at + 3}, {z_at, z_at + 100}, {5, 5}, {blank_at, blank_at + 3}, {2, 1000},
                         {e_at + 1, e_at + 5}}};
    // Bytes 2 to 8 hold "a  +\n b"; each run of white space, line breaks included, shrinks to one
    // space.
    EXPECT_EQ(current_source_context(site, 0), "a + b");
    EXPECT_EQ(current_source_context(site, 1), "\xC3\xA9t");   // the end falls inside the second é
    // The 100 characters are cut to 80, followed by an ellipsis.
    EXPECT_EQ(current_source_context(site, 2), std::string(80, 'z').append("\u2026"));
    EXPECT_EQ(current_source_context(site, 3), std::nullopt);  // empty span
    EXPECT_EQ(current_source_context(site, 4), std::nullopt);  // only white space
    // The end, 1000, lies far beyond the text, yet the span still yields the text from its start.
    EXPECT_EQ(current_source_context(site, 5)->substr(0, 5), "a + b");
    EXPECT_EQ(current_source_context(site, 6), "\xC3\xA9t\xC3\xA9");  // the start moves back to é
    EXPECT_EQ(current_source_context(site, 7), std::nullopt);  // no such argument
}

// Checks the order of choice: a source registered under the call site's id, then the current
// source, then nothing.
TEST_F(SourceContextTest, SourceChoice) {
    const CallSite unknown{42, {{0, 3}}};
    EXPECT_EQ(current_source_context(unknown, 0), std::nullopt);  // no source at all
    set_current_source(source(std::nullopt, "cur"));
    EXPECT_EQ(current_source_context(unknown, 0), "cur");  // an unregistered id falls back
    register_source(source(7, "reg"));
    EXPECT_EQ(current_source_context(CallSite{7, {{0, 3}}}, 0), "reg");
    EXPECT_EQ(current_source_context(CallSite{std::nullopt, {{0, 3}}}, 0), "cur");
    EXPECT_EQ(current_source()->text->c_str(), std::string("cur"));

    // Registrations and call sites belong to their thread.
    bool registered_elsewhere = true;
    // The worker has no current source either, so it cannot fall back to "cur" as the unregistered
    // id does above.
    std::thread([&] { registered_elsewhere = current_source_context(CallSite{7, {{0, 3}}}, 0).has_value(); }).join();
    EXPECT_FALSE(registered_elsewhere);
}

TEST(CallSiteTest, Stack) {
    EXPECT_FALSE(current_call_site());
    push_call_site({1, {{0, 1}}});
    push_call_site({2, {}});
    EXPECT_EQ(current_call_site()->source_id, 2u);
    pop_call_site();
    EXPECT_EQ(current_call_site()->source_id, 1u);
    pop_call_site();
    // One pop more than there were pushes, to check that the stack simply stays empty.
    pop_call_site();
    EXPECT_FALSE(current_call_site());
}

}  // namespace
}  // namespace marvex_runtime
