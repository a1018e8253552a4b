/*
 * Checks the panic log at three levels: the text of a line, the file and log entries that
 * write_panic_log leaves, and whole processes that die. The file tests set up a TempHome first and
 * read back the path that panic_log_path() gives. The death tests let a child process fail and
 * then read, in the parent, what the child wrote.
 */
#include "lib/panic_log.hpp"

#include "lib/thread_name.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace calivorn_self_teaching_lib {
namespace {

using testing::read_test_file;
using testing::TempHome;

TEST(PanicLog, LinesFollowTheFixedForm) {
    struct Case {
        PanicInfo info;
        std::int64_t seconds;
        const char* line;
    } cases[] = {
        {{"boom", PanicLocation{"src/a.cpp", 10, 5}}, 1700000000,
         "[unix:1700000000] panic in thread 'main' at src/a.cpp:10:5: boom\n"},
        {{std::nullopt, std::nullopt}, 3, "[unix:3] panic in thread 'main' at <unknown>: <non-string panic>\n"},
        {{"before 1970", std::nullopt}, -5, "[unix:0] panic in thread 'main' at <unknown>: before 1970\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(panic_line(c.info, "main", c.seconds), c.line);
}

// The threads are joined one after another, so the order of the three lines is fixed.
TEST(PanicLog, EachFatalErrorAppendsOneLineNamingItsThread) {
    TempHome home;
    testing::LogCapture log;
    const auto where = std::source_location::current();
    write_panic_log(PanicInfo::at("first", where));
    std::thread([] {
        set_current_thread_name("qv-worker-3");
        write_panic_log(PanicInfo::of(std::make_exception_ptr(std::runtime_error("second"))));
    }).join();
    // An int carries no text and the thread has no name, so both fallbacks appear in one line.
    std::thread([] { write_panic_log(PanicInfo::of(std::make_exception_ptr(42))); }).join();

    std::string text = read_test_file(panic_log_path());
    std::vector<std::string> lines;
    // Only text closed by a newline counts as a line, so a last line without one would make the
    // count fall short of 3.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(text.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_TRUE(lines[0].starts_with("[unix:"));
    EXPECT_NE(lines[0].find("] panic in thread 'main' at "), std::string::npos);
    EXPECT_TRUE(lines[0].ends_with(std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
                                   std::to_string(where.column()) + ": first"))
        << lines[0];
    EXPECT_TRUE(lines[1].ends_with("] panic in thread 'qv-worker-3' at <unknown>: second"));
    EXPECT_TRUE(lines[2].ends_with("] panic in thread '<unnamed>' at <unknown>: <non-string panic>"));
    auto errors = log.messages(qv::log::Level::error, "calivorn_self_teaching_lib");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "panic: " + lines[0] + "\n");
}

// A regular file in the folder's place makes create_directories fail; the test passes if the call
// simply returns.
TEST(PanicLog, AnUnwritableFolderIsSilent) {
    TempHome home;
    testing::write_test_file(panic_log_path().parent_path(), "a file where the logs folder belongs");
    write_panic_log(PanicInfo::at("lost", std::source_location::current()));
    SUCCEED();
}

// The "fast" death-test style forks at the statement, so the child writes below the same home.
TEST(PanicLogDeath, FatalErrorsAreRecordedAndEndTheProcessWith101) {
    TempHome home;
    // The line already there shows that the child appends rather than truncates.
    testing::write_test_file(panic_log_path(), "[unix:1] an earlier run's line\n");
    EXPECT_EXIT(fatal("Failed to create app data directory: no room"), ::testing::ExitedWithCode(101),
                "thread 'main' panicked at .*panic_log_test.cpp:[0-9]+:[0-9]+:\nFailed to create app data directory: no room");
    std::string text = read_test_file(panic_log_path());
    EXPECT_TRUE(text.starts_with("[unix:1] an earlier run's line\n[unix:"));
    EXPECT_TRUE(text.ends_with(": Failed to create app data directory: no room\n")) << text;
}

// The exception leaves the thread's function, which calls std::terminate on that thread. The text
// expected on standard error comes from the earlier handler, as the hook only writes to the log,
// so the match shows that the chain goes on.
TEST(PanicLogDeath, UncaughtExceptionsAreRecordedBeforeTheEarlierHandlerRuns) {
    TempHome home;
    EXPECT_DEATH(
        {
            install_panic_log();
            std::thread([] { throw std::logic_error("escaped a thread"); }).join();
        },
        "escaped a thread");
    EXPECT_TRUE(read_test_file(panic_log_path()).ends_with("] panic in thread '<unnamed>' at <unknown>: escaped a thread\n"));
}

}  // namespace
}  // namespace calivorn_self_teaching_lib
