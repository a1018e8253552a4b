// lu, qr, chol, svd and eig by name: worked examples, shapes of every form, empty and non-finite
// operands, option words, errors and the provider's hooks.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/factor/factor_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Each row gives a builtin, an output count, the argument text and the expected value. A count of
// -1 passes no count and expects a plain value; 0 expects an empty list, and 1 a list of one. For
// lu of [1 2; 3 4], the larger 3 moves row two up, the multiplier is 1/3 and 2 - 4/3 leaves 0.667;
// the plain form packs that multiplier below U. Ties matter too: lu of [2 1; -2 3] keeps the first
// row, with multiplier -1 and 3 + 1 = 4, while pivoted qr of [1 1] takes the later column first.
constexpr CountRow kRows[] = {
    {"lu", -1, "[1 2; 3 4]", "[3 4; 0.3333333333333333 0.6666666666666667]"},
    {"lu", 3, "[1 2; 3 4]", "outputs([1 0; 0.3333333333333333 1], [3 4; 0 0.6666666666666667], [0 1; 1 0])"},
    {"lu", 3, "[1 2; 3 4], ' VECTOR '", "outputs([1 0; 0.3333333333333333 1], [3 4; 0 0.6666666666666667], [2; 1])"},
    // Two outputs: the permuted lower factor, so that L U is A itself.
    {"lu", 2, "[1 2; 3 4]", "outputs([0.3333333333333333 1; 1 0], [3 4; 0 0.6666666666666667])"},
    {"lu", 1, "[2 1; -2 3], 'MaTrIx'", "outputs([2 1; -1 4])"},
    {"lu", -1, "5", "[5]"},
    {"lu", 3, "0", "outputs([1], [0], [1])"},
    {"lu", 0, "[1 2; 3 4]", "outputs()"},
    // Small but not zero: pivoted and eliminated like any other column.
    {"lu", -1, "[1e-13; 1e-14]", "[1e-13; 0.1]"},
    {"lu", 3, "[NaN; 0]", "outputs([1 0; 0 1], [NaN; 0], [1 0; 0 1])"},
    {"lu", 3, "zeros(3, 0), 'vector'", "outputs([1 0 0; 0 1 0; 0 0 1], zeros(3, 0), [1; 2; 3])"},
    {"lu", 3, "zeros(0, 3)", "outputs(zeros(0, 0), zeros(0, 3), zeros(0, 0))"},
    {"lu", -1, "[1i 2; 0 1]", "[1i 2; 0 1]"},
    {"qr", 2, "[3; 4]", "outputs([-0.6 -0.8; -0.8 0.6], [-5; 0])"},
    {"qr", 3, "[1 1], 'vector'", "outputs([1], [1 1], [2; 1])"},
    // Without the permutation output the columns keep their order.
    {"qr", -1, "[1 1]", "[1 1]"},
    {"qr", 2, "-3", "outputs([-1], [3])"},
    {"qr", 2, "0", "outputs([1], [0])"},
    {"qr", 2, "1e-13", "outputs([1], [1e-13])"},
    {"qr", 2, "Inf", "outputs([1], [Inf])"},
    {"qr", 2, "[1i; 0]", "outputs([-1 0; 0 1], [-1i; 0])"},
    {"qr", 3, "zeros(0, 0)", "outputs(zeros(0, 0), zeros(0, 0), zeros(0, 0))"},
    {"qr", 2, "zeros(3, 0), 'econ'", "outputs(zeros(3, 0), zeros(0, 0))"},
    {"qr", 3, "zeros(0, 3), 'vector'", "outputs(zeros(0, 0), zeros(0, 3), [1; 2; 3])"},
    {"qr", 2, "[3; 4], ' ECONOMY '", "outputs([-0.6; -0.8], [-5])"},
    {"qr", 2, "[3; 4], false", "outputs([-0.6; -0.8], [-5])"},
    {"qr", 2, "[3; 4], [\"econ\"]", "outputs([-0.6; -0.8], [-5])"},
    {"chol", -1, "4", "2"},
    {"chol", 2, "-4", "outputs(0, 1)"},
    {"chol", -1, "[4 2; 2 3]", "[2 1; 0 1.4142135623730951]"},
    {"chol", -1, "[4 2; 2 3], ' LOWER '", "[2 0; 1 1.4142135623730951]"},
    {"chol", 2, "[4 1; 2 3]", "outputs([2 0; 0 0], 2)"},
    {"chol", 2, "[1 2; 2 1]", "outputs([1 2; 0 0], 2)"},
    {"chol", -1, "[2 1i; -1i 2]", "[1.4142135623730951 0.7071067811865476i; 0 1.224744871391589]"},
    {"chol", -1, "complex(1, 1e-13)", "1"},
    {"chol", 2, "complex(1, 1e-11)", "outputs(0, 1)"},
    // A tiny positive pivot is a pivot like any other.
    {"chol", -1, "[1e-30 0; 0 1]", "[1e-15 0; 0 1]"},
    {"chol", 2, "NaN", "outputs(0, 1)"},
    {"chol", 2, "[1 NaN; NaN 1]", "outputs([1 0; 0 0], 2)"},
    {"chol", 2, "zeros(0, 0)", "outputs(zeros(0, 0), 0)"},
    {"chol", 0, "-1", "outputs()"},
    {"chol", -1, "true", "1"},
    {"svd", -1, "[3 0; 0 4]", "[4; 3]"},
    {"svd", -1, "-2", "2"},
    {"svd", 2, "[3 0; 0 4], 'vector'", "outputs([0 1; 1 0], [4; 3])"},
    {"svd", 3, "zeros(0, 2)", "outputs(zeros(0, 0), zeros(0, 2), [1 0; 0 1])"},
    {"svd", 3, "[2; 0; 0], 0", "outputs([1; 0; 0], [2], [1])"},
    {"svd", 3, "[2; 0; 0]", "outputs([1 0 0; 0 1 0; 0 0 1], [2; 0; 0], [1])"},
    {"svd", 1, "[0 2], 'econ', 'vector'", "outputs(2)"},
    // NaN data, which the library refuses, gives NaN values and vectors.
    {"svd", -1, "[1 NaN; 0 1]", "[NaN; NaN]"},
    {"svd", 3, "[NaN 1 2]", "outputs([NaN], [NaN 0 0], [NaN NaN NaN; NaN NaN NaN; NaN NaN NaN])"},
    {"svd", -1, "complex(NaN, 1)", "NaN"},
    {"eig", -1, "[2 0; 0 3]", "[2; 3]"},
    // Complex data with a NaN, on which the library's iteration fails, gives NaN values.
    {"eig", -1, "[1i NaN; 1 1]", "[NaN; NaN]"},
    {"eig", -1, "zeros(0, 0)", "zeros(0, 0)"},
    {"eig", 2, "[2 1; 0 3], 'vector', 'nobalance'", "outputs([1 0.7071067811865475; 0 0.7071067811865476], [2; 3])"},
    {"eig", -1, "[0 -1; 1 0], 'vector', 'matrix'", "[1i; -1i]"},
};

// Rows that break two rules at once pin the order of the checks. lu with four outputs and {1}
// reports the input type, so the operand is judged before the output count; qr of 'abc' with 'x'
// reports the option, so options are read before the operand. Texts differ by builtin: qr quotes '
// Econ1 ' as given, whereas eig reports 'Qz' in lower case. The 2-D rule counts shape entries, so
// reshape to 2, 2, 1 is refused although the last extent is 1.
constexpr CountFailureRow kFailures[] = {
    {"lu", -1, "", "expected at least 1 args, got 0", nullptr},
    {"lu", -1, "[1 2], 'a', 'b'", "lu: too many option arguments", "Marvex:lu:InvalidArgument"},
    {"lu", -1, "[1 2], {}", "lu: option must be a string or character vector", "Marvex:lu:InvalidArgument"},
    {"lu", -1, "[1 2], 'vec'", "lu: unknown option 'vec'", "Marvex:lu:InvalidArgument"},
    {"lu", -1, "[1 2], 2", "lu: unknown option '2'", "Marvex:lu:InvalidArgument"},
    {"lu", -1, "'ab'", "lu: character data is not supported; convert to numeric values first",
     "Marvex:lu:InvalidInput"},
    {"lu", -1, "{1}", "lu: unsupported input type $({1})", "Marvex:lu:InvalidInput"},
    {"lu", -1, "reshape([1 2 3 4], 2, 2, 1)", "lu: input must be 2-D", "Marvex:lu:InvalidInput"},
    {"lu", 4, "[1 2; 3 4]", "lu currently supports at most three outputs", "Marvex:lu:InvalidArgument"},
    {"lu", 4, "{1}", "lu: unsupported input type $({1})", "Marvex:lu:InvalidInput"},
    {"qr", -1, "[1 2], 0, 'econ', 'vector'", "qr: too many option arguments", "Marvex:qr:InvalidArgument"},
    {"qr", -1, "'abc', 'x'", "qr: unknown option 'x'", "Marvex:qr:InvalidArgument"},
    {"qr", -1, "[1 2], ' Econ1 '", "qr: unknown option ' Econ1 '", "Marvex:qr:InvalidArgument"},
    {"qr", -1, "[1 2], 1", "qr: unknown option '1'", "Marvex:qr:InvalidArgument"},
    {"qr", -1, "[1 2], [0 0]", "qr: option must be numeric zero or a string ('econ', 'matrix', 'vector')",
     "Marvex:qr:InvalidArgument"},
    {"qr", -1, "'abc'", "qr: expected a numeric matrix", "Marvex:qr:InvalidInput"},
    {"qr", -1, "1+2i", "qr: unsupported input type $(1+2i)", "Marvex:qr:InvalidInput"},
    {"qr", 4, "[1 2]", "qr currently supports at most three outputs", "Marvex:qr:InvalidArgument"},
    {"chol", -1, "-4", "Matrix must be positive definite.", "Marvex:chol:NotPositiveDefinite"},
    {"chol", 1, "0", "Matrix must be positive definite.", "Marvex:chol:NotPositiveDefinite"},
    {"chol", -1, "[1 2 3; 4 5 6]", "chol: input matrix must be square", "Marvex:chol:InvalidInput"},
    {"chol", -1, "'a'", "chol: unsupported input type $('a'); expected numeric or logical values",
     "Marvex:chol:InvalidInput"},
    {"chol", -1, "4, 'low'", "chol: unknown option 'low'", "Marvex:chol:InvalidArgument"},
    {"chol", -1, "4, 'lower', 'upper'", "chol: too many option arguments", "Marvex:chol:InvalidArgument"},
    {"chol", 3, "4", "chol currently supports at most two outputs", "Marvex:chol:InvalidArgument"},
    {"svd", -1, "1, 'econ', 'vector', 'full'", "svd: too many option arguments", "Marvex:svd:InvalidArgument"},
    {"svd", -1, "1, 2", "svd: numeric option must be 0 to request economy size", "Marvex:svd:InvalidArgument"},
    {"svd", -1, "1, true", "svd: unknown option 'true'", "Marvex:svd:InvalidArgument"},
    {"svd", -1, "1, {}", "svd: expected option strings ('econ','vector','matrix') or the numeric value 0, got $({})",
     "Marvex:svd:InvalidArgument"},
    {"svd", -1, "'a'", "svd: unsupported input type $('a'); expected numeric or logical values",
     "Marvex:svd:InvalidInput"},
    {"svd", 4, "1", "svd currently supports at most three outputs", "Marvex:svd:InvalidArgument"},
    {"eig", -1, "[1 2 3]", "eig: input matrix must be square", "Marvex:eig:InvalidInput"},
    {"eig", -1, "zeros(0, 3)", "eig: input matrix must be square", "Marvex:eig:InvalidInput"},
    {"eig", -1, "1, [1 2]", "eig: generalized eigenvalue decomposition (eig(A,B)) is not implemented",
     "Marvex:eig:InvalidArgument"},
    {"eig", -1, "1, 'vector', {}", "eig: option arguments must be character vectors or string scalars",
     "Marvex:eig:InvalidArgument"},
    {"eig", -1, "1, 'Qz'", "eig: unknown option 'qz'", "Marvex:eig:InvalidArgument"},
    {"eig", -1, "'a'", "eig: input must be numeric or logical; convert character data with double() first",
     "Marvex:eig:InvalidInput"},
    {"eig", 4, "1", "eig currently supports at most three outputs", "Marvex:eig:InvalidArgument"},
};

// The tolerance absorbs rounding in values such as 0.3333333333333333, which are written as
// decimals and not computed the way the kernels do.
TEST(Factorisations, Forms) { expect_count_rows(kRows, 1e-14); }

// Message and identifier are compared together, so rewording an error or moving it to another
// identifier breaks a row here.
TEST(Factorisations, Errors) { expect_count_failures(kFailures); }

// The fake's journal, fake.calls, grows with each hook that is asked, so every stage clears it
// before the calls it wants to compare. The settings fail_on and qr_power_pairs also persist
// between stages, which makes the order of the blocks part of the test.
TEST(Factorisations, ProviderHooks) {
    ThreadFakeProvider fake;
    // This is [4 2; 2 3], square, symmetric and positive definite, so all the factorisations
    // accept the same operand and chol cannot stop at a pivot. The journal names it #1.
    const Value g = Value(fake.upload(1, {{4, 2, 2, 3}, {2, 2}}, {2, 2}));
    // Each hook answers with device factors.
    auto r = call("lu", {g}, 3);
    ASSERT_TRUE(r) << failure_of(r);
    EXPECT_TRUE(output(r, 2).is<GpuTensorHandle>());
    // The option reaches the hook as lower=1. The factor stays on the device, while the failure
    // index comes back as the host number 0, meaning positive definite.
    r = call("chol", {g, chars("lower")}, 2);
    ASSERT_TRUE(r) << failure_of(r);
    EXPECT_TRUE(output(r, 0).is<GpuTensorHandle>());
    EXPECT_EQ(output(r, 1), Value(0.0));
    // The numeric 0 asks for economy size and 'vector' for a pivot column, which the journal shows
    // as econ=1 vector=1.
    r = call("qr", {g, Value(0.0), chars("vector")}, 3);
    ASSERT_TRUE(r) << failure_of(r);
    // The third output is the left eigenvectors, hence left=1; the single-output call further down
    // records left=0.
    r = call("eig", {g}, 3);
    ASSERT_TRUE(r) << failure_of(r);
    // The whole journal is compared in order, so an additional hook call or an upload of results
    // would fail here as well.
    EXPECT_EQ(fake.calls, texts_of("lu #1; chol #1 lower=1; qr_power_iter_operands #1; qr #1 econ=1 vector=1; "
                                   "eig #1 left=1"));
    // A provider that pairs operands is asked to iterate first; a failure there falls to the qr hook.
    fake.calls.clear();
    fake.qr_power_pairs = true;
    // Only the iteration hook fails, so the call must still succeed through the qr hook, and the
    // journal must show both attempts in that order.
    fake.fail_on = counts_of("qr_power_iter=0");
    ASSERT_TRUE(call("qr", {g}, 2));
    EXPECT_EQ(fake.calls, texts_of("qr_power_iter_operands #1; qr_power_iter #1 #1 #1; qr #1 econ=0 vector=0"));
    // Pairing goes off again because the last journal below expects qr to ask for operands and
    // then go straight to the qr hook.
    fake.qr_power_pairs = false;
    fake.fail_on.clear();
    // eig with 'vector' or 'nobalance' and svd never ask the provider.
    fake.calls.clear();
    ASSERT_TRUE(call("eig", {g, chars("vector")}, 2));
    ASSERT_TRUE(call("svd", {g}));
    EXPECT_EQ(fake.calls, texts_of(""));
    // Failing hooks fall back to the host; qr's real host results go up again.
    fake.fail_on = counts_of("lu=0; chol=0; qr=0; eig=0");
    fake.calls.clear();
    // The host kernel works on the downloaded operand: sqrt(4) = 2, then 2/2 = 1, then sqrt(3 - 1)
    // = 1.414.
    r = call("chol", {g});
    ASSERT_TRUE(r) << failure_of(r);
    EXPECT_TRUE(close_values(*r, value_of("[2 1; 0 1.4142135623730951]"), 1e-15));
    r = call("lu", {g});
    // A Tensor here shows that lu's fallback leaves its result on the host, unlike qr's below.
    ASSERT_TRUE(r && r->is<Tensor>());
    r = call("eig", {g});
    ASSERT_TRUE(r && r->is<Tensor>());
    r = call("qr", {g});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // One output is requested, yet four uploads follow: Q, R and P as 2-by-2 matrices and the
    // pivot column as 2-by-1. The fallback sends up the full set of factors before one is picked.
    EXPECT_EQ(fake.calls, texts_of("chol #1 lower=0; lu #1; eig #1 left=0; qr_power_iter_operands #1; "
                                   "qr #1 econ=0 vector=0; "
                                   "upload [2, 2]; upload [2, 2]; upload [2, 2]; upload [2, 1]"));
}

// The resolvers see argument types alone, never values, so an extent they cannot derive has to
// come out as nullopt.
TEST(Factorisations, ResultTypes) {
    marvex_builtins::ResolverContext ctx;
    using marvex_builtins::Dims;
    using marvex_builtins::Type;
    const auto tensor = [](Dims d) { return Type(Type::Tensor{std::move(d)}); };
    const auto resolve = [&](const char* name, std::vector<Type> args) {
        // Takes the first builtin registered under the name and calls its resolver directly,
        // without evaluating anything.
        return find_builtins(name).front()->type_resolver(args, ctx);
    };
    const Type wide = tensor({uint64_t{3}, uint64_t{5}});
    EXPECT_EQ(resolve("qr", {}), Type(Type::Any{}));
    EXPECT_EQ(resolve("qr", {Type::Int{}}), Type(Type::Num{}));
    // Without options R has the shape of the operand, so 3-by-5 stays 3-by-5.
    EXPECT_EQ(resolve("qr", {wide}), wide);
    // An option may select economy size, but its value is not part of its type, so both extents
    // become unknown.
    EXPECT_EQ(resolve("qr", {wide, Type::Num{}}), tensor({std::nullopt, std::nullopt}));
    EXPECT_EQ(resolve("qr", {Type::Tensor{std::nullopt}}), Type(Type::Tensor{std::nullopt}));
    // The row count alone decides the column's length: a 3-by-5 type resolves to 3-by-1, although
    // evaluating a matrix that is not square is an error.
    EXPECT_EQ(resolve("eig", {wide}), tensor({uint64_t{3}, uint64_t{1}}));
    // A 1-by-1 result is typed as a plain number and not as a tensor.
    EXPECT_EQ(resolve("eig", {tensor({uint64_t{1}, uint64_t{1}})}), Type(Type::Num{}));
    EXPECT_EQ(resolve("eig", {Type::String{}}), Type(Type::Any{}));
    // There are min(7, 4) = 4 singular values. In the next case the unknown row count could be
    // below 4, so the length stays unknown even though one extent is known.
    EXPECT_EQ(resolve("svd", {tensor({uint64_t{7}, uint64_t{4}})}), tensor({uint64_t{4}, uint64_t{1}}));
    EXPECT_EQ(resolve("svd", {tensor({std::nullopt, uint64_t{4}})}), tensor({std::nullopt, uint64_t{1}}));
    EXPECT_EQ(resolve("svd", {Type::Bool{}}), Type(Type::Num{}));
}

// Covers hooks that decline, as opposed to the failing ones above: a device operand must still be
// factored, with the result left on the host.
TEST(Factorisations, DeviceInputWithoutProvider) {
    ThreadFakeProvider fake;
    const Value g = Value(fake.upload(1, {{4, 2, 2, 3}, {2, 2}}, {2, 2}));
    // svd needs no entry here, since it does not ask the provider in the first place.
    fake.declined = {"lu", "chol", "qr", "eig"};
    for (const char* name : {"lu", "chol", "eig", "svd"}) {
        auto r = call(name, {g});
        ASSERT_TRUE(r) << name << ": " << failure_of(r);
        EXPECT_TRUE(r->is<Tensor>()) << name;
    }
}

}  // namespace
}  // namespace marvex_runtime::testing
