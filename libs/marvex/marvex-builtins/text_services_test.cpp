// Full case mappings and character properties of the text services.
#include "marvex/marvex-builtins/text_services.hpp"

#include <gtest/gtest.h>

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_builtins {
namespace {

TEST(TextServicesTest, FullCaseMappings) {
    struct Case {
        const char* in;
        const char* lower;
        const char* upper;
    };
    const Case cases[] = {
        {"ABC def", "abc def", "ABC DEF"},
        {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},               // final sigma at the end of the word
        {"ΣΑΣ ΣΟΣ", "σας σος", "ΣΑΣ ΣΟΣ"},      // medial sigma inside, final at each word end
        {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},  // capital dotted I: two characters in lower case
        {"stra\xC3\x9F"
         "e",
         "stra\xC3\x9F"
         "e",
         "STRASSE"},
        {"\xFF"
         "A",
         "\xEF\xBF\xBD"
         "a",
         "\xEF\xBF\xBD"
         "A"},  // an invalid byte reads as U+FFFD
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unicode_full_lower(c.in), c.lower) << c.in;
        EXPECT_EQ(unicode_full_upper(c.in), c.upper) << c.in;
    }
}

TEST(TextServicesTest, PropertiesAndTrimming) {
    for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u00A0', U'\u2028', U'\u3000'})
        EXPECT_TRUE(is_white_space(c)) << static_cast<uint32_t>(c);
    EXPECT_FALSE(is_white_space(U'\u200B'));  // zero-width space has no White_Space property
    EXPECT_TRUE(is_alphabetic(U'\u00E9'));
    EXPECT_FALSE(is_alphabetic(U'1'));
    EXPECT_TRUE(is_uppercase(U'\u0391'));
    EXPECT_FALSE(is_uppercase(U'\u03B1'));
    EXPECT_EQ(trim_white_space("\xC2\xA0 x y\t\xE2\x80\xA8"), "x y");
    EXPECT_EQ(trim_white_space(" \n "), "");
    // Trimming reads the hand-kept space list: it must be the White_Space set.
    for (char32_t c = 0; c < 0x110000; ++c)
        ASSERT_EQ(is_unicode_space(c), is_white_space(c)) << static_cast<uint32_t>(c);
}

}  // namespace
}  // namespace marvex_builtins
