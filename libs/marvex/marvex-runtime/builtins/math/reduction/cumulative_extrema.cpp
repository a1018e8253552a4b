// Running maxima and minima with their lane positions: host kernels, device path, output packing.
#include <cmath>
#include <complex>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/cumulative.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/extrema.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/lanes.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::math::reduction {

namespace cumulative_extrema_internal {

// The kernels write this NaN in place of an input NaN, so the sign and payload bits of the input's
// NaN do not carry into the results.
constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();

// The two outputs of one scan, m for the running extrema and i for their one-based positions along
// the scanned dimension. The early returns for an empty input or a dimension beyond the shape fill
// i with ones instead.
struct Pair {
    Value m;
    Value i;
};

// Lanes of a block advance together; the previous position's outputs carry each lane's state: in
// include mode a NaN there is the first missing element, in omit mode no extremum yet.
template <bool IsMax, bool Omit>
void extremum_lines(const double* x, double* m, double* idx, const LaneLayout& g, bool reverse) {
    // s is the distance in memory between neighbours of one lane and l is the lane length, so
    // element k of lane j in block b sits at b * s * l + k * s + j.
    const uint64_t s = g.before, l = g.length;
    for (uint64_t b = 0; b < g.after; ++b) {
        const uint64_t base = b * s * l;
        // k is unsigned, and a reverse scan wraps it below zero after its last step. That value is
        // not used, because n ends the loop rather than k.
        uint64_t k = reverse ? l - 1 : 0;
        for (uint64_t n = 0; n < l; ++n, k = reverse ? k - 1 : k + 1) {
            // Positions are one-based and count from the front in both directions: a reverse
            // maximum of [1 3 2] reports [2 2 3].
            const double p = static_cast<double>(k + 1);
            const double* xk = x + base + k * s;
            double* mk = m + base + k * s;
            double* ik = idx + base + k * s;
            // The first scanned position has no predecessor to read, so it seeds the state that
            // later positions build on.
            if (n == 0) {
                for (uint64_t j = 0; j < s; ++j) {
                    // NaN is the one value that differs from itself.
                    const bool nan = xk[j] != xk[j];
                    mk[j] = nan ? kQuietNaN : xk[j];
                    // A lone NaN gets position 1 in include mode, where it is the result, but a
                    // NaN position in omit mode, where no extremum has been found yet.
                    ik[j] = nan && Omit ? kQuietNaN : p;
                }
                continue;
            }
            // The predecessor follows scan order, so in reverse it is the next higher index.
            const uint64_t prev_k = reverse ? k + 1 : k - 1;
            const double* mp = m + base + prev_k * s;
            const double* ip = idx + base + prev_k * s;
            for (uint64_t j = 0; j < s; ++j) {
                const double v = xk[j], cur = mp[j];
                // The strict comparison lets the earliest scanned of equal values keep its
                // position, so [2 2 1] gives [1 1 1]. In include mode a NaN in cur blocks every
                // later take: [1 NaN 3] yields [1 NaN NaN] at positions [1 2 2]. In omit mode a
                // NaN in cur accepts the first real number.
                const bool take = Omit ? (v == v && (cur != cur || (IsMax ? v > cur : v < cur)))
                                       : (cur == cur && (v != v || (IsMax ? v > cur : v < cur)));
                mk[j] = take ? (v == v ? v : kQuietNaN) : cur;
                ik[j] = take ? p : ip[j];
            }
        }
    }
}

// Ordering by the square gives the order of the magnitudes without a square root. The fused step
// rounds the real square and the sum together.
double squared_magnitude(std::complex<double> z) {
    return std::fma(z.real(), z.real(), z.imag() * z.imag());
}

// Tells whether x should replace cur. Both must be free of NaN, which the caller checks first.
// Full ties return false, so the earlier element stays.
bool complex_better(std::complex<double> cur, std::complex<double> x, bool is_max) {
    const double a = squared_magnitude(cur), b = squared_magnitude(x);
    if (a != b) return is_max ? b > a : b < a;
    // Equal magnitudes are settled by angle. 3+4i and 5+0i both square to 25, and the angles are
    // about 0.93 and 0, so a maximum prefers 3+4i and a minimum 5+0i.
    const double ta = std::atan2(cur.imag(), cur.real()), tb = std::atan2(x.imag(), x.real());
    return is_max ? tb > ta : tb < ta;
}

// Follows the same rules as extremum_lines, but finishes one lane before starting the next and
// holds the lane's state in locals instead of reading it back from the outputs.
void complex_extremum_lines(const std::complex<double>* x, std::complex<double>* m, double* idx, const LaneLayout& g,
                            bool reverse, bool omit, bool is_max) {
    const uint64_t s = g.before, l = g.length;
    const std::complex<double> nan_z{kQuietNaN, kQuietNaN};
    for (uint64_t b = 0; b < g.after; ++b) {
        for (uint64_t j = 0; j < s; ++j) {
            std::complex<double> best = nan_z;
            double pos = kQuietNaN;
            // has is set once a real extremum exists. missing_seen is set only in include mode and
            // then freezes the lane, since both branches below require it to be false.
            bool has = false, missing_seen = false;
            for (uint64_t n = 0; n < l; ++n) {
                const uint64_t k = reverse ? l - 1 - n : n;
                const uint64_t at = b * s * l + j + k * s;
                // One NaN part is enough to make the whole number missing.
                const bool missing = std::isnan(x[at].real()) || std::isnan(x[at].imag());
                if (!missing_seen && missing && !omit) {
                    missing_seen = true;
                    // Both parts become NaN, so complex(2, NaN) comes out as complex(NaN, NaN).
                    best = nan_z;
                    pos = static_cast<double>(k + 1);
                } else if (!missing_seen && !missing && (!has || complex_better(best, x[at], is_max))) {
                    has = true;
                    best = x[at];
                    pos = static_cast<double>(k + 1);
                }
                // The state is written at every step, even when nothing was taken. Leading missing
                // elements in omit mode therefore yield NaN with a NaN position.
                m[at] = best;
                idx[at] = pos;
            }
        }
    }
}

// Positions for an input that is returned unchanged: each element is its own extremum, at position
// 1. A count of zero gives an empty index of the same shape.
qv::Result<Value, RuntimeError> ones_like_shape(const Shape& shape, uint64_t count, const BuiltinErrors& errors) {
    auto t = marvex_builtins::make_tensor(std::vector<double>(count, 1.0), shape);
    if (!t) return qv::fail(errors.row(kCumInternal, t.error()));
    return common::tensor::tensor_result_into_value(std::move(*t));
}

qv::Result<Value, RuntimeError> index_value(std::vector<double> idx, const Shape& shape, const BuiltinErrors& errors) {
    auto t = marvex_builtins::make_tensor(std::move(idx), shape);
    if (!t) return qv::fail(errors.row(kCumInternal, t.error()));
    return common::tensor::tensor_result_into_value(std::move(*t));
}

// Scans a real host tensor. The data are copied into new buffers, so t itself is left as it was.
qv::Result<Pair, RuntimeError> extremum_tensor(const Tensor& t, const CumulativeOptions& o, bool is_max,
                                               const BuiltinErrors& errors) {
    // The dimension is one-based here, and the first non-singleton one is used when the caller
    // gave none.
    const uint64_t dim = o.dim.value_or(first_non_singleton_dim(t.shape));
    const size_t n = t.data.size();
    // Nothing is scanned in these cases, so a NaN stays as it is even in omit mode: [NaN 2] along
    // dimension 3 returns [NaN 2] with positions [1 1].
    if (n == 0 || dim > t.shape.size()) {
        Value m = QV_TRY(common::tensor::tensor_result_into_value(t));
        Value ones = QV_TRY(ones_like_shape(t.shape, n, errors));
        return Pair{std::move(m), std::move(ones)};
    }
    // The kernel writes every element, and reads back only positions it has already written, so
    // the buffers need no particular starting content.
    std::vector<double> m = marvex_builtins::sized_buffer<double>(n), idx = marvex_builtins::sized_buffer<double>(n);
    const LaneLayout g = lane_layout(t.shape, dim);
    const double* x = t.data.data();
    // Direction stays a run-time argument, while the two mode flags choose a template instance,
    // which keeps them out of the inner loop's run-time tests.
    if (is_max) {
        o.omit_nan ? extremum_lines<true, true>(x, m.data(), idx.data(), g, o.reverse)
                   : extremum_lines<true, false>(x, m.data(), idx.data(), g, o.reverse);
    } else {
        o.omit_nan ? extremum_lines<false, true>(x, m.data(), idx.data(), g, o.reverse)
                   : extremum_lines<false, false>(x, m.data(), idx.data(), g, o.reverse);
    }
    auto mt = marvex_builtins::make_tensor(std::move(m), t.shape);
    if (!mt) return qv::fail(errors.row(kCumInternal, mt.error()));
    Value mv = QV_TRY(common::tensor::tensor_result_into_value(std::move(*mt)));
    Value index = QV_TRY(index_value(std::move(idx), t.shape, errors));
    return Pair{std::move(mv), std::move(index)};
}

// Complex counterpart of extremum_tensor, with the same early return and the same one-based
// dimension.
qv::Result<Pair, RuntimeError> extremum_complex(const ComplexTensor& t, const CumulativeOptions& o, bool is_max,
                                                const BuiltinErrors& errors) {
    const uint64_t dim = o.dim.value_or(first_non_singleton_dim(t.shape));
    const size_t n = t.data.size();
    if (n == 0 || dim > t.shape.size()) {
        Value m = QV_TRY(common::tensor::complex_tensor_into_value(t));
        Value ones = QV_TRY(ones_like_shape(t.shape, n, errors));
        return Pair{std::move(m), std::move(ones)};
    }
    std::vector<std::complex<double>> m(n);
    std::vector<double> idx(n);
    complex_extremum_lines(t.data.data(), m.data(), idx.data(), lane_layout(t.shape, dim), o.reverse, o.omit_nan,
                           is_max);
    auto mt = marvex_builtins::make_complex_tensor(std::move(m), t.shape);
    if (!mt) return qv::fail(errors.row(kCumInternal, mt.error()));
    Value mv = QV_TRY(common::tensor::complex_tensor_into_value(std::move(*mt)));
    Value index = QV_TRY(index_value(std::move(idx), t.shape, errors));
    return Pair{std::move(mv), std::move(index)};
}

// Tries the provider first and falls back to a host scan, so the outputs may be device handles or
// host tensors depending on the path taken.
qv::Result<Pair, RuntimeError> extremum_device(const GpuTensorHandle& h, const CumulativeOptions& o, bool is_max,
                                               ExtremumHook hook, const BuiltinErrors& errors) {
    const uint64_t dim = o.dim.value_or(first_non_singleton_dim(h.shape));
    // The handle itself is returned without asking the provider. Its positions are built on the
    // host from the element count.
    if (dim > h.shape.size()) {
        uint64_t count = 1;
        for (uint64_t e : h.shape) count *= e;
        Value ones = QV_TRY(ones_like_shape(h.shape, count, errors));
        return Pair{Value(h), std::move(ones)};
    }
    if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider()) {
        // The hook takes a zero-based dimension, so a {1, 4} handle scanned along dimension 2
        // passes 1. An empty result is not an error and leads to the host path below.
        if (auto r = (p->*hook)(h, dim - 1, o.reverse, o.omit_nan)) return Pair{Value(r->first), Value(r->second)};
    }
    auto t = common::gather_to_host(h);
    if (!t) return qv::fail(errors.row(kCumInternal, t.error().message));
    // The dimension chosen from the handle's shape is fixed in the copy, so the host scan does not
    // choose again from the gathered tensor.
    CumulativeOptions host = o;
    host.dim = dim;
    return extremum_tensor(*t, host, is_max, errors);
}

}  // namespace cumulative_extrema_internal

// Sends the input to the complex, device or real path by its kind, then packs the pair for the
// number of outputs requested. Kinds not named here go through the tensor conversion, whose
// failure is reported as invalid input.
BuiltinResult run_extremum_scan(Value a, const CumulativeOptions& o, bool is_max, ExtremumHook hook,
                                const BuiltinErrors& errors) {
    using namespace cumulative_extrema_internal;
    // A placeholder, since the result type needs a value. Each branch below either replaces it or
    // returns.
    qv::Result<Pair, RuntimeError> r = qv::fail(RuntimeError{});
    // A complex scalar is wrapped as a 1-by-1 tensor so that it shares the tensor path.
    if (const auto* z = a.get_if<std::complex<double>>()) {
        auto c = marvex_builtins::make_complex_tensor({*z}, {1, 1});
        if (!c) return qv::fail(errors.row(kCumInternal, c.error()));
        r = extremum_complex(*c, o, is_max, errors);
    } else if (const auto* c = a.get_if<ComplexTensor>()) {
        r = extremum_complex(*c, o, is_max, errors);
    } else if (const auto* h = a.get_if<GpuTensorHandle>()) {
        r = extremum_device(*h, o, is_max, hook, errors);
    } else {
        auto t = common::tensor::value_into_tensor(errors.builtin(), std::move(a));
        if (!t) return qv::fail(errors.row(kCumInvalidInput, t.error()));
        r = extremum_tensor(*t, o, is_max, errors);
    }
    if (!r) return qv::fail(std::move(r.error()));
    return pack_value_and_index(std::move(r->m), std::move(r->i), errors);
}

// Without a requested count the caller gets the bare extrema. With one it gets a list, even for a
// count of 0 or 1.
BuiltinResult pack_value_and_index(Value m, Value i, const BuiltinErrors& errors) {
    using namespace cumulative_extrema_internal;
    const OutputCount count = requested_output_count();
    if (!count) return m;
    // The list is built to the requested length: asking for three outputs gives a third value of
    // 0.
    auto list = common::make_output_list(*count, {std::move(m), std::move(i)});
    if (!list) return qv::fail(errors.message(list.error()));
    return std::move(*list);
}

}  // namespace marvex_runtime::builtins::math::reduction
