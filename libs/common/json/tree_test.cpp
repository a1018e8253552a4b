/*
 * Tests parse_tree through its results: node kinds and member order, error positions in text with
 * multi-byte characters, and the nesting limit.
 */
#include "common/json/tree.hpp"

#include <gtest/gtest.h>

#include "common/json/testing.hpp"

namespace qv::json {
namespace {

using Kind = Tree::Kind;

TEST(Tree, IntegersStayExactAndMembersAreSortedWithTheLastRepeatWinning) {
    auto t = parse_tree(R"({"b":[18446744073709551615,-9223372036854775808,1.5,-0],"a":1,"B":true,"a":"x"})");
    ASSERT_TRUE(t) << t.error().to_string();
    const Tree::Node& root = t->root();
    ASSERT_EQ(root.kind, Kind::Object);
    // Four members were written, but the repeated "a" counts once.
    ASSERT_EQ(root.count, 3u);
    const auto m = t->children(root);
    // Children alternate key and value, so member k has its key at 2k and its value at 2k + 1. "B"
    // (0x42) sorts before "a" (0x61).
    EXPECT_EQ(t->text(m[0]), "B");
    EXPECT_EQ(m[1].kind, Kind::True);
    EXPECT_EQ(t->text(m[2]), "a");
    EXPECT_EQ(t->text(m[3]), "x");
    EXPECT_EQ(t->text(m[4]), "b");
    const auto xs = t->children(m[5]);
    ASSERT_EQ(xs.size(), 4u);
    EXPECT_EQ(xs[0].kind, Kind::U64);
    EXPECT_EQ(xs[0].u64(), UINT64_MAX);
    EXPECT_EQ(xs[1].kind, Kind::I64);
    EXPECT_EQ(xs[1].i64(), INT64_MIN);
    EXPECT_EQ(xs[2].f64(), 1.5);
    EXPECT_EQ(xs[3].kind, Kind::F64);
    // Integer zero has no sign, so -0 is kept as a double; signbit is needed because -0.0 == 0.0.
    EXPECT_TRUE(std::signbit(xs[3].f64()));
}

TEST(Tree, ErrorsCountColumnsInCharacters) {
    auto t = parse_tree("{\"\xC3\xA9\xC3\xA9\": [1,\n \"\xE2\x82\xAC\", ]}");
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().to_string(), "trailing comma at line 2 column 7");
    auto u = parse_tree("[\"\xE2\x82\xAC\xE2\x82\xAC\" x]");
    EXPECT_EQ(u.error().to_string(), "expected `,` or `]` at line 1 column 7");
}

// Checks both sides of the limit: 127 levels parse and 128 are refused.
TEST(Tree, NestingStopsAt127Levels) {
    EXPECT_TRUE(parse_tree(testing::nested_text(127)));
    auto t = parse_tree(testing::nested_text(128));
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message, "recursion limit exceeded");
}

}  // namespace
}  // namespace qv::json
