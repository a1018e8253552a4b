/*
 * Checks the text reader through whole-value reads, direct skips and the separate depth scan,
 * comparing exact messages and positions. Columns in the expected errors count bytes from 1, up to
 * the faulty byte or the last byte read. The depth tests pin the limit from both sides, 127 levels
 * passing and 128 failing, and require the scan and the reader to report the same error.
 */
#include "common/json/record.hpp"
#include "common/json/testing.hpp"
#include "common/json/value_io.hpp"

#include <gtest/gtest.h>

namespace qv::json {
namespace {

// Reads any JSON value and returns the error text, or "" on success.
std::string read_error(std::string_view text) {
    // The whole text must be one value, so trailing content is reported as well.
    auto r = from_text<nlohmann::json>(text);
    return r ? "" : r.error().to_string();
}

// The table separates two kinds of position. A refused byte is named itself, as the '1' at column
// 6 of {"a" 1}, while a text that ends early gives the count of bytes read, down to column 0 for
// empty text.
TEST(TextSource, MalformedTextNamesTheProblemWithLineAndColumn) {
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}\n\n  ]", "trailing characters at line 3 column 3"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc3\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 7"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nul1", "expected ident at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1e999", "number out of range at line 1 column 5"},
        {"-1e999", "number out of range at line 1 column 6"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// The integers sit on the edges of the 64-bit types: UINT64_MAX and INT64_MIN stay integers, and
// one more than UINT64_MAX turns into a float. "-0" is a float because an integer cannot keep its
// sign.
TEST(TextSource, NumbersKeepTheirIntegerForm) {
    auto v = from_text<nlohmann::json>("[0,-0,18446744073709551615,-9223372036854775808,18446744073709551616,1e-400,"
                                       "1.5,\"\\u00e9\\ud83d\\ude00\"]");
    ASSERT_TRUE(v) << v.error().to_string();
    const auto& a = *v;
    EXPECT_TRUE(a[0].is_number_unsigned());
    EXPECT_TRUE(a[1].is_number_float());
    EXPECT_EQ(a[2].get<std::uint64_t>(), UINT64_MAX);
    EXPECT_EQ(a[3].get<std::int64_t>(), INT64_MIN);
    EXPECT_TRUE(a[4].is_number_float());
    EXPECT_EQ(a[5].get<double>(), 0.0);
    // One two-byte character and one surrogate pair: U+00E9 becomes C3 A9, and d83d with de00
    // joins to U+1F600, F0 9F 98 80.
    EXPECT_EQ(a[7].get<std::string>(), "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(TextSource, ReadValuesNestTo127LevelsAndSkippedValuesToAnyDepth) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(read_error(nested(127)), "");
    EXPECT_EQ(read_error(nested(128)), "recursion limit exceeded at line 1 column 128");

    // Deep enough that a skip with one call per level would risk running out of stack.
    std::string deep = nested(200000);
    TextSource s(deep);
    EXPECT_TRUE(s.skip_value());
    EXPECT_TRUE(s.finish());

    // The failing path has to cope with a full stack of open containers too, here 50000 of them
    // when the 'x' is refused.
    std::string unclosed = std::string(50000, '[') + "x";
    TextSource bad(unclosed);
    EXPECT_FALSE(bad.skip_value());
}

// A skipped value is never built, so these faults would go unnoticed if skipping merely matched
// brackets. The cases cover commas, keys, escapes, number form and UTF-8.
TEST(TextSource, SkippingChecksWellFormedness) {
    for (const char* text : {"[1,]", "{\"a\"}", "{\"a\":1,}", "[\"\\q\"]", "[01]", "{,}", "[1 2]", "\"\xff\""}) {
        TextSource s(text);
        EXPECT_FALSE(s.skip_value()) << text;
    }
    TextSource ok(R"({"a":[1,{"b":null,"c":"\u00e9"}],"d":-1.5e3,"e":{}})");
    EXPECT_TRUE(ok.skip_value());
    EXPECT_TRUE(ok.finish());
}

TEST(Depth, OnlyBracketsOutsideStringsCount) {
    constexpr std::size_t none = std::string_view::npos;
    // Three objects that open with {"a": at five bytes a level, so the third brace is at offset
    // 10, the answer expected for limit 2.
    const std::string deep_objects = testing::nested_text(3, "1", "a");
    struct Case {
        std::string text;
        std::size_t limit;
        std::size_t at;
    } cases[] = {
        {"[[]]", 2, none},
        {"[[[]]]", 2, 2},
        {"[[],[],[[]]]", 2, 8},
        // Closed levels no longer count; a stray closer counts for nothing.
        {"[[]][[]]]]][[]]", 2, none},
        {deep_objects, 3, none},
        {deep_objects, 2, 10},
        // Brackets inside strings, escaped quotes and backslashes included, are text.
        {R"(["[[[{{{", "\"[[[", "\\", [1]])", 1, 26},
        {R"(["\\"[[])", 1, 5},
        {"\"[[[", 0, none},
        {"x\\", 0, none},
        {"", 0, none},
    };
    // Offsets count from 0, unlike the columns in errors: in "[[],[],[[]]]" the first bracket at
    // level 3 is at offset 8.
    for (const auto& c : cases) EXPECT_EQ(too_deep_at(c.text, c.limit), c.at) << c.text;
}

// The check fails exactly where the record reader stops, with its error.
TEST(Depth, CheckGivesTheReadersError) {
    // Besides the plain case, the limit is passed on a second line. With "[\n  " in front, level
    // 128 is the 127th bracket after two spaces, column 129; with an object as level 1 it is
    // column 127.
    for (const std::string& text : {std::string(128, '[') + std::string(128, ']'),
                                    "[\n  " + std::string(200, '[') + "\n]", "{\"a\":\n" + std::string(130, '[')}) {
        // Compares message, line and column together, as JsonError's equality covers its three
        // fields.
        EXPECT_EQ(check_depth(text).error(), from_text<nlohmann::json>(text).error()) << text;
    }
    EXPECT_TRUE(check_depth(testing::nested_text(127)));
}

// Text from outside at any depth: refused by each reader before a value is built; 127 levels read.
TEST(Depth, ValueReadersRefuseDeepText) {
    // Each object level takes the five bytes {"a": so 127 levels fill 635 bytes and the brace of
    // level 128 is at column 636.
    const std::pair<std::string, const char*> cases[] = {
        {testing::nested_text(1000000), "recursion limit exceeded at line 1 column 128"},
        {testing::nested_text(1000000, "1", "a"), "recursion limit exceeded at line 1 column 636"}};
    for (const auto& [deep, error] : cases) {
        EXPECT_TRUE(parse_or_discarded(deep).is_discarded());
        EXPECT_FALSE(accepts(deep));
        EXPECT_EQ(parse_checked(deep).error(), error);
    }
    // The same three readers must still take the deepest allowed text, so a limit that is one too
    // strict fails here.
    const std::string fits = testing::nested_text(127);
    EXPECT_TRUE(parse_or_discarded(fits).is_array());
    EXPECT_TRUE(accepts(fits));
    EXPECT_TRUE(parse_checked(fits));
    // Other faults keep the parser's own text.
    EXPECT_EQ(parse_checked("[1,]").error().find("[json.exception.parse_error.101]"), 0u);
}

}  // namespace
}  // namespace qv::json
