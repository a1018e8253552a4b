// qammod by name: the constellation tables of each order, scaling and single precision, the option
// grammar, input kinds and shapes, and the error texts.
#include <cmath>
#include <complex>
#include <limits>

#include "marvex/marvex-runtime/call_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing {
namespace {

using Complex = std::complex<double>;

// Drives qammod through call() by name and compares whole results or exact error texts. The small
// helpers build the inputs and the expected complex rows: symbols gives 0 to count-1 as a row, row
// wraps given numbers, points pairs up coordinates, and first_point pulls out a single output
// value. The table test fixes where each symbol lands, the next tests cover scaling, precision and
// device input, and the last one fixes the messages as well as which check wins when an argument
// breaks several rules.
Value symbols(uint64_t count) {
    std::vector<double> v;
    for (uint64_t k = 0; k < count; ++k) v.push_back(static_cast<double>(k));
    return Value(make_tensor_2d(std::move(v), 1, count).value());
}

// A complex row from interleaved (re, im) pairs.
Value points(std::vector<double> pairs, Shape shape) {
    // Pairs are read two at a time, so {-3, 3, 1, -1} becomes -3+3i and 1-1i. Writing the bound as
    // k + 1 < size keeps an empty list from wrapping the unsigned size below zero.
    std::vector<Complex> c;
    for (size_t k = 0; k + 1 < pairs.size(); k += 2) c.emplace_back(pairs[k], pairs[k + 1]);
    return Value(make_complex_tensor(std::move(c), std::move(shape)).value());
}

// The length is read before the vector is moved, because the order in which call arguments are
// evaluated is not fixed.
Value row(std::vector<double> v) {
    const uint64_t n = v.size();
    return Value(make_tensor_2d(std::move(v), 1, n).value());
}

// EXPECT_TRUE records a failed call but lets the test go on, so the guard below must return before
// data is read. The zero it returns equals none of the points the callers expect, so a result that
// is not complex still fails their comparison.
Complex first_point(const BuiltinResult& r) {
    EXPECT_TRUE(r) << failure_of(r);
    if (!r || !r->is<ComplexTensor>()) return {};
    return r->as<ComplexTensor>().data[0];
}

// Each case is one full call and its full result, shape included, so a column or empty input must
// come back with its own shape.
TEST(QammodTest, ConstellationTables) {
    struct Case {
        const char* label;
        std::vector<Value> args;
        Value expected;
    };
    // In the 16-point tables the upper two bits of a symbol pick the column from the left and the
    // lower two pick the row from the top. Symbol 2 therefore lies in column 0: gray order puts it
    // in the last row, at -3-3i, while binary order puts it in row 2, at -3-1i. A custom order
    // lists the symbol held by each binary position: in {3, 1, 0, 2} position 0 holds symbol 3, so
    // symbol 3 maps to -1+1i and symbol 0 to position 2, at 1+1i.
    const std::vector<Case> cases = {
        {"16 gray", {symbols(16), Value(16.0)},
         points({-3, 3, -3, 1, -3, -3, -3, -1, -1, 3, -1, 1, -1, -3, -1, -1, 3, 3, 3, 1, 3, -3, 3, -1, 1, 3, 1, 1, 1, -3, 1, -1},
                {1, 16})},
        {"16 binary", {symbols(16), Value(16.0), str("bin")},
         points({-3, 3, -3, 1, -3, -1, -3, -3, -1, 3, -1, 1, -1, -1, -1, -3, 1, 3, 1, 1, 1, -1, 1, -3, 3, 3, 3, 1, 3, -1, 3, -3},
                {1, 16})},
        {"8 gray", {symbols(8), Value(IntValue::i32(8))},
         points({-3, 1, -3, -1, -1, 1, -1, -1, 3, 1, 3, -1, 1, 1, 1, -1}, {1, 8})},
        {"8 binary", {symbols(8), Value(8.0), chars(" Binary ")},
         points({-3, 1, -3, -1, -1, 1, -1, -1, 1, 1, 1, -1, 3, 1, 3, -1}, {1, 8})},
        {"4", {symbols(4), row({4})}, points({-1, 1, -1, -1, 1, 1, 1, -1}, {1, 4})},
        {"4 binary", {symbols(4), Value(4.0), str("binary")}, points({-1, 1, -1, -1, 1, 1, 1, -1}, {1, 4})},
        {"2 column", {Value(make_tensor_2d({0, 1}, 2, 1).value()), Value(2.0)}, points({-1, 0, 1, 0}, {2, 1})},
        {"custom", {symbols(4), Value(4.0), row({3, 1, 0, 2})}, points({1, 1, -1, -1, 1, -1, -1, 1}, {1, 4})},
        {"custom matrix", {symbols(4), Value(4.0), Value(make_tensor_2d({3, 1, 0, 2}, 2, 2).value())},
         points({1, 1, -1, -1, 1, -1, -1, 1}, {1, 4})},
        {"logical X", {Value(make_logical_array({1, 0, 1}, {3, 1}).value()), Value(4.0)},
         points({-1, -1, -1, 1, -1, -1}, {3, 1})},
        {"int X", {Value(IntValue::u8(3)), Value(16.0), str("GRAY")}, points({-3, -1}, {1, 1})},
        {"tolerant X", {Value(3.0000000001), Value(16.0)}, points({-3, -1}, {1, 1})},
        {"empty X", {Value(make_tensor_2d({}, 0, 3).value()), Value(16.0)}, points({}, {0, 3})},
        {"option first", {Value(3.0), Value(16.0), str("unit_average_power"), Value(0.0)}, points({-3, -1}, {1, 1})},
        {"plot off", {Value(3.0), Value(16.0), str("PlotConstellation"), Value(false)}, points({-3, -1}, {1, 1})},
        {"input type", {Value(3.0), Value(16.0), str("InputType"), str("Integer")}, points({-3, -1}, {1, 1})},
    };
    // ASSERT_TRUE ends the test at the first failed call because *r may be read only on success; a
    // wrong value is merely recorded and the remaining cases still run.
    for (const Case& c : cases) {
        const auto r = call("qammod", c.args);
        ASSERT_TRUE(r) << c.label << ": " << failure_of(r);
        EXPECT_EQ(*r, c.expected) << c.label << ": " << r->fmt_debug();
    }
}

TEST(QammodTest, UnitAveragePowerAndSinglePrecision) {
    // With levels of 1 and 3 on each axis the mean square is (1 + 9) / 2 = 5 per axis, 10 in
    // total, so the corner -3+3i is divided by the square root of 10.
    const Complex p = first_point(call("qammod", {Value(0.0), Value(16.0), str("UnitAveragePower"), Value(true)}));
    EXPECT_EQ(p, Complex(-3 / std::sqrt(10.0), 3 / std::sqrt(10.0)));
    EXPECT_EQ(p.real(), -0.9486832980505138);
    // Single output is still read from a ComplexTensor of doubles; the expected number is the
    // float nearest to 0.94868329805 widened again, which is why it differs from the double result
    // in the eighth digit.
    const Complex s = first_point(call("qammod", {Value(0.0), Value(16.0), str("Unit Average Power"), Value(1.0),
                                                  str("OutputDataType"), str("single")}));
    EXPECT_EQ(s, Complex(-0.9486833214759827, 0.9486833214759827));
    // OutputDataType is given twice and the later value wins, so the result must equal the
    // unrounded double point.
    const Complex d = first_point(call("qammod", {Value(0.0), Value(16.0), str("UnitAveragePower"), Value(1.0),
                                                  str("OutputDataType"), str("single"), str("OutputDataType"), str("double")}));
    EXPECT_EQ(d, p);
    // Average energy 1 for every square and rectangular order.
    for (const double m : {2.0, 4.0, 8.0, 32.0, 64.0, 256.0}) {
        const auto r = call("qammod", {symbols(static_cast<uint64_t>(m)), Value(m), str("gray"), str("UnitAveragePower"), Value(true)});
        ASSERT_TRUE(r) << failure_of(r);
        double energy = 0;
        // std::norm is the squared magnitude, so the sum divided by m is the average energy of the
        // constellation.
        for (const Complex& x : r->as<ComplexTensor>().data) energy += std::norm(x);
        EXPECT_NEAR(energy / m, 1.0, 1e-12) << m;
    }
    // A large order labels without a table: the last symbol of 2^40 lands on a corner.
    const double big = std::ldexp(1.0, 40);
    // The expected point is 1048575-1048575i, since 2^40 points form a square of 2^20 by 2^20 and
    // the outermost level is 2^20 - 1. The symbol 2^40 - 1 is exact in a double.
    EXPECT_EQ(first_point(call("qammod", {Value(big - 1), Value(big), str("bin")})), Complex(big / std::ldexp(1.0, 20) - 1, -(std::ldexp(1.0, 20) - 1)));
}

TEST(QammodTest, DeviceArrayIsDownloaded) {
    // The provider has to exist before the upload and outlive the call, since x refers to an array
    // held by it. Symbols 0 and 15 are opposite enough in the gray table to show that both
    // elements arrived in order.
    ThreadFakeProvider provider;
    const Value x(provider.upload(1, {{0, 15}, {1, 2}, false}, {1, 2}));
    expect_call("device", "qammod", {x, Value(16.0)}, points({-3, 3, 1, -1}, {1, 2}));
}

TEST(QammodTest, Errors) {
    // The comparison covers the whole Failure, so each error must also leave the second field
    // empty.
    auto fails = [](const char* label, std::vector<Value> args, std::string message) {
        const auto r = call("qammod", std::move(args));
        EXPECT_EQ(failure_of(r), (Failure{std::move(message), std::nullopt})) << label;
    };
    // These two arguments are valid together, so in most cases below only the varied argument can
    // cause the failure.
    const Value x(3.0), m(16.0);
    fails("no args", {}, "expected at least 2 args, got 0");
    fails("one arg", {x}, "expected at least 2 args, got 1");
    // The logical true counts as 1, which is a power of two but too small, so it gets the same
    // message as 12.
    for (const Value& bad : {Value(true), Value(12.0), Value(0.0), Value(1.0)})
        fails("power of two", {x, bad}, "qammod: M must be a positive power-of-two integer greater than 1");
    // The whole-number and sign check comes before the power-of-two check, so these values get the
    // conversion message.
    for (const Value& bad : {Value(16.5), Value(-16.0)}) fails("M integer", {x, bad}, "qammod: M values must be nonnegative integers");
    fails("M NaN", {x, Value(std::numeric_limits<double>::quiet_NaN())}, "qammod: M values must be finite integers");
    fails("M huge", {x, Value(1e20)}, "qammod: M value is too large for this platform");
    fails("M row", {x, row({16, 16})}, "qammod: M must be a scalar");
    fails("M text", {x, str("16")}, "qammod: M must be a scalar");
    fails("natural", {x, m, str("Natural")}, "qammod: unsupported symbol order 'natural'");
    // A shortened option name is not recognised in the third position, so the text is taken as a
    // symbol order and quoted in lower case.
    fails("UnitAverage", {x, m, str("UnitAverage"), Value(1.0)}, "qammod: unsupported symbol order 'unitaverage'");
    fails("Foo_Bar order", {x, m, str("Foo_Bar"), Value(1.0)}, "qammod: unsupported symbol order 'foo_bar'");
    // Once an order has been given, the next text is an option name. Underscores are dropped from
    // names, hence 'foobar' here, but kept in the order text above.
    fails("Foo_Bar option", {x, m, str("bin"), str("Foo_Bar"), Value(1.0)}, "qammod: unrecognised option 'foobar'");
    fails("no value", {x, m, str("gray"), str("UnitAveragePower")}, "qammod: expected value after option 'UnitAveragePower'");
    fails("lone option", {x, m, str("UnitAveragePower")}, "qammod: expected value after option 'UnitAveragePower'");
    fails("name not text", {x, m, str("gray"), Value(1.0), Value(2.0)}, "qammod: expected name-value option name");
    fails("order kind", {x, m, Value::complex(1, 1)}, "qammod: symOrder must be a numeric vector, got Complex(1.0, 1.0)");
    fails("order length", {x, m, symbols(15)}, "qammod: custom symbol order must contain exactly 16 elements");
    fails("order empty", {x, m, row({})}, "qammod: custom symbol order must contain exactly 16 elements");
    // The list becomes 0, 0, 1 to 14, which has the required 16 elements, so only the repeated 0
    // can be at fault.
    std::vector<double> repeated{0, 0};
    for (int k = 1; k <= 14; ++k) repeated.push_back(k);
    fails("order unique", {x, m, row(repeated)}, "qammod: custom symbol order values must be unique");
    // Replacing the second 0 with 16 removes the duplicate and leaves one value just above the
    // upper limit of 15.
    repeated[1] = 16;
    fails("order range", {x, m, row(repeated)}, "qammod: custom symbol order values must be in the range [0, 15]");
    // One element is also the wrong length, so this case fixes that the whole-number check of an
    // order precedes the length check.
    fails("order integer", {x, m, Value(0.5)}, "qammod: symOrder values must be nonnegative integers");
    fails("bit", {x, m, str("InputType"), str("bit")}, "qammod: InputType='bit' is not implemented in Marvex yet");
    fails("Bits", {x, m, str("InputType"), str("Bits")}, "qammod: unsupported InputType 'bits'");
    fails("InputType kind", {x, m, str("InputType"), Value(1.0)}, "qammod: InputType must be a string");
    fails("OutputDataType", {x, m, str("OutputDataType"), str("int8")},
          "qammod: only OutputDataType 'double' and 'single' are accepted");
    fails("OutputDataType kind", {x, m, str("OutputDataType"), Value(1.0)},
          "qammod: OutputDataType must be 'double' or 'single'");
    fails("flag", {x, m, str("UnitAveragePower"), Value(2.0)}, "qammod: UnitAveragePower must be logical or numeric 0/1");
    fails("flag scalar", {x, m, str("UnitAveragePower"), row({1, 1})}, "qammod: UnitAveragePower must be a scalar");
    fails("plot", {x, m, str("PlotConstellation"), Value(true)}, "qammod: PlotConstellation is not implemented in Marvex yet");
    // Both X and the order are bad here; the message about the order shows that the later
    // arguments are read before X is examined.
    fails("option before X", {Value::complex(3, 0), m, str("Foo"), Value(1.0)}, "qammod: unsupported symbol order 'foo'");
    fails("X range", {Value(16.0), m}, "qammod: input symbols must be in the range [0, 15]");
    fails("X integer", {Value(2.5), m}, "qammod: X values must be nonnegative integers");
    fails("X complex", {Value::complex(3, 0), m}, "qammod: X must contain real integer symbols");
    fails("X text", {str("3"), m}, "qammod: X must be numeric or logical");
    // Conversion of every element comes before the range check.
    fails("order of checks", {row({20, 1.5}), m}, "qammod: X values must be nonnegative integers");
    fails("X infinite", {row({1, std::numeric_limits<double>::infinity()}), m}, "qammod: X values must be finite integers");
    // The expected text is built from the cell's own debug form, so the case does not depend on
    // how cells are printed.
    const Value cell(make_cell_array_handles_2d({x}, 1, 1).value());
    fails("X cell", {cell, m}, "qammod: unsupported input type " + cell.fmt_debug());
}

}  // namespace
}  // namespace marvex_runtime::testing
