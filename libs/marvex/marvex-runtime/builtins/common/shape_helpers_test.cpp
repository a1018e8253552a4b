/*
 * Checks the shape helpers on values written as source text, mostly through tables of rows:
 * value_of turns a row's text into a Value, the helper under test runs on it, and the row states
 * the result or the exact error text. Results nest two ways of not giving a number: an error with
 * a message, and a success whose optional is empty because the value is of a kind the helper does
 * not read. Rows that expect the "no acceleration provider registered" error need to run while no
 * fake provider is alive, so tests that need both build the provider after those checks.
 */
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::builtins::common {
namespace {

using namespace marvex_builtins;
using testing::dims_of;
using testing::value_of;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
// 2^32 squared is 2^64, one past kMax, which makes it the smallest equal pair of extents whose
// product overflows.
constexpr uint64_t k2p32 = uint64_t{1} << 32;

template <class T>
std::string message_of(const Built<T>& r) {
    // A success becomes "<ok>", so a case that should have failed shows up as a text mismatch and
    // error() is not read from a result that holds a value.
    return r ? std::string("<ok>") : r.error();
}

TEST(ElementCountTest, ExactProductOrOverflowMessage) {
    // The pair 2^32 and 2^32 - 1 gives 2^64 - 2^32, written as kMax - k2p32 + 1 because 2^64
    // itself has no uint64_t form. Next to it, 2^32 by 2^32 is the first product that no longer
    // fits.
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

// The element count is stated separately from the dims instead of being multiplied out of them, so
// value_numel is checked on its own and not against value_dims.
struct DimsRow {
    const char* value;
    const char* dims;
    uint64_t numel;
};

// Reshaping to the single extent 5 is expected as [1 5], since a one-entry shape reads as a row.
// Text differs by kind: a char array counts its characters (3 by 4 gives 12), while a
// double-quoted string scalar counts as one element.
constexpr DimsRow kDims[] = {
    {"reshape([1 2 3 4 5], 5)", "[1 5]", 5},
    {"reshape([1], 1)", "[1 1]", 1},
    {"reshape([1 2 3 4 5 6], 2, 3, 1)", "[2 3 1]", 6},
    {"[]", "[0 0]", 0},
    {"zeros(3, 0, 2)", "[3 0 2]", 0},
    {"[1+1i; 2+2i]", "[2 1]", 2},
    {"reshape([true false true false true false], 1, 2, 3)", "[1 2 3]", 6},
    {R"(reshape(["a" "b"], 2))", "[1 2]", 2},
    {"{1, 2; 3, 4}", "[2 2]", 4},
    {"reshape('', 0, 3)", "[0 3]", 0},
    {"['xxxx'; 'xxxx'; 'xxxx']", "[3 4]", 12},
    {"struct('a', 1)", "[1 1]", 1},
    {R"("text")", "[1 1]", 1},
    {"int8(3)", "[1 1]", 1},
    {"1+2i", "[1 1]", 1},
    {"@sin", "[1 1]", 1},
};

TEST(ValueDimsTest, DimsAndCountsOfEveryKind) {
    for (const DimsRow& c : kDims) {
        const Value v = value_of(c.value);
        EXPECT_EQ(*value_dims(v), dims_of(c.dims)) << c.value;
        EXPECT_EQ(*value_numel(v), c.numel) << c.value;
    }
    // A tensor of no recorded dimensions is a scalar.
    const Value bare(*make_tensor({4}, {}));
    EXPECT_EQ(*value_dims(bare), (Shape{1, 1}));
    EXPECT_EQ(*value_numel(bare), 1u);
}

TEST(ValueDimsTest, DeviceArrays) {
    // A recorded shape answers without a provider.
    const Value shaped(GpuTensorHandle{{2, 3}, 0, 1});
    EXPECT_EQ(*value_dims(shaped), (Shape{2, 3}));
    EXPECT_EQ(*value_numel(shaped), 6u);
    // A recorded one-entry shape is padded to a row for device arrays just as for host arrays.
    EXPECT_EQ(*value_dims(Value(GpuTensorHandle{{4}, 0, 1})), (Shape{1, 4}));

    // No recorded shape: the gather error without a provider.
    const Value unshaped(GpuTensorHandle{{}, 0, 2});
    auto dims = value_dims(unshaped);
    // The assertion stops the test here on an unexpected success, because error() below may only
    // be read from a failure.
    ASSERT_FALSE(dims);
    EXPECT_EQ(dims.error().message, "gather: no acceleration provider registered");
    EXPECT_EQ(dims.error().identifier, "Marvex:gather:ProviderUnavailable");
    EXPECT_FALSE(value_numel(unshaped));

    // An overflowing recorded shape is refused, not wrapped.
    auto huge = value_numel(Value(GpuTensorHandle{{k2p32, k2p32}, 0, 3}));
    // 2^32 * 2^32 would wrap to 0 in uint64_t and make a huge array look empty, so the count has
    // to come back as an error.
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message, "tensor::element_count: overflow computing element count");

    // With a provider, the downloaded array answers.
    testing::ThreadFakeProvider provider;
    // The handle is uploaded with an empty shape while the stored data carries [1 4], so the
    // expected answer can only come from the download. The provider is created this late because
    // the unshaped check above needs none registered.
    const Value gathered(provider.upload(4, {{1, 2, 3, 4}, {1, 4}, false}, {}));
    EXPECT_EQ(*value_dims(gathered), (Shape{1, 4}));
    EXPECT_EQ(*value_numel(gathered), 4u);
}

// An empty message with an absent count means success without a number: the value is not read as a
// scalar. When a message is given, the count is not looked at.
struct CountRow {
    const char* value;
    bool allow_zero;
    std::optional<uint64_t> count;
    const char* message;  // empty: success
};

// 3.0000001 lies 1e-7 from 3, inside the 1e-6 tolerance, while 2.5 is not. 1e30 saturates to kMax
// instead of failing. -Inf reports finiteness, so that check comes before the range check. A 2 by
// 2 handle is refused from its recorded shape, whereas a 1 by 1 handle gets as far as the gather
// and fails there.
constexpr CountRow kCounts[] = {
    {"3.0000001", false, 3, ""},
    {"2.9999999", false, 3, ""},
    {"uint8(4)", false, 4, ""},
    {"true", false, 1, ""},
    {"[5]", false, 5, ""},
    {"0", true, 0, ""},
    {"1e30", false, kMax, ""},
    {R"("3")", false, std::nullopt, ""},
    {"2.5", false, std::nullopt, "zeros: dimension must be an integer"},
    {"0", false, std::nullopt, "zeros: dimension must be >= 1"},
    {"-1", true, std::nullopt, "zeros: dimension must be >= 0"},
    {"NaN", true, std::nullopt, "zeros: dimension must be finite"},
    {"-Inf", true, std::nullopt, "zeros: dimension must be finite"},
    {"[1 2]", false, std::nullopt, "expected scalar tensor, got tensor of size 2"},
    {"gpuhandle([2 2], 0, 9)", false, std::nullopt, "expected scalar gpuArray, got array of size 4"},
    {"gpuhandle([1 1], 0, 9)", false, std::nullopt, "scalar: gather: no acceleration provider registered"},
};

TEST(ScalarDimensionTest, ReadsOneCount) {
    for (const CountRow& c : kCounts) {
        auto r = tensor::scalar_dimension("zeros", value_of(c.value), c.allow_zero);
        if (*c.message == 0) {
            ASSERT_TRUE(r) << c.value << ": " << r.error();
            // Both sides are optionals, so the string row matches by being empty on both sides.
            EXPECT_EQ(*r, c.count) << c.value;
        } else {
            EXPECT_EQ(message_of(r), c.message) << c.value;
        }
    }
}

TEST(ScalarDimensionTest, DeviceScalarIsGathered) {
    testing::ThreadFakeProvider provider;
    const Value one(provider.upload(1, {{7}, {1, 1}, false}, {1, 1}));
    EXPECT_EQ(*tensor::scalar_f64_from_value_async(one), 7.0);
    EXPECT_EQ(*tensor::scalar_dimension("ones", one, false), 7u);
    // With no recorded shape the size is known only after the gather, so the message speaks of a
    // "tensor" of size 3; a handle with a recorded shape is refused earlier as a "gpuArray".
    const Value unshaped(provider.upload(2, {{1, 2, 3}, {1, 3}, false}, {}));
    EXPECT_EQ(message_of(tensor::scalar_f64_from_value_async(unshaped)),
              "expected scalar tensor, got tensor of size 3");
    EXPECT_EQ(*tensor::scalar_f64_from_value_async(Value(2.5)), 2.5);
    // The dereference matters: the call itself succeeds and the optional inside is empty, since a
    // string is not a number and not an error either.
    EXPECT_FALSE(*tensor::scalar_f64_from_value_async(Value::from_str("x")));
}

struct DimensionsRow {
    const char* value;
    const char* dims;     // null: not a size vector
    const char* message;  // empty: success
};

// The tolerance is far tighter than for a single count: 3.0000001 fails here but passes
// scalar_dimension. A bare true gives no list, yet the one-element array [true] gives [1]. A 2 by
// 2 matrix is absent, not an error, so a caller can tell "not a size vector" from a bad size.
constexpr DimensionsRow kDimensions[] = {
    {"[2 3]", "[2 3]", ""},
    {"[2; 3]", "[2 3]", ""},
    {"reshape([2 3 4], 3)", "[2 3 4]", ""},
    {"[]", "[]", ""},
    {"zeros(1, 0)", "[]", ""},
    {"[1 3; 2 4]", nullptr, ""},
    {"reshape([1 2 3 4], 1, 2, 2)", "[1 2 3 4]", ""},  // first extent 1
    {"4", "[4]", ""},
    {"int32(6)", "[6]", ""},
    {"1e300", "[18446744073709551615]", ""},
    {"[true]", "[1]", ""},
    {"[true false]", "[1 0]", ""},
    {"true", nullptr, ""},
    {R"("2")", nullptr, ""},
    {"3.0000001", nullptr, "dimensions must be integers"},
    {"-1", nullptr, "matrix dimensions must be non-negative"},
    {"NaN", nullptr, "dimensions must be finite"},
    {"int8(-2)", nullptr, "matrix dimensions must be non-negative"},
    {"[2 -1 NaN]", nullptr, "matrix dimensions must be non-negative"},  // first failure wins
    {"gpuhandle([1 2], 0, 1)", nullptr, "dimensions: gather: no acceleration provider registered"},
};

TEST(DimensionsFromValueTest, VectorsNumbersAndFailures) {
    for (const DimensionsRow& c : kDimensions) {
        auto r = tensor::dimensions_from_value(value_of(c.value));
        if (*c.message == 0) {
            ASSERT_TRUE(r) << c.value << ": " << r.error();
            // The null test comes first so that dims_of never receives a null pointer; null stands
            // for an absent list.
            EXPECT_EQ(*r, c.dims ? std::optional<Shape>(dims_of(c.dims)) : std::nullopt) << c.value;
        } else {
            EXPECT_EQ(message_of(r), c.message) << c.value;
        }
    }

    // Created after the table loop, whose gpuhandle row expects the gather to fail for want of a
    // provider.
    testing::ThreadFakeProvider provider;
    const Value device(provider.upload(1, {{3, 5}, {1, 2}, false}, {1, 2}));
    EXPECT_EQ(*tensor::dimensions_from_value(device), (Shape{3, 5}));
}

// A present dim marks a row that succeeds; otherwise the message is compared.
struct DimensionRow {
    const char* value;
    std::optional<uint64_t> dim;
    const char* message;  // "$(literal)": that value's debug text
};

// Stricter about kinds than scalar_dimension: true and the one-element array [2] are refused here
// but read as counts there. The rounding tolerance and the saturation to kMax (1e25) match it.
constexpr DimensionRow kDimensionArguments[] = {
    {"2", 2, ""},
    {"1.0000001", 1, ""},
    {"uint16(3)", 3, ""},
    {"1e25", kMax, ""},
    {"0", std::nullopt, "sum: dimension must be >= 1"},
    {"-1", std::nullopt, "sum: dimension must be >= 1"},
    {"int64(0)", std::nullopt, "sum: dimension must be >= 1"},
    {"1.5", std::nullopt, "sum: dimension must be an integer"},
    {"Inf", std::nullopt, "sum: dimension must be finite"},
    {"true", std::nullopt, "sum: dimension must be numeric, got $(true)"},
    {"[2]", std::nullopt, "sum: dimension must be numeric, got $([2])"},
};

TEST(ParseDimensionArgumentTest, OneBasedDimension) {
    for (const DimensionRow& c : kDimensionArguments) {
        auto r = parse_dimension_argument(value_of(c.value), "sum");
        if (c.dim) {
            ASSERT_TRUE(r) << c.value << ": " << r.error();
            EXPECT_EQ(*r, *c.dim);
        } else {
            // The qualified message_of expands $(...) in the expected text; the unqualified one is
            // the helper at the top.
            EXPECT_EQ(message_of(r), testing::message_of(c.message)) << c.value;
        }
    }
}

TEST(TypeSizeHelpersTest, ElementCountAndSizeArgument) {
    const Dim open = std::nullopt;
    EXPECT_EQ(type_element_count(Type::Tensor{Dims{2, 3}}), 6u);
    // Zero is a known count and must stay distinct from the absent results below.
    EXPECT_EQ(type_element_count(Type::Logical{Dims{0, 5}}), 0u);
    EXPECT_EQ(type_element_count(Type::Num{}), 1u);
    EXPECT_EQ(type_element_count(Type::Bool{}), 1u);
    EXPECT_FALSE(type_element_count(Type::Tensor{Dims{2, open}}));
    EXPECT_FALSE(type_element_count(Type::Tensor{std::nullopt}));
    // An overflowing product (2^64) is reported as undetermined, since this helper has no error to
    // return.
    EXPECT_FALSE(type_element_count(Type::Tensor{Dims{k2p32, k2p32}}));
    EXPECT_FALSE(type_element_count(Type::String{}));

    const Type open_row = Type::Tensor{Dims{1, open}};
    EXPECT_EQ(dims_from_size_argument(std::vector<ArgToken>{ArgToken::number(5)}), Type(Type::Tensor{Dims{1, 5}}));
    // Only the first size argument sets the row length; the 2 has no effect.
    EXPECT_EQ(dims_from_size_argument(std::vector<ArgToken>{ArgToken::number(5), ArgToken::number(2)}),
              Type(Type::Tensor{Dims{1, 5}}));
    EXPECT_EQ(
        dims_from_size_argument(std::vector<ArgToken>{ArgToken::list({ArgToken::number(3), ArgToken::number(4)})}),
        Type(Type::Tensor{Dims{1, 3}}));
    EXPECT_EQ(dims_from_size_argument({}), open_row);
    EXPECT_EQ(dims_from_size_argument(std::vector<ArgToken>{ArgToken::text("like")}), open_row);
    // A fractional size leaves the length open instead of failing.
    EXPECT_EQ(dims_from_size_argument(std::vector<ArgToken>{ArgToken::number(2.5)}), open_row);
}

TEST(ShapeIndexHelpersTest, RowOfExtentsAndSubscripts) {
    auto row = dims_to_row_vector(std::vector<uint64_t>{2, 3, 4});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->shape, (Shape{1, 3}));
    EXPECT_EQ(std::vector<double>(row->data.begin(), row->data.end()), (std::vector<double>{2, 3, 4}));
    auto empty = dims_to_row_vector({});
    ASSERT_TRUE(empty);
    // Zero extents still give a 1 by 0 row, not an absent result.
    EXPECT_EQ(empty->shape, (Shape{1, 0}));

    struct Case {
        uint64_t index;
        Shape extents;
        Shape subs;
    };
    // Index 5 in [2 3]: 5 % 2 = 1 leaves 2, and 2 % 3 = 2, giving (1, 2). With the zero extent
    // between them, 2 passes through untouched. Index 7 gives 1, leaves 3, then 3 % 3 = 0, and the
    // leftover 1 is dropped.
    for (const Case& c : {Case{5, {2, 3}, {1, 2}}, Case{5, {2, 0, 3}, {1, 0, 2}}, Case{7, {2, 3}, {1, 0}},
                          Case{0, {}, {}}, Case{3, {1, 4}, {0, 3}}})
        EXPECT_EQ(linear_index_to_subscripts(c.index, c.extents), c.subs) << c.index;
}

}  // namespace
}  // namespace marvex_runtime::builtins::common
