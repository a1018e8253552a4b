/*
 * Builds inputs for rounding tests and unwraps the results. Vectors of doubles become
 * two-dimensional tensors, a builtin found by name is invoked on them, and a failed call is
 * recorded as a test failure without ending the test. The random part of the number list uses a
 * fixed seed, so runs with one standard library see the same values.
 */
#include "marvex/marvex-runtime/builtins/math/rounding/rounding_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace marvex_runtime::testing {

Value ok(const BuiltinResult& r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : Value();
}

// The name must be registered, because the first match is used without checking that there is one.
BuiltinResult direct(std::string_view name, BuiltinArgs args) {
    return find_builtins(name).front()->invoke(args);
}

Value row(std::vector<double> data) {
    // The length is read before the move, which may leave the vector empty by the time the shape
    // is built.
    const uint64_t n = data.size();
    return Value(*make_tensor(std::move(data), {1, n}));
}

Value column(std::vector<double> data) {
    const uint64_t n = data.size();
    return Value(*make_tensor(std::move(data), {n, 1}));
}

std::vector<double> rounding_numbers() {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    std::vector<double> g = {0.0,
                             -0.0,
                             4.9406564584124654e-324,
                             -2.2250738585072014e-308,
                             kInf,
                             -kInf,
                             std::numeric_limits<double>::quiet_NaN(),
                             0.49999999999999994,
                             -0.49999999999999994,
                             1 - 0x1p-53,
                             0x1p52,
                             -0x1p52,
                             0x1p52 - 0.5,
                             -(0x1p52 - 0.5),
                             0x1p52 - 1.5,
                             0x1p53,
                             0x1p53 + 2,
                             -0x1p63,
                             1e300,
                             -1e300,
                             1e-300};
    for (int k = -6; k <= 6; ++k) {
        const double half = k + 0.5;
        for (double x : {double(k), half, std::nextafter(half, kInf), std::nextafter(half, -kInf)}) g.push_back(x);
    }
    std::mt19937_64 rng(11);
    for (double scale : {1.0, 1e3, 1e15, 1e17}) {
        std::uniform_real_distribution<double> u(-scale, scale);
        for (int i = 0; i < 100; ++i) g.push_back(u(rng));
    }
    // An odd count leaves a remainder in loops of even vector width. The lists now give 21 + 13 *
    // 4 + 400 = 473 numbers, so this adds one only if they change.
    if (g.size() % 2 == 0) g.push_back(-7.5);
    return g;
}

}  // namespace marvex_runtime::testing
