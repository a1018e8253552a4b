/*
 * Converts one value to single or double precision, as FloatCast::single selects, and lets an
 * optional 'like' prototype choose where the result lives. float_cast parses the options, then
 * float_convert branches on the kind of the first argument. Device arrays go through float_device,
 * which tries the provider's own conversion, then a gather with host rounding and a new upload,
 * and finally settles for a host value. The prototype is applied last: a host prototype gathers a
 * device result, a device prototype sends the result through float_device_output, and complex
 * prototypes are refused.
 */
#include "marvex/marvex-runtime/builtins/math/elementwise/casts.hpp"

#include <cmath>

#include "common/logging/log.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"

namespace marvex_runtime::builtins::math::elementwise::casts {

namespace unary = common::unary;
using marvex_builtins::AccelProvider;
using marvex_builtins::ProviderPrecision;

// The internals of the float casts, apart from those of the integer casts.
namespace floating {
namespace {

// The tensor with its elements rounded to single precision (in place when unshared), tag single.
Tensor round_single(Tensor t) {
    unary::round_to_single(t.data.mut());
    // The tag alone changes no element, so it must be set together with the rounding above.
    t.dtype = NumericDType::F32;
    return t;
}

// A host array: one element a Num under double; arrays of single stay tensors.
Value host_array(const FloatCast& c, Tensor t, bool collapse) {
    // Only single changes the elements; for double it is enough to retag them.
    if (c.single)
        t = round_single(std::move(t));
    else
        t.dtype = NumericDType::F64;
    // A Num carries no precision tag, so collapsing drops the dtype set above. Callers choose
    // through collapse whether that is acceptable.
    if (collapse && t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

BuiltinResult float_device(const BuiltinErrors& e, const FloatCast& c, const GpuTensorHandle& h) {
    const std::string_view name = e.builtin();
    // The provider is the one that owns this handle's device, not the current one. It may be null,
    // in which case the data can only come back to the host.
    AccelProvider* p = marvex_builtins::accel_provider_for_device(h.device_id);
    const bool f64 = p && p->precision() == ProviderPrecision::F64;
    // Single is tried on a provider of either precision; double needs F64 storage, otherwise the
    // widened values could not be held.
    if (p && (c.single || f64)) {
        auto r = c.single ? p->unary_single(h) : p->unary_double(h);
        // A failing hook is only traced and the slower path below takes over, so the caller does
        // not see its error.
        if (r) return Value(std::move(r).value());
        if (c.single) {
            qv::log::trace(c.log_target, "single: provider unary_single hook unavailable, falling back ({})",
                           r.error().message);
        } else {
            qv::log::trace(c.log_target,
                           "double: provider unary_double unavailable ({}); falling back to host conversion",
                           r.error().message);
        }
    } else if (p) {
        qv::log::trace(c.log_target, "double: provider precision F32 cannot store float64 values; gathering to host");
    }
    // A failed gather ends the conversion, because without the data there is nothing left to fall
    // back on.
    Tensor t = QV_TRY(common::gather_to_host(h));
    if (c.single) {
        // Rounding comes before the upload, so even an F64 provider receives values already
        // limited to single precision. The provider is looked up again for the upload, hence the
        // second null test.
        t = round_single(std::move(t));
        p = marvex_builtins::accel_provider_for_device(h.device_id);
    }
    if (p && (c.single || f64)) {
        // The input's buffer stays: other values may still name it.
        if (auto up = unary::upload_tensor(*p, t))
            return Value(std::move(up).value());
        else
            qv::log::trace(c.log_target, "{}: provider upload failed after gather ({})", name, up.error().message);
    } else if (p) {
        qv::log::trace(c.log_target,
                       "double: provider precision F32 does not support float64 outputs; "
                       "returning host tensor");
    }
    // Reached without a provider, without float64 storage or after a failed upload. One element
    // collapses to a Num here for single as well, unlike the logical and char cases in
    // float_convert.
    return host_array(c, std::move(t), true);
}

BuiltinResult float_convert(const BuiltinErrors& e, const FloatCast& c, Value x) {
    // A single scalar is still held as a double, with its value rounded: 16777217 (2^24 + 1)
    // becomes 16777216 under single and stays exact under double.
    auto one = [&](double v) { return Value(c.single ? unary::to_single(v) : v); };
    switch (x.kind()) {
        // Integers pass through double first, so beyond 2^53 they can already be rounded before
        // single rounds them again.
        case Value::Kind::Int: return one(static_cast<double>(x.as<IntValue>().to_i64()));
        case Value::Kind::Num: return one(x.as<double>());
        // 0 and 1 are exact in both precisions, so no rounding is needed.
        case Value::Kind::Bool: return Value(x.as<bool>() ? 1.0 : 0.0);
        case Value::Kind::Complex: {
            if (!c.single) return x;
            unary::Complex z = x.as<unary::Complex>();
            unary::round_to_single(std::span<unary::Complex>(&z, 1));
            return Value(z);
        }
        case Value::Kind::LogicalArray: return host_array(c, Tensor::from_logical(x.as<LogicalArray>()), !c.single);
        case Value::Kind::CharArray:
            return host_array(c, common::binary::char_codes_tensor(x.as<CharArray>()), !c.single);
        // An existing tensor keeps its array form even with one element.
        case Value::Kind::Tensor: return host_array(c, x.take<Tensor>(), false);
        case Value::Kind::ComplexTensor: {
            if (!c.single) return x;
            ComplexTensor& t = x.as<ComplexTensor>();
            // t refers into x, so rounding through it changes the value returned on the next line.
            unary::round_to_single(t.data.mut());
            return x;
        }
        case Value::Kind::GpuTensor: return float_device(e, c, x.as<GpuTensorHandle>());
        default:
            return qv::fail(e.row(kFloatInvalidInput, "conversion to " + std::string(e.builtin()) + " from " +
                                                          type_word(x) + " is not possible"));
    }
}

BuiltinResult float_device_output(const BuiltinErrors& e, const FloatCast& c, Value r) {
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) {
        return qv::fail(
            e.row(kFloatGpuUnsupported, "GPU output requested via 'like' but no acceleration provider is active"));
    }
    // An explicit device request for double fails on an F32 provider instead of quietly falling
    // back to the host as float_device does.
    if (!c.single && p->precision() != ProviderPrecision::F64) {
        return qv::fail(e.row(kFloatGpuUnsupported, "active acceleration provider does not support float64 storage"));
    }
    switch (r.kind()) {
        // The scalar becomes a 1x1 tensor and then shares the upload path below.
        case Value::Kind::Num: r = Value(*make_tensor({r.as<double>()}, Shape{1, 1})); [[fallthrough]];
        case Value::Kind::Tensor: {
            auto up = unary::upload_tensor(*p, r.as<Tensor>());
            if (!up) return qv::fail(e.row(kFloatInternal, up.error().message));
            return Value(std::move(up).value());
        }
        // Already on a device: it is returned as it is, without comparing that device with the
        // current provider.
        case Value::Kind::GpuTensor: return r;
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor:
            return qv::fail(e.row(kFloatInvalidInput, "GPU prototypes for 'like' only support real numeric outputs"));
        default:
            return qv::fail(
                e.row(kFloatInvalidInput, "unsupported result type for GPU output via 'like' (" + r.fmt_debug() + ")"));
    }
}

}  // namespace
}  // namespace floating

BuiltinResult float_cast(const BuiltinErrors& e, const FloatCast& c, BuiltinArgs args) {
    if (args.empty()) return qv::fail(common::binary::at_least_error(1, 0));
    const std::string unrecognised = "unrecognised argument for " + std::string(e.builtin());
    const std::optional<Value> prototype = QV_TRY(
        unary::parse_like(e, kFloatInvalidArgument, {unrecognised, "unsupported option; only 'like' is accepted"},
                          std::span(args).subspan(1)));
    // Conversion runs before the prototype's kind is examined, so an input that cannot be
    // converted is reported ahead of an unsupported prototype.
    Value r = QV_TRY(floating::float_convert(e, c, std::move(args[0])));
    if (!prototype) return r;
    switch (prototype->kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: {
            // Only a device result has to move. The prototype's class is ignored: an integer
            // prototype still yields single or double.
            if (!r.is<GpuTensorHandle>()) return r;
            auto host = marvex_runtime::gather_value(r);
            if (!host) return qv::fail(e.row(kFloatInternal, host.error().message));
            return std::move(host).value();
        }
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor:
            return qv::fail(e.row(kFloatInvalidInput, "complex prototypes for 'like' are not supported yet"));
        case Value::Kind::GpuTensor: return floating::float_device_output(e, c, std::move(r));
        default:
            return qv::fail(
                e.row(kFloatInvalidInput, "unsupported prototype for 'like'; provide a numeric or gpuArray prototype"));
    }
}

}  // namespace marvex_runtime::builtins::math::elementwise::casts
