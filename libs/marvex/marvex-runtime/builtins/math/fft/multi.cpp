// The two- and N-dimensional transforms (fft2, ifft2, fftn, ifftn): their length and SIZE readers,
// host passes and device sequences.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/common.hpp"

namespace marvex_runtime::builtins::math::fft {

namespace multi_detail {

using marvex_builtins::AccelProvider;

// Carries out the two- and N-dimensional transforms for both directions, with a Twin supplying the
// texts, error rows and direction of the builtin being served. The entry points read the length
// arguments first, then send device handles to the device sequences and everything else to the
// host passes. A device sequence applies one provider pass per dimension, frees intermediates as
// it goes and never frees the caller's input. When a pass is refused, the work moves to the host.
// Both routes end in the same choice between complex output and its real part.
struct Twin {
    // Held by reference, so a Twin must not outlive the texts it was made from; the entry points
    // build one on the stack for the length of a call.
    const TwinTexts& t;
    // This initialiser reads t, so t must stay declared above it: members are initialised in
    // declaration order.
    BuiltinErrors errors{t.name, t.rows};

    RuntimeError row(size_t r) const { return errors.row(r); }
    RuntimeError context(size_t r, std::string_view text, RuntimeError cause) const {
        return error_with_context(t.name, t.rows[r], text, std::move(cause));
    }

    // The symmetric flag does not change the transform itself; it just selects the real part of
    // the finished result.
    BuiltinResult output(ComplexTensor result, bool symmetric) const {
        if (!symmetric) return complex_output(std::move(result));
        auto real = complex_tensor_real_part(std::move(result), t.name);
        if (!real) return qv::fail(context(t.internal, "real-value extraction failed", std::move(real).error()));
        return std::move(*real);
    }

    Fallible<FftInput> host_input(Value x) const {
        auto in = value_to_complex_tensor(std::move(x), t.name);
        if (!in) return qv::fail(context(t.invalid_input, "input conversion failed", std::move(in).error()));
        return std::move(*in);
    }

    // The device result, or the real parts of it, once every pass ran on the device.
    BuiltinResult device_output(AccelProvider& p, const GpuTensorHandle& input, const GpuTensorHandle& result,
                                bool symmetric) const {
        if (!symmetric) return Value(result);
        if (auto real = p.fft_extract_real(result)) {
            // The complex result is no longer needed once its real part exists. The two ids name
            // buffers that must survive: the input belongs to the caller, and the real result may
            // share the buffer it was extracted from.
            free_unless(p, result, input.buffer_id, real->buffer_id);
            return Value(std::move(*real));
        }
        // Reached when the provider gives no real part. The last argument is false if the result
        // still sits in the caller's own buffer, as happens when an empty SIZE leads to no passes.
        auto host = download_provider_result(p, result, t.name, result.buffer_id != input.buffer_id);
        if (!host) return qv::fail(context(t.invalid_input, "provider download failed", std::move(host).error()));
        // The flag is fixed to true because the nonsymmetric case has already returned the handle
        // above.
        return output(QV_TRY(tensor_to_complex_tensor(std::move(*host), t.name)), true);
    }

    // dim counts from 0 here. An absent n leaves the choice of length to the provider.
    marvex_builtins::DeviceResult pass(AccelProvider& p, const GpuTensorHandle& h, Length n, size_t dim) const {
        return t.inverse ? p.ifft_dim(h, n, dim) : p.fft_dim(h, n, dim);
    }
};

// --- fft2 and ifft2.

using LengthPair = std::pair<Length, Length>;

// Turns a single SIZE argument into a row and column length. A scalar N gives N for both, so
// ifft2(X, 8) asks for an 8-by-8 transform, while an array must pass parse_size_pair. Scalar
// problems report the length row and array problems the size-vector row.
Fallible<LengthPair> read_size(const Twin& w, const Value& size) {
    const auto length = [&](const Value& v) -> Fallible<LengthPair> {
        auto n = parse_length_argument(v, w.t.name);
        if (!n) return qv::fail(w.context(w.t.invalid_length, "length parse failed", std::move(n).error()));
        return LengthPair(*n, *n);
    };
    const auto vector = [&](const Tensor& t) -> Fallible<LengthPair> {
        auto pair = parse_size_pair(std::span(t.data.data(), t.data.size()), w.t.name);
        if (!pair) return qv::fail(w.errors.row(w.t.size_vector, "size vector parse failed: " + pair.error().message));
        return *pair;
    };
    switch (size.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num: return length(size);
        case Value::Kind::Complex: {
            const Complex z = size.as<Complex>();
            // A complex scalar is accepted when its imaginary part is within the tolerance; that
            // part is then dropped and the real part parsed as usual.
            if (std::fabs(z.imag()) > kRealTolerance) return qv::fail(w.row(w.t.invalid_length));
            return length(Value(z.real()));
        }
        case Value::Kind::LogicalArray: return vector(Tensor::from_logical(size.as<LogicalArray>()));
        case Value::Kind::Tensor: return vector(size.as<Tensor>());
        // A SIZE on the device is refused rather than gathered, so it has to be passed as a host
        // value.
        case Value::Kind::ComplexTensor:
        case Value::Kind::GpuTensor: return qv::fail(w.row(w.t.size_vector));
        default: return qv::fail(w.row(w.t.invalid_length));
    }
}

Fallible<LengthPair> read_lengths(const Twin& w, std::span<const Value> lengths) {
    if (lengths.size() > 2) return qv::fail(w.row(w.t.arg_count));
    // Both lengths stay absent, which differs from 0: an absent length never compares equal to 0u,
    // so device_2d does not take its zero-length exit for it.
    if (lengths.empty()) return LengthPair();
    if (lengths.size() == 1) return read_size(w, lengths[0]);
    auto m = parse_length_argument(lengths[0], w.t.name);
    if (!m) return qv::fail(w.context(w.t.invalid_length, "row-length parse failed", std::move(m).error()));
    auto n = parse_length_argument(lengths[1], w.t.name);
    if (!n) return qv::fail(w.context(w.t.invalid_length, "column-length parse failed", std::move(n).error()));
    return LengthPair(*m, *n);
}

// Serves host inputs as well as device inputs that were gathered because the provider could not
// start the transform.
BuiltinResult host_2d(const Twin& w, FftInput in, const LengthPair& l, bool symmetric) {
    auto r = fft2_passes(std::move(in), l.first, l.second, w.t.inverse, w.t.name);
    if (!r) return qv::fail(w.context(w.t.internal, "transform failed", std::move(r).error()));
    return w.output(std::move(*r), symmetric);
}

// Runs dimension 0 and then dimension 1 on the provider. If the first pass fails, the original
// input is gathered and everything is done on the host; if just the second fails, the first result
// is kept and finished there.
BuiltinResult device_2d(const Twin& w, const GpuTensorHandle& h, const LengthPair& l, bool symmetric) {
    const auto fallback = [&]() -> BuiltinResult {
        auto host = download_complex_tensor(h, w.t.name);
        if (!host) return qv::fail(w.context(w.t.invalid_input, "gpu gather failed", std::move(host).error()));
        return host_2d(w, std::move(*host), l, symmetric);
    };
    AccelProvider* p = marvex_builtins::current_accel_provider();
    // A zero length goes to the host without asking the provider.
    if (l.first == 0u || l.second == 0u || !p) return fallback();
    auto first = w.pass(*p, h, l.first, 0);
    if (!first) return fallback();
    auto second = w.pass(*p, *first, l.second, 1);
    if (!second) {
        // The first pass is already paid for, so its result is downloaded instead of starting
        // over. The last argument is true only when that result has a buffer of its own and is not
        // the caller's input.
        auto host = download_provider_result(*p, *first, w.t.name, first->buffer_id != h.buffer_id);
        if (!host) return qv::fail(w.context(w.t.invalid_input, "provider download failed", std::move(host).error()));
        // The host functions count dimensions from 1, so 2 here is the same dimension as index 1
        // in the device pass.
        auto done = w.t.inverse ? ifft_host(std::move(*host), l.second, 2) : fft_host(std::move(*host), l.second, 2);
        return w.output(QV_TRY(std::move(done)), symmetric);
    }
    // The intermediate is released unless its buffer is also the second result's, from a provider
    // working in place, or the caller's input.
    free_unless(*p, *first, second->buffer_id, h.buffer_id);
    return w.device_output(*p, h, *second, symmetric);
}

// --- fftn and ifftn.

using Sizes = std::optional<std::vector<uint64_t>>;

BuiltinResult host_nd(const Twin& w, FftInput in, const Sizes& sizes, bool symmetric) {
    auto r = fftn_passes(std::move(in), sizes, w.t.inverse, w.t.name);
    if (!r) return qv::fail(w.context(w.t.internal, "transform failed", std::move(r).error()));
    return w.output(std::move(*r), symmetric);
}

// Starts again from the original input h, so any passes already made on the device are repeated on
// the host. The false argument matters because h belongs to the caller and is not an intermediate
// to dispose of.
BuiltinResult device_fallback_nd(const Twin& w, const GpuTensorHandle& h, const Sizes& sizes, bool symmetric) {
    AccelProvider* p = marvex_builtins::current_accel_provider();
    auto host = p ? download_provider_result(*p, h, w.t.name, false) : download_complex_tensor(h, w.t.name);
    if (!host) {
        return qv::fail(w.context(w.t.invalid_input, p ? "provider download failed" : "gpu gather failed",
                                  std::move(host).error()));
    }
    return host_nd(w, std::move(*host), sizes, symmetric);
}

// Chains one provider pass per dimension, feeding each result into the next. Any refusal abandons
// the chain and sends the untouched original to the host.
BuiltinResult device_nd(const Twin& w, const GpuTensorHandle& h, const Sizes& sizes, bool symmetric) {
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if ((sizes && std::ranges::find(*sizes, 0u) != sizes->end()) || !p) {
        return device_fallback_nd(w, h, sizes, symmetric);
    }
    // SIZE decides how many dimensions are transformed: a three-dimensional input with SIZE [4 4]
    // gets two passes and its third dimension is left alone. Without SIZE there is one pass per
    // dimension, and at least one. An empty SIZE gives none, so the input handle itself reaches
    // device_output.
    const size_t passes = sizes ? sizes->size() : std::max<size_t>(h.shape.size(), 1);
    GpuTensorHandle current = h;
    for (size_t k = 0; k < passes; ++k) {
        auto next = w.pass(*p, current, sizes ? Length((*sizes)[k]) : std::nullopt, k);
        if (!next) {
            // The intermediate result is of no use to the host fallback.
            if (current.buffer_id != h.buffer_id) (void)p->free(current);
            return device_fallback_nd(w, h, sizes, symmetric);
        }
        // A superseded buffer is freed only if the provider did not reuse it for the new result
        // and it is not the caller's input. This must precede the assignment below, which
        // overwrites the old handle.
        if (next->buffer_id != current.buffer_id && current.buffer_id != h.buffer_id) (void)p->free(current);
        current = std::move(*next);
    }
    return w.device_output(*p, h, current, symmetric);
}

// Converts SIZE entries to unsigned lengths, stopping at the first bad one. Values within the
// tolerance of an integer are rounded to it, and zero is allowed.
Fallible<std::vector<uint64_t>> size_values_to_lengths(std::span<const double> values, std::string_view name) {
    const auto fail = [&](std::string_view text) {
        return marvex_builtins::build_runtime_error(std::string(name) + ": " + std::string(text), name);
    };
    std::vector<uint64_t> out;
    out.reserve(values.size());
    for (double v : values) {
        // Must come before the other tests: every comparison with NaN is false, so NaN would slip
        // through both of them and reach the cast.
        if (!std::isfinite(v)) return qv::fail(fail("SIZE values must be finite"));
        // The sign is tested before rounding, so even a tiny negative value that would round to 0
        // is refused.
        if (v < 0) return qv::fail(fail("SIZE values must be non-negative"));
        const double r = std::round(v);
        if (std::fabs(v - r) > kRealTolerance) return qv::fail(fail("SIZE values must be integers"));
        // The constant is 2^64, the first double too large for uint64_t. Casting from there up is
        // undefined, so such values saturate.
        out.push_back(r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r));
    }
    return out;
}

}  // namespace multi_detail

// Lengths are parsed before X is examined, so a bad length is reported ahead of a bad input and no
// transform work has started by then.
BuiltinResult transform2_builtin(const TwinTexts& t, Value x, std::span<const Value> lengths, bool symmetric) {
    using namespace multi_detail;
    const Twin w{t};
    const LengthPair l = QV_TRY(read_lengths(w, lengths));
    if (const auto* h = x.get_if<GpuTensorHandle>()) return device_2d(w, *h, l, symmetric);
    return host_2d(w, QV_TRY(w.host_input(std::move(x))), l, symmetric);
}

// Accepts a scalar or an array and returns one length per element, without checking the count
// against the input's rank. Each accepted kind is viewed as a span of doubles so that
// size_values_to_lengths applies the same rules to all of them.
Fallible<std::vector<uint64_t>> parse_size_vector(const Value& v, std::string_view name) {
    using multi_detail::size_values_to_lengths;
    const auto fail = [&](std::string_view text) {
        return marvex_builtins::build_runtime_error(std::string(name) + ": " + std::string(text), name);
    };
    switch (v.kind()) {
        case Value::Kind::Int: {
            // The value passes through double, so integers beyond 2^53 may be rounded to a
            // neighbour.
            const double x = static_cast<double>(v.as<IntValue>().to_i64());
            return size_values_to_lengths(std::span(&x, 1), name);
        }
        case Value::Kind::Num: return size_values_to_lengths(std::span(&v.as<double>(), 1), name);
        case Value::Kind::Complex: {
            const Complex z = v.as<Complex>();
            if (std::fabs(z.imag()) > kRealTolerance) return qv::fail(fail("SIZE must be real-valued"));
            const double x = z.real();
            return size_values_to_lengths(std::span(&x, 1), name);
        }
        case Value::Kind::LogicalArray: {
            // The converted tensor needs a name of its own, because the span below points into its
            // data.
            const Tensor t = Tensor::from_logical(v.as<LogicalArray>());
            return size_values_to_lengths(std::span(t.data.data(), t.data.size()), name);
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            return size_values_to_lengths(std::span(t.data.data(), t.data.size()), name);
        }
        case Value::Kind::ComplexTensor: return qv::fail(fail("SIZE must be real-valued"));
        default: return qv::fail(fail("SIZE must be numeric"));
    }
}

// Leaves sizes absent when no SIZE was given, which is distinct from an empty SIZE: absent means
// every dimension, empty means no device pass at all.
BuiltinResult transformn_builtin(const TwinTexts& t, Value x, std::span<const Value> sizes_arg, bool symmetric) {
    using namespace multi_detail;
    const Twin w{t};
    if (sizes_arg.size() > 1) return qv::fail(w.row(t.arg_count));
    Sizes sizes;
    if (sizes_arg.size() == 1) {
        auto parsed = parse_size_vector(sizes_arg[0], t.name);
        if (!parsed) {
            // The parser's text is folded into the row's message here, not attached as a cause.
            return qv::fail(w.errors.row(t.invalid_length, "SIZE parse failed: " + parsed.error().message));
        }
        sizes = std::move(*parsed);
    }
    if (const auto* h = x.get_if<GpuTensorHandle>()) return device_nd(w, *h, sizes, symmetric);
    return host_nd(w, QV_TRY(w.host_input(std::move(x))), sizes, symmetric);
}

}  // namespace marvex_runtime::builtins::math::fft
