/*
 * Pins down the rules for shape operations, result types, equality and token conversions with
 * small fixed inputs and no fixture. Expected values use kOpen for an undetermined dimension, so a
 * case can tell an unknown count from a known one. Broadcasting and elementwise binary results are
 * checked from tables, where a new rule fits in as a further row.
 */
#include "marvex/marvex-builtins/types.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace marvex_builtins {
namespace {

const Dim kOpen = std::nullopt;

TEST(TypeTest, ShapeOperations) {
    EXPECT_EQ(Type::tensor_with_shape({1, 1}), Type(Type::Num{}));
    EXPECT_EQ(Type::tensor_with_shape({1, kOpen}).kind(), Type::Kind::Tensor);
    // An empty list multiplies to 1, so it counts as one element, whereas {1, 0} below holds none
    // and is not scalar.
    EXPECT_EQ(Type::tensor_with_shape({}), Type(Type::Num{}));
    EXPECT_TRUE(Type::is_scalar(Type::Tensor{Dims{1, 1}}));
    EXPECT_FALSE(Type::is_scalar(Type::Tensor{Dims{1, 0}}));
    EXPECT_FALSE(Type::is_scalar(Type::Tensor{std::nullopt}));
    EXPECT_TRUE(Type::is_scalar(Type::Bool{}));
    EXPECT_EQ(Type::shape_dims(Type::Tensor{Dims{3, 1}}), (Dims{3, 1}));
    EXPECT_FALSE(Type::shape_dims(Type::Tensor{Dims{1, 1}}));
    EXPECT_FALSE(Type::shape_dims(Type::Num{}));
    EXPECT_EQ(Type::shape_from_dims({4}), (Dims{4, 4}));
    EXPECT_EQ(Type::shape_from_dims({2, 3}), (Dims{2, 3}));
    EXPECT_EQ(Type::scalar_shape(), (Dims{1, 1}));
    EXPECT_EQ(Type::numeric_result(Type::Bool{}), Type(Type::Num{}));
    EXPECT_EQ(Type::numeric_result(Type::Logical{Dims{2, 2}}), Type(Type::Tensor{Dims{2, 2}}));
    EXPECT_EQ(Type::numeric_result(Type::Logical{std::nullopt}), Type(Type::Tensor{std::nullopt}));
    EXPECT_EQ(Type::numeric_result(Type::String{}), Type(Type::Any{}));
}

TEST(TypeTest, BroadcastShape) {
    struct Case {
        Dims a, b, out;
    };
    // {2, 3} with {3} reads the one-entry list as {1, 3}; {2, 3} with {4, 3} conflicts and leaves
    // the first dimension open. {5} against an open dimension gives 5, while {1} leaves it open
    // because the result is then the open side's count.
    for (const Case& c : std::vector<Case>{{{3, 1}, {1, 4}, {3, 4}},
                                           {{2, 3}, {3}, {2, 3}},
                                           {{2, 3}, {4, 3}, {kOpen, 3}},
                                           {{1}, {kOpen}, {kOpen}},
                                           {{5}, {kOpen}, {5}},
                                           {{}, {}, {}},
                                           // aligned at the first dimension, trailing 1s added
                                           {{2, 3}, {2, 3, 4}, {2, 3, 4}},
                                           {{3, 1}, {1, 1, 4}, {3, 1, 4}},
                                           {{3, 4}, {2, 3, 4}, {kOpen, kOpen, 4}},
                                           {{4}, {3, 1, 2}, {3, 4, 2}},
                                           {{2, kOpen}, {1, 5, 6}, {2, 5, 6}}}) {
        EXPECT_EQ(Type::broadcast_shape(c.a, c.b), c.out);
        // Swapping the operands must not change the shape, which also exercises the one-entry rule
        // from both sides.
        EXPECT_EQ(Type::broadcast_shape(c.b, c.a), c.out);
    }
}

TEST(TypeTest, ElementwiseResultTypes) {
    const Type num = Type::Num{};
    const Type any = Type::Any{};
    const Type t23 = Type::Tensor{Dims{2, 3}};
    const Type open = Type::Tensor{std::nullopt};
    struct Case {
        std::vector<Type> args;
        Type out;
    };
    // A String is no scalar, yet with num it gives Num because neither operand is an array or Any.
    // An array of absent shape beats the String and gives an open Tensor.
    for (const Case& c : std::vector<Case>{
             {{}, any},
             {{num, t23}, t23},
             {{open, open}, open},
             {{num, any}, any},
             {{num, Type::String{}}, num},
             {{num, num}, num},
             {{Type::Bool{}, Type::Tensor{Dims{1, 1}}}, num},
             {{t23, Type::Tensor{Dims{2, 3, 4}}}, Type::Tensor{Dims{2, 3, 4}}},
             {{Type::Tensor{Dims{3, 1}}, Type::Logical{Dims{1, 4}}}, Type::Tensor{Dims{3, 4}}},
             {{Type::Logical{std::nullopt}, Type::String{}}, open},
             {{Type::String{}, Type::Cell{}}, num},
             {{Type::Logical{Dims{2, 2}}}, Type::Tensor{Dims{2, 2}}},  // one argument: the unary rule
             {{num, num, t23}, num},                                    // only the first two count
         }) {
        EXPECT_EQ(Type::elementwise_binary_result(c.args), c.out);
    }

    EXPECT_EQ(Type::elementwise_unary_result({}), any);
    const std::vector<Type> one = {Type::Int{}};
    EXPECT_EQ(Type::elementwise_unary_result(one), num);
    // Only the first argument is read, so the trailing num does not matter and String gives Any.
    const std::vector<Type> text = {Type::String{}, num};
    EXPECT_EQ(Type::elementwise_unary_result(text), any);

    EXPECT_EQ(Type::from_dims(Dims{1, 1}), num);
    EXPECT_EQ(Type::from_dims(Dims{}), num);
    EXPECT_EQ(Type::from_dims(Dims{2, kOpen}), Type(Type::Tensor{Dims{2, kOpen}}));
    // A zero dimension is determined, but the product 0 is not 1, so the Tensor keeps its shape.
    EXPECT_EQ(Type::from_dims(Dims{0}), Type(Type::Tensor{Dims{0}}));
    EXPECT_EQ(Type::from_dims(std::nullopt), open);
}

TEST(TypeTest, EqualityAndCopy) {
    // Equality is structural: the order of fields and members counts, an absent field list differs
    // from an empty one, and an open dimension differs from a known 3 even though it could turn
    // out to be 3.
    EXPECT_NE(Type(Type::Struct{std::vector<std::string>{"a", "b"}}), Type(Type::Struct{std::vector<std::string>{"b", "a"}}));
    EXPECT_NE(Type(Type::Struct{std::nullopt}), Type(Type::Struct{std::vector<std::string>{}}));
    EXPECT_NE(Type(Type::Union{{Type::Num{}, Type::String{}}}), Type(Type::Union{{Type::String{}, Type::Num{}}}));
    EXPECT_NE(Type(Type::Tensor{Dims{2, kOpen}}), Type(Type::Tensor{Dims{2, 3}}));
    EXPECT_NE(Type(Type::Num{}), Type(Type::Int{}));
    Type cell = Type::cell_of(Type::String{});
    Type copy = cell;
    EXPECT_EQ(copy, cell);
    // The copy holds its own element, since Box copies the value it points to.
    EXPECT_EQ(*copy.get_if<Type::Cell>()->element.value(), Type(Type::String{}));
    Type fn = Type::Function{{Type::Num{}}, Type(Type::Any{})};
    EXPECT_EQ(fn, Type(Type::Function{{Type::Num{}}, Type(Type::Any{})}));
    EXPECT_NE(fn, Type(Type::Function{{Type::Num{}}, Type(Type::Num{})}));
}

TEST(TypeTest, TokenConversions) {
    const std::vector<ArgToken> tokens = {ArgToken::number(3.0000000001), ArgToken::number(2.5), ArgToken::number(-1),
                                          ArgToken::number(std::nan("")), ArgToken::text("x"), ArgToken::number(1e30)};
    // 3.0000000001 is within 1e-9 of 3; 2.5, -1, NaN and the text each give an open dimension;
    // 1e30 exceeds the range and saturates.
    EXPECT_EQ(dims_from_tokens(tokens), (Dims{3, kOpen, kOpen, kOpen, kOpen, UINT64_MAX}));
    const std::vector<ArgToken> with_list = {ArgToken::text("x"), ArgToken::list({ArgToken::number(2), ArgToken::number(3)})};
    EXPECT_EQ(dims_from_args_at(with_list, 1), (Dims{2, 3}));
    // Token 4 is text and not a list, so tokens 4 and 5 are each read as a dimension; index 9 is
    // past the end and gives no dimensions.
    EXPECT_EQ(dims_from_args_at(tokens, 4), (Dims{kOpen, UINT64_MAX}));
    EXPECT_EQ(dims_from_args_at(tokens, 9), Dims{});
    EXPECT_EQ(dims_from_second_arg(with_list), (Dims{2, 3}));
    EXPECT_FALSE(dims_from_second_arg(tokens));
    // The two bytes after MiXed encode a non-ASCII letter, which must come through unchanged.
    const std::vector<ArgToken> mixed = {ArgToken::text("MiXed\xC3\x84")};
    EXPECT_EQ(arg_text_at(mixed, 0), "mixed\xC3\x84");
    EXPECT_FALSE(arg_text_at(tokens, 0));
    EXPECT_FALSE(arg_text_at(tokens, 10));
}

}  // namespace
}  // namespace marvex_builtins
