// ls and dir by name over real temporary trees (absolute paths only: these tests never change
// the current folder).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/common/time_test_support.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs_test_helpers.hpp"
#include "marvex/marvex-runtime/console.hpp"

namespace marvex_runtime::testing::repl_fs {
namespace {

// Runs ls and dir by name on a fresh temporary folder holding four one-byte files and the empty
// folder "data", then compares returned values, printed text and error messages. Console output is
// shared between tests, so it is drained before and after each one, and within a test wherever
// earlier calls would blur a later check of printed(). Tests that compare dates fix the time zone
// first, and the read failures come from a provider put in place for one test.
class ListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)take_console_output();
        for (const char* f : {"beta.txt", "Alpha.txt", "alpha2.txt", "data.csv"}) put(tmp_ / f, "x");
        stdfs::create_directory(tmp_ / "data");
    }
    void TearDown() override { (void)take_console_output(); }
    Path p(std::string_view rel) const { return tmp_ / rel; }
    std::string root() const { return tmp_.path().string(); }

    TempDir tmp_;
};

// Sets the modification time of a path to a UTC instant.
void set_mtime(const Path& p, int64_t seconds, long nanos = 0) {
    // The first entry is the access time and the second the modification time, so both are set.
    // With AT_SYMLINK_NOFOLLOW a link itself is changed and not its target.
    struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The longest entry, "alpha2.txt", has 10 characters, so "data/" gets five blanks. "data.csv"
// precedes "data/" because the marker takes part in the sort and "." comes before "/". The printed
// lines carry no padding.
TEST_F(ListingTest, LsOfAFolderSortsPadsMarksFoldersAndPrints) {
    auto r = call("ls", {chars(root())});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(rows_of(*r),
              (std::vector<std::string>{"Alpha.txt ", "alpha2.txt", "beta.txt  ", "data.csv  ", "data/     "}));
    EXPECT_EQ(printed(), "Alpha.txt\nalpha2.txt\nbeta.txt\ndata.csv\ndata/\n");
    // A string scalar with surrounding blanks names the same folder.
    EXPECT_EQ(rows_of(*call("ls", {str("  " + root() + "\t")})).size(), 5u);
}

TEST_F(ListingTest, LsOfFilesPatternsAndMissingNames) {
    put(p("sub/a.txt"), "a");
    put(p("sub/b.m"), "b");
    stdfs::create_directory(p("sub/inner.txt"));
    stdfs::create_directory_symlink(p("data"), p("sub/link.txt"));

    // Matches keep the pattern's folder part; a matched folder is marked, a link to one is not.
    auto r = call("ls", {chars(text(p("sub/*.txt")))});
    ASSERT_TRUE(r) << r.error().message;
    const std::string sub = text(p("sub"));
    std::vector<std::string> rows = rows_of(*r);
    // Rows are padded to the longest path; cutting the blanks keeps the expected texts independent
    // of how long the temporary folder's name is.
    for (auto& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(rows, (std::vector<std::string>{sub + "/a.txt", sub + "/inner.txt/", sub + "/link.txt"}));
    (void)take_console_output();

    // A file lists as its own path text; a link named without wildcards lists its target's entries.
    EXPECT_EQ(rows_of(*call("ls", {chars(text(p("sub/a.txt")))})), std::vector<std::string>{sub + "/a.txt"});
    // "data" is still empty here, so the listing has no rows; the entry added next must then show
    // up through the link.
    EXPECT_TRUE(rows_of(*call("ls", {chars(text(p("sub/link.txt")))})).empty());
    put(p("data/inside"), "");
    EXPECT_EQ(rows_of(*call("ls", {chars(text(p("sub/link.txt")))})), std::vector<std::string>{"inside"});
    (void)take_console_output();

    // Nothing there, and a pattern without matches: a 0-by-0 char array, nothing printed.
    for (std::string_view missing : {"missing", "*.xyz", "x[", "[ab].txt"}) {
        // "x[" gives an empty result and no pattern error, whereas "x[*" is rejected in
        // LsAndDirErrors: a bracket alone does not turn a name into a pattern.
        auto none = call("ls", {chars(text(p(missing)))});
        ASSERT_TRUE(none) << missing << ": " << none.error().message;
        EXPECT_EQ(none->as<CharArray>().rows, 0u) << missing;
        EXPECT_EQ(none->as<CharArray>().cols, 0u) << missing;
    }
    EXPECT_EQ(printed(), "");
}

TEST_F(ListingTest, LsAndDirErrors) {
    const std::string bad = text(p("x[*"));
    // The reported position is the zero-based index of "[", the last character but one. For
    // "/t/x[*", with 6 characters, that is 4.
    const std::string position = std::to_string(bad.size() - 2);
    auto check = [&](const std::string_view& name, std::initializer_list<Value> args, const Failure& expected) {
        auto r = call(name, args);
        EXPECT_EQ(failure_of(r), expected) << name;
        // A call that wrongly succeeds has no error to read; the EXPECT above has already recorded
        // it.
        if (!r) {
            EXPECT_EQ(r.error().context.builtin, std::string(name));
        }
    };
    check("ls", {Value(1.0)}, {"ls: name must be a character vector or string scalar", std::nullopt});
    check("ls", {chars("a"), chars("b")}, {"ls: too many input arguments", std::nullopt});
    // An empty char array is refused as a wrong kind of argument, while blank text would list the
    // current folder.
    check("ls", {Value(CharArray{})}, {"ls: name must be a character vector or string scalar", std::nullopt});
    check("ls", {chars(bad)},
          {"ls: invalid pattern '" + bad + "' (Pattern syntax error near position " + position +
               ": invalid range pattern)",
           std::nullopt});
    check("dir", {Value(1.0)}, {"dir: name must be a character vector or string scalar", std::nullopt});
    check("dir", {chars("a"), Value(2.0)}, {"dir: pattern must be a character vector or string scalar", std::nullopt});
    // With both arguments wrong, the folder is the one reported.
    check("dir", {Value(1.0), Value(2.0)}, {"dir: folder must be a character vector or string scalar", std::nullopt});
    // Wildcards belong in the second argument when two are given; in a lone argument they are
    // allowed.
    check("dir", {chars("da*"), chars("x.txt")},
          {"dir: folder input must not contain wildcard characters", std::nullopt});
    check("dir", {chars("a"), chars("b"), chars("c")}, {"dir: too many input arguments", std::nullopt});
    // An empty pattern asks for the folder itself, so a missing folder is an error here. The same
    // missing name as a lone argument gives an empty listing in
    // DirPatternsAndFolderPatternPairsAgree.
    check(
        "dir", {chars(text(p("missing"))), chars("")},
        {"dir: unable to access '" + text(p("missing")) + "' (No such file or directory (os error 2))", std::nullopt});
    check("dir", {chars(bad)},
          {"dir: invalid pattern '" + bad + "' (Pattern syntax error near position " + position +
               ": invalid range pattern)",
           std::nullopt});
    EXPECT_EQ(printed(), "");
}

TEST_F(ListingTest, DirOfAFolderGivesDotEntriesRecordsAndATable) {
    time::FixedZone zone("UTC");
    const TempDir empty;
    // Nothing is created in the folder after this, as a new entry would change its modification
    // time again.
    set_mtime(empty.path(), 1709647629);  // 2024-03-05 14:07:09 UTC
    auto r = call("dir", {chars(empty.path().string())});
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->as<CellArray>().rows, 2u);
    auto entries = entries_of(*r);
    const std::string canonical = stdfs::canonical(empty.path()).string();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(entries[i].name, i == 0 ? "." : "..");
        EXPECT_EQ(entries[i].folder, canonical);
        // Both dot entries are expected to carry the listed folder's own path and time; ".." does
        // not show the parent's.
        EXPECT_EQ(entries[i].date, "05-Mar-2024 14:07:09");
        EXPECT_EQ(entries[i].bytes, 0);
        EXPECT_TRUE(entries[i].isdir);
        // Day numbers put 1970-01-01 at 719529. The instant lies 19787 whole days later, which
        // gives 739316, and the remaining 50829 seconds are the fraction 14:07:09.
        EXPECT_DOUBLE_EQ(entries[i].datenum, 739316.0 + (14 * 3600 + 7 * 60 + 9) / 86400.0);
    }
    // The size column is 10 characters wide after a separating blank, so "<DIR>" has six blanks
    // before it.
    EXPECT_EQ(printed(), "05-Mar-2024 14:07:09      <DIR> ./\n05-Mar-2024 14:07:09      <DIR> ../\n");

    // Names sort by the listing order, dot entries among them; sizes wider than the column print whole.
    put(p("!bang"), "12345");
    // Sets the length without the test writing the bytes; the size has 11 digits, one more than
    // the column holds.
    stdfs::resize_file(p("beta.txt"), 12345678901);
    auto all = call("dir", {chars(root())});
    ASSERT_TRUE(all) << all.error().message;
    // Here "data" precedes "data.csv", the reverse of ls, because the returned names carry no "/";
    // only the printed table marks folders.
    EXPECT_EQ(names_of(*all), (std::vector<std::string>{"!bang", ".", "..", "Alpha.txt", "alpha2.txt", "beta.txt",
                                                        "data", "data.csv"}));
    const std::string table = printed();
    EXPECT_NE(table.find("       5 !bang\n"), std::string::npos) << table;
    EXPECT_NE(table.find(" 12345678901 beta.txt\n"), std::string::npos) << table;
    EXPECT_NE(table.find("      <DIR> data/\n"), std::string::npos) << table;
}

TEST_F(ListingTest, DirDatesFollowTheLocalZone) {
    // Daylight saving time has not begun on 5 March 2024, so the offset is five hours.
    time::FixedZone zone("America/New_York");
    put(p("old.txt"), "");
    put(p("notes.txt"), "hello");
    set_mtime(p("notes.txt"), 1709647629, 500'000'000);  // 09:07:09.5 in New York (UTC-5)
    set_mtime(p("old.txt"), -86400);                     // 1969-12-31 UTC, 19:00 the day before locally

    auto r = call("dir", {chars(text(p("notes.txt")))});
    ASSERT_TRUE(r) << r.error().message;
    auto entries = entries_of(*r);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "notes.txt");
    EXPECT_EQ(entries[0].folder, stdfs::canonical(tmp_.path()).string());
    EXPECT_EQ(entries[0].bytes, 5);
    EXPECT_FALSE(entries[0].isdir);
    EXPECT_EQ(entries[0].date, "05-Mar-2024 09:07:09");
    // Converts the day number back to local seconds. The half second survives in datenum although
    // the date text drops it. The tolerance is needed because doubles of this size are about 1e-5
    // seconds apart.
    EXPECT_NEAR((entries[0].datenum - 719529) * 86400, 1709647629 - 5 * 3600 + 0.5, 1e-3);
    EXPECT_EQ(printed(), "05-Mar-2024 09:07:09          5 notes.txt\n");

    auto old = entries_of(*call("dir", {chars(text(p("old.txt")))}));
    EXPECT_EQ(old[0].date, "30-Dec-1969 19:00:00");
    // Times before 1970 must fall below the day number of the epoch and not be clamped to it.
    EXPECT_LT(old[0].datenum, 719529);
}

TEST_F(ListingTest, DirPatternsAndFolderPatternPairsAgree) {
    put(p("data/a.csv"), "1,2");
    put(p("data/b.csv"), "3");
    put(p("data/c.txt"), "");
    // A folder whose name fits the pattern is listed too, with size 0 and isdir set.
    stdfs::create_directory(p("data/d.csv"));

    auto joined = call("dir", {chars(text(p("data/*.csv")))});
    auto pair = call("dir", {chars(root() + "/data"), chars("*.csv")});
    ASSERT_TRUE(joined) << joined.error().message;
    ASSERT_TRUE(pair) << pair.error().message;
    EXPECT_EQ(names_of(*joined), (std::vector<std::string>{"a.csv", "b.csv", "d.csv"}));
    // A folder with a separate pattern must find the same entries as the two joined by "/".
    EXPECT_EQ(names_of(*pair), names_of(*joined));
    auto entries = entries_of(*joined);
    EXPECT_EQ(entries[0].bytes, 3);
    EXPECT_TRUE(entries[2].isdir);
    EXPECT_EQ(entries[2].bytes, 0);
    for (const Entry& e : entries) EXPECT_EQ(e.folder, stdfs::canonical(p("data")).string());
    // Matches reached through a link name the link's target as their folder.
    stdfs::create_directory_symlink(p("data"), p("link"));
    for (const Entry& e : entries_of(*call("dir", {chars(text(p("link/../link/*.csv")))})))
        EXPECT_EQ(e.folder, stdfs::canonical(p("data")).string()) << e.name;

    // A plain name inside a folder, a missing one, and an empty pattern listing the folder itself.
    EXPECT_EQ(names_of(*call("dir", {chars(root() + "/data"), chars("c.txt")})), std::vector<std::string>{"c.txt"});
    EXPECT_TRUE(names_of(*call("dir", {chars(text(p("missing")))})).empty());
    EXPECT_EQ(call("dir", {chars(text(p("missing")))})->as<CellArray>().rows, 0u);
    // The blank pattern lists the folder itself: a.csv, b.csv, c.txt and d.csv plus the two dot
    // entries make six.
    EXPECT_EQ(names_of(*call("dir", {chars(root() + "/data"), chars(" ")})).size(), 6u);
}

TEST_F(ListingTest, FolderReadFailuresAreReported) {
    // Only read_dir fails. Other calls are forwarded, so the folder is still found and the error
    // arises when its entries are read.
    struct Unreadable : ForwardingProvider {
        mfs::FsResult<std::vector<mfs::FsDirEntry>> read_dir(const Path&) override {
            return qv::fail(mfs::FsError::from_os(EACCES));
        }
    };
    ScopedProvider scoped(std::make_shared<Unreadable>());
    const std::string denied = "Permission denied (os error 13)";
    // For a pattern the message names both the pattern and the folder whose reading failed.
    EXPECT_EQ(failure_of(call("ls", {chars(text(p("*.txt")))})).message,
              "ls: unable to enumerate matches for '" + text(p("*.txt")) + "' (attempting to read `" + root() +
                  "` resulted in an error: " + denied + ")");
    EXPECT_EQ(failure_of(call("ls", {chars(root())})).message,
              "ls: unable to access '" + root() + "' (" + denied + ")");
    const std::string canonical = stdfs::canonical(tmp_.path()).string();
    // dir reports the canonical folder, while ls above repeats the path as it was given.
    EXPECT_EQ(failure_of(call("dir", {chars(root())})).message,
              "dir: unable to access '" + canonical + "' (" + denied + ")");
    EXPECT_EQ(failure_of(call("dir", {chars(text(p("*.txt")))})).message,
              "dir: unable to enumerate matches for '" + text(p("*.txt")) + "' (attempting to read `" + root() +
                  "` resulted in an error: " + denied + ")");
    // delete meets the same failure while expanding its pattern; its message names the folder, and
    // it also carries an identifier.
    EXPECT_EQ(
        failure_of(call("delete", {chars(text(p("*.txt")))})),
        (Failure{"delete: unable to delete '" + root() + "' (" + denied + ")", "Marvex:DELETE:PermissionDenied"}));
    // Checked through stdfs, which does not pass through the replaced provider, so the answer
    // comes from the real disk.
    EXPECT_TRUE(stdfs::exists(p("beta.txt")));
}

}  // namespace
}  // namespace marvex_runtime::testing::repl_fs
