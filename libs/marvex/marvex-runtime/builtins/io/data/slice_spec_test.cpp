/*
 * Pins down how slice values become selections and how blocks are written and read through them.
 * The first test compares parsed ranges and exact error texts on a 10x4 shape; the second follows
 * values through a 3x4 payload, reusing the result of its first write for the later read. Indexes
 * in the specifications count from 1 with the end included, while the expected selections count
 * from 0 with the end left out.
 */
#include "marvex/marvex-runtime/builtins/io/data/slice_spec.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace marvex_runtime::builtins::io::data::slice_spec_test {
namespace {

using namespace marvex_runtime::testing;
namespace md = marvex_runtime::data;
using Dims = std::vector<std::uint64_t>;

Value tensor(std::vector<double> v, Shape shape) {
    return Value(*marvex_builtins::make_tensor(std::move(v), std::move(shape)));
}
Value cell(std::vector<Value> entries) {
    const uint64_t n = entries.size();
    return Value(*marvex_builtins::make_cell_array_handles_2d(std::move(entries), 1, n));
}
// A specification that parses by mistake comes back as "(parsed)", so the caller's comparison
// fails with a readable text instead of reaching for an error that is not there.
std::string slice_error(const Value& spec, const Dims& shape) {
    auto s = parse_slice_spec(spec, shape);
    if (s) return "(parsed)";
    EXPECT_EQ(s.error().identifier, "MARVEX:Data:Error");
    return s.error().message;
}

TEST(SliceSpec, ValuesToSelections) {
    const Dims shape{10, 4};
    EXPECT_EQ(*parse_slice_spec(str(":"), shape), (md::Selection{{0, 10}, {0, 4}}));
    // A cell shorter than the rank selects the remaining dimensions whole.
    EXPECT_EQ(*parse_slice_spec(cell({str(":")}), shape), (md::Selection{{0, 10}, {0, 4}}));
    // [2 5] becomes {1, 5}: the start drops by one and the inclusive end serves as the exclusive
    // one. The scalar 3 becomes {2, 3}.
    EXPECT_EQ(*parse_slice_spec(cell({tensor({2, 5}, {1, 2}), Value(3.0)}), shape), (md::Selection{{1, 5}, {2, 3}}));
    // The logical would be invalid as an entry, but it is the third one for a rank of two and so
    // is ignored.
    EXPECT_EQ(*parse_slice_spec(cell({Value(IntValue::u8(2)), tensor({1, 2}, {2, 1}), Value(true)}), shape),
              (md::Selection{{1, 2}, {0, 2}}));
    // A fractional index is cut, not rounded: 1.9 selects the first row.
    EXPECT_EQ(*parse_slice_spec(cell({Value(1.9)}), shape), (md::Selection{{0, 1}, {0, 4}}));
    // A dimension of length zero yields {0, 0} even for an entry that is refused elsewhere, as the
    // logical is further down.
    EXPECT_EQ(*parse_slice_spec(cell({Value(true), Value(2.0)}), Dims{0, 4}), (md::Selection{{0, 0}, {1, 2}}));

    const std::string not_cell = "INVALID_SLICE: slice must be a cell spec like {1:10, :} or ':'";
    const std::string dim = "INVALID_SLICE: dimension must be ':', scalar index, or [start end] range";
    // A char array ":" is not the string ":", neither as the whole specification nor as a cell
    // entry.
    EXPECT_EQ(slice_error(chars(":"), shape), not_cell);
    EXPECT_EQ(slice_error(str("all"), shape), not_cell);
    EXPECT_EQ(slice_error(Value(1.0), shape), not_cell);
    EXPECT_EQ(slice_error(cell({}), shape), "INVALID_SLICE: empty slice specification");
    // A list of indexes is not a range; only the two ends are accepted.
    EXPECT_EQ(slice_error(cell({tensor({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 10})}), shape), dim);
    EXPECT_EQ(slice_error(cell({tensor({1}, {1, 1})}), shape), dim);
    EXPECT_EQ(slice_error(cell({Value(true)}), shape), dim);
    EXPECT_EQ(slice_error(cell({chars(":")}), shape), dim);
    EXPECT_EQ(slice_error(cell({Value(11.0)}), shape), "INVALID_SLICE: index out of bounds");
    EXPECT_EQ(slice_error(cell({Value(std::nan(""))}), shape), "INVALID_SLICE: index out of bounds");
    EXPECT_EQ(slice_error(cell({Value(IntValue::u64(~0ull))}), shape), "INVALID_SLICE: index out of bounds");
    // The bounds are both valid here, but the start lies after the end. The next case fails
    // because indexes start at 1.
    EXPECT_EQ(slice_error(cell({tensor({4, 3}, {1, 2})}), shape), "INVALID_SLICE: range out of bounds");
    EXPECT_EQ(slice_error(cell({tensor({0, 3}, {1, 2})}), shape), "INVALID_SLICE: range out of bounds");
}

TEST(SliceSpec, BlockWritesAndReads) {
    md::DataArrayPayload zeros{"f64", {3, 4}, {std::vector<double>(12, 0.0)}};
    auto w = apply_slice_write(zeros, cell({tensor({1, 2}, {1, 2}), tensor({3, 4}, {1, 2})}),
                               tensor({1, 2, 3, 4}, {2, 2}));
    ASSERT_TRUE(w) << w.error().message;
    // Storage is column-major with 3 rows, so column 3 starts at offset 6 and column 4 at 9. Rows
    // 1 and 2 of them are offsets 6, 7, 9 and 10, which take 1, 2, 3, 4 in order.
    EXPECT_EQ(w->values.v, (std::vector<double>{0, 0, 0, 0, 0, 0, 1, 2, 0, 3, 4, 0}));
    EXPECT_EQ(zeros.values.v, std::vector<double>(12, 0.0));

    auto one = apply_slice_write(zeros, cell({Value(2.0), Value(3.0)}), Value(IntValue::i32(-7)));
    ASSERT_TRUE(one);
    // Row 2, column 3 is offset (2 - 1) + (3 - 1) * 3 = 7.
    EXPECT_EQ(one->values.v[7], -7.0);
    auto row = apply_slice_write(zeros, cell({Value(2.0), str(":")}), Value(5.0));
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().message, "SHAPE_MISMATCH: rhs shape [1, 1] must match target slice shape [1, 4]");
    auto text = apply_slice_write(zeros, str(":"), str("x"));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, "DataArray.write supports tensor or numeric scalar values");

    auto block = read_slice(*w, cell({str(":"), Value(4.0)}));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->shape, (Dims{3, 1}));
    // Column 4 is offsets 9 to 11 of the written payload: 3, 4 and the untouched 0.
    EXPECT_EQ(block->data, (std::vector<double>{3, 4, 0}));

    // An array with a zero-length dimension: ':' reads the empty block of its shape.
    md::DataArrayPayload empty{"f64", {0, 3}, {}};
    auto e = read_slice(empty, str(":"));
    ASSERT_TRUE(e) << e.error().message;
    EXPECT_EQ(e->shape, (Dims{0, 3}));
    EXPECT_TRUE(e->data.empty());
    EXPECT_TRUE(apply_slice_write(empty, str(":"), tensor({}, {0, 3})));
}

}  // namespace
}  // namespace marvex_runtime::builtins::io::data::slice_spec_test
