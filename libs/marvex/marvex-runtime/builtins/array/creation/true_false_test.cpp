// true and false by name: sizes, the accepted "logical" word, prototypes that give only a size.
#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// A row holds a label, the argument text and the expected value's text. The -1 in [2 -1] makes the
// vector unusable as a size, so it serves as a prototype and its own 1-by-2 shape becomes the
// result size.
constexpr ValueRow kFalseValues[] = {
    {"false()", "", "false"},
    {"false(2)", "2", "repmat(false, 2, 2)"},
    {"false([2 -1])", "[2 -1]", "repmat(false, 1, 2)"},
};

// A lone -1 fails although [2 -1] passes above, because a plain scalar does not fall back to being
// a prototype.
constexpr FailureRow kFalseFailures[] = {
    {"false(-1)", "-1", "false: matrix dimensions must be non-negative"},
    {"false(2, 'single')", R"(2, "single")", "false: unrecognised option 'single'"},
    {"false('like')", R"("like")", "false: expected prototype after 'like'"},
    {"false('like', 1, 'like', 1)", R"("like", 1, "like", 1)",
     "false: multiple 'like' specifications are not supported"},
};

// A prototype's class has no effect here: 3+4i and a struct still give logical results when a size
// comes with them. The logical array [true false] lends its 1-by-2 shape and is not read as the
// size 1-by-0.
constexpr ValueRow kTrueValues[] = {
    {"true()", "", "true"},
    {"true(1)", "1", "true"},
    {"true(1, 1, 1)", "1, 1, 1", "true"},
    {"true(0)", "0", "repmat(true, 0, 0)"},
    {"true(2, 0)", "2, 0", "repmat(true, 2, 0)"},
    {"true([2 3], 2)", "[2 3], 2", "repmat(true, 2, 3, 2)"},
    {"true(2, 'logical')", "2, 'logical'", "repmat(true, 2, 2)"},
    {"true(2, 'LOGICAL')", R"(2, "LOGICAL")", "repmat(true, 2, 2)"},
    {"true(2, 'like', 3+4i)", R"(2, "like", 3+4i)", "repmat(true, 2, 2)"},
    {"true('like', A)", R"("like", zeros(3, 2))", "repmat(true, 3, 2)"},
    {"true('like', A, 'logical')", R"("like", zeros(3, 2), "logical")", "repmat(true, 3, 2)"},
    {"true(A)", "zeros(2, 3)", "repmat(true, 2, 3)"},
    {"true(logical([1 0]))", "[true false]", "repmat(true, 1, 2)"},
    {"true(2, 'like', s)", R"(2, "like", struct('a', 1))", "repmat(true, 2, 2)"},
};

// The struct fails after 'like' because no size is given and its shape would be needed; with the
// size 2 it passes above.
constexpr FailureRow kTrueFailures[] = {
    {"true(2, 'double')", R"(2, "double")", "true: unrecognised option 'double'"},
    {"true('like')", R"("like")", "true: expected prototype after 'like'"},
    {"true('like', A, 'like', A)", R"("like", zeros(3, 2), "like", zeros(3, 2))",
     "true: multiple 'like' specifications are not supported"},
    {"true('like', s)", R"("like", struct('a', 1))", "unsupported prototype $(struct('a', 1))"},
    {"true(\"abc\")", R"("abc")", "true: unrecognised option 'abc'"},
    {"true(2.5)", "2.5", "true: dimensions must be integers"},
    {"true(1e6, 1e7)", "1e6, 1e7", "true: array of size [1000000, 10000000] is too large for memory"},
};

TEST(TrueFalseTest, SizesWordsAndPrototypes) {
    const Value s = a_struct();
    expect_values("true", kTrueValues);
    expect_failures("true", kTrueFailures);
    expect_values("false", kFalseValues);
    expect_failures("false", kFalseFailures);
    // The prototype message has no "true: " prefix, yet the error still carries the builtin's
    // name.
    EXPECT_EQ(builtin_of(call("true", {str("like"), s})), "true");
    EXPECT_EQ(builtin_of(call("false", {num(-1)})), "false");
}

TEST(TrueFalseTest, DeviceArgumentsGiveHostResults) {
    ThreadFakeProvider provider;
    // Sixteen elements cannot be one size value, so the device array lends its 4-by-4 shape.
    const Value g(provider.upload(1, {std::vector<double>(16, 1.0), {4, 4}, false}, {4, 4}));
    EXPECT_EQ(*call("true", {g}), logical_filled({4, 4}, true));
    EXPECT_EQ(*call("false", {str("like"), g}), logical_filled({4, 4}, false));
    // A one-element device array is read as a size instead: the value 3 gives 3-by-3.
    const Value three(provider.upload(2, {{3}, {1, 1}, false}, {1, 1}));
    EXPECT_EQ(*call("true", {three}), logical_filled({3, 3}, true));
    // The direct uploads above are not recorded, so an empty list shows that neither builtin asked
    // the provider to create its result.
    EXPECT_TRUE(provider.calls.empty());
}

}  // namespace
}  // namespace marvex_runtime::testing
