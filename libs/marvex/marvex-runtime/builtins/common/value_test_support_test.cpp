// The literal reader of test values against values built by hand.
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <limits>

namespace marvex_runtime::testing {
namespace {

using C = std::complex<double>;

// These tests pass literal texts to the reader and compare the results with values put together by
// hand from the runtime's own constructors. One table covers the value kinds through value_of, and
// the later tests cover the list, shape, number and message helpers, then texts that must be
// refused. This helper builds the expected double arrays. Its data is in column-major order and
// its count must match the shape, so "[1 2 3; 4 5 6]" is expected as 1, 4, 2, 5, 3, 6 with shape
// 2-by-3.
Value tensor(std::vector<double> d, Shape s) {
    return Value(*make_tensor(std::move(d), std::move(s)));
}

TEST(ValueLiterals, ReadAsBuilt) {
    const double inf = std::numeric_limits<double>::infinity();
    // The fields go in as b then a, the order the struct literal in the table writes them, which
    // is deliberately not alphabetical. The struct must be filled before the table is built from
    // it.
    StructValue s = make_struct_value();
    s.insert("b", Value(1.0));
    s.insert("a", chars("x"));
    // Storage order differs by kind, so take care when adding rows. Double and string arrays list
    // their elements by column, while char matrices and cell arrays list theirs by row. For
    // example, reshape('abcd', 2, 2) fills the columns with ab and cd, so its rows are ac and bd
    // and the expected characters run a, c, b, d.
    const std::pair<const char*, Value> cases[] = {
        {"3", Value(3.0)},
        {" 2.5e-3 ", Value(2.5e-3)},
        {"0x1p-52", Value(std::ldexp(1.0, -52))},
        {"1.0000000000000002", Value(1 + std::ldexp(1.0, -52))},
        {"Inf", Value(inf)},
        {"-Inf", Value(-inf)},
        {"3+4i", Value(C(3, 4))},
        {"-2i", Value(C(0, -2))},
        {"1-0i", Value(C(1, -0.0))},
        {"complex(Inf, -1)", Value(C(inf, -1))},
        {"complex(2)", Value(C(2, 0))},
        {"true", Value(true)},
        {"false", Value(false)},
        {"int8(-128)", Value(IntValue::i8(-128))},
        {"uint8(255)", Value(IntValue::u8(255))},
        {"uint16(2)", Value(IntValue::u16(2))},
        {"int64(-9223372036854775808)", Value(IntValue::i64(std::numeric_limits<int64_t>::min()))},
        {"uint64(18446744073709551615)", Value(IntValue::u64(18446744073709551615ULL))},
        {"'it''s'", chars("it's")},
        {"''", chars("")},
        {"\"say \"\"a\"\"\"", str("say \"a\"")},
        {"\"\"", str("")},
        {"[]", tensor({}, {0, 0})},
        {"[5]", tensor({5}, {1, 1})},
        {"[1 -2, 3]", tensor({1, -2, 3}, {1, 3})},
        {"[1; 2]", tensor({1, 2}, {2, 1})},
        {"[1 2 3; 4 5 6]", tensor({1, 4, 2, 5, 3, 6}, {2, 3})},
        {"[NaN -Inf]", tensor({std::nan(""), -inf}, {1, 2})},
        {"[1+2i 3]", Value(*make_complex_tensor({C(1, 2), C(3, 0)}, {1, 2}))},
        {"[true false; false true]", Value(*make_logical_array({1, 0, 0, 1}, {2, 2}))},
        {"[\"a\" \"b\"; \"c\" \"d\"]", Value(*make_string_array({"a", "c", "b", "d"}, {2, 2}))},
        {"['ab'; 'cd']", Value(*make_char_array({U'a', U'b', U'c', U'd'}, 2, 2))},
        {"['ab' 'c']", chars("abc")},
        {"char([97 98; 0 99])", Value(*make_char_array({U'a', U'b', U'\0', U'c'}, 2, 2))},
        {"reshape([1 2 3 4 5 6], 3, 2)", tensor({1, 2, 3, 4, 5, 6}, {3, 2})},
        {"reshape([], 0, 3)", tensor({}, {0, 3})},
        {"reshape(7, 1, 1, 1)", tensor({7}, {1, 1, 1})},
        {"reshape('abcd', 2, 2)", Value(*make_char_array({U'a', U'c', U'b', U'd'}, 2, 2))},
        {"reshape('', 0, 0)", Value(*make_char_array({}, 0, 0))},
        {"reshape({1, 2, 3, 4}, 2, 2)",
         Value(*make_cell_array_handles({Value(1.0), Value(3.0), Value(2.0), Value(4.0)}, {2, 2}))},
        {"reshape([\"a\" \"b\"], 2, 1)", Value(*make_string_array({"a", "b"}, {2, 1}))},
        {"zeros(2)", tensor({0, 0, 0, 0}, {2, 2})},
        {"zeros(1, 0)", tensor({}, {1, 0})},
        {"ones(2, 1, 2)", tensor({1, 1, 1, 1}, {2, 1, 2})},
        {"repmat(7, 1, 2)", tensor({7, 7}, {1, 2})},
        {"repmat(1+1i, 1, 1)", Value(*make_complex_tensor({C(1, 1)}, {1, 1}))},
        {"repmat(true, 2)", Value(*make_logical_array({1, 1, 1, 1}, {2, 2}))},
        {"repmat(\"x\", 1, 2)", Value(*make_string_array({"x", "x"}, {1, 2}))},
        {"strings(3, 0)", Value(*make_string_array({}, {3, 0}))},
        {"strings(1, 2)", Value(*make_string_array({"", ""}, {1, 2}))},
        {"single([1 0.1])", Value(*make_tensor_with_dtype({1, 0.1}, {1, 2}, NumericDType::F32))},
        {"single(3)", Value(*make_tensor_with_dtype({3}, {1, 1}, NumericDType::F32))},
        {"uint8([1 2])", Value(*make_tensor_with_dtype({1, 2}, {1, 2}, NumericDType::U8))},
        {"uint16(zeros(2, 0))", Value(*make_tensor_with_dtype({}, {2, 0}, NumericDType::U16))},
        {"logical([2 0 NaN])", Value(*make_logical_array({1, 0, 1}, {1, 3}))},
        {"logical(1)", Value(*make_logical_array({1}, {1, 1}))},
        {"complex([1 2])", Value(*make_complex_tensor({C(1, 0), C(2, 0)}, {1, 2}))},
        {"{1, 'a'; [], {}}",
         Value(*make_cell_array_handles(
             {Value(1.0), chars("a"), tensor({}, {0, 0}), Value(*make_cell_array_handles({}, {0, 0}))}, {2, 2}))},
        {"{}", Value(*make_cell_array_handles({}, {0, 0}))},
        {"struct('b', 1, 'a', 'x')", Value(s)},
        {"cell()", Value(CellArray{})},
        {"object('Point')", Value(make_object_instance("Point"))},
        {"@sin", Value(FunctionHandle{"sin"})},
        {"gpuhandle([2 3], 1, 7)", Value(GpuTensorHandle{{2, 3}, 1, 7})},
        {"gpuhandle([], 0, 2)", Value(GpuTensorHandle{{}, 0, 2})},
        {"outputs()", Value(OutputList{})},
        {"outputs([1 2], 'a')", Value(OutputList{{tensor({1, 2}, {1, 2}), chars("a")}})},
    };
    for (const auto& [text, expected] : cases) {
        const Value v = value_of(text);
        // NaN is unequal to itself, so a row such as "[NaN -Inf]" cannot pass on == alone. For
        // tensors, equal debug texts are accepted instead.
        EXPECT_TRUE(v == expected || (v.is<Tensor>() && v.fmt_debug() == expected.fmt_debug()))
            << text << " read as " << v.fmt_debug();
        // The class tag gets its own check, so that a tensor accepted through its debug text must
        // still have the expected dtype.
        if (v.is<Tensor>() && expected.is<Tensor>()) {
            EXPECT_EQ(v.as<Tensor>().dtype, expected.as<Tensor>().dtype) << text;
        }
    }
    // A double -0 equals 0 under ==, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(value_of("-0").as<double>()));
    // A scalar NaN is not a Tensor and gets no debug-text fallback in the loop above, so it is
    // tested here rather than in the table.
    EXPECT_TRUE(std::isnan(value_of("NaN").as<double>()));
}

TEST(ValueLiterals, Lists) {
    EXPECT_TRUE(values_of("").empty());
    EXPECT_TRUE(values_of("  ").empty());
    // Commas inside brackets or parentheses must not end an item: this text has four commas but
    // holds three values.
    const std::vector<Value> v = values_of("[1 2], 'a', reshape([1 2], 2, 1)");
    // Stops the test here on a wrong count, since the lines below index up to v[2].
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], tensor({1, 2}, {1, 2}));
    EXPECT_EQ(v[1], chars("a"));
    EXPECT_EQ(v[2], tensor({1, 2}, {2, 1}));
}

TEST(ValueLiterals, TextListsAndDims) {
    EXPECT_EQ(texts_of(""), std::vector<std::string>{});
    // Only semicolons separate items, so the comma in "b [2, 3]" stays, and spaces are trimmed at
    // both ends of each item.
    EXPECT_EQ(texts_of(" a #1 ; b [2, 3];c "), (std::vector<std::string>{"a #1", "b [2, 3]", "c"}));
    // An empty text has no items, but once there is a semicolon, empty pieces count, including the
    // one after the last separator.
    EXPECT_EQ(texts_of("a;;"), (std::vector<std::string>{"a", "", ""}));
    EXPECT_EQ(counts_of("a=1; b_c=0"), (std::map<std::string, int>{{"a", 1}, {"b_c", 0}}));
    EXPECT_TRUE(counts_of("").empty());
    EXPECT_EQ(dims_of("[3 0 2]"), (Shape{3, 0, 2}));
    EXPECT_EQ(dims_of("[]"), Shape{});
    // 2^64 - 1 has no exact double (it would round to 2^64), so extents cannot be read by way of a
    // double.
    EXPECT_EQ(dims_of("[18446744073709551615, 2]"), (Shape{18446744073709551615u, 2}));
    // An extent may be written with a decimal point as long as its value is whole.
    EXPECT_EQ(dims_of("[2 3.0]"), (Shape{2, 3}));
}

TEST(ValueLiterals, NumbersAndFailures) {
    // Only the count is compared, because the NaN would make any comparison of the vectors fail.
    EXPECT_EQ(numbers_of("[1 -2.5 NaN]").size(), 3u);
    // A column gives the same flat list as a row, since the shape is dropped.
    EXPECT_EQ(numbers_of("[1; 2]"), (std::vector<double>{1, 2}));
    EXPECT_EQ(numbers_of("4"), std::vector<double>{4});
    EXPECT_TRUE(numbers_of("[]").empty());
    EXPECT_EQ(failure_from({"f: $(1)", "A:b"}), (Failure{"f: " + Value(1.0).fmt_debug(), "A:b"}));
    EXPECT_EQ(failure_from({"plain"}), (Failure{"plain", std::nullopt}));
}

TEST(ValueLiterals, MessagesQuoteDebugTexts) {
    EXPECT_EQ(message_of("plain"), "plain");
    // Finding the end of $( ... ) takes more than the next closing parenthesis: the one opened
    // inside the quoted 'a(' must not count, and the one closing struct( must not end the
    // placeholder.
    EXPECT_EQ(message_of("f: bad $('a(') and $(struct('x', [1 2])); end"),
              "f: bad " + chars("a(").fmt_debug() + " and " + value_of("struct('x', [1 2])").fmt_debug() + "; end");
    EXPECT_NONFATAL_FAILURE(message_of("f: $([1 2"), "unclosed");
}

TEST(ValueLiterals, MalformedTextsFail) {
    // Among these are rows of unequal length, arithmetic, mixed kinds, unclosed brackets and
    // quotes, an int8 above 127, two elements reshaped to three, and two values without a comma.
    for (const char* text : {"[1 2; 3]", "[1-2]", "[1 'a']", "[1", "'abc", "zeros(-1)", "foo(1)", "int8(200)",
                             "reshape([1 2], 3)", "1 2", "{1, 2; 3}", "uint64(1.5)"}) {
        SCOPED_TRACE(text);
        // The macro requires exactly one non-fatal failure containing "test value", so the reader
        // must report a bad text once and then return without raising follow-on failures.
        EXPECT_NONFATAL_FAILURE(value_of(text), "test value");
    }
}

}  // namespace
}  // namespace marvex_runtime::testing
