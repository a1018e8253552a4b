/*
 * Pins the reduction helpers with literal expectations, from static result types and option tokens
 * to dimension parsing, element classes and the merged axis plan. The resolver tests build two
 * parallel lists, argument types and argument tokens, whose first entries stand for the data, and
 * compare the returned Type as a whole. The other tests call the helpers directly with values at
 * their edges, such as NaN, negative zero, empty shapes and numbers too large for the target. The
 * tests share only the constants and small builders at the top.
 */
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/lowercase_tokens.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/axis_reduce.hpp"

namespace marvex_runtime::builtins::math::reduction {
namespace {

using marvex_builtins::Dim;
const double kNaN = std::nan("");
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

Type tensor_type(Dims dims) {
    return Type::Tensor{std::move(dims)};
}
ArgToken num(double x) {
    return ArgToken::number(x);
}
ArgToken text(std::string s) {
    return ArgToken::text(std::move(s));
}

// Takes both lists by value so that a test can write braced literals, and keeps them alive as
// named objects for the whole resolver call.
Type resolve(std::vector<Type> args, std::vector<ArgToken> tokens) {
    return reduction_result_type(args, ResolverContext{tokens});
}

TEST(ReductionResolverTest, ShapesFromConstantArguments) {
    const Dim u = std::nullopt;
    const ArgToken data = ArgToken::other();
    struct Case {
        Dims input;
        std::vector<ArgToken> options;  // after the data token
        Dims expected;
    };
    // Without options the first extent known to differ from one is reduced, so {1, 1, 5} gives {1,
    // 1, 1}. Zero, a fraction, NaN, a dimension past the rank and an empty list keep the rank but
    // leave both extents unknown. "all" wins even when a number comes first.
    for (const Case& c : std::vector<Case>{
             {{3, 4}, {}, {1, 4}},
             {{1, 5}, {}, {1, 1}},
             {{1, 1, 5}, {}, {1, 1, 1}},
             {{u, 3}, {}, {1, 3}},
             {{1, u, 3}, {}, {1, u, 3}},
             {{3, 4, 5}, {num(2)}, {3, 1, 5}},
             {{3, 4}, {num(3)}, {u, u}},
             {{3, 4}, {num(0)}, {u, u}},
             {{3, 4}, {num(1.5)}, {u, u}},
             {{3, 4}, {num(kNaN)}, {u, u}},
             {{3, 4}, {num(0), num(2)}, {3, 1}},  // a failing number leaves room for a later one
             {{3, 4, 5}, {ArgToken::list({num(1), num(3)})}, {1, 4, 1}},
             {{3, 4}, {ArgToken::list({})}, {u, u}},
             {{3, 4}, {text("ALL")}, {1, 1}},
             {{3, 4}, {num(2), text("all")}, {1, 1}},
             {{3, 4}, {text("omitnan")}, {1, 4}},
             {{3, 4}, {text("native")}, {u, u}},
         }) {
        std::vector<ArgToken> tokens{data};
        tokens.insert(tokens.end(), c.options.begin(), c.options.end());
        // Options are typed Any, so the resolver can learn the dimension only from the tokens,
        // which must line up with the types index by index.
        std::vector<Type> args(tokens.size(), Type::Any{});
        args[0] = tensor_type(c.input);
        EXPECT_EQ(resolve(args, tokens), tensor_type(c.expected)) << c.options.size();
    }
}

TEST(ReductionResolverTest, ScalarsTextsAndTheLogicalAndNnzForms) {
    EXPECT_EQ(resolve({}, {}), Type(Type::Any{}));
    // Integer and boolean scalars both reduce to Num here, and an empty token list is accepted.
    EXPECT_EQ(resolve({Type::Int{}}, {}), Type(Type::Num{}));
    EXPECT_EQ(resolve({Type::Bool{}}, {}), Type(Type::Num{}));
    EXPECT_EQ(resolve({Type::String{}}, {}), Type(Type::Any{}));
    // A tensor of unknown rank stays one, because there is no extent to set to one.
    EXPECT_EQ(resolve({Type::Tensor{std::nullopt}}, {}), Type(Type::Tensor{std::nullopt}));
    const std::vector<ArgToken> one{ArgToken::other()};
    const std::vector<Type> logical{Type::Logical{Dims{2, 3}}};
    EXPECT_EQ(logical_reduction_result_type(logical, {one}), Type(Type::Logical{Dims{1, 3}}));
    const std::vector<Type> boolean{Type::Num{}};
    EXPECT_EQ(logical_reduction_result_type(boolean, {one}), Type(Type::Bool{}));
    const std::vector<Type> matrix{tensor_type({2, 3})};
    EXPECT_EQ(nnz_result_type(matrix, {one}), Type(Type::Num{}));
    const std::vector<Type> words{Type::String{}};
    EXPECT_EQ(nnz_result_type(words, {one}), Type(Type::Any{}));
    // With dimension 2 the count is per row, so 2x3 gives a 2x1 tensor instead of the plain Num of
    // the call without options.
    const std::vector<Type> two{tensor_type({2, 3}), Type::Num{}};
    const std::vector<ArgToken> dim2{ArgToken::other(), num(2)};
    EXPECT_EQ(nnz_result_type(two, {dim2}), tensor_type({2, 1}));
    EXPECT_EQ(reduced_symbolic_shape({}), Type::scalar_shape());
}

TEST(ReductionHelpersTest, LowercaseTokensCopiesDeeply) {
    // The nested list shows that the lowering descends into list tokens, while numbers and
    // booleans pass through unchanged.
    const std::vector<ArgToken> in{text("OmitNaN"), ArgToken::list({text("ÄB")}), num(2), ArgToken::boolean(true)};
    const std::vector<ArgToken> out = common::lowercase_arg_tokens(in);
    EXPECT_EQ(out[0], text("omitnan"));
    EXPECT_EQ(out[1], ArgToken::list({text("Äb")}));  // only ASCII letters change
    EXPECT_EQ(out[2], num(2));
    EXPECT_EQ(out[3], ArgToken::boolean(true));
}

TEST(ReductionHelpersTest, DimensionValuesAndVectors) {
    using common::tensor::dimensions_from_tensor;
    using common::tensor::parse_dimension_values;
    // The value is both negative and fractional, so this fixes the order of the checks: the sign
    // is reported before the missing integrality.
    EXPECT_EQ(parse_dimension_values(-0.5).error(), "matrix dimensions must be non-negative");
    EXPECT_EQ(parse_dimension_values(kNaN).error(), "dimensions must be finite");
    EXPECT_EQ(parse_dimension_values(2.5).error(), "dimensions must be integers");
    EXPECT_EQ(*parse_dimension_values(0.0), 0u);
    EXPECT_EQ(*parse_dimension_values(-0.0), 0u);
    // 1e20 lies above 2^64, about 1.8e19, so the parse saturates instead of failing.
    EXPECT_EQ(*parse_dimension_values(1e20), kMax);
    const std::vector<double> four{1, 2, 3, 4}, six{1, 2, 3, 4, 5, 6};
    // The outer result succeeds and the inner optional is empty: a 2x2 matrix is no dimension
    // vector, but that is not an error.
    EXPECT_FALSE(dimensions_from_tensor(four, Shape{2, 2})->has_value());
    EXPECT_EQ(**dimensions_from_tensor(six, Shape{1, 3, 2}), (Shape{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(**dimensions_from_tensor({}, Shape{0, 0}), Shape{});
}

TEST(ReductionHelpersTest, DefaultDimensionAndClassConversion) {
    // The first extent other than one is chosen, and zero counts as such, so {1, 0} gives 2. When
    // every extent is one, or there are none, the answer is 1.
    for (auto [shape, dim] : std::vector<std::pair<Shape, uint64_t>>{{{}, 1},
                                                                     {{1, 1}, 1},
                                                                     {{1, 5}, 2},
                                                                     {{0, 0}, 1},
                                                                     {{1, 1, 1}, 1},
                                                                     {{0, 3}, 1},
                                                                     {{1, 0}, 2},
                                                                     {{1, 1, 4}, 3}}) {
        EXPECT_EQ(default_reduction_dim(shape), dim) << marvex_builtins::debug_shape(shape);
    }
    // The elements remain doubles: -3 clamps to 0, 2.5 rounds to 3, 300 clamps to 255 and NaN
    // survives.
    Tensor u8 = apply_tensor_dtype(*make_tensor({-3, 2.5, 300, kNaN}, {1, 4}), NumericDType::U8);
    EXPECT_EQ(u8.dtype, NumericDType::U8);
    EXPECT_EQ(u8.data[0], 0);
    EXPECT_EQ(u8.data[1], 3);
    EXPECT_EQ(u8.data[2], 255);
    EXPECT_TRUE(std::isnan(u8.data[3]));
    Tensor f32 = apply_tensor_dtype(*make_tensor({0.1}, {1, 1}), NumericDType::F32);
    // The value goes through float and back, so it is no longer the double 0.1.
    EXPECT_EQ(f32.data[0], static_cast<double>(0.1f));
    EXPECT_EQ(apply_tensor_dtype(*make_tensor({70000.4}, {1, 1}), NumericDType::U16).data[0], 65535);
}

TEST(AxisPlanTest, MergesNeighbouringAxesAndDropsSingletons) {
    // Axes are zero-based here, unlike the one-based dimensions in the resolver tests.
    const std::vector<size_t> axes{0, 1, 4};
    // Extents 2 and 3 are both reduced and merge into 6, and the singleton vanishes. The slice is
    // 2*3*5 = 30 elements for each of the 4 slots.
    const AxisPlan p = plan_axes(Shape{2, 3, 1, 4, 5}, axes);
    EXPECT_EQ(p.extent, (std::vector<uint64_t>{6, 4, 5}));
    EXPECT_EQ(p.reduced, (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(p.out_stride, (std::vector<uint64_t>{0, 1, 0}));
    EXPECT_EQ(p.slots, 4u);
    EXPECT_EQ(p.slice, 30u);
    EXPECT_EQ(p.total, 120u);
}

}  // namespace
}  // namespace marvex_runtime::builtins::math::reduction
