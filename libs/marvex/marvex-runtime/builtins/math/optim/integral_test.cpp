// integral by name: accuracy on known integrands, the evaluation counts of the adaptive scheme,
// options and failures.
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/optim/optim_test_support.hpp"

namespace marvex_runtime::testing::optim::integral_test {
namespace {

// InvalidArgument marks failures in the options, InvalidInput those in the limits, the integrand's
// values and the quadrature itself.
constexpr const char* kArg = "Marvex:integral:InvalidArgument";
constexpr const char* kIn = "Marvex:integral:InvalidInput";

// One integrand with its limits and its exact value from the antiderivative. The evaluation count
// applies to the run with default options only.
struct KnownIntegral {
    const char* label;
    std::function<double(double)> f;
    double lo, hi, expected;
    size_t evaluations;  // 0: not checked
};

TEST(Integral, KnownIntegrands) {
    // Counts are 3 for the first estimate plus 2 for each step. A cubic or a square passes at the
    // first step, 3 + 2 = 5; exp takes seven steps, 3 + 14 = 17; sine takes fifteen, 3 + 30 = 33.
    // The quintic's value is built term by term: 10.5 from t^5, -9 from -3t^2 and 3 from the
    // constant, 4.5 in all.
    const KnownIntegral rows[] = {
        {"cubic", [](double t) { return t * t * t; }, 0, 2, 4.0, 5},
        {"square swapped", [](double t) { return t * t; }, 1, 0, -1.0 / 3, 5},
        {"sine", [](double t) { return std::sin(t); }, 0, M_PI, 2.0, 33},
        {"exponential", [](double t) { return std::exp(t); }, 0, 1, M_E - 1, 17},
        {"quintic", [](double t) { return std::pow(t, 5) - 3 * t * t + 1; }, -1, 2, 10.5 - 9 + 3, 0},
        {"oscillating", [](double t) { return std::cos(20 * t); }, 0, 3, std::sin(60.0) / 20, 0},
        {"damped", [](double t) { return std::exp(-t) * std::sin(5 * t); }, 0, 4,
         (5 - std::exp(-4.0) * (std::sin(20.0) + 5 * std::cos(20.0))) / 26, 0},
    };
    for (const KnownIntegral& row : rows) {
        TestFunctions fns({{"f", scalar(row.f)}});
        // Tolerances this tight need more steps than the defaults do, so the budget is raised to a
        // million to keep it from deciding the outcome. The double 1e6 is accepted because it is a
        // whole number.
        const double q = number_of(call("integral", {fns.handle("f"), Value(row.lo), Value(row.hi),
                                                     str("AbsTol"), Value(1e-12), str("RelTol"), Value(1e-12),
                                                     str("MaxFunEvals"), Value(1e6)}));
        EXPECT_NEAR(q, row.expected, 1e-10) << row.label;
        // A second set of functions, so that the calls counted below come from the default run
        // alone.
        TestFunctions defaults({{"f", scalar(row.f)}});
        const double d = number_of(call("integral", {defaults.handle("f"), Value(row.lo), Value(row.hi)}));
        // The allowance is relative for results larger than 1 and absolute below that, so small
        // values such as sin(60) / 20 aren't held to a tiny margin.
        EXPECT_NEAR(d, row.expected, 1e-6 * std::max(1.0, std::abs(row.expected))) << row.label;
        if (row.evaluations) {
            EXPECT_EQ(defaults.calls("f"), row.evaluations) << row.label;
        }
    }
    // An integer and a one-element array are both accepted as limits.
    EXPECT_NEAR(number_of(call("integral", values_of("@exp, int8(0), [1]"))), M_E - 1, 1e-9);
}

TEST(Integral, EqualLimitsNeverCallTheIntegrand) {
    // The first argument couldn't be called at all, so a result of 0 proves that equal limits
    // return before the integrand is touched.
    EXPECT_EQ(number_of(call("integral", values_of("\"not a function\", 2, 2"))), 0.0);
}

TEST(Integral, LimitsOfTheScheme) {
    // On the panel with the jump at 0.3, the difference between the estimates shrinks only in
    // proportion to the width, as the tolerance does, so halving never helps and the depth runs
    // out.
    TestFunctions fns({{"step", scalar([](double t) { return t > 0.3 ? 1.0 : 0.0; })},
                       {"cube", scalar([](double t) { return t * t * t; })},
                       {"exp", scalar([](double t) { return std::exp(t); })}});
    EXPECT_EQ(failure_of(call("integral", {fns.handle("step"), Value(0.0), Value(1.0)})),
              (Failure{"integral: invalid input: adaptive quadrature did not converge", kIn}));
    // The depth limit must be what ended the run, not the default budget of 10000. Only the panel
    // with the jump is split again, 31 steps with at most 30 flat neighbours, so no more than 3 +
    // 2 * 61 = 125 calls are made.
    EXPECT_LT(fns.calls("step"), 10000u);
    // Simpson's rule is exact for cubics: the first estimate is (4 * 1 + 0 + 8) * 2 / 6 = 4 and
    // the halves give 0.25 + 3.75, so the difference is 0 and five evaluations are enough.
    EXPECT_EQ(number_of(call("integral", {fns.handle("cube"), Value(0.0), Value(2.0), str("MaxFunEvals"), Value(5.0)})),
              4.0);
    // maxintervalcount is an alias that sets the same evaluation limit. exp needs 17 evaluations
    // at the default tolerances, so 5 can't be enough.
    EXPECT_EQ(failure_of(call("integral", {fns.handle("exp"), Value(0.0), Value(1.0), str("maxintervalcount"), Value(5.0)})),
              (Failure{"integral: invalid input: exceeded maximum function evaluations", kIn}));
    // The limit is tested before the points are evaluated, so the refused second step adds no
    // calls.
    EXPECT_EQ(fns.calls("exp"), 5u);
}

TEST(Integral, CallbackResults) {
    TestFunctions fns({{"pair", constant(value_of("[1 2]"))},
                       {"empty", constant(value_of("[]"))},
                       {"text", constant(value_of("\"a\""))},
                       {"nan", scalar([](double t) { return t > 0.9 ? NAN : t; })},
                       {"own", [](std::span<const Value>) -> BuiltinResult {
                            return qv::fail(error_with_identifier(new_runtime_error("user failed"), "User:own"));
                        }},
                       {"plain", [](std::span<const Value>) -> BuiltinResult {
                            return qv::fail(new_runtime_error("plain failure"));
                        }}});
    // Runs the named callback over [0, 1] with default options and returns the failure.
    const auto on = [&](const char* name) { return failure_of(call("integral", {fns.handle(name), Value(0.0), Value(1.0)})); };
    // A two-element and an empty tensor count as numeric kinds, so they fail on being scalar and
    // finite, with the same text as NaN. Text fails the earlier kind check, which also prints the
    // value.
    EXPECT_EQ(on("pair"), (Failure{"integral: invalid input: function value must be a finite real scalar", kIn}));
    EXPECT_EQ(on("empty"), (Failure{"integral: invalid input: function value must be a finite real scalar", kIn}));
    EXPECT_EQ(on("nan"), (Failure{"integral: invalid input: function value must be a finite real scalar", kIn}));
    EXPECT_EQ(on("text"),
              (Failure{message_of("integral: invalid input: function value must be real numeric scalar, got $(\"a\")"), kIn}));
    // The identifier from the callback survives with its message, whereas the plain error below is
    // given the integral prefix and identifier.
    EXPECT_EQ(on("own"), (Failure{"user failed", "User:own"}));
    EXPECT_EQ(on("plain"), (Failure{"integral: invalid input: plain failure", kIn}));
}

TEST(Integral, OptionsAccepted) {
    // Names match in any letter case and may be given as single- or double-quoted text. AbsTol may
    // be 0 as long as RelTol isn't, and ArrayValued accepts false as a logical, a double or an
    // integer.
    const ValueRow rows[] = {
        {"integral", "@cos, 0, 1, 'reltol', 1e-10", "0.8414709848078965"},
        {"integral", "@cos, 0, 1, \"RELTOL\", 1e-10, 'AbsTol', 0", "0.8414709848078965"},
        {"integral", "@cos, 0, 1, struct('AbsTol', 1e-12, 'RelTol', 1e-12)", "0.8414709848078965"},
        {"integral", "@cos, 0, 1, ['MaxIntervalCount'], 20", "0.8414709848078965"},
        {"integral", "@cos, 0, 1, 'ArrayValued', false", "0.8414709848078965"},
        {"integral", "@cos, 0, 1, 'ArrayValued', 0", "0.8414709848078965"},
        {"integral", "@cos, 0, 1, 'ArrayValued', int8(0)", "0.8414709848078965"},
    };
    expect_named_close(rows, 1e-6);
}

TEST(Integral, Failures) {
    // In the expected texts $(...) takes the place of the value's debug form. The argument count
    // error carries no identifier. Messages use the fixed spelling for AbsTol and RelTol, the
    // caller's spelling for the evaluation limit, and lower case for unknown names, so 'Waypoints'
    // is reported as waypoints. ArrayValued 1 is a valid flag, so it is refused as unsupported,
    // while 2 and 0.5 are refused as not logical.
    const FailureRow rows[] = {
        {"two arguments", "@cos, 0", "expected at least 3 args, got 2"},
        {"lone option", "@cos, 0, 1, 'AbsTol'",
         "integral: invalid argument: expected option name/value pairs, got $('AbsTol')", kArg},
        {"three options", "@cos, 0, 1, 'AbsTol', 1, 'RelTol'",
         "integral: invalid argument: expected option name/value pairs", kArg},
        {"name not text", "@cos, 0, 1, 5, 1", "integral: invalid argument: option names must be strings, got $(5)", kArg},
        {"unknown name", "@cos, 0, 1, 'Waypoints', 1", "integral: invalid argument: unsupported option waypoints", kArg},
        {"struct Display", "@cos, 0, 1, struct('AbsTol', 1, 'Display', 'off')",
         "integral: invalid argument: unsupported option display", kArg},
        {"AbsTol text", "@cos, 0, 1, 'abstol', 'x'", "integral: invalid argument: option AbsTol must be numeric, got $('x')",
         kArg},
        {"RelTol NaN", "@cos, 0, 1, 'RelTol', NaN", "integral: invalid argument: option RelTol must be finite", kArg},
        {"limit negative", "@cos, 0, 1, 'maxFunEvals', -1",
         "integral: invalid argument: option maxFunEvals must be nonnegative", kArg},
        {"limit fractional", "@cos, 0, 1, 'MaxFunEvals', 6.5",
         "integral: invalid argument: option MaxFunEvals must be an integer scalar", kArg},
        {"limit four", "@cos, 0, 1, 'MaxFunEvals', 4",
         "integral: invalid argument: MaxFunEvals must be an integer scalar >= 5", kArg},
        {"ArrayValued 2", "@cos, 0, 1, 'ArrayValued', int8(2)",
         "integral: invalid argument: option ArrayValued must be logical scalar", kArg},
        {"ArrayValued 0.5", "@cos, 0, 1, 'ArrayValued', 0.5",
         "integral: invalid argument: option ArrayValued must be logical scalar, got $(0.5)", kArg},
        {"ArrayValued true", "@cos, 0, 1, 'ArrayValued', true",
         "integral: invalid argument: ArrayValued true is not supported yet", kArg},
        {"ArrayValued 1", "@cos, 0, 1, 'ArrayValued', 1",
         "integral: invalid argument: ArrayValued true is not supported yet", kArg},
        {"AbsTol negative", "@cos, 0, 1, 'AbsTol', -1", "integral: invalid argument: AbsTol must be nonnegative", kArg},
        {"RelTol negative", "@cos, 0, 1, 'RelTol', -1", "integral: invalid argument: RelTol must be nonnegative", kArg},
        {"both zero", "@cos, 0, 1, 'AbsTol', 0, 'RelTol', 0",
         "integral: invalid argument: AbsTol and RelTol cannot both be zero", kArg},
        {"lower infinite", "@cos, -Inf, 1", "integral: invalid input: lower bound must be finite", kIn},
        {"upper NaN", "@cos, 0, NaN", "integral: invalid input: upper bound must be finite", kIn},
        {"upper vector", "@cos, 0, [1 2]",
         "integral: invalid input: upper bound must be a finite real scalar, got $([1 2])", kIn},
        {"lower text", "@cos, \"a\", 1", "integral: invalid input: lower bound must be a finite real scalar, got $(\"a\")",
         kIn},
    };
    expect_failures("integral", rows);
}

}  // namespace
}  // namespace marvex_runtime::testing::optim::integral_test
