/*
 * Exercises the file helpers on real FIFOs, devices, folders and files in a temporary folder. The
 * checks look at the error codes as well as the texts, and after a move at both the moved data and
 * the data that was already there.
 */
#include "config/files.hpp"

#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace calivorn_self_teaching_lib::config {
namespace {

namespace fs = std::filesystem;

TEST(Files, ReadsOfAnythingButARegularFileFailWithoutBlocking) {
    testing::TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    // The open follows the link, so the type checked is that of the device.
    fs::create_symlink("/dev/zero", dir.path() / "device");
    for (const char* name : {"fifo", "device"}) {
        auto r = read_file(dir.path() / name);
        ASSERT_FALSE(r) << name;
        // Equality holds because both codes refer to the same static category.
        EXPECT_EQ(r.error(), not_regular_file_error()) << name;
        EXPECT_EQ(r.error().message(), "not a regular file");
    }
    EXPECT_EQ(read_file(dir.path()).error().value(), EISDIR);
    EXPECT_EQ(read_file(dir.path() / "missing").error().value(), ENOENT);
}

TEST(Files, MovingAsideTakesTheFirstFreeNameAndReplacesNothing) {
    testing::TempDir dir;
    const fs::path base = dir.path() / "kept";
    testing::write_test_file(base, "first");
    // A non-empty folder occupies the second name, so files and folders both count as taken.
    testing::write_test_file(dir.path() / "kept.1" / "x", "a folder");
    testing::write_test_file(dir.path() / "a", "a file");
    fs::create_directories(dir.path() / "b" / "inside");
    auto a = move_aside(dir.path() / "a", base);
    auto b = move_aside(dir.path() / "b", base);
    ASSERT_TRUE(a && b);
    // `kept` and `kept.1` are in use, so the file gets .2 and the folder, moved next, .3.
    EXPECT_EQ(*a, dir.path() / "kept.2");
    EXPECT_EQ(*b, dir.path() / "kept.3");
    EXPECT_EQ(testing::read_test_file(*a), "a file");
    EXPECT_TRUE(fs::is_directory(*b / "inside"));
    EXPECT_EQ(testing::read_test_file(base), "first");
    EXPECT_EQ(testing::read_test_file(dir.path() / "kept.1" / "x"), "a folder");
    // A missing source must end the search at once instead of trying name after name.
    auto missing = move_aside(dir.path() / "missing", base);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), ENOENT);
}

TEST(Files, TextReadsRefuseInvalidUtf8) {
    testing::TempDir dir;
    testing::write_test_file(dir.path() / "a", "ok\xff");
    auto r = read_text_file(dir.path() / "a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "stream did not contain valid UTF-8");
    // The plain read returns the same bytes unchecked, so the refusal comes from the text check
    // alone.
    EXPECT_EQ(*read_file(dir.path() / "a"), "ok\xff");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::config
