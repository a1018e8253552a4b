/*
 * Runs the logger for real and checks what reaches a listener, the two standard streams and a
 * rotating file. Level, stream and listeners are shared by the whole process, so each test sets
 * the level it needs and removes its listener or restores the stream before it ends. The stream
 * checks swap a file descriptor for a temporary file and read back what was written.
 */
#include "common/logging/log.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

TEST(Log, ListenersSeeLinesAtOrAboveTheMinimumLevel) {
    std::vector<std::string> seen;
    int id = qv::log::add_listener([&](qv::log::Level level, std::string_view target, std::string_view msg) {
        seen.push_back(std::string(qv::log::level_name(level)) + " " + std::string(target) + " " + std::string(msg));
    });
    qv::log::set_min_level(qv::log::Level::info);
    qv::log::debug("a::b", "hidden {}", 1);
    qv::log::warn("marvex_runtime::builtins::math::reduction::sum", "fell back to host for {} elements", 3);
    qv::log::remove_listener(id);
    qv::log::info("a::b", "after removal");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "WARN marvex_runtime::builtins::math::reduction::sum fell back to host for 3 elements");
}

namespace {

// What `write_lines` sends to the file descriptor `fd` while it runs.
std::string captured(int fd, const std::function<void()>& write_lines) {
    std::FILE* file = std::tmpfile();
    // Empties the stdio buffers first, so that text from before the swap goes to the real stream
    // and not into the capture; the flush after write_lines gets the captured lines out before the
    // descriptor is restored.
    std::fflush(nullptr);
    const int saved = ::dup(fd);
    ::dup2(::fileno(file), fd);
    write_lines();
    std::fflush(nullptr);
    ::dup2(saved, fd);
    ::close(saved);
    std::string text;
    // The duplicated descriptor shares its offset with `file`, which therefore stands at the end
    // of the captured text.
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file);
    return text;
}

}  // namespace

TEST(Log, TheStreamIsStandardErrorUntilTheProgramPicksStandardOutput) {
    qv::log::set_min_level(qv::log::Level::info);
    auto to = [](int fd, std::string_view text) {
        return captured(fd, [&] { qv::log::info("calivorn_self_teaching_lib", "{}", text); });
    };
    EXPECT_NE(to(2, "first").find(" info calivorn_self_teaching_lib first"), std::string::npos);
    qv::log::set_stream(qv::log::Stream::standard_output);
    EXPECT_EQ(to(2, "second"), "");
    EXPECT_NE(to(1, "third").find(" info calivorn_self_teaching_lib third"), std::string::npos);
    qv::log::set_stream(qv::log::Stream::standard_error);
    EXPECT_EQ(to(1, "fourth"), "");
}

TEST(Log, TheFileTakesEveryLineAndKeepsOneOlderFilePastItsLimit) {
    char folder[] = "/tmp/qv-log-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/app.log", older = std::string(folder) + "/app.1.log";
    auto read = [](const std::string& path) {
        std::string text;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
            std::fclose(f);
        }
        return text;
    };
    qv::log::set_min_level(qv::log::Level::info);
    auto id = qv::log::add_file(file, 4096);
    ASSERT_TRUE(id) << id.error();
    captured(2, [] {
        qv::log::warn("calivorn_self_teaching_lib", "first line");
        for (int i = 0; i < 200; ++i) qv::log::info("t", "line {:03}", i);
    });
    qv::log::remove_listener(*id);
    qv::log::info("t", "after removal");
    const std::string now = read(file), before = read(older);
    // Each line is "<UTC time> LEVEL target message"; nothing is lost but what a second rotation dropped.
    EXPECT_NE(before.find("Z INFO t line"), std::string::npos) << before;
    EXPECT_NE(now.find("Z INFO t line 199\n"), std::string::npos) << now;
    EXPECT_LE(now.size(), 4096u);
    EXPECT_LE(before.size(), 4096u);
    EXPECT_EQ(now.find("after removal"), std::string::npos);
    // A regular file stands where a folder is needed, so the open fails and the failure comes back
    // as a value.
    EXPECT_FALSE(qv::log::add_file(file + "/below-a-file.log", 10));
    std::remove(file.c_str());
    std::remove(older.c_str());
    ::rmdir(folder);
}
