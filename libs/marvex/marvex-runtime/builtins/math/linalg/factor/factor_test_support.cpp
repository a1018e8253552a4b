/*
 * Gives the factorisation tests small complex matrix arithmetic and runners for tables of builtin
 * calls. cmat turns a result value into a column-major matrix, on which products, adjoints and
 * relative_difference can check that factors rebuild their operand. The runners parse a row's
 * argument text, call the builtin by name and compare what comes back. Mismatches are recorded as
 * non-fatal failures, so one bad row or shape does not stop the rest of a test.
 */
#include "marvex/marvex-runtime/builtins/math/linalg/factor/factor_test_support.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {

CMat cmat(const Value& v) {
    CMat m;
    if (v.is<double>()) return {1, 1, {v.as<double>()}};
    if (v.is<std::complex<double>>()) return {1, 1, {v.as<std::complex<double>>()}};
    if (v.is<Tensor>()) {
        const Tensor& t = v.as<Tensor>();
        // An empty shape reads as 1-by-1 and a single entry k as k-by-1, matching the kernels' own
        // shape rule.
        m.rows = t.shape.empty() ? 1 : t.shape[0];
        m.cols = t.shape.size() < 2 ? 1 : t.shape[1];
        for (double x : t.data.vec()) m.data.emplace_back(x, 0);
        return m;
    }
    if (v.is<ComplexTensor>()) {
        const ComplexTensor& t = v.as<ComplexTensor>();
        return {t.rows, t.cols, t.data.vec()};
    }
    ADD_FAILURE() << "not a numeric matrix: " << v.fmt_debug();
    return m;
}

CMat operator*(const CMat& a, const CMat& b) {
    CMat c{a.rows, b.cols, std::vector<std::complex<double>>(a.rows * b.cols)};
    // ADD_FAILURE does not leave the function, so the zero matrix is returned before the loops
    // could index b with a's column count.
    if (a.cols != b.rows) {
        ADD_FAILURE() << "product of " << a.rows << "x" << a.cols << " and " << b.rows << "x" << b.cols;
        return c;
    }
    for (uint64_t j = 0; j < b.cols; ++j)
        for (uint64_t k = 0; k < a.cols; ++k) {
            const std::complex<double> x = b.data[k + j * b.rows];
            for (uint64_t i = 0; i < a.rows; ++i) c.data[i + j * a.rows] += a.data[i + k * a.rows] * x;
        }
    return c;
}

CMat adjoint(const CMat& a) {
    CMat t{a.cols, a.rows, std::vector<std::complex<double>>(a.data.size())};
    for (uint64_t j = 0; j < a.cols; ++j)
        for (uint64_t i = 0; i < a.rows; ++i) t.data[j + i * a.cols] = std::conj(a.data[i + j * a.rows]);
    return t;
}

CMat identity(uint64_t n) {
    CMat m{n, n, std::vector<std::complex<double>>(n * n)};
    for (uint64_t i = 0; i < n; ++i) m.data[i + i * n] = 1;
    return m;
}

// Frobenius norm of a - b over that of b, so b is the reference: 3 against 4 gives 1/4 = 0.25. The
// DBL_MIN floor avoids 0/0 when b is zero, and unequal shapes give infinity, which no finite
// tolerance accepts.
double relative_difference(const CMat& a, const CMat& b) {
    if (a.rows != b.rows || a.cols != b.cols) return std::numeric_limits<double>::infinity();
    double d = 0, n = 0;
    for (size_t i = 0; i < a.data.size(); ++i) {
        d += std::norm(a.data[i] - b.data[i]);
        n += std::norm(b.data[i]);
    }
    return std::sqrt(d) / std::max(std::sqrt(n), DBL_MIN);
}

const Value& output(const BuiltinResult& r, size_t i) {
    // Static because a reference is returned even after a failed lookup. On success the reference
    // points into r, which must outlive its use.
    static const Value kNone;
    if (!r || !r->is<OutputList>() || r->as<OutputList>().values.size() <= i) {
        ADD_FAILURE() << "no output " << i;
        return kNone;
    }
    return r->as<OutputList>().values[i];
}

namespace {

// Zero is a real request for no outputs; only a negative count means that none was given.
OutputCount count_of(int c) { return c < 0 ? std::nullopt : OutputCount(static_cast<size_t>(c)); }

// close_values, element by element through output lists.
bool close(const Value& a, const Value& b, double tolerance) {
    // Two lists must agree in length and then pairwise. A list against a plain value goes to
    // close_values whole.
    if (a.is<OutputList>() && b.is<OutputList>()) {
        const auto& x = a.as<OutputList>().values;
        const auto& y = b.as<OutputList>().values;
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!close_values(x[i], y[i], tolerance)) return false;
        return true;
    }
    return close_values(a, b, tolerance);
}

std::string where(const char* name, int count, const char* args) {
    return std::string(name) + "(" + args + ") with " + std::to_string(count) + " outputs";
}

}  // namespace

void expect_count_rows(std::span<const CountRow> rows, double tolerance) {
    for (const CountRow& row : rows) {
        const BuiltinResult r = call(row.name, values_of(row.args), count_of(row.count));
        if (!r) {
            ADD_FAILURE() << where(row.name, row.count, row.args) << ": " << failure_of(r);
            // A failed result holds no value, so the row must end before r is dereferenced.
            continue;
        }
        const Value expected = value_of(row.expected);
        EXPECT_TRUE(close(*r, expected, tolerance))
            << where(row.name, row.count, row.args) << " gave " << r->fmt_debug() << ", expected "
            << expected.fmt_debug();
    }
}

void expect_count_failures(std::span<const CountFailureRow> rows) {
    for (const CountFailureRow& row : rows) {
        const BuiltinResult r = call(row.name, values_of(row.args), count_of(row.count));
        EXPECT_EQ(failure_of(r), failure_from({row.message, row.identifier})) << where(row.name, row.count, row.args);
    }
}

}  // namespace marvex_runtime::testing
