// mode by name: values, frequencies and ties, dimensions, classes, outputs and errors.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/stats/summary/summary_test_support.hpp"

namespace marvex_runtime::testing::mode_test {
namespace {

using summary::output;

// M, F and C of one call, as an output list literal.
constexpr ValueRow kThree[] = {
    {"mode", "[1 2 2 3 3]", "outputs(2, 2, {[2; 3]})"},
    {"mode", "[3 1 3 1]", "outputs(1, 2, {[1; 3]})"},
    {"mode", "[NaN NaN 1]", "outputs(1, 1, {[1]})"},
    {"mode", "[NaN NaN]", "outputs(NaN, 0, {zeros(0, 1)})"},
    {"mode", "[-0 0 1]", "outputs(-0, 2, {[-0]})"},
    {"mode", "[1 2 2; 1 3 4]", "outputs([1 2 2], [2 1 1], {[1], [2; 3], [2; 4]})"},
    {"mode", "[1 2 2; 1 3 4], 2", "outputs([2; 1], [2; 1], {[2]; [1; 3; 4]})"},
    {"mode", "[1 NaN], 3", "outputs([1 NaN], [1 0], {[1], zeros(0, 1)})"},
    {"mode", "[1 2; 2 3], ' ALL '", "outputs(2, 2, {[2]})"},
    {"mode", "[]", "outputs(zeros(1, 0), zeros(1, 0), reshape({}, 1, 0))"},
    {"mode", "zeros(0, 3)", "outputs([NaN NaN NaN], [0 0 0], {zeros(0, 1), zeros(0, 1), zeros(0, 1)})"},
    {"mode", "[], 'all'", "outputs(NaN, 0, {zeros(0, 1)})"},
    {"mode", "int8(-5)", "outputs(int8(-5), 1, {int8(-5)})"},
    {"mode", "uint8([7 7 2])", "outputs(uint8(7), 2, {uint8([7])})"},
    {"mode", "single([1.5 1.5 2])", "outputs(single(1.5), 2, {single([1.5])})"},
    {"mode", "logical([1 1; 1 1])", "outputs(logical([1 1]), [2 2], {logical([1]), logical([1])})"},
    {"mode", "true", "outputs(true, 1, {logical([1])})"},
    {"mode", "uint8(zeros(0, 1))", "outputs(NaN, 0, {uint8(zeros(0, 1))})"},
};

// Each row asks for three outputs, so the expected literal is an outputs(...) list of M, F and C.
// In [3 1 3 1] both numbers occur twice: M is the smaller one, 1, F is 2, and C holds the tied
// values as the sorted column [1; 3]. NaN is not counted, so [NaN NaN 1] gives 1 with frequency 1,
// and input holding nothing but NaN gives NaN, 0 and an empty column.
TEST(ModeTest, ThreeOutputs) { summary::expect_rows(kThree, 3); }

// Without an output count the call gives M itself, not a list. In [5 5; 5 1] the first column
// gives 5; the second holds 5 and 1 once each, and the tie goes to 1. A logical true as second
// argument gives the same result as dimension 1.
constexpr ValueRow kOne[] = {
    {"mode", "[1 2 2 3 3]", "2"},
    {"mode", "[5 5; 5 1]", "[5 1]"},
    {"mode", "[1 2 2; 1 3 4], 1", "[1 2 2]"},
    {"mode", "[1 2 2; 1 3 4], true", "[1 2 2]"},
    {"mode", "logical([1 0 0])", "false"},
};

TEST(ModeTest, OneOutputAndCounts) {
    summary::expect_rows(kOne);
    // A request for zero outputs gives an empty list, not a plain value.
    EXPECT_EQ(call("mode", values_of("[1 2]"), 0).value(), Value(OutputList{}));
    // With four outputs requested, the element after M, F and C is 0.0.
    EXPECT_EQ(output("mode", values_of("[1 2]"), 4, 3), Value(0.0));
    // A count of 1 still wraps M in a list, which is why it can be read as element 0.
    EXPECT_EQ(output("mode", values_of("[4 4 1]"), 1, 0), Value(4.0));
}

// The first row expects no identifier. The option 'Rows' comes back in lower case in its message,
// and numbers that cannot be a dimension get InvalidDimension where other bad arguments get
// InvalidArgument.
constexpr FailureRow kErrors[] = {
    {"mode", "", "expected at least 1 args, got 0"},
    {"mode", "[1 2], 1, 2", "mode: unexpected extra argument $(2)", "Marvex:mode:InvalidArgument"},
    {"mode", "[1 2], ''", "mode: dimension string must not be empty", "Marvex:mode:InvalidArgument"},
    {"mode", "[1 2], 'Rows'", "mode: unrecognised argument 'rows'", "Marvex:mode:InvalidArgument"},
    {"mode", "[1 2], [1 2]", "mode: unrecognised argument $([1 2])", "Marvex:mode:InvalidArgument"},
    {"mode", "[1 2], 0", "mode: dimension must be >= 1", "Marvex:mode:InvalidDimension"},
    {"mode", "[1 2], -1", "mode: dimension must be >= 1", "Marvex:mode:InvalidDimension"},
    {"mode", "[1 2], 1.5", "mode: dimension must be an integer", "Marvex:mode:InvalidDimension"},
    {"mode", "[1 2], Inf", "mode: dimension must be finite", "Marvex:mode:InvalidDimension"},
    {"mode", "[1i 2]", "mode: complex inputs are not supported; gather real data first", "Marvex:mode:ComplexUnsupported"},
    {"mode", "{1}", "mode: unsupported input type $({1}); expected numeric or logical values", "Marvex:mode:InvalidArgument"},
};

constexpr FailureRow kDirect[] = {
    {"mode", "gpuhandle([1 2], 0, 7)", "mode: GPU tensors must be gathered to the host before mode can be computed",
     "Marvex:mode:GpuUnsupported"},
};

TEST(ModeTest, Errors) {
    expect_named_failures(kErrors);
    expect_direct_failures(kDirect);
}

}  // namespace
}  // namespace marvex_runtime::testing::mode_test
