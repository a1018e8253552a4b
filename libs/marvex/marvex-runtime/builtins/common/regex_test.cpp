/*
 * Runs patterns over small subjects and compares yes-or-no answers, spans, group names and error
 * texts with expected values. The iteration, switch and limit tests go through spans_of, which
 * compiles a pattern, drives a Matcher to its end and writes the outcome as text, so one string
 * comparison covers positions, groups and errors. Offsets count bytes, so a two-byte character
 * adds two.
 */
#include "marvex/marvex-runtime/builtins/common/regex.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace marvex_runtime::builtins::common::regex {
namespace {

TEST(Regex, SearchesUnanchoredWithAnchorsAndUnicode) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool found;
    };
    // The literal is split after \xA9 because a hex escape takes every hex digit that follows, and
    // the c would become part of it. The last row finds x right after an invalid byte.
    const Case cases[] = {
        {"b", "abc", true},   {"^b", "abc", false}, {"c$", "abc", true},   {"^a.c$", "a\xC3\xA9" "c", true},
        {"", "", true},       {"\\d+", "x12", true}, {"(?<n>x)\\k<n>", "xx", true}, {"(?=a)a", "ba", true},
        {"\\w", "\xC3\xA9", true}, {"x", "\xFF" "x", true},
    };
    for (const Case& c : cases) {
        auto r = Regex::compile(c.pattern);
        ASSERT_TRUE(r) << c.pattern;
        EXPECT_EQ(r->search(c.subject), c.found) << c.pattern << " in " << c.subject;
    }
}

TEST(Regex, CompileErrorsCarryMessageAndOffset) {
    auto r = Regex::compile("a(b");
    ASSERT_FALSE(r);
    // The missing parenthesis is noticed at the end of the three-byte pattern, hence offset 3.
    EXPECT_EQ(r.error().offset, 3u);
    EXPECT_NE(r.error().message.find("missing closing parenthesis"), std::string::npos) << r.error().message;
    EXPECT_EQ(r.error().text(), r.error().message + " at offset 3");
    EXPECT_FALSE(Regex::compile("[z-a]"));
}

TEST(Regex, OneCompiledPatternSearchesOnSeveralThreads) {
    auto r = Regex::compile("^v[0-9]+$");
    ASSERT_TRUE(r);
    // A copy shares the compiled code, and search() is const, so the threads need no lock.
    const Regex re = *r;
    std::vector<std::thread> threads;
    // Each thread adds to its own element, and the vector is not resized meanwhile; the sums are
    // read after the joins.
    std::vector<int> hits(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) hits[t] += re.search("v" + std::to_string(i)) ? 1 : 0;
        });
    }
    for (auto& th : threads) th.join();
    for (int h : hits) EXPECT_EQ(h, 1000);
}

// The spans of every match of `pattern` over `subject`, written "s-e" (groups after a colon, "_" for a
// group that took no part), or the error message.
std::string spans_of(const char* pattern, std::string_view subject, CompileOptions options = {},
                     MatchLimits limits = {}) {
    auto re = Regex::compile(pattern, options);
    if (!re) return "compile error: " + re.error().text();
    Matcher m(*re, limits);
    m.begin(subject);
    std::string out;
    while (true) {
        auto found = m.next();
        // Matches found before an error stay in the text, so a test can see how far the search
        // came.
        if (!found) return out + "error: " + found.error().message;
        if (!*found) return out;
        if (!out.empty()) out += ' ';
        for (size_t g = 0; g < m.groups().size(); ++g) {
            const Span s = m.groups()[g];
            // Writes a colon before group 1 and commas before later groups: (a)|(b) over "a" gives
            // "0-1:0-1,_".
            out += g == 0 ? "" : (g == 1 ? ":" : ",");
            out += s.took_part() ? std::to_string(s.start) + "-" + std::to_string(s.end) : "_";
        }
    }
}

TEST(Regex, IteratesWithoutEmptyMatchesAtThePreviousEnd) {
    struct Case {
        const char* pattern;
        const char* subject;
        const char* spans;
    };
    // The lazy a*? over "aa" shows the rule step by step: 0-0 is empty, so the next search at 0
    // must take a character and gives 0-1. At 1 an empty match would touch the previous end, so
    // 1-2 follows, and nothing is left at 2. In the lookbehind row, the group's span lies before
    // the match itself.
    const Case cases[] = {
        {"x*", "ab", "0-0 1-1 2-2"},
        {"a*", "ab", "0-1 2-2"},
        {"a*", "baaac", "0-0 1-4 5-5"},
        {"a*?", "aa", "0-0 0-1 1-2"},
        {"", "", "0-0"},
        {"b", "abcb", "1-2 3-4"},
        {"\\w+", "\xC3\xA9t\xC3\xA9 x", "0-5 6-7"},
        {"(a)|(b)", "ab", "0-1:0-1,_ 1-2:_,1-2"},
        {"(?<=(x))y", "xy", "1-2:0-1"},
        {"(a)(x)?", "a", "0-1:0-1,_"},
        {"a\\K", "aa", "1-1 2-2"},
        {"\\w", "\xFF" "ab\xFE", "1-2 2-3"},
    };
    for (const Case& c : cases) EXPECT_EQ(spans_of(c.pattern, c.subject), c.spans) << c.pattern << " in " << c.subject;
}

TEST(Regex, CompileSwitches) {
    EXPECT_EQ(spans_of("b", "aBb"), "2-3");
    EXPECT_EQ(spans_of("b", "aBb", {.caseless = true}), "1-2 2-3");
    // The small sigma matches both the capital and the final form, each two bytes long.
    EXPECT_EQ(spans_of("\\x{3C3}", "\xCE\xA3\xCF\x82", {.caseless = true}), "0-2 2-4");
    EXPECT_EQ(spans_of("^b$", "a\nb\nc"), "");
    EXPECT_EQ(spans_of("^b$", "a\nb\nc", {.multiline = true}), "2-3");
    EXPECT_EQ(spans_of("a.b", "a\nb"), "");
    EXPECT_EQ(spans_of("a.b", "a\nb", {.dotall = true}), "0-3");
}

TEST(Regex, GroupCountAndNames) {
    auto re = Regex::compile("(?<year>\\d+)-(\\d+)-(?<day>\\d+)(?:x)");
    ASSERT_TRUE(re);
    // The trailing (?:x) does not capture and is not counted.
    EXPECT_EQ(re->group_count(), 3u);
    const std::vector<std::string> names(re->group_names().begin(), re->group_names().end());
    EXPECT_EQ(names, (std::vector<std::string>{"", "year", "", "day"}));
    EXPECT_EQ(re->group_number("day"), 3u);
    EXPECT_EQ(re->group_number("month"), std::nullopt);
    EXPECT_EQ(re->group_number(""), std::nullopt);
    // (?J) permits the same name twice. The lookup returns the lower number, while group_names()
    // still lists the name at 2.
    auto dup = Regex::compile("(?J)(?<n>a)|(?<n>b)");
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->group_number("n"), 1u);
    EXPECT_EQ(dup->group_names()[2], "n");
}

// Limits end a runaway search with the engine's message; the search of the JIT code on a deep
// pattern moves to a stack of its own instead of failing.
TEST(Regex, LimitsAndDeepMatches) {
    // The final b keeps $ from matching, and the nested repeats can split forty letters in
    // exponentially many ways, so the search runs into the limit.
    const std::string runaway = std::string(40, 'a') + "b";
    EXPECT_EQ(spans_of("(a+)+$", runaway), "error: match limit exceeded");
    EXPECT_EQ(spans_of("(a+)+$", runaway, {}, {.match = 1000}), "error: match limit exceeded");
    // search() has no error to return, so the same reached limit comes out as false.
    EXPECT_FALSE(Regex::compile("(a+)+$")->search(runaway));
    // 400000 characters without a c: the first alternative fails after going through them, and the
    // second matches. Group 1 therefore takes no part, and group 2 keeps its last repeat,
    // 399999-400000.
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "ab";
    EXPECT_EQ(spans_of("(a|b)*c|(a|b)*$", deep), "0-400000:_,399999-400000");
    // With the matcher's own stack capped at 64 KiB the retry fails too, and its error is
    // reported.
    EXPECT_EQ(spans_of("(a|b)*c|(a|b)*$", deep, {}, {.jit_stack_bytes = 64 * 1024}), "error: JIT stack limit reached");
}

TEST(Regex, OneMatcherServesSeveralSubjects) {
    auto re = Regex::compile("\\d");
    ASSERT_TRUE(re);
    Matcher m(*re);
    int found = 0;
    // One digit, none and two digits add up to 3. The empty subject in the middle checks that
    // begin() restarts a finished matcher.
    for (const char* subject : {"a1", "", "22"}) {
        m.begin(subject);
        while (*m.next()) ++found;
    }
    EXPECT_EQ(found, 3);
    m.begin("x");
    EXPECT_FALSE(*m.next());
    // Asking again after the end still gives false, not an error or a new search.
    EXPECT_FALSE(*m.next());
}

}  // namespace
}  // namespace marvex_runtime::builtins::common::regex
