// uint16: saturating conversion with halves rounded away from zero; a scalar result is a uint16 integer,
// an array result a tensor of its integer values.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/elementwise/casts.hpp"

namespace marvex_runtime::builtins::math::elementwise::uint16 {

namespace {

namespace unary = common::unary;

// The rows pass through kText into Records::errors, which integer_cast receives for reporting bad
// arguments, bad input and internal failures.
constexpr ErrorRow kRows[] = {
    {"MX.UINT16.INVALID_ARGUMENT", "Optional arguments are malformed or unsupported.", "uint16: invalid argument",
     "Marvex:uint16:InvalidArgument"},
    {"MX.UINT16.INVALID_INPUT", "Input value cannot be converted to uint16.", "uint16: invalid input",
     "Marvex:uint16:InvalidInput"},
    {"MX.UINT16.INTERNAL", "Internal conversion, gather, or provider upload failed.", "uint16: internal error",
     "Marvex:uint16:Internal"},
};

// Neither a hook nor an emitter is named, in line with the notes: the conversion is done on the
// host and takes no part in fusion.
constexpr unary::UnaryText kText{
    .name = "uint16",
    .summary = "Convert scalars, arrays, and gpuArray values to uint16 using MATLAB saturating rounding.",
    .keywords = "uint16,cast,integer,conversion,gpuArray",
    .form = "Y = uint16(X)",
    .input = "Input scalar/array value to convert.",
    .output = "uint16-converted output value.",
    .rows = kRows,
    .gpu_notes =
        "No provider-native uint16 hook yet; gpuArray inputs gather to host for saturating conversion and "
        "are then re-uploaded when possible.",
    .fusion_notes = "Runs outside fusion today because integer storage remains host-represented in f64 buffers.",
};
using Records = unary::UnaryRecords<kText>;

// The bounds are the full uint16 range, so 70000 becomes 65535, -3 becomes 0 and 2.5 becomes 3.
// The scalar class and the array tag must name the same type as the bounds, since scalar and array
// results are labelled separately.
constexpr casts::IntegerCast kCast{.lo = 0.0,
                                   .hi = 65535.0,
                                   .scalar_class = IntClass::U16,
                                   .tag = NumericDType::U16,
                                   .log_target = "marvex_runtime::builtins::math::elementwise::uint16"};

// All conversion work is in integer_cast, driven by kCast; the arguments are moved into it and
// must not be read afterwards.
BuiltinResult uint16_builtin(BuiltinArgs args) {
    return casts::integer_cast(Records::errors, kCast, std::move(args));
}

// Constructing this object during static initialisation registers the builtin, so it matters even
// though nothing names it.
const unary::UnaryRegistration kRegistration(Records{}, uint16_builtin, true);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::uint16
