// Cells built into blocks: elements read back as pushed, in small cells and in cells of many huge
// blocks; what is taken out of a cell outlives it; writes unshare as anywhere else; blocks released
// from several threads at once.
#include "marvex/marvex-builtins/cell_builder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace marvex_builtins {
namespace {

std::u32string text_of(size_t i) {
    std::u32string t = U"row ";
    for (char c : std::to_string(i)) t.push_back(static_cast<char32_t>(c));
    if (i % 5 == 0) t += U"\u00E9\U0001F600";
    return t;
}

// Element i: a char row pushed as characters (empty for every 97th, longer than a block packs for
// every 1009th), else every third a string or a number.
Value expected(size_t i) {
    if (i % 97 == 0) return Value(make_char_row(""));
    if (i % 1009 == 0) return Value(std::move(make_char_array(CowVec<char32_t>::filled(1500, U'z'), 1, 1500)).value());
    if (i % 3 == 1) return Value::from_str("s" + std::to_string(i));
    if (i % 3 == 2) return Value(static_cast<double>(i));
    const std::u32string t = text_of(i);
    return Value(std::move(make_char_array(CowVec<char32_t>(t.begin(), t.end()), 1, t.size())).value());
}

Value build(size_t n, Shape shape) {
    CellBuilder b(n);
    for (size_t i = 0; i < n; ++i) {
        const Value v = expected(i);
        if (const auto* c = v.get_if<CharArray>()) {
            b.push_char_row(c->data.span());
        } else {
            b.push(v);
        }
    }
    return Value(std::move(b.finish(std::move(shape))).value());
}

TEST(CellBuilderTest, ElementsReadBackInOrder) {
    for (const size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8191}, size_t{8192}, size_t{30000}, size_t{70000}}) {
        const Value cell = build(n, {1, n});
        const CellArray& c = cell.as<CellArray>();
        ASSERT_EQ(c.data.size(), n);
        EXPECT_EQ(c.rows, 1u);
        EXPECT_EQ(c.cols, n);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(*c.data[i], expected(i)) << "element " << i << " of " << n;
    }
    const Value cube = build(24, {2, 3, 4});
    EXPECT_EQ(cube.as<CellArray>().shape, (Shape{2, 3, 4}));
    EXPECT_EQ(*cube.as<CellArray>().get(1, 2), expected(5));
}

TEST(CellBuilderTest, ShapeThatDoesNotFit) {
    CellBuilder b(3);
    for (int i = 0; i < 3; ++i) b.push_char_row(std::u32string_view(U"ab"));
    EXPECT_EQ(b.finish({2, 2}).error(), "Cell data length 3 doesn't match shape [2, 2] (4 elements)");
}

TEST(CellBuilderTest, WhatIsTakenOutOutlivesTheCell) {
    Value cell = build(20000, {20000, 1});
    const Value element = *cell.as<CellArray>().data[12];  // a char row in a block
    const GcPtr handle = cell.as<CellArray>().data[19998];
    const Value copy = cell;
    cell = Value();
    EXPECT_EQ(element, expected(12));
    EXPECT_EQ(*handle, expected(19998));
    EXPECT_EQ(*copy.as<CellArray>().data[12], expected(12));
}

TEST(CellBuilderTest, WritesUnshareCharRows) {
    const Value cell = build(10, {1, 10});
    Value row = *cell.as<CellArray>().data[3];
    EXPECT_TRUE(row.as<CharArray>().data.shares_buffer_with(cell.as<CellArray>().data[3]->as<CharArray>().data));
    row.as<CharArray>().data.mut()[0] = U'R';
    EXPECT_EQ(*cell.as<CellArray>().data[3], expected(3));
    EXPECT_EQ(row.as<CharArray>().data[0], U'R');
    // The last holder writes in place, within the block.
    CellBuilder b(1);
    b.push_char_row(std::u32string_view(U"abc"));
    Value only(std::move(b.finish({1, 1})).value());
    Value& inside = *only.as<CellArray>().data[0];
    const char32_t* before = inside.as<CharArray>().data.data();
    inside.as<CharArray>().data.mut()[1] = U'X';
    EXPECT_EQ(inside.as<CharArray>().data.data(), before);
    EXPECT_EQ(inside, Value(make_char_row("aXc")));
}

TEST(CellBuilderTest, BlocksReleasedFromSeveralThreads) {
    for (int round = 0; round < 3; ++round) {
        Value cell = build(50000, {50000, 1});
        std::vector<std::vector<Value>> parts(4);
        for (size_t i = 0; i < 50000; ++i) parts[i % 4].push_back(*cell.as<CellArray>().data[i]);
        cell = Value();
        std::vector<std::thread> threads;
        for (auto& part : parts) threads.emplace_back([&part] { part.clear(); });
        for (auto& t : threads) t.join();
    }
}

}  // namespace
}  // namespace marvex_builtins
