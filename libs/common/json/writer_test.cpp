/*
 * Tests the number formatters against a table of expected texts, then the writer: escaping,
 * compact output, very deep values and pretty layout. Most cases compare complete output, so a
 * misplaced comma or space fails them.
 */
#include "common/json/number_text.hpp"
#include "common/json/testing.hpp"
#include "common/json/writer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace qv::json {
namespace {

// Each row gives one double in three forms. The JSON form switches to an exponent between 1e15 and
// 1e16 and between 1e-5 and 1e-7, and writes null for non-finite values; the other two spell out
// all digits, and the plain one drops a trailing ".0".
TEST(NumberText, ShortestRoundTripForms) {
    struct Case {
        double v;
        const char* json;
        const char* positional;
        const char* plain;
    } cases[] = {
        {1.0, "1.0", "1.0", "1"},
        {-0.0, "-0.0", "-0.0", "-0"},
        {0.5, "0.5", "0.5", "0.5"},
        {0.1, "0.1", "0.1", "0.1"},
        {0.25, "0.25", "0.25", "0.25"},
        {-2.5, "-2.5", "-2.5", "-2.5"},
        {1e15, "1000000000000000.0", "1000000000000000.0", "1000000000000000"},
        {1e16, "1e16", "10000000000000000.0", "10000000000000000"},
        {1.5e16, "1.5e16", "15000000000000000.0", "15000000000000000"},
        {1e21, "1e21", "1000000000000000000000.0", "1000000000000000000000"},
        {1e-5, "0.00001", "0.00001", "0.00001"},
        {1e-7, "1e-7", "0.0000001", "0.0000001"},
        {1.25e-7, "1.25e-7", "0.000000125", "0.000000125"},
        {123.456, "123.456", "123.456", "123.456"},
        {5e-324, "5e-324", nullptr, nullptr},
        {1.7976931348623157e308, "1.7976931348623157e308", nullptr, nullptr},
        {std::nan(""), "null", "NaN", "NaN"},
        {std::numeric_limits<double>::infinity(), "null", "inf", "inf"},
        {-std::numeric_limits<double>::infinity(), "null", "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_f64(c.v), c.json) << c.v;
        // Null marks the extreme magnitudes, whose positional and plain texts are not spelled out
        // in the table.
        if (c.positional) {
            EXPECT_EQ(format_f64_positional(c.v), c.positional) << c.v;
        }
        if (c.plain) {
            EXPECT_EQ(format_f64_plain(c.v), c.plain) << c.v;
        }
        // Reading the text back must give exactly the same double, also for the rows without a
        // plain text. NaN and the infinities are left out, as their JSON form is null.
        if (std::isfinite(c.v)) {
            EXPECT_EQ(std::strtod(format_f64(c.v).c_str(), nullptr), c.v);
            EXPECT_EQ(std::strtod(format_f64_plain(c.v).c_str(), nullptr), c.v);
        }
    }
}

TEST(Writer, EscapesOnlyWhatJsonRequires) {
    std::string out;
    // 16 bytes: five printable ones, seven control characters, a slash and one three-byte
    // character. The slash and that character must come through unescaped.
    append_escaped(out, std::string("a\"b\\c\b\t\n\f\r\x01\x1f/\xe4\xb8\xad", 16));
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f/\xe4\xb8\xad\"");
}

TEST(Writer, ValuesAreCompactWithKeysInByteOrder) {
    // The escaped key is é, whose first UTF-8 byte is 0xC3, so it sorts after the ASCII keys; 2.0
    // must keep its fraction to stay a float.
    auto v = nlohmann::json::parse(R"({"b":1,"a":[true,null,-3,2.0,"x"],"B":{}, "\u00e9":[]})");
    EXPECT_EQ(to_text(v), R"({"B":{},"a":[true,null,-3,2.0,"x"],"b":1,"é":[]})");
}

TEST(Writer, ValuesOfAnyDepthAreWrittenWithoutRecursion) {
    // Deep enough that one call frame per level would be expected to exhaust an ordinary call
    // stack.
    constexpr std::size_t depth = 1'000'000;
    EXPECT_EQ(to_text(testing::nested(depth, 1)), testing::nested_text(depth, "1"));
    std::string objects;
    // Builds the expected object text by hand: a million openings, the innermost string, then as
    // many closing braces.
    for (std::size_t k = 0; k < depth; ++k) objects += R"({"k":)";
    objects += R"("x")" + std::string(depth, '}');
    EXPECT_EQ(to_text(testing::nested(depth, "x", "k")), objects);
    // Mixed containers close in order; parsing (iterative in the parser) gives the same text back.
    const std::string mixed = to_text(testing::nested(depth, testing::nested(3, {1, 2}, "a")));
    EXPECT_EQ(to_text(nlohmann::json::parse(mixed)), mixed);
}

TEST(Writer, PrettyUsesTwoSpaceIndentation) {
    std::string out;
    Writer w(out, true);
    w.begin_object();
    w.key("llm");
    w.begin_object();
    w.key("model");
    w.string("m");
    w.end_object();
    w.key("list");
    w.begin_array();
    // Two containers are open here, the root object and the list, so the number is indented by 2 *
    // 2 = 4 spaces.
    w.u64(1);
    // An empty array as second element gets its comma and line break from before_value(), yet
    // closes as [] with no break inside.
    w.begin_array();
    w.end_array();
    w.end_array();
    w.key("empty");
    w.begin_object();
    w.end_object();
    w.end_object();
    EXPECT_EQ(out, "{\n  \"llm\": {\n    \"model\": \"m\"\n  },\n  \"list\": [\n    1,\n    []\n  ],\n  \"empty\": {}\n}");
}

}  // namespace
}  // namespace qv::json
