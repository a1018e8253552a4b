// filter on the host: the transposed direct form II along every lane, in real arithmetic when the
// coefficients, signal and state are all real, in complex arithmetic otherwise.
//
// Per sample v with state z (z[state_len] reads 0): w = b0 v + z0, y = w, then for k = 1 .. n - 1
// z[k - 1] = (z[k] + bk v) - ak w. Real lanes of short filters keep their state in registers.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/signal/filter_stages.hpp"

namespace marvex_runtime::builtins::math::signal::filter_stages {

namespace host_detail {

// Where a lane's outputs go: appended in order (lanes stored one after another), or stored at
// their strided positions.
struct Append {
    // A reference, so the copies of Append passed by value down to the kernel all extend the same
    // vector.
    std::vector<double>& out;
    // The index is ignored, so the lanes have to be run in storage order, which run_real does when
    // leading is 1.
    void put(size_t, double w) { out.push_back(w); }
};
struct Store {
    double* out;
    void put(size_t i, double w) { out[i] = w; }
};

// One real lane of L samples at x[0], x[stride], ...; z holds the lane's S delays.
template <size_t S, class Out>
void real_lane_fixed(const double* x, size_t L, size_t stride, size_t first, const double* b, const double* a,
                     double* z, Out out) {
    // One slot more than there are delays: zz[S] starts at 0 and is never written by the
    // recursion, so the last delay needs no special case.
    double bb[S + 1], aa[S + 1], zz[S + 1];
    for (size_t k = 0; k <= S; ++k) {
        bb[k] = b[k];
        aa[k] = a[k];
        zz[k] = k < S ? z[k] : 0.0;
    }
    for (size_t m = 0; m < L; ++m) {
        const double v = x[m * stride];
        // The output uses zz[0] before the loop below replaces it.
        const double w = bb[0] * v + zz[0];
        out.put(first + m * stride, w);
        // Going upwards, zz[k] is read before the next step overwrites it. The grouping fixes the
        // rounding, which the tests compare bit for bit. With b = [1 0], a = [1 -0.5] and samples
        // 1 1 1, w is 1, 1.5, 1.75 and the delay goes 0.5, 0.75, 0.875.
        for (size_t k = 1; k <= S; ++k) zz[k - 1] = (zz[k] + bb[k] * v) - aa[k] * w;
    }
    // Hands the delays back to the caller's buffer, from which final_state builds zf.
    for (size_t k = 0; k < S; ++k) z[k] = zz[k];
}

// Picks a kernel with a compile-time delay count for 1 to 8 delays. S must not be 0, a case
// run_real finishes earlier. b and a need S + 1 entries, already divided by a(1).
template <class Out>
void real_lane(const double* x, size_t L, size_t stride, size_t first, const double* b, const double* a, double* z,
               size_t S, Out out) {
    switch (S) {
        case 1: return real_lane_fixed<1>(x, L, stride, first, b, a, z, out);
        case 2: return real_lane_fixed<2>(x, L, stride, first, b, a, z, out);
        case 3: return real_lane_fixed<3>(x, L, stride, first, b, a, z, out);
        case 4: return real_lane_fixed<4>(x, L, stride, first, b, a, z, out);
        case 5: return real_lane_fixed<5>(x, L, stride, first, b, a, z, out);
        case 6: return real_lane_fixed<6>(x, L, stride, first, b, a, z, out);
        case 7: return real_lane_fixed<7>(x, L, stride, first, b, a, z, out);
        case 8: return real_lane_fixed<8>(x, L, stride, first, b, a, z, out);
        default: break;
    }
    // Longer filters: the state in memory, its last entry a permanent 0.
    std::vector<double> zz(z, z + S);
    zz.push_back(0.0);
    for (size_t m = 0; m < L; ++m) {
        const double v = x[m * stride];
        const double w = b[0] * v + zz[0];
        out.put(first + m * stride, w);
        for (size_t k = 1; k <= S; ++k) zz[k - 1] = (zz[k] + b[k] * v) - a[k] * w;
    }
    std::copy_n(zz.begin(), S, z);
}

// The plain formula, with no special treatment of infinities: Inf + 0i times 1 + 0i has the
// imaginary part 1 * 0 + 0 * Inf, which is NaN. Real filters avoid this by going through run_real.
Complex product(Complex p, Complex q) {
    return {p.real() * q.real() - p.imag() * q.imag(), q.real() * p.imag() + q.imag() * p.real()};
}

// State index of delay k of channel (l, t) in arrays of the state's shape.
uint64_t state_position(const FilterArgs& f, uint64_t l, uint64_t k, uint64_t t) {
    // With leading 2 and three delays, delay 2 of channel (1, 1) is at 1 + 2 * (2 + 3 * 1) = 11,
    // the last of 12 entries when trailing is 2.
    return l + f.leading * (k + f.state_len * t);
}

// The state buffer, delay k of channel c at c * state_len + k.
std::vector<Complex> initial_state(const FilterArgs& f) {
    // Value-initialised, so an absent zi means zero delays.
    std::vector<Complex> z(f.state_len * f.channels);
    if (!f.state_given || f.state_values.empty()) return z;
    // Regroups zi so that the delays of one channel lie next to each other. In zi they are leading
    // entries apart, but the kernels take a pointer to S consecutive delays.
    for (uint64_t t = 0; t < f.trailing; ++t)
        for (uint64_t l = 0; l < f.leading; ++l)
            for (uint64_t k = 0; k < f.state_len; ++k)
                z[(t * f.leading + l) * f.state_len + k] = f.state_values[state_position(f, l, k, t)];
    return z;
}

// The inverse of the regrouping in initial_state, giving an array in the order of state_shape.
template <class T>
std::vector<T> final_state(const FilterArgs& f, const std::vector<T>& z) {
    std::vector<T> out(z.size());
    for (uint64_t t = 0; t < f.trailing; ++t)
        for (uint64_t l = 0; l < f.leading; ++l)
            for (uint64_t k = 0; k < f.state_len; ++k)
                out[state_position(f, l, k, t)] = z[(t * f.leading + l) * f.state_len + k];
    return out;
}

RuntimeError builder_error(const std::string& text) {
    return kFilterErrors.message("filter: " + text, kFilterRows[kInternal].identifier);
}

// A single element becomes a scalar and its shape is dropped, so one delay on one channel gives a
// plain number as zf.
Fallible<Value> real_value(std::vector<double> data, const Shape& shape) {
    if (data.size() == 1) return Value(data[0]);
    auto t = make_tensor(std::move(data), shape);
    if (!t) return qv::fail(builder_error(t.error()));
    return Value(std::move(*t));
}

Fallible<Value> complex_value(std::vector<Complex> data, const Shape& shape) {
    if (data.size() == 1) return Value(data[0]);
    auto t = marvex_builtins::make_complex_tensor(std::move(data), shape);
    if (!t) return qv::fail(builder_error(t.error()));
    return Value(std::move(*t));
}

// Expects a non-zero a(1), which filter_host has checked, and inputs that are all real.
Fallible<FilterOutputs> run_real(const FilterArgs& f) {
    const uint64_t n = f.order, S = f.state_len, N = f.signal_count();
    const double a0 = f.denominator.values[0].real();
    // The shorter list is padded with zeros to the filter order. For b = 1 and a = [2 1] this
    // gives b = [0.5 0] and a = [1 0.5].
    std::vector<double> b(n, 0.0), a(n, 0.0);
    for (size_t k = 0; k < f.numerator.values.size(); ++k) b[k] = f.numerator.values[k].real() / a0;
    a[0] = 1.0;
    for (size_t k = 1; k < f.denominator.values.size(); ++k) a[k] = f.denominator.values[k].real() / a0;
    const double* x = f.signal_real.data();
    std::vector<double> y;
    // Reserved but left empty, because the gain loop and Append both push their outputs.
    y.reserve(N);
    // Without delays the filter is a plain gain. state_shape has an extent of 0 along the axis, so
    // zf is an empty array such as 1x0 for a row.
    if (S == 0) {
        for (size_t i = 0; i < N; ++i) y.push_back(b[0] * x[i]);
        Value out = QV_TRY(real_value(std::move(y), f.signal_shape));
        Value zf = QV_TRY(zero_state(f.state_shape));
        return FilterOutputs{std::move(out), std::move(zf)};
    }
    std::vector<double> z;
    z.reserve(S * f.channels);
    // Taking the real part loses nothing, since a complex zi would have set is_complex and led to
    // run_complex.
    for (const Complex& c : initial_state(f)) z.push_back(c.real());
    const uint64_t L = f.padded_shape[f.axis];
    // Lanes without samples leave the delays untouched, so zf then equals the initial state.
    if (L > 0) {
        // With leading 1 each lane is contiguous and the lanes follow one another in storage, so
        // outputs can be appended.
        if (f.leading == 1) {
            for (uint64_t t = 0; t < f.trailing; ++t)
                real_lane(x + L * t, L, 1, L * t, b.data(), a.data(), z.data() + t * S, S, Append{y});
        } else {
            // Strided lanes do not write in order, so Store needs the elements to exist
            // beforehand.
            y.resize(N);
            for (uint64_t t = 0; t < f.trailing; ++t)
                for (uint64_t l = 0; l < f.leading; ++l) {
                    // For a 2x3 signal along dimension 2, leading is 2 and L is 3; the lane l = 1
                    // starts at 1 and visits positions 1, 3 and 5.
                    const uint64_t first = l + f.leading * L * t;
                    real_lane(x + first, L, f.leading, first, b.data(), a.data(), z.data() + (t * f.leading + l) * S, S,
                              Store{y.data()});
                }
        }
    }
    Value zf = QV_TRY(real_value(final_state(f, z), f.state_shape));
    return FilterOutputs{QV_TRY(real_value(std::move(y), f.signal_shape)), std::move(zf)};
}

// The same recursion as run_real with the same padding and state layout, using strided indices for
// every lane instead of choosing between two ways of output.
Fallible<FilterOutputs> run_complex(const FilterArgs& f) {
    const uint64_t n = f.order, S = f.state_len, N = f.signal_count();
    // A scaled complex division: a tiny or huge a(1) still gives finite coefficients.
    const Complex a0 = f.denominator.values[0];
    std::vector<Complex> b(n), a(n);
    for (size_t k = 0; k < f.numerator.values.size(); ++k) b[k] = f.numerator.values[k] / a0;
    a[0] = 1.0;
    for (size_t k = 1; k < f.denominator.values.size(); ++k) a[k] = f.denominator.values[k] / a0;
    // A real signal is widened when another input made the filter complex.
    std::vector<Complex> x =
        f.signal_is_complex ? f.signal_complex.vec() : std::vector<Complex>(f.signal_real.begin(), f.signal_real.end());
    std::vector<Complex> y(N);
    if (S == 0) {
        for (size_t i = 0; i < N; ++i) y[i] = product(b[0], x[i]);
        Value out = QV_TRY(complex_value(std::move(y), f.signal_shape));
        Value zf = QV_TRY(zero_state(f.state_shape));
        return FilterOutputs{std::move(out), std::move(zf)};
    }
    std::vector<Complex> z = initial_state(f);
    const uint64_t L = f.padded_shape[f.axis];
    // One work buffer serves the lanes in turn, so each lane first loads its own delays and
    // restores the closing zero.
    std::vector<Complex> zz(S + 1);
    for (uint64_t t = 0; t < f.trailing && L > 0; ++t)
        for (uint64_t l = 0; l < f.leading; ++l) {
            Complex* lane_state = z.data() + (t * f.leading + l) * S;
            std::copy_n(lane_state, S, zz.begin());
            zz[S] = Complex();
            for (uint64_t m = 0; m < L; ++m) {
                const uint64_t i = l + f.leading * (m + L * t);
                const Complex v = x[i];
                const Complex bv = product(b[0], v);
                const Complex w{bv.real() + zz[0].real(), bv.imag() + zz[0].imag()};
                y[i] = w;
                for (size_t k = 1; k <= S; ++k) {
                    const Complex p = product(b[k], v), q = product(a[k], w);
                    // Real and imaginary parts are each grouped as in the real kernel: delay plus
                    // the b term, then minus the a term.
                    zz[k - 1] = {(zz[k].real() + p.real()) - q.real(), (zz[k].imag() + p.imag()) - q.imag()};
                }
            }
            std::copy_n(zz.begin(), S, lane_state);
        }
    Value zf = QV_TRY(complex_value(final_state(f, z), f.state_shape));
    return FilterOutputs{QV_TRY(complex_value(std::move(y), f.signal_shape)), std::move(zf)};
}

}  // namespace host_detail

// Also used by the device path, where one delay on a single channel has one element and becomes
// the number 0. Shapes with an extent of 0 give an empty tensor.
Fallible<Value> zero_state(const Shape& shape) {
    const uint64_t n = marvex_builtins::element_count(shape);
    if (n == 1) return Value(0.0);
    auto t = make_tensor(std::vector<double>(n, 0.0), shape);
    if (!t) return qv::fail(host_detail::builder_error(t.error()));
    return Value(std::move(*t));
}

// The zero test comes before both evaluations because each divides by a(1). Comparing the parts
// with == also catches negative zero, while a NaN passes and spreads into the outputs.
Fallible<FilterOutputs> filter_host(const FilterArgs& f) {
    const Complex a0 = f.denominator.values[0];
    if (a0.real() == 0 && a0.imag() == 0) return qv::fail(kFilterErrors.row(kDenominatorLeadingZero));
    return f.is_complex ? host_detail::run_complex(f) : host_detail::run_real(f);
}

}  // namespace marvex_runtime::builtins::math::signal::filter_stages
