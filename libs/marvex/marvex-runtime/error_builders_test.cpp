/*
 * Checks the helpers that build runtime errors from a table row or from plain text: how the row's
 * message and a detail are joined, when an identifier is set, and that the builtin's name lands in
 * the error context. Two constant rows, one with an identifier and one without, feed the single
 * test.
 */
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime {
namespace {

constexpr ErrorRow kRow{.code = "MX.STR2FUNC.NAME_SHAPE",
                        .condition = "c",
                        .message = "str2func: function name text input must be scalar row text",
                        .identifier = "Marvex:Str2FuncNameShapeInvalid"};
constexpr ErrorRow kRowWithoutId{.code = "MX.MOD.X", .condition = "c", .message = "mod: invalid input"};

TEST(ErrorBuildersTest, BuildersNameTheBuiltin) {
    RuntimeError e = builtin_error_fmt("str2func", kRow, "char array must be a row vector");
    EXPECT_EQ(e.message, "str2func: function name text input must be scalar row text: char array must be a row vector");
    EXPECT_EQ(e.identifier, "Marvex:Str2FuncNameShapeInvalid");
    EXPECT_EQ(e.context.builtin, "str2func");

    // An empty detail still gets its separator, so the message ends in a colon and a space.
    EXPECT_EQ(builtin_error_fmt_value("mod", kRowWithoutId, "").message, "mod: invalid input: ");
    EXPECT_FALSE(builtin_error_fmt_value("mod", kRowWithoutId, "").identifier);

    RuntimeError plain = build_builtin_error("error", "error: missing message argument");
    EXPECT_EQ(plain.to_string(), "error: missing message argument");
    EXPECT_FALSE(plain.identifier);
    EXPECT_EQ(builtin_error_with_id("x", "x: m", "Marvex:x:M").identifier, "Marvex:x:M");
    EXPECT_EQ(builtin_error_row("str2func", kRow).message, kRow.message);
}

}  // namespace
}  // namespace marvex_runtime
