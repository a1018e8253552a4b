/*
 * Parses the trailing options of the cumulative builtins and computes running sums and products. A
 * builtin first calls parse_cumulative_call, then passes the options to run_fold_scan, which picks
 * a path by the kind of A: complex, device or real. The device path offers the array to the
 * provider hook and otherwise gathers it and joins the real host path. Both host paths resolve the
 * dimension, return the input when there is nothing to scan, and let a kernel fill a new buffer of
 * the same shape. No state is kept between calls.
 */
#include "marvex/marvex-runtime/builtins/math/reduction/cumulative.hpp"
#include "marvex/marvex-builtins/buffer.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/lanes.hpp"

namespace marvex_runtime::builtins::math::reduction {

namespace cumulative_internal {

using marvex_builtins::AccelProvider;

// Any empty numeric or logical array counts, whatever its shape. Empty text does not, and is
// rejected later by the parser.
bool is_placeholder(const Value& v) {
    if (const auto* t = v.get_if<Tensor>()) return t->data.empty();
    if (const auto* l = v.get_if<LogicalArray>()) return l->data.empty();
    return false;
}

// Changes only A to Z and ignores the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// --- Host kernels. Lanes of one block advance together: position k of every lane of the block
// is done before position k + 1, each lane still strictly in its own order.

#pragma GCC push_options
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

template <ScanOp Op, bool Omit>
void scan_real_lines(const double* x, double* out, const LaneLayout& g, bool reverse) {
    // Position k of lane j in block b sits at b * s * l + k * s + j. For a 2x3x4 array scanned
    // along dimension 2, s is 2, l is 3 and there are 4 blocks.
    const uint64_t s = g.before, l = g.length;
    constexpr double kStart = Op == ScanOp::Sum ? 0.0 : 1.0;
    // Short rows of lanes: several blocks advance together, so their chains overlap.
    constexpr uint64_t kBlocks = 8;
    // With 8 or more lanes per block the inner loop is long enough alone. Below that, up to 8
    // blocks go together: 20 blocks run as groups of 8, 8 and 4.
    const uint64_t group = s >= kBlocks ? 1 : kBlocks;
    for (uint64_t b0 = 0; b0 < g.after; b0 += group) {
        const uint64_t nb = std::min(group, g.after - b0);
        // Needs l to be at least 1, or the reverse start would wrap; nothing_to_scan filters out
        // zero extents beforehand.
        uint64_t k = reverse ? l - 1 : 0;
        // The loop is counted by n, not k, because k is unsigned and wraps past 0 after the last
        // reverse step.
        for (uint64_t n = 0; n < l; ++n, k = reverse ? k - 1 : k + 1) {
            const uint64_t prev_k = reverse ? k + 1 : k - 1;
            for (uint64_t b = b0; b < b0 + nb; ++b) {
                const double* __restrict xk = x + b * s * l + k * s;
                double* __restrict ok = out + b * s * l + k * s;
                // The previous output row serves as the accumulator. On the first step prev_k is
                // out of range, so the null pointer selects the start value instead.
                const double* prev = n == 0 ? nullptr : out + b * s * l + prev_k * s;
                for (uint64_t j = 0; j < s; ++j) {
                    const double acc = prev ? prev[j] : kStart;
                    const double v = Op == ScanOp::Sum ? acc + xk[j] : acc * xk[j];
                    // A value differs from itself only when it is NaN. When omitting, 1 NaN 2 sums
                    // to 1 1 3, and a leading NaN yields the start value; otherwise NaN spreads by
                    // plain arithmetic.
                    ok[j] = (Omit && xk[j] != xk[j]) ? acc : v;
                }
            }
        }
    }
}

#pragma GCC pop_options

// Walks one lane at a time, unlike the real kernel, since each lane carries a complex accumulator
// and a flag. An element is missing if either part is NaN.
template <ScanOp Op>
void scan_complex_lines(const std::complex<double>* x, std::complex<double>* out, const LaneLayout& g, bool reverse,
                        bool omit) {
    const uint64_t s = g.before, l = g.length;
    const double nan = std::nan("");
    for (uint64_t b = 0; b < g.after; ++b) {
        for (uint64_t j = 0; j < s; ++j) {
            double ar = Op == ScanOp::Sum ? 0.0 : 1.0, ai = 0.0;
            bool missing_seen = false;
            for (uint64_t n = 0; n < l; ++n) {
                const uint64_t at = b * s * l + j + (reverse ? l - 1 - n : n) * s;
                const double xr = x[at].real(), xi = x[at].imag();
                const bool missing = std::isnan(xr) || std::isnan(xi);
                // The flag makes everything after the first missing element NaN in both parts.
                // Arithmetic alone would not: adding NaN+1i to a sum leaves its imaginary part
                // finite.
                if (!omit && (missing_seen || missing)) {
                    missing_seen = true;
                    out[at] = {nan, nan};
                    continue;
                }
                if (!missing) {
                    if (Op == ScanOp::Sum) {
                        ar += xr;
                        ai += xi;
                    } else {
                        // The new real part waits in r because the imaginary part still needs the
                        // old one. For (1+2i)(3+4i), r is 3 - 8 = -5 and ai is 4 + 6 = 10.
                        const double r = ar * xr - ai * xi;
                        ai = ar * xi + ai * xr;
                        ar = r;
                    }
                }
                out[at] = {ar, ai};
            }
        }
    }
}

// Resolved 1-based dimension; the input itself when there is nothing to scan.
bool nothing_to_scan(std::span<const uint64_t> shape, size_t count, uint64_t dim) {
    // The rank test must precede the lookup, as it keeps dim - 1 within the shape. A dimension
    // beyond the rank has extent 1, so there is nothing to accumulate along it.
    return count == 0 || dim > shape.size() || shape[dim - 1] == 0;
}

BuiltinResult scan_tensor(const Tensor& t, const CumulativeOptions& o, ScanOp op, const BuiltinErrors& errors) {
    const uint64_t dim = o.dim.value_or(first_non_singleton_dim(t.shape));
    if (nothing_to_scan(t.shape, t.data.size(), dim)) return common::tensor::tensor_result_into_value(t);
    std::vector<double> out = marvex_builtins::sized_buffer<double>(t.data.size());
    const LaneLayout g = lane_layout(t.shape, dim);
    const double* x = t.data.data();
    // Operation and NaN mode are template arguments, so they are settled here once instead of
    // being tested for each element.
    if (op == ScanOp::Sum) {
        o.omit_nan ? scan_real_lines<ScanOp::Sum, true>(x, out.data(), g, o.reverse)
                   : scan_real_lines<ScanOp::Sum, false>(x, out.data(), g, o.reverse);
    } else {
        o.omit_nan ? scan_real_lines<ScanOp::Prod, true>(x, out.data(), g, o.reverse)
                   : scan_real_lines<ScanOp::Prod, false>(x, out.data(), g, o.reverse);
    }
    auto built = marvex_builtins::make_tensor(std::move(out), t.shape);
    if (!built) return qv::fail(errors.row(kCumInternal, built.error()));
    return common::tensor::tensor_result_into_value(std::move(*built));
}

BuiltinResult scan_complex(const ComplexTensor& t, const CumulativeOptions& o, ScanOp op, const BuiltinErrors& errors) {
    const uint64_t dim = o.dim.value_or(first_non_singleton_dim(t.shape));
    if (nothing_to_scan(t.shape, t.data.size(), dim)) return common::tensor::complex_tensor_into_value(t);
    std::vector<std::complex<double>> out = marvex_builtins::sized_buffer<std::complex<double>>(t.data.size());
    const LaneLayout g = lane_layout(t.shape, dim);
    if (op == ScanOp::Sum) {
        scan_complex_lines<ScanOp::Sum>(t.data.data(), out.data(), g, o.reverse, o.omit_nan);
    } else {
        scan_complex_lines<ScanOp::Prod>(t.data.data(), out.data(), g, o.reverse, o.omit_nan);
    }
    auto built = marvex_builtins::make_complex_tensor(std::move(out), t.shape);
    if (!built) return qv::fail(errors.row(kCumInternal, built.error()));
    return common::tensor::complex_tensor_into_value(std::move(*built));
}

// Tries the provider first and falls back to the host kernels, in which case the result is a host
// value and is not uploaded again.
BuiltinResult scan_device(const GpuTensorHandle& h, const CumulativeOptions& o, ScanOp op, ScanHook hook,
                          const BuiltinErrors& errors) {
    CumulativeOptions host = o;
    // Reverse combined with omitted NaNs is never offered to the provider; it goes straight to the
    // host.
    if (!(o.reverse && o.omit_nan)) {
        if (o.dim && *o.dim > h.shape.size()) return Value(h);
        const uint64_t dim = o.dim.value_or(first_non_singleton_dim(h.shape));
        if (AccelProvider* p = marvex_builtins::current_accel_provider()) {
            // The hook takes a zero-based dimension, hence dim - 1. A failed hook is not reported,
            // it just leads to the host path.
            if (auto r = (p->*hook)(h, dim - 1, o.reverse, o.omit_nan)) return Value(std::move(*r));
        }
        // Fixes the dimension found from the handle's shape, so the host scan does not choose
        // again from the gathered array.
        host.dim = dim;
    }
    auto t = common::gather_to_host(h);
    if (!t) return qv::fail(errors.row(kCumInternal, t.error().message));
    return scan_tensor(*t, host, op, errors);
}

}  // namespace cumulative_internal

// Options are recognised by type and spelling, not by place, and each may be given once.
qv::Result<CumulativeOptions, RuntimeError> parse_cumulative_call(std::span<const Value> args, size_t limit,
                                                                  const BuiltinErrors& errors) {
    using namespace cumulative_internal;
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // Safe from wrapping below zero only because the empty list was handled first.
    if (args.size() - 1 > limit) return qv::fail(errors.row(kCumInvalidArgument));
    auto fail = [&](std::string detail) { return qv::fail(errors.row(kCumInvalidArgument, std::move(detail))); };
    CumulativeOptions o;
    // Separate flags are needed because naming a default also counts: "forward" followed by
    // "reverse" is an error, although reverse is still false at that point.
    bool direction_given = false, nan_given = false;
    for (const Value& v : args.subspan(1)) {
        if (is_placeholder(v)) continue;
        if (v.is<IntValue>() || v.is<double>()) {
            if (o.dim) return fail("dimension specified more than once");
            auto d = common::parse_dimension_argument(v, errors.builtin());
            if (!d) return fail(d.error());
            o.dim = *d;
            continue;
        }
        const std::optional<std::string> text = common::value_to_string(v);
        if (!text) return fail("unsupported argument type " + v.fmt_debug());
        // Trimming and lowering let " Reverse " match; error messages show this normalised word.
        const std::string word = lower_ascii(marvex_builtins::trim_unicode_space(*text));
        if (word.empty()) return fail("empty string option is not supported");
        if (word == "forward" || word == "reverse") {
            if (direction_given) return fail("direction specified more than once");
            direction_given = true;
            o.reverse = word == "reverse";
        } else if (word == "omitnan" || word == "omitmissing" || word == "includenan" || word == "includemissing") {
            if (nan_given) return fail("missing-value handling specified more than once");
            nan_given = true;
            o.omit_nan = word.starts_with("omit");
        } else {
            return fail("unrecognised option '" + word + "'");
        }
    }
    return o;
}

// An extent of 0 also differs from 1, so a 1x0 array gives dimension 2.
uint64_t first_non_singleton_dim(std::span<const uint64_t> shape) {
    using namespace cumulative_internal;
    for (size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] != 1) return d + 1;
    }
    return 1;
}

// Scalars stay numeric scalars, logical arrays become numeric tensors of the same shape, and other
// kinds resolve to Any.
Type cumulative_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    using namespace cumulative_internal;
    if (args.empty()) return Type::Any{};
    switch (args[0].kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return Type::Num{};
        case Type::Kind::Logical: return Type::Tensor{args[0].get_if<Type::Logical>()->shape};
        case Type::Kind::Tensor: return Type::Tensor{args[0].get_if<Type::Tensor>()->shape};
        default: return Type::Any{};
    }
}

BuiltinResult run_fold_scan(Value a, const CumulativeOptions& o, ScanOp op, ScanHook hook,
                            const BuiltinErrors& errors) {
    using namespace cumulative_internal;
    if (const auto* z = a.get_if<std::complex<double>>()) {
        // A complex scalar is wrapped as a 1x1 array so that it shares the array path.
        auto c = marvex_builtins::make_complex_tensor({*z}, {1, 1});
        if (!c) return qv::fail(errors.row(kCumInternal, c.error()));
        return scan_complex(*c, o, op, errors);
    }
    if (const auto* c = a.get_if<ComplexTensor>()) return scan_complex(*c, o, op, errors);
    if (const auto* h = a.get_if<GpuTensorHandle>()) return scan_device(*h, o, op, hook, errors);
    // Moving A is fine here, as the earlier branches have returned and no pointer into it is used
    // again. A failed conversion is reported as invalid input, not as an internal error.
    auto t = common::tensor::value_into_tensor(errors.builtin(), std::move(a));
    if (!t) return qv::fail(errors.row(kCumInvalidInput, t.error()));
    return scan_tensor(*t, o, op, errors);
}

}  // namespace marvex_runtime::builtins::math::reduction
