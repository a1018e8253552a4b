// circshift: rotates the elements of an array circularly along one or more dimensions; an
// element pushed past the end of a dimension re-enters at its start.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/circshift.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/flip_ops.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/shape_types.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape::circshift {

namespace {

// Validates the arguments of circshift and sends the input to the rotation routine for its class.
// The shifts are parsed first, then the dimensions, giving two lists matched by position; they
// must be equally long, and the dimensions unique, before the one-based dimensions become
// zero-based and data is touched. For example, shifts [1 2] without a dimension argument pair 1
// with the first dimension and 2 with the second. The tables of documentation and device traits
// are tied to the builtin by the registration at the end.
constexpr ParamDoc kA{.name = "A", .description = "Input array."};
constexpr ParamDoc kK{.name = "K", .description = "Shift scalar or vector."};
constexpr ParamDoc kOut[] = {{.name = "B", .description = "Array with elements circularly shifted."}};
constexpr ParamDoc kIn1[] = {kA, kK};
constexpr ParamDoc kIn2[] = {kA, kK, {.name = "dim", .description = "Dimension index scalar or dimension vector."}};
// The two forms mirror the two argument counts that circshift_builtin accepts, so a new form needs
// a change in both places.
constexpr SignatureForm kForms[] = {
    {.form = "B = circshift(A, K)", .inputs = kIn1, .outputs = kOut},
    {.form = "B = circshift(A, K, dim)", .inputs = kIn2, .outputs = kOut},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1, 2, 3};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "circshift"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "circshift"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers may implement a dedicated circshift hook; otherwise the runtime gathers, rotates, and "
        "re-uploads once.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Circshift reorders data; fusion planners treat it as a residency boundary between kernels."};

// Accepts any shape with at most one extent above 1, so scalars, 1 by 4 and 1 by 1 by 5 pass and 2
// by 2 does not. Empty arrays are handled by the callers before this matters.
bool is_vector(const Shape& shape) {
    return std::ranges::count_if(shape, [](uint64_t e) { return e > 1; }) <= 1;
}

// Rounded to a whole number within 2^-52, saturating to the 64-bit range; an error text otherwise.
qv::Result<int64_t, std::string> shift_value(double x, std::string_view not_finite, std::string_view not_integer) {
    // This test comes first because a NaN would pass the comparisons below and reach the integer
    // cast. The texts are parameters because scalar and vector shifts word their errors
    // differently.
    if (!std::isfinite(x)) return qv::fail(std::string(not_finite));
    const double r = std::round(x);
    if (std::fabs(r - x) > 2.220446049250313e-16) return qv::fail(std::string(not_integer));
    // The bound is 2^63 and is itself let through: -2^63 fits the type exactly, while 1e19 fails
    // here.
    if (std::fabs(r) > 9223372036854775808.0) return qv::fail(std::string("shift magnitude is too large"));
    // The literal rounds to 2^63 as a double, one more than INT64_MAX, so a shift of exactly 2^63
    // has to be caught before the cast, which would be undefined for it.
    if (r >= 9223372036854775807.0) return INT64_MAX;
    return static_cast<int64_t>(r);
}

// Returns one shift per dimension to rotate, in the order given. Signs are kept, and nothing is
// reduced by the extents here, since the input array is not known at this point.
qv::Result<std::vector<int64_t>, RuntimeError> parse_shifts(const Value& k) {
    const auto fail = [](std::string text) { return circshift_error(kShift, std::move(text)); };
    switch (k.kind()) {
        case Value::Kind::Int: return std::vector<int64_t>{k.as<IntValue>().to_i64()};
        case Value::Kind::Num: {
            auto s = shift_value(k.as<double>(), "shift values must be finite numbers", "shifts must be integers");
            if (!s) return qv::fail(fail(s.error()));
            return std::vector<int64_t>{*s};
        }
        case Value::Kind::Bool: return std::vector<int64_t>{k.as<bool>() ? 1 : 0};
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = k.as<LogicalArray>();
            if (l.data.empty()) return std::vector<int64_t>{};
            if (!is_vector(l.shape)) return qv::fail(fail("shifts must be specified as a scalar or vector"));
            // Logical elements are shift amounts of 0 or 1, unlike in a dimension argument, where
            // they act as a mask.
            return std::vector<int64_t>(l.data.begin(), l.data.end());
        }
        case Value::Kind::Tensor: {
            const Tensor& t = k.as<Tensor>();
            // Empty input is accepted whatever its shape and gives no shifts, so a dimension
            // argument, if present, must then select nothing as well.
            if (t.data.empty()) return std::vector<int64_t>{};
            if (!is_vector(t.shape)) return qv::fail(fail("shifts must be specified as a scalar or vector"));
            std::vector<int64_t> out;
            for (double x : t.data) {
                auto s = shift_value(x, "shift values must be finite", "shift values must be integers");
                if (!s) return qv::fail(fail(s.error()));
                out.push_back(*s);
            }
            return out;
        }
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return qv::fail(fail("shifts must be real integers"));
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray: return qv::fail(fail("shift values must be numeric"));
        case Value::Kind::GpuTensor: return qv::fail(fail("shift vector must reside on the host"));
        default: return qv::fail(fail("unsupported shift argument type"));
    }
}

// Guarantees a result of at least 1, which the caller relies on when it subtracts one from an
// unsigned value.
qv::Result<uint64_t, RuntimeError> dimension_value(double x) {
    if (!std::isfinite(x)) return qv::fail(circshift_error(kDims, "dimensions must be finite integers"));
    const double r = std::round(x);
    if (std::fabs(r - x) > 2.220446049250313e-16)
        return qv::fail(circshift_error(kDims, "dimensions must be integers"));
    if (r < 1) return qv::fail(circshift_error(kDims, "dimensions must be >= 1"));
    // From 2^64 on the cast would be undefined, so such values are pinned to the largest index.
    return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

// Gives one-based dimensions in the caller's order. Duplicates and the length are left to
// circshift_builtin, which also sees the shifts.
qv::Result<std::vector<uint64_t>, RuntimeError> parse_circshift_dims(const Value& v) {
    const auto fail = [](std::string text) { return circshift_error(kDims, std::move(text)); };
    switch (v.kind()) {
        case Value::Kind::Int: {
            const int64_t d = v.as<IntValue>().to_i64();
            if (d <= 0) return qv::fail(fail("dimensions must be >= 1"));
            return std::vector<uint64_t>{static_cast<uint64_t>(d)};
        }
        case Value::Kind::Num: return std::vector<uint64_t>{QV_TRY(dimension_value(v.as<double>()))};
        case Value::Kind::Bool:
            // A logical scalar follows the mask reading: true selects dimension 1, and false is an
            // error, although an all-false array gives an empty list.
            if (!v.as<bool>()) return qv::fail(fail("dimension indices must be >= 1"));
            return std::vector<uint64_t>{1};
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            if (!l.data.empty() && !is_vector(l.shape)) {
                return qv::fail(fail("dimension vectors must be row or column vectors"));
            }
            std::vector<uint64_t> out;
            // A logical array is a mask over dimensions, so [false true true] yields 2 and 3 and
            // needs two shifts.
            for (size_t k = 0; k < l.data.size(); ++k) {
                if (l.data[k]) out.push_back(k + 1);
            }
            return out;
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            if (t.data.empty()) return std::vector<uint64_t>{};
            if (!is_vector(t.shape)) return qv::fail(fail("dimension vectors must be row or column vectors"));
            std::vector<uint64_t> out;
            for (double x : t.data) out.push_back(QV_TRY(dimension_value(x)));
            return out;
        }
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return qv::fail(fail("dimensions must be real integers"));
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray: return qv::fail(fail("dimension indices must be numeric"));
        case Value::Kind::GpuTensor: return qv::fail(fail("dimension vector must reside on the host"));
        default: return qv::fail(fail("unsupported dimension argument type"));
    }
}

BuiltinResult circshift_builtin(BuiltinArgs args) {
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    if (args.size() > 3) return qv::fail(kErrors.row(kTooMany));
    // Shifts are parsed before dimensions, so when both arguments are bad the shift error is the
    // one reported.
    const std::vector<int64_t> shifts = QV_TRY(parse_shifts(args[1]));
    std::vector<uint64_t> dims;
    if (args.size() == 3) {
        dims = QV_TRY(parse_circshift_dims(args[2]));
        // The lists are matched by index later, so a shift without its dimension, or the reverse,
        // cannot be interpreted.
        if (dims.size() != shifts.size()) {
            return qv::fail(circshift_error(kDims, "shift and dimension vectors must have the same length"));
        }
    } else {
        // Without a dimension argument the shifts apply from dimension 1 upwards. A scalar shift
        // therefore always means dimension 1, even for a row; no search for a longer dimension
        // takes place.
        for (size_t k = 0; k < shifts.size(); ++k) dims.push_back(k + 1);
    }
    // Equal values are only adjacent once sorted, and a copy is sorted because reordering dims
    // itself would pair shifts with the wrong dimensions: dims [2 1] with shifts [5 7] must keep 5
    // on dimension 2.
    std::vector<uint64_t> sorted = dims;
    std::ranges::sort(sorted);
    if (std::ranges::adjacent_find(sorted) != sorted.end()) {
        return qv::fail(circshift_error(kDims, "dimension indices must be unique"));
    }
    // The rotation routines take zero-based dimensions. Both sources of dims give values of at
    // least 1, so the unsigned decrement cannot wrap.
    for (uint64_t& d : dims) --d;
    // Taken by reference so that the cases below can move the array's storage out of the argument,
    // which must not be read again afterwards.
    Value& a = args[0];
    switch (a.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::Tensor: {
            auto t = common::tensor::value_into_tensor(kName, std::move(a));
            if (!t) return qv::fail(kErrors.message(t.error(), kRows[kInternal].identifier));
            return common::tensor::tensor_result_into_value(circshift_array(std::move(*t), dims, shifts));
        }
        case Value::Kind::Complex: {
            // A complex scalar is wrapped as a 1 by 1 array so that it takes the same route as
            // complex arrays.
            ComplexTensor c{.data = std::vector{a.as<std::complex<double>>()}, .shape = {1, 1}};
            return common::tensor::complex_tensor_into_value(circshift_array(std::move(c), dims, shifts));
        }
        case Value::Kind::ComplexTensor:
            return Value(QV_TRY(circshift_array(a.take<ComplexTensor>(), dims, shifts)));
        case Value::Kind::LogicalArray:
            return Value(QV_TRY(circshift_array(std::move(a.as<LogicalArray>()), dims, shifts)));
        case Value::Kind::StringArray:
            return Value(QV_TRY(circshift_array(a.take<StringArray>(), dims, shifts)));
        case Value::Kind::CharArray: return circshift_char_array(a.as<CharArray>(), dims, shifts);
        // A string scalar is a single element, so any rotation leaves it unchanged; its shifts and
        // dimensions have still been checked above.
        case Value::Kind::String: return std::move(a);
        case Value::Kind::GpuTensor: return circshift_gpu(a.as<GpuTensorHandle>(), dims, shifts);
        case Value::Kind::Cell: return qv::fail(circshift_error(kUnsupported, "cell arrays are not yet supported"));
        default: return qv::fail(circshift_error(kUnsupported, "unsupported input type"));
    }
}

// Defined at namespace scope, so it is set up during static initialization; the tables it points
// to are constants with static lifetime and stay valid. Three parameter types are listed although
// the third argument is optional, and the count is enforced in circshift_builtin.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Rotate array elements circularly along one or more dimensions.",
    .category = "array/shape",
    .keywords = "circshift,circular shift,rotate array,gpu,cyclic shift",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = flip_type,
    .implementation = circshift_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::circshift
