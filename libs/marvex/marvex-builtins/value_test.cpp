// Values built, converted, compared and written as debug text; shapes and positions.
#include "marvex/marvex-builtins/value.hpp"

#include "marvex/marvex-builtins/nested_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace marvex_builtins {
namespace {

// Unwraps the builder's result without looking at its error, so a caller must pass exactly as many
// numbers as the shape holds, for example two for {1, 2}.
Tensor tensor(std::vector<double> data, Shape shape) {
    return std::move(make_tensor(std::move(data), std::move(shape))).value();
}

using testing::nested;

// Table rows, each checked where it is built.
void expect_equality(const Value& a, const Value& b, bool equal) {
    // A failure is reported at this line, not at the row that called it, so both operands are
    // printed to tell which row went wrong.
    EXPECT_EQ(a == b, equal) << a.fmt_debug() << " and " << b.fmt_debug();
}
void expect_debug_text(const Value& v, std::string_view text) {
    EXPECT_EQ(v.fmt_debug(), text);
}

TEST(ValueTest, TagOrderIsFixed) {
    EXPECT_EQ(Value(IntValue::i8(1)).kind(), Value::Kind::Int);
    // The casts pin numeric positions. Adding or moving a kind ahead of one of these shifts its
    // number and fails the test, even though code that uses the enumerator names would still
    // compile.
    EXPECT_EQ(static_cast<int>(Value(1.0).kind()), 1);
    EXPECT_EQ(static_cast<int>(Value(true).kind()), 3);
    EXPECT_EQ(static_cast<int>(Value::from_str("a").kind()), 5);
    EXPECT_EQ(static_cast<int>(Value(tensor({1}, {1, 1})).kind()), 8);
    EXPECT_EQ(static_cast<int>(Value(GpuTensorHandle{}).kind()), 12);
    EXPECT_EQ(static_cast<int>(Value(MException{}).kind()), 23);
    EXPECT_EQ(kind_name(Value::Kind::BoundFunctionHandle), "BoundFunctionHandle");
}

TEST(ValueTest, BuildersDeriveRowsAndColsFromTheShape) {
    struct Case {
        Shape shape;
        size_t n;
        uint64_t rows, cols;
    };
    // One dimension reads as a single row, so {3} is 1x3. {2, 3, 4} keeps its first two dimensions
    // as rows and cols, while its length is still 2*3*4 = 24. The empty shape holds one element
    // and yet reports 0x0.
    for (const Case& c : std::vector<Case>{{{3}, 3, 1, 3}, {{3, 1}, 3, 3, 1}, {{2, 3, 4}, 24, 2, 3}, {{}, 1, 0, 0}}) {
        auto t = make_tensor(std::vector<double>(c.n, 1.0), c.shape);
        ASSERT_TRUE(t) << t.error();
        EXPECT_EQ(t->rows, c.rows);
        EXPECT_EQ(t->cols, c.cols);
        EXPECT_EQ(t->dtype, NumericDType::F64);
        // The string builder must derive the same rows and cols as the numeric one, so both run
        // over the same table.
        auto s = make_string_array(std::vector<std::string>(c.n, "x"), c.shape);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->rows, c.rows);
        EXPECT_EQ(s->cols, c.cols);
    }
}

TEST(ValueTest, BuildersRejectLengthMismatchWithTheirTexts) {
    EXPECT_EQ(make_tensor({1, 2, 3}, {2, 2}).error(), "Tensor data length 3 doesn't match shape [2, 2] (4 elements)");
    EXPECT_EQ(make_complex_tensor({{1, 0}}, {2}).error(),
              "ComplexTensor data length 1 doesn't match shape [2] (2 elements)");
    // A zero dimension makes the product 0, so even a single element is one too many.
    EXPECT_EQ(make_logical_array({1}, {0, 3}).error(),
              "LogicalArray data length 1 doesn't match shape [0, 3] (0 elements)");
    // A product over no dimensions is 1, so empty data does not fit an empty shape here. Cells
    // count the same shape as 0, which the cell check below relies on.
    EXPECT_EQ(make_string_array({}, {}).error(), "StringArray data length 0 doesn't match shape [] (1 elements)");
    // Characters take rows and columns instead of a shape, so the text names them as 2x1 rather
    // than as a bracketed list.
    EXPECT_EQ(make_char_array({U'a'}, 2, 1).error(), "Char data length 1 doesn't match dimensions 2x1");
    // A cell's empty shape counts 0 elements.
    EXPECT_EQ(make_cell_array({make_heap_cell(Value(1.0))}, {}).error(),
              "Cell data length 1 doesn't match shape [] (0 elements)");
    // The overflow check comes before the count comparison.
    const uint64_t big = uint64_t{1} << 33;
    // 2^33 * 2^33 is 2^66, which wraps to 0 in 64 bits. A wrapped product would equal the length
    // of the empty data and be accepted, so the overflow has to be caught before the lengths are
    // compared.
    EXPECT_EQ(make_cell_array({}, {big, big}).error(), "Cell data shape exceeds platform limits");
    EXPECT_EQ(make_cell_array_handles({}, {big, big}).error(), "Cell data shape exceeds platform limits");
    // Other builders never build a record for an overflowing shape.
    EXPECT_FALSE(make_tensor({}, {big, big}));
}

TEST(ValueTest, LogicalAndCharBuilders) {
    // Every nonzero byte is stored as 1, so 2 and 255 come out the same as true.
    EXPECT_EQ(make_logical_array({0, 2, 255}, {3})->data.vec(), (std::vector<uint8_t>{0, 1, 1}));
    CharArray c = make_char_row("\xC3\xA9\xF0\x9F\x98\x80");  // e-acute and an emoji
    EXPECT_EQ(c.rows, 1u);
    // Columns count code points, not bytes: the text has 2 + 4 = 6 bytes but fills two columns.
    // row_text encodes them back to the same UTF-8.
    EXPECT_EQ(c.cols, 2u);
    EXPECT_EQ(c.row_text(0), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(make_zeros_tensor({2, 3}).data.size(), 6u);
    EXPECT_EQ(make_false_logical_array({2, 2}).data.vec(), (std::vector<uint8_t>(4, 0)));
    EXPECT_EQ(make_zeros_complex_tensor({3}).data.size(), 3u);
    // The empty matrix is 0x0 with no data. It is not the empty shape {}, which would need one
    // element.
    Tensor e = empty_matrix_value().as<Tensor>();
    EXPECT_EQ(e.shape, (Shape{0, 0}));
    EXPECT_TRUE(e.data.empty());
}

TEST(ValueTest, CellGetReadsRowMajorAndChecksBounds) {
    std::vector<Value> vals;
    // The values equal their own positions, so a cell's number shows which slot was read.
    for (int k = 0; k < 6; ++k) vals.emplace_back(static_cast<double>(k));
    CellArray c = std::move(make_cell_array_handles_2d(std::move(vals), 2, 3)).value();
    EXPECT_EQ(c.get(1, 2)->as<double>(), 5.0);
    // Row-major order puts (0, 1) at 0*3 + 1 = 1; column-major would read slot 2. The (1, 2) check
    // alone could not tell them apart, since both orders give 5.
    EXPECT_EQ(c.get(0, 1)->as<double>(), 1.0);
    // Indices start at zero, so row 2 is the first one past the end of two rows.
    EXPECT_EQ(c.get(2, 0).error(), "Cell index (2, 0) out of bounds for 2x3 cell array");
}

TEST(ValueTest, StructuralEquality) {
    const double nan = std::nan("");
    // The same two fields go in with opposite order, to show that insertion order plays no part in
    // equality.
    StructValue ab, ba;
    ab.insert("a", Value(1.0));
    ab.insert("b", Value::from_str("x"));
    ba.insert("b", Value::from_str("x"));
    ba.insert("a", Value(1.0));
    Tensor f32 = tensor({1, 2}, {1, 2});
    f32.dtype = NumericDType::F32;
    // h1 and h2 point to separate cells with equal contents. h1_copy shares h1's cell but differs
    // in class name and validity.
    HandleRef h1{"A", make_heap_cell(Value(1.0)), true};
    HandleRef h2{"A", make_heap_cell(Value(1.0)), true};
    HandleRef h1_copy{"B", h1.target, false};

    // Floating-point rules hold inside values: NaN differs from itself, and the two zeros are
    // equal. A value holding NaN therefore can't be found again by comparing it with itself.
    expect_equality(Value(nan), Value(nan), false);
    expect_equality(Value(0.0), Value(-0.0), true);
    // The integer width is part of the value, and an integer does not equal a double of the same
    // size.
    expect_equality(Value(IntValue::i8(1)), Value(IntValue::i16(1)), false);
    expect_equality(Value(IntValue::i8(1)), Value(1.0), false);
    expect_equality(Value(true), Value(*make_logical_array({1}, {1, 1})), false);
    expect_equality(Value(ab), Value(ba), true);
    // Handles compare by the identity of their target. Equal contents in another cell do not
    // match, while the shared cell matches despite the other class name and validity flag.
    expect_equality(Value(h1), Value(h2), false);
    expect_equality(Value(h1), Value(h1_copy), true);
    expect_equality(Value(tensor({1, 2}, {1, 2})), Value(f32), false);
    // Both tensors have one row and two columns, yet the stored shapes [1, 2] and [2] differ, and
    // that is enough to make them unequal.
    expect_equality(Value(tensor({1, 2}, {1, 2})), Value(tensor({1, 2}, {2})), false);
    expect_equality(Value(tensor({nan}, {1, 1})), Value(tensor({nan}, {1, 1})), false);
    expect_equality(empty_matrix_value(), empty_matrix_value(), true);
    // A scalar is not equal to a 1x1 array with the same number, because the kinds differ.
    expect_equality(Value(5.0), Value(tensor({5}, {1, 1})), false);
    // Cell arrays look through their pointers: the two sides own different cells, but the contents
    // match. A null pointer does not match a filled cell.
    expect_equality(Value(*make_cell_array_handles_2d({Value(1.0)}, 1, 1)),
                    Value(*make_cell_array_handles_2d({Value(1.0)}, 1, 1)), true);
    expect_equality(Value(*make_cell_array_2d({GcPtr()}, 1, 1)), Value(*make_cell_array_handles_2d({Value(1.0)}, 1, 1)),
                    false);
    expect_equality(Value(Closure{"f", 3, {Value(1.0)}}), Value(Closure{"f", 3, {Value(1.0)}}), true);
    // A missing function number is distinct from a present one, even when the names agree.
    expect_equality(Value(Closure{"f", 3, {}}), Value(Closure{"f", std::nullopt, {}}), false);
    expect_equality(Value(BoundFunctionHandle{"f", 1}), Value(BoundFunctionHandle{"f", 2}), false);
    expect_equality(Value(FunctionHandle{"f"}), Value(ExternalFunctionHandle{"f"}), false);
    expect_equality(Value(OutputList{{Value(1.0)}}), Value(OutputList{{Value(1.0)}}), true);
}

TEST(ValueTest, Conversions) {
    // Values above the signed range are clamped to INT64_MAX instead of wrapping to -1.
    EXPECT_EQ(IntValue::u64(UINT64_MAX).to_i64(), INT64_MAX);
    EXPECT_EQ(IntValue::i8(-5).to_i64(), -5);
    // The conversion reflects the same clamp: the result is about 9.22e18, not the 1.84e19 of the
    // unsigned maximum. The literal itself rounds to 2^63 as a double.
    EXPECT_EQ(Value(IntValue::u64(UINT64_MAX)).to_f64().value(), 9223372036854775807.0);
    EXPECT_EQ(Value(true).to_f64().error(), "cannot convert Bool(true) to f64");
    EXPECT_EQ(Value::from_str("x").as<std::string>(), "x");
    // A number is not promoted to a 1x1 tensor; the value must already hold one. The error quotes
    // the value's debug text.
    EXPECT_EQ(Tensor::try_from_value(Value(1.0)).error(), "cannot convert Num(1.0) to Tensor");
    EXPECT_TRUE(Tensor::try_from_value(Value(tensor({1}, {1}))));
}

TEST(ValueTest, ScalarStrings) {
    auto check = [&](const Value& v, std::string_view text) {
        EXPECT_EQ(value_to_scalar_string(v).value(), text) << v.fmt_debug();
    };
    check(Value(IntValue::i32(-42)), "-42");
    check(Value(1.0), "1");
    check(Value(0.1), "0.1");
    // Scalar strings spell numbers out without an exponent, however large or small, and drop a
    // zero fraction. Debug text does neither: it writes 1.0 and 1.5e-5.
    check(Value(1e21), "1000000000000000000000");
    check(Value(-0.0), "-0");
    check(Value(1.5e-7), "0.00000015");
    check(Value(std::numeric_limits<double>::infinity()), "inf");
    check(Value(-std::numeric_limits<double>::infinity()), "-inf");
    check(Value(std::nan("")), "NaN");
    check(Value(true), "true");
    check(Value::from_str("abc"), "abc");
    check(Value(*make_string_array({"s"}, {1, 1})), "s");
    // A 1x0 array has one row, which is empty, so it converts to an empty string. The 0x0 array
    // below has no row to take and fails with the text for multi-row arrays.
    check(Value(*make_char_array({}, 1, 0)), "");
    check(Value(make_char_row("hi")), "hi");
    EXPECT_EQ(value_to_scalar_string(Value(*make_char_array({}, 0, 0))).error(),
              "cannot convert multi-row char array to scalar string");
    EXPECT_EQ(value_to_scalar_string(Value(*make_string_array({}, {0, 0}))).error(),
              "cannot convert string array to scalar string");
    EXPECT_EQ(value_to_scalar_string(Value::complex(1, 2)).error(), "cannot convert Complex(1.0, 2.0) to String");
}

TEST(ValueTest, DebugText) {
    StructValue s;
    s.insert("a", Value(1.0));
    expect_debug_text(Value(IntValue::u8(5)), "Int(U8(5))");
    expect_debug_text(Value(3.0), "Num(3.0)");
    // The sign of zero must survive in the text, although the two zeros compare equal.
    expect_debug_text(Value(-0.0), "Num(-0.0)");
    expect_debug_text(Value(0.1), "Num(0.1)");
    // Very small and very large magnitudes switch to an exponent, as with 1e16 below, while
    // 123456789.5 stays in plain decimals.
    expect_debug_text(Value(1.5e-5), "Num(1.5e-5)");
    expect_debug_text(Value(1e16), "Num(1e16)");
    expect_debug_text(Value(123456789.5), "Num(123456789.5)");
    expect_debug_text(Value(std::nan("")), "Num(NaN)");
    expect_debug_text(Value(-std::numeric_limits<double>::infinity()), "Num(-inf)");
    expect_debug_text(Value::complex(1, -2), "Complex(1.0, -2.0)");
    expect_debug_text(Value(false), "Bool(false)");
    // Quotes, backslashes and newlines are escaped. In a character array the single quote is
    // escaped instead, because each character is written between single quotes.
    expect_debug_text(Value::from_str("a\"b\\\n"), R"(String("a\"b\\\n"))");
    expect_debug_text(Value(make_char_row("a'")), R"(CharArray(CharArray { data: ['a', '\''], rows: 1, cols: 2 }))");
    expect_debug_text(Value(tensor({1, 2.5}, {1, 2})),
                      "Tensor(Tensor { data: [1.0, 2.5], shape: [1, 2], rows: 1, cols: 2, dtype: F64 })");
    expect_debug_text(Value(*make_complex_tensor({{1, 2}}, {1})),
                      "ComplexTensor(ComplexTensor { data: [(1.0, 2.0)], shape: [1], rows: 1, cols: 1 })");
    expect_debug_text(Value(*make_logical_array({1, 0}, {2})),
                      "LogicalArray(LogicalArray { data: [1, 0], shape: [2] })");
    expect_debug_text(Value(*make_string_array({"x"}, {1, 1})),
                      R"(StringArray(StringArray { data: ["x"], shape: [1, 1], rows: 1, cols: 1 }))");
    // A null pointer prints as GcPtr(null), and a filled one prints the value it holds, so the
    // text follows pointers. That makes the cycle test below necessary.
    expect_debug_text(Value(*make_cell_array_2d({GcPtr(), make_heap_cell(Value(true))}, 1, 2)),
                      "Cell(CellArray { data: [GcPtr(null), GcPtr(Bool(true))], shape: [1, 2], rows: 1, cols: 2 })");
    expect_debug_text(Value(s), R"(Struct(StructValue { fields: {"a": Num(1.0)} }))");
    expect_debug_text(Value(GpuTensorHandle{{2, 2}, 1, 7}),
                      "GpuTensor(GpuTensorHandle { shape: [2, 2], device_id: 1, buffer_id: 7 })");
    expect_debug_text(Value(HandleRef{"H", GcPtr(), false}),
                      R"(HandleObject(HandleRef { class_name: "H", target: GcPtr(null), valid: false }))");
    expect_debug_text(Value(OutputList{{Value(1.0)}}), "OutputList([Num(1.0)])");
    expect_debug_text(Value(FunctionHandle{"sin"}), R"(FunctionHandle("sin"))");
    expect_debug_text(Value(BoundFunctionHandle{"f", 3}), R"(BoundFunctionHandle { name: "f", function: 3 })");
    expect_debug_text(Value(Closure{"f", std::nullopt, {}}),
                      R"(Closure(Closure { function_name: "f", bound_function: None, captures: [] }))");
    expect_debug_text(Value(Closure{"f", 4, {}}),
                      R"(Closure(Closure { function_name: "f", bound_function: Some(4), captures: [] }))");
    expect_debug_text(Value(ClassRef{"P"}), R"(ClassRef("P"))");
    expect_debug_text(Value(MException{"a:b", "m", {"s"}}),
                      R"(MException(MException { identifier: "a:b", message: "m", stack: ["s"] }))");
}

TEST(ValueTest, DebugTextOfACycleTerminates) {
    // A handle object whose target refers back to itself through a property.
    GcPtr target = make_heap_cell(Value(make_object_instance("Node")));
    // The cell now holds an object whose property points back to that same cell, so following
    // targets without a stop would recurse forever.
    target->as<ObjectInstance>().properties.insert("self", Value(HandleRef{"Node", target, true}));
    std::string text = Value(HandleRef{"Node", target, true}).fmt_debug();
    EXPECT_NE(text.find("GcPtr(<cycle>)"), std::string::npos);
    target->as<ObjectInstance>().properties.remove("self");  // break the cycle so the cell is freed
}

TEST(ValueTest, EqualityOfRecordsThatHoldValues) {
    StructValue a, b;
    a.insert("x", Value(1.0));
    // The helper is called separately for each side, so the two nested values are built
    // independently and must match by content.
    a.insert("y", nested(3, "cs", Value(2.0)));
    b.insert("y", nested(3, "cs", Value(2.0)));
    b.insert("x", Value(1.0));
    EXPECT_TRUE(a == b);  // field order is not compared
    b.insert("x", Value(std::nan("")));
    EXPECT_FALSE(a == b);
    GcPtr t = make_heap_cell(Value(1.0));
    // A listener's target is compared by content: a fresh cell holding 1.0 equals t, unlike the
    // targets of two HandleRef values.
    EXPECT_TRUE((Listener{1, t, "e", GcPtr(), true, true}) ==
                (Listener{1, make_heap_cell(Value(1.0)), "e", GcPtr(), true, true}));
    // The listeners differ in the fourth field alone, null against t, so that pointer has to take
    // part in the comparison.
    EXPECT_FALSE((Listener{1, t, "e", GcPtr(), true, true}) == (Listener{1, t, "e", t, true, true}));
    EXPECT_FALSE(Value(Closure{"f", std::nullopt, {Value(1.0)}}) == Value(Closure{"g", std::nullopt, {Value(1.0)}}));
}

TEST(ShapeTest, TwoDimensionalViewAndPositions) {
    EXPECT_EQ(view_2d(Shape{}).rows, 0u);
    EXPECT_EQ(view_2d(Shape{5}).rows, 1u);
    EXPECT_EQ(view_2d(Shape{5}).cols, 5u);
    View2d v = view_2d(Shape{2, 3, 4});
    EXPECT_EQ(v.rows, 2u);
    EXPECT_EQ(v.cols, 3u);
    EXPECT_EQ(v.pages, 4u);
    // For row 1, column 2 of 2 rows and 3 columns, column-major gives 1 + 2*2 = 5 and row-major
    // gives 1*3 + 2 = 5. Row 1, column 0 tells them apart: 1 against 3.
    EXPECT_EQ(col_major_index(v, 1, 2), 5u);
    EXPECT_EQ(row_major_index(v, 1, 2), 5u);
    EXPECT_EQ(col_major_index(v, 1, 0), 1u);
    EXPECT_EQ(row_major_index(v, 1, 0), 3u);
    // One page holds 2*3 = 6 elements, so the second page starts at 6.
    EXPECT_EQ(col_major_index(v, 0, 0, 1), 6u);
    // A stride is the product of the dimensions before it: 1, then 2, then 2*3 = 6.
    EXPECT_EQ(shape_strides(Shape{2, 3, 4}), (std::vector<uint64_t>{1, 2, 6}));
    EXPECT_EQ(element_count(Shape{}), 1u);
    // The product would be 2^80, beyond 64 bits, so no count is returned.
    EXPECT_FALSE(checked_element_count(Shape{uint64_t{1} << 40, uint64_t{1} << 40}));
}

}  // namespace
}  // namespace marvex_builtins
