// fminbnd by name: Brent's minimiser and its counts, the outputs, the console lines and failures.
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/optim/optim_test_support.hpp"

namespace marvex_runtime::testing::optim {
namespace {

// Calls fminbnd by name, as a user's program would, and compares values, counts, messages,
// identifiers and console lines. TestFunctions supplies the C++ callbacks behind the handles, and
// minimise unpacks a four-output call into a MinimumRun. Console checks depend on order:
// console_lines is called once up front to discard earlier output, and each later call is expected
// to give only what was printed since the one before. Many expectations are exact, so a change to
// the solver's sequence of points shows up here even if it still finds the minimum.
constexpr const char* kArg = "Marvex:fminbnd:InvalidArgument";
constexpr const char* kIn = "Marvex:fminbnd:InvalidInput";

// x, fval, exitflag and the report's counts and message of a four-output call.
struct MinimumRun {
    double x, fval, exitflag, iterations, func_count;
    std::string message;
};

MinimumRun minimise(BuiltinArgs args) {
    const std::vector<Value> out = outputs_of(call("fminbnd", std::move(args), 4));
    // Too few or too many outputs give NaN fields, which compare unequal to everything, so the
    // calling test fails without indexing past the end.
    if (out.size() != 4) return {NAN, NAN, NAN, NAN, NAN, ""};
    const FieldMap& report = out[3].as<StructValue>().fields;
    // Checked here so that each run that goes through this helper also covers the algorithm text.
    EXPECT_EQ(*report.find("algorithm"), str("golden section search, parabolic interpolation"));
    return {out[0].as<double>(), out[1].as<double>(), out[2].as<double>(), report.find("iterations")->as<double>(),
            report.find("funcCount")->as<double>(), report.find("message")->as<std::string>()};
}

// The minimum is exactly 0 at t = 2, which allows comparisons without a tolerance.
double parabola(double t) { return (t - 2) * (t - 2); }

TEST(Fminbnd, ParabolaWithIterationTable) {
    TestFunctions fns({{"f", scalar(parabola)}});
    console_lines();
    const MinimumRun r = minimise({fns.handle("f"), Value(0.0), Value(5.0)});
    EXPECT_EQ(r.x, 2.0);
    EXPECT_EQ(r.fval, 0.0);
    EXPECT_EQ(r.exitflag, 1.0);
    EXPECT_EQ(r.iterations, 5.0);
    // One initial evaluation and one for each of the five iterations.
    EXPECT_EQ(r.func_count, 6.0);
    EXPECT_EQ(r.message, "Optimization terminated: the current x satisfies the termination criteria using "
                         "OPTIONS.TolX. Iterations: 5, FuncCount: 6.");
    // The default level, notify, says nothing when the search converges.
    EXPECT_EQ(console_lines(), std::vector<std::string>{});

    (void)call("fminbnd", {fns.handle("f"), Value(0.0), Value(5.0), value_of("struct('display', 'ITER')")});
    const std::vector<std::string> lines = console_lines();
    // A header, six steps for iterations 0 to 5, and the closing line.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], " Func-count        x          f(x)          Procedure");
    // The first point lies 0.381966 of the way into [0, 5], at 1.909830, where f is 0.090170
    // squared, or about 8.1306e-3.
    EXPECT_EQ(lines[1], "        1       1.909830e0   8.130619e-3    initial    (iter 0)");
    // The evaluation count rises while x and f(x) repeat the row above: the table shows the best
    // point so far and not the one just tried.
    EXPECT_EQ(lines[2], "        2       1.909830e0   8.130619e-3    golden    (iter 1)");
    EXPECT_EQ(lines[3], "        3       1.909830e0   8.130619e-3    golden    (iter 2)");
    EXPECT_EQ(lines[4], "        4       2.000000e0    0.000000e0    parabolic    (iter 3)");
    EXPECT_EQ(lines[7], "fminbnd: x = 2.000000, fval = 0.000000, exitflag = 1. " + r.message);
}

TEST(Fminbnd, KnownMinima) {
    TestFunctions fns({{"cos", scalar([](double t) { return std::cos(t); })},
                       {"quartic", scalar([](double t) { return std::pow(t - 0.7, 4) + 0.5 * t * t; })}});
    // On [3, 4] the cosine is lowest at pi; the margin equals the default TolX.
    EXPECT_NEAR(number_of(call("fminbnd", {fns.handle("cos"), Value(3.0), Value(4.0)})), M_PI, 1e-4);
    // The minimum, near 0.285, has no handy closed form, so the test checks that the derivative
    // vanishes there.
    const double x = number_of(call("fminbnd", {fns.handle("quartic"), Value(-2.0), Value(3.0),
                                                value_of("struct('TolX', 1e-10)")}));
    // f'(x) = 4 (x - 0.7)^3 + x
    EXPECT_NEAR(4 * std::pow(x - 0.7, 3) + x, 0.0, 1e-8);
    // The same search with a handle to the builtin cosine in place of a registered C++ function.
    EXPECT_NEAR(number_of(call("fminbnd", values_of("@cos, 3, 4"))), M_PI, 1e-4);
}

TEST(Fminbnd, LimitsAndDegenerateIntervals) {
    TestFunctions fns({{"f", scalar(parabola)}});
    console_lines();
    // An interval of zero width converges on its initial evaluation, before any iteration.
    MinimumRun r = minimise({fns.handle("f"), Value(3.0), Value(3.0)});
    EXPECT_EQ(r.x, 3.0);
    EXPECT_EQ(r.exitflag, 1.0);
    EXPECT_EQ(r.iterations, 0.0);
    EXPECT_EQ(r.func_count, 1.0);
    // With a tolerance of 10 on an interval of width 1 the first golden-section point, (3 -
    // sqrt(5)) / 2, is accepted at once, although f is still falling towards 1.
    r = minimise({fns.handle("f"), Value(0.0), Value(1.0), value_of("struct('TolX', 10)")});
    EXPECT_EQ(r.x, 0.3819660112501051);
    EXPECT_EQ(r.func_count, 1.0);
    EXPECT_EQ(console_lines(), std::vector<std::string>{});

    // The initial evaluation uses up the whole allowance, so no iteration runs and exitflag is 0.
    r = minimise({fns.handle("f"), Value(0.0), Value(5.0), value_of("struct('MaxFunEvals', 1)")});
    EXPECT_EQ(r.exitflag, 0.0);
    EXPECT_EQ(r.iterations, 0.0);
    EXPECT_EQ(r.func_count, 1.0);
    const std::string stopped =
        "Exiting: Maximum number of function evaluations or iterations has been exceeded - increase MaxFunEvals or "
        "MaxIter. Iterations: 0, FuncCount: 1.";
    EXPECT_EQ(r.message, stopped);
    // The default Display tells of a stop at a limit.
    EXPECT_EQ(console_lines(),
              std::vector<std::string>{"fminbnd: x = 1.909830, fval = 0.008131, exitflag = 0. " + stopped});
    // Covers three things: the field name in lower case, a stop after one iteration with its one
    // further evaluation, and 'off' silencing the line that the previous case printed.
    r = minimise({fns.handle("f"), Value(0.0), Value(5.0), value_of("struct('maxiter', 1, 'Display', 'off')")});
    EXPECT_EQ(r.exitflag, 0.0);
    EXPECT_EQ(r.iterations, 1.0);
    EXPECT_EQ(r.func_count, 2.0);
    EXPECT_EQ(console_lines(), std::vector<std::string>{});
}

TEST(Fminbnd, InconsistentBounds) {
    console_lines();
    // The first argument is a plain string, which shows that reversed bounds are answered without
    // calling the callback.
    const std::vector<Value> out = outputs_of(call("fminbnd", values_of("\"not callable\", 2, 1"), 3));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], empty_matrix_value());
    EXPECT_EQ(out[1], empty_matrix_value());
    EXPECT_EQ(out[2], Value(-2.0));
    EXPECT_EQ(console_lines(), std::vector<std::string>{
                                   "fminbnd: exitflag = -2. Exiting: The bounds are inconsistent because x1 > x2."});
    (void)call("fminbnd", values_of("@cos, 2, 1, struct('Display', 'none')"));
    // 'none' acts as 'off' and also suppresses the notice about the bounds.
    EXPECT_EQ(console_lines(), std::vector<std::string>{});
}

TEST(Fminbnd, OutputCounts) {
    // Equal bounds keep these calls short and make x exactly 3.
    EXPECT_EQ(*call("fminbnd", values_of("@cos, 3, 3"), 0), Value(OutputList{}));
    const std::vector<Value> five = outputs_of(call("fminbnd", values_of("@cos, 3, 3"), 5));
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five[0], Value(3.0));
    EXPECT_EQ(five[2], Value(1.0));
    EXPECT_TRUE(five[3].is<StructValue>());
    // fminbnd has four outputs; the fifth one requested is filled with 0.
    EXPECT_EQ(five[4], Value(0.0));
    EXPECT_EQ(outputs_of(call("fminbnd", values_of("@cos, 3, 3"), 2)),
              (std::vector<Value>{Value(3.0), Value(std::cos(3.0))}));
}

TEST(Fminbnd, CallbackFailures) {
    // The first point on [0, 5] is about 1.91, above 1, so the NaN appears at the initial
    // evaluation.
    TestFunctions fns({{"nan", scalar([](double t) { return t > 1 ? NAN : -t; })},
                       {"pair", constant(value_of("[1 2]"))},
                       {"plain", [](std::span<const Value>) -> BuiltinResult {
                            // This error has neither the builtin's prefix nor an identifier, so it
                            // must gain both, while the two messages above it already have the
                            // prefix and gain only the identifier.
                            return qv::fail(new_runtime_error("plain failure"));
                        }}});
    EXPECT_EQ(failure_of(call("fminbnd", {fns.handle("nan"), Value(0.0), Value(5.0)})),
              (Failure{"fminbnd: function value must be finite", kIn}));
    EXPECT_EQ(failure_of(call("fminbnd", {fns.handle("pair"), Value(0.0), Value(5.0)})),
              (Failure{"fminbnd: function value must be a scalar", kIn}));
    EXPECT_EQ(failure_of(call("fminbnd", {fns.handle("plain"), Value(0.0), Value(5.0)})),
              (Failure{"fminbnd: invalid input: plain failure", kIn}));
}

TEST(Fminbnd, ArgumentFailures) {
    // The row for two arguments names no identifier, as that error is built without one. The rows
    // with 0.5 and 2.5 together fix the order of the two checks on a count.
    const FailureRow rows[] = {
        {"two arguments", "@cos, 0", "expected at least 3 args, got 2"},
        {"five arguments", "@cos, 0, 1, struct(), 2", "fminbnd: invalid argument: too many input arguments", kArg},
        {"options not struct", "@cos, 0, 1, 3", "fminbnd: invalid argument: options must be a struct, got $(3)", kArg},
        {"Display number", "@cos, 0, 1, struct('Display', 1)",
         "fminbnd: invalid argument: option Display must be a string, got $(1)", kArg},
        {"Display verbose", "@cos, 0, 1, struct('Display', 'Verbose')",
         "fminbnd: invalid argument: option Display must be 'off', 'iter', 'notify', or 'final', got 'verbose'", kArg},
        {"TolX text", "@cos, 0, 1, struct('tolx', 'a')",
         "fminbnd: invalid argument: option TolX must be a real scalar, got $('a')", kArg},
        {"TolX zero", "@cos, 0, 1, struct('TolX', 0)", "fminbnd: invalid argument: option TolX must be positive", kArg},
        {"MaxIter Inf", "@cos, 0, 1, struct('MaxIter', Inf)", "fminbnd: invalid argument: option MaxIter must be finite",
         kArg},
        {"MaxIter zero", "@cos, 0, 1, struct('MAXITER', 0)",
         "fminbnd: invalid argument: option MaxIter must be a positive integer", kArg},
        {"MaxIter half", "@cos, 0, 1, struct('MaxIter', 0.5)",
         "fminbnd: invalid argument: option MaxIter must be a positive integer", kArg},
        {"MaxFunEvals fractional", "@cos, 0, 1, struct('MaxFunEvals', 2.5)",
         "fminbnd: invalid argument: option MaxFunEvals must be an integer scalar", kArg},
        {"bound vector", "@cos, [0 1], 1",
         "fminbnd: invalid input: lower bound must be a finite real scalar, got $([0 1])", kIn},
        {"bound complex", "@cos, 0, 1+2i",
         "fminbnd: invalid input: upper bound must be a finite real scalar, got $(1+2i)", kIn},
        {"bound infinite", "@cos, 0, Inf", "fminbnd: invalid input: upper bound must be finite", kIn},
    };
    expect_failures("fminbnd", rows);
    // Forms that must be accepted: one-element arrays and integers as bounds, and a limit of 1e30,
    // which is capped. In the first row the cosine falls all the way from 1 to 3, so the minimum
    // is at the upper bound.
    const ValueRow accepted[] = {
        {"fminbnd", "@cos, [true], int8(3)", "3"},
        {"fminbnd", "@cos, 3, [4], struct('Display', 'None', 'MaxIter', 1e30)", "3.141592653589793"},
    };
    // The search only approaches an end of the interval, so the results are compared within the
    // default TolX.
    expect_named_close(accepted, 1e-4);
}

}  // namespace
}  // namespace marvex_runtime::testing::optim
