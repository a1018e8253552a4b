// step and impulse by name: analytic responses of first- and second-order models, the grids, the
// output forms, the statement-form plots and the error rows.
#include <cmath>
#include <functional>
#include <limits>

#include "marvex/marvex-runtime/builtins/control/control_test_support.hpp"

namespace marvex_runtime::testing::control::responses_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Evaluates a closed form on the time vector the builtin itself returned, so the expected data has
// one value per returned time. A wrong grid would therefore go unnoticed in the value comparison,
// which is why the tests also check the size, spacing or last entry of t.
std::vector<double> at_times(const std::vector<double>& t, const std::function<double(double)>& f) {
    std::vector<double> out;
    for (double x : t) out.push_back(f(x));
    return out;
}

// [y, t] of name(args...) with two outputs.
std::pair<std::vector<double>, std::vector<double>> response(std::string_view name, BuiltinArgs args) {
    const auto out = outputs_of(call(name, std::move(args), 2), 2);
    return {column_of(out[0]), column_of(out[1])};
}

// Sum over j = 1..k of the impulse response (p^(j-1) - q^(j-1)) / (p - q) of 1/((z - p)(z - q)).
double discrete_second_order_step(double p, double q, double k) {
    // Each term is a geometric sum, (1 - p^k) / (1 - p), so p and q must differ from each other
    // and from 1. With p = 0.5, q = 0.25 and k = 2 it gives (1.5 - 1.25) / 0.25 = 1, the sum of
    // the impulse values 0 and 1.
    return ((1 - std::pow(p, k)) / (1 - p) - (1 - std::pow(q, k)) / (1 - q)) / (p - q);
}

TEST(StepTest, ContinuousResponsesMatchAnalyticForms) {
    // 1/(s+1): the pole gives the final time 5, so t = 0, 0.05, ..., 5.
    auto [y, t] = response("step", {model({1}, {1, 1})});
    // 101 samples are 100 equal intervals with both ends included, so the spacing is 5 / 100 =
    // 0.05.
    ASSERT_EQ(t.size(), 101u);
    EXPECT_EQ(t[1], 0.05);
    EXPECT_EQ(t[100], 5.0);
    expect_close(y, at_times(t, [](double x) { return 1 - std::exp(-x); }), 1e-8, "first order");
    // 4/(s^2 + 2s + 4): underdamped, on an explicit final time.
    std::tie(y, t) = response("step", {model({4}, {1, 2, 4}), Value(8.0)});
    EXPECT_EQ(t.back(), 8.0);
    // The denominator is (s + 1)^2 + 3, which gives the decay rate 1 and the damped frequency
    // sqrt(3) used in the closed form.
    const double wd = std::sqrt(3.0);
    expect_close(y, at_times(t, [&](double x) { return 1 - std::exp(-x) * (std::cos(wd * x) + std::sin(wd * x) / wd); }),
                 1e-8, "second order");
    // Biproper s/(s+1): the direct term first, then e^-t; given times, the first above 0, one repeated.
    std::tie(y, t) = response("step", {model({1, 0}, {1, 1}), row({0.5, 0.5, 2})});
    expect_close(y, {std::exp(-0.5), std::exp(-0.5), std::exp(-2.0)}, 1e-8, "biproper");
    // Called with no output count, the builtin returns y alone. The default grid starts at 0,
    // where s/(s+1) has the value of its direct term, 1.
    EXPECT_EQ(column_of(*call("step", {model({1, 0}, {1, 1})}))[0], 1.0);
}

TEST(StepTest, DefaultFinalTimes) {
    struct Case {
        std::vector<double> num, den;
        double last;
    };
    // The expected times fit 5 divided by the slowest pole's magnitude, held between 1 and 100.
    // Pole 0 gives 10, pole -200 would give 0.025 and is raised to 1, and pole -0.01 would give
    // 500 and is cut to 100. Poles -1 and -2 give 5 from the slower one, the constant 2/4 has no
    // pole and gives 10, and the padded {0, 1, 2} counts as s + 2 and gives 2.5.
    for (const Case& c : std::vector<Case>{{{1}, {1, 0}, 10}, {{1}, {1, 200}, 1}, {{1}, {1, 0.01}, 100},
                                           {{1}, {1, 3, 2}, 5}, {{2}, {4}, 10}, {{0, 0, 1}, {0, 1, 2}, 2.5}}) {
        const auto [y, t] = response("step", {model(c.num, c.den)});
        ASSERT_EQ(t.size(), 101u);
        // The denominator length is printed on failure as a hint to which case broke, though
        // several cases share a length.
        EXPECT_DOUBLE_EQ(t.back(), c.last) << c.den.size();
    }
    const auto [gain, t] = response("step", {model({2}, {4})});
    // The tolerance is 0 because a static gain needs no integration: 2/4 must come out as exactly
    // 0.5 at all 101 samples.
    expect_close(gain, std::vector<double>(101, 0.5), 0, "static gain");
    // A non-finite coefficient assigned after construction: no poles are found and T is 10.
    const auto [y, nan_t] = response("step", {with_property(model({1}, {1, 2, 1}), "Denominator", row({1, kNaN, 1}))});
    EXPECT_EQ(nan_t.back(), 10.0);
}

TEST(StepTest, DiscreteResponses) {
    auto [y, t] = response("step", {model({1}, {1, -0.5}, 0.1)});
    ASSERT_EQ(t.size(), 101u);
    // In discrete time the default is 100 sample periods, so the end time follows Ts: 100 * 0.1 =
    // 10. The comparison allows for rounding in that product.
    EXPECT_DOUBLE_EQ(t.back(), 10.0);
    // For 1/(z - 0.5) the step response after k periods is 2(1 - 0.5^k), that is 0, 1, 1.5, 1.75
    // and so on. k is recovered by rounding because x / 0.1 need not be a whole number in doubles.
    expect_close(y, at_times(t, [](double x) { return 2 * (1 - std::pow(0.5, std::round(x / 0.1))); }), 1e-12,
                 "first order");
    // 1/((z - 0.5)(z - 0.25)) on a final time and on aligned samples (a repeated one included).
    const Value second = model({1}, {1, -0.75, 0.125}, 0.5);
    std::tie(y, t) = response("step", {second, Value(10.0)});
    // 10 / 0.5 is 20 periods, plus the sample at 0.
    ASSERT_EQ(t.size(), 21u);
    // No rounding is needed for k here, since dividing by 0.5 is exact in binary.
    expect_close(y, at_times(t, [](double x) { return discrete_second_order_step(0.5, 0.25, x / 0.5); }), 1e-12,
                 "second order");
    std::tie(y, t) = response("step", {model({1}, {1, -0.5}, 0.1), row({0, 0.3, 0.3})});
    // Time 0.3 is k = 3, so the value is 2(1 - 0.125) = 1.75. In doubles 0.3 / 0.1 is
    // 2.9999999999999996, so an alignment test that demanded an exact whole quotient would reject
    // this row.
    expect_close(y, {0, 1.75, 1.75}, 1e-12, "samples");
    // The sample limit: tFinal = 1000 at Ts = 0.001 needs 1000001 samples; 999.999 stays within it.
    std::tie(y, t) = response("step", {model({1}, {1, -0.5}, 0.001), Value(999.999)});
    // 999.999 / 0.001 is 999999 periods, and the sample at 0 makes exactly 1000000, the largest
    // count accepted. A quotient truncated after rounding down would come out one short.
    EXPECT_EQ(y.size(), 1000000u);
}

TEST(StepTest, OutputForms) {
    const Value sys = model({1}, {1, 1});
    const auto plain = call("step", {sys});
    ASSERT_TRUE(plain);
    EXPECT_EQ(column_of(*plain).size(), 101u);
    // Asking for one output wraps the same value in a list, whereas the call without a count
    // returns it bare.
    EXPECT_EQ(outputs_of(call("step", {sys}, 1), 1)[0], *plain);
    const auto three = outputs_of(call("step", {sys}, 3), 3);
    EXPECT_EQ(three[0], *plain);
    EXPECT_EQ(column_of(three[1]).back(), 5.0);
    // The third output is the scalar 0 and not an empty array or a matrix of states.
    EXPECT_EQ(three[2], Value(0.0));
}

TEST(StepTest, StatementFormPlotsWithTitleAndLabels) {
    // Plot state outlives a single call, so it is cleared first. Otherwise the count of drawn
    // lines could include what another test drew.
    reset_plots();
    const auto r = call("step", {model({1}, {1, 1})}, 0);
    ASSERT_TRUE(r) << failure_of(r);
    // An output count of 0 is the statement form: the call draws and hands back an empty output
    // list, not y.
    EXPECT_EQ(*r, Value(OutputList{}));
    const auto lines = drawn();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, "line");
    EXPECT_EQ(lines[0].x.size(), 101u);
    EXPECT_EQ(lines[0].x.back(), 5.0);
    // The last point is compared with 1 - e^-5, about 0.99326, which ties the drawn data to the
    // computed response and not just to the grid.
    EXPECT_NEAR(lines[0].y.back(), 1 - std::exp(-5.0), 1e-8);
    const AxesTexts texts = axes_texts();
    EXPECT_EQ(texts.title, "Step Response");
    EXPECT_EQ(texts.x_label, "Time");
    EXPECT_EQ(texts.y_label, "Amplitude");
}

TEST(StepTest, ErrorRows) {
    const Value sys = model({1}, {1, 1}), dsys = model({1}, {1, -0.5}, 0.1);
    const std::string time = "step: invalid time input: ";
    const char* kTime = "Marvex:step:InvalidTime";
    const char* kModel = "Marvex:step:InvalidModel";
    // nullptr stands where the other rows pass an error identifier.
    expect_failure("no argument", "step", {}, "expected at least 1 args, got 0", nullptr);
    // The first argument is not a model either, yet the argument count is what gets reported, so
    // step checks the count before the model. impulse does it the other way round.
    expect_failure("three arguments", "step", {Value(5.0), Value(1.0), Value(2.0)},
                   "step: invalid argument: expected step(sys), step(sys, tFinal), or step(sys, t)",
                   "Marvex:step:InvalidArgument");
    expect_failure("not an object", "step", {Value(5.0)}, "step: invalid model: expected a tf object", kModel);
    expect_failure("improper", "step", {model({1, 0, 0}, {1, 1})},
                   "step: unsupported model: improper transfer functions are not supported yet",
                   "Marvex:step:UnsupportedModel");
    // A bare tf object has had no properties set. The message names Numerator, so that lookup must
    // fail before any other property is reported.
    expect_failure("missing Ts", "step", {Value(make_object_instance("tf"))},
                   "step: invalid model: tf object is missing Numerator", kModel);
    expect_failure("text coefficients", "step", {with_property(sys, "Numerator", str("1"))},
                   "step: invalid model: tf Numerator coefficients must be numeric, got String(\"1\")", kModel);
    expect_failure("complex coefficients", "step", {with_property(sys, "Denominator", complex_row({{1, 1}, {1, 0}}))},
                   "step: unsupported model: complex tf Denominator coefficients are not supported yet",
                   "Marvex:step:UnsupportedModel");
    // {0, 0} is reported as empty because an all-zero denominator has nothing left once its
    // leading zeros are dropped.
    expect_failure("zero denominator", "step", {with_property(sys, "Denominator", row({0, 0}))},
                   "step: invalid model: denominator coefficients cannot be empty", kModel);
    expect_failure("negative Ts", "step", {with_property(sys, "Ts", Value(-1.0))},
                   "step: invalid model: tf sample time must be finite and non-negative", kModel);
    // The list covers zero, negative and non-finite values, and an integer-typed zero that must
    // meet the same rule as a double. impulse, in contrast, accepts a final time of 0.
    for (const Value& bad : {Value(0.0), Value(-1.0), Value(kInf), Value(kNaN), Value(IntValue::i32(0))})
        expect_failure("final time", "step", {sys, bad}, time + "final time must be a positive finite scalar", kTime);
    expect_failure("empty", "step", {sys, row({})}, time + "time vector must not be empty", kTime);
    expect_failure("matrix", "step", {sys, matrix({1, 2, 3, 4}, 2, 2)}, time + "time input must be a vector", kTime);
    expect_failure("decreasing", "step", {sys, row({0, 2, 1})}, time + "time vector must be nondecreasing", kTime);
    // {0, -1} is also decreasing, so this row fixes the order of the checks: the sign of the
    // values is reported before their order.
    expect_failure("negative", "step", {sys, row({0, -1})}, time + "time vector values must be finite and non-negative",
                   kTime);
    expect_failure("text time", "step", {sys, str("t")},
                   time + "time input must be a scalar final time or numeric vector, got String(\"t\")", kTime);
    // 0.25 / 0.1 is 2.5 periods, so the second time falls between two samples.
    expect_failure("misaligned", "step", {dsys, row({0, 0.25})},
                   time + "discrete-time sample vector must align with the model sample time", kTime);
    // 1000 / 0.001 is 1000000 periods, and the sample at 0 takes the total one past the limit.
    expect_failure("sample limit", "step", {model({1}, {1, -0.5}, 0.001), Value(1000.0)},
                   "step: discrete simulation limit exceeded: discrete response would require more than 1000000 samples",
                   "Marvex:step:DiscreteLimit");
}

TEST(ImpulseTest, ContinuousResponsesMatchAnalyticForms) {
    auto [y, t] = response("impulse", {model({1}, {1, 1})});
    ASSERT_EQ(t.size(), 100u);
    // impulse uses 100 samples, not the 101 of step, so there are 99 intervals and the spacing is
    // 10 / 99. The default final time for the pole at -1 is 10 here, against 5 for step.
    EXPECT_DOUBLE_EQ(t[1], 10.0 / 99);
    EXPECT_DOUBLE_EQ(t.back(), 10.0);
    expect_close(y, at_times(t, [](double x) { return std::exp(-x); }), 1e-8, "first order");
    // The leading coefficient is 2, so both polynomials must be divided by it. That leaves 1/((s +
    // 1)(s + 2)), whose response is e^-t - e^-2t.
    std::tie(y, t) = response("impulse", {model({2}, {2, 6, 4}), Value(20.0)});
    EXPECT_DOUBLE_EQ(t.back(), 20.0);
    expect_close(y, at_times(t, [](double x) { return std::exp(-x) - std::exp(-2 * x); }), 1e-8, "second order");
    // Oscillating: 1/(s^2 + 1) is sin t, far along the time axis.
    std::tie(y, t) = response("impulse", {model({1}, {1, 0, 1}), row({0, 1, 30, 100})});
    expect_close(y, {0, std::sin(1.0), std::sin(30.0), std::sin(100.0)}, 1e-8, "oscillator");
    // 1/(s+1)^n is t^(n-1) e^-t / (n-1)!: order 8 (the blocked squaring) and 9 (the library's product).
    for (int n : {8, 9}) {
        std::vector<double> den{1};
        // Each pass multiplies the polynomial by (s + 1): it appends a zero, then adds to each
        // entry its left neighbour. Going from the end down keeps that neighbour at its old value,
        // so {1, 1} becomes {1, 1, 0} and then {1, 2, 1}. Going upward would add values already
        // changed.
        for (int k = 0; k < n; ++k) {
            den.push_back(0);
            for (size_t i = den.size() - 1; i > 0; --i) den[i] += den[i - 1];
        }
        std::tie(y, t) = response("impulse", {model({1}, den), row({0, 1, 5, 10, 20})});
        // tgamma(n) is (n - 1)!, for example 5040 for n = 8.
        expect_close(y, at_times(t, [n](double x) { return std::pow(x, n - 1) * std::exp(-x) / std::tgamma(n); }),
                     1e-9, "repeated pole");
    }
    std::tie(y, t) = response("impulse", {model({0}, {1, 1})});
    // A zero numerator is a valid model, and its response must be exactly zero at all 100 samples.
    expect_close(y, std::vector<double>(100, 0.0), 0, "zero numerator");
    // A final time of 0 is allowed and shrinks the grid to the single time 0.
    std::tie(y, t) = response("impulse", {model({1}, {1, 1}), Value(0.0)});
    EXPECT_EQ(t, std::vector<double>{0});
    // A logical true is taken as the number 1 and so as a final time, not as a flag or a rejected
    // type.
    std::tie(y, t) = response("impulse", {model({1}, {1, 1}), Value(true)});
    EXPECT_DOUBLE_EQ(t.back(), 1.0);
}

TEST(ImpulseTest, DiscreteResponses) {
    auto [y, t] = response("impulse", {model({1}, {1, -0.5}, 0.1)});
    ASSERT_EQ(t.size(), 100u);
    // Samples run from k = 0 to 99, so the last time is 99 * 0.1.
    EXPECT_DOUBLE_EQ(t.back(), 9.9);
    // The discrete impulse has height 1/Ts, which is 10 here. The values are 0.5^(k-1) * 10 from k
    // = 1 on, and 0 at k = 0 because a strictly proper model answers one period late.
    expect_close(std::vector<double>(y.begin(), y.begin() + 4), {0, 10, 5, 2.5}, 1e-12, "first order");
    std::tie(y, t) = response("impulse", {model({1}, {1, -0.75, 0.125}, 0.5), row({0, 0.5, 1, 3})});
    expect_close(y, at_times(t, [](double x) {
                     const double k = std::round(x / 0.5);
                     // Dividing by 0.25 is the p - q of the partial fractions and dividing by 0.5
                     // is the 1/Ts scaling, so k = 2 gives 0.25 / 0.25 / 0.5 = 2. The case k = 0
                     // is split off because the formula would give -16 there instead of 0.
                     return k == 0 ? 0.0 : (std::pow(0.5, k - 1) - std::pow(0.25, k - 1)) / 0.25 / 0.5;
                 }),
                 1e-12, "second order");
    std::tie(y, t) = response("impulse", {model({1}, {1, -0.5}, 0.1), Value(0.0)});
    EXPECT_EQ(y, std::vector<double>{0});
    std::tie(y, t) = response("impulse", {model({1}, {1, -0.5}, 0.001), Value(999.999)});
    EXPECT_EQ(y.size(), 1000000u);
}

TEST(ImpulseTest, StatementFormDrawsStemsForDiscreteModels) {
    reset_plots();
    ASSERT_TRUE(call("impulse", {model({1}, {1, -0.5}, 0.1)}, 0));
    auto shapes = drawn();
    ASSERT_EQ(shapes.size(), 1u);
    // A discrete model is drawn as stems and a continuous one, below, as a line. Index 1 holds the
    // first nonzero sample, again scaled by 1/Ts.
    EXPECT_EQ(shapes[0].kind, "stem");
    EXPECT_EQ(shapes[0].y[1], 10.0);
    // Without this second reset the stem shape would still be counted beside the line.
    reset_plots();
    const auto r = call("impulse", {model({1}, {1, 1})}, 0);
    ASSERT_TRUE(r) << failure_of(r);
    EXPECT_EQ(*r, Value(OutputList{}));
    shapes = drawn();
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].kind, "line");
    EXPECT_EQ(shapes[0].x.size(), 100u);
}

TEST(ImpulseTest, ErrorRows) {
    const Value sys = model({1}, {1, 1}), dsys = model({1}, {1, -0.5}, 0.1);
    const std::string model_text = "impulse: invalid model: ", unsupported = "impulse: unsupported model: ";
    const std::string time = "impulse: invalid time input: ";
    const char* kModel = "Marvex:impulse:InvalidModel";
    const char* kUnsupported = "Marvex:impulse:UnsupportedModel";
    const char* kTime = "Marvex:impulse:InvalidTime";
    expect_failure("no argument", "impulse", {}, "expected at least 1 args, got 0", nullptr);
    // Three arguments with a non-model first give the model error, so impulse examines the model
    // before the argument count. The next row needs a valid model to reach the count error.
    expect_failure("not a model", "impulse", {Value(5.0), Value(1.0), Value(2.0)},
                   model_text + "expected a dynamic system model, got Num(5.0)", kModel);
    expect_failure("three arguments", "impulse", {sys, Value(1.0), Value(2.0)},
                   "impulse: invalid argument: expected impulse(sys), impulse(sys, tFinal), or impulse(sys, t)",
                   "Marvex:impulse:InvalidArgument");
    expect_failure("other class", "impulse", {Value(make_object_instance("ss"))},
                   unsupported + "unsupported model class 'ss'; only SISO tf objects are currently supported",
                   kUnsupported);
    // step accepts this same model. Its direct term would put an ideal impulse at t = 0, which no
    // finite sample can represent.
    expect_failure("biproper", "impulse", {model({1, 0}, {1, 1})},
                   unsupported + "only strictly proper SISO tf models are currently supported", kUnsupported);
    // A constant is not strictly proper either, but it has its own message, so this case must be
    // recognised before the general one.
    expect_failure("static gain", "impulse", {model({2}, {4})},
                   unsupported + "static-gain transfer functions do not have a finite impulse-response vector",
                   kUnsupported);
    expect_failure("delay", "impulse", {with_property(sys, "InputDelay", Value(0.5))},
                   unsupported + "transfer functions with input or output delays are not supported yet", kUnsupported);
    expect_failure("negative Ts", "impulse", {with_property(sys, "Ts", Value(-1.0))},
                   model_text + "Ts must be a finite non-negative scalar, got -1", kModel);
    // The imaginary part is 0 and the value is still refused: the complex type decides, not the
    // content.
    expect_failure("complex", "impulse", {with_property(sys, "Numerator", Value::complex(1, 0))},
                   unsupported + "complex-coefficient tf models are not supported yet", kUnsupported);
    expect_failure("missing", "impulse", {Value(make_object_instance("tf"))},
                   model_text + "tf object is missing Numerator property", kModel);
    expect_failure("negative final time", "impulse", {sys, Value(-1.0)},
                   time + "final time must be a finite non-negative scalar", kTime);
    // Unlike step, which accepts repeated times, impulse requires each time to be greater than the
    // one before.
    expect_failure("repeated time", "impulse", {sys, row({0, 1, 1})},
                   time + "time vector values must be strictly increasing", kTime);
    // A matrix of times is reported under the model identifier, not the time identifier used by
    // the neighbouring rows.
    expect_failure("matrix time", "impulse", {sys, matrix({1, 2, 3, 4}, 2, 2)},
                   model_text + "time coefficients must be a vector", kModel);
    // The message nests a second error that carries its own "impulse:" prefix. The debug form of
    // the argument is computed, so the row does not depend on how character arrays are printed.
    expect_failure("text time", "impulse", {sys, chars("abc")},
                   time + "time vector must be numeric: impulse: unsupported input type " + chars("abc").fmt_debug() +
                       "; expected numeric or logical values",
                   kTime);
    expect_failure("empty time", "impulse", {sys, row({})}, time + "time vector cannot be empty", kTime);
    // 0.15 / 0.1 is 1.5 periods, which is not a whole multiple.
    expect_failure("misaligned", "impulse", {dsys, row({0, 0.15})},
                   time + "discrete-time vectors must use integer multiples of the sample time", kTime);
    expect_failure("sample limit", "impulse", {model({1}, {1, -0.5}, 0.001), Value(1000.0)},
                   "impulse: discrete simulation limit exceeded: discrete response would require more than 1000000 "
                   "samples",
                   "Marvex:impulse:DiscreteLimit");
}

}  // namespace
}  // namespace marvex_runtime::testing::control::responses_test
