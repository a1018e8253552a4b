/*
 * Checks confine and its helpers against a real folder tree and against plain text. The fixture
 * builds a root with files, links that stay inside, links that lead out, one that leads nowhere
 * and one that leads to itself, next to files outside the root that must stay out of reach.
 * Results are turned into one string, either "ok" with the place reached or the error's
 * description, so that a table row can state its whole expectation. The name and prefix tests need
 * no files.
 */
#include "common/fs/confine.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace qv::fs {
namespace {

namespace stdfs = std::filesystem;
using namespace std::string_literals;

class Confine : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (stdfs::temp_directory_path() / "qv-confine-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so dir holds the real name only after
        // this call.
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        top = dir;
        // The root lies two levels down so that it has both a neighbour in courses and a settings
        // folder further up to lead out to.
        root = top / "courses" / "c1";
        stdfs::create_directories(root / "modules" / "m1");
        stdfs::create_directories(top / "settings");
        write(root / "modules" / "m1" / "starter.py");
        write(root / "readme.md");
        write(top / "settings" / "config.json");
        write(top / "courses" / "neighbour.txt");
        stdfs::create_directory_symlink(top / "settings", root / "starters");     // a folder link out
        stdfs::create_symlink(top / "settings" / "config.json", root / "key.json");  // a file link out
        // A relative target is taken from the folder that holds the link, so this one means
        // courses/neighbour.txt.
        stdfs::create_symlink("../neighbour.txt", root / "up.txt");                  // relative, out
        stdfs::create_directory_symlink("modules/m1", root / "current");            // stays inside
        stdfs::create_symlink("modules/none.py", root / "dangling.py");
        // The link names itself, so resolving it fails with ELOOP rather than ENOENT, and the
        // table expects "missing" instead of "outside".
        stdfs::create_symlink("loop", root / "loop");
    }
    // remove_all deletes links themselves and does not follow them.
    void TearDown() override { stdfs::remove_all(top); }

    static void write(const stdfs::path& p) { std::ofstream(p) << "x"; }

    stdfs::path top;
    stdfs::path root;
};

// The relative part is worked out from the text alone, so it also serves for paths that do not
// exist yet. The root itself comes out as "ok .".
std::string outcome(const Result<Confined, ConfineError>& r, const stdfs::path& real_root) {
    if (!r) return std::string(describe(r.error()));
    return "ok " + r->resolved.lexically_relative(real_root).string();
}

TEST_F(Confine, ResolvesBelowTheRootOrNamesWhy) {
    // Resolved first, because the temporary folder may itself be reached through a link, and the
    // resolved paths under test start at the real root.
    const stdfs::path real_root = *real_path(root);
    // data() is read up to its terminating NUL, which holds because describe returns views of
    // whole string literals.
    const std::string nul = describe(ConfineError::nul_byte).data(), rel = describe(ConfineError::not_relative).data(),
                      missing = describe(ConfineError::missing).data(), out = describe(ConfineError::outside).data();
    // Paths are std::string so that the rows with an s suffix keep the bytes after an embedded
    // NUL; a plain literal would be cut there and test another path.
    struct Case {
        std::string path;
        Leaf leaf;
        std::string outcome;
    } cases[] = {
        {"modules/m1/starter.py", Leaf::must_exist, "ok modules/m1/starter.py"},
        {"./modules//m1/./starter.py", Leaf::must_exist, "ok modules/m1/starter.py"},
        {"modules", Leaf::must_exist, "ok modules"},
        {"", Leaf::must_exist, "ok ."},
        {"current/starter.py", Leaf::must_exist, "ok modules/m1/starter.py"},  // a link that stays inside
        {"modules/m1/new.py", Leaf::may_be_missing, "ok modules/m1/new.py"},
        {"modules/new/deeper/x.py", Leaf::may_be_missing, "ok modules/new/deeper/x.py"},
        {"current/new.py", Leaf::may_be_missing, "ok modules/m1/new.py"},
        {"modules/m1/new.py", Leaf::must_exist, missing},
        {"readme.md/x", Leaf::must_exist, missing},
        {"readme.md/", Leaf::must_exist, missing},
        {"key.json/", Leaf::must_exist, out},
        {"current/", Leaf::must_exist, "ok modules/m1"},
        {"readme.md/x", Leaf::may_be_missing, missing},
        {"loop", Leaf::must_exist, missing},
        {"starters/config.json", Leaf::must_exist, out},  // a folder link to the settings folder
        {"starters/new.json", Leaf::may_be_missing, out},
        {"starters", Leaf::must_exist, out},
        {"key.json", Leaf::must_exist, out},  // a file link out
        {"up.txt", Leaf::must_exist, out},
        {"dangling.py", Leaf::must_exist, out},
        {"dangling.py", Leaf::may_be_missing, out},  // writing through it would create the target
        {"readme.md\0/../../../settings/config.json"s, Leaf::must_exist, nul},
        {"readme.md\0"s, Leaf::must_exist, nul},
        {"../neighbour.txt", Leaf::must_exist, rel},
        {"modules/../../neighbour.txt", Leaf::must_exist, rel},
        {"modules\\..\\readme.md", Leaf::must_exist, rel},
        {(top / "settings" / "config.json").string(), Leaf::must_exist, rel},
        {"\\etc", Leaf::must_exist, rel},
        {"C:/x", Leaf::must_exist, rel},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(confine(root, c.path, c.leaf), real_root), c.outcome) << c.path;
    }
    // The two members differ once a link is passed: path keeps "current" as given, while resolved
    // goes through modules/m1.
    auto ok = confine(root, "current/starter.py");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->path, root / "current" / "starter.py");
    EXPECT_EQ(describe(confine(top / "none", "x").error()), missing);
}

// A link at the root is followed, unlike one below it that leads out: the bound is the root's real
// path, so key.json is still refused through the alias.
TEST_F(Confine, TheRootMayItselfBeALink) {
    stdfs::create_directory_symlink(root, top / "alias");
    EXPECT_EQ(outcome(confine(top / "alias", "modules/m1/starter.py"), *real_path(root)), "ok modules/m1/starter.py");
    EXPECT_EQ(outcome(confine(top / "alias", "key.json"), *real_path(root)), describe(ConfineError::outside));
}

// A plain name is also a relative path, but not the reverse: "a/b" and "" are relative only. "1:"
// passes both since a drive prefix needs a letter.
TEST(ConfineNames, PlainNamesAndRelativePaths) {
    struct Case {
        std::string text;
        bool plain;
        bool relative;
    } cases[] = {
        {"c1", true, true},          {"", false, true},         {".", false, true},
        {"..", false, false},        {"a/b", false, true},      {"a\\b", false, true},
        {"C:", false, false},        {"c:x", false, false},     {"/abs", false, false},
        {"\\abs", false, false},     {"../x", false, false},    {"a/../b", false, false},
        {"a\\..\\b", false, false},  {"a/..b", false, true},    {"1:", true, true},
        {"c1\0"s, false, false},     {"a/\0b"s, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_plain_name(c.text), c.plain) << c.text;
        EXPECT_EQ(is_relative_inside(c.text), c.relative) << c.text;
    }
}

// The comparison is of text, so none of these paths has to exist.
TEST(ConfineNames, BelowComparesWholeComponents) {
    EXPECT_TRUE(is_below("/a/b", "/a/b"));
    EXPECT_TRUE(is_below("/a/b", "/a/b/c"));
    EXPECT_FALSE(is_below("/a/b", "/a/bc"));
    EXPECT_FALSE(is_below("/a/b", "/a"));
    EXPECT_TRUE(is_below("/", "/etc"));
}

}  // namespace
}  // namespace qv::fs
