#include "marvex/marvex-builtins/text.hpp"

#include <gtest/gtest.h>

namespace marvex_builtins {
namespace {

TEST(Text, TrimRemovesUnicodeSpaceAtBothEndsOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"  ab c  ", "ab c"},
        {"\xE2\x80\xA8" "x\xE3\x80\x80", "x"},           // U+2028, U+3000
        {"\xC2\xA0\xC2\xA0", ""},                         // U+00A0 twice
        {"a\xC2\xA0", "a"},
        {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},         // U+200B is no space
        {"a \x80", "a \x80"},                             // a stray continuation byte ends nothing
        {"\xC3 ", "\xC3"},                                // a truncated sequence before a blank
        {"\xF0\x80\x80 a \xE2\x80", "\xF0\x80\x80 a \xE2\x80"},
        {" \xC3\xA9 ", "\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(trim_unicode_space(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace marvex_builtins
