// fsolve by name: small nonlinear systems, the shapes of guesses and results, the evaluation budget
// and failures.
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/optim/optim_test_support.hpp"

namespace marvex_runtime::testing::optim::fsolve_test {
namespace {

constexpr const char* kIn = "Marvex:fsolve:InvalidInput";

// The value of a successful call; a failure fails the test and gives the number NaN.
Value value_or_nan(const BuiltinResult& r) {
    if (r) return *r;
    ADD_FAILURE() << r.error().message;
    return Value(std::nan(""));
}

// Flattens a result so that number and tensor answers can be checked the same way; a number gives
// one element.
std::vector<double> elements(const Value& v) {
    if (const auto* t = v.get_if<Tensor>()) return std::vector<double>(t->data.begin(), t->data.end());
    return {*v.to_f64()};
}

// Covers square and overdetermined systems, and checks that the result keeps the form of the
// guess.
TEST(Fsolve, NonlinearSystems) {
    TestFunctions fns({{"circle_line", vector([](const std::vector<double>& x) {
                            return std::vector<double>{x[0] * x[0] + x[1] * x[1] - 4, x[0] - x[1]};
                        })},
                       {"square", scalar([](double x) { return x * x - 4; })},
                       {"over", vector([](const std::vector<double>& x) {
                            // Three consistent equations in two unknowns: (1, 2).
                            return std::vector<double>{x[0] + x[1] - 3, x[0] * x[1] - 2 + (x[0] - 1) * 0,
                                                       x[1] - 2 * x[0]};
                        })},
                       {"circle_exp", vector([](const std::vector<double>& x) {
                            return std::vector<double>{x[0] * x[0] + x[1] * x[1] - 4, std::exp(x[0]) + x[1] - 1};
                        })}});
    // The circle and the line meet at both (sqrt 2, sqrt 2) and its negative; this guess lies on
    // the positive side. It is a column, so the result must be 2x1.
    const Value v = value_or_nan(call("fsolve", {fns.handle("circle_line"), value_of("[1; 0.5]")}));
    ASSERT_TRUE(v.is<Tensor>());
    EXPECT_EQ(v.as<Tensor>().shape, (Shape{2, 1}));
    for (double x : elements(v)) EXPECT_NEAR(x, std::sqrt(2.0), 1e-6);

    const Value scalar_result = value_or_nan(call("fsolve", {fns.handle("square"), Value(1.0)}));
    ASSERT_TRUE(scalar_result.is<double>());
    EXPECT_NEAR(scalar_result.as<double>(), 2.0, 1e-6);
    // The same equation with a 1x1 tensor guess must give a 1x1 tensor, not the plain number of
    // the call above.
    const Value one = value_or_nan(call("fsolve", {fns.handle("square"), value_of("[1]")}));
    ASSERT_TRUE(one.is<Tensor>());
    EXPECT_EQ(one.as<Tensor>().shape, (Shape{1, 1}));

    // Three residuals in two unknowns give a 3x2 Jacobian, so this relies on the solver working
    // through the 2x2 normal matrix.
    const std::vector<double> over = elements(value_or_nan(call("fsolve", {fns.handle("over"), value_of("[0.5 1.5]")})));
    EXPECT_NEAR(over[0], 1.0, 1e-5);
    EXPECT_NEAR(over[1], 2.0, 1e-5);

    // The checks below allow only 1e-9, tighter than the default tolerances of 1e-6 promise, so
    // both tolerances are lowered.
    const std::vector<double> ec = elements(value_or_nan(call("fsolve", {fns.handle("circle_exp"), value_of("[1 -1.7]"),
                                                             value_of("struct('TolFun', 1e-10, 'TolX', 1e-10)")})));
    EXPECT_NEAR(ec[0] * ec[0] + ec[1] * ec[1] - 4, 0.0, 1e-9);
    EXPECT_NEAR(std::exp(ec[0]) + ec[1] - 1, 0.0, 1e-9);
}

TEST(Fsolve, ZeroAtTheGuessAndBudgets) {
    TestFunctions fns({{"zero", constant(value_of("[0 0]"))},
                       {"square", scalar([](double x) { return x * x - 4; })},
                       {"constant", constant(value_of("[1 1]"))}});
    // The int8 guess comes back as the double 3. The callback returns two values for one unknown,
    // which is allowed, and the single call shows that no Jacobian was built.
    EXPECT_EQ(value_or_nan(call("fsolve", {fns.handle("zero"), value_of("int8(3)")})), Value(3.0));
    EXPECT_EQ(fns.calls("zero"), 1u);
    // A logical guess is converted to 0 and 1, so the answer is a numeric row of the same shape.
    EXPECT_EQ(value_or_nan(call("fsolve", {fns.handle("zero"), value_of("[true false]")})), value_of("[1 0]"));
    // A budget of 0 is raised to 1, so both options behave alike: the call at the guess gives 1 -
    // 4 = -3, which is no solution, and nothing is left for the Jacobian.
    for (const char* opts : {"struct('MaxFunEvals', 1)", "struct('MaxFunEvals', 0)"})
        EXPECT_EQ(failure_of(call("fsolve", {fns.handle("square"), Value(1.0), value_of(opts)})),
                  (Failure{"fsolve: invalid input: exceeded maximum function evaluations", kIn}));
    // The tolerances are too small to be met here. From x = 1 the residual is -3 and the slope
    // about 2, so the first step is 6 / 4.001 and lands near 2.4996. The residual there is about
    // 2.248, which is smaller, so the step is accepted and the single iteration is used up.
    EXPECT_EQ(failure_of(call("fsolve", {fns.handle("square"), Value(1.0), value_of("struct('MaxIter', 1, 'TolX', 1e-300, 'TolFun', 1e-300)")})),
              (Failure{"fsolve: invalid input: exceeded maximum iterations", kIn}));
    // A residual that ignores x: every damped step is rejected.
    EXPECT_EQ(failure_of(call("fsolve", {fns.handle("constant"), value_of("[1 2]")})),
              (Failure{"fsolve: invalid input: iteration stalled before convergence", kIn}));
    // One call at the guess, two for the Jacobian columns and eight for the attempts. The Jacobian
    // is zero, so each step is zero and the norm never strictly decreases.
    EXPECT_EQ(fns.calls("constant"), 1u + 2u + 8u);
}

// Failures that start in the callback: a bad return value, a length that changes between calls,
// and an error it raises itself.
TEST(Fsolve, CallbackFailures) {
    TestFunctions fns({{"empty", constant(value_of("[]"))},
                       {"text", constant(value_of("\"a\""))},
                       {"grows", vector([](const std::vector<double>& x) {
                            // Only the exact guess 1.0 gives one value. The first finite
                            // difference shifts x slightly, gets two values, and triggers the size
                            // check.
                            return x[0] == 1.0 ? std::vector<double>{1.0} : std::vector<double>{1.0, 2.0};
                        })},
                       {"plain", [](std::span<const Value>) -> BuiltinResult {
                            // This error has no identifier, so fsolve adds its own prefix and
                            // identifier to the message.
                            return qv::fail(new_runtime_error("plain failure"));
                        }}});
    EXPECT_EQ(failure_of(call("fsolve", {fns.handle("empty"), Value(1.0)})),
              (Failure{"fsolve: invalid input: function value must not be empty", kIn}));
    // The expected text lacks "invalid input" because the message already starts with "fsolve:"
    // and is therefore not prefixed again.
    EXPECT_EQ(failure_of(call("fsolve", {fns.handle("text"), Value(1.0)})),
              (Failure{message_of("fsolve: function value must be a real numeric vector, got $(\"a\")"), kIn}));
    EXPECT_EQ(failure_of(call("fsolve", {fns.handle("grows"), Value(1.0)})),
              (Failure{"fsolve: invalid input: function output size changed during finite differencing", kIn}));
    EXPECT_EQ(failure_of(call("fsolve", {fns.handle("plain"), Value(1.0)})),
              (Failure{"fsolve: invalid input: plain failure", kIn}));
}

TEST(Fsolve, ArgumentFailures) {
    constexpr const char* kArg = "Marvex:fsolve:InvalidArgument";
    // The first row lists no identifier because the argument-count error is raised without one.
    // The lower-case 'tolfun' row shows that option names match regardless of case. The NaN and
    // Inf rows speak of a function value although it is the guess that is refused: the finiteness
    // helpers word it that way.
    const FailureRow rows[] = {
        {"one argument", "@sin", "expected at least 2 args, got 1"},
        {"four arguments", "@sin, 1, 2, 3", "fsolve: invalid argument: too many input arguments", kArg},
        {"options not struct", "@sin, 1, 2", "fsolve: invalid argument: options must be a struct, got $(2)", kArg},
        {"Display notify", "@sin, 1, struct('Display', 'notify')",
         "fsolve: invalid argument: option Display must be 'off', 'none', 'final', or 'iter'", kArg},
        {"Display number", "@sin, 1, struct('Display', 2)",
         "fsolve: invalid argument: optim option Display must be a string, got $(2)", kArg},
        {"TolX zero", "@sin, 1, struct('TolX', 0)", "fsolve: invalid argument: options TolX and TolFun must be positive",
         kArg},
        {"TolFun negative", "@sin, 1, struct('tolfun', -1)",
         "fsolve: invalid argument: options TolX and TolFun must be positive", kArg},
        {"MaxIter negative", "@sin, 1, struct('MaxIter', -1)", "fsolve: option MaxIter must be non-negative", kArg},
        {"guess text", "@sin, \"a\"", "fsolve: initial guess must be real numeric, got $(\"a\")", kIn},
        {"guess complex", "@sin, 1+2i", "fsolve: initial guess must be real numeric, got $(1+2i)", kIn},
        {"guess empty", "@sin, []", "fsolve: initial guess cannot be empty", kIn},
        {"guess NaN", "@sin, [1 NaN]", "fsolve: function value must be finite", kIn},
        {"guess Inf", "@sin, Inf", "fsolve: function value must be finite", kIn},
    };
    expect_failures("fsolve", rows);
    // Display ITER is accepted and prints nothing.
    EXPECT_NEAR(*value_or_nan(call("fsolve", values_of("@sin, 3, struct('Display', 'ITER')"))).to_f64(), M_PI, 1e-6);
}

}  // namespace
}  // namespace marvex_runtime::testing::optim::fsolve_test
