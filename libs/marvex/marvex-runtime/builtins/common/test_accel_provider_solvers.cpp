// The fake acceleration provider's solver hooks: Gaussian elimination on square real matrices.
#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing {

namespace {

// P A = L U of an n-by-n column-major matrix; perm[i] is the row of A that became row i.
struct Factors {
    // L and U packed in one array: multipliers below the diagonal, U on and above it. The ones on
    // the diagonal of L are implied and not stored.
    std::vector<double> lu;
    std::vector<uint64_t> perm;
    uint64_t n = 0;
    // Equal to n when elimination found a pivot in every column. A smaller count makes
    // solve_square refuse the matrix.
    uint64_t nonzero_pivots = 0;
};

// Gaussian elimination with row swaps on a copy of the data. It reads n * n elements, with n taken
// from the first dimension, so the matrix must have passed square first.
Factors factor(const HostTensor& a) {
    Factors f{a.data, std::vector<uint64_t>(a.shape.empty() ? 1 : a.shape[0]), 0, 0};
    const uint64_t n = f.perm.size();
    f.n = n;
    std::iota(f.perm.begin(), f.perm.end(), uint64_t{0});
    for (uint64_t k = 0; k < n; ++k) {
        uint64_t p = k;
        // Picks the entry of largest size in the column, which keeps the multipliers at 1 or below
        // in size. The strict comparison leaves the upper row in place on a tie.
        for (uint64_t i = k + 1; i < n; ++i) {
            if (std::fabs(f.lu[i + k * n]) > std::fabs(f.lu[p + k * n])) p = i;
        }
        // The whole rest of the column is zero, so there is nothing to eliminate and dividing by
        // the pivot must be avoided. The column is left out of the count.
        if (f.lu[p + k * n] == 0) continue;
        ++f.nonzero_pivots;
        if (p != k) {
            // Swaps full rows, including the multipliers already stored to the left, so that L
            // stays in step with perm.
            for (uint64_t j = 0; j < n; ++j) std::swap(f.lu[k + j * n], f.lu[p + j * n]);
            std::swap(f.perm[k], f.perm[p]);
        }
        for (uint64_t i = k + 1; i < n; ++i) {
            // For rows [1, 2] and [4, 6] the swap brings 4 to the top; then l = 1 / 4 = 0.25 and
            // the last entry becomes 2 - 0.25 * 6 = 0.5, with perm = {1, 0}.
            const double l = f.lu[i + k * n] / f.lu[k + k * n];
            f.lu[i + k * n] = l;
            for (uint64_t j = k + 1; j < n; ++j) f.lu[i + j * n] -= l * f.lu[k + j * n];
        }
    }
    return f;
}

// Turns a rows-by-cols column-major array into a cols-by-rows one. In a 2-by-3 input, element (0,
// 1) moves from index 2 to index 1.
std::vector<double> transposed(const std::vector<double>& x, uint64_t rows, uint64_t cols) {
    std::vector<double> t(x.size());
    for (uint64_t i = 0; i < rows; ++i) {
        for (uint64_t j = 0; j < cols; ++j) t[j + i * cols] = x[i + j * rows];
    }
    return t;
}

// Used as the right-hand side of solve_square, this yields the inverse.
std::vector<double> identity_of(uint64_t n) {
    std::vector<double> x(n * n, 0.0);
    for (uint64_t i = 0; i < n; ++i) x[i + i * n] = 1.0;
    return x;
}

// The largest sum of absolute values in a column: columns [1, 3] and [2, 4] give 4 and 6, so 6.
double one_norm(const std::vector<double>& x, uint64_t n) {
    double best = 0;
    for (uint64_t j = 0; j < n; ++j) {
        double s = 0;
        for (uint64_t i = 0; i < n; ++i) s += std::fabs(x[i + j * n]);
        best = std::max(best, s);
    }
    return best;
}

// "-" marks an absent tolerance, which keeps it apart from one explicitly set to 0.
std::string tolerance_text(std::optional<double> t) { return t ? std::to_string(*t) : "-"; }

// Lists the options that are set, in a fixed order, so lower with symmetric reads "LT,SYM" and
// none at all reads "-". For the rcond threshold only its presence is shown, not its value.
std::string options_text(const LinsolveOptions& o) {
    std::string out;
    const auto add = [&](bool set, const char* name) {
        if (set) out += (out.empty() ? "" : ",") + std::string(name);
    };
    add(o.lower, "LT");
    add(o.upper, "UT");
    add(o.rectangular, "RECT");
    add(o.transposed, "TRANSA");
    add(o.conjugate, "CONJ");
    add(o.symmetric, "SYM");
    add(o.positive_definite, "POSDEF");
    add(o.rcond_threshold.has_value(), "RCOND");
    add(o.need_rcond, "need_rcond");
    return out.empty() ? "-" : out;
}

}  // namespace

// Finds the matrix and returns a pointer into buffers, not a copy. Hooks such as qr and eig go on
// using it after calling store, so adding a buffer must not move existing ones.
qv::Result<const HostTensor*, AccelError> ThreadFakeProvider::square(const std::string& hook,
                                                                     const GpuTensorHandle& h) {
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    const Shape& s = it->second.shape;
    // Missing dimensions count as 1, so a tensor with no dimensions passes as 1-by-1, while a
    // one-dimensional one of length 3 is rejected as 3-by-1.
    const uint64_t rows = s.empty() ? 1 : s[0], cols = s.size() < 2 ? 1 : s[1];
    if (rows != cols || s.size() > 2) return qv::fail(AccelError{hook + ": not a square matrix"});
    return &it->second;
}

// Solves A X = B for any number of right-hand columns with a single factorization. b is a flat
// column-major array whose length must be a multiple of n.
qv::Result<std::vector<double>, AccelError> ThreadFakeProvider::solve_square(const std::string& hook,
                                                                             const HostTensor& a,
                                                                             std::vector<double> b) {
    const Factors f = factor(a);
    const uint64_t n = f.n;
    if (f.nonzero_pivots < n) return qv::fail(AccelError{hook + ": singular matrix"});
    // The test for n == 0 stands first so that the remainder is not taken by zero. An empty matrix
    // passes the pivot test above and fails here.
    if (n == 0 || b.size() % n != 0) return qv::fail(AccelError{hook + ": operands differ in size"});
    const uint64_t k = b.size() / n;
    std::vector<double> x(b.size());
    for (uint64_t c = 0; c < k; ++c) {
        double* col = x.data() + c * n;
        // Puts the right-hand side in the row order that factor chose. With the matrix rows [1, 2]
        // and [4, 6], b = [5, 16] becomes [16, 5].
        for (uint64_t i = 0; i < n; ++i) col[i] = b[f.perm[i] + c * n];
        // Forward substitution with L. Its diagonal is all ones, so no division is needed; the
        // example gives 5 - 0.25 * 16 = 1 in the second place.
        for (uint64_t i = 0; i < n; ++i) {
            for (uint64_t p = 0; p < i; ++p) col[i] -= f.lu[i + p * n] * col[p];
        }
        // Back substitution with U, from the last row up; testing before the decrement keeps the
        // unsigned i from wrapping. The example ends with 1 / 0.5 = 2 and then (16 - 6 * 2) / 4 =
        // 1.
        for (uint64_t i = n; i-- > 0;) {
            for (uint64_t p = i + 1; p < n; ++p) col[i] -= f.lu[i + p * n] * col[p];
            col[i] /= f.lu[i + i * n];
        }
    }
    return x;
}

// Multiplies the one-norms of the matrix and its inverse. Any failure to invert, from a zero pivot
// or an empty matrix, is reported as infinity, so callers get a number and not an error.
double ThreadFakeProvider::one_norm_condition(const HostTensor& a) {
    const uint64_t n = a.shape.empty() ? 1 : a.shape[0];
    auto inverse = solve_square("cond", a, identity_of(n));
    if (!inverse) return std::numeric_limits<double>::infinity();
    return one_norm(a.data, n) * one_norm(*inverse, n);
}

DeviceResult ThreadFakeProvider::mldivide(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    QV_CHECK(begin("mldivide", operands_text({a, b}, "")));
    const HostTensor* x = QV_TRY(square("mldivide", a));
    auto ib = buffers.find(b.buffer_id);
    if (ib == buffers.end()) return unknown(b);
    const uint64_t n = x->shape.empty() ? 1 : x->shape[0];
    // A right-hand side with fewer than two dimensions is one column, and the result is stored as
    // n-by-1.
    const uint64_t k = ib->second.shape.size() < 2 ? 1 : ib->second.shape[1];
    return store({QV_TRY(solve_square("mldivide", *x, ib->second.data)), {n, k}});
}

// Solves X B = A by transposing both sides to B' X' = A', which lets it reuse solve_square, and
// then transposes the answer back.
DeviceResult ThreadFakeProvider::mrdivide(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    QV_CHECK(begin("mrdivide", operands_text({a, b}, "")));
    const HostTensor* y = QV_TRY(square("mrdivide", b));
    auto ia = buffers.find(a.buffer_id);
    if (ia == buffers.end()) return unknown(a);
    const uint64_t n = y->shape.empty() ? 1 : y->shape[0];
    const uint64_t m = ia->second.shape.empty() ? 1 : ia->second.shape[0];
    // Has to come before transposed, which reads m * n elements without checking the array length.
    if (ia->second.data.size() != m * n) return qv::fail(AccelError{"mrdivide: operands differ in size"});
    const HostTensor bt{transposed(y->data, n, n), {n, n}};
    const std::vector<double> xt = QV_TRY(solve_square("mrdivide", bt, transposed(ia->second.data, m, n)));
    return store({transposed(xt, n, m), {m, n}});
}

// Unpacks the result of factor into separate matrices. Nothing here looks at nonzero_pivots, so a
// singular matrix is also answered.
qv::Result<ProviderLuResult, AccelError> ThreadFakeProvider::lu(const GpuTensorHandle& h) {
    QV_CHECK(begin("lu", handle_text(h)));
    const HostTensor* a = QV_TRY(square("lu", h));
    const Factors f = factor(*a);
    const uint64_t n = f.n;
    std::vector<double> lower(n * n, 0.0), upper(n * n, 0.0), perm(n * n, 0.0), pivots(n);
    for (uint64_t j = 0; j < n; ++j) {
        for (uint64_t i = 0; i < n; ++i) {
            if (i > j) lower[i + j * n] = f.lu[i + j * n];
            if (i <= j) upper[i + j * n] = f.lu[i + j * n];
        }
        lower[j + j * n] = 1.0;
        // Row j of the permutation matrix selects the row of A that ended up there, so P A = L U.
        // With perm = {1, 0} the ones sit at (0, 1) and (1, 0), and the vector form, which is
        // one-based, is [2, 1].
        perm[j + f.perm[j] * n] = 1.0;
        pivots[j] = static_cast<double>(f.perm[j] + 1);
    }
    ProviderLuResult r;
    r.combined = QV_TRY(store({f.lu, {n, n}}));
    r.lower = QV_TRY(store({std::move(lower), {n, n}}));
    r.upper = QV_TRY(store({std::move(upper), {n, n}}));
    r.perm_matrix = QV_TRY(store({std::move(perm), {n, n}}));
    r.perm_vector = QV_TRY(store({std::move(pivots), {n, 1}}));
    return r;
}

// Uses the identity as Q and the input itself as R, so Q times R gives back the input without any
// factoring. economy and vector appear only in the text, and both forms of the permutation are
// filled in.
qv::Result<ProviderQrResult, AccelError> ThreadFakeProvider::qr(const GpuTensorHandle& h, bool economy, bool vector) {
    QV_CHECK(begin("qr", handle_text(h) + " econ=" + (economy ? "1" : "0") + " vector=" + (vector ? "1" : "0")));
    const HostTensor* a = QV_TRY(square("qr", h));
    const uint64_t n = a->shape.empty() ? 1 : a->shape[0];
    ProviderQrResult r;
    r.q = QV_TRY(store({identity_of(n), {n, n}}));
    r.r = QV_TRY(store(*a));
    r.perm_matrix = QV_TRY(store({identity_of(n), {n, n}}));
    std::vector<double> pivots(n);
    for (uint64_t i = 0; i < n; ++i) pivots[i] = static_cast<double>(i + 1);
    r.perm_vector = QV_TRY(store({std::move(pivots), {n, 1}}));
    return r;
}

std::optional<std::pair<GpuTensorHandle, GpuTensorHandle>> ThreadFakeProvider::qr_power_iter_operands(
    const GpuTensorHandle& h) {
    // The return type has no room for an error, so a failure in begin looks the same to the caller
    // as qr_power_pairs being off.
    if (!begin("qr_power_iter_operands", handle_text(h)) || !qr_power_pairs) return std::nullopt;
    return std::pair{h, h};
}

qv::Result<std::optional<ProviderQrResult>, AccelError> ThreadFakeProvider::qr_power_iter(
    const GpuTensorHandle& h, const GpuTensorHandle& first, const GpuTensorHandle& second, bool, bool) {
    QV_CHECK(begin("qr_power_iter", handle_text(h) + " " + handle_text(first) + " " + handle_text(second)));
    // An empty optional inside a successful result: the call did not fail, but there is no
    // factorization to offer.
    return std::optional<ProviderQrResult>();
}

// Returns a copy of the input as the factor and 0 as info; lower only reaches the text.
qv::Result<ProviderCholResult, AccelError> ThreadFakeProvider::chol(const GpuTensorHandle& h, bool lower) {
    QV_CHECK(begin("chol", handle_text(h) + " lower=" + (lower ? "1" : "0")));
    const HostTensor* a = QV_TRY(square("chol", h));
    return ProviderCholResult{.factor = QV_TRY(store(*a)), .info = 0};
}

// Reads the eigenvalues off the diagonal and gives identity eigenvectors, which is exact when the
// input is diagonal. The left vectors are stored only on request.
qv::Result<ProviderEigResult, AccelError> ThreadFakeProvider::eig(const GpuTensorHandle& h, bool left) {
    QV_CHECK(begin("eig", handle_text(h) + " left=" + (left ? "1" : "0")));
    const HostTensor* a = QV_TRY(square("eig", h));
    const uint64_t n = a->shape.empty() ? 1 : a->shape[0];
    std::vector<double> d(n);
    for (uint64_t i = 0; i < n; ++i) d[i] = a->data[i + i * n];
    ProviderEigResult r;
    r.values = QV_TRY(store({std::move(d), {n, 1}}));
    r.diagonal = QV_TRY(store(*a));
    r.right = QV_TRY(store({identity_of(n), {n, n}}));
    if (left) r.left = QV_TRY(store({identity_of(n), {n, n}}));
    return r;
}

namespace {

std::string flag_text(bool skew, double tolerance) {
    std::ostringstream os;
    // A stream writes small numbers in scientific form, so 1e-10 stays readable where
    // std::to_string would print 0.000000.
    os << " skew=" << (skew ? 1 : 0) << " " << tolerance;
    return os.str();
}

// Compares each entry on or above the diagonal with its mirror image, exactly. In the skew case a
// diagonal entry must equal its own negative, so it has to be zero.
bool symmetric(const HostTensor& a, bool skew) {
    const uint64_t n = a.shape.empty() ? 1 : a.shape[0];
    for (uint64_t j = 0; j < n; ++j)
        for (uint64_t i = 0; i <= j; ++i)
            if (a.data[i + j * n] != (skew ? -a.data[j + i * n] : a.data[j + i * n])) return false;
    return true;
}

}  // namespace

// The tolerance goes into the text only; the comparison in symmetric is exact.
qv::Result<bool, AccelError> ThreadFakeProvider::issymmetric(const GpuTensorHandle& h, bool skew, double tolerance) {
    QV_CHECK(begin("issymmetric", handle_text(h) + flag_text(skew, tolerance)));
    return symmetric(*QV_TRY(square("issymmetric", h)), skew);
}

// Uses the same test as issymmetric, since conjugation leaves real values unchanged.
qv::Result<bool, AccelError> ThreadFakeProvider::ishermitian(const GpuTensorHandle& h, bool skew, double tolerance) {
    QV_CHECK(begin("ishermitian", handle_text(h) + flag_text(skew, tolerance)));
    return symmetric(*QV_TRY(square("ishermitian", h)), skew);
}

// Finds how far nonzero entries lie from the diagonal on each side. An entry at row 0, column 2
// makes the upper width at least 2.
qv::Result<ProviderBandwidth, AccelError> ThreadFakeProvider::bandwidth(const GpuTensorHandle& h) {
    QV_CHECK(begin("bandwidth", handle_text(h)));
    const HostTensor* a = QV_TRY(square("bandwidth", h));
    const uint64_t n = a->shape.empty() ? 1 : a->shape[0];
    ProviderBandwidth b;
    for (uint64_t j = 0; j < n; ++j)
        for (uint64_t i = 0; i < n; ++i) {
            if (a->data[i + j * n] == 0) continue;
            // Branching on the order of i and j keeps both unsigned differences from wrapping.
            // Diagonal entries take the lower branch with distance 0.
            if (i < j) b.upper = std::max<uint32_t>(b.upper, static_cast<uint32_t>(j - i));
            else b.lower = std::max<uint32_t>(b.lower, static_cast<uint32_t>(i - j));
        }
    return b;
}

// Returns the zero-based indices in reverse, so n = 3 gives 2, 1, 0, whatever the entries of the
// matrix are.
qv::Result<std::vector<uint64_t>, AccelError> ThreadFakeProvider::symrcm(const GpuTensorHandle& h) {
    QV_CHECK(begin("symrcm", handle_text(h)));
    const HostTensor* a = QV_TRY(square("symrcm", h));
    const uint64_t n = a->shape.empty() ? 1 : a->shape[0];
    std::vector<uint64_t> order(n);
    for (uint64_t i = 0; i < n; ++i) order[i] = n - 1 - i;
    return order;
}

// Solves against the identity. A singular matrix comes back as an error, not as infinities.
DeviceResult ThreadFakeProvider::inv(const GpuTensorHandle& h) {
    QV_CHECK(begin("inv", handle_text(h)));
    const HostTensor* a = QV_TRY(square("inv", h));
    const uint64_t n = a->shape.empty() ? 1 : a->shape[0];
    return store({QV_TRY(solve_square("inv", *a, identity_of(n))), {n, n}});
}

// Takes the square root of the sum of squares for every order, so [3, 4] gives 5; order and p only
// go into the text. The input need not be square.
DeviceResult ThreadFakeProvider::norm(const GpuTensorHandle& h, NormOrder order, double p) {
    QV_CHECK(begin("norm", handle_text(h) + " " + std::to_string(static_cast<int>(order)) + " " + number_text(p)));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    double s = 0;
    for (double x : it->second.data) s += x * x;
    return store({{std::sqrt(s)}, {1, 1}});
}

// Uses the one-norm whichever norm is requested. A singular matrix gives infinity here, where inv
// returns an error.
DeviceResult ThreadFakeProvider::cond(const GpuTensorHandle& h, CondNorm norm) {
    QV_CHECK(begin("cond", handle_text(h) + " " + std::to_string(static_cast<int>(norm))));
    const HostTensor* a = QV_TRY(square("cond", h));
    return store({{one_norm_condition(*a)}, {1, 1}});
}

// Computes the plain inverse, which equals the pseudoinverse when the matrix is invertible; a
// singular one is an error.
DeviceResult ThreadFakeProvider::pinv(const GpuTensorHandle& h, std::optional<double> tolerance) {
    QV_CHECK(begin("pinv", handle_text(h) + " " + tolerance_text(tolerance)));
    const HostTensor* a = QV_TRY(square("pinv", h));
    const uint64_t n = a->shape.empty() ? 1 : a->shape[0];
    return store({QV_TRY(solve_square("pinv", *a, identity_of(n))), {n, n}});
}

// Reports the pivot count from factor, which tests for exact zero; the tolerance is only written
// to the text.
DeviceResult ThreadFakeProvider::rank(const GpuTensorHandle& h, std::optional<double> tolerance) {
    QV_CHECK(begin("rank", handle_text(h) + " " + tolerance_text(tolerance)));
    const HostTensor* a = QV_TRY(square("rank", h));
    return store({{static_cast<double>(factor(*a).nonzero_pivots)}, {1, 1}});
}

// Solves the system as given: the options are passed to begin as text and do not alter the
// computation.
qv::Result<ProviderLinsolveResult, AccelError> ThreadFakeProvider::linsolve(const GpuTensorHandle& a,
                                                                            const GpuTensorHandle& b,
                                                                            const LinsolveOptions& options) {
    QV_CHECK(begin("linsolve", operands_text({a, b}, options_text(options))));
    const HostTensor* x = QV_TRY(square("linsolve", a));
    auto ib = buffers.find(b.buffer_id);
    if (ib == buffers.end()) return unknown(b);
    const uint64_t n = x->shape.empty() ? 1 : x->shape[0];
    const uint64_t k = ib->second.shape.size() < 2 ? 1 : ib->second.shape[1];
    ProviderLinsolveResult r;
    r.solution = QV_TRY(store({QV_TRY(solve_square("linsolve", *x, ib->second.data)), {n, k}}));
    // Reached only after the solve succeeded. The matrix is factored a second time inside
    // one_norm_condition.
    r.rcond = 1.0 / one_norm_condition(*x);
    return r;
}

// The reciprocal of the value cond returns, so a singular matrix gives 1 / infinity = 0. For a
// diagonal of 2 and 4 it is 1 / (4 * 0.5) = 0.5.
DeviceResult ThreadFakeProvider::rcond(const GpuTensorHandle& h) {
    QV_CHECK(begin("rcond", handle_text(h)));
    const HostTensor* a = QV_TRY(square("rcond", h));
    return store({{1.0 / one_norm_condition(*a)}, {1, 1}});
}

}  // namespace marvex_runtime::testing
