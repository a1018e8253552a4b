/*
 * Brings matrix arguments into one dense complex column-major form, factorises them by LU, QR or
 * Cholesky, and turns the factors back into runtime values. Arguments enter through factor_matrix,
 * which gathers GPU handles and widens real data; the evaluators work on that storage and hand
 * their factors to matrix_value, which returns a real tensor when the imaginary parts are
 * negligible. Failures go through the caller's FactorErrors, so they come out under the calling
 * builtin. The type resolvers stand apart and predict result shapes from argument types alone.
 */
#include "marvex/marvex-runtime/builtins/math/linalg/factor/factor.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/factor/factor_arith.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>

#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/dense_linalg.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"

namespace marvex_runtime::builtins::math::linalg::factor {

namespace {

namespace la = common::linalg;
namespace dl = common::dense_linalg;

std::vector<Complex> reserved(uint64_t n) {
    std::vector<Complex> v;
    common::unary::reserve_output(v, n);
    return v;
}

// Missing dimensions count as 1, so an empty shape is 1-by-1 and {5} is 5-by-1. Three or more are
// refused even when the extra ones are 1, as in {2, 2, 1}.
qv::Result<std::pair<uint64_t, uint64_t>, RuntimeError> dims_2d_of(const FactorErrors& e, const Shape& shape) {
    if (shape.size() > 2) return qv::fail(e.input(std::string(e.table.builtin()) + ": input must be 2-D"));
    const uint64_t rows = shape.empty() ? 1 : shape[0];
    const uint64_t cols = shape.size() < 2 ? 1 : shape[1];
    return std::pair{rows, cols};
}

// Either way a real tensor is widened once, appended into reserved memory.
CMatrix widen(const std::vector<double>& d, uint64_t rows, uint64_t cols) {
    CMatrix m{rows, cols, reserved(rows * cols)};
    for (double x : d) m.data.emplace_back(x, 0.0);
    return m;
}

RuntimeError unsupported_of(const FactorErrors& e, const Value& v) {
    return e.input(std::string(e.table.builtin()) + ": unsupported input type " + v.fmt_debug() +
                   std::string(e.unsupported_tail));
}

// One entry above kTiny makes the whole matrix complex. A NaN imaginary part fails the > test, so
// it counts only when nan_is_complex asks for it; otherwise it is no reason for matrix_value to
// keep the result complex.
bool has_complex_part(const std::vector<Complex>& d, bool nan_is_complex) {
    for (const Complex& z : d) {
        const double a = std::abs(z.imag());
        if (a > kTiny || (nan_is_complex && std::isnan(a))) return true;
    }
    return false;
}

qv::Result<Value, RuntimeError> built(const FactorErrors& e, Built<Tensor> t) {
    if (!t) return qv::fail(e.internal_error(std::string(e.table.builtin()) + ": " + t.error()));
    return Value(std::move(t).value());
}
qv::Result<Value, RuntimeError> built(const FactorErrors& e, Built<ComplexTensor> t) {
    if (!t) return qv::fail(e.internal_error(std::string(e.table.builtin()) + ": " + t.error()));
    return Value(std::move(t).value());
}

// Turns the zero-based permutation into one-based indices: {2, 0, 1} becomes the column 3, 1, 2.
Value index_column(const std::vector<uint64_t>& perm) {
    std::vector<double> d;
    common::unary::reserve_output(d, perm.size());
    for (uint64_t p : perm) d.push_back(static_cast<double>(p + 1));
    return Value(*make_tensor(std::move(d), {perm.size(), 1}));
}

// The n-by-n matrix with a 1 at (row_of(k), col_of(k)) for every k.
template <class At>
Value permutation_matrix(uint64_t n, At at) {
    std::vector<double> d(n * n, 0.0);
    for (uint64_t k = 0; k < n; ++k) {
        const auto [i, j] = at(k);
        d[i + j * n] = 1.0;
    }
    return Value(*make_tensor(std::move(d), {n, n}));
}

}  // namespace

// Normalises an accepted argument to a CMatrix. Owning v lets complex tensor storage be moved out
// instead of copied; real and logical data are widened into new storage.
qv::Result<CMatrix, RuntimeError> factor_matrix(const FactorErrors& e, Value v) {
    // Must run before the switch: it replaces the handle with the gathered tensor, which then
    // takes the Tensor case like host data.
    if (v.is<GpuTensorHandle>()) {
        Tensor t = QV_TRY(la::gather_handle(e.table.builtin(), v.as<GpuTensorHandle>(), la::Pending::PassThrough));
        v = Value(std::move(t));
    }
    switch (v.kind()) {
        case Value::Kind::Int: return CMatrix{1, 1, {Complex(la::int_as_double(v.as<marvex_builtins::IntValue>()), 0)}};
        case Value::Kind::Num: return CMatrix{1, 1, {Complex(v.as<double>(), 0)}};
        case Value::Kind::Bool: return CMatrix{1, 1, {Complex(v.as<bool>() ? 1 : 0, 0)}};
        case Value::Kind::Complex:
            if (!e.complex_scalar) return qv::fail(unsupported_of(e, v));
            return CMatrix{1, 1, {v.as<Complex>()}};
        case Value::Kind::LogicalArray: {
            const Tensor t = Tensor::from_logical(v.as<LogicalArray>());
            const auto [r, c] = QV_TRY(dims_2d_of(e, t.shape));
            return widen(t.data.vec(), r, c);
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            const auto [r, c] = QV_TRY(dims_2d_of(e, t.shape));
            return widen(t.data.vec(), r, c);
        }
        case Value::Kind::ComplexTensor: {
            ComplexTensor& t = v.as<ComplexTensor>();
            const auto [r, c] = QV_TRY(dims_2d_of(e, t.shape));
            return CMatrix{r, c, std::move(t.data).take()};
        }
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray:
            if (!e.text_input.empty()) return qv::fail(e.input(std::string(e.text_input)));
            return qv::fail(unsupported_of(e, v));
        default: return qv::fail(unsupported_of(e, v));
    }
}

// The choice is made for the whole matrix: either the complex data is kept in full, or the
// imaginary parts are discarded and a real tensor is built. An empty matrix comes out real.
BuiltinResult matrix_value(const FactorErrors& e, const CMatrix& m, bool nan_is_complex) {
    if (has_complex_part(m.data, nan_is_complex)) return built(e, marvex_builtins::make_complex_tensor(m.data, {m.rows, m.cols}));
    std::vector<double> re;
    common::unary::reserve_output(re, m.data.size());
    for (const Complex& z : m.data) re.push_back(z.real());
    return built(e, make_tensor(std::move(re), {m.rows, m.cols}));
}

BuiltinResult real_value(const FactorErrors& e, std::vector<double> data, uint64_t rows, uint64_t cols) {
    return built(e, make_tensor(std::move(data), {rows, cols}));
}

// Only ASCII letters are lower-cased, after trimming, so " Vector " gives "vector". A value with
// no scalar text gives nullopt, which callers report in their own words.
std::optional<std::string> option_word(const Value& v) {
    auto text = value_to_scalar_string(v);
    if (!text) return std::nullopt;
    std::string t(trim_unicode_space(*text));
    for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return t;
}

std::vector<Value> values_of_handles(std::initializer_list<GpuTensorHandle> handles) {
    std::vector<Value> v;
    for (const GpuTensorHandle& h : handles) v.push_back(Value(h));
    return v;
}

BuiltinResult output_list(const FactorErrors& e, std::vector<Value> values) {
    // Read before the call because values is moved in the same argument list, whose evaluation
    // order is unspecified.
    const uint64_t n = values.size();
    auto list = common::make_output_list(n, std::move(values));
    if (!list) return qv::fail(e.internal_error(std::string(e.table.builtin()) + ": " + list.error()));
    return std::move(list).value();
}

// ---- Type resolvers

namespace {

using marvex_builtins::Dim;
using marvex_builtins::Dims;

// The shape of a tensor or logical-array type: none when open (or another kind).
const std::optional<Dims>* array_shape(const Type& t) {
    if (const auto* x = t.get_if<Type::Tensor>()) return &x->shape;
    if (const auto* x = t.get_if<Type::Logical>()) return &x->shape;
    return nullptr;
}

bool scalar_type(const Type& t) {
    return t.kind() == Type::Kind::Int || t.kind() == Type::Kind::Num || t.kind() == Type::Kind::Bool;
}

Dim dim_at(const Dims& d, size_t i) { return i < d.size() ? d[i] : Dim(1); }

Type column_type(Dim rows) {
    if (rows && *rows == 1) return Type::Num{};
    return Type::tensor_with_shape({rows, Dim(1)});
}

}  // namespace

Type qr_type_resolver(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    if (scalar_type(args[0])) return Type::Num{};
    // Two kinds of unknown follow: a null pointer means the type is not an array, giving Any,
    // while an empty optional means an array of unknown shape, giving a Tensor without one.
    const auto* shape = array_shape(args[0]);
    if (!shape) return Type::Any{};
    if (!*shape) return Type::Tensor{std::nullopt};
    const Dims& d = **shape;
    bool known = true;
    uint64_t product = 1;
    for (const Dim& x : d) {
        known = known && x.has_value();
        if (x) product *= *x;
    }
    if (known && product == 1) return Type::Num{};
    // With a second argument the result's size is not predicted: the rank is kept, at least 2, and
    // the dimensions are left open.
    if (args.size() > 1) return Type::tensor_with_shape(Dims(std::max<size_t>(2, d.size()), std::nullopt));
    const Dim r = dim_at(d, 0), c = dim_at(d, 1);
    if (r && c && *r * *c == 1) return Type::Num{};
    return Type::tensor_with_shape({r, c});
}

Type eig_type_resolver(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    if (scalar_type(args[0])) return Type::Num{};
    const auto* shape = array_shape(args[0]);
    if (!shape) return Type::Any{};
    if (!*shape) return Type::Tensor{std::nullopt};
    return column_type(dim_at(**shape, 0));
}

// The result is as long as the shorter side: a 5-by-3 argument gives 3-by-1. If either side is
// unknown the length is left open, since the smaller cannot be told.
Type svd_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    if (scalar_type(args[0])) return Type::Num{};
    const auto* shape = array_shape(args[0]);
    if (!shape) return Type::Any{};
    if (!*shape) return Type::Tensor{std::nullopt};
    const Dim r = dim_at(**shape, 0), c = dim_at(**shape, 1);
    return column_type(r && c ? Dim(std::min(*r, *c)) : Dim());
}

// ---- lu: Doolittle elimination with partial row pivoting, in place, column-major.

qv::Result<std::vector<Value>, RuntimeError> lu_evaluate(const FactorErrors& e, CMatrix a, bool permuted_lower) {
    // For [1 2; 3 4] the first step picks 3 as pivot and swaps the rows, stores the multiplier
    // 1/3, and updates 2 - (1/3)*4 = 2/3. So L is [1 0; 1/3 1], U is [3 4; 0 2/3] and perm is {1,
    // 0}, with P*A = L*U.
    const uint64_t m = a.rows, n = a.cols, k_end = std::min(m, n);
    Complex* w = a.data.data();
    std::vector<uint64_t> perm(m);
    std::iota(perm.begin(), perm.end(), 0);
    // The row interchanges of each step, applied to a column when the elimination reaches it, and to
    // the stored multipliers at the end (each column read contiguously; the values are those of
    // interchanging whole rows at once).
    std::vector<uint64_t> swaps(k_end);
    for (uint64_t k = 0; k < k_end; ++k) {
        Complex* ck = w + k * m;
        double best = 0;
        uint64_t r = k;
        for (uint64_t i = k; i < m; ++i) {
            const double mag = ck[i].imag() == 0 ? std::abs(ck[i].real()) : modulus(ck[i]);
            // Strictly greater, so the first of equal magnitudes wins and a NaN never does. If
            // nothing beats 0, r stays k and no swap happens.
            if (mag > best) {
                best = mag;
                r = i;
            }
        }
        swaps[k] = r;
        if (r != k) {
            std::swap(ck[k], ck[r]);
            std::swap(perm[k], perm[r]);
        }
        // Only an exactly zero (or NaN) pivot column is passed over.
        const bool eliminate = best != 0;
        if (eliminate) {
            const Complex p = ck[k];
            for (uint64_t i = k + 1; i < m; ++i) ck[i] = quotient(ck[i], p);
        } else {
            for (uint64_t i = k + 1; i < m; ++i) ck[i] = 0;
        }
        // Rank-one update, column by column over contiguous rows.
        const double* f = reinterpret_cast<const double*>(ck);
        for (uint64_t j = k + 1; j < n; ++j) {
            Complex* col = w + j * m;
            // Brings this column up to date with step k's interchange; it must come before ur and
            // ui are read, since the swap decides what row k holds.
            if (r != k) std::swap(col[k], col[r]);
            if (!eliminate) continue;
            double* cj = reinterpret_cast<double*>(col);
            const double ur = cj[2 * k], ui = cj[2 * k + 1];
            for (uint64_t i = k + 1; i < m; ++i) {
                const double fr = f[2 * i], fi = f[2 * i + 1];
                cj[2 * i] = cj[2 * i] - (fr * ur - fi * ui);
                cj[2 * i + 1] = cj[2 * i + 1] - (fr * ui + fi * ur);
            }
        }
    }
    // The multipliers in column j were stored after interchange j, so only the later interchanges
    // are still due, in ascending order.
    for (uint64_t j = 0; j < k_end; ++j) {
        Complex* col = w + j * m;
        for (uint64_t k = j + 1; k < k_end; ++k)
            if (swaps[k] != k) std::swap(col[k], col[swaps[k]]);
    }
    CMatrix lower{m, m, reserved(m * m)};
    // L is square even when A is not: for a 4-by-2 matrix the last two columns are those of the
    // identity.
    for (uint64_t j = 0; j < m; ++j)
        for (uint64_t i = 0; i < m; ++i)
            lower.data.push_back(i == j ? Complex(1, 0) : (i > j && j < k_end ? w[i + j * m] : Complex(0, 0)));
    if (permuted_lower) {
        // P^T L: row i of L goes to row perm[i].
        std::vector<Complex> moved(m * m);
        for (uint64_t j = 0; j < m; ++j)
            for (uint64_t i = 0; i < m; ++i) moved[perm[i] + j * m] = lower.data[i + j * m];
        lower.data = std::move(moved);
    }
    CMatrix upper{m, n, reserved(m * n)};
    for (uint64_t j = 0; j < n; ++j)
        for (uint64_t i = 0; i < m; ++i) upper.data.push_back(i <= j ? w[i + j * m] : Complex(0, 0));
    std::vector<Value> out;
    // The slot order is the packed factors, L, U, P and the one-based index column. P has its ones
    // at (i, perm[i]), which makes P*A = L*U.
    out.push_back(QV_TRY(matrix_value(e, a)));
    out.push_back(QV_TRY(matrix_value(e, lower)));
    out.push_back(QV_TRY(matrix_value(e, upper)));
    out.push_back(permutation_matrix(m, [&](uint64_t i) { return std::pair{i, perm[i]}; }));
    out.push_back(index_column(perm));
    return out;
}

// ---- qr: Householder reflections, with column pivoting on request.

namespace {

// Applies I - tau v v^H (v(0) = 1 implied, v below in `v`) to rows k.. of column c (length m).
inline void reflect(Complex* c, const Complex* v, uint64_t k, uint64_t m, Complex tau) {
    // s is v^H c, starting from c[k] because v(0) = 1 is not stored. It must be complete before c
    // is changed.
    Complex s = c[k];
    for (uint64_t i = k + 1; i < m; ++i) s += cmul(v[i], c[i]);
    const Complex t = mul(tau, s);
    c[k] -= t;
    for (uint64_t i = k + 1; i < m; ++i) c[i] -= mul(v[i], t);
}

double column_weight(const Complex* c, uint64_t from, uint64_t m) {
    double s = 0;
    for (uint64_t i = from; i < m; ++i) s += c[i].real() * c[i].real() + c[i].imag() * c[i].imag();
    return s;
}

}  // namespace

qv::Result<std::vector<Value>, RuntimeError> qr_evaluate(const FactorErrors& e, CMatrix a, bool economy, bool pivot) {
    const uint64_t m = a.rows, n = a.cols, r_end = std::min(m, n);
    Complex* w = a.data.data();
    std::vector<Complex> tau(r_end);
    std::vector<uint64_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    std::vector<double> weight;
    if (pivot) {
        weight.resize(n);
        for (uint64_t j = 0; j < n; ++j) weight[j] = column_weight(w + j * m, 0, m);
    }
    for (uint64_t k = 0; k < r_end; ++k) {
        if (pivot) {
            uint64_t best = k;
            for (uint64_t j = k + 1; j < n; ++j)
                if (!(weight[best] > weight[j])) best = j;
            if (best != k) {
                // Whole columns move, including the finished rows of R above k, so that R stays in
                // step with perm.
                std::swap_ranges(w + k * m, w + (k + 1) * m, w + best * m);
                std::swap(weight[k], weight[best]);
                std::swap(perm[k], perm[best]);
            }
        }
        Complex* x = w + k * m;
        const Complex x0 = x[k];
        const double s = column_weight(x, k + 1, m);
        const double ax0 = modulus(x0);
        Complex t = 0;
        if (s == 0 && x0.real() >= 0 && x0.imag() == 0) {
            // Already upper triangular with a non-negative diagonal: no reflection.
        } else {
            // alpha is opposite in phase to x0, so x0 - alpha adds magnitudes and does not cancel.
            // For the column (3, 4): nu = 5, alpha = -5, t = 1.6, d = 8 and the stored v entry is
            // 0.5; reflecting gives (-5, 0). As t = 1 + |x0|/nu is real up to rounding, the
            // reflection is its own inverse, and the same tau serves for both R and Q.
            const Complex phase = ax0 == 0 ? Complex(1, 0) : Complex(x0.real() / ax0, x0.imag() / ax0);
            const double nu = std::sqrt(s + ax0 * ax0);
            const Complex alpha(-nu * phase.real(), -nu * phase.imag());
            t = modulus(alpha) == 0 ? Complex(0, 0) : quotient(alpha - x0, alpha);
            const Complex d = x0 - alpha;
            if (modulus(d) == 0) {
                for (uint64_t i = k + 1; i < m; ++i) x[i] = 0;
            } else {
                for (uint64_t i = k + 1; i < m; ++i) x[i] = quotient(x[i], d);
            }
            x[k] = alpha;
        }
        tau[k] = t;
        if (!(t.real() == 0 && t.imag() == 0)) {
            for (uint64_t j = k + 1; j < n; ++j) reflect(w + j * m, x, k, m, t);
        }
        // The weights are recomputed from the remaining rows, not reduced by subtraction, so no
        // rounding error builds up in them from step to step.
        if (pivot)
            for (uint64_t j = k + 1; j < n; ++j) weight[j] = column_weight(w + j * m, k + 1, m);
    }
    // Economy changes the sizes only for m > n: a 5-by-3 matrix gives Q 5-by-3 and R 3-by-3, while
    // a 3-by-5 one keeps Q 3-by-3 and R 3-by-5.
    const uint64_t q_cols = economy && m >= n ? n : m;
    CMatrix q{m, q_cols, reserved(m * q_cols)};
    for (uint64_t j = 0; j < q_cols; ++j)
        for (uint64_t i = 0; i < m; ++i) q.data.push_back(i == j ? Complex(1, 0) : Complex(0, 0));
    // Builds Q from the identity by applying the reflections last to first. In that order the
    // columns before k are still unit vectors with zeros from row k down, so starting at j = k
    // loses nothing. The k-- > 0 test counts an unsigned index down to 0 inclusive.
    for (uint64_t k = r_end; k-- > 0;) {
        if (tau[k].real() == 0 && tau[k].imag() == 0) continue;
        const Complex* v = w + k * m;
        for (uint64_t j = k; j < q_cols; ++j) reflect(q.data.data() + j * m, v, k, m, tau[k]);
    }
    const uint64_t r_rows = economy && m >= n ? n : m;
    CMatrix r{r_rows, n, reserved(r_rows * n)};
    for (uint64_t j = 0; j < n; ++j)
        for (uint64_t i = 0; i < r_rows; ++i) r.data.push_back(i <= j ? w[i + j * m] : Complex(0, 0));
    std::vector<Value> out;
    out.push_back(QV_TRY(matrix_value(e, q, true)));
    out.push_back(QV_TRY(matrix_value(e, r, true)));
    out.push_back(permutation_matrix(n, [&](uint64_t j) { return std::pair{perm[j], j}; }));
    out.push_back(index_column(perm));
    return out;
}

// ---- chol: column-oriented factorisation with the Hermitian test of each column.

qv::Result<CholResult, RuntimeError> chol_evaluate(const FactorErrors& e, CMatrix a, bool lower) {
    // Computes the upper R with R^H R = A. The values come from A's upper triangle and diagonal;
    // the lower one is read just for the Hermitian test. For [4 2; 2 5]: R(1,1) = 2, R(1,2) = 2/2
    // = 1, R(2,2) = sqrt(5 - 1) = 2.
    if (a.rows != a.cols)
        return qv::fail(e.input(std::string(e.table.builtin()) + ": input matrix must be square"));
    const uint64_t n = a.rows;
    const Complex* w = a.data.data();
    std::vector<Complex> r(n * n, Complex(0, 0));
    uint64_t p = 0;
    for (uint64_t i = 0; i < n && p == 0; ++i) {
        for (uint64_t j = 0; j < i; ++j) {
            const Complex u = w[j + i * n], l = w[i + j * n];
            const Complex d(u.real() - l.real(), u.imag() + l.imag());
            double tol = 1.0;
            for (double mag : {modulus(u), modulus(l)})
                if (mag > tol) tol = mag;
            // The tolerance is relative, with a floor of 1 on the scale; the negated <= makes a
            // NaN fail the test.
            if (!(modulus(d) <= kTiny * tol)) {
                p = i + 1;
                break;
            }
        }
        if (p != 0) break;
        Complex* ri = r.data() + i * n;
        // Column i is solved top down: row k needs the rows above it in this column and the
        // finished column k.
        for (uint64_t k = 0; k <= i; ++k) {
            const Complex* rk = r.data() + k * n;
            double sr = w[k + i * n].real(), si = w[k + i * n].imag();
            for (uint64_t q = 0; q < k; ++q) {
                sr -= rk[q].real() * ri[q].real() + rk[q].imag() * ri[q].imag();
                si -= rk[q].real() * ri[q].imag() - rk[q].imag() * ri[q].real();
            }
            if (k < i) {
                ri[k] = quotient(Complex(sr, si), rk[k]);
            } else if (std::isfinite(sr) && std::isfinite(si) && sr > 0 &&
                       std::abs(si) <= kTiny * std::max(std::abs(sr), 1.0)) {
                ri[i] = Complex(std::sqrt(sr), 0);
            } else {
                // p is the one-based failing column: [1 2; 2 1] gives the pivot 1 - 4 = -3 at i =
                // 1, so p = 2.
                p = i + 1;
                break;
            }
        }
    }
    if (p != 0)
        for (uint64_t c = p - 1; c < n; ++c)
            for (uint64_t row = p - 1; row <= c; ++row) r[row + c * n] = 0;
    CMatrix f{n, n, {}};
    if (lower) {
        f.data = reserved(n * n);
        for (uint64_t j = 0; j < n; ++j)
            for (uint64_t i = 0; i < n; ++i) f.data.push_back(std::conj(r[j + i * n]));
    } else {
        f.data = std::move(r);
    }
    CholResult out;
    if (n == 1) {
        const Complex z = f.data[0];
        out.factor = std::abs(z.imag()) > kTiny ? Value(z) : Value(z.real());
    } else {
        out.factor = QV_TRY(matrix_value(e, f));
    }
    out.p = p;
    return out;
}

qv::Result<std::pair<uint64_t, uint64_t>, RuntimeError> dims_2d(const FactorErrors& e, const Shape& shape) {
    return dims_2d_of(e, shape);
}
RuntimeError unsupported(const FactorErrors& e, const Value& v) { return unsupported_of(e, v); }
// Unlike matrix_value, this builds a complex tensor without looking at the imaginary parts.
BuiltinResult complex_value(const FactorErrors& e, std::vector<Complex> data, uint64_t rows, uint64_t cols) {
    return built(e, marvex_builtins::make_complex_tensor(std::move(data), {rows, cols}));
}

}  // namespace marvex_runtime::builtins::math::linalg::factor
