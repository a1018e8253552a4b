/*
 * Checks the helpers that read a builtin's arguments: those that turn values into option tokens,
 * keywords or text, and those that carry values into tensors and results back into values.
 * Arguments are built with the make_ functions, which give results that the tests dereference at
 * once. Many helpers answer with something that may be absent, so the cases separate "absent" from
 * "present but empty" and from an error with a message. The messages are compared whole, so a
 * change of wording in the runtime fails here.
 */
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::common {
namespace {

using namespace marvex_builtins;

TEST(OptionsTest, TokensFromArguments) {
    // The literal with \x84 is split before BC because a hex escape takes in every hex digit after
    // it, and B and C are hex digits.
    const std::vector<Value> args = {
        Value::from_str("omitnan"),
        Value(2.0),
        Value(true),
        Value(*make_tensor({1, 2, 3}, {1, 3})),
        Value(*make_logical_array({1, 0}, {1, 2})),
        Value(*make_tensor({1, 1, 1, 1}, {2, 2})),
        Value(*make_cell_array_handles_2d({}, 0, 0)),
        Value(*make_logical_array({1}, {1, 1})),
        Value(*make_tensor({}, {1, 0})),
        Value(*make_char_array({U'a', U'b'}, 2, 1)),
        Value::from_str("\xC3\x84" "BC"),
        Value(IntValue::u8(4)),
        Value(*make_tensor({1, 2}, {1, 1, 2})),
    };
    // Pairs with args by position. Rows become lists, even the empty 1x0 one, while the
    // single-element logical array collapses to a plain boolean. The 2x2 matrix, the cell array,
    // the 2x1 char array and the 1x1x2 tensor have no token form and become other. Text is
    // lower-cased in its ASCII letters only: the two-byte letter before BC keeps its bytes.
    const std::vector<ArgToken> expected = {
        ArgToken::text("omitnan"),
        ArgToken::number(2),
        ArgToken::boolean(true),
        ArgToken::list({ArgToken::number(1), ArgToken::number(2), ArgToken::number(3)}),
        ArgToken::list({ArgToken::boolean(true), ArgToken::boolean(false)}),
        ArgToken::other(),
        ArgToken::other(),
        ArgToken::boolean(true),
        ArgToken::list({}),
        ArgToken::other(),
        ArgToken::text("\xC3\x84" "bc"),
        ArgToken::number(4),
        ArgToken::other(),
    };
    EXPECT_EQ(args_to_option_tokens(args), expected);
}

TEST(OptionsTest, KeywordsAndTexts) {
    EXPECT_FALSE(keyword_from_value(Value(*make_char_array(std::vector<char32_t>(6, U'a'), 2, 3))));
    // Empty text is a keyword that is present and empty, unlike the absent answer for the 2x3 char
    // array above.
    EXPECT_EQ(keyword_from_value(Value::from_str("")), "");
    EXPECT_EQ(keyword_from_value(Value(*make_char_array({}, 1, 0))), "");
    EXPECT_EQ(keyword_from_value(Value(*make_string_array({"OmitNaN"}, {1, 1}))), "omitnan");
    EXPECT_FALSE(keyword_from_value(Value(*make_string_array({"a", "b"}, {1, 2}))));
    // Unlike a keyword, text keeps its case.
    EXPECT_EQ(value_as_text(Value::from_str("Keep")), "Keep");
    EXPECT_FALSE(value_as_text(Value(1.0)));
    // value_to_string also formats a number, which value_as_text refuses; a complex value gets no
    // text from it.
    EXPECT_EQ(value_to_string(Value(1.0)), "1");
    EXPECT_FALSE(value_to_string(Value::complex(1, 1)));
}

TEST(TensorConversionTest, ValueIntoTensor) {
    auto t = tensor::value_into_tensor("sum", Value(true));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->shape, (Shape{1, 1}));
    EXPECT_EQ(t->data[0], 1.0);
    auto l = tensor::value_into_tensor("sum", Value(*make_logical_array({1, 0, 0, 1}, {2, 2})));
    EXPECT_EQ(l->data.vec(), (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(l->rows, 2u);
    Tensor f32 = *make_tensor_with_dtype({1, 2}, {2}, NumericDType::F32);
    // Single precision must survive the conversion instead of widening to the default type.
    EXPECT_EQ(tensor::value_into_tensor("sum", Value(f32))->dtype, NumericDType::F32);
    EXPECT_EQ(tensor::value_into_tensor("sum", Value::from_str("abc")).error(),
              "sum: unsupported input type String(\"abc\"); expected numeric or logical values");
}

TEST(TensorConversionTest, ResultsIntoValues) {
    // One element unwraps to a plain scalar whatever the number of dimensions, here 1x1x1; an
    // empty tensor stays a tensor and keeps its shape.
    EXPECT_TRUE(tensor::tensor_result_into_value(*make_tensor({5}, {1, 1, 1}))->is<double>());
    auto empty = tensor::tensor_result_into_value(*make_tensor({}, {1, 0}));
    ASSERT_TRUE(empty->is<Tensor>());
    EXPECT_EQ(empty->as<Tensor>().shape, (Shape{1, 0}));
    EXPECT_TRUE(tensor::complex_tensor_into_value(*make_complex_tensor({{1, 2}}, {1, 1}))->is<std::complex<double>>());
    auto err = tensor::tensor_result_into_value(qv::Result<Tensor, RuntimeError>(qv::fail(new_runtime_error("x"))));
    EXPECT_EQ(err.error().message, "x");
}

TEST(TensorConversionTest, ScalarFromValue) {
    EXPECT_EQ(tensor::scalar_f64_from_value(Value(*make_tensor({1, 2}, {2, 1}))).error(),
              "expected scalar tensor, got tensor of size 2");
    EXPECT_EQ(tensor::scalar_f64_from_value(Value(*make_logical_array({1, 1, 0}, {3}))).error(),
              "expected scalar logical array, got array of size 3");
    // Text is no error here: the outer result succeeds and the optional inside it is empty, hence
    // the double dereference where a number is expected.
    EXPECT_FALSE(*tensor::scalar_f64_from_value(Value::from_str("x")));
    // The expected value is 2^63, not the 2^64 that a direct conversion of UINT64_MAX to double
    // rounds to.
    EXPECT_EQ(**tensor::scalar_f64_from_value(Value(IntValue::u64(UINT64_MAX))), 9223372036854775808.0);
    EXPECT_EQ(**tensor::scalar_f64_from_value(Value(*make_logical_array({1}, {1}))), 1.0);
}

}  // namespace
}  // namespace marvex_runtime::builtins::common
