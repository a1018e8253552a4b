// double: conversion to double precision; device arrays stay on a float64 provider.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/elementwise/casts.hpp"

namespace marvex_runtime::builtins::math::elementwise::double_ {

namespace {

namespace unary = common::unary;

// The rows are picked by position through casts::FloatRow, which lists InvalidArgument,
// InvalidInput, GpuUnsupported and Internal; keep this order, as there is no local enum to adjust.
constexpr ErrorRow kRows[] = {
    {"MX.DOUBLE.INVALID_ARGUMENT", "Optional arguments are malformed or unsupported.", "double: invalid argument",
     "Marvex:double:InvalidArgument"},
    {"MX.DOUBLE.INVALID_INPUT", "Input value or prototype cannot be converted to double.", "double: invalid input",
     "Marvex:double:InvalidInput"},
    {"MX.DOUBLE.GPU_UNSUPPORTED", "GPU output via \"like\" is requested but no compatible float64 provider is active.",
     "double: gpu output not supported", "Marvex:double:GpuUnsupported"},
    {"MX.DOUBLE.INTERNAL", "Internal conversion, gather, or provider upload failed.", "double: internal error",
     "Marvex:double:Internal"},
};

// Both precision lists are narrowed to double. That restriction is what allows the fused form to
// be the operand itself in parentheses: in a float64 kernel the value already has the target type,
// while in a narrower one the same text would convert nothing.
constexpr unary::UnaryText kText{
    .name = "double",
    .summary = "Convert values to double precision.",
    .keywords = "double,float64,cast,gpu",
    .form = "Y = double(X)",
    .like_form = "Y = double(X, \"like\", prototype)",
    .input = "Input scalar/array value to convert.",
    .output = "Double-precision output value.",
    .rows = kRows,
    .hook = "unary_double",
    .gpu_notes =
        "Casts inputs to float64. Providers without native float64 support gather to host; float64-capable providers "
        "keep results on device.",
    .fusion_notes = "Fusion treats double as an identity when the execution scalar type is already float64.",
    .emitter = unary::emit_parenthesised,
    .gpu_precisions = unary::kDoublePrecision,
    .fusion_precisions = unary::kDoublePrecision,
};
using Records = unary::UnaryRecords<kText>;

// Setting single to false picks the double variant of the shared float cast. The log target is
// written without the trailing underscore that the namespace needs because double is a keyword.
constexpr casts::FloatCast kCast{.single = false, .log_target = "marvex_runtime::builtins::math::elementwise::double"};

// Option parsing, conversion and device placement all happen in float_cast; errors come from this
// builtin's own rows, so messages name double and not the shared helper.
BuiltinResult double_builtin(BuiltinArgs args) {
    return casts::float_cast(Records::errors, kCast, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, double_builtin, true);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::double_
