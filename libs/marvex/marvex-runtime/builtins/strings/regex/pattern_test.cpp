// The family's text steps on their own: word anchors in patterns, replacement templates and case
// adjustment.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/strings/regex/pattern.hpp"
#include "marvex/marvex-runtime/builtins/strings/regex/replacement.hpp"

namespace marvex_runtime::builtins::strings::regex {
namespace {

// In the expansion table, given is the template and expected the text it produces; in the other
// two, both are pattern or template text.
struct TextCase {
    const char* given;
    const char* expected;
};

// The rows pin how translate steps over units. Three backslashes and < are an escaped backslash,
// then an anchor. \c takes three bytes, so in \c\< the second backslash belongs to the control
// escape and < is left as plain text.
TEST(WordAnchors, OnlyUnescapedAnchorsOutsideClassesQuotesAndComments) {
    static constexpr TextCase kCases[] = {
        {"\\<c", "\\b(?=\\w)c"},
        {"t\\>", "t\\b(?<=\\w)"},
        {"\\<\\w+\\>", "\\b(?=\\w)\\w+\\b(?<=\\w)"},
        {"\\\\<", "\\\\<"},
        {"\\\\\\<", "\\\\\\b(?=\\w)"},
        {"[\\<]", "[\\<]"},
        {"[]\\<]\\<", "[]\\<]\\b(?=\\w)"},
        {"[^]\\>]", "[^]\\>]"},
        {"[[:alpha:]\\<]\\<", "[[:alpha:]\\<]\\b(?=\\w)"},
        {"[\\]\\<]", "[\\]\\<]"},
        {"\\Q\\<\\E\\<", "\\Q\\<\\E\\b(?=\\w)"},
        {"\\Q\\<", "\\Q\\<"},
        {"[\\Q]\\<\\E]\\<", "[\\Q]\\<\\E]\\b(?=\\w)"},
        {"(?#\\<)\\<", "(?#\\<)\\b(?=\\w)"},
        {"\\c\\<", "\\c\\<"},
        {"\\k<n>(?<n>a)<>", "\\k<n>(?<n>a)<>"},
        {"é\\<", "é\\b(?=\\w)"},
        {"\\", "\\"},
        {"", ""},
    };
    for (const TextCase& c : kCases) EXPECT_EQ(with_word_anchors(c.given), c.expected) << c.given;
}

// Braces are dropped even where the name then runs into the text after it: ${a}b becomes $ab. An
// unclosed ${a stays as written, and a doubled backslash gives one backslash, so the 1 after it is
// plain text.
TEST(ReplacementTemplate, TranslatesBackslashesAndBraces) {
    static constexpr TextCase kCases[] = {
        {"\\1", "$1"},       {"\\10", "$10"},   {"\\\\", "\\"},    {"\\\\1", "\\1"},  {"\\n", "\\n"},
        {"\\", "\\"},        {"${a}", "$a"},    {"${a}b", "$ab"},  {"${}x", "$x"},    {"${a", "${a"},
        {"$", "$"},          {"${", "${"},      {"${}", "$"},      {"$$", "$$"},      {"\\$1", "\\$1"},
        {"é\\2ü", "é$2ü"},
    };
    for (const TextCase& c : kCases) EXPECT_EQ(translate_replacement(c.given), c.expected) << c.given;
}

// Here braces do end a name: ${first}x gives ax, while $firstx asks for a group that does not
// exist and gives nothing.
TEST(ReplacementTemplate, ExpandsReferencesAgainstTheGroups) {
    const auto re = engine::Regex::compile("(?<first>a)(b)?(?<third>c)");
    ASSERT_TRUE(re);
    // The match is "ac" at byte 1 and group 2 takes no part, so $1$2$3 still gives ac. The leading
    // x shows that offsets count from the start of the text.
    const std::string text = "xac";
    engine::Matcher m(*re);
    // The groups read below are those of the match found by this first next().
    m.begin(text);
    ASSERT_TRUE(*m.next());
    static constexpr TextCase kCases[] = {
        {"$0", "ac"},       {"$1$2$3", "ac"},  {"$first-$third", "a-c"}, {"${first}x", "ax"},
        {"$firstx", ""},    {"$4", ""},        {"$+3", "$+3"},          {"${+3}", "c"},
        {"${first", "${first"}, {"$$1", "$1"}, {"$", "$"},               {"a$", "a$"},
        {"$00003", "c"},    {"${}", ""},       {"$-", "$-"},
    };
    for (const TextCase& c : kCases) {
        std::string out;
        ReplacementTemplate(c.given, *re).expand(text, m.groups(), out);
        EXPECT_EQ(out, c.expected) << c.given;
    }
}

// A lone capital counts as all upper case, so bc for A gives BC. For an initial capital the first
// letter is raised even behind a digit: 1xY for Ab gives 1Xy. Matched text without letters changes
// nothing, and the result may grow, as in STRASSE.
TEST(ReplacementCase, FollowsTheMatchedText) {
    struct Case {
        const char* expanded;
        const char* matched;
        const char* expected;
    };
    static constexpr Case kCases[] = {
        {"world", "Hello", "World"},   {"world", "HELLO", "WORLD"},   {"WORLD", "hello", "world"},
        {"world", "hELLO", "world"},   {"world", "123", "world"},     {"bc", "A", "BC"},
        {"straße", "ABC", "STRASSE"},  {"ΟΔΟΣ ΟΔΟΣ", "x", "οδος οδος"}, {"1xY", "Ab", "1Xy"},
        {"ǆx", "Éa", "Ǆx"},           {"ﬁx", "Ab", "FIx"},            {"wORLD", "Ñandú", "World"},
        {"x", "ªb", "x"},               {"mixed", "ªB", "mixed"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(adjust_replacement_case(c.expanded, c.matched), c.expected) << c.expanded << " for " << c.matched;
}

}  // namespace
}  // namespace marvex_runtime::builtins::strings::regex
