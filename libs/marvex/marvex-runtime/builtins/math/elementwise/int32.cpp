// int32: saturating conversion with halves rounded away from zero; a scalar result is a int32 integer,
// an array result a tensor of its integer values.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/elementwise/casts.hpp"

namespace marvex_runtime::builtins::math::elementwise::int32 {

namespace {

namespace unary = common::unary;

// The shared integer_cast picks rows with its kInteger constants, not by code string, so the order
// here is a contract with it and cannot be changed in this table alone.
constexpr ErrorRow kRows[] = {
    {"MX.INT32.INVALID_ARGUMENT", "Optional arguments are malformed or unsupported.", "int32: invalid argument",
     "Marvex:int32:InvalidArgument"},
    {"MX.INT32.INVALID_INPUT", "Input value cannot be converted to int32.", "int32: invalid input",
     "Marvex:int32:InvalidInput"},
    {"MX.INT32.INTERNAL", "Internal conversion, gather, or provider upload failed.", "int32: internal error",
     "Marvex:int32:Internal"},
};

// Unlike the logarithms, this record names neither a provider hook nor a fusion emitter: the
// conversion itself runs on the host, and a device is used just for the gather and the upload.
constexpr unary::UnaryText kText{
    .name = "int32",
    .summary = "Convert scalars, arrays, and gpuArray values to int32 using MATLAB saturating rounding.",
    .keywords = "int32,cast,integer,conversion,gpuArray",
    .form = "Y = int32(X)",
    .input = "Input scalar/array value to convert.",
    .output = "int32-converted output value.",
    .rows = kRows,
    .gpu_notes =
        "No provider-native int32 hook yet; gpuArray inputs gather to host for saturating conversion and "
        "are then re-uploaded when possible.",
    .fusion_notes = "Runs outside fusion today because integer storage remains host-represented in f64 buffers.",
};
using Records = unary::UnaryRecords<kText>;

// The limits are -2^31 and 2^31 - 1, both exact as doubles, so a clamped value always fits the
// final cast to int32_t. For example 3e9 becomes 2147483647, 2.5 becomes 3 and -2.5 becomes -3.
// The log target is used when a device upload fails and the host result is returned instead.
constexpr casts::IntegerCast kCast{.lo = -2147483648.0,
                                   .hi = 2147483647.0,
                                   .scalar_class = IntClass::I32,
                                   .log_target = "marvex_runtime::builtins::math::elementwise::int32"};

BuiltinResult int32_builtin(BuiltinArgs args) {
    return casts::integer_cast(Records::errors, kCast, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, int32_builtin, true);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::int32
