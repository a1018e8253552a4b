/*
 * Checks bounded reading and copying of files on a real scratch folder that the fixture makes for
 * each test and deletes afterwards. Tests plant files, links, a folder or a FIFO there, then
 * compare what the calls return with what is on disk. Read results pass through one helper that
 * turns content or failure kind into a single string, so a table row can state its expectation as
 * a literal. Bounds are tried at the exact size and one byte below it.
 */
#include "common/fs/regular_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace qv::fs {
namespace {

namespace stdfs = std::filesystem;
using Kind = ReadFailure::Kind;

class RegularFile : public ::testing::Test {
protected:
    stdfs::path dir;
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folders.
        dir = stdfs::temp_directory_path() / ("qv-regular-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers of an earlier run with the same process id must go first: creating a link or
        // FIFO fails when its name is taken.
        stdfs::remove_all(dir);
        stdfs::create_directories(dir);
    }
    void TearDown() override { stdfs::remove_all(dir); }
    stdfs::path write(const std::string& name, std::string_view content) {
        // The stream is a temporary, flushed and closed at the end of this statement, so the
        // content is on disk before the path is returned.
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }
    // "ok:<bytes>" or the failure's kind.
    static std::string outcome(const Result<std::string, ReadFailure>& r) {
        // The prefix keeps content apart from failure names: an empty file gives "ok:", and a file
        // holding "too_large" would give "ok:too_large".
        if (r) return "ok:" + *r;
        switch (r.error().kind) {
            case Kind::not_regular: return "not_regular";
            case Kind::too_large: return "too_large";
            case Kind::unreadable: return "unreadable";
        }
        return "?";
    }
};

TEST_F(RegularFile, ReadsRegularFilesWithinTheBoundAndNothingElse) {
    write("five", "12345");
    write("empty", "");
    stdfs::create_symlink(dir / "five", dir / "link");
    stdfs::create_symlink(dir / "nowhere", dir / "dangling");
    stdfs::create_symlink("/proc/self/environ", dir / "environ");
    stdfs::create_directory(dir / "folder");
    // No writer ever opens this FIFO, so a blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::size_t limit;
        Links links;
        const char* outcome;
    } cases[] = {
        {"five", 5, Links::refuse, "ok:12345"},
        {"five", 4, Links::refuse, "too_large"},
        {"empty", 0, Links::refuse, "ok:"},
        {"link", 5, Links::refuse, "not_regular"},
        {"link", 5, Links::follow, "ok:12345"},
        {"dangling", 5, Links::refuse, "not_regular"},
        {"dangling", 5, Links::follow, "unreadable"},
        // A link to a file of the reading process's own: never opened.
        {"environ", 1 << 20, Links::refuse, "not_regular"},
        {"folder", 5, Links::refuse, "not_regular"},
        // Opened without waiting for a writer, then refused.
        {"fifo", 5, Links::refuse, "not_regular"},
        {"fifo", 5, Links::follow, "not_regular"},
        {"missing", 5, Links::refuse, "unreadable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.links == Links::follow ? " following links" : ""));
        // A failed row does not end the loop; the trace above tells which one it was.
        EXPECT_EQ(outcome(read_regular_file(dir / c.name, c.limit, c.links)), c.outcome);
    }
}

// A file whose size says nothing (a /proc file tells 0) is measured by what it gives, and one that gives
// more than the bound is refused once it has given one byte past it.
TEST_F(RegularFile, TheBoundHoldsWhateverTheSizeSaid) {
    auto status = read_regular_file("/proc/self/status", 1 << 20, Links::follow);
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_NE(status->find("Name:"), std::string::npos);
    EXPECT_EQ(outcome(read_regular_file("/proc/self/status", 16, Links::follow)), "too_large");

    const std::string big(200000, 'x');
    write("big", big);
    EXPECT_EQ(read_regular_file(dir / "big", big.size()).value(), big);
    // A bound of 199999 for 200000 bytes: one byte too many is enough to refuse.
    EXPECT_EQ(outcome(read_regular_file(dir / "big", big.size() - 1)), "too_large");
    FileIdentity id;
    ASSERT_TRUE(read_regular_file(dir / "big", big.size(), Links::refuse, &id));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "big").c_str(), &st), 0);
    // "big" is no link, so stat reports the very file that was opened.
    EXPECT_EQ(id.ino, st.st_ino);
}

TEST_F(RegularFile, CopiesWithinTheBoundAndLeavesNothingWhenItCannot) {
    write("src", "abc");
    stdfs::create_symlink(dir / "src", dir / "link");
    ASSERT_TRUE(copy_regular_file(dir / "src", dir / "copy", 3));
    std::ifstream in(dir / "copy", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
    // The mask drops set-id and sticky bits; what remains must be exactly 0600.
    EXPECT_EQ((stdfs::status(dir / "copy").permissions() & stdfs::perms::all),
              stdfs::perms::owner_read | stdfs::perms::owner_write);

    const auto too_large = copy_regular_file(dir / "src", dir / "cut", 2);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().kind, Kind::too_large);
    EXPECT_FALSE(stdfs::exists(dir / "cut"));
    // A bound of 3 would fit the link's target, so size cannot be what refuses this copy.
    const auto through_link = copy_regular_file(dir / "link", dir / "linked", 3);
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error().kind, Kind::not_regular);
    EXPECT_FALSE(stdfs::exists(dir / "linked"));
    // Nothing already at the destination is written over or through.
    stdfs::create_symlink(dir / "victim", dir / "trap");
    EXPECT_FALSE(copy_regular_file(dir / "src", dir / "trap", 3));
    // The link's target was never created, so a copy that wrote through the link would have made
    // it appear.
    EXPECT_FALSE(stdfs::exists(dir / "victim"));
}

}  // namespace
}  // namespace qv::fs
