/*
 * Runs the legacy migration inside a temporary home folder and checks what it leaves behind: the
 * files on disk, the marker's text and the exact log lines. A test creates TempHome first, because
 * the path functions resolve against the home it sets up. Where LogCapture is created decides
 * which lines a test counts. tree() turns a folder into a map, so two folders can be compared in
 * one expectation, and start_up() replays an application start for the test that needs real
 * databases and several starts in a row.
 */
#include "config/legacy_data.hpp"

#include "config/paths.hpp"
#include "testing/temp_home.hpp"

#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace calivorn_self_teaching_lib::config::legacy_data_test {
namespace {

namespace fs = std::filesystem;
using qv::log::Level;
using calivorn_course_manager::repository::sqlite::SqliteProgressRepository;
using testing::LogCapture;
using testing::read_test_file;
using testing::TempHome;
using testing::write_test_file;

// Passed to messages() to pick out the migration's own lines; lines() takes no target and is used
// where the total count matters.
constexpr std::string_view target = "calivorn_self_teaching_lib::config";

fs::path legacy_dir(const TempHome& home) { return home.path() / ".tolvane" / "calivorn-self-teaching"; }
// Has to match the staging folder name the migration uses, otherwise the checks that the folder is
// gone would pass without proving anything.
fs::path tmp_dir() { return user_data_dir() / "calivorn-self-teaching.tmp"; }

// Throws when the database can't be opened, so a test stops there with the repository's error text
// instead of dereferencing an empty result.
std::shared_ptr<SqliteProgressRepository> open_progress(const fs::path& db) {
    auto repo = SqliteProgressRepository::open(db);
    if (!repo) throw std::runtime_error(repo.error().to_string());
    return *repo;
}

// One start of the application up to its window: the legacy migration, the data folders, and the
// database opened in the application data folder (which creates self_teaching.db there).
std::shared_ptr<SqliteProgressRepository> start_up() {
    // The migration has to run before the database is opened. Opening first would create
    // self_teaching.db in the new folder, which the migration would then find as existing data and
    // move aside.
    migrate_legacy_data();
    if (!create_app_data_dir()) return nullptr;
    fs::create_directories(user_data_dir() / "records");
    return open_progress(app_data_dir() / "self_teaching.db");
}

// Relative path -> content of every file below `root` ("<dir>" for folders).
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        // The link test comes first because is_directory() follows links. A dangling link would
        // otherwise fall through to the file read, which has nothing to read; here it becomes
        // "<link>" and can be compared like any other entry.
        out[fs::relative(e.path(), root).string()] = e.is_symlink()     ? "<link>"
                                                    : e.is_directory() ? "<dir>"
                                                                       : read_test_file(e.path());
    }
    return out;
}

// A present-day Unix time has 13 digits in milliseconds but 10 in seconds, so the minimum of 12
// tells the two apart. The other marker text, "fresh-install", fails on its first letter.
bool is_millis(const std::string& s) {
    return !s.empty() && s.size() >= 12 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TEST(LegacyData, AFreshInstallGetsTheFolderAndTheMarker) {
    TempHome home;
    LogCapture log;
    migrate_legacy_data();
    EXPECT_TRUE(fs::is_directory(app_data_dir()));
    EXPECT_EQ(read_test_file(migrated_marker_path()), "fresh-install");
    EXPECT_EQ(log.messages(Level::info, target),
              std::vector<std::string>{"[migrate] fresh install; no legacy data to migrate"});
    // The marker stops every later run, even once a legacy folder appears.
    write_test_file(legacy_dir(home) / "self_teaching.db", "db");
    migrate_legacy_data();
    EXPECT_FALSE(fs::exists(app_data_dir() / "self_teaching.db"));
    // Still the single line from the first run: a start that finds the marker logs nothing.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(LegacyData, ALegacyTreeIsCopiedWholeAndKept) {
    TempHome home;
    write_test_file(legacy_dir(home) / "self_teaching.db", "db bytes");
    write_test_file(legacy_dir(home) / "courses" / "c1" / "manifest.json", "{}");
    write_test_file(legacy_dir(home) / "courses" / "c1" / "modules" / "m" / "a.py", "print(1)");
    fs::create_directories(legacy_dir(home) / "logs");
    // Plants a leftover in the staging folder. If the migration copied on top of it, "stale" would
    // turn up in the new folder and the comparison with `before` would fail.
    write_test_file(tmp_dir() / "stale", "from an interrupted start");
    auto before = tree(legacy_dir(home));
    LogCapture log;
    migrate_legacy_data();
    // Erases from a temporary map, so this only proves that the marker exists. The next lines take
    // a second snapshot and drop the marker, which has no counterpart in the legacy folder.
    EXPECT_EQ(tree(app_data_dir()).erase(".migrated"), 1u);
    auto copied = tree(app_data_dir());
    copied.erase(".migrated");
    EXPECT_EQ(copied, before);
    EXPECT_EQ(tree(legacy_dir(home)), before);
    EXPECT_FALSE(fs::exists(tmp_dir()));
    EXPECT_TRUE(is_millis(read_test_file(migrated_marker_path()))) << read_test_file(migrated_marker_path());
    EXPECT_EQ(log.messages(Level::info, target),
              std::vector<std::string>{"[migrate] app data moved from " + legacy_dir(home).string() + " to " +
                                       app_data_dir().string() + " (legacy retained)"});
}

TEST(LegacyData, AFailedMigrationIsTriedAgainAtEachStartUntilItSucceeds) {
    TempHome home;
    fs::create_directories(legacy_dir(home));
    {
        // The inner scope releases the repository before the folder is snapshotted and copied, so
        // the database isn't held open by the test at that point.
        auto legacy = open_progress(legacy_dir(home) / "self_teaching.db");
        ASSERT_TRUE(legacy->get_or_create("c1", 4));
        ASSERT_TRUE(legacy->add_completed_stage("c1", "s1"));
    }
    write_test_file(legacy_dir(home) / "courses" / "c1" / "manifest.json", "{}");
    // A link to nothing makes the file copy fail, because the copy follows links. Removing the
    // link later is enough to let the same migration succeed.
    fs::create_symlink(home.path() / "missing", legacy_dir(home) / "dangling");
    const auto legacy_before = tree(legacy_dir(home));
    LogCapture log;
    const std::string copy_warning = "[migrate] copy " + legacy_dir(home).string() + " -> " + tmp_dir().string() +
                                     " failed: ";

    for (int start = 0; start < 2; ++start) {  // the link still dangles: each start fails the same way
        auto progress = start_up();
        ASSERT_TRUE(progress);
        // get() returns a result holding an optional: the outer star takes the successful result,
        // and nullopt means that the course has no progress. The legacy course c1 must not be
        // visible after a failed copy.
        EXPECT_EQ(*progress->get("c1"), std::nullopt);
        ASSERT_TRUE(progress->get_or_create("c2", 1));  // the learner works in the new, empty database
        EXPECT_FALSE(fs::exists(migrated_marker_path()));
        EXPECT_FALSE(fs::exists(tmp_dir()));
        auto warnings = log.messages(Level::warn, target);
        // One new warning for each start: 1 after the first, 2 after the second. The second start
        // already finds a database in the new folder, yet logs nothing about keeping it aside,
        // since the copy fails before that step.
        ASSERT_EQ(warnings.size(), static_cast<std::size_t>(start + 1));
        EXPECT_TRUE(warnings.back().starts_with(copy_warning)) << warnings.back();
        EXPECT_TRUE(warnings.back().ends_with("; legacy data left in place")) << warnings.back();
    }

    fs::remove(legacy_dir(home) / "dangling");
    {
        auto progress = start_up();
        ASSERT_TRUE(progress);
        auto c1 = progress->get("c1");
        // Checks both layers: that the query worked and that a row for c1 was found.
        ASSERT_TRUE(c1 && *c1);
        EXPECT_EQ((*c1)->completed_stages, std::vector<std::string>{"s1"});
        // c2 was made in the database that has now been replaced. The two databases are not
        // merged, so it is absent here and found in the folder kept aside.
        EXPECT_EQ(*progress->get("c2"), std::nullopt);
    }
    EXPECT_TRUE(is_millis(read_test_file(migrated_marker_path())));
    EXPECT_EQ(read_test_file(app_data_dir() / "courses" / "c1" / "manifest.json"), "{}");
    EXPECT_FALSE(fs::exists(tmp_dir()));
    auto legacy_after = tree(legacy_dir(home));
    // Puts back the entry for the link that the test itself removed, so the comparison shows that
    // nothing else in the legacy folder changed. emplace() doesn't overwrite, so the link must
    // really have been gone.
    legacy_after.emplace("dangling", "<link>");
    EXPECT_EQ(legacy_after, legacy_before);
    // What the failed starts created is kept aside whole, not copied over.
    const fs::path aside = user_data_dir() / "calivorn-self-teaching.before-migration";
    {
        auto kept = open_progress(aside / "self_teaching.db");
        EXPECT_TRUE(*kept->get("c2"));
    }
    auto warnings = log.messages(Level::warn, target);
    // Two copy failures plus the notice about the folder kept aside.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[2], "[migrate] " + app_data_dir().string() + " already held data; kept it as " + aside.string());
    EXPECT_EQ(log.messages(Level::info, target),
              std::vector<std::string>{"[migrate] app data moved from " + legacy_dir(home).string() + " to " +
                                       app_data_dir().string() + " (legacy retained)"});

    const auto after_migration = tree(app_data_dir());
    start_up();
    EXPECT_EQ(tree(app_data_dir()), after_migration);
    // Three warnings and one info line. The last start finds the marker, so it adds no line and
    // leaves the folder as it was.
    EXPECT_EQ(log.lines().size(), 4u);
}

TEST(LegacyData, ALegacyPathThatIsAFileFailsTheCopy) {
    TempHome home;
    write_test_file(legacy_dir(home), "not a folder");
    LogCapture log;
    migrate_legacy_data();
    EXPECT_FALSE(fs::exists(migrated_marker_path()));
    ASSERT_EQ(log.messages(Level::warn, target).size(), 1u);
    // The ending is the system's text for the error code, followed by the fixed suffix. Without
    // the marker, the next start tries again.
    EXPECT_TRUE(log.messages(Level::warn, target)[0].ends_with("Not a directory; legacy data left in place"));
}

TEST(LegacyData, AFolderAlreadyHoldingDataIsKeptAsideUnderAFreeName) {
    TempHome home;
    write_test_file(legacy_dir(home) / "self_teaching.db", "old");
    write_test_file(legacy_dir(home) / "extra.txt", "old extra");
    write_test_file(app_data_dir() / "self_teaching.db", "created since");
    // Occupies the first name for a folder kept aside, so the migration has to move on to the one
    // ending in .1 and leave this one untouched.
    write_test_file(user_data_dir() / "calivorn-self-teaching.before-migration" / "a", "an earlier one");
    LogCapture log;
    migrate_legacy_data();
    EXPECT_EQ(read_test_file(app_data_dir() / "self_teaching.db"), "old");
    EXPECT_EQ(read_test_file(app_data_dir() / "extra.txt"), "old extra");
    EXPECT_TRUE(is_millis(read_test_file(migrated_marker_path())));
    const fs::path aside = user_data_dir() / "calivorn-self-teaching.before-migration.1";
    // The whole map is compared: the folder kept aside holds just the file created since, with no
    // legacy file and no marker mixed in.
    EXPECT_EQ(tree(aside), (std::map<std::string, std::string>{{"self_teaching.db", "created since"}}));
    EXPECT_EQ(read_test_file(user_data_dir() / "calivorn-self-teaching.before-migration" / "a"), "an earlier one");
    EXPECT_EQ(log.messages(Level::warn, target),
              std::vector<std::string>{"[migrate] " + app_data_dir().string() + " already held data; kept it as " +
                                       aside.string()});
    EXPECT_EQ(read_test_file(legacy_dir(home) / "extra.txt"), "old extra");
}

TEST(LegacyData, CopyFollowsFileLinksAndReplacesFiles) {
    testing::TempDir dir;
    write_test_file(dir.path() / "src" / "real.txt", "real");
    fs::create_symlink(dir.path() / "src" / "real.txt", dir.path() / "src" / "link.txt");
    write_test_file(dir.path() / "dst" / "real.txt", "older");
    // A false error_code means success.
    ASSERT_FALSE(copy_dir_recursive(dir.path() / "src", dir.path() / "dst"));
    EXPECT_EQ(read_test_file(dir.path() / "dst" / "real.txt"), "real");
    // The link arrives as a regular file with the content of its target, so the copy doesn't
    // depend on the source folder staying in place.
    EXPECT_FALSE(fs::is_symlink(dir.path() / "dst" / "link.txt"));
    EXPECT_EQ(read_test_file(dir.path() / "dst" / "link.txt"), "real");
}

TEST(LegacyData, CreatingTheFolderFailsWithItsText) {
    TempHome home;
    // A file where the parent folder should be makes it impossible to create the application
    // folder below it.
    write_test_file(user_data_dir(), "a file");
    auto r = create_app_data_dir();
    ASSERT_FALSE(r);
    // rfind() with position 0 can only match at the start, so this is a prefix test. The system's
    // own text after it is left unchecked.
    EXPECT_EQ(r.error().rfind("Failed to create app data directory " + app_data_dir().string() + ": ", 0), 0u);
    // Created after the direct call, so that only the migration's lines are captured. Its warning
    // must carry the same error text.
    LogCapture log;
    migrate_legacy_data();
    EXPECT_EQ(log.messages(Level::warn, target), std::vector<std::string>{"[migrate] cannot create app data dir: " + r.error()});
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::config::legacy_data_test
