/*
 * Converts one runtime value to a saturated integer class described by an IntegerCast, which
 * supplies the limits, the scalar class and an optional tensor tag. integer_cast dispatches on the
 * kind of value: scalars become typed integers directly, while arrays are converted element by
 * element in double storage and collapse to a scalar when they hold one element. Device tensors
 * are gathered, converted on the host and uploaded again, with the host result as fallback.
 * Clamping must come before the narrowing casts, which are undefined for values outside the target
 * range.
 */
#include "marvex/marvex-runtime/builtins/math/elementwise/casts.hpp"

#include <cmath>

#include "common/logging/log.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"

namespace marvex_runtime::builtins::math::elementwise::casts {

namespace unary = common::unary;
using marvex_builtins::AccelProvider;

// Gives the source type named in the conversion error. integer_cast calls it from its default
// case, after the numeric, logical, char and device kinds have been handled, so the last branch
// here is not reached for those. A kind added later without a case would be worded as a function
// handle.
std::string type_word(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return "complex";
        case Value::Kind::String:
        case Value::Kind::StringArray: return "string";
        case Value::Kind::Cell: return "cell";
        case Value::Kind::Struct: return "struct";
        case Value::Kind::Object: return v.as<ObjectInstance>().class_name;
        case Value::Kind::HandleObject: return v.as<marvex_builtins::HandleRef>().class_name;
        case Value::Kind::Listener: return "event.listener";
        case Value::Kind::OutputList: return "OutputList";
        case Value::Kind::ClassRef: return "meta.class";
        case Value::Kind::MException: return "MException";
        default: return "function_handle";
    }
}

// The internals of the integer casts, apart from those of the float casts.
namespace integral {
namespace {

// Halves away from zero, then clamped; NaN gives 0 (the clamp of an infinity is its limit).
// The limits are integers, so clamping first and rounding then is the same; within them the
// rounding is trunc(x ± (0.5 - 2^-54)), exact for every double, through a 64-bit conversion.
double saturate(const IntegerCast& c, double x) {
    // NaN must be caught first: it fails both comparisons below and would reach the int64_t cast,
    // which is undefined for NaN.
    if (x != x) return 0.0;
    const double y = x < c.lo ? c.lo : (x > c.hi ? c.hi : x);
    // Adding exactly 0.5 would turn 0.49999999999999994 into 1; with this constant the sum stays
    // below 1 and truncates to 0. A true half still moves outward, as 2.5 plus the constant rounds
    // to 3.0 in double. Passing through an integer also turns a negative zero into plain 0.
    return static_cast<double>(static_cast<int64_t>(y + std::copysign(0.49999999999999994, y)));
}
// For sources that already hold integers, namely integer scalars and char codes, so there is
// nothing to round.
double clamp(const IntegerCast& c, double x) {
    return std::fmin(std::fmax(x, c.lo), c.hi);
}

// Expects v to be integral and within the class limits, as saturate and clamp leave it. Classes
// other than U8 and U16 take the i32 branch, so a new class needs its own case.
Value int_scalar(const IntegerCast& c, double v) {
    switch (c.scalar_class) {
        case IntClass::U8: return Value(IntValue::u8(static_cast<uint8_t>(v)));
        case IntClass::U16: return Value(IntValue::u16(static_cast<uint16_t>(v)));
        default: return Value(IntValue::i32(static_cast<int32_t>(v)));
    }
}

// The element rule into a new buffer of the tensor's shape; the class tag written where the
// class has one.
Tensor convert_tensor(const IntegerCast& c, Tensor t) {
    const size_t n = t.data.size();
    // The buffer starts uninitialised, so the loop has to write all n elements.
    auto out = marvex_builtins::CowVec<double>::uninit(n);
    double* o = out.mut_data();
    const double* x = t.data.data();
    for (size_t i = 0; i < n; ++i) o[i] = saturate(c, x[i]);
    // x points into the old buffer, so the replacement has to wait until the loop has finished.
    t.data = std::move(out);
    if (c.tag) t.dtype = *c.tag;
    return t;
}

Value value_from_tensor(const IntegerCast& c, Tensor t) {
    // Tensors from convert_tensor or the char path are already in range, and saturating them again
    // changes nothing: 7 becomes 7.5 at most and truncates back to 7.
    if (t.data.size() == 1) return int_scalar(c, saturate(c, t.data[0]));
    return Value(std::move(t));
}

BuiltinResult integer_device(const BuiltinErrors& e, const IntegerCast& c, const GpuTensorHandle& h) {
    auto gathered = common::gather_to_host(h);
    if (!gathered) return qv::fail(e.row(kIntegerInternal, gathered.error().message));
    Tensor t = convert_tensor(c, std::move(gathered).value());
    // The provider is looked up by the input's device id, so the result returns to the device it
    // came from. Without a provider the host value is the answer.
    AccelProvider* p = marvex_builtins::accel_provider_for_device(h.device_id);
    if (!p) return value_from_tensor(c, std::move(t));
    // The input's buffer stays: other values may still name it.
    auto up = unary::upload_tensor(*p, t);
    if (up) return Value(std::move(up).value());
    // A failed upload costs residency, not correctness: the converted tensor is still at hand, so
    // the failure is traced and the host value returned.
    qv::log::trace(c.log_target, "{}: provider upload failed after gather ({})", e.builtin(), up.error().message);
    return value_from_tensor(c, std::move(t));
}

}  // namespace
}  // namespace integral

BuiltinResult integer_cast(const BuiltinErrors& e, const IntegerCast& c, BuiltinArgs args) {
    if (args.empty()) return qv::fail(common::binary::at_least_error(1, 0));
    if (args.size() > 1) return qv::fail(e.row(kIntegerInvalidArgument, "too many input arguments"));
    Value& x = args[0];
    switch (x.kind()) {
        case Value::Kind::Int:
            // The trip through double can round integers beyond 2^53, but those lie far outside
            // the 8, 16 and 32-bit classes and clamp to the same limit anyway.
            return integral::int_scalar(c, integral::clamp(c, static_cast<double>(x.as<IntValue>().to_i64())));
        case Value::Kind::Num: return integral::int_scalar(c, integral::saturate(c, x.as<double>()));
        // 0 and 1 lie within each supported class, so no clamp is needed.
        case Value::Kind::Bool: return integral::int_scalar(c, x.as<bool>() ? 1.0 : 0.0);
        case Value::Kind::Tensor:
            return integral::value_from_tensor(c, integral::convert_tensor(c, x.take<Tensor>()));
        case Value::Kind::LogicalArray:
            return integral::value_from_tensor(c,
                                               integral::convert_tensor(c, Tensor::from_logical(x.as<LogicalArray>())));
        case Value::Kind::CharArray: {
            Tensor t = common::binary::char_codes_tensor(x.as<CharArray>());
            // An empty char array skips the request for mutable access, as there is nothing to
            // clamp.
            if (!t.data.empty()) {
                for (double& v : t.data.mut()) v = integral::clamp(c, v);
            }
            return integral::value_from_tensor(c, std::move(t));
        }
        case Value::Kind::GpuTensor: return integral::integer_device(e, c, x.as<GpuTensorHandle>());
        default:
            // A cell passed to int32, for example, reads "conversion to int32 from cell is not
            // possible".
            return qv::fail(e.row(kIntegerInvalidInput, "conversion to " + std::string(e.builtin()) + " from " +
                                                            type_word(x) + " is not possible"));
    }
}

}  // namespace marvex_runtime::builtins::math::elementwise::casts
