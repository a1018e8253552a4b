/*
 * Pins the behaviour of the text helpers: validation, lossy repair, trimming and two ways of
 * quoting. Non-ASCII inputs are spelled as byte escapes, so the results do not depend on how this
 * source is encoded. The last test sits outside the namespace and names its function in full.
 */
#include "common/text/utf8.hpp"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(Utf8, ValidityFollowsTheWellFormedTable) {
    // The bytes are a std::string, not a char pointer, so that the last case can carry a NUL: its
    // explicit length of 3 keeps a, NUL and b.
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xe4\xb8\xad\xe6\x96\x87", true},      // 中文
        {"\xf0\x9f\x98\x80", true},              // U+1F600
        {"\xc0\xaf", false},                     // overlong '/'
        {"\xe0\x80\xaf", false},                 // overlong
        {"\xed\xa0\x80", false},                 // surrogate U+D800
        {"\xf4\x90\x80\x80", false},             // above U+10FFFF
        {"\xe4\xb8", false},                     // truncated
        {"\xff", false},
        {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, LossyReplacesEachIllFormedSubpart) {
    // The literal is split because a hex escape takes every hex digit after it, and b is one.
    EXPECT_EQ(to_utf8_lossy("a\xff" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(to_utf8_lossy("\xe4\xb8" "x"), "\xEF\xBF\xBD" "x");  // truncated sequence: one replacement
    // 0xC0 can start no sequence and 0xAF is a lone continuation byte, so each gets its own
    // replacement.
    EXPECT_EQ(to_utf8_lossy("\xc0\xaf"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(to_utf8_lossy("\xe4\xb8\xad"), "\xe4\xb8\xad");
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  a b  ", "a b"},
        {"\t\r\n x\n", "x"},
        {"\xe3\x80\x80" "v1.2" "\xc2\xa0", "v1.2"},  // ideographic space, no-break space
        {"\xe2\x80\xa8" "x" "\xe2\x80\x89", "x"},    // line separator, thin space
        {"   ", ""},
        {"", ""},
        {"\xe2\x80\x8b" "x", "\xe2\x80\x8b" "x"},    // zero-width space is not white space
        {"x\xff ", "x\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Utf8, QuotedEscapesQuotesAndBackslashes) {
    EXPECT_EQ(quoted("/home/a b"), "\"/home/a b\"");
    EXPECT_EQ(quoted("C:\\Users\\\"x\""), "\"C:\\\\Users\\\\\\\"x\\\"\"");
}

}  // namespace
}  // namespace qv::text

TEST(DebugQuoted, EscapesQuotesBackslashesAndControlCharacters) {
    // The length of 14 counts the NUL and the two bytes of the final letter, which pass through
    // unescaped.
    EXPECT_EQ(qv::text::debug_quoted(std::string("a\"b\\c\n\r\t\0\x01\x1f\x7f\xc3\xa9", 14)),
              "\"a\\\"b\\\\c\\n\\r\\t\\0\\u{1}\\u{1f}\\u{7f}\xc3\xa9\"");
}
