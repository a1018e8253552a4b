// spline: the not-a-knot cubic spline through (X, Y) as a pp struct, or evaluated at Xq.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/interpolation/interp_types.hpp"
#include "marvex/marvex-runtime/builtins/math/interpolation/pp.hpp"

namespace marvex_runtime::builtins::math::interpolation::spline {

namespace {

constexpr std::string_view kName = "spline";

constexpr ParamDoc kPpInputs[] = {
    {.name = "X", .description = "Strictly increasing sample locations."},
    {.name = "Y", .description = "Sample values."},
};
constexpr ParamDoc kEvalInputs[] = {
    {.name = "X", .description = "Strictly increasing sample locations."},
    {.name = "Y", .description = "Sample values."},
    {.name = "Xq", .description = "Query points."},
};
constexpr ParamDoc kPpOutputs[] = {{.name = "pp", .description = "Piecewise-polynomial struct representation."}};
constexpr ParamDoc kEvalOutputs[] = {{.name = "Vq", .description = "Spline-evaluated values at query points."}};
// The two forms differ in the third argument: without Xq the result is the pp struct, with it the
// values at the query points.
constexpr SignatureForm kForms[] = {
    {.form = "pp = spline(X, Y)", .inputs = kPpInputs, .outputs = kPpOutputs},
    {.form = "Vq = spline(X, Y, Xq)", .inputs = kEvalInputs, .outputs = kEvalOutputs},
};
// No row is picked here: the table reaches pp::cubic_builtin through kErrors, so check that
// function before renaming an identifier or moving a row.
constexpr ErrorRow kRows[] = {
    {"MX.SPLINE.INVALID_ARGUMENT", "Argument count or interpolation option grammar is invalid.",
     "spline: invalid argument", "Marvex:spline:InvalidArgument"},
    {"MX.SPLINE.INVALID_INPUT", "Sample/query inputs are invalid for spline construction or evaluation.",
     "spline: invalid input", "Marvex:spline:InvalidInput"},
    {"MX.SPLINE.INTERNAL", "Spline coefficient generation or tensor assembly fails internally.",
     "spline: internal interpolation failure", "Marvex:spline:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "cubic-spline"},
    .name = kName,
    .precisions = kBothPrecisions,
    .notes = "Spline coefficient construction and evaluation currently run on the CPU reference path after "
             "gathering GPU inputs.",
    .marks = {0, 0, 0, 0, 2},
};
// No marks are given, so that member takes its default here, unlike in kGpuSpec above.
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Spline builds a piecewise-polynomial representation and is not fused.",
};

// Supplies what makes the shared cubic driver into spline: the error table and the function that
// computes the coefficients. The argument count is not checked here, nor is the choice between the
// pp and Vq forms made here; both are left to pp::cubic_builtin. Because args is moved, nothing
// may read it after the call.
BuiltinResult spline_builtin(BuiltinArgs args) {
    return pp::cubic_builtin(kErrors, pp::spline_coefficients, std::move(args));
}

// The result type comes from cubic_result_type, separately from the implementation, so a change to
// what either form returns has to be made in both places.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Construct or evaluate cubic spline interpolants.",
    .category = "math/interpolation",
    .keywords = "spline,cubic interpolation,pp,ppval",
    .param_types = {Type::Any{}},
    .type_resolver = cubic_result_type,
    .implementation = spline_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::interpolation::spline
