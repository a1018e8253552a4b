// issymmetric, ishermitian, bandwidth and symrcm by name: modes and tolerances, complex and
// non-finite entries, shapes, orderings, errors and the provider's hooks.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Runs the four structure builtins by name and compares values, errors, provider traffic and
// inferred result types. The two tables hold the bulk of the cases as a builtin name, argument
// text and the expected outcome; the tests below feed them to the shared helpers. Device behaviour
// is checked apart, through a fake provider whose call log is compared as text. The rows also pin
// edge rules: NaN counts as a nonzero while -0 does not, and 0-by-0 input is symmetric. In the
// star-shaped symrcm row, the visit 2, 1, 3, 4 starts at a leaf and reversed gives [4 3 1 2].
constexpr ValueRow kExact[] = {
    {"issymmetric", "[1 2; 2 1]", "true"},
    {"issymmetric", "[1 2; 3 1]", "false"},
    {"issymmetric", "[1 2 3]", "false"},
    {"issymmetric", "zeros(0, 0)", "true"},
    {"issymmetric", "NaN", "true"},
    {"issymmetric", "[1 NaN; NaN 1]", "false"},
    {"issymmetric", "[1 Inf; Inf 1]", "true"},
    {"issymmetric", "[0 2; -2 0], 'skew'", "true"},
    {"issymmetric", "[1 2; -2 0], ' SKEW '", "false"},
    {"issymmetric", "[1e-9 2; -2 0], 'skew', 1e-8", "true"},
    {"issymmetric", "[1 2; 2.1 1], 0.2", "true"},
    {"issymmetric", "[1 2; 2.1 1], 0.05, 'nonskew'", "false"},
    {"issymmetric", "[1 2; 2.1 1], 'symmetric', 0.2", "true"},
    {"issymmetric", "[1 1i; 1i 1]", "true"},
    {"issymmetric", "[1 1i; -1i 1]", "false"},
    {"issymmetric", "reshape([1 2 2 1], 2, 2, 1)", "true"},
    {"issymmetric", "logical([1 0; 0 1])", "true"},
    {"issymmetric", "5, -0", "true"},
    {"ishermitian", "[1 1i; -1i 1]", "true"},
    {"ishermitian", "[1 1i; 1i 1]", "false"},
    {"ishermitian", "[1i 0; 0 1]", "false"},
    {"ishermitian", "[1i 0; 0 1], 1", "true"},
    {"ishermitian", "[1i 2; -2 0], 'skew-hermitian'", "true"},
    {"ishermitian", "[1 2; -2 0], 'skewhermitian'", "false"},
    {"ishermitian", "[NaN 0; 0 1]", "false"},
    {"ishermitian", "[1 2; 2 1], 'Non-Skew'", "true"},
    {"ishermitian", "2+3i", "false"},
    {"bandwidth", "[1 0 0; 2 1 0; 0 3 1]", "[1 0]"},
    {"bandwidth", "[1 2 3; 0 1 0; 0 0 1]", "[0 2]"},
    {"bandwidth", "[1 2 3; 0 1 0; 0 0 1], ' Upper '", "2"},
    {"bandwidth", "[1 0 0; 0 1 0; 5 0 1], 'lower'", "2"},
    {"bandwidth", "zeros(3)", "[0 0]"},
    {"bandwidth", "[0 -0; NaN 0]", "[1 0]"},
    {"bandwidth", "[0 1i; 0 0]", "[0 1]"},
    {"bandwidth", "zeros(0, 3)", "[0 0]"},
    {"bandwidth", "reshape([1 2 3], 3)", "[0 2]"},
    {"bandwidth", "7", "[0 0]"},
    {"symrcm", "zeros(0, 0)", "zeros(1, 0)"},
    {"symrcm", "5", "[1]"},
    {"symrcm", "2+3i", "[1]"},
    {"symrcm", "[1 1 0; 1 1 1; 0 1 1]", "[3 2 1]"},
    {"symrcm", "[1 0 1 0; 0 1 0 0; 1 0 1 0; 0 0 0 1]", "[2 4 3 1]"},
    {"symrcm", "[1 1 1 1; 1 1 0 0; 1 0 1 0; 1 0 0 1]", "[4 3 1 2]"},
    {"symrcm", "[1 1 1 0 0; 1 1 0 1 1; 1 0 1 0 0; 0 1 0 1 0; 0 1 0 0 1]", "[5 4 2 1 3]"},
    {"symrcm", "[1 1 0; 0 1 1; 0 0 1]", "[3 2 1]"},
    {"symrcm", "[0 -0; -0 0]", "[1 2]"},
    {"symrcm", "[0 NaN; 0 0]", "[2 1]"},
    {"symrcm", "[0 1i; 0 0]", "[2 1]"},
    {"symrcm", "logical([1 1 0; 1 1 1; 0 1 1])", "[3 2 1]"},
    {"symrcm", "reshape([1 1 1 1], 2, 2, 1)", "[2 1]"},
};

// A row is name, arguments, message and, except for plain argument-count failures, an identifier.
// Some rows fix the order of checks: `{1}, 'bad'` is wrong twice and must report the flag, so
// options are parsed before the operand is looked at. `zeros(2, 2, 0)` passes the shape rule as
// 2-by-2, because a trailing 0 is allowed, and then fails since it holds 0 elements where 4 are
// needed.
constexpr FailureRow kFailures[] = {
    {"issymmetric", "", "expected at least 1 args, got 0"},
    {"issymmetric", "1, 'skew', 1, 2", "issymmetric: invalid argument: too many input arguments",
     "Marvex:issymmetric:InvalidArgument"},
    {"issymmetric", "1, 'skew', 'skew'", "issymmetric: invalid argument: duplicate symmetry flag",
     "Marvex:issymmetric:InvalidArgument"},
    {"issymmetric", "1, 'hermitian'", "issymmetric: invalid argument: unknown flag 'hermitian'",
     "Marvex:issymmetric:InvalidArgument"},
    {"issymmetric", "1, ''", "issymmetric: invalid argument: unknown flag ''", "Marvex:issymmetric:InvalidArgument"},
    {"issymmetric", "1, 1, 2", "issymmetric: invalid argument: tolerance specified more than once",
     "Marvex:issymmetric:InvalidArgument"},
    {"issymmetric", "1, 1i", "issymmetric: invalid argument: tolerance must be a real scalar, got $(1i)",
     "Marvex:issymmetric:InvalidArgument"},
    {"issymmetric", "1, Inf", "issymmetric: invalid argument: tolerance must be finite",
     "Marvex:issymmetric:InvalidArgument"},
    {"issymmetric", "1, -1", "issymmetric: invalid argument: tolerance must be >= 0",
     "Marvex:issymmetric:InvalidArgument"},
    {"issymmetric", "'ab'", "issymmetric: invalid input: unsupported input type $('ab'); expected numeric or logical matrix",
     "Marvex:issymmetric:InvalidInput"},
    {"issymmetric", "zeros(2, 2, 2)", "issymmetric: invalid input: inputs must be 2-D matrices or vectors",
     "Marvex:issymmetric:InvalidInput"},
    {"ishermitian", "{1}, 'bad'", "ishermitian: invalid argument: unknown flag 'bad'",
     "Marvex:ishermitian:InvalidArgument"},
    {"ishermitian", "{1}", "ishermitian: invalid input: unsupported input type $({1}); expected numeric or logical matrix",
     "Marvex:ishermitian:InvalidInput"},
    {"bandwidth", "", "expected at least 1 args, got 0"},
    {"bandwidth", "1, 'lower', 'upper'", "bandwidth: invalid argument: too many input arguments",
     "Marvex:bandwidth:InvalidArgument"},
    {"bandwidth", "1, 'low'", "bandwidth: invalid argument: unrecognized selector 'low'; expected 'lower' or 'upper'",
     "Marvex:bandwidth:InvalidArgument"},
    {"bandwidth", "1, 5", "bandwidth: invalid argument: unrecognized selector '5'; expected 'lower' or 'upper'",
     "Marvex:bandwidth:InvalidArgument"},
    {"bandwidth", "1, {}", "bandwidth: invalid argument: selector must be a character vector or string scalar",
     "Marvex:bandwidth:InvalidArgument"},
    {"bandwidth", "'a'", "bandwidth: invalid input: unsupported input type $('a'); expected numeric or logical values",
     "Marvex:bandwidth:InvalidInput"},
    {"bandwidth", "zeros(2, 2, 2)", "bandwidth: invalid input: input must be a 2-D matrix",
     "Marvex:bandwidth:InvalidInput"},
    {"symrcm", "", "expected 1 args, got 0"},
    {"symrcm", "1, 2", "expected 1 args, got 2"},
    {"symrcm", "[1 2 3; 4 5 6]", "symrcm: invalid input: input matrix must be square", "Marvex:symrcm:InvalidInput"},
    {"symrcm", "zeros(2, 2, 2)", "symrcm: invalid input: input must be a 2-D matrix", "Marvex:symrcm:InvalidInput"},
    {"symrcm", "zeros(2, 2, 0)", "symrcm: invalid input: data does not match matrix dimensions",
     "Marvex:symrcm:InvalidInput"},
    {"symrcm", "{1}", "symrcm: invalid input: unsupported input type $({1}); expected numeric or logical values",
     "Marvex:symrcm:InvalidInput"},
};

TEST(StructureTest, ValuesAndErrors) {
    expect_named_exact(kExact);
    expect_named_failures(kFailures);
}

TEST(StructureTest, ProviderHooks) {
    // The fake has to exist before the first call, because the builtins look up the current
    // provider when they receive a device handle.
    ThreadFakeProvider fake;
    // Storage is column by column, so {1, 2, 0, 1} is the matrix [1 0; 2 1]. It is neither
    // symmetric nor skew, its lower bandwidth is 1 and its upper bandwidth is 0. The handle id 1
    // is the #1 seen in the call log.
    const Value g = Value(fake.upload(1, {{1, 2, 0, 1}, {2, 2}}, {2, 2}));
    // Entry (2,1) is 2 and (1,2) is 0, so the skew test misses by 2, well over the tolerance of
    // 0.5. The odd tolerance also makes the option easy to find in the log.
    EXPECT_EQ(*call("issymmetric", {g, chars("skew"), Value(0.5)}), Value(false));
    EXPECT_EQ(*call("ishermitian", {g}), Value(false));
    EXPECT_EQ(*call("bandwidth", {g}), value_of("[1 0]"));
    // The lone off-diagonal 2 links both rows; visiting 1 then 2 and reversing gives [2 1].
    EXPECT_EQ(*call("symrcm", {g}), value_of("[2 1]"));
    // Exact log text proves that mode and tolerance reach the hook, and that omitted options
    // arrive as skew off and tolerance 0.
    EXPECT_EQ(fake.calls, texts_of("issymmetric #1 skew=1 0.5; ishermitian #1 skew=0 0; bandwidth #1; symrcm #1"));
    // Failing hooks: the host answers for the downloaded matrix.
    fake.calls.clear();
    fake.fail_on = counts_of("issymmetric=0; ishermitian=0; bandwidth=0; symrcm=0");
    EXPECT_EQ(*call("issymmetric", {g}), Value(false));
    EXPECT_EQ(*call("ishermitian", {g}), Value(false));
    // With a selector the answer is a scalar instead of the pair. The log entry for this call is
    // the same as without one, so the selector is applied outside the hook.
    EXPECT_EQ(*call("bandwidth", {g, str("lower")}), Value(1.0));
    EXPECT_EQ(*call("symrcm", {g}), value_of("[2 1]"));
    // A failing hook still leaves its entry, which shows that the provider was asked before the
    // host path took over.
    EXPECT_EQ(fake.calls, texts_of("issymmetric #1 skew=0 0; ishermitian #1 skew=0 0; bandwidth #1; symrcm #1"));
    // An empty device matrix asks neither the provider nor the download.
    fake.calls.clear();
    // A 0-by-3 shape has no elements to scan, so its bandwidths are known from the shape to be 0
    // and 0.
    const Value empty = Value(fake.upload(2, {{}, {0, 3}}, {0, 3}));
    EXPECT_EQ(*call("bandwidth", {empty}), value_of("[0 0]"));
    EXPECT_TRUE(fake.calls.empty());
}

TEST(StructureTest, ResultTypes) {
    marvex_builtins::ResolverContext ctx;
    using marvex_builtins::Dims;
    using marvex_builtins::Type;
    const auto tensor = [](Dims d) { return Type(Type::Tensor{std::move(d)}); };
    const auto resolve = [&](const char* name, std::vector<Type> args) {
        // The resolver is called directly with types and no values, so these checks need neither
        // matrices nor a provider.
        return find_builtins(name).front()->type_resolver(args, ctx);
    };
    const Type square = tensor({uint64_t{4}, uint64_t{4}});
    EXPECT_EQ(resolve("issymmetric", {square}), Type(Type::Bool{}));
    EXPECT_EQ(resolve("ishermitian", {Type::Num{}, Type::Num{}}), Type(Type::Bool{}));
    // Text is no valid operand for the predicate, so the resolver gives up with Any instead of
    // promising a logical scalar.
    EXPECT_EQ(resolve("ishermitian", {Type::String{}}), Type(Type::Any{}));
    EXPECT_EQ(resolve("bandwidth", {square}), tensor({uint64_t{1}, uint64_t{2}}));
    // The presence of a second argument is enough to switch from the 1-by-2 pair to a number; its
    // text is unknown at this stage.
    EXPECT_EQ(resolve("bandwidth", {square, Type::String{}}), Type(Type::Num{}));
    // The permutation is a row with one entry per matrix row, hence 1-by-4 for a 4-by-4 input.
    EXPECT_EQ(resolve("symrcm", {square}), tensor({uint64_t{1}, uint64_t{4}}));
    // Without known dimensions the length of the row cannot be derived, so the result is a tensor
    // of unknown shape.
    EXPECT_EQ(resolve("symrcm", {Type::Tensor{std::nullopt}}), Type(Type::Tensor{std::nullopt}));
}

}  // namespace
}  // namespace marvex_runtime::testing
