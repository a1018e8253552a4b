#include "marvex/marvex-runtime/builtins/math/linalg/factor/factor.hpp"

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

constexpr double kTiny = 1e-12;

double modulus(Complex z) { return std::hypot(z.real(), z.imag()); }

// Products and quotients written out, so that no library call handles infinities on the way.
inline Complex mul(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
inline Complex cmul(Complex a, Complex b) {  // conj(a) * b
    return {a.real() * b.real() + a.imag() * b.imag(), a.real() * b.imag() - a.imag() * b.real()};
}
inline Complex quotient(Complex a, Complex b) {
    const double d = b.real() * b.real() + b.imag() * b.imag();
    return {(a.real() * b.real() + a.imag() * b.imag()) / d, (a.imag() * b.real() - a.real() * b.imag()) / d};
}

std::vector<Complex> reserved(uint64_t n) {
    std::vector<Complex> v;
    common::unary::reserve_output(v, n);
    return v;
}

CMatrix identity(uint64_t n) {
    CMatrix m{n, n, reserved(n * n)};
    for (uint64_t j = 0; j < n; ++j)
        for (uint64_t i = 0; i < n; ++i) m.data.push_back(i == j ? Complex(1, 0) : Complex(0, 0));
    return m;
}

qv::Result<std::pair<uint64_t, uint64_t>, RuntimeError> dims_2d(const FactorErrors& e, const Shape& shape) {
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

RuntimeError unsupported(const FactorErrors& e, const Value& v) {
    return e.input(std::string(e.table.builtin()) + ": unsupported input type " + v.fmt_debug() +
                   std::string(e.unsupported_tail));
}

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

qv::Result<CMatrix, RuntimeError> factor_matrix(const FactorErrors& e, Value v) {
    if (v.is<GpuTensorHandle>()) {
        Tensor t = QV_TRY(la::gather_handle(e.table.builtin(), v.as<GpuTensorHandle>(), la::Pending::PassThrough));
        v = Value(std::move(t));
    }
    switch (v.kind()) {
        case Value::Kind::Int: return CMatrix{1, 1, {Complex(la::int_as_double(v.as<marvex_builtins::IntValue>()), 0)}};
        case Value::Kind::Num: return CMatrix{1, 1, {Complex(v.as<double>(), 0)}};
        case Value::Kind::Bool: return CMatrix{1, 1, {Complex(v.as<bool>() ? 1 : 0, 0)}};
        case Value::Kind::Complex:
            if (!e.complex_scalar) return qv::fail(unsupported(e, v));
            return CMatrix{1, 1, {v.as<Complex>()}};
        case Value::Kind::LogicalArray: {
            const Tensor t = Tensor::from_logical(v.as<LogicalArray>());
            const auto [r, c] = QV_TRY(dims_2d(e, t.shape));
            return widen(t.data.vec(), r, c);
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            const auto [r, c] = QV_TRY(dims_2d(e, t.shape));
            return widen(t.data.vec(), r, c);
        }
        case Value::Kind::ComplexTensor: {
            ComplexTensor& t = v.as<ComplexTensor>();
            const auto [r, c] = QV_TRY(dims_2d(e, t.shape));
            return CMatrix{r, c, std::move(t.data.mut())};
        }
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray:
            if (!e.text_input.empty()) return qv::fail(e.input(std::string(e.text_input)));
            return qv::fail(unsupported(e, v));
        default: return qv::fail(unsupported(e, v));
    }
}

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
    for (uint64_t j = 0; j < k_end; ++j) {
        Complex* col = w + j * m;
        for (uint64_t k = j + 1; k < k_end; ++k)
            if (swaps[k] != k) std::swap(col[k], col[swaps[k]]);
    }
    CMatrix lower{m, m, reserved(m * m)};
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
        if (pivot)
            for (uint64_t j = k + 1; j < n; ++j) weight[j] = column_weight(w + j * m, k + 1, m);
    }
    const uint64_t q_cols = economy && m >= n ? n : m;
    CMatrix q{m, q_cols, reserved(m * q_cols)};
    for (uint64_t j = 0; j < q_cols; ++j)
        for (uint64_t i = 0; i < m; ++i) q.data.push_back(i == j ? Complex(1, 0) : Complex(0, 0));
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
            if (!(modulus(d) <= kTiny * tol)) {
                p = i + 1;
                break;
            }
        }
        if (p != 0) break;
        Complex* ri = r.data() + i * n;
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

// ---- eig: the library's complex Schur form, eigenvectors by back-substitution.

namespace {

struct EigCore {
    std::vector<Complex> values;
    std::vector<Complex> vectors;  // n x n, unit columns
};

qv::Result<EigCore, std::string> eig_decompose(const CMatrix& a) {
    const uint64_t n = a.rows;
    // Real data takes the real Schur form, its complex pairs then rotated to triangular form.
    bool real = true;
    for (const Complex& z : a.data) real = real && z.imag() == 0;
    qv::Result<dl::ComplexSchur, std::string> schur = qv::fail(std::string());
    if (real) {
        std::vector<double> re;
        common::unary::reserve_output(re, n * n);
        for (const Complex& z : a.data) re.push_back(z.real());
        schur = dl::complex_schur(dl::column_major(re.data(), n, n));
    } else {
        schur = dl::complex_schur(dl::column_major(a.data.data(), n, n));
    }
    if (!schur) {
        // Non-finite data that the library cannot iterate on: NaN eigenvalues and vectors.
        const bool finite = std::all_of(a.data.begin(), a.data.end(), [](const Complex& z) {
            return std::isfinite(z.real()) && std::isfinite(z.imag());
        });
        if (finite) return qv::fail(std::move(schur).error());
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return EigCore{std::vector<Complex>(n, Complex(nan, 0)), std::vector<Complex>(n * n, Complex(nan, 0))};
    }
    dl::ComplexSchur s = std::move(schur).value();
    const Complex* t = s.t.data();
    EigCore out;
    out.values.reserve(n);
    for (uint64_t k = 0; k < n; ++k) out.values.push_back(t[k + k * n]);
    double norm = 0;  // largest column sum of |T|
    for (uint64_t j = 0; j < n; ++j) {
        double c = 0;
        for (uint64_t i = 0; i <= j; ++i) c += modulus(t[i + j * n]);
        norm = std::max(norm, c);
    }
    // Y upper triangular: column k solves (T - lambda_k I) y = 0 with y(k) = 1.
    std::vector<Complex> y(n * n, Complex(0, 0));
    for (uint64_t k = 0; k < n; ++k) {
        const Complex lk = out.values[k];
        const double small = std::max(DBL_EPSILON * std::max(modulus(lk), norm), DBL_MIN);
        Complex* yk = y.data() + k * n;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt == 1) {
                std::fill(yk, yk + n, Complex(0, 0));
                yk[k] = 1;
            }
            for (uint64_t i = k + 1; i-- > 0;) {
                Complex s = 0;
                for (uint64_t j = i + 1; j <= k; ++j) s += mul(t[i + j * n], yk[j]);
                Complex d = t[i + i * n] - lk;
                if (modulus(d) <= small) {
                    if (i == k && attempt == 0) {
                        yk[i] = 1;
                        continue;
                    }
                    if (s.real() == 0 && s.imag() == 0) continue;
                    d = Complex(small, 0);
                }
                yk[i] = quotient(-s, d);
            }
            double r = 0;
            for (uint64_t i = 0; i <= k; ++i) r += std::norm(yk[i]);
            r = std::sqrt(r);
            if (r > kTiny) {
                for (uint64_t i = 0; i <= k; ++i) yk[i] /= r;
                break;
            }
            if (attempt == 1) {
                std::fill(yk, yk + n, Complex(0, 0));
                yk[k] = 1;
            }
        }
    }
    // X = Q Y, Y upper triangular, in Q's own buffer.
    dl::multiply_upper_right(n, y.data(), s.q.data());
    out.vectors = std::move(s.q);
    for (uint64_t k = 0; k < n; ++k) {
        Complex* x = out.vectors.data() + k * n;
        double r = 0;
        for (uint64_t i = 0; i < n; ++i) r += std::norm(x[i]);
        r = std::sqrt(r);
        if (r > kTiny)
            for (uint64_t i = 0; i < n; ++i) x[i] /= r;
    }
    return out;
}

qv::Result<std::vector<Complex>, std::string> left_vectors(const CMatrix& a, const EigCore& core) {
    const uint64_t n = a.rows;
    std::vector<Complex> w(n * n);
    auto lu = dl::lu_factor(dl::column_major(core.vectors.data(), n, n));
    std::optional<std::vector<Complex>> inverse;
    if (lu && lu->zero_pivot == 0) {
        auto inv = dl::lu_inverse(std::move(lu).value());
        if (inv) inverse = std::move(inv).value();
    }
    if (inverse) {
        for (uint64_t j = 0; j < n; ++j)
            for (uint64_t i = 0; i < n; ++i) w[i + j * n] = std::conj((*inverse)[j + i * n]);
    } else {
        CMatrix ah{n, n, std::vector<Complex>(n * n)};
        for (uint64_t j = 0; j < n; ++j)
            for (uint64_t i = 0; i < n; ++i) ah.data[i + j * n] = std::conj(a.data[j + i * n]);
        EigCore other = QV_TRY(eig_decompose(ah));
        std::vector<bool> taken(n, false);
        for (uint64_t i = 0; i < n; ++i) {
            double best = std::numeric_limits<double>::max();
            std::optional<uint64_t> chosen;
            for (uint64_t j = 0; j < n; ++j) {
                if (taken[j]) continue;
                const Complex mu = other.values[j], l = core.values[i];
                const double dist = std::hypot(mu.real() - l.real(), mu.imag() + l.imag());
                if (dist < best) {
                    best = dist;
                    chosen = j;
                }
            }
            const uint64_t j = chosen.value_or(i);
            taken[j] = true;
            std::copy_n(other.vectors.data() + j * n, n, w.data() + i * n);
        }
    }
    for (uint64_t i = 0; i < n; ++i) {
        Complex s = 0;
        for (uint64_t k = 0; k < n; ++k) s += mul(w[k + i * n], core.vectors[k + i * n]);
        if (std::isfinite(s.real()) && std::isfinite(s.imag()) && modulus(s) > kTiny) {
            const double q = s.real() * s.real() + s.imag() * s.imag();
            for (uint64_t k = 0; k < n; ++k) w[k + i * n] = mul(w[k + i * n], s) / q;
        }
    }
    return w;
}

}  // namespace

qv::Result<std::vector<Value>, RuntimeError> eig_evaluate(const FactorErrors& e, CMatrix a, bool vector, bool left) {
    if (a.rows != a.cols)
        return qv::fail(e.input(std::string(e.table.builtin()) + ": input matrix must be square"));
    const uint64_t n = a.rows;
    std::vector<Value> out;
    if (n == 0) {
        for (int i = 0; i < (left ? 4 : 3); ++i) out.push_back(Value(*make_tensor({}, {0, 0})));
        return out;
    }
    auto core = eig_decompose(a);
    if (!core) return qv::fail(e.internal_error(std::string(e.table.builtin()) + ": " + core.error()));
    bool real = true;
    for (const Complex& l : core->values)
        if (std::abs(l.imag()) > kTiny) real = false;
    CMatrix d{n, 1, core->values};
    CMatrix diag{n, n, std::vector<Complex>(n * n, Complex(0, 0))};
    for (uint64_t k = 0; k < n; ++k) diag.data[k + k * n] = core->values[k];
    if (real) {
        for (Complex& z : d.data) z = z.real();
        for (Complex& z : diag.data) z = z.real();
        out.push_back(QV_TRY(matrix_value(e, d)));
        out.push_back(vector ? out[0] : QV_TRY(matrix_value(e, diag)));
    } else {
        out.push_back(QV_TRY(built(e, marvex_builtins::make_complex_tensor(d.data, {n, 1}))));
        out.push_back(vector ? out[0] : QV_TRY(built(e, marvex_builtins::make_complex_tensor(diag.data, {n, n}))));
    }
    out.push_back(QV_TRY(matrix_value(e, CMatrix{n, n, core->vectors})));
    if (left) {
        auto w = left_vectors(a, *core);
        if (!w)
            return qv::fail(e.internal_error(std::string(e.table.builtin()) +
                                             ": unable to compute left eigenvectors for the requested matrix"));
        out.push_back(QV_TRY(matrix_value(e, CMatrix{n, n, std::move(w).value()})));
    }
    return out;
}

// ---- svd: the library's decomposition, ordered and completed here.

namespace {

template <class T>
T candidate(uint64_t j, uint64_t r, uint64_t p) {
    const double l = static_cast<double>((j + r) % p);
    if constexpr (std::is_same_v<T, double>) {
        return std::sin(l * 1.337);
    } else {
        return T(std::cos(l * 1.137), std::sin(l * 0.911));
    }
}

template <class T>
double abs2(T x) {
    return std::norm(x);
}
inline double conj_of(double x) { return x; }
inline Complex conj_of(Complex x) { return std::conj(x); }

// Columns c.. of the p-by-t matrix q filled with orthonormal vectors (modified Gram-Schmidt).
template <class T>
std::vector<T> orthonormal_completion(std::vector<T> q, uint64_t p, uint64_t c, uint64_t t) {
    if (c >= t) return q;
    if (p == 0) return {};
    q.resize(p * t, T(0));
    uint64_t i = c;
    std::vector<T> v(p);
    auto try_column = [&](auto make) {
        for (uint64_t r = 0; r < p; ++r) v[r] = make(r);
        for (uint64_t col = 0; col < i; ++col) {
            const T* qc = q.data() + col * p;
            T dot(0);
            for (uint64_t r = 0; r < p; ++r) dot += conj_of(qc[r]) * v[r];
            for (uint64_t r = 0; r < p; ++r) v[r] -= qc[r] * dot;
        }
        double nrm = 0;
        for (uint64_t r = 0; r < p; ++r) nrm += abs2(v[r]);
        nrm = std::sqrt(nrm);
        if (!(nrm > 1e-10)) return false;
        for (uint64_t r = 0; r < p; ++r) q[r + i * p] = v[r] / nrm;
        return true;
    };
    for (uint64_t j = 0; i < t && j <= 6 * p; ++j) {
        const bool ok = j < p ? try_column([&](uint64_t r) { return T(r == j ? 1.0 : 0.0); })
                              : try_column([&](uint64_t r) { return candidate<T>(j, r, p); });
        if (ok) ++i;
    }
    for (; i < t; ++i) try_column([&](uint64_t r) { return T(r == i % p ? 1.0 : 0.0); });
    return q;
}

template <class T>
qv::Result<std::vector<Value>, RuntimeError> svd_of(const FactorErrors& e, const std::vector<T>& a, uint64_t m,
                                                    uint64_t n, bool economy, bool vector, bool vectors) {
    const uint64_t k = std::min(m, n);
    std::vector<double> s;
    std::vector<T> u, v;  // m x k and n x k
    // The library refuses NaN data: every singular value and vector is then NaN.
    const bool nan = std::any_of(a.begin(), a.end(), [](const T& x) { return std::isnan(std::abs(x)); });
    if (k > 0 && nan) {
        constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
        s.assign(k, kNaN);
        if (!vectors) {
            if (k == 1) return std::vector<Value>{Value(kNaN)};
            std::vector<Value> out;
            out.push_back(QV_TRY(real_value(e, std::move(s), k, 1)));
            return out;
        }
        u.assign(m * k, T(kNaN));
        v.assign(n * k, T(kNaN));
    }
    if (k > 0 && !nan && !vectors) {
        auto r = dl::singular_values(dl::column_major(a.data(), m, n));
        if (!r) return qv::fail(e.internal_error(std::string(e.table.builtin()) + ": " + r.error()));
        s = std::move(r).value();
        std::stable_sort(s.begin(), s.end(), [](double x, double y) { return x > y; });
        if (k == 1) return std::vector<Value>{Value(s[0])};
        std::vector<Value> out;
        out.push_back(QV_TRY(real_value(e, std::move(s), k, 1)));
        return out;
    }
    if (k > 0 && !nan) {
        auto r = dl::svd(dl::column_major(a.data(), m, n), dl::SvdVectors::Economy);
        if (!r) return qv::fail(e.internal_error(std::string(e.table.builtin()) + ": " + r.error()));
        s = std::move(r->s);
        // The library hands its values largest first; a stable sort keeps them when it does.
        std::vector<uint64_t> order(k);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](uint64_t x, uint64_t y) { return s[x] > s[y]; });
        const bool moved = !std::is_sorted(order.begin(), order.end());
        if (moved) {
            std::vector<double> sorted(k);
            for (uint64_t i = 0; i < k; ++i) sorted[i] = s[order[i]];
            s = std::move(sorted);
        }
        u.reserve(m * k);
        for (uint64_t i = 0; i < k; ++i) {
            const T* col = r->u.data() + order[i] * m;
            u.insert(u.end(), col, col + m);
        }
        // V = (V^H)^H restricted to k columns: V(r, i) = conj(vt(order[i], r)).
        v.reserve(n * k);
        for (uint64_t i = 0; i < k; ++i)
            for (uint64_t row = 0; row < n; ++row) {
                const T x = r->vt[order[i] + row * k];
                if constexpr (std::is_same_v<T, double>) {
                    v.push_back(x);
                } else {
                    v.push_back(std::conj(x));
                }
            }
    }
    const uint64_t v_cols = std::max(k, n);
    v = orthonormal_completion(std::move(v), n, k, n);
    const uint64_t u_cols = (m > n && !economy) ? m : k;
    u = orthonormal_completion(std::move(u), m, k, u_cols);
    if (nan) {
        std::fill(u.begin(), u.end(), T(std::numeric_limits<double>::quiet_NaN()));
        std::fill(v.begin(), v.end(), T(std::numeric_limits<double>::quiet_NaN()));
    }
    std::vector<Value> out;
    if (k == 1) {
        out.push_back(Value(s[0]));
    } else {
        const uint64_t rows = k;
        out.push_back(QV_TRY(real_value(e, s, rows, k == 0 ? 0 : 1)));
    }
    const uint64_t srows = economy ? k : m;
    const uint64_t scols = !economy ? n : (m >= n ? k : n);
    std::vector<double> sm(srows * scols, 0.0);
    for (uint64_t j = 0; j < std::min({srows, scols, k}); ++j) sm[j + j * srows] = s[j];
    out.push_back(QV_TRY(real_value(e, std::move(sm), srows, scols)));
    if (vector) out[1] = out[0];
    if constexpr (std::is_same_v<T, double>) {
        out.push_back(QV_TRY(real_value(e, std::move(u), m, u_cols)));
        out.push_back(QV_TRY(real_value(e, std::move(v), n, v_cols)));
    } else {
        out.push_back(QV_TRY(built(e, marvex_builtins::make_complex_tensor(std::move(u), {m, u_cols}))));
        out.push_back(QV_TRY(built(e, marvex_builtins::make_complex_tensor(std::move(v), {n, v_cols}))));
    }
    return out;
}

}  // namespace

qv::Result<std::vector<Value>, RuntimeError> svd_evaluate(const FactorErrors& e, Value a, bool economy, bool vector,
                                                          bool vectors) {
    if (a.is<GpuTensorHandle>()) {
        Tensor t = QV_TRY(la::gather_handle(e.table.builtin(), a.as<GpuTensorHandle>(), la::Pending::PassThrough));
        a = Value(std::move(t));
    }
    switch (a.kind()) {
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: {
            CMatrix c = QV_TRY(factor_matrix(e, std::move(a)));
            return svd_of(e, c.data, c.rows, c.cols, economy, vector, vectors);
        }
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: {
            Tensor t = a.is<Tensor>() ? std::move(a.as<Tensor>())
                       : a.is<LogicalArray>()
                           ? Tensor::from_logical(a.as<LogicalArray>())
                           : *make_tensor({a.is<bool>()  ? (a.as<bool>() ? 1.0 : 0.0)
                                           : a.is<double>() ? a.as<double>()
                                                            : la::int_as_double(a.as<marvex_builtins::IntValue>())},
                                          {1, 1});
            const auto [m, n] = QV_TRY(dims_2d(e, t.shape));
            return svd_of(e, t.data.vec(), m, n, economy, vector, vectors);
        }
        default: return qv::fail(unsupported(e, a));
    }
}

}  // namespace marvex_runtime::builtins::math::linalg::factor
