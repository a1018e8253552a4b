// ode23 and ode45 by name: accuracy on linear problems, the driver's steps and records, the
// outputs, and every failure of the front end and the driver.
#include <cmath>
#include <functional>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

using Rhs = std::function<std::vector<double>(double t, const std::vector<double>& y)>;

// One right-hand side installed as the user function "rhs" for the test's lifetime; every call's time
// and the shape of its state argument are recorded.
struct OdeFunction {
    // The callback captures this in order to write to times and shapes, so the object must stay at
    // one address while the function is installed.
    explicit OdeFunction(Rhs rhs)
        : user({{"rhs", 1}}, [this, rhs](uint64_t, std::span<const Value> args, size_t) -> BuiltinResult {
              times.push_back(*args[0].to_f64());
              std::vector<double> y;
              // A tensor state is copied in storage order and its shape recorded. A plain number
              // becomes a one-element vector with an empty shape, which lets tests tell a scalar
              // state from a 1-by-1 tensor.
              if (const auto* t = args[1].get_if<Tensor>()) {
                  y.assign(t->data.begin(), t->data.end());
                  shapes.push_back(t->shape);
              } else {
                  y.push_back(*args[1].to_f64());
                  shapes.push_back({});
              }
              // The derivative goes back as a 1-by-m row whatever the state's shape, so tests with
              // a column y0 also show that the driver matches derivatives by length and not by
              // orientation.
              std::vector<double> dy = rhs(times.back(), y);
              return Value(*make_tensor_2d(dy, 1, dy.size()));
          }) {}
    // The id 1 has to match the one registered for "rhs" in the constructor.
    Value handle() const { return Value(Closure{"rhs", 1, {}}); }

    std::vector<double> times;
    std::vector<Shape> shapes;
    // Declared last, so it is built after the two records its callback writes to and destroyed
    // before them.
    UserFunctions user;
};

struct Solution {
    std::vector<double> t;
    // Component j at time i is y[j * n + i]; the second component therefore starts at y[n].
    std::vector<double> y;  // column-major n x m
    size_t n = 0;
};

// Asks for two outputs and unpacks [t, y]. A failed call is reported and gives an empty Solution
// with n = 0, so loops over its rows do nothing.
Solution solve(std::string_view solver, BuiltinArgs args) {
    const BuiltinResult r = call(solver, std::move(args), 2);
    if (!r) {
        ADD_FAILURE() << solver << " failed: " << r.error().message;
        return {};
    }
    const auto& list = r->as<OutputList>().values;
    const Tensor& t = list[0].as<Tensor>();
    const Tensor& y = list[1].as<Tensor>();
    EXPECT_EQ(t.cols, 1u);
    EXPECT_EQ(y.rows, t.rows);
    return {std::vector<double>(t.data.begin(), t.data.end()), std::vector<double>(y.data.begin(), y.data.end()),
            static_cast<size_t>(t.rows)};
}

Value options(double rel, double abs) {
    StructValue s = make_struct_value();
    s.insert("RelTol", Value(rel));
    s.insert("AbsTol", Value(abs));
    return Value(std::move(s));
}

// The exact solution from (1, 0) is (cos t, -sin t). A tspan of four points must give exactly
// those four rows, however many steps the solver takes between them.
TEST(Ode, RotationAgainstExactSolution) {
    for (const char* solver : {"ode45", "ode23"}) {
        OdeFunction f([](double, const std::vector<double>& y) { return std::vector<double>{y[1], -y[0]}; });
        const Solution s = solve(solver, {f.handle(), value_of("[0 0.5 1 2]"), value_of("[1; 0]"), options(1e-8, 1e-10)});
        ASSERT_EQ(s.n, 4u) << solver;
        for (size_t i = 0; i < s.n; ++i) {
            EXPECT_NEAR(s.t[i], (std::vector<double>{0, 0.5, 1, 2})[i], 1e-12) << solver;
            EXPECT_NEAR(s.y[i], std::cos(s.t[i]), 1e-6) << solver << " row " << i;
            EXPECT_NEAR(s.y[s.n + i], -std::sin(s.t[i]), 1e-6) << solver << " row " << i;
        }
        // The column y0 reaches the callback as a 2-by-1 tensor, not as a flat row.
        EXPECT_EQ(f.shapes.front(), (Shape{2, 1})) << solver;
    }
}

TEST(Ode, DecayStepsAndRecords) {
    OdeFunction f([](double, const std::vector<double>& y) { return std::vector<double>{-y[0]}; });
    const Solution s = solve("ode45", {f.handle(), value_of("[0 1]"), Value(1.0)});
    // The first trial step is 1% of the span: its second stage is at h / 5.
    ASSERT_GE(f.times.size(), 7u);
    EXPECT_EQ(f.times[0], 0.0);
    EXPECT_DOUBLE_EQ(f.times[1], 0.002);
    // Each attempted step evaluates all seven Dormand-Prince stages. Carrying the last stage over
    // to the next step would give 1 + 6k calls instead.
    EXPECT_EQ(f.times.size() % 7, 0u);
    EXPECT_EQ(s.t.front(), 0.0);
    EXPECT_EQ(s.y.front(), 1.0);
    EXPECT_NEAR(s.t.back(), 1.0, 1e-12);
    // Within the default RelTol of 1e-3.
    for (size_t i = 0; i < s.n; ++i) EXPECT_NEAR(s.y[i], std::exp(-s.t[i]), 1e-3 * std::exp(-s.t[i]));
    // A scalar y0 passes numbers.
    EXPECT_EQ(f.shapes.front(), Shape{});

    // Backwards in time, with a builtin right-hand side y' = t - y.
    const Solution back = solve("ode23", {value_of("@minus"), value_of("[1 0]"), Value(1.0), options(1e-9, 1e-12)});
    // A decreasing tspan integrates with negative steps, so every recorded time must lie below the
    // one before it.
    for (size_t i = 1; i < back.n; ++i) EXPECT_LT(back.t[i], back.t[i - 1]);
    // y = t - 1 + c e^-t through (1, 1): c = e.
    EXPECT_NEAR(back.y[back.n - 1], -1 + std::exp(1.0), 1e-7);
}

// A zero derivative makes the error estimate exactly 0, which leaves only the step limits to
// decide the sequence of times.
TEST(Ode, StepControls) {
    OdeFunction zero([](double, const std::vector<double>&) { return std::vector<double>{0.0}; });
    // Each exact step grows the next by 5, up to the remaining distance.
    const Solution s = solve("ode45", {zero.handle(), value_of("[0 1]"), Value(2.0)});
    // The steps are 0.01, 0.05 and 0.25, then 1.25 cut to the remaining 0.69. The times are 0,
    // 0.01, 0.06, 0.31 and 1.
    EXPECT_EQ(s.n, 5u);
    EXPECT_NEAR(s.t[1], 0.01, 1e-15);
    EXPECT_NEAR(s.t[2], 0.06, 1e-15);
    // Steps of at most 0.1 need at least ten to cover the span, hence eleven points or more; the
    // small first step may add to that.
    const Solution limited = solve("ode23", {zero.handle(), value_of("[0 1]"), Value(2.0), value_of("struct('MaxStep', 0.1)")});
    EXPECT_GE(limited.n, 11u);
    // An initial step equal to the span finishes in a single step, so a limit of one step is just
    // enough.
    const Solution whole =
        solve("ode45", {zero.handle(), value_of("[0 1]"), Value(2.0), value_of("struct('MaxSteps', 1, 'InitialStep', 1)")});
    EXPECT_EQ(whole.n, 2u);
    // A fractional MaxSteps is accepted as an option. The default sequence needs four steps here,
    // so the limit is hit whether 2.7 counts as two or three.
    EXPECT_EQ(failure_of(call("ode45", {zero.handle(), value_of("[0 1]"), Value(2.0), value_of("struct('MaxSteps', 2.7)")})),
              (Failure{"ode45: exceeded maximum step count", "Marvex:ode45:InvalidInput"}));
    EXPECT_EQ(failure_of(call("ode45", {zero.handle(), value_of("[0 1]"), Value(2.0), value_of("struct('InitialStep', 1e-13)")})),
              (Failure{"ode45: step size underflow before reaching final time", "Marvex:ode45:InvalidInput"}));
    // Three time points select the message about a requested tspan point instead of the final
    // time. The lower-case key also shows that option names match regardless of case.
    EXPECT_EQ(failure_of(call("ode23", {zero.handle(), value_of("[0 1 2]"), Value(2.0), value_of("struct('initialstep', 1e-13)")})),
              (Failure{"ode23: step size underflow before reaching requested tspan point", "Marvex:ode23:InvalidInput"}));
}

TEST(Ode, OutputCountsAndShapes) {
    OdeFunction f([](double, const std::vector<double>& y) { return std::vector<double>{-y[0], -y[1]}; });
    // Without an output count the call returns the bare y tensor: one row per requested time, one
    // column per state component.
    const Value y = *call("ode45", {f.handle(), value_of("[0 0.5 1]"), value_of("[1 2]")});
    EXPECT_EQ(y.as<Tensor>().rows, 3u);
    EXPECT_EQ(y.as<Tensor>().cols, 2u);
    EXPECT_EQ(f.shapes.front(), (Shape{1, 2}));
    // The output count shapes the result: 0 gives an empty list, 1 a list holding just y.
    // Comparing with the earlier y relies on the solver being deterministic.
    EXPECT_EQ(*call("ode45", {f.handle(), value_of("[0 1]"), value_of("[1 2]")}, 0), Value(OutputList{}));
    const Value one = *call("ode45", {f.handle(), value_of("[0 0.5 1]"), value_of("[1 2]")}, 1);
    EXPECT_EQ(one, Value(OutputList{{y}}));
    const auto three = call("ode45", {f.handle(), value_of("[0 0.5 1]"), value_of("[1 2]")}, 3)->as<OutputList>().values;
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[1], y);
    // Outputs beyond t and y are filled with the number 0.
    EXPECT_EQ(three[2], Value(0.0));
    // A 2-by-2 y0 gives four columns; a tspan matrix is read column-major.
    const Value square = *call("ode23", {value_of("@minus"), value_of("[0 2; 1 3]"), value_of("[1 2; 3 4]")});
    // Read by columns, [0 2; 1 3] is 0, 1, 2, 3 and gives four rows. Read by rows it would be 0,
    // 2, 1, 3 and fail the monotonic check.
    EXPECT_EQ(square.as<Tensor>().rows, 4u);
    EXPECT_EQ(square.as<Tensor>().cols, 4u);
}

TEST(Ode, CallbackFailures) {
    OdeFunction three([](double, const std::vector<double>&) { return std::vector<double>{1, 2, 3}; });
    EXPECT_EQ(failure_of(call("ode45", {three.handle(), value_of("[0 1]"), value_of("[1 2]")})),
              (Failure{"ode45: derivative output length 3 does not match state length 2", "Marvex:ode45:InvalidInput"}));
    // The value is finite until t passes 0.5, so the failure comes up in the middle of the
    // integration and not at the first evaluation.
    OdeFunction nan([](double t, const std::vector<double>&) { return std::vector<double>{t > 0.5 ? NAN : 1.0}; });
    EXPECT_EQ(failure_of(call("ode45", {nan.handle(), value_of("[0 1]"), Value(0.0)})),
              (Failure{"ode45: function value must be finite", "Marvex:ode45:InvalidInput"}));
    // Id 1 fails with an identifier of its own, which must come through unchanged. Id 2 has none,
    // so the solver adds its prefix and its InvalidInput identifier.
    UserFunctions user({{"own", 1}, {"plain", 2}}, [](uint64_t id, std::span<const Value>, size_t) -> BuiltinResult {
        if (id == 1) return qv::fail(error_with_identifier(new_runtime_error("user failed"), "User:own"));
        return qv::fail(new_runtime_error("boom"));
    });
    EXPECT_EQ(failure_of(call("ode23", {Value(Closure{"own", 1, {}}), value_of("[0 1]"), Value(0.0)})),
              (Failure{"user failed", "User:own"}));
    EXPECT_EQ(failure_of(call("ode23", {Value(Closure{"plain", 2, {}}), value_of("[0 1]"), Value(0.0)})),
              (Failure{"ode23: invalid input: boom", "Marvex:ode23:InvalidInput"}));
}

// Mistakes in the argument count or the options use kArg, while bad tspan or y0 values use kIn.
// The too-few-arguments row names no identifier.
TEST(Ode, ArgumentFailures) {
    constexpr const char* kArg = "Marvex:ode45:InvalidArgument";
    constexpr const char* kIn = "Marvex:ode45:InvalidInput";
    // Each row holds a label, the argument text, the expected message and, where given, the
    // identifier. The turning tspan ends above its start, so comparing only the endpoints would
    // miss it.
    const FailureRow rows[] = {
        {"two arguments", "@minus, [0 1]", "expected at least 3 args, got 2"},
        {"five arguments", "@minus, [0 1], 1, struct(), 2", "ode45: invalid argument: too many input arguments", kArg},
        {"options empty", "@minus, [0 1], 1, []", "ode45: options must be a struct, got $([])", kArg},
        {"RelTol logical", "@minus, [0 1], 1, struct('reltol', true)", "ode45: option RelTol must be numeric, got $(true)",
         kArg},
        {"RelTol tensor", "@minus, [0 1], 1, struct('RelTol', [1])", "ode45: option RelTol must be numeric, got $([1])",
         kArg},
        {"AbsTol NaN", "@minus, [0 1], 1, struct('AbsTol', NaN)", "ode45: option AbsTol must be numeric, got $(NaN)", kArg},
        {"AbsTol zero", "@minus, [0 1], 1, struct('AbsTol', 0)", "ode45: RelTol and AbsTol must be positive", kArg},
        {"InitialStep negative", "@minus, [0 1], 1, struct('InitialStep', -1)", "ode45: InitialStep must be positive",
         kArg},
        {"MaxStep zero", "@minus, [0 1], 1, struct('MaxStep', 0)", "ode45: MaxStep must be positive", kArg},
        {"MaxSteps half", "@minus, [0 1], 1, struct('MaxSteps', 0.5)", "ode45: MaxSteps must be at least 1", kArg},
        {"tspan equal", "@minus, [0 0], 1", "ode45: tspan values must be strictly monotonic", kIn},
        {"tspan turning", "@minus, [0 1 0.5 2], 1", "ode45: tspan values must be strictly monotonic", kIn},
        {"tspan scalar", "@minus, 1, 1", "ode45: tspan must contain at least two time points", kIn},
        {"tspan infinite", "@minus, [0 Inf], 1", "ode45: function value must be finite", kIn},
        {"tspan text", "@minus, \"a\", 1", "ode45: function value must be a real numeric vector, got $(\"a\")", kIn},
        {"y0 empty", "@minus, [0 1], []", "ode45: y0 cannot be empty", kIn},
        {"y0 NaN", "@minus, [0 1], [1 NaN]", "ode45: y0 values must be finite", kIn},
        {"y0 complex", "@minus, [0 1], 1+2i", "ode45: y0 must be real numeric, got $(1+2i)", kIn},
    };
    expect_failures("ode45", rows);
}

}  // namespace
}  // namespace marvex_runtime::testing

namespace marvex_runtime::testing {
namespace {

// Starting at y1 = cos 0 = 1 keeps the transient small. The rate of 1000 would hold an explicit
// scheme to steps of a few thousandths even after that.
TEST(Ode15s, StiffLinearSystem) {
    // y1' = -1000 (y1 - cos t), y2' = -y2: a fast component tied to a slow one.
    OdeFunction f([](double t, const std::vector<double>& y) {
        return std::vector<double>{-1000 * (y[0] - std::cos(t)), -y[1]};
    });
    const Solution s = solve("ode15s", {f.handle(), value_of("[0 1 2]"), value_of("[1; 1]")});
    ASSERT_EQ(s.n, 3u);
    for (size_t i = 0; i < s.n; ++i) {
        // y1 = cos t + O(1/1000) after the transient.
        EXPECT_NEAR(s.y[i], std::cos(s.t[i]), 2e-3) << i;
        // The looser bound for the slow component allows for the low order of backward Euler under
        // the default tolerances.
        EXPECT_NEAR(s.y[s.n + i], std::exp(-s.t[i]), 1e-2) << i;
    }
}

TEST(Ode15s, ZeroRightHandSideGrowsSteps) {
    OdeFunction zero([](double, const std::vector<double>&) { return std::vector<double>{0.0, 0.0}; });
    const Solution s = solve("ode15s", {zero.handle(), value_of("[0 1]"), value_of("[1 2]")});
    // The same five times as for ode45 with a zero derivative: 0, 0.01, 0.06, 0.31 and 1. The
    // implicit scheme follows the same growth rule and cap.
    EXPECT_EQ(s.n, 5u);
    EXPECT_NEAR(s.t[2], 0.06, 1e-15);
}

// A chemical kinetics problem whose rate constants run from 0.04 to 3e7. The three derivatives add
// up to zero, so the sum of the components must stay at its initial 1.
TEST(Ode15s, Robertson) {
    OdeFunction f([](double, const std::vector<double>& y) {
        return std::vector<double>{-0.04 * y[0] + 1e4 * y[1] * y[2],
                                   0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1], 3e7 * y[1] * y[1]};
    });
    const Solution s =
        solve("ode15s", {f.handle(), value_of("[0 40]"), value_of("[1 0 0]"), value_of("struct('MaxSteps', 1000)")});
    ASSERT_GT(s.n, 1u);
    // Implicit steps: far fewer than an explicit scheme's stability limit would allow.
    EXPECT_LT(s.n, 200u) << s.n;
    EXPECT_NEAR(s.t[s.n - 1], 40.0, 1e-9);
    // Reference values at t = 40.
    EXPECT_NEAR(s.y[s.n - 1], 0.7158, 0.01);
    // The last row of column j is at index j * n - 1 counting from one, so this is the third
    // component at the final time.
    EXPECT_NEAR(s.y[3 * s.n - 1], 0.2842, 0.01);
    // Checks the conserved sum far more tightly than the single values, since the integration
    // error of the components should cancel in it.
    EXPECT_NEAR(s.y[s.n - 1] + s.y[2 * s.n - 1] + s.y[3 * s.n - 1], 1.0, 1e-6);
}

TEST(Ode15s, NonFiniteAtAPerturbedPointEndsTheCall) {
    // The second component stays exactly 0 until the Jacobian perturbs it.
    OdeFunction f([](double, const std::vector<double>& y) {
        return std::vector<double>{-50 * y[0], y[1] > 0 ? NAN : 0.0};
    });
    // The NaN appears only at a shifted state, yet it has to end the call as invalid input. It
    // must not be treated as a failed Newton attempt to be retried with a smaller step.
    EXPECT_EQ(failure_of(call("ode15s", {f.handle(), value_of("[0 1]"), value_of("[1 0]")})),
              (Failure{"ode15s: function value must be finite", "Marvex:ode15s:InvalidInput"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
