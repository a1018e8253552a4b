// The input profile and output classes of the reductions: native, integer, like and device results.
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction {

namespace {

// ---- Output classes

template <class I>
Value saturated(double r) {
    // The minimum is zero or a negative power of two, so its double is exact for each of the
    // integer types used here.
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    // 2^63 and 2^64 are exact doubles one past the largest value.
    constexpr double past = static_cast<double>(std::numeric_limits<I>::max()) + 1.0;
    if (r < lo) return Value(IntValue(std::numeric_limits<I>::min()));
    if (r >= past) return Value(IntValue(std::numeric_limits<I>::max()));
    // The cast truncates, so the caller must round first and keep NaN out, which would pass both
    // comparisons.
    return Value(IntValue(static_cast<I>(r)));
}

qv::Result<Value, RuntimeError> upload_result(const Tensor& t, const ReductionText& text) {
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    // Device output without a provider is an error; the result does not silently stay on the host.
    if (!provider) return qv::fail(text.internal_error("no acceleration provider available to honour GPU output"));
    auto h = provider->upload({std::span<const double>(t.data.data(), t.data.size()), t.shape});
    if (!h) return qv::fail(text.internal_error("failed to upload GPU result: " + h.error().message));
    return Value(std::move(h).value());
}

// Widens real host values to complex with a zero imaginary part. Device tensors fall to the error
// branch, so like_output gathers them first.
qv::Result<Value, RuntimeError> to_complex(Value v, const ReductionText& text) {
    switch (v.kind()) {
        case Value::Kind::Num: return Value::complex(v.as<double>(), 0.0);
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return v;
        // The logical array becomes a real tensor and re-enters once, taking the Tensor branch.
        case Value::Kind::LogicalArray: return to_complex(Value(Tensor::from_logical(v.as<LogicalArray>())), text);
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            // The range constructor turns each double x into the pair (x, 0).
            std::vector<std::complex<double>> data(t.data.begin(), t.data.end());
            auto c = make_complex_tensor(std::move(data), t.shape);
            if (!c) return qv::fail(text.internal_error(c.error()));
            return host_result(std::move(c).value());
        }
        default: return qv::fail(text.input("cannot convert value " + v.fmt_debug() + " to a complex result"));
    }
}

// What a 'like' prototype contributes to the result. The two flags are never set together by
// traits_of.
struct PrototypeTraits {
    bool on_device = false;
    bool complex = false;
};

std::optional<PrototypeTraits> traits_of(const Value& p) {
    switch (p.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: return PrototypeTraits{};
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return PrototypeTraits{false, true};
        case Value::Kind::GpuTensor: return PrototypeTraits{true, false};
        // Empty means that the kind is not usable directly, which leaves the caller free to gather
        // and ask again.
        default: return std::nullopt;
    }
}

// Another kind is gathered once; a prototype still unusable then is refused.
qv::Result<PrototypeTraits, RuntimeError> prototype_traits(const Value& p, const ReductionText& text) {
    if (auto t = traits_of(p)) return *t;
    auto gathered = gather_if_needed(p);
    if (!gathered) return qv::fail(text.internal_error(gathered.error().message));
    if (auto t = traits_of(*gathered)) return *t;
    const std::string name(text.errors.builtin());
    // The identifier comes from the builtin's own error row, so callers see it under the same code
    // as other invalid arguments.
    return qv::fail(text.errors.message(name + ": unsupported prototype for 'like'",
                                        text.errors.rows()[text.invalid_argument].identifier));
}

}  // namespace

// ---- Input profile and output classes

InputProfile input_profile(const Value& a) {
    InputProfile p;
    switch (a.kind()) {
        case Value::Kind::Int:
            p.kind = InputProfile::Kind::Integer;
            p.int_class = a.as<IntValue>().int_class();
            break;
        case Value::Kind::Num: p.native_class = NumericDType::F64; break;
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: p.kind = InputProfile::Kind::Complex; break;
        case Value::Kind::Bool: p.kind = InputProfile::Kind::LogicalScalar; break;
        case Value::Kind::LogicalArray:
            p.kind = InputProfile::Kind::LogicalArray;
            p.native_class = NumericDType::F64;
            break;
        // The tensor's own dtype is kept, so a result computed in doubles can be converted back to
        // it later.
        case Value::Kind::Tensor: p.native_class = a.as<Tensor>().dtype; break;
        case Value::Kind::GpuTensor: {
            const GpuTensorHandle& h = a.as<GpuTensorHandle>();
            p.on_device = true;
            // Precision recorded for the handle takes priority; the provider of its device is
            // asked only when there is none. If neither answers, no class is assigned here.
            std::optional<marvex_builtins::ProviderPrecision> precision = marvex_builtins::handle_precision(h);
            if (!precision) {
                if (auto* provider = marvex_builtins::accel_provider_for_device(h.device_id)) {
                    precision = provider->precision();
                }
            }
            if (precision) {
                p.native_class =
                    *precision == marvex_builtins::ProviderPrecision::F32 ? NumericDType::F32 : NumericDType::F64;
            }
            break;
        }
        default: break;
    }
    return p;
}

Value host_result(Tensor t) {
    // Any one-element tensor collapses to a scalar, whatever its rank, and the dtype is lost with
    // it. native_output rebuilds a 1x1 tensor when a class must be restored.
    if (t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

Value host_result(ComplexTensor c) {
    if (c.data.size() == 1) return Value(c.data[0]);
    return Value(std::move(c));
}

// Rounds, then saturates: 300.2 as U8 gives 255 and 2.5 gives 3. NaN and infinities are errors,
// while finite values out of range are clamped.
qv::Result<Value, RuntimeError> integer_output(IntClass cls, double x, const ReductionText& text) {
    if (std::isnan(x)) return qv::fail(text.internal_error("cannot represent NaN as an integer output"));
    const double r = std::round(x);  // halves away from zero
    if (std::isinf(r)) return qv::fail(text.internal_error("integer output overflowed the target type"));
    switch (cls) {
        case IntClass::I8: return saturated<int8_t>(r);
        case IntClass::I16: return saturated<int16_t>(r);
        case IntClass::I32: return saturated<int32_t>(r);
        case IntClass::I64: return saturated<int64_t>(r);
        case IntClass::U8: return saturated<uint8_t>(r);
        case IntClass::U16: return saturated<uint16_t>(r);
        case IntClass::U32: return saturated<uint32_t>(r);
        case IntClass::U64: return saturated<uint64_t>(r);
    }
    return saturated<int64_t>(r);
}

qv::Result<Value, RuntimeError> native_output(Value v, const InputProfile& p, const ReductionText& text,
                                              bool logical_scalar_to_bool) {
    // Both forms of a single value are accepted, a plain number and a one-element tensor. The
    // pointer aims into v, so it must be read before v is moved.
    const double* scalar = v.get_if<double>();
    if (const Tensor* t = v.get_if<Tensor>(); t && t->data.size() == 1) scalar = &t->data[0];
    if (p.kind == InputProfile::Kind::Integer) {
        if (scalar) return integer_output(p.int_class, *scalar, text);
        return v;
    }
    // Only a boolean scalar input can turn the result into a boolean, and only if the caller's
    // rule asks for it.
    if (p.kind == InputProfile::Kind::LogicalScalar && logical_scalar_to_bool) {
        if (scalar) return Value(*scalar != 0.0);  // NaN counts as true
        return v;
    }
    // Doubles are already in their native form, and without a known class there is nothing to
    // convert to, so the value keeps its kind and place.
    if (!p.native_class || *p.native_class == NumericDType::F64) return v;
    Tensor t;
    switch (v.kind()) {
        case Value::Kind::Num: t = make_tensor({v.as<double>()}, {1, 1}).value(); break;
        case Value::Kind::LogicalArray: t = Tensor::from_logical(v.as<LogicalArray>()); break;
        case Value::Kind::Tensor: t = v.take<Tensor>(); break;
        // Conversion happens on the host, so a single-precision device result arrives here as a
        // handle and leaves as a host tensor. A caller that needs it on the device must place it
        // again.
        case Value::Kind::GpuTensor: t = QV_TRY(common::gather_to_host(v.as<GpuTensorHandle>())); break;
        default: return v;
    }
    // The result stays a tensor even with one element, because a plain number could not carry the
    // dtype.
    return Value(apply_tensor_dtype(std::move(t), *p.native_class));
}

// Moves a value to the requested side and does nothing when it is already there.
qv::Result<Value, RuntimeError> place_result(Value v, bool on_device, const ReductionText& text) {
    if (!on_device) {
        // Gathering also collapses a one-element device tensor to a plain number.
        if (const auto* h = v.get_if<GpuTensorHandle>()) return host_result(QV_TRY(common::gather_to_host(*h)));
        return v;
    }
    switch (v.kind()) {
        // The provider receives data with a shape, so a number is wrapped as 1x1 before the
        // upload.
        case Value::Kind::Num: return upload_result(make_tensor({v.as<double>()}, {1, 1}).value(), text);
        case Value::Kind::LogicalArray: return upload_result(Tensor::from_logical(v.as<LogicalArray>()), text);
        case Value::Kind::Tensor: return upload_result(v.as<Tensor>(), text);
        case Value::Kind::GpuTensor: return v;
        // Complex, integer and boolean values have no upload path here and are refused.
        default: return qv::fail(text.input("cannot place value " + v.fmt_debug() + " on the GPU"));
    }
}

qv::Result<Value, RuntimeError> like_output(Value v, const Value& prototype, const ReductionText& text) {
    const PrototypeTraits traits = QV_TRY(prototype_traits(prototype, text));
    // The value is brought to the host first because to_complex does not take device handles.
    if (traits.complex) return to_complex(QV_TRY(place_result(std::move(v), false, text)), text);
    // For a real prototype only its placement matters here; its integer class or dtype does not
    // change the result.
    return place_result(std::move(v), traits.on_device, text);
}

// Last step of a reduction: keeps the computed value, follows a prototype, or restores the input's
// class. A Like output must carry a prototype, since it is dereferenced without a check.
qv::Result<Value, RuntimeError> apply_output_class(Value v, const ReductionOptions& o, const InputProfile& p,
                                                   const ReductionText& text, NativeRule rule) {
    switch (o.output.kind) {
        case ReductionOutputClass::Kind::Default: return v;
        case ReductionOutputClass::Kind::Like: return like_output(std::move(v), *o.output.prototype, text);
        case ReductionOutputClass::Kind::Native: break;
    }
    // Under the Prod rule a boolean scalar input gives a boolean back; under the other rules it
    // stays a number.
    Value native = QV_TRY(native_output(std::move(v), p, text, rule == NativeRule::Prod));
    // native_output may have gathered the value, so a sum of a device input is uploaded again.
    // This must come after the class conversion, which works on the host.
    if (rule == NativeRule::Sum) return place_result(std::move(native), p.on_device, text);
    return native;
}

BuiltinResult fold_result(const Tensor& t, const ReductionOptions& o, Fold fold, const ReductionText& text) {
    // Axes are resolved against the actual shape, and a bad dimension returns its error before
    // anything is folded. The output class is not applied here.
    const std::vector<size_t> axes = QV_TRY(resolve_axes(t.shape, o.dims, text));
    return host_result(host_fold(t, axes, fold, o.omit()));
}

}  // namespace marvex_runtime::builtins::math::reduction
