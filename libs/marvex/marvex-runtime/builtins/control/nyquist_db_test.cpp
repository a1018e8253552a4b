// nyquist and db by name: frequency responses and grids, the Nyquist diagram, decibel forms with
// implicit expansion, and the error texts.
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "marvex/marvex-runtime/builtins/control/control_test_support.hpp"

namespace marvex_runtime::testing::control::nyquist_db_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Used as an infinite numerator for nyquist and an infinite resistance for db; both must be
// refused.
constexpr double kInf = std::numeric_limits<double>::infinity();
using Complex = std::complex<double>;

struct Frequency {
    std::vector<double> re, im, w;
};

// Requests all three outputs, so tests built on this helper take the path that returns values and
// never the one that draws.
Frequency frequency(BuiltinArgs args) {
    const auto out = outputs_of(call("nyquist", std::move(args), 3), 3);
    return {column_of(out[0]), column_of(out[1]), column_of(out[2])};
}

// Compares the computed curve with the closed form on the grid that nyquist picks itself. The pole
// at -1 has magnitude 1, so two decades on each side give 0.01 to 100.
TEST(NyquistTest, ContinuousResponseOnTheDefaultGrid) {
    const Frequency f = frequency({model({1}, {1, 1})});
    ASSERT_EQ(f.w.size(), 200u);
    EXPECT_DOUBLE_EQ(f.w.front(), 0.01);
    EXPECT_DOUBLE_EQ(f.w.back(), 100.0);
    // Four decades spread over 199 gaps; equal steps in log10 show that the spacing is
    // logarithmic.
    EXPECT_NEAR(std::log10(f.w[1]) - std::log10(f.w[0]), 4.0 / 199, 1e-12);
    std::vector<double> re, im;
    for (double w : f.w) {
        // 1/(1 + jw) multiplied out with its conjugate is (1 - jw)/(1 + w^2).
        re.push_back(1 / (1 + w * w));
        im.push_back(-w / (1 + w * w));
    }
    expect_close(f.re, re, 1e-12, "re");
    expect_close(f.im, im, 1e-12, "im");

    // A second-order model with poles at -1 and -2 (magnitudes 1 and 2): 0.01 to 200.
    const Frequency g = frequency({model({2}, {1, 3, 2})});
    EXPECT_DOUBLE_EQ(g.w.front(), 0.01);
    EXPECT_DOUBLE_EQ(g.w.back(), 200.0);
    // A stride of 37 samples indices 0 to 185, six points across the range, instead of comparing
    // all 200.
    for (size_t k = 0; k < g.w.size(); k += 37) {
        const Complex s(0, g.w[k]), h = 2.0 / (s * s + 3.0 * s + 2.0);
        EXPECT_NEAR(g.re[k], h.real(), 1e-12);
        EXPECT_NEAR(g.im[k], h.imag(), 1e-12);
    }
}

// Each case gives a model with the first and last frequency expected from the magnitudes of its
// zeros and poles.
TEST(NyquistTest, DefaultGridsFromRootMagnitudes) {
    struct Case {
        std::vector<double> num, den;
        double first, last;
    };
    // A pure gain has no roots, and the integrator's root at 0 is skipped, so both fall back to
    // 0.01 to 100. A pole of magnitude 0.001 wants 1e-5 but stops at the 1e-4 floor, with 0.1 on
    // top. For 1e-7 the top would be 1e-5, so the one-decade minimum lifts it to 1e-3. The zero at
    // 10 and the poles of magnitude 1 together give 0.01 to 1000.
    for (const Case& c : std::vector<Case>{{{5}, {1}, 0.01, 100},
                                           {{1}, {1, 0}, 0.01, 100},
                                           {{1}, {1, 0.001}, 1e-4, 0.1},
                                           {{1}, {1, 1e-7}, 1e-4, 1e-3},
                                           {{1, 10}, {1, 0, 1}, 0.01, 1000},
                                           // Companion ratios overflow: the eigenvalue routine gives up.
                                           {{1}, {1e-11, 1e300, 1e300}, 0.01, 100}}) {
        const Frequency f = frequency({model(c.num, c.den)});
        // The tolerance is relative to the expected value, as the bounds range from 1e-4 to 1000.
        // The denominator's size and last coefficient identify the failing case.
        EXPECT_NEAR(f.w.front(), c.first, c.first * 1e-12) << c.den.size() << " " << c.den.back();
        EXPECT_NEAR(f.w.back(), c.last, c.last * 1e-12) << c.den.size() << " " << c.den.back();
    }
    const Frequency gain = frequency({model({5}, {1})});
    // Tolerance 0: a constant gain must come out exactly, with no rounding left in either part.
    expect_close(gain.re, std::vector<double>(200, 5.0), 0, "gain");
    expect_close(gain.im, std::vector<double>(200, 0.0), 0, "gain");
}

// Covers the unit-circle evaluation for discrete models, then frequencies passed by the caller,
// then complex coefficients.
TEST(NyquistTest, DiscreteAndGivenFrequencies) {
    const Frequency f = frequency({model({1}, {1, -0.5}, 0.1)});
    ASSERT_EQ(f.w.size(), 200u);
    // The step is (pi / 0.1) / 201, which equals pi / 20.1, and the first point lies one step
    // above zero.
    EXPECT_DOUBLE_EQ(f.w[0], std::numbers::pi / 20.1);
    EXPECT_LT(f.w.back(), std::numbers::pi / 0.1);
    for (size_t k = 0; k < 200; k += 23) {
        // std::polar(1, w Ts) is the point e^{jwTs} on the unit circle, here with Ts = 0.1.
        const Complex h = 1.0 / (std::polar(1.0, f.w[k] * 0.1) - 0.5);
        EXPECT_NEAR(f.re[k], h.real(), 1e-12);
        EXPECT_NEAR(f.im[k], h.imag(), 1e-12);
    }
    // Given frequencies keep their order, repeats and classes; tiny parts are cleaned to 0.
    const Frequency g = frequency({model({1}, {1, 1}), row({10, 1, 1})});
    EXPECT_EQ(g.w, (std::vector<double>{10, 1, 1}));
    // At w = 1 the response is 1/(1 + j) = 0.5 - 0.5j.
    EXPECT_DOUBLE_EQ(g.re[1], 0.5);
    // Negative zero is not below zero, so it passes the sign check; an integer and a single bool
    // are accepted as frequencies too.
    for (const Value& w : {Value(-0.0), Value(IntValue::i32(3)), Value(true)}) EXPECT_TRUE(call("nyquist", {model({1}, {1, 1}), w}));
    // The exact imaginary part is about -1e-13, small enough to be cleaned. The sign check below
    // proves that it becomes +0.0, since comparing with 0.0 would also accept -0.0.
    const Frequency tiny = frequency({model({1}, {1, 1}), Value(1e-13)});
    EXPECT_EQ(tiny.re[0], 1.0);
    EXPECT_EQ(tiny.im[0], 0.0);
    EXPECT_FALSE(std::signbit(tiny.im[0]));
    // A complex coefficient is evaluated as given.
    const Value complex_model = *call("tf", {complex_row({{1, 1}}), row({1, 2})});
    const Frequency c = frequency({complex_model, Value(2.0)});
    // At s = 2j the denominator s + 2 is 2 + 2j, so the response is exactly 0.5 and its imaginary
    // part cancels to 0.
    const Complex h = Complex(1, 1) / Complex(2, 2);
    EXPECT_NEAR(c.re[0], h.real(), 1e-15);
    EXPECT_EQ(c.im[0], 0.0);
}

// The number of requested outputs decides the shape of the result: with none stated, the real part
// comes back alone.
TEST(NyquistTest, OutputForms) {
    const Value sys = model({1}, {1, 1});
    const auto plain = call("nyquist", {sys});
    ASSERT_TRUE(plain);
    EXPECT_EQ(column_of(*plain).size(), 200u);
    const auto two = outputs_of(call("nyquist", {sys}, 2), 2);
    EXPECT_EQ(two[0], *plain);
    // The second output is the imaginary part, here at the first grid point, w = 0.01, where w^2
    // is 0.0001.
    EXPECT_EQ(column_of(two[1])[0], -0.01 / (1 + 0.0001));
    // nyquist has three results to give; a fourth requested output is filled with 0.0.
    EXPECT_EQ(outputs_of(call("nyquist", {sys}, 4), 4)[3], Value(0.0));
}

// Passing 0 as the output count selects the drawing path. The plots are reset before each call so
// that the line counts belong to that call alone.
TEST(NyquistTest, StatementFormDrawsBranchesAndMarkers) {
    reset_plots();
    const auto r = call("nyquist", {model({1}, {1, 1})}, 0);
    ASSERT_TRUE(r) << failure_of(r);
    EXPECT_EQ(*r, Value(OutputList{}));
    auto lines = drawn();
    // The order follows the arguments built by plot_nyquist: the curve, its mirror image, the "x"
    // marker and the "o" marker.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].x, lines[0].x);
    // The mirrored branch shares its x data with the curve and negates y; one interior point is
    // enough to show it.
    EXPECT_EQ(lines[1].y[5], -lines[0].y[5]);
    EXPECT_EQ(lines[2].x, std::vector<double>{lines[0].x[0]});
    EXPECT_TRUE(lines[2].marker);
    // The "o" marker sits at the first point of the mirrored branch, so its y value has the
    // opposite sign.
    EXPECT_EQ(lines[3].y, std::vector<double>{-lines[0].y[0]});
    const AxesTexts texts = axes_texts();
    EXPECT_EQ(texts.title, "Nyquist Diagram");
    EXPECT_EQ(texts.x_label, "Real Axis");
    EXPECT_EQ(texts.y_label, "Imaginary Axis");
    // Complex coefficients: no mirror branch, no "o" marker.
    reset_plots();
    ASSERT_TRUE(call("nyquist", {*call("tf", {complex_row({{1, 1}}), row({1, 2})})}, 0));
    EXPECT_EQ(drawn().size(), 2u);
}

// Many rows replace a property on a finished tf model, because tf itself refuses such values and
// could not build the model.
TEST(NyquistTest, Errors) {
    const Value sys = model({1}, {1, 1});
    // Adds the common prefix and expects no identifier, since nyquist's own errors carry only a
    // message.
    auto error = [](std::string_view detail) { return Failure{"nyquist: " + std::string(detail), std::nullopt}; };
    expect_failure("no argument", "nyquist", {}, "expected at least 1 args, got 0", nullptr);
    // 5.0 is not a model either, but the number of arguments is checked first.
    expect_failure("three arguments", "nyquist", {Value(5.0), Value(1.0), Value(2.0)},
                   error("expected nyquist(sys) or nyquist(sys, w)"));
    // Both arguments are bad; the empty frequency vector goes unreported because the model is read
    // first.
    expect_failure("model first", "nyquist", {Value(5.0), row({})},
                   error("expected a dynamic system model, got Num(5.0)"));
    expect_failure("other class", "nyquist", {Value(make_object_instance("ss"))},
                   error("unsupported model class 'ss'; only SISO tf objects are currently supported"));
    expect_failure("delay", "nyquist", {with_property(sys, "InputDelay", Value(0.5))},
                   error("transfer functions with input or output delays are not supported yet"));
    // A delay of 1e-13 is small enough to count as none.
    EXPECT_TRUE(call("nyquist", {with_property(sys, "InputDelay", Value(1e-13))}));
    expect_failure("Ts", "nyquist", {with_property(sys, "Ts", Value(-1.0))},
                   error("Ts must be a finite non-negative scalar, got -1"));
    expect_failure("Ts NaN", "nyquist", {with_property(sys, "Ts", Value(kNaN))},
                   error("Ts must be a finite non-negative scalar, got NaN"));
    expect_failure("matrix numerator", "nyquist", {with_property(sys, "Numerator", matrix({1, 1, 1, 1}, 2, 2))},
                   error("Numerator coefficients must be a vector"));
    // tf would have turned this logical array into numbers; placed directly on the model, it is
    // refused.
    expect_failure("logical numerator", "nyquist", {with_property(sys, "Numerator", Value(make_logical_array({1}, {1, 1}).value()))},
                   error("Numerator must be a numeric coefficient vector, got " +
                         Value(make_logical_array({1}, {1, 1}).value()).fmt_debug()));
    expect_failure("infinite numerator", "nyquist", {with_property(sys, "Numerator", Value(kInf))},
                   error("Numerator coefficients must be finite"));
    // A denominator with nothing but zeros is reported as empty.
    expect_failure("zero denominator", "nyquist", {with_property(sys, "Denominator", row({0, 0}))},
                   error("denominator coefficients cannot be empty"));
    expect_failure("empty w", "nyquist", {sys, row({})}, error("frequency vector cannot be empty"));
    // The bad value comes second, so checking only the first element would let these through.
    for (const Value& w : {row({1, -1}), row({1, kNaN})})
        expect_failure("bad w", "nyquist", {sys, w}, error("frequency values must be finite and non-negative"));
    // A logical array is refused although a single bool works, since only the scalar form has a
    // branch of its own.
    const Value flags(make_logical_array({1, 0}, {1, 2}).value());
    expect_failure("logical w", "nyquist", {sys, flags},
                   error("frequency input must be a real numeric vector, got " + flags.fmt_debug()));
    expect_failure("matrix w", "nyquist", {sys, matrix({1, 2, 3, 4}, 2, 2)}, error("frequency coefficients must be a vector"));
    const Failure singular = error("frequency response is singular at one or more requested frequencies");
    // The denominator s vanishes at w = 0, and in the next row s^2 + 1 vanishes at w = 1, where s
    // = j.
    expect_failure("integrator at 0", "nyquist", {model({1}, {1, 0}), Value(0.0)}, singular);
    expect_failure("resonance", "nyquist", {model({1}, {1, 0, 1}), Value(1.0)}, singular);
    // The same resonant model works on the default grid: 0.01 to 100 in 199 steps would reach w =
    // 1 at index 99.5, so no grid point hits the pole.
    EXPECT_TRUE(call("nyquist", {model({1}, {1, 0, 1})}));
}

// One table covers the call forms of db; results that need more than an equality check follow
// after the loop.
TEST(DbTest, Conversions) {
    struct Case {
        const char* label;
        std::vector<Value> args;
        Value expected;
    };
    const Value db20 = Value(20.0);
    // Voltage is 20 log10|y|, the default, and power is 10 log10|y|. With a resistance R it is 10
    // log10(|y|^2 / R), so 2 over 4 gives 4/4 and 0 dB. The expansion row pairs y = {1, 2} across
    // with R = {1, 2} down, and its expected values run down the columns: 1/1, 1/2, 4/1, 4/2.
    const std::vector<Case> cases = {
        {"voltage", {Value(10.0)}, db20},
        {"power", {Value(10.0), chars("power")}, Value(10.0)},
        {"upper case", {Value(10.0), str("POWER")}, Value(10.0)},
        {"negative", {Value(-10.0)}, db20},
        {"voltage by name", {Value(-10.0), chars("Voltage")}, db20},
        {"complex", {Value::complex(3, 4)}, Value(20 * std::log10(5.0))},
        {"complex power", {Value::complex(3, 4), str("power")}, Value(10 * std::log10(5.0))},
        {"zero", {Value(0.0)}, Value(-std::numeric_limits<double>::infinity())},
        {"empty", {matrix({}, 0, 0)}, matrix({}, 0, 0)},
        {"row", {row({1, 10, 100})}, row({0, 20, 40})},
        {"logical", {Value(true)}, Value(0.0)},
        {"int8", {Value(IntValue::i8(-10))}, db20},
        {"resistance", {Value(2.0), Value(4.0)}, Value(0.0)},
        {"logical resistance", {Value(10.0), Value(true)}, db20},
        {"expansion", {row({1, 2}), column({1, 2})},
         matrix({0, 10 * std::log10(0.5), 10 * std::log10(4.0), 10 * std::log10(2.0)}, 2, 2)},
        {"empty expansion", {matrix({}, 0, 3), Value(2.0)}, matrix({}, 0, 3)},
    };
    for (const Case& c : cases) {
        auto r = call("db", c.args);
        ASSERT_TRUE(r) << c.label << ": " << failure_of(r);
        EXPECT_EQ(*r, c.expected) << c.label << ": " << r->fmt_debug();
    }
    // NaN compares unequal to itself, so it cannot go through the table's equality check.
    const auto nan = call("db", {Value(kNaN)});
    ASSERT_TRUE(nan && nan->is<double>());
    EXPECT_TRUE(std::isnan(nan->as<double>()));
    // Single-precision input gives a double-precision result; the element type is checked
    // separately from the values.
    const Value single(make_tensor_with_dtype({10, 100}, {1, 2}, NumericDType::F32).value());
    EXPECT_EQ(*call("db", {single}), row({20, 40}));
    EXPECT_EQ(call("db", {single})->as<Tensor>().dtype, NumericDType::F64);
    // The 1x1x2 shape is kept while the values become real: |3+4i| = 5, and |i| = 1 gives 0 dB.
    const Value complex_page(make_complex_tensor({{3, 4}, {0, 1}}, {1, 1, 2}).value());
    EXPECT_EQ(*call("db", {complex_page}), Value(make_tensor({20 * std::log10(5.0), 0}, {1, 1, 2}).value()));
}

// Several rows are wrong in a second way too, which fixes the order of the checks.
TEST(DbTest, Errors) {
    const Value one(1.0);
    const char* kMode = "Marvex:db:InvalidMode";
    const char* kR = "Marvex:db:InvalidResistance";
    expect_failure("no argument", "db", {}, "expected at least 1 args, got 0", nullptr);
    expect_failure("three", "db", {one, Value(2.0), Value(3.0)},
                   "db: invalid argument: expected db(y), db(y, 'voltage'), db(y, 'power'), or db(y, R)",
                   "Marvex:db:InvalidArgument");
    // Case is ignored in a mode, but spaces are not trimmed, unlike the option names of tf.
    expect_failure("untrimmed mode", "db", {one, chars(" power")},
                   "db: invalid mode: unknown mode ' power', expected 'voltage' or 'power'", kMode);
    // The input is text and would fail by itself, so this row shows that the mode is examined
    // first.
    expect_failure("mode before input", "db", {chars("abc"), str("watt")},
                   "db: invalid mode: unknown mode 'watt', expected 'voltage' or 'power'", kMode);
    // Both elements are valid modes; the failure comes from having two of them.
    expect_failure("two strings", "db", {one, Value(make_string_array({"power", "voltage"}, {1, 2}).value())},
                   "db: invalid mode: mode must be a scalar string", kMode);
    expect_failure("char matrix", "db", {one, Value(make_char_array({U'a', U'b', U'c', U'd'}, 2, 2).value())},
                   "db: invalid mode: mode must be a character row vector", kMode);
    expect_failure("text input", "db", {chars("abc")}, "db: invalid input: expected numeric input", "Marvex:db:InvalidInput");
    const Value cell(make_cell_array_handles_2d({one}, 1, 1).value());
    expect_failure("cell input", "db", {cell},
                   "db: invalid input: db: unsupported input type " + cell.fmt_debug() + "; expected numeric or logical values",
                   "Marvex:db:InvalidInput");
    // Zero of either sign is refused because the resistance divides the squared input and must be
    // positive.
    for (const Value& r : {Value(0.0), Value(-1.0), Value(kInf), Value(kNaN), Value(-0.0)})
        expect_failure("bad resistance", "db", {one, r},
                       "db: invalid resistance: resistance values must be finite and positive", kR);
    expect_failure("complex resistance", "db", {one, Value::complex(0, 1)}, "db: invalid resistance: resistance must be real",
                   kR);
    // 1x3 against 1x2 cannot be expanded, since neither differing dimension is 1.
    const auto mismatch = call("db", {row({1, 2, 3}), row({1, 2})});
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().identifier, "Marvex:db:SizeMismatch");
    // rfind with start position 0 matches only at the beginning, so this tests a prefix and leaves
    // the reported dimension number open.
    EXPECT_EQ(mismatch.error().message.rfind("db: array sizes are not compatible for broadcasting: broadcast: "
                                             "non-singleton dimension mismatch (dimension ",
                                             0),
              0u);
}

}  // namespace
}  // namespace marvex_runtime::testing::control::nyquist_db_test
