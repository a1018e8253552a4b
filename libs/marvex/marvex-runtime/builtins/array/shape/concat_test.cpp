// The concatenation engines called directly: block copies, empty skipping, agreement messages,
// the row-major char and cell joins and code points.
#include "marvex/marvex-runtime/builtins/array/shape/concat.hpp"

#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

namespace sh = builtins::array::shape;

// Checks each engine's result or its exact error text, on inputs small enough to work out by hand.
// Dimensions are passed zero-based, while the messages count them from 1, so a call with 0 joins
// along "dimension 1". The ConcatNd tests cover column-major joining, mostly through cat_numeric;
// the ConcatEngines tests cover what each kind adds, such as scalar conversion, row-major order,
// cloning and device upload. Expected numeric data is listed column by column, expected char and
// cell data row by row.
TEST(ConcatNdTest, BlocksFollowEachOtherWithinSlabs) {
    // Two 2-by-3 matrices: along 1 each column holds A's then B's; along 2 B's columns follow.
    const Value a = counting({2, 3});
    const Value b = tensor({2, 3}, {7, 8, 9, 10, 11, 12});
    // The first output column is A's 1, 2 and then B's 7, 8, so the two blocks alternate column by
    // column.
    EXPECT_EQ(*sh::cat_numeric(0, {a, b}, false), tensor({4, 3}, {1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12}));
    EXPECT_EQ(*sh::cat_numeric(1, {a, b}, false), tensor({2, 6}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Joining past the inputs' rank adds a dimension: each 2-by-3 matrix becomes one page.
    EXPECT_EQ(*sh::cat_numeric(2, {a, b}, false), tensor({2, 3, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Ranks are kept up to the dimension; trailing 1s beyond it go.
    EXPECT_EQ(*sh::cat_numeric(4, {num(1), num(2)}, false), tensor({1, 1, 1, 1, 2}, {1, 2}));
    // Columns lie whole in memory, so joining them side by side is one plain append.
    EXPECT_EQ(*sh::cat_numeric(1, {column({1, 2, 3}), column({4, 5, 6})}, false), tensor({3, 2}, {1, 2, 3, 4, 5, 6}));
    // The 2-by-2-by-1 input counts as 2-by-2 and agrees with the 1-by-2 row; each output column is
    // 1, 1 and then 2.
    EXPECT_EQ(*sh::cat_numeric(0, {filled({2, 2, 1}, 1), filled({1, 2}, 2)}, false),
              tensor({3, 2}, {1, 1, 2, 1, 1, 2}));
}

TEST(ConcatNdTest, EmptyInputsAndAgreement) {
    const Value empty = filled({0, 0}, 0);
    // The 0-by-0 input is left out before agreement is checked, or its 0 columns would clash with
    // 2.
    EXPECT_EQ(*sh::cat_numeric(0, {empty, row({1, 2})}, false), row({1, 2}));
    // 1-by-0 and 0-by-1 inputs are left out in the same way, wherever they stand in the list.
    EXPECT_EQ(*sh::cat_numeric(0, {filled({1, 0}, 0), row({1, 2}), filled({0, 1}, 0)}, false), row({1, 2}));
    EXPECT_EQ(*sh::cat_numeric(0, {empty, empty}, false), filled({0, 0}, 0));
    // When all inputs are 0-by-0 they still count along the joined dimension, so two of them make
    // 2 empty pages.
    EXPECT_EQ(*sh::cat_numeric(2, {empty, empty}, false), filled({0, 0, 2}, 0));
    // A 0-by-3 input has matching columns and adds 0 rows to the 2.
    EXPECT_EQ(*sh::cat_numeric(0, {filled({0, 3}, 0), counting({2, 3})}, false), counting({2, 3}));
    // These mark the limits of the skipping. With only empty inputs the sizes must still agree,
    // and a 0-by-3 input is held to its 3 columns. In the fourth case the leading 0-by-0 is
    // dropped and the rest are renumbered, so the row of 2 is reported as input 1.
    const std::vector<std::pair<BuiltinResult, std::string>> failures = {
        {sh::cat_numeric(1, {filled({1, 0}, 0), empty}, false),
         "cat: dimension 1 mismatch between input 1 (size 1) and input 2 (size 0)"},
        {sh::cat_numeric(0, {filled({0, 3}, 0), row({1, 2})}, false),
         "cat: dimension 2 mismatch between input 1 (size 3) and input 2 (size 2)"},
        {sh::cat_numeric(0, {row({1, 2}), row({3, 4, 5})}, false),
         "cat: dimension 2 mismatch between input 1 (size 2) and input 2 (size 3)"},
        {sh::cat_numeric(0, {empty, row({1, 2}), row({3, 4, 5})}, false),
         "cat: dimension 2 mismatch between input 1 (size 2) and input 2 (size 3)"},
        {sh::cat_numeric(2, {counting({2, 2}), counting({2, 3})}, false),
         "cat: dimension 2 mismatch between input 1 (size 2) and input 2 (size 3)"},
    };
    for (const auto& [r, message] : failures) {
        EXPECT_EQ(failure_of(r), plain(message));
        // The error must also name the builtin it came from, not only carry the text.
        EXPECT_EQ(builtin_of(r), "cat");
    }
    // The text comes from the conversion in numeric_record, before any joining starts.
    EXPECT_EQ(failure_of(sh::cat_numeric(0, {a_struct(), num(1)}, false)),
              plain("cat: unsupported input type " + a_struct().fmt_debug() + "; expected numeric or logical values"));
}

TEST(ConcatNdTest, RecordChecksAndSizes) {
    // concat_nd is called directly here, since records built from values would not carry a shape
    // that contradicts their data.
    const std::vector<double> three = {1, 2, 3};
    const Shape bad = {2, 2};
    const Shape good = {1, 3};
    // The first part is valid, so the error has to name input 2: 3 elements against 2 * 2 = 4.
    const std::vector<sh::ConcatPart<double>> parts = {{good, three}, {bad, three}};
    auto r = sh::concat_nd<double>(0, parts);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "cat: input 2 has 3 elements but the shape multiplies to 4");
    // 2^40 * 2^40 is 2^80, which does not fit 64 bits; the product must be caught as too large
    // rather than wrap and be compared with the 3 elements.
    const Shape huge = {uint64_t{1} << 40, uint64_t{1} << 40};
    const std::vector<sh::ConcatPart<double>> over = {{good, three}, {huge, three}};
    EXPECT_EQ(sh::concat_nd<double>(0, over).error().message, "cat: input 2 exceeds maximum size");
    // An empty list is an error, not an empty result.
    EXPECT_EQ(sh::concat_nd<double>(0, std::span<const sh::ConcatPart<double>>{}).error().message,
              "cat: no inputs to concatenate");
}

TEST(ConcatEnginesTest, KindsKeepTheirRecords) {
    // The bool is lifted to a 1-by-1 record, giving 1 + 2 = 3 columns.
    EXPECT_EQ(*sh::cat_logical(1, {Value(true), logical({1, 2}, {0, 1})}), logical({1, 3}, {1, 0, 1}));
    // The result holds one element and is still an array, not a bool.
    EXPECT_EQ(*sh::cat_logical(0, {Value(true), logical({0, 0}, {})}), logical({1, 1}, {1}));
    // A real number among complex inputs gains a zero imaginary part.
    EXPECT_EQ(*sh::cat_complex(1, {Value::complex(0, 1), num(2)}), complex_tensor({1, 2}, {{0, 1}, {2, 0}}));
    // One element left after skipping the empty input comes back as a complex scalar.
    EXPECT_EQ(*sh::cat_complex(1, {Value::complex(1, 0), filled({0, 0}, 0)}), Value::complex(1, 0));
    // The int8 input comes out as a double: cat_numeric does not keep integer classes.
    EXPECT_EQ(*sh::cat_numeric(1, {Value(IntValue::i8(3)), filled({0, 0}, 0)}, false), num(3));
    // A char matrix is one string per row; a scalar follows it along 1.
    EXPECT_EQ(*sh::cat_string(0, {char_block(2, 2, U"abcd"), str("xyz")}), strings({3, 1}, {"ab", "cd", "xyz"}));
    // The char matrix counts as a 2-by-1 column of strings, so it cannot stand beside a single
    // one.
    EXPECT_EQ(failure_of(sh::cat_string(1, {char_block(2, 2, U"abcd"), str("xyz")})),
              plain("cat: dimension 1 mismatch between input 1 (size 2) and input 2 (size 1)"));
    EXPECT_EQ(*sh::cat_string(1, {str("a"), chars("bc")}), strings({1, 2}, {"a", "bc"}));
    // A char array without rows adds no string, not even an empty one.
    EXPECT_EQ(*sh::cat_string(0, {str("a"), char_block(0, 0, U"")}), strings({1, 1}, {"a"}));
}

TEST(ConcatEnginesTest, CharRowsAndCodePoints) {
    EXPECT_EQ(*sh::cat_char(1, {chars("ab"), chars("cde")}), chars("abcde"));
    EXPECT_EQ(*sh::cat_char(0, {chars("ab"), chars("cd")}), char_block(2, 2, U"abcd"));
    // The inputs' rows interleave: "a" and "b" form row 1, "c" and "d" row 2.
    EXPECT_EQ(*sh::cat_char(1, {char_block(2, 1, U"ac"), char_block(2, 1, U"bd")}), char_block(2, 2, U"abcd"));
    // Codes 66 and 67 become B and C, and true becomes the character with code 1.
    EXPECT_EQ(*sh::cat_char(1, {chars("a"), num(66), Value(IntValue::u8(67)), Value(true)}),
              char_block(1, 4, U"aBC\x01"));
    // Unlike in the numeric join, a 0-by-0 char array is not skipped but clashes with the 1 row
    // beside it. The numbers sit on the limits: 4294967296 is the first above 32 bits, 55296 the
    // first surrogate, and 0x110000 the first past the last code point.
    const std::vector<std::pair<BuiltinResult, std::string>> failures = {
        {sh::cat_char(0, {chars("ab"), chars("cde")}),
         "cat: dimension 2 mismatch between input 1 (size 2) and input 2 (size 3)"},
        {sh::cat_char(1, {char_block(0, 0, U""), chars("abc")}),
         "cat: dimension 1 mismatch between input 1 (size 0) and input 2 (size 1)"},
        {sh::cat_char(2, {char_block(0, 0, U""), char_block(0, 0, U"")}),
         "cat: char arrays only support dimensions 1 or 2"},
        {sh::cat_char(1, {chars("a"), num(65.5)}), "cat: expected integer code point"},
        {sh::cat_char(1, {chars("a"), num(-1)}), "cat: code point out of range"},
        {sh::cat_char(1, {chars("a"), num(4294967296.0)}), "cat: code point out of range"},
        {sh::cat_char(1, {chars("a"), num(55296)}), "cat: invalid code point"},
        {sh::cat_char(1, {chars("a"), num(0x110000)}), "cat: invalid code point"},
        {sh::cat_char(1, {chars("a"), row({1, 2})}),
         "cat: expected char arrays or scalar code points, got " + row({1, 2}).fmt_debug()},
    };
    for (const auto& [r, message] : failures) EXPECT_EQ(failure_of(r), plain(message));
}

TEST(ConcatEnginesTest, CellsJoinRowMajorAndCopyElements) {
    const Value a = cell_of({1, 2}, {num(1), num(2)});
    const Value b = cell_of({1, 1}, {num(3)});
    EXPECT_EQ(*sh::cat_cell(1, {a, b}), cell_of({1, 3}, {num(1), num(2), num(3)}));
    // Two columns joined side by side: row 1 is 1, 3 and row 2 is 2, 4.
    EXPECT_EQ(*sh::cat_cell(1, {cell_of({2, 1}, {num(1), num(2)}), cell_of({2, 1}, {num(3), num(4)})}),
              cell_of({2, 2}, {num(1), num(3), num(2), num(4)}));
    EXPECT_EQ(*sh::cat_cell(0, {a, cell_of({1, 2}, {num(3), num(4)})}),
              cell_of({2, 2}, {num(1), num(2), num(3), num(4)}));
    EXPECT_EQ(failure_of(sh::cat_cell(0, {a, b})),
              plain("cat: dimension 2 mismatch between input 1 (size 2) and input 2 (size 1)"));
    // An empty cell must agree as well; its 0 rows do not match 1.
    EXPECT_EQ(failure_of(sh::cat_cell(1, {cell_of({0, 0}, {}), cell_of({1, 1}, {num(1)})})),
              plain("cat: dimension 1 mismatch between input 1 (size 0) and input 2 (size 1)"));
    EXPECT_EQ(failure_of(sh::cat_cell(2, {a, a})),
              plain("cat: cell arrays only support concatenation along dimensions 1 or 2"));
    // The result's elements are its own: writing through one leaves the input alone.
    Value out = *sh::cat_cell(1, {a, b});
    *out.as<CellArray>().data[0] = num(42);
    // Holds because cat_cell clones each element; sharing the handles would show 42 here.
    EXPECT_EQ(*a.as<CellArray>().data[0], num(1));
}

TEST(ConcatEnginesTest, DeviceOutputUploads) {
    // Has to run before the fake provider exists, as it expects that none is active.
    EXPECT_EQ(failure_of(sh::cat_numeric(1, {num(1), num(2)}, true)),
              plain("cat: GPU output requested via 'like' but no acceleration provider is active"));
    ThreadFakeProvider fake;
    auto r = sh::cat_numeric(1, {num(1), num(2)}, true);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->is<GpuTensorHandle>());
    // The buffer is looked up by the handle's id, so this checks both the handle and the joined
    // data.
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 2}));
    // One upload of the finished 1-by-2 result; the inputs are joined on the host and not sent one
    // by one.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"upload [1, 2]"}));
    fake.fail_on["upload"] = 0;
    // The provider's own message follows cat's prefix.
    EXPECT_EQ(failure_of(sh::cat_numeric(1, {num(1), num(2)}, true)),
              plain("cat: failed to upload concatenated tensor: upload failed"));
}

}  // namespace
}  // namespace marvex_runtime::testing
