#include "config/legacy_data.hpp"

#include "config/paths.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace calivorn_self_teaching_lib::config {
namespace {

namespace fs = std::filesystem;
using qv::log::Level;
using testing::LogCapture;
using testing::read_test_file;
using testing::TempHome;
using testing::write_test_file;

constexpr std::string_view target = "calivorn_self_teaching_lib::config";

fs::path legacy_dir(const TempHome& home) { return home.path() / ".tolvane" / "calivorn-self-teaching"; }
fs::path tmp_dir() { return user_data_dir() / "calivorn-self-teaching.tmp"; }

// Relative path -> content of every file below `root` ("<dir>" for folders).
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        out[fs::relative(e.path(), root).string()] = e.is_directory() ? "<dir>" : read_test_file(e.path());
    }
    return out;
}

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
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(LegacyData, ALegacyTreeIsCopiedWholeAndKept) {
    TempHome home;
    write_test_file(legacy_dir(home) / "self_teaching.db", "db bytes");
    write_test_file(legacy_dir(home) / "courses" / "c1" / "manifest.json", "{}");
    write_test_file(legacy_dir(home) / "courses" / "c1" / "modules" / "m" / "a.py", "print(1)");
    fs::create_directories(legacy_dir(home) / "logs");
    write_test_file(tmp_dir() / "stale", "from an interrupted start");
    auto before = tree(legacy_dir(home));
    LogCapture log;
    migrate_legacy_data();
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

TEST(LegacyData, AFailedCopyLeavesNoMarkerAndIsTriedAgain) {
    TempHome home;
    write_test_file(legacy_dir(home) / "a.txt", "a");
    fs::create_symlink(home.path() / "missing", legacy_dir(home) / "dangling");
    LogCapture log;
    migrate_legacy_data();
    EXPECT_FALSE(fs::exists(migrated_marker_path()));
    EXPECT_FALSE(fs::exists(tmp_dir()));
    auto warnings = log.messages(Level::warn, target);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("[migrate] copy " + legacy_dir(home).string() + " -> " + tmp_dir().string() +
                                    " failed: ",
                                0),
              0u)
        << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with("; legacy data left in place"));

    fs::remove(legacy_dir(home) / "dangling");
    migrate_legacy_data();
    EXPECT_EQ(read_test_file(app_data_dir() / "a.txt"), "a");
    EXPECT_TRUE(fs::exists(migrated_marker_path()));
}

TEST(LegacyData, ALegacyPathThatIsAFileFailsTheCopy) {
    TempHome home;
    write_test_file(legacy_dir(home), "not a folder");
    LogCapture log;
    migrate_legacy_data();
    EXPECT_FALSE(fs::exists(migrated_marker_path()));
    ASSERT_EQ(log.messages(Level::warn, target).size(), 1u);
    EXPECT_TRUE(log.messages(Level::warn, target)[0].ends_with("Not a directory; legacy data left in place"));
}

TEST(LegacyData, AFolderAlreadyHoldingDataIsNeverCopiedOver) {
    TempHome home;
    write_test_file(legacy_dir(home) / "self_teaching.db", "old");
    write_test_file(legacy_dir(home) / "extra.txt", "old extra");
    write_test_file(app_data_dir() / "self_teaching.db", "created since");
    LogCapture log;
    migrate_legacy_data();
    EXPECT_EQ(read_test_file(app_data_dir() / "self_teaching.db"), "created since");
    EXPECT_FALSE(fs::exists(app_data_dir() / "extra.txt"));
    EXPECT_TRUE(is_millis(read_test_file(migrated_marker_path())));
    EXPECT_EQ(log.messages(Level::warn, target),
              std::vector<std::string>{"[migrate] " + app_data_dir().string() + " already holds data; nothing copied from " +
                                       legacy_dir(home).string() + " (legacy retained)"});
    EXPECT_EQ(read_test_file(legacy_dir(home) / "extra.txt"), "old extra");
}

TEST(LegacyData, CopyFollowsFileLinksAndReplacesFiles) {
    testing::TempDir dir;
    write_test_file(dir.path() / "src" / "real.txt", "real");
    fs::create_symlink(dir.path() / "src" / "real.txt", dir.path() / "src" / "link.txt");
    write_test_file(dir.path() / "dst" / "real.txt", "older");
    ASSERT_FALSE(copy_dir_recursive(dir.path() / "src", dir.path() / "dst"));
    EXPECT_EQ(read_test_file(dir.path() / "dst" / "real.txt"), "real");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "dst" / "link.txt"));
    EXPECT_EQ(read_test_file(dir.path() / "dst" / "link.txt"), "real");
}

TEST(LegacyData, CreatingTheFolderFailsWithItsText) {
    TempHome home;
    write_test_file(user_data_dir(), "a file");
    auto r = create_app_data_dir();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Failed to create app data directory " + app_data_dir().string() + ": ", 0), 0u);
    LogCapture log;
    migrate_legacy_data();
    EXPECT_EQ(log.messages(Level::warn, target), std::vector<std::string>{"[migrate] cannot create app data dir: " + r.error()});
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::config
