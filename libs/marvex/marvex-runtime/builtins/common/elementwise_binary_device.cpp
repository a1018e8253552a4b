// The device side of the elementwise binary frame: the provider's hooks with implicit expansion
// (repmat), one-element operands as scalars, the gather fallback and the 'like' step.
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

#include <algorithm>
#include <string>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"

namespace marvex_runtime::builtins::common::binary {

using marvex_builtins::current_accel_provider;
using marvex_builtins::HostTensorView;

namespace {

// Puts the builtin's name in front of a text, so "repmat failed" raised by plus reads "plus:
// repmat failed".
std::string prefixed(const BuiltinErrors& e, std::string_view text) {
    return std::string(e.builtin()) + ": " + std::string(text);
}

// The product of the extents: {2, 3} gives 6, a shape with no dimensions gives 1, and a single
// zero extent gives 0.
uint64_t element_count(const Shape& s) {
    uint64_t n = 1;
    for (uint64_t d : s) n *= d;
    return n;
}

// A one-element device operand's value for a scalar hook; nothing when it holds none.
qv::Result<std::optional<double>, RuntimeError> read_device_scalar(const BuiltinErrors& e, const DeviceRules& rules,
                                                                   const GpuTensorHandle& h) {
    // The direct download always words its failure with the builtin's name; scalar_read_failure is
    // consulted only on the gather path below.
    if (rules.scalar_read == ScalarRead::Download) {
        AccelProvider* p = current_accel_provider();
        if (!p) return std::optional<double>{};
        auto host = p->download(h);
        if (!host) return qv::fail(e.message(prefixed(e, host.error().message)));
        // Not an error: the caller takes nothing as a sign to try the other operand or fall back
        // to the host.
        if (host->data.size() != 1) return std::optional<double>{};
        return std::optional<double>{host->data[0]};
    }
    auto t = gather_to_host(h);
    if (!t) return qv::fail(gather_failure(e, rules.scalar_read_failure, std::move(t).error()));
    if (t->data.empty()) return std::optional<double>{};
    return std::optional<double>{t->data[0]};
}

}  // namespace

// The handle in v is replaced only after the gather has succeeded, so on failure v still holds its
// device value.
qv::Status<RuntimeError> gather_in_place(const BuiltinErrors& e, GatherFailure how, Value& v) {
    if (!v.is<GpuTensorHandle>()) return qv::Ok{};
    auto t = gather_to_host(v.as<GpuTensorHandle>());
    if (!t) return qv::fail(gather_failure(e, how, std::move(t).error()));
    v = Value(std::move(t).value());
    return qv::Ok{};
}

// Incompatible shapes, a refused hook and an unexpected result shape all give nothing, which
// leaves the caller free to try another route. A failed repmat is different: it ends the whole
// operation with an error.
qv::Result<std::optional<GpuTensorHandle>, RuntimeError> device_pair(const BuiltinErrors& e, AccelProvider& p,
                                                                     ElemHook hook, const GpuTensorHandle& a,
                                                                     const GpuTensorHandle& b) {
    if (a.shape == b.shape) {
        // A failure here is dropped and control goes on to the plan below.
        if (auto r = (p.*hook)(a, b)) return std::optional<GpuTensorHandle>{std::move(r).value()};
    }
    // Expansion plan: both shapes padded with trailing 1s.
    const size_t n = std::max<size_t>({a.shape.size(), b.shape.size(), 1});
    // out is the expanded shape; fa and fb are the repeat counts that bring a and b to it. For a
    // 3x1 and b 1x4, out is {3, 4}, fa is {1, 4} and fb is {3, 1}.
    Shape out(n), fa(n), fb(n);
    for (size_t d = 0; d < n; ++d) {
        const uint64_t x = d < a.shape.size() ? a.shape[d] : 1;
        const uint64_t y = d < b.shape.size() ? b.shape[d] : 1;
        if (x != y && x != 1 && y != 1) return std::optional<GpuTensorHandle>{};
        // Taking y only when x is 1 also covers zero extents: 1 against 0 gives 0, and so does 0
        // against 1.
        out[d] = x == 1 ? y : x;
        fa[d] = x == out[d] ? 1 : out[d];
        fb[d] = y == out[d] ? 1 : out[d];
    }
    auto all_one = [](const Shape& f) { return std::all_of(f.begin(), f.end(), [](uint64_t v) { return v == 1; }); };
    std::optional<GpuTensorHandle> ta, tb;
    // An operand whose counts are all 1 already has the planned extents and is used without a
    // copy.
    if (!all_one(fa)) {
        auto r = p.repmat(a, fa);
        if (!r) return qv::fail(e.message(prefixed(e, r.error().message)));
        ta = std::move(r).value();
    }
    if (!all_one(fb)) {
        auto r = p.repmat(b, fb);
        if (!r) {
            // The repeated copy of a belongs to this function, so it must be released before
            // leaving early.
            if (ta) (void)p.free(*ta);
            return qv::fail(e.message(prefixed(e, r.error().message)));
        }
        tb = std::move(r).value();
    }
    auto r = (p.*hook)(ta ? *ta : a, tb ? *tb : b);
    // The temporaries are released before the hook's outcome is looked at, so both outcomes free
    // them; a and b themselves stay with the caller.
    if (ta) (void)p.free(*ta);
    if (tb) (void)p.free(*tb);
    if (!r) return std::optional<GpuTensorHandle>{};
    // A result is accepted only with exactly the planned shape, trailing 1s included; otherwise
    // its handle is freed and dropped.
    if (r->shape == out) return std::optional<GpuTensorHandle>{std::move(r).value()};
    (void)p.free(*r);
    return std::optional<GpuTensorHandle>{};
}

qv::Result<std::optional<Value>, RuntimeError> device_attempt(const BuiltinErrors& e, const DeviceRules& rules,
                                                              Value& a, Value& b) {
    const bool ga = a.is<GpuTensorHandle>();
    const bool gb = b.is<GpuTensorHandle>();
    if (!ga && !gb) return std::optional<Value>{};
    if (AccelProvider* p = current_accel_provider()) {
        if (ga && gb) {
            const GpuTensorHandle& ha = a.as<GpuTensorHandle>();
            const GpuTensorHandle& hb = b.as<GpuTensorHandle>();
            // The swap applies to this call only. The scalar hooks below are picked by which side
            // holds the scalar and need no exchange.
            auto h =
                QV_TRY(rules.swap ? device_pair(e, *p, rules.elem, hb, ha) : device_pair(e, *p, rules.elem, ha, hb));
            if (h) return std::optional<Value>{Value(std::move(*h))};
            // A one-element operand as a scalar: `right` reads B's value for a hook on A.
            for (bool right : {rules.read_right_first, !rules.read_right_first}) {
                const GpuTensorHandle& s = right ? hb : ha;
                // Empty operands have a count of 0 and pass this test; the read then finds no
                // element and the loop moves on.
                if (element_count(s.shape) > 1) continue;
                const std::optional<double> v = QV_TRY(read_device_scalar(e, rules, s));
                if (!v) continue;
                // The provider is looked up again after the read; if none is active any more, the
                // operands go to the host.
                AccelProvider* q = current_accel_provider();
                if (!q) break;
                if (auto r = (q->*(right ? rules.scalar_left : rules.scalar_right))(right ? ha : hb, *v)) {
                    return std::optional<Value>{Value(std::move(r).value())};
                }
            }
        } else if (auto x = scalar_from_value(ga ? b : a)) {
            // With A on the device and B the host value 2, scalar_left(A, 2) runs; with the sides
            // exchanged, scalar_right(B, 2) does. A refused hook falls through to the gather.
            ScalarHook hook = ga ? rules.scalar_left : rules.scalar_right;
            if (auto r = (p->*hook)((ga ? a : b).as<GpuTensorHandle>(), *x)) {
                return std::optional<Value>{Value(std::move(r).value())};
            }
        }
    }
    // A is gathered before B, so when both downloads would fail the error is A's.
    QV_CHECK(gather_in_place(e, rules.fallback_failure, a));
    QV_CHECK(gather_in_place(e, rules.fallback_failure, b));
    return std::optional<Value>{};
}

BuiltinResult upload_real(const BuiltinErrors& e, AccelProvider& p, const Value& v) {
    std::optional<Tensor> t = real_tensor_of(v);
    if (!t) return qv::fail(e.row(kInvalidArgument, "unsupported prototype conversion to GPU output"));
    auto h = p.upload(HostTensorView{t->data.vec(), t->shape});
    if (!h) return qv::fail(e.message(prefixed(e, "failed to upload GPU result: " + h.error().message)));
    return Value(std::move(h).value());
}

BuiltinResult apply_like(const BuiltinErrors& e, GatherFailure host_failure, const std::optional<Value>& prototype,
                         Value result) {
    // Without a prototype the result stays where it was computed, on the device or the host.
    if (!prototype) return result;
    const Value::Kind k = prototype->kind();
    const bool device = k == Value::Kind::GpuTensor;
    const bool complex = k == Value::Kind::Complex || k == Value::Kind::ComplexTensor;
    // The prototype is checked before the result is touched, so an unsupported one fails whatever
    // the result is.
    if (!device && !complex && !real_tensor_of(*prototype)) {
        return qv::fail(e.row(kInvalidArgument, "unsupported prototype for 'like' (" + prototype->fmt_debug() + ")"));
    }
    if (device) {
        if (result.is<GpuTensorHandle>()) return result;
        AccelProvider* p = current_accel_provider();
        if (!p) {
            return qv::fail(
                e.row(kInvalidArgument, "GPU output requested via 'like' but no acceleration provider is active"));
        }
        if (result.is<Complex>() || result.is<ComplexTensor>()) {
            return qv::fail(e.row(kInvalidArgument, "GPU prototypes for 'like' only support real numeric outputs"));
        }
        return upload_real(e, *p, result);
    }
    if (result.is<GpuTensorHandle>()) {
        // A complex prototype turns Wrap into Defaults; the other policies apply unchanged.
        const GatherFailure how =
            complex && host_failure == GatherFailure::Wrap ? GatherFailure::Defaults : host_failure;
        auto g = gather_value(result);
        if (!g) return qv::fail(gather_failure(e, how, std::move(g).error()));
        result = std::move(g).value();
    }
    // The conversion comes after the gather because it works on a host value.
    if (complex) return to_complex_value(e, std::move(result));
    return result;
}

}  // namespace marvex_runtime::builtins::common::binary
