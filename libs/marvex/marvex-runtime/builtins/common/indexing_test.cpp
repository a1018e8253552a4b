/*
 * Runs perform_indexing over tables of values, subscripts and expected results, and checks the
 * shape rule of normalize_dims. A table row is a Case that goes through check, which compares
 * either the value read or the error's exact message and identifier. Subscripts are 1-based
 * doubles, so the tables also pin how fractions, NaN and huge numbers are treated. The tests share
 * helpers but no mutable state. Reading device arrays needs a provider, so that test sets up its
 * fake one before it uploads anything.
 */
#include "marvex/marvex-runtime/builtins/common/indexing.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::builtins::common {
namespace {

using namespace marvex_builtins;

const double kNaN = std::nan("");

// Fills the tensor with 1 to n, so under column-major order an element's value equals its linear
// index and a wrong offset shows up as a wrong number. The result of make_tensor is dereferenced
// unchecked, so n must fit the shape.
Value tensor(uint64_t n, Shape shape) {
    std::vector<double> data(n);
    for (uint64_t k = 0; k < n; ++k) data[k] = static_cast<double>(k + 1);
    return Value(*make_tensor(std::move(data), std::move(shape)));
}

// Expected outcome of one indexing call: a value, or an error's message and identifier.
struct Outcome {
    std::optional<Value> value;
    std::string message;
    // Compared even when it is nullopt: a row that gives no identifier demands an error that has
    // none.
    std::optional<std::string> identifier;

    static Outcome ok(Value v) { return {std::move(v), "", std::nullopt}; }
    static Outcome err(std::string m, std::optional<std::string> id = std::nullopt) {
        return {std::nullopt, std::move(m), std::move(id)};
    }
};

struct Case {
    Value v;
    // The raw subscripts, passed on without rounding; an empty list is a case of its own.
    std::vector<double> subs;
    Outcome want;
};

// A failed ASSERT returns from this function only, so the caller's loop still goes on to the
// remaining rows. That is why each message carries the value and its subscripts: nothing else
// tells which row failed.
void check(const Case& c) {
    std::string where = c.v.fmt_debug() + " (";
    for (double s : c.subs) where += std::to_string(s) + " ";
    where += ")";
    auto r = perform_indexing(c.v, c.subs);
    if (c.want.value) {
        // Has to be fatal, since the next line dereferences the result.
        ASSERT_TRUE(r) << where << ": " << r.error().message;
        EXPECT_EQ(*r, *c.want.value) << where;
    } else {
        ASSERT_FALSE(r) << where;
        EXPECT_EQ(r.error().message, c.want.message) << where;
        EXPECT_EQ(r.error().identifier, c.want.identifier) << where;
    }
}

constexpr const char* kBounds = "Marvex:IndexOutOfBounds";
constexpr const char* kSlice = "Marvex:SliceNonTensor";

TEST(PerformIndexingTest, RealAndComplexTensors) {
    // With three rows, (2.7, 4) truncates to (2, 4) and reads 2 + 3 * 3 = 11. When both subscripts
    // are bad, as in (0, 9), the row is the one reported.
    const Value m34 = tensor(12, {3, 4});
    // Linear subscripts that are no valid index turn into one that fails the range check: -2, 0.5
    // and NaN are reported as 0, and 1e30 as the largest 64-bit unsigned number.
    const Value r5 = tensor(5, {1, 5});
    const Value one_entry = tensor(5, {5});
    // Two subscripts see only the first page: (2, 3) reads 2 + 2 * 2 = 6, while column 4 fails
    // although the tensor has 24 elements.
    const Value cube = tensor(24, {2, 3, 4});
    // Real and imaginary parts have opposite signs, so a dropped or swapped part cannot go
    // unnoticed. Element (2, 2) is the fourth entry, 4 - 4i.
    const Value z = Value(*make_complex_tensor({{1, -1}, {2, -2}, {3, -3}, {4, -4}}, {2, 2}));
    for (const Case& c : std::vector<Case>{
             {m34, {2.7, 4}, Outcome::ok(Value(11.0))},
             {m34, {4, 1}, Outcome::err("Row index 4 out of bounds (1 to 3)", kBounds)},
             {m34, {1, 5}, Outcome::err("Column index 5 out of bounds (1 to 4)", kBounds)},
             {m34, {0, 9}, Outcome::err("Row index 0 out of bounds (1 to 3)", kBounds)},
             {m34, {12}, Outcome::ok(Value(12.0))},
             {r5, {6}, Outcome::err("Index 6 out of bounds (1 to 5)", kBounds)},
             {r5, {-2}, Outcome::err("Index 0 out of bounds (1 to 5)", kBounds)},
             {r5, {0.5}, Outcome::err("Index 0 out of bounds (1 to 5)", kBounds)},
             {r5, {kNaN}, Outcome::err("Index 0 out of bounds (1 to 5)", kBounds)},
             {r5, {1e30}, Outcome::err("Index 18446744073709551615 out of bounds (1 to 5)", kBounds)},
             // A one-entry shape [n] is 1-by-n.
             {one_entry, {1, 5}, Outcome::ok(Value(5.0))},
             {one_entry, {5, 1}, Outcome::err("Row index 5 out of bounds (1 to 1)", kBounds)},
             {tensor(1, {}), {1, 1}, Outcome::ok(Value(1.0))},
             // Later dimensions are not folded into the columns; linear indices reach every page.
             {cube, {1, 4}, Outcome::err("Column index 4 out of bounds (1 to 3)", kBounds)},
             {cube, {2, 3}, Outcome::ok(Value(6.0))},
             {cube, {24}, Outcome::ok(Value(24.0))},
             {tensor(0, {0, 3}), {1}, Outcome::err("Index 1 out of bounds (1 to 0)", kBounds)},
             {m34, {}, Outcome::err("At least one index is required")},
             {m34, {1, 1, 1}, Outcome::err("Tensors support 1 or 2 indices, got 3")},
             {z, {2, 2}, Outcome::ok(Value::complex(4, -4))},
             {z, {2}, Outcome::ok(Value::complex(2, -2))},
             {z, {3, 1}, Outcome::err("Row index 3 out of bounds (1 to 2)", kBounds)},
             {z, {5}, Outcome::err("Index 5 out of bounds (1 to 4)", kBounds)},
             {z, {1, 1, 1, 1}, Outcome::err("Complex tensors support 1 or 2 indices, got 4")},
         }) {
        check(c);
    }
}

TEST(PerformIndexingTest, StringArrays) {
    // 2-by-2, column-major: a b in the first column, c d in the second.
    const Value s(*make_string_array({"a", "b", "c", "d"}, {2, 2}));
    for (const Case& c : std::vector<Case>{
             {s, {2}, Outcome::ok(Value::from_str("b"))},
             {s, {1, 2}, Outcome::ok(Value::from_str("c"))},
             {s, {5}, Outcome::err("Index 5 out of bounds (1 to 4)", kBounds)},
             {s, {3, 1}, Outcome::err("StringArray subscript out of bounds", kBounds)},
             {s, {1, 0}, Outcome::err("StringArray subscript out of bounds", kBounds)},
             {s, {}, Outcome::err("At least one index is required")},
             {s, {1, 1, 1}, Outcome::err("StringArray supports 1 or 2 indices, got 3")},
         }) {
        check(c);
    }
}

// Linear indices count down the columns although the cells are stored by rows, so they must be
// converted. In the 2-by-3 cell, linear 2 is offset 1: row 1 % 2 = 1, column 1 / 2 = 0, stored at
// 1 * 3 + 0 = 3, which is "d".
TEST(PerformIndexingTest, CellArraysIndexColumnMajorOverRowMajorStorage) {
    // 2-by-3 cell stored row by row: first row a b c, second row d e f.
    auto text = [](const char* t) { return Value::from_str(t); };
    const Value cell(
        *make_cell_array_handles_2d({text("a"), text("b"), text("c"), text("d"), text("e"), text("f")}, 2, 3));
    // 2-by-2-by-2 cell: each page stored row by row.
    std::vector<Value> pages;
    for (int k = 1; k <= 8; ++k) pages.push_back(Value(static_cast<double>(k)));
    // The conversion is done within a page. Linear 7 is offset 6, that is offset 2 of the second
    // page: first row, second column, which holds 6.
    const Value stack(*make_cell_array_handles(std::move(pages), {2, 2, 2}));
    // A one-entry shape counts as 1-by-n for cells too, so (2) and (1, 2) reach the same element.
    const Value row(*make_cell_array_handles({text("x"), text("y")}, {2}));
    // A null handle reads as the empty matrix and is not an error.
    const Value with_null(*make_cell_array({GcPtr()}, {1, 1}));
    // Cells have identifiers of their own, one for a linear index and another for a pair, so
    // kBounds does not match here.
    const char* cell_bounds = "Marvex:CellIndexOutOfBounds";
    for (const Case& c : std::vector<Case>{
             {cell, {2, 1}, Outcome::ok(text("d"))},
             {cell, {1, 3}, Outcome::ok(text("c"))},
             {cell, {1}, Outcome::ok(text("a"))},
             {cell, {2}, Outcome::ok(text("d"))},  // second row, first column
             {cell, {3}, Outcome::ok(text("b"))},
             {cell, {6}, Outcome::ok(text("f"))},
             {cell, {7}, Outcome::err("Cell index 7 out of bounds (1 to 6)", cell_bounds)},
             {cell, {0}, Outcome::err("Cell index 0 out of bounds (1 to 6)", cell_bounds)},
             {cell, {3, 1}, Outcome::err("Cell subscript out of bounds", "Marvex:CellSubscriptOutOfBounds")},
             {cell, {1, 4}, Outcome::err("Cell subscript out of bounds", "Marvex:CellSubscriptOutOfBounds")},
             {cell, {}, Outcome::err("At least one index is required")},
             {cell, {1, 1, 1}, Outcome::err("Cell arrays support 1 or 2 indices, got 3")},
             // page 2 holds 5 6 / 7 8: linear 6 is its second row, first column
             {stack, {6}, Outcome::ok(Value(7.0))},
             {stack, {7}, Outcome::ok(Value(6.0))},
             {row, {2}, Outcome::ok(text("y"))},
             {row, {1, 2}, Outcome::ok(text("y"))},
             {with_null, {1}, Outcome::ok(empty_matrix_value())},
         }) {
        check(c);
    }
}

TEST(PerformIndexingTest, ScalarsStructsAndUnindexableKinds) {
    // A struct acts as a 1-by-1 array: (1) and (1, 1) give back the whole struct, and a wrong
    // number of subscripts gets the same bounds error as a wrong position.
    StructValue s;
    s.insert("a", Value(1.0));
    const Value st(s);
    const Value chars(*make_char_array({U'h', U'i'}, 1, 2));
    const Value logical(*make_logical_array({1, 0}, {1, 2}));
    // The message embeds the value's debug text, so the expectation is built from the same value
    // that is indexed.
    auto cannot = [](const Value& v) { return Outcome::err("Cannot index value of type " + v.fmt_debug(), kSlice); };
    // Numeric scalars accept a single subscript equal to 1. Unlike the tensor rows, 1.5 is refused
    // here and not truncated to 1. Char and logical arrays, logical scalars, strings and complex
    // scalars are refused even for index 1.
    for (const Case& c : std::vector<Case>{
             {Value(7.0), {1}, Outcome::ok(Value(7.0))},
             {Value(IntValue::u8(9)), {1}, Outcome::ok(Value(IntValue::u8(9)))},
             {Value(7.0), {1.5}, Outcome::err("Slicing only supported on tensors", kSlice)},
             {Value(7.0), {1, 1}, Outcome::err("Slicing only supported on tensors", kSlice)},
             {Value(7.0), {}, Outcome::err("Slicing only supported on tensors", kSlice)},
             {st, {1, 1}, Outcome::ok(st)},
             {st, {1}, Outcome::ok(st)},
             {st, {2}, Outcome::err("Struct subscript out of bounds", kBounds)},
             {st, {}, Outcome::err("Struct subscript out of bounds", kBounds)},
             {st, {1, 1, 1}, Outcome::err("Struct subscript out of bounds", kBounds)},
             {chars, {1}, cannot(chars)},
             {logical, {1}, cannot(logical)},
             {Value(true), {1}, cannot(Value(true))},
             {Value::from_str("s"), {1}, cannot(Value::from_str("s"))},
             {Value::complex(1, 2), {1}, cannot(Value::complex(1, 2))},
         }) {
        check(c);
    }
}

TEST(PerformIndexingTest, DeviceArraysWithoutProvider) {
    const Value h(GpuTensorHandle{{2, 2}, 0, 1});
    // No subscripts, valid ones and too many all give the same error without an identifier, so the
    // lack of a provider outranks any complaint about the subscripts.
    for (const std::vector<double>& subs : std::vector<std::vector<double>>{{}, {1}, {1, 1}, {9, 9, 9}}) {
        check({h, subs, Outcome::err("Cannot index value of type GpuTensor without a provider")});
    }
}

TEST(PerformIndexingTest, DeviceArraysReadThroughTheProvider) {
    // Declared before the handles, so it exists for the uploads and is destroyed after the values
    // that refer to it.
    testing::ThreadFakeProvider provider;
    // Column-major as on the host: (2, 3) reads 2 + 2 * 2 = 6. The errors differ from host
    // tensors, though: a bad pair is reported as a whole with the shape, and three subscripts
    // count as an unindexable value.
    const Value m23(provider.upload(1, {{1, 2, 3, 4, 5, 6}, {2, 3}, false}, {2, 3}));
    // The handle's shape is {3} while the data came as {1, 3}; the message for (3, 1) shows it is
    // treated as 1x3.
    const Value row(provider.upload(2, {{7, 8, 9}, {1, 3}, false}, {3}));
    // The shape promises four elements but the buffer has one. Subscript (1, 4) passes the bounds
    // check, and the failure to read zero-based element 3 must come back as an error without an
    // identifier.
    const Value short_buffer(provider.upload(3, {{1}, {1}, false}, {1, 4}));
    for (const Case& c : std::vector<Case>{
             {m23, {2, 3}, Outcome::ok(Value(6.0))},
             {m23, {5}, Outcome::ok(Value(5.0))},
             {m23, {3, 1}, Outcome::err("Index (3, 1) out of bounds for 2x3 tensor", kBounds)},
             {m23, {7}, Outcome::err("Index 7 out of bounds (1 to 6)", kBounds)},
             {m23, {}, Outcome::err("At least one index is required")},
             {m23, {1, 1, 1}, Outcome::err("Cannot index value of type " + m23.fmt_debug(), kSlice)},
             {row, {1, 3}, Outcome::ok(Value(9.0))},
             {row, {3, 1}, Outcome::err("Index (3, 1) out of bounds for 1x3 tensor", kBounds)},
             {short_buffer, {1, 4}, Outcome::err("gpu index: no element 3 in buffer 3")},
         }) {
        check(c);
    }
}

TEST(NormalizeDimsTest, ScalarShapesBecomeOneByOne) {
    // Hides the outer Case inside this test.
    struct Case {
        Shape in, out;
    };
    // Only {} and {1} are rewritten, to {1, 1}. A lone 5 is not widened to {1, 5}, and trailing
    // ones as in {1, 1, 1} stay.
    for (const Case& c : std::vector<Case>{
             {{}, {1, 1}}, {{1}, {1, 1}}, {{1, 1}, {1, 1}}, {{5}, {5}}, {{1, 1, 1}, {1, 1, 1}}, {{0, 3}, {0, 3}}}) {
        EXPECT_EQ(normalize_dims(c.in), c.out) << debug_shape(c.in);
    }
    EXPECT_EQ(scalar_dims(), (Shape{1, 1}));
}

}  // namespace
}  // namespace marvex_runtime::builtins::common
