#include "commands/course_assets.hpp"

#include "config/paths.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::commands::course_assets {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_test_file;

std::string text(const host::Outcome& o) { return o ? o->text() : "error: " + o.error(); }
std::string quoted(const fs::path& p) { return host::json_string(p.string()).text(); }

TEST(CourseAssets, PathRules) {
    struct Case {
        const char* text;
        bool folder_name;
        bool relative;
    } cases[] = {
        {"c1", true, true},          {"", false, true},         {".", false, true},
        {"..", false, false},        {"a/b", false, true},      {"a\\b", false, true},
        {"C:", false, false},        {"c:x", false, false},     {"/abs", false, false},
        {"\\abs", false, false},     {"../x", false, false},    {"a/../b", false, false},
        {"a\\..\\b", false, false},  {"a/..b", false, true},    {"1:", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_plain_folder_name(c.text), c.folder_name) << c.text;
        EXPECT_EQ(is_relative_inside(c.text), c.relative) << c.text;
    }
}

TEST(CourseAssets, ResolvingAnswersExistingPathsOnly) {
    TempHome home;
    const fs::path course = config::courses_dir() / "c1";
    write_test_file(course / "media" / "v.mp4", "v");
    write_test_file(config::courses_dir() / "secret.txt", "s");
    EXPECT_EQ(text(resolve_asset_path("c1", "media/v.mp4")), quoted(course / "media/v.mp4"));
    EXPECT_EQ(text(resolve_asset_path("c1", "media")), quoted(course / "media"));
    EXPECT_EQ(text(resolve_asset_path("c1", " media ")), "error: Asset not found:  media ");
    EXPECT_EQ(text(resolve_asset_path("..", "courses/c1/media")), "error: Asset not found: courses/c1/media");
    EXPECT_EQ(text(resolve_asset_path("c1", "../secret.txt")), "error: Asset not found: ../secret.txt");
    EXPECT_EQ(text(resolve_asset_path("c1", (course / "media").string())),
              "error: Asset not found: " + (course / "media").string());
}

TEST(CourseAssets, StartersAreFoundByPathThenByName) {
    TempHome home;
    const fs::path course = config::courses_dir() / "c1";
    write_test_file(course / "modules" / "m1" / "s1" / "starter.py", "print('m1')\n");
    write_test_file(course / "notes" / "中文.m", "x = 1;");
    fs::create_directories(course / "folder.py");
    write_test_file(course / "bad.py", "\xff");
    struct Case {
        const char* course_id;
        const char* path;
        std::string answer;
    } cases[] = {
        {"c1", "modules/m1/s1/starter.py", R"("print('m1')\n")"},
        {"c1", "  starters/missing/starter.py\n", R"("print('m1')\n")"},  // found by its file name
        {"c1", "x/中文.m/.", R"("x = 1;")"},
        {"c1", "   ", "null"},
        {"c1", "nowhere.py", "null"},
        {"c2", "modules/m1/s1/starter.py", "null"},  // course not imported
        {"..", "c1/bad.py", "null"},
        {"c1", "../c1/bad.py", "null"},
        {"c1", "/etc/hostname", "null"},
        {"c1", "folder.py", "error: Failed to read starter " + (course / "folder.py").string() + ": Is a directory"},
        {"c1", "bad.py",
         "error: Failed to read starter " + (course / "bad.py").string() + ": stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(read_starter(c.course_id, c.path)), c.answer) << c.path;
}

TEST(CourseAssets, SearchIsDepthFirstInListingOrderAndStopsOnLinkCycles) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "course";
    for (const char* sub : {"a", "b", "c"}) write_test_file(root / sub / "deep" / "same.txt", sub);
    fs::create_symlink(root, root / "a" / "loop");           // a cycle back to the top
    fs::create_symlink(dir.path() / "outside", root / "linked");
    write_test_file(dir.path() / "outside" / "only-there.txt", "o");

    std::optional<fs::path> first;
    for (const auto& e : fs::directory_iterator(root)) {
        if (e.path().filename() != "linked") {
            first = e.path() / "deep" / "same.txt";
            break;
        }
    }
    EXPECT_EQ(find_file_recursive(root, "same.txt"), first);
    EXPECT_EQ(find_file_recursive(root, "only-there.txt"), root / "linked" / "only-there.txt");
    EXPECT_EQ(find_file_recursive(root, "absent.txt"), std::nullopt);
    EXPECT_EQ(find_file_recursive(root, "deep"), std::nullopt);  // a folder is never the result
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::course_assets
