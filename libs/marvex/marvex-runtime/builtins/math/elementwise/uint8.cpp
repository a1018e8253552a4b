// uint8: saturating conversion with halves rounded away from zero; a scalar result is a uint8 integer,
// an array result a tensor of its integer values.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/elementwise/casts.hpp"

namespace marvex_runtime::builtins::math::elementwise::uint8 {

namespace {

namespace unary = common::unary;

// As in the uint16 builtin, there is no row for unsupported GPU output, because the documented
// form takes just X and has no "like" option.
constexpr ErrorRow kRows[] = {
    {"MX.UINT8.INVALID_ARGUMENT", "Optional arguments are malformed or unsupported.", "uint8: invalid argument",
     "Marvex:uint8:InvalidArgument"},
    {"MX.UINT8.INVALID_INPUT", "Input value cannot be converted to uint8.", "uint8: invalid input",
     "Marvex:uint8:InvalidInput"},
    {"MX.UINT8.INTERNAL", "Internal conversion, gather, or provider upload failed.", "uint8: internal error",
     "Marvex:uint8:Internal"},
};

// With the hook and emitter left unset, the text matches its own notes: device input is gathered,
// converted on the host and uploaded again when possible.
constexpr unary::UnaryText kText{
    .name = "uint8",
    .summary = "Convert scalars, arrays, and gpuArray values to uint8 using MATLAB saturating rounding.",
    .keywords = "uint8,cast,integer,conversion,gpuArray",
    .form = "Y = uint8(X)",
    .input = "Input scalar/array value to convert.",
    .output = "uint8-converted output value.",
    .rows = kRows,
    .gpu_notes =
        "No provider-native uint8 hook yet; gpuArray inputs gather to host for saturating conversion and "
        "are then re-uploaded when possible.",
    .fusion_notes = "Runs outside fusion today because integer storage remains host-represented in f64 buffers.",
};
using Records = unary::UnaryRecords<kText>;

// The bounds are the full uint8 range, so 300 becomes 255, -1 becomes 0 and 0.5 becomes 1. They
// differ from the uint16 cast in hi, scalar_class and tag, which have to change together to
// describe one type.
constexpr casts::IntegerCast kCast{.lo = 0.0,
                                   .hi = 255.0,
                                   .scalar_class = IntClass::U8,
                                   .tag = NumericDType::U8,
                                   .log_target = "marvex_runtime::builtins::math::elementwise::uint8"};

// This only binds the uint8 errors and limits to the shared integer_cast, so a change to the
// rounding itself would reach uint16 as well.
BuiltinResult uint8_builtin(BuiltinArgs args) {
    return casts::integer_cast(Records::errors, kCast, std::move(args));
}

// Registration happens in the constructor, with the same third argument as the other casts.
const unary::UnaryRegistration kRegistration(Records{}, uint8_builtin, true);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::uint8
