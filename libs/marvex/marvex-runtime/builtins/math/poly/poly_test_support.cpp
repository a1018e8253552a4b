/*
 * Runs builtins for the polynomial tests and turns their results into forms that are easy to
 * compare. expect_outputs checks a whole output list against a parsed literal, while sorted_roots
 * brings real and complex root results to one ordered complex list. poly_from_roots goes the other
 * way, from roots to coefficients, and the row helpers wrap coefficient lists as 1-by-n arguments.
 * Failures are recorded through GoogleTest, so the helpers must run inside a test.
 */
#include "marvex/marvex-runtime/builtins/math/poly/poly_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {

void expect_outputs(std::string_view name, std::string_view args, size_t count, std::string_view expected,
                    double tolerance) {
    const BuiltinResult r = call(name, values_of(args), count);
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(r) << name << "(" << args << "): " << r.error().message;
    const Value want = value_of(expected);
    bool same = r->is<OutputList>() && want.is<OutputList>() &&
                r->as<OutputList>().values.size() == want.as<OutputList>().values.size();
    // Testing same first keeps the list accesses valid: the loop never starts when a kind or a
    // size differs.
    for (size_t i = 0; same && i < want.as<OutputList>().values.size(); ++i)
        same = close_values(r->as<OutputList>().values[i], want.as<OutputList>().values[i], tolerance);
    EXPECT_TRUE(same) << name << "(" << args << ") with " << count << " outputs gave " << r->fmt_debug();
}

// Each root z multiplies p by (x - z). Roots 2 and 3 take {1} to {1, -2} and then to {1, -5, 6};
// no roots leave {1}.
std::vector<std::complex<double>> poly_from_roots(const std::vector<std::complex<double>>& r) {
    std::vector<std::complex<double>> p{1.0};
    for (const auto& z : r) {
        std::vector<std::complex<double>> next(p.size() + 1);
        for (size_t i = 0; i < p.size(); ++i) {
            next[i] += p[i];
            next[i + 1] -= p[i] * z;
        }
        p = std::move(next);
    }
    return p;
}

std::vector<std::complex<double>> sorted(std::vector<std::complex<double>> v) {
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
        // Real parts within 1e-7 count as equal, so rounding noise in a conjugate pair does not
        // decide its order; the imaginary part does.
        if (std::abs(a.real() - b.real()) > 1e-7) return a.real() < b.real();
        return a.imag() < b.imag();
    });
    return v;
}

std::vector<std::complex<double>> sorted_roots(const BuiltinResult& r) {
    EXPECT_TRUE(r) << r.error().message;
    std::vector<std::complex<double>> out;
    if (!r) return out;
    if (r->is<Tensor>()) {
        for (double d : r->as<Tensor>().data) out.emplace_back(d, 0.0);
    } else if (r->is<ComplexTensor>()) {
        out = r->as<ComplexTensor>().data.vec();
    } else {
        ADD_FAILURE() << "roots gave " << r->fmt_debug();
    }
    return sorted(std::move(out));
}

Value complex_row(const std::vector<std::complex<double>>& c) {
    return Value(*make_complex_tensor(c, {1, c.size()}));
}

Value real_row(const std::vector<double>& c) { return Value(*make_tensor(c, {1, c.size()})); }

}  // namespace marvex_runtime::testing

namespace marvex_runtime::testing {
// A failed call is recorded and yields a default Value, so the test goes on instead of
// dereferencing an error.
Value ok_value(const BuiltinResult& r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : Value();
}
}  // namespace marvex_runtime::testing
