/*
 * Test helpers that turn a builtin call into checked values. Inputs are packed into 1×n tensors,
 * and a call's result goes through `ok`, which reports a failure and hands back an empty value.
 * The expectation helpers then assert the type of that value before reading it, so a failed call
 * ends the helper rather than reaching the comparison loop. Their ASSERT macros return from the
 * helper only; the calling test carries on.
 */
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <numbers>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {

Value ok(const BuiltinResult& r) {
    // The message is streamed only when the check fails, so `error()` is not read on a successful
    // result.
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : Value();
}

BuiltinResult direct(std::string_view name, BuiltinArgs args) {
    // Takes the first builtin found under the name, so the name must be registered.
    return find_builtins(name).front()->invoke(args);
}

Value row(std::vector<double> data) {
    // The size is read before the move, which may leave `data` empty.
    const uint64_t n = data.size();
    return Value(*make_tensor(std::move(data), {1, n}));
}

Value complex_row(std::vector<C> data) {
    const uint64_t n = data.size();
    return Value(*make_complex_tensor(std::move(data), {1, n}));
}

std::vector<double> special_numbers() {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    std::vector<double> g = {0.0,
                             -0.0,
                             4.9406564584124654e-324,
                             -4.9406564584124654e-324,
                             2.2250738585072014e-308,
                             kInf,
                             -kInf,
                             std::numeric_limits<double>::quiet_NaN(),
                             1.0,
                             -1.0,
                             std::nextafter(1.0, 2.0),
                             std::nextafter(1.0, 0.0),
                             std::nextafter(-1.0, -2.0),
                             1e-13,
                             -1e-13,
                             0.5,
                             -0.5,
                             2.0,
                             -2.0,
                             19.5,
                             20.5,
                             -700.25,
                             710.5,
                             1e22,
                             -1e300,
                             1e300};
    // Gives 17 values from -4π to 4π; k = 0 repeats the 0.0 above.
    for (int k = -8; k <= 8; ++k) g.push_back(k * std::numbers::pi / 2);
    // Powers of two from the smallest subnormal, 2^-1074, in steps of 97 up to 2^963; the next
    // step, 1060, passes the limit.
    for (int e = -1074; e <= 1023; e += 97) g.push_back(std::ldexp(1.0, e));
    return g;
}

void expect_elementwise(std::string_view name, const std::vector<double>& in,
                        const std::function<double(double)>& reference) {
    const Value out = ok(call(name, {row(in)}));
    ASSERT_TRUE(out.is<Tensor>()) << name << " gave " << out.fmt_debug();
    const Tensor& t = out.as<Tensor>();
    // Must come before the loop, which indexes the output by input position.
    ASSERT_EQ(t.data.size(), in.size()) << name;
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_TRUE(same_bits(Value(t.data[i]), Value(reference(in[i]))))
            << name << "(" << in[i] << ") = " << t.data[i] << ", expected " << reference(in[i]);
    }
}

void expect_complex_near(std::string_view name, C z, C expected, double rel) {
    const Value out = ok(call(name, {Value(z)}));
    ASSERT_TRUE(out.is<C>()) << name << z << " gave " << out.fmt_debug();
    const C got = out.as<C>();
    auto part_ok = [&](double g, double w) {
        // Infinities need their own comparison: Inf - Inf is NaN, which would fail the tolerance
        // test below.
        if (!std::isfinite(w)) return same_bits(Value(g), Value(w));
        // The tolerance scales with the whole number's magnitude, not the part's: for an expected
        // (0, 1.317) and `rel` 1e-14, the real part may be off by about 1.3e-14.
        return std::fabs(g - w) <= rel * std::abs(expected);
    };
    EXPECT_TRUE(part_ok(got.real(), expected.real()) && part_ok(got.imag(), expected.imag()))
        << std::setprecision(17) << name << z << " = " << got << ", expected " << expected;
}

}  // namespace marvex_runtime::testing
