// linsolve on the host: forward or back substitution over one triangle, or the least-squares solve
// by the singular value decomposition, each with its reciprocal condition estimate.
#include <algorithm>
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/linalg/svd_solve.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/solve/linsolve_common.hpp"

namespace marvex_runtime::builtins::math::linalg::solve {

namespace linsolve_host {

namespace {

namespace dl = common::dense_linalg;

// Solves A X = B for real and complex matrices with one template, solve, using small overloads for
// the arithmetic that differs. A requested transposition is applied first, so that the later steps
// see only the effective matrix. Dimensions are then checked and one of three routes gives X and
// R: substitution over a triangle, a zero result for an empty matrix, or a least-squares solve.
// The RCOND threshold is tested last, against the R of whichever route ran.
constexpr double kInf = std::numeric_limits<double>::infinity();

uint64_t rows_of(const Shape& s) { return s.empty() ? 1 : s[0]; }
uint64_t cols_of(const Shape& s) { return s.size() < 2 ? 1 : s[1]; }

double modulus(double x) { return std::fabs(x); }
// hypot avoids the overflow or underflow that squaring very large or very small parts would cause.
double modulus(Complex z) { return std::hypot(z.real(), z.imag()); }

// Products and quotients as written out: no recovery of infinite parts.
double times(double x, double y) { return x * y; }
Complex times(Complex x, Complex y) {
    return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}
double over(double x, double d) { return x / d; }
Complex over(Complex x, Complex d) {
    // The quotient is x times the conjugate of d over its squared modulus: for 1 / (3 + 4i), q is
    // 25 and the result is 0.12 - 0.16i.
    const double q = d.real() * d.real() + d.imag() * d.imag();
    return {(x.real() * d.real() + x.imag() * d.imag()) / q, (x.imag() * d.real() - x.real() * d.imag()) / q};
}
double conjugate(double x) { return x; }
Complex conjugate(Complex z) { return std::conj(z); }

template <class Record>
qv::Result<Record, RuntimeError> record(const SolveErrors& e, std::vector<typename decltype(Record::data)::value_type> x,
                                        Shape shape) {
    // The failure is only a starting value, replaced in both branches below.
    Built<Record> r = qv::fail(std::string());
    if constexpr (std::is_same_v<Record, Tensor>) {
        r = make_tensor(std::move(x), std::move(shape));
    } else {
        r = marvex_builtins::make_complex_tensor(std::move(x), std::move(shape));
    }
    if (!r) return qv::fail(e.input("linsolve: " + r.error()));
    return std::move(r).value();
}

// Substitution in place over B's copy, reading A's diagonal and one strict triangle only.
template <class Record, class T>
qv::Result<LinsolveSolution<Record>, RuntimeError> substitute(const SolveErrors& e, const T* a, uint64_t m, uint64_t n,
                                                              const Record& b, bool lower) {
    if (m != n) return qv::fail(e.input("linsolve: triangular solves require a square coefficient matrix."));
    // Leaving here also protects the division by n below. R is 0 for this case, whereas solve
    // gives 1 to an empty system without a triangle hint.
    if (n == 0) {
        Record x = QV_TRY(record<Record>(e, {}, {0, cols_of(b.shape)}));
        return LinsolveSolution<Record>{std::move(x), 0.0};
    }
    const uint64_t k = b.data.size() / n;
    std::vector<T> x(b.data.begin(), b.data.end());
    double smallest = kInf, largest = 0;
    for (uint64_t j = 0; j < k; ++j) {
        T* col = x.data() + j * n;
        for (uint64_t step = 0; step < n; ++step) {
            // Lower runs from the first row down and upper from the last row up, so the entries of
            // col read below are already solved.
            const uint64_t i = lower ? step : n - 1 - step;
            const T d = a[i + i * n];
            const double size = modulus(d);
            // The diagonal is tested inside the loop over right-hand sides, so a B without columns
            // never reaches this error and ends with R equal to 0.
            if (size == 0) return qv::fail(e.input("linsolve: matrix is singular to working precision."));
            if (size < smallest) smallest = size;
            if (size > largest) largest = size;
            T s{};
            const uint64_t from = lower ? 0 : i + 1, to = lower ? i : n;
            for (uint64_t p = from; p < to; ++p) s = s + times(a[i + p * n], col[p]);
            // For lower A = [2 0; 1 4] and b = [2; 9], the first step gives 1 and the second (9 -
            // 1) / 4 = 2. The diagonal sizes 2 and 4 then make R 0.5.
            col[i] = over(col[i] - s, d);
        }
    }
    Record out = QV_TRY(record<Record>(e, std::move(x), b.shape));
    return LinsolveSolution<Record>{std::move(out), largest == 0 ? 0.0 : smallest / largest};
}

// R from the singular values: 1 without any, 0 when one is not finite or all are zero.
double rcond_from_singular_values(const std::optional<std::vector<double>>& s) {
    // Absent singular values give 0, unlike a list that is present but empty.
    if (!s) return 0.0;
    if (s->empty()) return 1.0;
    double smallest = kInf, largest = 0;
    for (double x : *s) {
        if (!std::isfinite(x)) return 0.0;
        smallest = std::min(smallest, x);
        largest = std::max(largest, x);
    }
    return largest == 0 ? 0.0 : smallest / largest;
}

template <class Record>
qv::Result<LinsolveSolution<Record>, RuntimeError> solve(const SolveErrors& e, const Record& a, const Record& b,
                                                         const LinsolveOptions& o) {
    using T = typename decltype(a.data)::value_type;
    uint64_t m = rows_of(a.shape), n = cols_of(a.shape);
    const T* coefficients = a.data.data();
    std::vector<T> transposed;
    bool lower = o.lower, upper = o.upper;
    if (o.transposed) {
        const bool conj = o.conjugate && !std::is_same_v<T, double>;
        transposed.reserve(m * n);
        // Row i of A becomes column i of the copy: a 2 by 3 matrix stored as 1 2 3 4 5 6 becomes 3
        // by 2, stored as 1 3 5 2 4 6.
        for (uint64_t i = 0; i < m; ++i) {
            for (uint64_t j = 0; j < n; ++j) {
                const T x = coefficients[i + j * m];
                transposed.push_back(conj ? conjugate(x) : x);
            }
        }
        coefficients = transposed.data();
        std::swap(m, n);
        // The hints describe A as passed in. Transposing turns a lower triangle into an upper one,
        // so the hints have to change sides with it.
        std::swap(lower, upper);
    }
    const uint64_t rb = rows_of(b.shape), cb = cols_of(b.shape);
    // When the effective matrix has no rows, a B without elements is accepted whatever its own row
    // count, such as 1 by 0.
    if (rb != m && !(m == 0 && b.data.size() == 0)) return qv::fail(e.input("Matrix dimensions must agree."));
    LinsolveSolution<Record> r;
    if (lower || upper) {
        // When both hints are set, the lower flag decides the direction of the substitution.
        r = QV_TRY(substitute(e, coefficients, m, n, b, lower));
    } else if (m == 0 || n == 0) {
        // The vector is value-initialised, so a 0 by 3 matrix with a 0 by 2 right side yields a 3
        // by 2 matrix of zeros.
        r.x = QV_TRY(record<Record>(e, std::vector<T>(n * cb), {n, cb}));
        r.r = 1.0;
    } else {
        auto solved = common::linalg::svd_solve(dl::column_major(coefficients, m, n), dl::column_major(b.data.data(), rb, cb));
        if (!solved) return qv::fail(e.input("linsolve: " + solved.error()));
        r.x = QV_TRY(record<Record>(e, std::move(solved->x), {n, cb}));
        r.r = rcond_from_singular_values(solved->s);
    }
    // The comparison is strict, so an R equal to the threshold is accepted.
    if (o.rcond_threshold && r.r < *o.rcond_threshold)
        return qv::fail(e.input("linsolve: matrix is singular to working precision."));
    return r;
}

}  // namespace

}  // namespace linsolve_host

qv::Result<LinsolveSolution<Tensor>, RuntimeError> linsolve_real(const SolveErrors& e, const Tensor& a, const Tensor& b,
                                                                 const LinsolveOptions& options) {
    return linsolve_host::solve(e, a, b, options);
}

qv::Result<LinsolveSolution<ComplexTensor>, RuntimeError> linsolve_complex(const SolveErrors& e, const ComplexTensor& a,
                                                                           const ComplexTensor& b,
                                                                           const LinsolveOptions& options) {
    return linsolve_host::solve(e, a, b, options);
}

}  // namespace marvex_runtime::builtins::math::linalg::solve
