// Determinants and inverses: LU with partial pivoting from the dense linear-algebra library, the
// closed-form cofactor inverse up to order 4, and the checks of a provider's LU factors.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/dense_linalg.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/solve/solvers.hpp"

namespace marvex_runtime::builtins::math::linalg::solve {

namespace inverse_kernels {

namespace {

namespace dl = common::dense_linalg;

// Computes determinants and inverses over column-major data, with one set of templates serving
// both double and Complex. A determinant is the product of the LU diagonal with its sign set by
// the row interchanges; an inverse comes from cofactors for small orders and from LU above. Inside
// the kernels an empty optional means that no inverse was found, and inverse_data turns it into
// the user's error. The factors of a provider are handled by two separate functions, one for the
// diagonal product and one for the sign of the pivot permutation.
bool is_zero(double x) { return x == 0; }
bool is_zero(Complex z) { return z.real() == 0 && z.imag() == 0; }
bool finite(double x) { return std::isfinite(x); }
bool finite(Complex z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

template <class T>
T not_a_number() {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if constexpr (std::is_same_v<T, double>) {
        return nan;
    } else {
        return T(nan, nan);
    }
}

// Missing dimensions count as 1, so a shape of [5] is 5 rows by 1 column and an empty shape is 1
// by 1.
uint64_t rows_of(const Shape& s) { return s.empty() ? 1 : s[0]; }
uint64_t cols_of(const Shape& s) { return s.size() < 2 ? 1 : s[1]; }

// ---- Determinant

qv::Result<uint64_t, RuntimeError> order_of_square(const SolveErrors& e, const Shape& shape) {
    // Apart from two-dimensional shapes, only an empty shape and [1] pass, both as order 1.
    // Trailing dimensions are refused even when they are 1: [3, 3, 1] fails here, while inv_order
    // accepts it.
    uint64_t rows = 1, cols = 1;
    if (shape.size() == 2) {
        rows = shape[0];
        cols = shape[1];
    } else if (!(shape.empty() || (shape.size() == 1 && shape[0] == 1))) {
        return qv::fail(e.input("det: input must be a square matrix."));
    }
    if (rows != cols) return qv::fail(e.input("det: input must be a square matrix."));
    return rows;
}

template <class T>
qv::Result<T, RuntimeError> determinant(const SolveErrors& e, const Shape& shape, const T* data, uint64_t count) {
    const uint64_t n = QV_TRY(order_of_square(e, shape));
    // The determinant of an empty matrix is the empty product, 1.
    if (n == 0) return T(1.0);
    if (count == 1) return data[0];
    auto lu = dl::lu_factor(dl::column_major(data, n, n));
    if (!lu) return qv::fail(e.input("det: " + lu.error()));
    T product(1.0);
    // The stride n + 1 walks the diagonal of the packed factors: for n = 3 it reads elements 0, 4
    // and 8. A zero pivot makes the product 0, so a singular matrix yields a value and not an
    // error.
    for (uint64_t k = 0; k < n; ++k) product = product * lu->factors[k * (n + 1)];
    if constexpr (std::is_same_v<T, double>) {
        // Each row interchange negates the determinant. For [0 1; 1 0] one swap leaves a diagonal
        // of 1 and 1, and the result is -1.
        return lu->odd_interchanges() ? -product : product;
    } else {
        return product * (lu->odd_interchanges() ? Complex(-1.0, -0.0) : Complex(1.0, 0.0));
    }
}

template <class Record>
auto diagonal_product(const Record& u, uint64_t n) -> qv::Result<typename decltype(u.data)::value_type, std::string> {
    using T = typename decltype(u.data)::value_type;
    T product(1.0);
    if (n == 0) return product;
    const uint64_t rows = rows_of(u.shape), cols = cols_of(u.shape);
    // A factor larger than n by n is accepted, and only its leading n diagonal entries are used.
    if (rows < n || cols < n) return qv::fail(std::string("det: upper factor shape mismatch"));
    for (uint64_t k = 0; k < n; ++k) {
        // The stride follows the stored row count, not n: with 4 rows and n = 3 the elements read
        // are 0, 5 and 10.
        const uint64_t at = k * (rows + 1);
        // The shape alone does not prove that the data is long enough, so each index is checked
        // before it is read.
        if (at >= u.data.size()) return qv::fail(std::string("det: upper factor diagonal out of range"));
        product = product * u.data[at];
    }
    return product;
}

// ---- Inverse

// Closed-form cofactors over the determinant; none when the determinant is exactly zero.
template <class T>
std::optional<std::vector<T>> closed_form(const T* m, uint64_t n) {
    const auto a = [m, n](int i, int j) { return m[i + j * n]; };
    std::vector<T> out;
    out.reserve(n * n);
    if (n == 1) {
        // Only an exact zero counts as singular. A NaN determinant compares unequal to zero, so it
        // passes this test and those below, and NaN spreads into the result.
        if (is_zero(m[0])) return std::nullopt;
        out.push_back(T(1.0) / m[0]);
        return out;
    }
    if (n == 2) {
        const T det = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
        if (is_zero(det)) return std::nullopt;
        // The list is in column-major order, which is why -a(1, 0) comes second. For [1 2; 3 4]
        // the determinant is -2 and the stored values are -2, 1.5, 1, -0.5.
        out = {a(1, 1) / det, -a(1, 0) / det, -a(0, 1) / det, a(0, 0) / det};
        return out;
    }
    if (n == 3) {
        // c[i][j]: the cofactor of a(i, j); the inverse is its transpose over the determinant.
        T c[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Cyclic indices build the cofactor sign in, so no alternating factor is needed.
                // For i = 0, j = 1 they give a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2), already
                // negated.
                const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
                c[i][j] = a(i1, j1) * a(i2, j2) - a(i1, j2) * a(i2, j1);
            }
        }
        const T det = a(0, 0) * c[0][0] + a(0, 1) * c[0][1] + a(0, 2) * c[0][2];
        if (is_zero(det)) return std::nullopt;
        for (int j = 0; j < 3; ++j) {
            // The swapped indices c[j][i] do the transposing while the output is filled column by
            // column.
            for (int i = 0; i < 3; ++i) out.push_back(c[j][i] / det);
        }
        return out;
    }
    // Order 4 by the 2-by-2 minors of the top two and bottom two rows.
    const T s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1), s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2),
            s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3), s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2),
            s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3), s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
    const T c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3), c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3),
            c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2), c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3),
            c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2), c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
    // s0 to s5 and c0 to c5 number the column pairs alike: 01, 02, 03, 12, 13, 23. Each product
    // joins complementary pairs, so the indices add up to 5: s0 uses columns 0 and 1, c5 columns 2
    // and 3.
    const T det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (is_zero(det)) return std::nullopt;
    // b[i][j]: entry (i, j) of the adjugate.
    const T b[4][4] = {
        {a(1, 1) * c5 - a(1, 2) * c4 + a(1, 3) * c3, -a(0, 1) * c5 + a(0, 2) * c4 - a(0, 3) * c3,
         a(3, 1) * s5 - a(3, 2) * s4 + a(3, 3) * s3, -a(2, 1) * s5 + a(2, 2) * s4 - a(2, 3) * s3},
        {-a(1, 0) * c5 + a(1, 2) * c2 - a(1, 3) * c1, a(0, 0) * c5 - a(0, 2) * c2 + a(0, 3) * c1,
         -a(3, 0) * s5 + a(3, 2) * s2 - a(3, 3) * s1, a(2, 0) * s5 - a(2, 2) * s2 + a(2, 3) * s1},
        {a(1, 0) * c4 - a(1, 1) * c2 + a(1, 3) * c0, -a(0, 0) * c4 + a(0, 1) * c2 - a(0, 3) * c0,
         a(3, 0) * s4 - a(3, 1) * s2 + a(3, 3) * s0, -a(2, 0) * s4 + a(2, 1) * s2 - a(2, 3) * s0},
        {-a(1, 0) * c3 + a(1, 1) * c1 - a(1, 2) * c0, a(0, 0) * c3 - a(0, 1) * c1 + a(0, 2) * c0,
         -a(3, 0) * s3 + a(3, 1) * s1 - a(3, 2) * s0, a(2, 0) * s3 - a(2, 1) * s1 + a(2, 2) * s0},
    };
    // b is indexed by row first, so the column loop has to be the outer one to store the result in
    // column-major order.
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) out.push_back(b[i][j] / det);
    }
    return out;
}

// LU with partial pivoting, singular at an exactly zero pivot. A matrix with a NaN or infinite
// element, whose elimination is not defined, has an inverse of NaN.
template <class T>
std::optional<std::vector<T>> lu_inverse(const T* m, uint64_t n) {
    for (uint64_t k = 0; k < n * n; ++k) {
        // This counts as success: the caller receives a full matrix of NaN, not a singularity
        // error.
        if (!finite(m[k])) return std::vector<T>(n * n, not_a_number<T>());
    }
    auto lu = dl::lu_factor(dl::column_major(m, n, n));
    // A failure of the factorisation and an exact zero pivot both come out as none, which
    // inverse_data reports as a singular matrix.
    if (!lu || lu->zero_pivot != 0) return std::nullopt;
    auto inverse = dl::lu_inverse(std::move(lu).value());
    if (!inverse) return std::nullopt;
    return std::move(inverse).value();
}

template <class T>
std::optional<std::vector<T>> invert_any(const T* m, uint64_t n) {
    // The route depends on the order alone, and both routes signal singularity in the same way.
    if (n <= 4) return closed_form(m, n);
    return lu_inverse(m, n);
}

qv::Result<uint64_t, RuntimeError> inv_order(const SolveErrors& e, const Shape& shape) {
    uint64_t rows = 1, cols = 1;
    if (shape.size() == 1) {
        if (shape[0] != 1) return qv::fail(e.input("inv: input must be a square matrix."));
    } else if (shape.size() >= 2) {
        // Trailing dimensions of 1 are ignored, so [3, 3, 1] has order 3, while [3, 3, 2] is
        // refused.
        for (size_t k = 2; k < shape.size(); ++k) {
            if (shape[k] != 1) return qv::fail(e.input("inv: inputs must be 2-D matrices."));
        }
        rows = shape[0];
        cols = shape[1];
    }
    if (rows != cols) return qv::fail(e.input("inv: input must be a square matrix."));
    return rows;
}

template <class T>
qv::Result<std::vector<T>, RuntimeError> inverse_data(const SolveErrors& e, const Shape& shape, const T* data) {
    const uint64_t n = QV_TRY(inv_order(e, shape));
    // Order 0 has to leave here, because closed_form treats an order other than 1, 2 or 3 as 4 and
    // would read elements that do not exist.
    if (n == 0) return std::vector<T>();
    auto inverse = invert_any(data, n);
    if (!inverse) return qv::fail(e.input("inv: matrix is singular to working precision."));
    return std::move(*inverse);
}

}  // namespace

}  // namespace inverse_kernels

namespace ik = inverse_kernels;

qv::Result<uint64_t, RuntimeError> det_order(const SolveErrors& e, const Shape& shape) {
    return ik::order_of_square(e, shape);
}

qv::Result<double, RuntimeError> det_real(const SolveErrors& e, const Tensor& a) {
    return ik::determinant(e, a.shape, a.data.data(), a.data.size());
}
qv::Result<Complex, RuntimeError> det_complex(const SolveErrors& e, const ComplexTensor& a) {
    return ik::determinant(e, a.shape, a.data.data(), a.data.size());
}

// Errors are plain strings here, so the caller chooses the error identifier to report them under.
qv::Result<double, std::string> det_diagonal_product_real(const Tensor& u, uint64_t n) {
    return ik::diagonal_product(u, n);
}
qv::Result<Complex, std::string> det_diagonal_product_complex(const ComplexTensor& u, uint64_t n) {
    return ik::diagonal_product(u, n);
}

// Takes a 1-based permutation stored as doubles, not a list of successive row swaps, and returns
// its parity as 1 or -1. For [2, 1, 3] the cycles have lengths 2 and 1, giving -1; [2, 3, 1] is
// one cycle of length 3, giving 1.
qv::Result<double, std::string> det_pivot_sign(std::span<const double> pivots, uint64_t n) {
    if (n == 0) return 1.0;
    if (pivots.size() != n) return qv::fail(std::string("det: pivot vector length mismatch"));
    std::vector<uint64_t> target;
    target.reserve(n);
    std::vector<bool> named(n, false);
    for (double v : pivots) {
        // Non-finite values and out-of-range ones must be refused before the cast to an unsigned
        // index, which is undefined for them.
        if (!std::isfinite(v)) return qv::fail(std::string("det: pivot vector contains non-finite entries"));
        const double r = std::round(v);
        // A small rounding error is tolerated: 2.0000001 is taken as 2, while 2.5 is refused.
        if (std::fabs(r - v) > 1e-6) return qv::fail(std::string("det: pivot vector must contain integer values"));
        if (r < 1 || r > static_cast<double>(n)) return qv::fail(std::string("det: pivot vector index out of range"));
        const uint64_t row = static_cast<uint64_t>(r) - 1;
        // With n entries, all in range and none repeated, target is a permutation. That is what
        // makes each walk below close on its starting index.
        if (named[row]) return qv::fail(std::string("det: pivot vector must describe a permutation"));
        named[row] = true;
        target.push_back(row);
    }
    // Each cycle of even length flips the sign.
    double sign = 1.0;
    std::vector<bool> visited(n, false);
    for (uint64_t i = 0; i < n; ++i) {
        if (visited[i]) continue;
        uint64_t length = 0;
        // Follows one cycle until it meets a visited index; marking the entries keeps the outer
        // loop from counting the same cycle again.
        for (uint64_t j = i; !visited[j]; j = target[j]) {
            visited[j] = true;
            ++length;
        }
        if (length % 2 == 0) sign = -sign;
    }
    return sign;
}

qv::Result<Tensor, RuntimeError> inv_real(const SolveErrors& e, const Tensor& a) {
    std::vector<double> x = QV_TRY(ik::inverse_data(e, a.shape, a.data.data()));
    // The result takes the operand's own shape, so trailing dimensions of 1 are kept.
    auto t = make_tensor(std::move(x), a.shape);
    if (!t) return qv::fail(e.input("inv: " + t.error()));
    return std::move(t).value();
}

BuiltinResult inv_complex(const SolveErrors& e, const ComplexTensor& a) {
    std::vector<Complex> x = QV_TRY(ik::inverse_data(e, a.shape, a.data.data()));
    // A single element is returned as a complex scalar value and not as a 1 by 1 tensor.
    if (x.size() == 1) return Value(x[0]);
    auto t = marvex_builtins::make_complex_tensor(std::move(x), a.shape);
    if (!t) return qv::fail(e.input("inv: " + t.error()));
    return Value(std::move(t).value());
}

// These two skip the shape checks and the error text: the caller supplies n * n column-major
// elements and gets none back for a singular matrix.
std::optional<std::vector<double>> invert(const double* a, uint64_t n) { return ik::invert_any(a, n); }
std::optional<std::vector<Complex>> invert(const Complex* a, uint64_t n) { return ik::invert_any(a, n); }

}  // namespace marvex_runtime::builtins::math::linalg::solve
