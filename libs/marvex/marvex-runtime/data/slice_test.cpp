/*
 * Checks slice resolution, column-major numbering and block copies against results written out by
 * hand. The small builders make entries that are already classified, and doubles pass through
 * slice_index_from_double first, so NaN and huge values are seen to end as ordinary bounds errors.
 * The block test runs the calls in the order a caller needs: resolve the entries, compare the
 * block's shape with the extents, then write or read.
 */
#include "marvex/marvex-runtime/data/slice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace marvex_runtime::data {
namespace {

using Dims = std::vector<std::uint64_t>;
using K = SliceEntry::Kind;

SliceEntry idx(std::int64_t i) { return {K::Index, i, 0}; }
SliceEntry rng(std::int64_t a, std::int64_t b) { return {K::Range, a, b}; }
const SliceEntry kColon{K::Colon, 0, 0};
const SliceEntry kBad{K::Invalid, 0, 0};

TEST(Slice, SelectionsAgainstAShape) {
    const Dims shape{10, 4};
    struct Case {
        std::vector<SliceEntry> entries;
        Selection selection;  // empty: the message below
        std::string message;
    };
    // Against lengths 10 and 4, rng(2, 5) with idx(3) gives {1, 5} and {2, 3}. An Invalid entry
    // beyond the last dimension is ignored, but one that meets the length 4 fails. 1.9 truncates
    // to index 1, hence {0, 1}.
    const Case cases[] = {
        {{rng(2, 5), idx(3)}, {{1, 5}, {2, 3}}, ""},
        {{kColon}, {{0, 10}, {0, 4}}, ""},
        {{rng(3, 3), kColon, kBad, kBad}, {{2, 3}, {0, 4}}, ""},
        {{idx(slice_index_from_double(1.9))}, {{0, 1}, {0, 4}}, ""},
        {{rng(1, 10)}, {{0, 10}, {0, 4}}, ""},
        {{rng(4, 3)}, {}, "INVALID_SLICE: range out of bounds"},
        {{rng(0, 3)}, {}, "INVALID_SLICE: range out of bounds"},
        {{rng(1, 11)}, {}, "INVALID_SLICE: range out of bounds"},
        {{idx(11)}, {}, "INVALID_SLICE: index out of bounds"},
        {{idx(0)}, {}, "INVALID_SLICE: index out of bounds"},
        {{idx(slice_index_from_double(std::nan("")))}, {}, "INVALID_SLICE: index out of bounds"},
        {{idx(slice_index_from_double(-1e300))}, {}, "INVALID_SLICE: index out of bounds"},
        {{kColon, kBad}, {}, "INVALID_SLICE: dimension must be ':', scalar index, or [start end] range"},
        {{}, {}, "INVALID_SLICE: empty slice specification"},
    };
    for (const Case& c : cases) {
        auto s = selection_from_entries(c.entries, shape);
        // The message decides the branch, because an empty selection can also be a valid result,
        // as the rank-zero check further down shows.
        if (c.message.empty()) {
            ASSERT_TRUE(s) << s.error().message;
            EXPECT_EQ(*s, c.selection);
        } else {
            ASSERT_FALSE(s);
            EXPECT_EQ(s.error().message, c.message);
        }
    }
    EXPECT_EQ(selection_extents({{1, 5}, {2, 3}}), (Dims{4, 1}));
    EXPECT_EQ(slice_index_from_double(1e300), std::numeric_limits<std::int64_t>::max());

    // A dimension of length 0 is (0, 0) whatever its entry holds.
    auto z = selection_from_entries(std::vector<SliceEntry>{kBad, idx(2)}, Dims{0, 3});
    ASSERT_TRUE(z);
    EXPECT_EQ(*z, (Selection{{0, 0}, {1, 2}}));
    // With no dimensions the bad entry is never examined, but the entry list itself must still not
    // be empty.
    EXPECT_TRUE(selection_from_entries(std::vector<SliceEntry>{kBad}, Dims{})->empty());
}

TEST(Slice, IndexAndCounter) {
    EXPECT_EQ(*slice_linear_index({1, 2}, {3, 4}), 7u);
    EXPECT_EQ(slice_linear_index({1}, {3, 4}).error().message, "INVALID_SLICE: rank mismatch");
    // Coordinates are zero-based here, so 3 is already one past the end of a length of 3.
    EXPECT_EQ(slice_linear_index({3, 0}, {3, 4}).error().message, "INVALID_SLICE: index out of bounds");

    Dims counter{0, 0};
    // The starting position is recorded by hand, since the counter reports only the positions
    // after it.
    std::vector<Dims> seen{counter};
    while (advance_slice_counter(counter, {2, 2})) seen.push_back(counter);
    EXPECT_EQ(seen, (std::vector<Dims>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(counter, (Dims{0, 0}));
}

TEST(Slice, BlockReadsAndWrites) {
    // A 2x2 block through {[1 2], [3 4]} of a 3x4 array of zeros.
    const Dims shape{3, 4};
    std::vector<double> a(12, 0.0);
    const Selection sel = *selection_from_entries(std::vector<SliceEntry>{rng(1, 2), rng(3, 4)}, shape);
    ASSERT_TRUE(check_block_shape({2, 2}, selection_extents(sel)));
    const double block[] = {1, 2, 3, 4};
    write_selection(shape, a.data(), sel, block);
    // Column 3 starts at offset 6 and column 4 at 9, so rows 1 and 2 fill offsets 6, 7, 9 and 10,
    // while row 3 keeps its zeros at 8 and 11.
    EXPECT_EQ(a, (std::vector<double>{0, 0, 0, 0, 0, 0, 1, 2, 0, 3, 4, 0}));
    double back[4] = {};
    read_selection(shape, a.data(), sel, back);
    EXPECT_TRUE(std::equal(back, back + 4, block));

    const Selection row = *selection_from_entries(std::vector<SliceEntry>{idx(2), kColon}, shape);
    // A scalar index keeps its dimension with extent 1, and a 1x1 block is not spread over the
    // four columns.
    EXPECT_EQ(check_block_shape({1, 1}, selection_extents(row)).error().message,
              "SHAPE_MISMATCH: rhs shape [1, 1] must match target slice shape [1, 4]");
    // Trailing lengths of 1 count: the ranks must agree as well.
    EXPECT_FALSE(check_block_shape({2, 3}, {2, 3, 1}));

    // Selections with an empty extent visit nothing, even when other extents are not empty.
    std::vector<double> none;
    const Selection empty = whole_selection({3, 0});
    // Serves as the target of the read and the source of the write; it keeps its 5 only if the
    // read stores nothing.
    double sentinel = 5;
    read_selection({3, 0}, none.data(), empty, &sentinel);
    write_selection({3, 0}, none.data(), empty, &sentinel);
    EXPECT_EQ(sentinel, 5);
    EXPECT_EQ(selection_extents(whole_selection({0, 3})), (Dims{0, 3}));
}

}  // namespace
}  // namespace marvex_runtime::data
