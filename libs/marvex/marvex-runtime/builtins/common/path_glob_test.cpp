// The wildcard test, the listing order, one-name patterns and path patterns over a temporary tree.
#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"

#include <gtest/gtest.h>

#include "marvex/marvex-filesystem/test_support.hpp"

namespace marvex_runtime::builtins::common::path_glob {
namespace {

using marvex_filesystem::test_support::put;
using marvex_filesystem::test_support::TempDir;

// Names go in as raw bytes, so the cases also pin down how ASCII case, prefixes and non-ASCII
// bytes behave.
TEST(PathGlob, WildcardTestAndListingOrder) {
    for (std::string_view yes : {"a*", "?", "dir/*/x"}) EXPECT_TRUE(contains_wildcard(yes)) << yes;
    for (std::string_view no : {"[ab]", "{a,b}", ""}) EXPECT_FALSE(contains_wildcard(no)) << no;

    // The input order is scrambled on purpose: "readme" comes before "Readme", so a stable sort
    // that only folded case would leave them the wrong way round.
    std::vector<std::string> names{"readme", "b.txt", "data/", "Readme", "a.txt", "\xC3\xA9t\xC3\xA9", "data.csv", "A",
                                   "e",      "..",    ".",     "!x",     "Z1"};
    sort_listing(names);
    // "Readme" and "readme" tie once lowered, and the raw bytes decide, 'R' (0x52) before 'r'
    // (0x72). "data.csv" precedes "data/" because '.' is 0x2E and '/' is 0x2F. The accented name
    // comes last, which holds only if bytes compare as unsigned.
    EXPECT_EQ(names, (std::vector<std::string>{"!x", ".", "..", "A", "a.txt", "b.txt", "data.csv", "data/", "e",
                                               "Readme", "readme", "Z1", "\xC3\xA9t\xC3\xA9"}));
}

TEST(PathGlob, NamePatterns) {
    struct Case {
        std::string_view pattern, name;
        bool matches;
    };
    // "?" takes one whole character, so it covers the two bytes of the accented letter. A "]"
    // directly after "[" or "[!" is a set member, and a "-" just before the closing "]" stands for
    // itself. Unlike the listing order, matching is case-sensitive.
    const Case cases[] = {
        {"*.txt", "a.txt", true},
        {"*.txt", ".txt", true},
        {"*.txt", "a.txt.bak", false},
        {"a*b*c", "abbbc", true},
        {"a*b*c", "acb", false},
        {"*a*", "bab", true},
        {"?.m", "x.m", true},
        {"?.m", "\xC3\xA9.m", true},
        {"?.m", "xy.m", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[!a-c]x", "dx", true},
        {"[]]", "]", true},
        {"[!]]", "a", true},
        {"[a-]", "-", true},
        {"**", "anything", true},
        {"*", ".hidden", true},
        {"a?c*", "abc", true},
        {"A*", "a", false},
        {"*\xC3\xA9", "caf\xC3\xA9", true},
    };
    for (const Case& c : cases) {
        auto p = NamePattern::compile(c.pattern);
        ASSERT_TRUE(p) << c.pattern;
        EXPECT_EQ(p->matches(c.name), c.matches) << c.pattern << " ~ " << c.name;
    }
    struct Bad {
        std::string_view pattern;
        size_t position;
        std::string_view message;
    };
    // Positions are zero-based byte offsets: an unclosed set points at its "[", "a***" at the
    // third star (3), and "a**" at the first star (1).
    const Bad bad[] = {
        {"x[*", 1, "invalid range pattern"},
        {"a[!", 1, "invalid range pattern"},
        {"a***", 3, "wildcards are either regular `*` or recursive `**`"},
        {"a**", 1, "recursive wildcards must form a single path component"},
    };
    for (const Bad& b : bad) {
        auto p = NamePattern::compile(b.pattern);
        ASSERT_FALSE(p) << b.pattern;
        EXPECT_EQ(p.error().position, b.position) << b.pattern;
        EXPECT_EQ(p.error().message, b.message) << b.pattern;
    }
    EXPECT_EQ(NamePattern::compile("x[").error().description(),
              "Pattern syntax error near position 1: invalid range pattern");
}

TEST(PathGlob, PathPatternsWalkDepthFirstInByteOrder) {
    TempDir tmp;
    const std::string root = tmp.path().string();
    // These files come first because create_directory below makes only the last level and needs
    // "a" to exist.
    for (const char* f : {"b/x.m", "a/y.m", "a/x.m", "a/deep/z.m", "B/q.m", ".h/x.m", "top.m"}) put(tmp / f, "");
    std::filesystem::create_directory(tmp / "a" / "dir.m");

    // Cuts the root and its slash off each match, so the expectations do not depend on where the
    // temporary folder lies. The checks are EXPECT because ASSERT cannot be used in a lambda that
    // returns a value.
    auto run = [&](std::string_view pattern) {
        auto p = PathPattern::compile(root + "/" + std::string(pattern));
        EXPECT_TRUE(p) << pattern;
        auto m = p->matches();
        EXPECT_TRUE(m) << pattern;
        std::vector<std::string> out;
        for (auto& s : *m) out.push_back(s.substr(root.size() + 1));
        return out;
    };
    EXPECT_EQ(run("*/x.m"), (std::vector<std::string>{".h/x.m", "a/x.m", "b/x.m"}));
    EXPECT_EQ(run("a/*.m"), (std::vector<std::string>{"a/dir.m", "a/x.m", "a/y.m"}));
    // The trailing slash keeps folders only, dropping x.m and y.m, and is not repeated in the
    // match.
    EXPECT_EQ(run("a/*.m/"), std::vector<std::string>{"a/dir.m"});
    EXPECT_EQ(run("**/z.m"), std::vector<std::string>{"a/deep/z.m"});
    EXPECT_EQ(run("a//x*"), std::vector<std::string>{"a/x.m"});
    // A missing folder gives an empty list rather than a read error, as does a plain file used as
    // a folder in the last check.
    EXPECT_EQ(run("missing/*"), std::vector<std::string>{});
    // A component that begins with "." also matches the special names, "..", then ".".
    EXPECT_EQ(run(".*"), (std::vector<std::string>{"..", ".", ".h"}));
    EXPECT_EQ(run("top.m/*"), std::vector<std::string>{});
}

}  // namespace
}  // namespace marvex_runtime::builtins::common::path_glob
