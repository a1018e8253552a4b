/*
 * Reads the statistics structure S and turns it into a half-width for each evaluation point.
 * read_stats gathers device values, checks that R is n x n and stores it as a flat column-major
 * list of complex numbers. prediction_deltas then solves one triangular system per point and
 * scales the result by normr and df. Both must be given the same n, because it is the stride used
 * to index the flat list.
 */
#include "marvex/marvex-runtime/builtins/math/poly/polyval_stats.hpp"

#include <cmath>
#include <string>

#include "marvex/marvex-gather/gather.hpp"

namespace marvex_runtime::builtins::math::poly {

using marvex_builtins::ComplexTensor;
using marvex_builtins::GpuTensorHandle;
using marvex_builtins::IntValue;
using marvex_builtins::LogicalArray;
using marvex_builtins::RuntimeError;
using marvex_builtins::StructValue;
using marvex_builtins::Tensor;
using marvex_builtins::Value;

namespace {

bool all_small_imaginary(std::span<const Complex> v) {
    for (const Complex& c : v)
        if (!(std::abs(c.imag()) <= 1e-12)) return false;
    return true;
}

RuntimeError plain(std::string text) { return marvex_builtins::new_runtime_error(std::move(text)); }

// The label opens the error text, so one reader serves both df and normr. One-element arrays pass
// as scalars, while complex kinds are refused even if their imaginary part is zero.
Plain<double> read_stats_scalar(const Value& v, std::string_view label) {
    switch (v.kind()) {
        case Value::Kind::Int: return static_cast<double>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::GpuTensor: return read_stats_scalar(QV_TRY(gather_value(v)), label);
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return qv::fail(plain(std::string(label) + " must be real-valued"));
        case Value::Kind::LogicalArray: {
            const auto& l = v.as<LogicalArray>();
            if (l.data.size() != 1) return qv::fail(plain(std::string(label) + " must be a scalar"));
            return l.data[0] ? 1.0 : 0.0;
        }
        case Value::Kind::Tensor: {
            const auto& t = v.as<Tensor>();
            if (t.data.size() != 1) return qv::fail(plain(std::string(label) + " must be a scalar"));
            return t.data[0];
        }
        default: return qv::fail(plain(std::string(label) + " must be a scalar, got " + v.fmt_debug()));
    }
}

}  // namespace

Plain<Stats> read_stats(const Value& v, uint64_t n) {
    if (v.is<GpuTensorHandle>()) return read_stats(QV_TRY(gather_value(v)), n);
    const StructValue* s = v.get_if<StructValue>();
    if (!s)
        return qv::fail(plain(
            "polyval: S input must be the structure returned by polyfit, got " + v.fmt_debug()));
    const Value* fields[3];
    const char* names[3] = {"R", "df", "normr"};
    // The three fields are located before their contents are read, so a missing field is reported
    // ahead of a malformed one.
    for (int i = 0; i < 3; ++i) {
        fields[i] = s->fields.find(names[i]);
        if (!fields[i])
            return qv::fail(plain(std::string("polyval: S input is missing the field '") + names[i] + "'"));
    }
    Value r = QV_TRY(gather_value(*fields[0]));
    Stats st;
    uint64_t cols = 0;
    if (const auto* t = r.get_if<Tensor>()) {
        st.rows = t->rows;
        cols = t->cols;
        for (double d : t->data) st.r.emplace_back(d, 0.0);
    } else if (const auto* c = r.get_if<ComplexTensor>()) {
        st.rows = c->rows;
        cols = c->cols;
        st.r = c->data.vec();
        st.r_real = all_small_imaginary(st.r);
    } else if (const auto* l = r.get_if<LogicalArray>()) {
        // Dimensions come from the shape list here; a missing extent counts as 0 and fails the
        // size check below for n above zero.
        st.rows = !l->shape.empty() ? l->shape[0] : 0;
        cols = l->shape.size() > 1 ? l->shape[1] : 0;
        for (uint8_t b : l->data) st.r.emplace_back(b ? 1.0 : 0.0, 0.0);
    } else {
        return qv::fail(plain("polyval: S.R must be a square numeric matrix matching the coefficient vector length"));
    }
    // prediction_deltas indexes r as k + j * n without further checks and relies on this test.
    if (st.rows != n || cols != n) return qv::fail(plain("polyval: size of S.R must match the coefficient vector"));
    st.df = QV_TRY(read_stats_scalar(*fields[1], "polyval: S.df"));
    st.normr = QV_TRY(read_stats_scalar(*fields[2], "polyval: S.normr"));
    return st;
}

Plain<std::vector<double>> prediction_deltas(const Stats& st, std::span<const Complex> z, uint64_t n) {
    std::vector<double> out(z.size(), 0.0);
    // The negated comparison also catches a NaN df. Without positive degrees of freedom, as in an
    // exact fit, the deltas are zeros and the division by sqrt(df) is avoided.
    if (st.r.empty() || !(st.df > 0.0) || !std::isfinite(st.normr)) return out;
    const double factor = st.normr / std::sqrt(st.df);
    std::vector<Complex> q(n), w(n);
    for (size_t p = 0; p < z.size(); ++p) {
        // Builds the powers of the point from the right, matching the column order of the fit: n =
        // 3 and z = 2 give q = {4, 2, 1}.
        double qr = 1.0, qi = 0.0;
        q[n - 1] = Complex(qr, qi);
        for (uint64_t i = 1; i < n; ++i) {
            const double re = qr * z[p].real() - qi * z[p].imag();
            const double im = z[p].imag() * qr + z[p].real() * qi;
            qr = re;
            qi = im;
            q[n - 1 - i] = Complex(qr, qi);
        }
        // Forward substitution for transpose(R) * w = q, without conjugation. Only the diagonal
        // and the entries above it are read, so whatever R holds below the diagonal has no effect.
        for (uint64_t j = 0; j < n; ++j) {
            double sr = q[j].real(), si = q[j].imag();
            for (uint64_t k = 0; k < j; ++k) {
                const Complex rk = st.r[k + j * n];
                sr -= w[k].real() * rk.real() - w[k].imag() * rk.imag();
                si -= w[k].imag() * rk.real() + w[k].real() * rk.imag();
            }
            const Complex d = st.r[j + j * n];
            if (std::hypot(d.real(), d.imag()) <= 1e-12) return qv::fail(plain("polyval: S.R is singular"));
            const double dd = d.real() * d.real() + d.imag() * d.imag();
            // Complex division: the numerator is multiplied by the conjugate of d and divided by
            // its squared magnitude, which the test above keeps from being zero.
            w[j] = Complex((sr * d.real() + si * d.imag()) / dd, (si * d.real() - sr * d.imag()) / dd);
        }
        double sum = -0.0;
        for (const Complex& wk : w) sum += wk.real() * wk.real() + wk.imag() * wk.imag();
        // The 1 added under the root keeps delta from falling below factor. With n = 1, R = 2,
        // normr = 3 and df = 9, factor is 1, w is 0.5 and delta is sqrt(1.25), about 1.118.
        out[p] = std::sqrt(sum + 1.0) * factor;
    }
    return out;
}

}  // namespace marvex_runtime::builtins::math::poly
