// Norms, condition numbers, ranks and pseudo-inverses: moduli and sums on the host, singular
// values and the pseudo-inverse from the dense linear-algebra library. Matrices with a NaN or
// infinite element are never decomposed: their results are decided here.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/number_text.hpp"
#include "marvex/marvex-runtime/builtins/common/dense_linalg.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/solve/solvers.hpp"

namespace marvex_runtime::builtins::math::linalg::solve {

namespace spectral_kernels {

namespace {

namespace dl = common::dense_linalg;

// Evaluates norms, condition numbers, ranks and pseudo-inverses for real and complex matrices with
// one set of templates. The functions at the end pass the concrete tensor type to a matching
// _record template, and small overloads such as modulus and finite hide the element type from the
// rest. A kernel settles shape, empty and non-finite cases first and only then calls for singular
// values, an inverse or a pseudo-inverse, so the order of its early returns is part of its result.
// Elements are column-major: row i, column j lies at i + j * rows. Nothing is kept between calls.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double modulus(double x) { return std::fabs(x); }
// hypot avoids the overflow that squaring large parts would cause.
double modulus(Complex z) { return std::hypot(z.real(), z.imag()); }
bool has_nan(double x) { return std::isnan(x); }
// Both parts are tested because the modulus can hide a NaN: hypot of an infinite and a NaN part is
// infinite.
bool has_nan(Complex z) { return std::isnan(z.real()) || std::isnan(z.imag()); }
bool finite(double x) { return std::isfinite(x); }
bool finite(Complex z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }
template <class T>
T not_a_number() {
    if constexpr (std::is_same_v<T, double>) {
        return kNaN;
    } else {
        return T(kNaN, kNaN);
    }
}

template <class T>
bool any_nan(std::span<const T> xs) {
    return std::any_of(xs.begin(), xs.end(), [](const T& x) { return has_nan(x); });
}
template <class T>
bool all_finite(std::span<const T> xs) {
    return std::all_of(xs.begin(), xs.end(), [](const T& x) { return finite(x); });
}

// A view, not a copy: the array must outlive the span.
template <class T>
std::span<const T> elements(const marvex_builtins::CowVec<T>& data) {
    return {data.data(), data.size()};
}

// The singular values, NaN and infinite elements apart (the caller has ruled them out).
template <class T>
qv::Result<std::vector<double>, RuntimeError> singular_values(const SolveErrors& e, const T* data, uint64_t rows,
                                                              uint64_t cols) {
    auto s = dl::singular_values(dl::column_major(data, rows, cols));
    // The library's message gets the calling builtin's name in front, since norm, cond, rcond and
    // rank share this helper.
    if (!s) return qv::fail(e.input(std::string(e.table.builtin()) + ": " + s.error()));
    return std::move(s).value();
}

// ---- norm

// One pass with a running scale, so that neither large nor tiny values overflow or underflow.
double scaled_euclidean_norm(std::span<const double> values) {
    // After each nonzero value, scale * scale * ssq equals the sum of squares so far, with scale
    // the largest magnitude seen. For [3 4]: 3 sets scale 3 and ssq 1; 4 gives r = 0.75, ssq = 1 +
    // 0.5625 and scale 4; the result is 4 * 1.25 = 5.
    double scale = 0, ssq = 1;
    uint64_t count = 0;
    for (double v : values) {
        // A leading zero would otherwise reach the else branch with scale 0 and divide 0 by 0.
        if (v == 0) continue;
        if (std::isnan(v)) return kNaN;
        const double a = std::fabs(v);
        ++count;
        if (a > scale) {
            const double r = scale == 0 ? 0.0 : scale / a;
            ssq = 1 + ssq * (r * r);
            scale = a;
        } else {
            const double r = a / scale;
            ssq = ssq + r * r;
        }
    }
    return count > 0 ? scale * std::sqrt(ssq) : 0.0;
}

// (sum of m^p)^(1/p); rescaled by the largest modulus only when the plain sum overflows or
// underflows.
double p_norm(std::span<const double> moduli, double p) {
    // Negative zero is the neutral start for a sum: adding the first term gives that term exactly,
    // sign of zero included.
    double s = -0.0, largest = 0;
    for (double m : moduli) {
        s = s + std::pow(m, p);
        largest = std::max(largest, m);
    }
    // The plain sum is kept while it is a normal number: [3 4] with p = 3 gives 91^(1/3) = 4.498.
    // An all-zero vector leaves here too, as it has no modulus to divide by.
    if ((std::isfinite(s) && s >= DBL_MIN) || largest == 0) return std::pow(s, 1.0 / p);
    // Dividing Inf by Inf below would give NaN.
    if (std::isinf(largest)) return kInf;
    double scaled = -0.0;
    // Each ratio is at most 1 and the largest is 1, so the sum lies between 1 and the element
    // count. For [1e300 1e300] and p = 3 it is 2, giving about 1.26e300.
    for (double m : moduli) scaled = scaled + std::pow(m / largest, p);
    return largest * std::pow(scaled, 1.0 / p);
}

std::string order_text(double p) { return marvex_builtins::f64_plain_shortest(p); }

qv::Result<double, RuntimeError> vector_norm(const SolveErrors& e, std::span<const double> moduli, NormOrder order,
                                             double p) {
    // Needed up front because std::max(largest, m) keeps largest when m is NaN and would lose it.
    // It also comes before the order is judged, so [NaN 1] with 'nuc' yields NaN, not an error.
    if (any_nan(moduli)) return kNaN;
    switch (order) {
        case NormOrder::One: {
            // Without this an empty sum would return the starting value, negative zero.
            if (moduli.empty()) return 0.0;
            double s = -0.0;
            for (double m : moduli) s = s + m;
            return s;
        }
        case NormOrder::Two:
        case NormOrder::Fro: return scaled_euclidean_norm(moduli);
        case NormOrder::Inf: {
            double largest = 0;
            for (double m : moduli) largest = std::max(largest, m);
            return largest;
        }
        case NormOrder::NegInf: {
            // An empty vector would otherwise report the starting value Inf.
            if (moduli.empty()) return 0.0;
            double smallest = kInf;
            for (double m : moduli) smallest = std::min(smallest, m);
            return smallest;
        }
        case NormOrder::Zero:
            return static_cast<double>(std::count_if(moduli.begin(), moduli.end(), [](double m) { return m != 0; }));
        case NormOrder::Nuc: return qv::fail(e.argument("norm: nuclear norm is only defined for matrices."));
        case NormOrder::P:
            // Tested before emptiness, so an order such as 0.5 is refused for an empty vector too.
            if (p < 1) {
                return qv::fail(e.argument("norm: vector norm order " + order_text(p) +
                                           " must satisfy p >= 1 (or use 0, Inf, or -Inf)."));
            }
            if (moduli.empty()) return 0.0;
            return p_norm(moduli, p);
    }
    return kNaN;
}

// Largest sum of moduli over the columns (`by_rows`: over the rows), each sum in index order.
template <class T>
double largest_line_sum(const T* data, uint64_t rows, uint64_t cols, bool by_rows) {
    double largest = 0;
    const uint64_t lines = by_rows ? rows : cols, length = by_rows ? cols : rows;
    for (uint64_t l = 0; l < lines; ++l) {
        double s = 0;
        // [1 2; 3 4] is stored as 1, 3, 2, 4. By columns the sums are 4 and 6, by rows 3 and 7, so
        // the results are 6 and 7.
        for (uint64_t k = 0; k < length; ++k) s = s + modulus(by_rows ? data[l + k * rows] : data[k + l * rows]);
        if (s > largest) largest = s;
    }
    return largest;
}

template <class T>
qv::Result<double, RuntimeError> matrix_norm(const SolveErrors& e, std::span<const T> data, uint64_t rows,
                                             uint64_t cols, NormOrder order, double p) {
    // NaN wins over an unsupported order: [NaN 1; 2 3] with order 0 gives NaN, while a matrix
    // without NaN is refused.
    if (any_nan(data)) return kNaN;
    const char* kind = std::is_same_v<T, double> ? "" : " for complex inputs";
    const auto refused = [&](const std::string& what) {
        return qv::fail(e.argument("norm: matrix norm order " + what + " is not supported" + kind +
                                   "; use 1, 2, Inf, 'fro', or 'nuc'."));
    };
    switch (order) {
        case NormOrder::One: return largest_line_sum(data.data(), rows, cols, false);
        case NormOrder::Inf: return largest_line_sum(data.data(), rows, cols, true);
        case NormOrder::Fro: {
            std::vector<double> moduli;
            moduli.reserve(data.size());
            for (const T& x : data) moduli.push_back(modulus(x));
            return scaled_euclidean_norm(moduli);
        }
        case NormOrder::Two:
        case NormOrder::Nuc: {
            // An infinite element makes the largest singular value, and so both norms, infinite.
            if (!all_finite(data)) return kInf;
            const std::vector<double> s = QV_TRY(singular_values(e, data.data(), rows, cols));
            if (order == NormOrder::Two) {
                // Taking the maximum means the result does not depend on the order in which the
                // singular values arrive.
                double largest = 0;
                for (double x : s) largest = std::max(largest, x);
                return largest;
            }
            double sum = -0.0;
            for (double x : s) sum = sum + x;
            return sum;
        }
        case NormOrder::NegInf: return refused("-Inf");
        case NormOrder::Zero: return refused("0");
        case NormOrder::P: return refused(order_text(p));
    }
    return kNaN;
}

template <class Record>
qv::Result<double, RuntimeError> norm_record(const SolveErrors& e, const Record& a, NormOrder order, double p) {
    const Shape& shape = a.shape;
    for (size_t k = 2; k < shape.size(); ++k) {
        // Trailing extents of 0 or 1 pass here, unlike in matrix_dims_2d, which accepts only 1.
        if (shape[k] > 1) return qv::fail(e.input("norm: input must be a vector or 2-D matrix."));
    }
    const auto data = elements(a.data);
    // Only a matrix with both extents above 1 follows matrix rules; rows, columns, single numbers
    // and empty arrays follow vector rules, which is why 'nuc' is refused for 5. The emptiness
    // test matters for a shape like [2, 2, 0], which has no elements behind its first two extents.
    if (shape.size() >= 2 && shape[0] > 1 && shape[1] > 1 && !data.empty())
        return matrix_norm(e, data, shape[0], shape[1], order, p);
    std::vector<double> moduli;
    moduli.reserve(data.size());
    for (const auto& x : data) moduli.push_back(modulus(x));
    return vector_norm(e, moduli, order, p);
}

// ---- cond

// The 1-, infinity or Frobenius norm of a column-major matrix, for cond.
template <class T>
double cond_matrix_norm(const T* data, uint64_t rows, uint64_t cols, CondNorm norm) {
    if (norm == CondNorm::One) return largest_line_sum(data, rows, cols, false);
    if (norm == CondNorm::Inf) return largest_line_sum(data, rows, cols, true);
    double s = 0, largest = 0;
    for (uint64_t k = 0; k < rows * cols; ++k) {
        const double m = modulus(data[k]);
        s = s + m * m;
        largest = std::max(largest, m);
    }
    // Rescaling is for finite nonzero data whose squares leave the normal range. For diag(1e200,
    // 1e200) the plain sum is Inf, while the scaled one is 2 and gives about 1.41e200. Zero, NaN
    // and infinite cases would gain nothing from dividing by largest.
    if ((std::isfinite(s) && s >= DBL_MIN) || largest == 0 || std::isnan(s) || std::isinf(largest)) return std::sqrt(s);
    double scaled = 0;
    for (uint64_t k = 0; k < rows * cols; ++k) {
        const double r = modulus(data[k]) / largest;
        scaled = scaled + r * r;
    }
    return largest * std::sqrt(scaled);
}

template <class Record>
qv::Result<double, RuntimeError> cond_record(const SolveErrors& e, const Record& a, CondNorm norm) {
    auto dims = matrix_dims_2d("cond", a.shape);
    if (!dims) return qv::fail(e.input(std::move(dims).error()));
    const auto [rows, cols] = *dims;
    if (rows == 0 || cols == 0) return 0.0;
    const auto data = elements(a.data);
    // Placed before the finiteness test, so a single NaN counts as nonzero and gives 1, whereas a
    // larger matrix holding a NaN gives Inf.
    if (data.size() == 1) return modulus(data[0]) == 0 ? kInf : 1.0;
    // The 2-norm needs only singular values and so takes rectangular input: [1 0 0; 0 2 0] gives
    // 2. The other norms need an inverse.
    if (norm != CondNorm::Two && rows != cols)
        return qv::fail(e.input("cond: matrix must be square for the requested norm."));
    if (!all_finite(data)) return kInf;
    if (norm == CondNorm::Two) {
        const std::vector<double> s = QV_TRY(singular_values(e, data.data(), rows, cols));
        double largest = 0, smallest = kInf;
        for (double x : s) {
            if (!std::isfinite(x)) return kInf;
            largest = std::max(largest, x);
            smallest = std::min(smallest, x);
        }
        // Zero is handled apart because an all-zero matrix would give 0 / 0, which is NaN.
        return smallest == 0 ? kInf : largest / smallest;
    }
    const auto inverse = invert(data.data(), rows);
    if (!inverse) return kInf;
    // For [1 1; 0 1] in the 1-norm, the matrix and its inverse [1 -1; 0 1] both have norm 2, so
    // the result is 4.
    const double c = cond_matrix_norm(data.data(), rows, cols, norm) * cond_matrix_norm(inverse->data(), rows, cols, norm);
    // A product that overflowed or became NaN is reported as infinitely ill-conditioned.
    return std::isfinite(c) ? c : kInf;
}

// ---- rcond

template <class Record>
qv::Result<double, RuntimeError> rcond_record(const SolveErrors& e, const Record& a) {
    auto dims = matrix_dims_2d("rcond", a.shape);
    if (!dims) return qv::fail(e.input(std::move(dims).error()));
    const auto [rows, cols] = *dims;
    // Squareness is checked before emptiness, so 0-by-3 is an error here and only 0-by-0 goes on
    // to give Inf.
    if (rows != cols) return qv::fail(e.input("rcond: input must be a square matrix."));
    if (rows == 0) return kInf;
    const auto data = elements(a.data);
    // As in cond_record, this precedes the finiteness test: a lone NaN gives 1, not 0.
    if (data.size() == 1) return modulus(data[0]) == 0 ? 0.0 : 1.0;
    if (!all_finite(data)) return 0.0;
    const std::vector<double> s = QV_TRY(singular_values(e, data.data(), rows, cols));
    double largest = 0, smallest = kInf;
    for (double x : s) {
        if (!std::isfinite(x)) return 0.0;
        largest = std::max(largest, x);
        smallest = std::min(smallest, x);
    }
    // The guard avoids 0 / 0 for a zero matrix. For [1 1; 0 1] the singular values are about 1.618
    // and 0.618, giving 0.382.
    return largest == 0 ? 0.0 : smallest / largest;
}

// ---- rank

template <class Record>
qv::Result<double, RuntimeError> rank_record(const SolveErrors& e, const Record& a, std::optional<double> tolerance) {
    auto dims = matrix_dims_2d("rank", a.shape);
    if (!dims) return qv::fail(e.input(std::move(dims).error()));
    const auto [rows, cols] = *dims;
    if (rows == 0 || cols == 0) return 0.0;
    const auto data = elements(a.data);
    // Not decomposed: with a NaN element no singular value is known; with an infinite one only
    // the largest is, and it is infinite.
    if (any_nan(data)) return 0.0;
    if (!all_finite(data)) return 1.0;
    const std::vector<double> s = QV_TRY(singular_values(e, data.data(), rows, cols));
    // Presence is tested, not the value, so an explicit tolerance of 0 is honoured and does not
    // fall back to the default.
    const double tol = tolerance ? *tolerance : default_svd_tolerance(s, rows, cols);
    // The comparison is strict, so a value equal to the tolerance is not counted. An infinite
    // singular value makes the default tolerance infinite as well, and Inf > Inf is false, hence
    // the second test.
    return static_cast<double>(std::count_if(s.begin(), s.end(), [tol](double x) { return x > tol || std::isinf(x); }));
}

// ---- pinv

template <class Record>
qv::Result<Record, RuntimeError> pinv_record(const SolveErrors& e, const Record& a, std::optional<double> tolerance) {
    using T = typename decltype(a.data)::value_type;
    auto dims = matrix_dims_2d("pinv", a.shape);
    if (!dims) return qv::fail(e.input(std::move(dims).error()));
    const auto [rows, cols] = *dims;
    // Every successful return goes through here, which keeps the swapped extents, cols by rows, in
    // one place.
    const auto build = [&](std::vector<T> x) -> qv::Result<Record, RuntimeError> {
        Built<Record> r = qv::fail(std::string());
        if constexpr (std::is_same_v<Record, Tensor>) {
            r = make_tensor(std::move(x), {cols, rows});
        } else {
            r = marvex_builtins::make_complex_tensor(std::move(x), {cols, rows});
        }
        if (!r) return qv::fail(e.input("pinv: " + r.error()));
        return std::move(r).value();
    };
    if (rows == 0 || cols == 0) return build({});
    const auto data = elements(a.data);
    // Every entry becomes NaN, in both parts for complex elements, because a single non-finite
    // input can affect the whole result.
    if (!all_finite(data)) return build(std::vector<T>(rows * cols, not_a_number<T>()));
    // The default tolerance depends on singular values that exist only once the decomposition has
    // run, so a function is passed instead of a number. With tolerance 10, both singular values of
    // [1 2; 3 4] fall below it and the result is all zeros.
    const auto threshold = [&](std::span<const double> s) {
        return tolerance ? *tolerance : default_svd_tolerance(s, rows, cols);
    };
    auto p = dl::pseudo_inverse(dl::column_major(data.data(), rows, cols), threshold);
    if (!p) return qv::fail(e.input("pinv: " + p.error()));
    return build(std::move(p->x));
}

}  // namespace

}  // namespace spectral_kernels

namespace sk = spectral_kernels;

qv::Result<double, RuntimeError> norm_of(const SolveErrors& e, const HostMatrix& a, NormOrder order, double p) {
    return std::visit([&](const auto& m) { return sk::norm_record(e, m, order, p); }, a);
}

qv::Result<double, RuntimeError> cond_of(const SolveErrors& e, const HostMatrix& a, CondNorm norm) {
    return std::visit([&](const auto& m) { return sk::cond_record(e, m, norm); }, a);
}

qv::Result<double, RuntimeError> rcond_of(const SolveErrors& e, const HostMatrix& a) {
    return std::visit([&](const auto& m) { return sk::rcond_record(e, m); }, a);
}

qv::Result<double, RuntimeError> rank_of(const SolveErrors& e, const HostMatrix& a, std::optional<double> tolerance) {
    return std::visit([&](const auto& m) { return sk::rank_record(e, m, tolerance); }, a);
}

// Real and complex have separate entry points because the result has the operand's own type, where
// the functions above return a double for either.
qv::Result<Tensor, RuntimeError> pinv_real(const SolveErrors& e, const Tensor& a, std::optional<double> tolerance) {
    return sk::pinv_record(e, a, tolerance);
}

qv::Result<ComplexTensor, RuntimeError> pinv_complex(const SolveErrors& e, const ComplexTensor& a,
                                                     std::optional<double> tolerance) {
    return sk::pinv_record(e, a, tolerance);
}

}  // namespace marvex_runtime::builtins::math::linalg::solve
