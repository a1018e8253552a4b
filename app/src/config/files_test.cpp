#include "config/files.hpp"

#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace calivorn_self_teaching_lib::config {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(Files, PrivateWritesAreOwnerOnlyAndReplaceWhole) {
    testing::TempDir dir;
    fs::path file = dir.path() / "secret.json";
    testing::write_test_file(file, "an older, longer content");
    ::chmod(file.c_str(), 0644);
    mode_t old_mask = ::umask(0);
    auto ec = write_private_file(file, "new");
    ::umask(old_mask);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(testing::read_test_file(file), "new");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Files, AFailedPrivateWriteLeavesNoTemporaryFile) {
    testing::TempDir dir;
    fs::create_directories(dir.path() / "target" / "inside");  // a non-empty folder cannot be replaced
    auto ec = write_private_file(dir.path() / "target", "x");
    EXPECT_TRUE(ec);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Files, TextReadsRefuseInvalidUtf8) {
    testing::TempDir dir;
    testing::write_test_file(dir.path() / "a", "ok\xff");
    auto r = read_text_file(dir.path() / "a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "stream did not contain valid UTF-8");
    EXPECT_EQ(*read_file(dir.path() / "a"), "ok\xff");
    EXPECT_EQ(read_file(dir.path()).error().value(), EISDIR);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::config
