// linsolve by name: the option struct, triangular and general solves, R, output counts, errors and
// the provider's hook.
#include "marvex/marvex-runtime/builtins/common/linalg_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Exercises linsolve through call by name. Two tables pair argument text with the expected
// solution or with the expected message and identifier, and one test runs both. The other tests
// cover what a table row cannot hold: the second output and the output counts, residuals of random
// systems, and the exact sequence of provider calls. The provider test depends on its order,
// because buffer ids keep counting up from one call to the next.
constexpr ValueRow kSolutions[] = {
    {"linsolve", "2, 4", "2"},
    {"linsolve", "[1 5; 2 3], [1; 8], struct('LT', true)", "[1; 2]"},
    {"linsolve", "[1 5; 2 3], [1; 8], struct('lt', 1)", "[1; 2]"},
    {"linsolve", "[1 5; 2 3], [1; 8], struct('LT', NaN)", "[1; 2]"},
    {"linsolve", "[2 1; 7 4], [4; 8], struct('UT', true)", "[1; 2]"},
    {"linsolve", "[1 5; 2 3], [1; 8], struct('UT', true, 'TRANSA', ' t ')", "[1; 1]"},
    {"linsolve", "[1 5; 2 3], [1; 8], struct('UT', true, 'TRANSA', 'c')", "[1; 1]"},
    {"linsolve", "[1i 0; 0 1], [1; 1], struct('LT', true, 'TRANSA', 'C')", "[1i; 1]"},
    {"linsolve", "[1i 0; 0 1], [1; 1], struct('LT', true, 'TRANSA', 'T')", "[-1i; 1]"},
    {"linsolve", "[2 0; 0 4], [2 4; 8 4], struct()", "[1 2; 2 1]"},
    {"linsolve", "[2 0; 0 4], [2; 8], struct('RECT', 1, 'SYM', true, 'POSDEF', int8(1), 'RCOND', NaN)", "[1; 2]"},
    {"linsolve", "[true false; false true], [3; 4]", "[3; 4]"},
    {"linsolve", "reshape([2 0 0 4], 2, 2, 1), [2; 8]", "[1; 2]"},
    {"linsolve", "[1 0; 0 1; 1 1], [1; 1; 0]", "[0.3333333333333333; 0.3333333333333333]"},
    {"linsolve", "[1 1], 2", "[1; 1]"},
    {"linsolve", "0, 1", "0"},
    {"linsolve", "0, 1, struct('RCOND', NaN)", "0"},
    {"linsolve", "[0 0; 1 1], zeros(2, 0), struct('LT', true)", "zeros(2, 0)"},
    {"linsolve", "zeros(0, 3), zeros(0, 2)", "zeros(3, 2)"},
    {"linsolve", "zeros(3, 0), ones(3, 2)", "zeros(0, 2)"},
    {"linsolve", "zeros(0, 3), zeros(2, 0)", "zeros(3, 0)"},
    {"linsolve", "zeros(0, 0), zeros(0, 2), struct('UT', true)", "zeros(0, 2)"},
    {"linsolve", "[1 NaN; 2 3], [1; 2]", "[NaN; NaN]"},
};

// A row is the name, the arguments, the message and, except in the first row, the identifier. Some
// rows fix which error wins: 'ab' with four arguments reports the argument count, so the options
// are parsed before the operands are examined. With TRANSA 'T' a 2x3 matrix acts as 3x2 and needs
// three rows in B, hence the dimension error for ones(2, 1).
constexpr FailureRow kFailures[] = {
    {"linsolve", "1", "expected at least 2 args, got 1"},
    {"linsolve", "'ab', 1, struct(), 1", "linsolve: too many input arguments", "Marvex:linsolve:InvalidArgument"},
    {"linsolve", "1, 1, 3", "linsolve: opts must be a struct, got $(3)", "Marvex:linsolve:InvalidArgument"},
    {"linsolve", "1, 1, struct('Uhess', true)", "linsolve: unknown option 'UHESS'", "Marvex:linsolve:InvalidArgument"},
    {"linsolve", "1, 1, struct('LT', true, 'UT', true, 'x', 1)", "linsolve: unknown option 'X'",
     "Marvex:linsolve:InvalidArgument"},
    {"linsolve", "1, 1, struct('LT', true, 'ut', 1)", "linsolve: LT and UT are mutually exclusive.",
     "Marvex:linsolve:InvalidArgument"},
    {"linsolve", "1, 1, struct('LT', [true true])", "linsolve: option 'LT' must be logical or numeric, got $([true true])",
     "Marvex:linsolve:InvalidArgument"},
    {"linsolve", "1, 1, struct('RCOND', true)", "linsolve: option 'RCOND' must be a scalar numeric value, got $(true)",
     "Marvex:linsolve:InvalidArgument"},
    {"linsolve", "1, 1, struct('RCOND', -1)", "linsolve: RCOND must be non-negative", "Marvex:linsolve:InvalidArgument"},
    {"linsolve", "1, 1, struct('TRANSA', {1})", "linsolve: TRANSA must be a character vector or string scalar",
     "Marvex:linsolve:InvalidArgument"},
    {"linsolve", "1, 1, struct('TRANSA', '   ')", "linsolve: TRANSA cannot be empty", "Marvex:linsolve:InvalidArgument"},
    {"linsolve", "1, 1, struct('TRANSA', 'nt')", "linsolve: TRANSA must be 'N', 'T', or 'C', got 'NT'",
     "Marvex:linsolve:InvalidArgument"},
    {"linsolve", "'ab', 1", "linsolve: unsupported input type $('ab'); convert to numeric values first",
     "Marvex:linsolve:InvalidInput"},
    {"linsolve", "ones(2, 2, 2), [1; 1]", "linsolve: inputs must be 2-D matrices or vectors", "Marvex:linsolve:InvalidInput"},
    {"linsolve", "ones(2), ones(3, 1)", "Matrix dimensions must agree.", "Marvex:linsolve:InvalidInput"},
    {"linsolve", "ones(2, 3), ones(2, 1), struct('TRANSA', 'T')", "Matrix dimensions must agree.",
     "Marvex:linsolve:InvalidInput"},
    {"linsolve", "ones(2, 3), ones(2, 1), struct('LT', true)",
     "linsolve: triangular solves require a square coefficient matrix.", "Marvex:linsolve:InvalidInput"},
    {"linsolve", "[0 0; 1 1], [1; 1], struct('LT', true)", "linsolve: matrix is singular to working precision.",
     "Marvex:linsolve:InvalidInput"},
    {"linsolve", "0, 1, struct('RCOND', 0.1)", "linsolve: matrix is singular to working precision.",
     "Marvex:linsolve:InvalidInput"},
};

TEST(LinsolveTest, OptionsSolvesAndErrors) {
    // With LT only the lower triangle of [1 5; 2 3] is read: x1 = 1, x2 = (8 - 2*1)/3 = 2. With UT
    // and TRANSA 't' the upper triangle is transposed to [1 0; 5 3], so x2 = (8 - 5*1)/3 = 1. For
    // 1i on the diagonal, 'C' solves -1i*x = 1 and gives 1i, while 'T' solves 1i*x = 1 and gives
    // -1i.
    expect_named_close(kSolutions, 1e-13);
    expect_named_failures(kFailures);
}

// Covers R on the triangular and general paths, then the shape of the result for output counts 0
// to 3.
TEST(LinsolveTest, SecondOutputAndCounts) {
    // Asks for two outputs, X and R. In the first check below x1 = 1/2, x2 = (1 - 0.5)/8 = 0.0625
    // and R = 2/8 = 0.25.
    const auto two = [](const char* args) { return call("linsolve", values_of(args), 2); };
    // R of the triangular paths is the smallest diagonal magnitude over the largest (3+4i counts 5).
    EXPECT_EQ(*two("[2 0; 1 8], [1; 1], struct('LT', true)"), value_of("outputs([0.5; 0.0625], 0.25)"));
    EXPECT_EQ(two("[5 0; 1 3+4i], [1; 1], struct('LT', true)")->as<OutputList>().values.at(1), Value(1.0));
    // The zero on the diagonal gives R = 0/1 = 0, but with no right-hand columns there is no
    // singularity error. The same matrix with [1; 1] fails in kFailures.
    EXPECT_EQ(*two("[0 0; 1 1], zeros(2, 0), struct('LT', true)"), value_of("outputs(zeros(2, 0), 0)"));
    // The general path: the extreme singular values' ratio, 0 for a singular or non-finite matrix.
    EXPECT_EQ(*two("0, 1"), value_of("outputs(0, 0)"));
    // R must be 0 here and not NaN.
    EXPECT_EQ(two("[NaN 1; 1 1], [1; 1]")->as<OutputList>().values.at(1), Value(0.0));
    // The singular values are 2 and 8, so R = 0.25. The comparison has a tolerance because they
    // come from a floating-point computation.
    EXPECT_TRUE(close_values(two("[2 0; 0 8], [1; 1]")->as<OutputList>().values.at(1), Value(0.25), 1e-15));
    // A complex X stays a complex array, even of one element.
    const Value z = *call("linsolve", values_of("2i, 4"));
    ASSERT_TRUE(z.is<ComplexTensor>());
    // 4/(2i) = -2i.
    EXPECT_EQ(z.as<ComplexTensor>().data[0], std::complex<double>(0, -2));
    // An explicit count of 1 wraps X in a one-element OutputList, whereas the call without a count
    // above returns the bare value.
    EXPECT_EQ(call("linsolve", values_of("2, 4"), 1)->as<OutputList>().values, (std::vector<Value>{Value(2.0)}));
    // A count of 0 still succeeds and gives an empty list.
    EXPECT_TRUE(call("linsolve", values_of("2, 4"), 0)->as<OutputList>().values.empty());
    // The system itself is solvable, so the count alone causes this failure.
    EXPECT_EQ(failure_of(call("linsolve", values_of("2, 4"), 3)),
              (Failure{"linsolve currently supports at most two outputs", "Marvex:linsolve:InvalidArgument"}));
    // The solve's own error comes before the count's.
    EXPECT_EQ(failure_of(call("linsolve", values_of("[0 0; 1 1], [1; 1], struct('LT', true)"), 3)),
              (Failure{"linsolve: matrix is singular to working precision.", "Marvex:linsolve:InvalidInput"}));
}

// Builds systems with a known solution or a strong diagonal and checks the residual, for real and
// then complex data.
TEST(LinsolveTest, RandomSystemsSolveToRounding) {
    // The fixed start makes each run use the same matrices, and the increment at each use gives
    // every matrix its own seed.
    unsigned seed = 41;
    for (bool complex : {false, true}) {
        // Each triple is rows, columns and right-hand sides: a square, a tall and a wide system.
        for (const auto& s : {std::array<uint64_t, 3>{50, 50, 3}, {70, 20, 1}, {20, 70, 2}}) {
            const Value a = random_matrix_value(s[0], s[1], seed++, complex);
            // B is A times a random X, so even the 70x20 system has an exact solution and its
            // residual should fall to rounding level.
            const Value b = *call("mtimes", {a, random_matrix_value(s[1], s[2], seed++, complex)});
            // The residual is tested, not X itself, because the wide 20x70 system has many
            // solutions.
            EXPECT_LT(relative_residual(a, *call("linsolve", {a, b}), b), 1e-12) << s[0] << "x" << s[1];
        }
        // A well-conditioned lower triangle (a dominant diagonal), solved by substitution alone.
        Value l = *call("tril", {random_matrix_value(30, 30, seed++, complex)});
        // Adds 40 to each diagonal entry and leaves the rest of the triangle as it was.
        l = *call("plus", {l, *call("mtimes", {Value(40.0), *call("eye", {Value(30.0)})})});
        // B can be arbitrary here: the matrix is square and its diagonal is dominant, so a
        // solution exists for any right-hand side.
        const Value b = random_matrix_value(30, 4, seed++, complex);
        EXPECT_LT(relative_residual(l, *call("linsolve", {l, b, value_of("struct('LT', true)")}), b), 1e-12);
    }
}

// Follows linsolve against a fake provider that logs its calls, through success, a failing hook,
// skipped hooks and a failed upload.
TEST(LinsolveTest, ProviderHook) {
    // Must be in place before the first call, and is shared by the whole test, so its log has to
    // be cleared between steps.
    ThreadFakeProvider fake;
    // Two host matrices go up, the hook solves, both uploads are released; the answer stays on the device.
    auto r = call("linsolve", values_of("[2 0; 0 4], [2; 8]"));
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // The solution of the diagonal system is 2/2 = 1 and 8/4 = 2.
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 2}));
    // A goes up before B, and both are freed only after the hook has used them. The dash stands
    // where the third call below lists its options.
    EXPECT_EQ(fake.calls, texts_of("upload [2, 2]; upload [2, 1]; linsolve #1000 #1001 -; free #1000; free #1001"));
    // Two outputs ask the hook for R, and so does an RCOND threshold; the options travel along.
    fake.calls.clear();
    r = call("linsolve", values_of("[2 0; 0 4], [2; 8]"), 2);
    ASSERT_TRUE(r && r->is<OutputList>());
    EXPECT_TRUE(r->as<OutputList>().values.at(0).is<GpuTensorHandle>());
    // X stays on the device but R comes back as a host number, 2/4 = 0.5.
    EXPECT_EQ(r->as<OutputList>().values.at(1), Value(0.5));
    fake.calls.clear();
    (void)call("linsolve", values_of("[2 0; 0 4], [2; 8], struct('UT', 1, 'RCOND', 0.1)"));
    // Entry 2 follows the two uploads. Each successful call takes three ids, two uploads and one
    // answer, so the third call starts at 1006.
    EXPECT_EQ(fake.calls.at(2), "linsolve #1006 #1007 UT,RCOND,need_rcond");
    // A failing hook leaves the host's answer; more than two outputs and complex operands skip the hook.
    fake.calls.clear();
    // From here the hook fails, while uploads still work.
    fake.fail_on = counts_of("linsolve=0");
    EXPECT_TRUE(close_values(*call("linsolve", values_of("[2 0; 0 4], [2; 8]")), value_of("[1; 2]"), 1e-15));
    // The uploads are freed even though the hook failed; leaving them would leak device buffers.
    EXPECT_EQ(fake.calls, texts_of("upload [2, 2]; upload [2, 1]; linsolve #1009 #1010 -; free #1009; free #1010"));
    fake.calls.clear();
    (void)call("linsolve", values_of("[2 0; 0 4], [2; 8]"), 3);
    (void)call("linsolve", values_of("[2 0; 0 4], [2i; 8]"));
    // Neither call may touch the provider at all, not even to upload an operand.
    EXPECT_TRUE(fake.calls.empty());
    // A failed upload ends the call.
    fake.fail_on = counts_of("upload=0");
    // Unlike a failing hook, a failed upload has no fallback to the host solve and is reported as
    // an error.
    EXPECT_EQ(failure_of(call("linsolve", values_of("[2 0; 0 4], [2; 8]"))),
              (Failure{"linsolve: upload failed", "Marvex:linsolve:InvalidInput"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
