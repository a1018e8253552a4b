#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::builtins::common {
namespace {

using namespace marvex_builtins;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr uint64_t k2p32 = uint64_t{1} << 32;
const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

Value tensor(std::vector<double> data, Shape shape) {
    return Value(*make_tensor(std::move(data), std::move(shape)));
}
Value row(std::vector<double> data) {
    const uint64_t n = data.size();
    return tensor(std::move(data), {1, n});
}
Value chars(uint64_t rows, uint64_t cols) {
    return Value(*make_char_array(std::vector<char32_t>(rows * cols, U'x'), rows, cols));
}

template <class T>
std::string message_of(const Built<T>& r) {
    return r ? std::string("<ok>") : r.error();
}

TEST(ElementCountTest, ExactProductOrOverflowMessage) {
    struct Case {
        Shape dims;
        std::optional<uint64_t> count;  // absent: overflow
    };
    for (const Case& c : std::vector<Case>{
             {{}, 1},
             {{7}, 7},
             {{3, 0, 2}, 0},
             {{k2p32, k2p32 - 1}, kMax - k2p32 + 1},
             {{k2p32, k2p32, 0}, 0},  // a zero extent makes any product exact
             {{kMax, 1}, kMax},
             {{k2p32, k2p32}, std::nullopt},
             {{3, kMax}, std::nullopt},
         }) {
        auto n = tensor::element_count(c.dims);
        if (c.count) {
            ASSERT_TRUE(n) << debug_shape(c.dims);
            EXPECT_EQ(*n, *c.count) << debug_shape(c.dims);
        } else {
            EXPECT_EQ(message_of(n), "tensor::element_count: overflow computing element count") << debug_shape(c.dims);
        }
    }
}

TEST(ValueDimsTest, DimsAndCountsOfEveryKind) {
    struct Case {
        Value v;
        Shape dims;
        uint64_t numel;
    };
    StructValue s;
    s.insert("a", Value(1.0));
    for (const Case& c : std::vector<Case>{
             {tensor({1, 2, 3, 4, 5}, {5}), {1, 5}, 5},
             {tensor({1}, {1}), {1, 1}, 1},
             {tensor({4}, {}), {1, 1}, 1},
             {tensor({1, 2, 3, 4, 5, 6}, {2, 3, 1}), {2, 3, 1}, 6},
             {tensor({}, {0, 0}), {0, 0}, 0},
             {tensor({}, {3, 0, 2}), {3, 0, 2}, 0},
             {Value(*make_complex_tensor({{1, 1}, {2, 2}}, {2, 1})), {2, 1}, 2},
             {Value(*make_logical_array({1, 0, 1, 0, 1, 0}, {1, 2, 3})), {1, 2, 3}, 6},
             {Value(*make_string_array({"a", "b"}, {2})), {1, 2}, 2},
             {Value(*make_cell_array_handles_2d({Value(1.0), Value(2.0), Value(3.0), Value(4.0)}, 2, 2)), {2, 2}, 4},
             {chars(0, 3), {0, 3}, 0},
             {chars(3, 4), {3, 4}, 12},
             {Value(s), {1, 1}, 1},
             {Value::from_str("text"), {1, 1}, 1},
             {Value(IntValue::i8(3)), {1, 1}, 1},
             {Value::complex(1, 2), {1, 1}, 1},
             {Value(FunctionHandle{"sin"}), {1, 1}, 1},
         }) {
        EXPECT_EQ(*value_dims(c.v), c.dims) << c.v.fmt_debug();
        EXPECT_EQ(*value_numel(c.v), c.numel) << c.v.fmt_debug();
    }
}

TEST(ValueDimsTest, DeviceArrays) {
    // A recorded shape answers without a provider.
    const Value shaped(GpuTensorHandle{{2, 3}, 0, 1});
    EXPECT_EQ(*value_dims(shaped), (Shape{2, 3}));
    EXPECT_EQ(*value_numel(shaped), 6u);
    EXPECT_EQ(*value_dims(Value(GpuTensorHandle{{4}, 0, 1})), (Shape{1, 4}));

    // No recorded shape: the gather error without a provider.
    const Value unshaped(GpuTensorHandle{{}, 0, 2});
    auto dims = value_dims(unshaped);
    ASSERT_FALSE(dims);
    EXPECT_EQ(dims.error().message, "gather: no acceleration provider registered");
    EXPECT_EQ(dims.error().identifier, "Marvex:gather:ProviderUnavailable");
    EXPECT_FALSE(value_numel(unshaped));

    // An overflowing recorded shape is refused, not wrapped.
    auto huge = value_numel(Value(GpuTensorHandle{{k2p32, k2p32}, 0, 3}));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message, "tensor::element_count: overflow computing element count");

    // With a provider, the downloaded array answers.
    testing::ThreadFakeProvider provider;
    const Value gathered(provider.upload(4, {{1, 2, 3, 4}, {1, 4}, false}, {}));
    EXPECT_EQ(*value_dims(gathered), (Shape{1, 4}));
    EXPECT_EQ(*value_numel(gathered), 4u);
}

TEST(ScalarDimensionTest, ReadsOneCount) {
    struct Case {
        Value v;
        bool allow_zero;
        std::optional<uint64_t> count;
        std::string message;  // empty: success
    };
    for (const Case& c : std::vector<Case>{
             {Value(3.0000001), false, 3, ""},
             {Value(2.9999999), false, 3, ""},
             {Value(IntValue::u8(4)), false, 4, ""},
             {Value(true), false, 1, ""},
             {tensor({5}, {1, 1}), false, 5, ""},
             {Value(0.0), true, 0, ""},
             {Value(1e30), false, kMax, ""},
             {Value::from_str("3"), false, std::nullopt, ""},
             {Value(2.5), false, std::nullopt, "zeros: dimension must be an integer"},
             {Value(0.0), false, std::nullopt, "zeros: dimension must be >= 1"},
             {Value(-1.0), true, std::nullopt, "zeros: dimension must be >= 0"},
             {Value(kNaN), true, std::nullopt, "zeros: dimension must be finite"},
             {Value(-kInf), true, std::nullopt, "zeros: dimension must be finite"},
             {row({1, 2}), false, std::nullopt, "expected scalar tensor, got tensor of size 2"},
             {Value(GpuTensorHandle{{2, 2}, 0, 9}), false, std::nullopt,
              "expected scalar gpuArray, got array of size 4"},
             {Value(GpuTensorHandle{{1, 1}, 0, 9}), false, std::nullopt,
              "scalar: gather: no acceleration provider registered"},
         }) {
        auto r = tensor::scalar_dimension("zeros", c.v, c.allow_zero);
        if (c.message.empty()) {
            ASSERT_TRUE(r) << c.v.fmt_debug() << ": " << r.error();
            EXPECT_EQ(*r, c.count) << c.v.fmt_debug();
        } else {
            EXPECT_EQ(message_of(r), c.message) << c.v.fmt_debug();
        }
    }
}

TEST(ScalarDimensionTest, DeviceScalarIsGathered) {
    testing::ThreadFakeProvider provider;
    const Value one(provider.upload(1, {{7}, {1, 1}, false}, {1, 1}));
    EXPECT_EQ(*tensor::scalar_f64_from_value_async(one), 7.0);
    EXPECT_EQ(*tensor::scalar_dimension("ones", one, false), 7u);
    const Value unshaped(provider.upload(2, {{1, 2, 3}, {1, 3}, false}, {}));
    EXPECT_EQ(message_of(tensor::scalar_f64_from_value_async(unshaped)),
              "expected scalar tensor, got tensor of size 3");
    EXPECT_EQ(*tensor::scalar_f64_from_value_async(Value(2.5)), 2.5);
    EXPECT_FALSE(*tensor::scalar_f64_from_value_async(Value::from_str("x")));
}

TEST(DimensionsFromValueTest, VectorsNumbersAndFailures) {
    struct Case {
        Value v;
        std::optional<Shape> dims;
        std::string message;  // empty: success
    };
    for (const Case& c : std::vector<Case>{
             {row({2, 3}), Shape{2, 3}, ""},
             {tensor({2, 3}, {2, 1}), Shape{2, 3}, ""},
             {tensor({2, 3, 4}, {3}), Shape{2, 3, 4}, ""},
             {tensor({}, {0, 0}), Shape{}, ""},
             {tensor({}, {1, 0}), Shape{}, ""},
             {tensor({1, 2, 3, 4}, {2, 2}), std::nullopt, ""},
             {tensor({1, 2, 3, 4}, {1, 2, 2}), Shape{1, 2, 3, 4}, ""},  // first extent 1
             {Value(4.0), Shape{4}, ""},
             {Value(IntValue::i32(6)), Shape{6}, ""},
             {Value(1e300), Shape{kMax}, ""},
             {Value(*make_logical_array({1}, {1, 1})), Shape{1}, ""},
             {Value(*make_logical_array({1, 0}, {1, 2})), Shape{1, 0}, ""},
             {Value(true), std::nullopt, ""},
             {Value::from_str("2"), std::nullopt, ""},
             {Value(3.0000001), std::nullopt, "dimensions must be integers"},
             {Value(-1.0), std::nullopt, "matrix dimensions must be non-negative"},
             {Value(kNaN), std::nullopt, "dimensions must be finite"},
             {Value(IntValue::i8(-2)), std::nullopt, "matrix dimensions must be non-negative"},
             {row({2, -1, kNaN}), std::nullopt, "matrix dimensions must be non-negative"},  // first failure wins
             {Value(GpuTensorHandle{{1, 2}, 0, 1}), std::nullopt,
              "dimensions: gather: no acceleration provider registered"},
         }) {
        auto r = tensor::dimensions_from_value(c.v);
        if (c.message.empty()) {
            ASSERT_TRUE(r) << c.v.fmt_debug() << ": " << r.error();
            EXPECT_EQ(*r, c.dims) << c.v.fmt_debug();
        } else {
            EXPECT_EQ(message_of(r), c.message) << c.v.fmt_debug();
        }
    }

    testing::ThreadFakeProvider provider;
    const Value device(provider.upload(1, {{3, 5}, {1, 2}, false}, {1, 2}));
    EXPECT_EQ(*tensor::dimensions_from_value(device), (Shape{3, 5}));
}

TEST(ParseDimensionArgumentTest, OneBasedDimension) {
    struct Case {
        Value v;
        std::optional<uint64_t> dim;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {Value(2.0), 2, ""},
             {Value(1.0000001), 1, ""},
             {Value(IntValue::u16(3)), 3, ""},
             {Value(1e25), kMax, ""},
             {Value(0.0), std::nullopt, "sum: dimension must be >= 1"},
             {Value(-1.0), std::nullopt, "sum: dimension must be >= 1"},
             {Value(IntValue::i64(0)), std::nullopt, "sum: dimension must be >= 1"},
             {Value(1.5), std::nullopt, "sum: dimension must be an integer"},
             {Value(kInf), std::nullopt, "sum: dimension must be finite"},
             {Value(true), std::nullopt, "sum: dimension must be numeric, got " + Value(true).fmt_debug()},
             {tensor({2}, {1, 1}), std::nullopt,
              "sum: dimension must be numeric, got " + tensor({2}, {1, 1}).fmt_debug()},
         }) {
        auto r = parse_dimension_argument(c.v, "sum");
        if (c.dim) {
            ASSERT_TRUE(r) << c.v.fmt_debug() << ": " << r.error();
            EXPECT_EQ(*r, *c.dim);
        } else {
            EXPECT_EQ(message_of(r), c.message) << c.v.fmt_debug();
        }
    }
}

TEST(TypeSizeHelpersTest, ElementCountAndSizeArgument) {
    const Dim open = std::nullopt;
    EXPECT_EQ(type_element_count(Type::Tensor{Dims{2, 3}}), 6u);
    EXPECT_EQ(type_element_count(Type::Logical{Dims{0, 5}}), 0u);
    EXPECT_EQ(type_element_count(Type::Num{}), 1u);
    EXPECT_EQ(type_element_count(Type::Bool{}), 1u);
    EXPECT_FALSE(type_element_count(Type::Tensor{Dims{2, open}}));
    EXPECT_FALSE(type_element_count(Type::Tensor{std::nullopt}));
    EXPECT_FALSE(type_element_count(Type::Tensor{Dims{k2p32, k2p32}}));
    EXPECT_FALSE(type_element_count(Type::String{}));

    const Type open_row = Type::Tensor{Dims{1, open}};
    EXPECT_EQ(dims_from_size_argument(std::vector<ArgToken>{ArgToken::number(5)}), Type(Type::Tensor{Dims{1, 5}}));
    EXPECT_EQ(dims_from_size_argument(std::vector<ArgToken>{ArgToken::number(5), ArgToken::number(2)}),
              Type(Type::Tensor{Dims{1, 5}}));
    EXPECT_EQ(
        dims_from_size_argument(std::vector<ArgToken>{ArgToken::list({ArgToken::number(3), ArgToken::number(4)})}),
        Type(Type::Tensor{Dims{1, 3}}));
    EXPECT_EQ(dims_from_size_argument({}), open_row);
    EXPECT_EQ(dims_from_size_argument(std::vector<ArgToken>{ArgToken::text("like")}), open_row);
    EXPECT_EQ(dims_from_size_argument(std::vector<ArgToken>{ArgToken::number(2.5)}), open_row);
}

TEST(ShapeIndexHelpersTest, RowOfExtentsAndSubscripts) {
    auto row = dims_to_row_vector(std::vector<uint64_t>{2, 3, 4});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->shape, (Shape{1, 3}));
    EXPECT_EQ(std::vector<double>(row->data.begin(), row->data.end()), (std::vector<double>{2, 3, 4}));
    auto empty = dims_to_row_vector({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->shape, (Shape{1, 0}));

    struct Case { uint64_t index; Shape extents; Shape subs; };
    for (const Case& c : {Case{5, {2, 3}, {1, 2}}, Case{5, {2, 0, 3}, {1, 0, 2}}, Case{7, {2, 3}, {1, 0}},
                          Case{0, {}, {}}, Case{3, {1, 4}, {0, 3}}})
        EXPECT_EQ(linear_index_to_subscripts(c.index, c.extents), c.subs) << c.index;
}

}  // namespace
}  // namespace marvex_runtime::builtins::common
