// fzero by name: the bracket search, Brent's iteration and its limits, options and failures.
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/optim/optim_test_support.hpp"

namespace marvex_runtime::testing::optim::fzero_test {
namespace {

// Callers tell failures apart by identifier: InvalidArgument covers the argument count and the
// options, InvalidInput covers the starting point, the search, the iteration and the callback's
// values.
constexpr const char* kArg = "Marvex:fzero:InvalidArgument";
constexpr const char* kIn = "Marvex:fzero:InvalidInput";

// These rows fix which forms of function and start are accepted: a handle or a builtin's name as
// text, and an integer, a logical or a one-element array as a scalar start. A bracket may be a row
// or a column and may run downwards, as in [2; 0].
TEST(Fzero, BuiltinCallbacks) {
    const ValueRow rows[] = {
        {"fzero", "@sin, 3", "3.141592653589793"},
        {"fzero", "'sin', int8(3)", "3.141592653589793"},
        {"fzero", "@cos, [0 2]", "1.5707963267948966"},
        {"fzero", "@cos, [2; 0]", "1.5707963267948966"},
        {"fzero", "@cos, true", "1.5707963267948966"},
        {"fzero", "@cos, [1]", "1.5707963267948966"},
    };
    expect_named_close(rows, 1e-6);
    // Options match without regard to case; a loose tolerance stops early.
    EXPECT_NEAR(number_of(call("fzero", values_of("@sin, 3, struct('display', 'ITER', 'tolx', 1e-3)"))), M_PI, 1e-3);
    // A tight tolerance reaches the root to rounding.
    EXPECT_NEAR(number_of(call("fzero", values_of("@sin, 3, struct('TolX', 1e-15)"))), M_PI, 1e-14);
}

TEST(Fzero, StartingPointsAndBrackets) {
    // Each function has one known zero near the points used, so the result can be checked without
    // a second solver.
    TestFunctions fns({{"sq", scalar([](double x) { return x * x - 2; })},
                       {"id", scalar([](double x) { return x; })},
                       {"shift3", scalar([](double x) { return x - 3; })},
                       {"shift1", scalar([](double x) { return x - 1; })}});
    // f(1) is -1, so a sign change needs a point above 1.41421. With steps that start at 0.01 and
    // grow by 1.6, the ninth pair reaches 1.4295, where f is about 0.04.
    EXPECT_NEAR(number_of(call("fzero", {fns.handle("sq"), Value(1.0)})), std::sqrt(2.0), 1e-6);
    // A start that is already a zero is returned exactly, and the single call shows that no
    // bracket search follows.
    EXPECT_EQ(number_of(call("fzero", {fns.handle("id"), Value(0.0)})), 0.0);
    EXPECT_EQ(fns.calls("id"), 1u);
    EXPECT_NEAR(number_of(call("fzero", {fns.handle("shift3"), value_of("[0 5]")})), 3.0, 1e-6);
    // A descending column bracket must give the same root as [0 5], so neither the order nor the
    // shape of the ends matters.
    EXPECT_NEAR(number_of(call("fzero", {fns.handle("shift3"), value_of("[5; 0]")})), 3.0, 1e-6);
    // A zero at the first end: the second is never evaluated.
    EXPECT_EQ(number_of(call("fzero", {fns.handle("shift1"), value_of("[1 5]")})), 1.0);
    // The recorded points hold the arguments in call order, so this proves both that 1 was tried
    // first and that 5 was not tried.
    EXPECT_EQ(fns.points("shift1"), std::vector<double>{1.0});
}

TEST(Fzero, BracketSearchSteps) {
    // x * x + 1 is at least 1 everywhere, so no pair can change sign and the search runs until its
    // evaluation budget is spent. Even the widest points, near 1e48, square to a finite number, so
    // the finite-value check doesn't end the search first.
    TestFunctions fns({{"pos", scalar([](double x) { return x * x + 1; })}});
    const Value f = fns.handle("pos");
    // One evaluation at x0, then 249 pairs: a 250th pair would need 501.
    EXPECT_EQ(failure_of(call("fzero", {f, Value(0.0)})),
              (Failure{"fzero: invalid input: could not find a sign-changing bracket around the initial point", kIn}));
    // Index 0 is x0. After it each pair takes two places, the lower point at the odd index and the
    // upper point at the even one.
    const std::vector<double> points = fns.points("pos");
    ASSERT_EQ(points.size(), 499u);
    // With x0 = 0, one percent of |x0| is 0, so the minimum step of 0.01 applies and the first
    // pair is -0.01 and 0.01.
    EXPECT_EQ(points[1], -0.01);
    // The step grows by 1.6 from pair to pair: 0.01 * 1.6 = 0.016 is the upper point of the second
    // pair.
    EXPECT_EQ(points[4], 0.016);
    // 0.016 * 1.6 = 0.0256. Repeated multiplication can round in the last digits, hence the
    // comparison within a few units in the last place.
    EXPECT_DOUBLE_EQ(points[6], 0.0256);
    // The first step is 1% of |x0|, at least 0.01.
    for (auto [x0, step] : {std::pair{100.0, 1.0}, std::pair{0.5, 0.01}, std::pair{-300.0, 3.0}}) {
        // A fresh set for each case keeps the recorded points of one start out of the next.
        TestFunctions g({{"pos", scalar([](double x) { return x * x + 1; })}});
        (void)call("fzero", {g.handle("pos"), Value(x0), value_of("struct('MaxFunEvals', 3)")});
        // A budget of 3 pays for x0 and exactly one pair. For -300 the step comes from the
        // absolute value, 3, so the points are -300, -303 and -297.
        EXPECT_EQ(g.points("pos"), (std::vector<double>{x0, x0 - step, x0 + step})) << x0;
    }
    // 0 evaluations is raised to 1, which leaves no room for a pair.
    for (const char* opts : {"struct('MaxFunEvals', 1)", "struct('MaxFunEvals', 0)"}) {
        TestFunctions g({{"pos", scalar([](double x) { return x * x + 1; })}});
        EXPECT_EQ(failure_of(call("fzero", {g.handle("pos"), Value(2.0), value_of(opts)})).message,
                  "fzero: invalid input: could not find a sign-changing bracket around the initial point");
        // A pair is refused before it is evaluated: 1 + 2 is over the limit of 1, so the callback
        // sees x0 alone under both settings.
        EXPECT_EQ(g.calls("pos"), 1u) << opts;
    }
}

TEST(Fzero, IterationAndEvaluationLimits) {
    // The ends -10 and 100 give -1030 and 999860, so the bracket is valid. Such lopsided values
    // keep the root, near 3.517, out of reach of a single iteration.
    TestFunctions fns({{"cubic", scalar([](double x) { return x * x * x - x - 40; })}});
    const Value f = fns.handle("cubic");
    EXPECT_EQ(failure_of(call("fzero", {f, value_of("[-10 100]"), value_of("struct('MaxIter', 1)")})),
              (Failure{"fzero: exceeded maximum iterations", kIn}));
    // Two evaluations at the ends and one in the single allowed iteration.
    EXPECT_EQ(fns.calls("cubic"), 3u);
    EXPECT_EQ(failure_of(call("fzero", {f, value_of("[-10 100]"), value_of("struct('MaxFunEvals', 4)")})),
              (Failure{"fzero: exceeded maximum function evaluations", kIn}));
    // The counter runs on across calls: 3 from the call above plus the 4 allowed here.
    EXPECT_EQ(fns.calls("cubic"), 7u);
    const double x = number_of(call("fzero", {f, value_of("[-10 100]"), value_of("struct('TolX', 1e-12)")}));
    // The residual is checked, not the root. The slope there is about 36, so an error of 1e-12 in
    // x moves the value by about 4e-11, well under 1e-9.
    EXPECT_NEAR(x * x * x - x - 40, 0.0, 1e-9);
}

TEST(Fzero, CallbackResultsAndErrors) {
    // At 0 this returns -3 and at 5 it returns NaN, so the failure comes from the second end of
    // the bracket.
    TestFunctions fns({{"nan_far", scalar([](double x) { return x > 2 ? NAN : x - 3; })},
                       {"pair", constant(value_of("[1 2]"))},
                       {"text", constant(value_of("\"a\""))},
                       {"own", [](std::span<const Value>) -> BuiltinResult {
                            return qv::fail(error_with_identifier(new_runtime_error("user failed"), "User:own"));
                        }},
                       {"plain", [](std::span<const Value>) -> BuiltinResult {
                            return qv::fail(new_runtime_error("plain failure"));
                        }}});
    EXPECT_EQ(failure_of(call("fzero", {fns.handle("nan_far"), value_of("[0 5]")})),
              (Failure{"fzero: function value must be finite", kIn}));
    EXPECT_EQ(failure_of(call("fzero", {fns.handle("pair"), Value(1.0)})),
              (Failure{"fzero: function value must be a scalar", kIn}));
    EXPECT_EQ(failure_of(call("fzero", {fns.handle("text"), Value(1.0)})),
              (Failure{message_of("fzero: function value must be real numeric, got $(\"a\")"), kIn}));
    // An error that already has an identifier reaches the caller unchanged, with no fzero prefix,
    // so user code can catch its own identifiers.
    EXPECT_EQ(failure_of(call("fzero", {fns.handle("own"), Value(1.0)})), (Failure{"user failed", "User:own"}));
    // An error without an identifier gains both the prefix and the InvalidInput identifier.
    EXPECT_EQ(failure_of(call("fzero", {fns.handle("plain"), Value(1.0)})),
              (Failure{"fzero: invalid input: plain failure", kIn}));
}

TEST(Fzero, ArgumentAndOptionFailures) {
    // The wrong-count row expects no identifier. An infinite TolX passes the numeric check and is
    // stopped by the finite check, whose text speaks of a function value. Display is compared
    // untrimmed, so ' off' is refused. The exp row fails because both ends are positive, about
    // 0.37 and 2.72. A scalar NaN start and an infinite bracket end have separate messages.
    const FailureRow rows[] = {
        {"one argument", "@sin", "expected at least 2 args, got 1"},
        {"four arguments", "@sin, 1, struct(), 4", "fzero: invalid argument: too many input arguments", kArg},
        {"options not a struct", "@sin, 1, 5", "fzero: invalid argument: options must be a struct, got $(5)", kArg},
        {"Display a number", "@sin, 3, struct('Display', 1)",
         "fzero: invalid argument: optim option Display must be a string, got $(1)", kArg},
        {"Display notify", "@sin, 3, struct('Display', 'notify')",
         "fzero: invalid argument: option Display must be 'off', 'none', 'final', or 'iter'", kArg},
        {"Display untrimmed", "@sin, 3, struct('Display', ' off')",
         "fzero: invalid argument: option Display must be 'off', 'none', 'final', or 'iter'", kArg},
        {"TolX zero", "@sin, 3, struct('TolX', 0)", "fzero: invalid argument: option TolX must be positive", kArg},
        {"TolX negative", "@sin, 3, struct('tolX', -1)", "fzero: invalid argument: option TolX must be positive", kArg},
        {"TolX infinite", "@sin, 3, struct('TolX', Inf)", "fzero: function value must be finite", kArg},
        {"TolX logical", "@sin, 3, struct('TolX', true)", "fzero: option TolX must be numeric, got $(true)", kArg},
        {"MaxIter negative", "@sin, 3, struct('MaxIter', -1)", "fzero: option MaxIter must be non-negative", kArg},
        {"x0 of three", "@sin, [1 2 3]",
         "fzero: invalid input: initial point must be a scalar or two-element bracket, got $([1 2 3])", kIn},
        {"x0 empty", "@sin, []",
         "fzero: invalid input: initial point must be a scalar or two-element bracket, got $([])", kIn},
        {"x0 logical array", "@sin, [true false]",
         "fzero: invalid input: initial point must be a scalar or two-element bracket, got $([true false])", kIn},
        {"x0 text", "@sin, \"a\"",
         "fzero: invalid input: initial point must be a scalar or two-element bracket, got $(\"a\")", kIn},
        {"equal ends", "@sin, [2 2]", "fzero: invalid input: bracket endpoints must be finite and distinct", kIn},
        {"infinite end", "@sin, [0 Inf]", "fzero: invalid input: bracket endpoints must be finite and distinct", kIn},
        {"no sign change", "@exp, [-1 1]",
         "fzero: invalid input: function values at bracket endpoints must differ in sign", kIn},
        {"x0 not finite", "@sin, NaN", "fzero: invalid input: initial point must be finite", kIn},
    };
    expect_failures("fzero", rows);
}

}  // namespace
}  // namespace marvex_runtime::testing::optim::fzero_test
