/*
 * Checks the two course file commands and the recursive search on real folders and links in
 * temporary places. Each answer is flattened to one string, JSON text or "error: " and the
 * message, so that success, null and failure fit in the same tables. The courses are written
 * straight to disk, with no database record, since these functions look at the file system alone.
 */
#include "commands/course_assets.hpp"

#include "config/paths.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::commands::course_assets {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_test_file;
using namespace std::string_literals;

std::string text(const host::Outcome& o) { return o ? o->text() : "error: " + o.error(); }
// Goes through the same JSON encoder as the command, so escaping cannot make the two sides differ.
std::string quoted(const fs::path& p) { return host::json_string(p.string()).text(); }

TEST(CourseAssets, ResolvingAnswersExistingPathsOnly) {
    TempHome home;
    const fs::path course = config::courses_dir() / "c1";
    write_test_file(course / "media" / "v.mp4", "v");
    // A real file just outside the course: a refusal of "../secret.txt" below then cannot be
    // explained by a missing file.
    write_test_file(config::courses_dir() / "secret.txt", "s");
    EXPECT_EQ(text(resolve_asset_path("c1", "media/v.mp4")), quoted(course / "media/v.mp4"));
    EXPECT_EQ(text(resolve_asset_path("c1", "media")), quoted(course / "media"));
    // Asset paths are taken literally, spaces included, whereas read_starter trims its path.
    EXPECT_EQ(text(resolve_asset_path("c1", " media ")), "error: Asset not found:  media ");
    // The id is refused by itself, even though the path after it climbs back down towards the
    // course.
    EXPECT_EQ(text(resolve_asset_path("..", "courses/c1/media")), "error: Asset not found: courses/c1/media");
    EXPECT_EQ(text(resolve_asset_path("c1", "../secret.txt")), "error: Asset not found: ../secret.txt");
    // An absolute path is refused although it points into the course.
    EXPECT_EQ(text(resolve_asset_path("c1", (course / "media").string())),
              "error: Asset not found: " + (course / "media").string());
}

TEST(CourseAssets, StartersAreFoundByPathThenByName) {
    TempHome home;
    const fs::path course = config::courses_dir() / "c1";
    // The only starter.py in this course, so the search by name has one possible result whatever
    // the listing order.
    write_test_file(course / "modules" / "m1" / "s1" / "starter.py", "print('m1')\n");
    write_test_file(course / "notes" / "中文.m", "x = 1;");
    // A folder with a file-like name: it exists at its path, so the answer is a read error and not
    // null.
    fs::create_directories(course / "folder.py");
    // The byte 0xff can't occur in UTF-8, so opening works and the check of the text fails.
    write_test_file(course / "bad.py", "\xff");
    // The padded path shows trimming and then the fallback by name; "x/中文.m/." shows that a
    // closing "." is dropped before the name is taken.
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
    // Three files with the same name, each holding its folder's letter, so the name alone leaves
    // several candidates.
    for (const char* sub : {"a", "b", "c"}) write_test_file(root / sub / "deep" / "same.txt", sub);
    // The link has the device and inode of the root, which find_file_recursive marks as visited
    // before it starts.
    fs::create_symlink(root, root / "a" / "loop");           // a cycle back to the top
    fs::create_symlink(dir.path() / "outside", root / "linked");
    fs::create_symlink(root / "c", root / "a" / "to-c");  // a link inside is followed
    // The link "linked" was made before its target existed, which symlinks allow; from here on it
    // leads to a real file that must stay unfound.
    write_test_file(dir.path() / "outside" / "only-there.txt", "o");

    std::optional<fs::path> first;
    // Directory order is not specified, so the expected path is taken from a listing of the same
    // folder. "linked" is left out because the search does not enter it.
    for (const auto& e : fs::directory_iterator(root)) {
        if (e.path().filename() != "linked") {
            first = e.path() / "deep" / "same.txt";
            break;
        }
    }
    EXPECT_EQ(find_file_recursive(root, "same.txt"), first);
    EXPECT_EQ(find_file_recursive(root, "only-there.txt"), std::nullopt);  // behind a link leading out
    EXPECT_EQ(find_file_recursive(root, "absent.txt"), std::nullopt);
    EXPECT_EQ(find_file_recursive(root, "deep"), std::nullopt);  // a folder is never the result
}

// Links inside a course that lead out of it (to the settings file with the API key, or to another
// course), NUL bytes and absolute paths are answered as missing files; links inside are followed.
TEST(CourseAssets, PathsStayInsideTheCourse) {
    TempHome home;
    const fs::path course = config::courses_dir() / "c1";
    write_test_file(config::config_path(), R"({"llm":{"apiKey":"sk-secret"}})");
    write_test_file(course / "modules" / "m1" / "starter.py", "print(1)");
    write_test_file(config::courses_dir() / "c2" / "answer.py", "print(2)");
    // Through this link starters/config.json does exist, so the null below comes from the
    // confinement and not from a missing file.
    fs::create_directory_symlink(config::config_path().parent_path(), course / "starters");
    fs::create_symlink(config::config_path(), course / "key.json");
    // A relative target is resolved from the folder holding the link, so "../c2" means the
    // neighbouring course.
    fs::create_directory_symlink("../c2", course / "other");
    fs::create_directory_symlink("modules/m1", course / "current");
    // Here the course folder itself is the link; its id is a plain name, and confining it to the
    // courses folder is what refuses it.
    fs::create_directory_symlink(config::config_path().parent_path(), config::courses_dir() / "c3");
    const std::string key = config::config_path().string();
    // The fields are std::string and the literals carry the s suffix because a const char* would
    // end at the first NUL and lose the part under test.
    struct Case {
        std::string course_id;
        std::string path;
        std::string starter;  // read_starter's answer
        std::string asset;    // resolve_asset_path's answer
    } cases[] = {
        {"c1", "starters/config.json", "null", "error: Asset not found: starters/config.json"},
        {"c1", "starters", "null", "error: Asset not found: starters"},
        {"c1", "key.json", "null", "error: Asset not found: key.json"},
        {"c1", "other/answer.py", "null", "error: Asset not found: other/answer.py"},
        {"c3", "config.json", "null", "error: Asset not found: config.json"},  // the course folder itself
        {"c1", key, "null", "error: Asset not found: " + key},
        {"c1", "modules/m1/starter.py\0/../../../../config.json"s, "null",
         "error: Asset not found: " + "modules/m1/starter.py\0/../../../../config.json"s},
        {"c1", "modules/m1/starter.py\0.txt"s, "null", "error: Asset not found: modules/m1/starter.py\0.txt"s},
        {"c1\0"s, "modules/m1/starter.py", "null", "error: Asset not found: modules/m1/starter.py"},
        {"c1", "current/starter.py", R"x("print(1)")x", quoted(course / "current/starter.py")},
        {"c1", "modules/m1/starter.py", R"x("print(1)")x", quoted(course / "modules/m1/starter.py")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(read_starter(c.course_id, c.path)), c.starter) << c.path;
        EXPECT_EQ(text(resolve_asset_path(c.course_id, c.path)), c.asset) << c.path;
    }
    // A starter path leading out falls back to the search by name, which stays inside too.
    write_test_file(course / "notes" / "config.json", "{}");
    EXPECT_EQ(text(read_starter("c1", "starters/config.json")), R"("{}")");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::course_assets
