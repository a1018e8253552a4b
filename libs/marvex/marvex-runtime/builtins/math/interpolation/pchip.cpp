// pchip: the shape-preserving cubic Hermite interpolant through (X, Y) as a pp struct, or evaluated at Xq.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/interpolation/interp_types.hpp"
#include "marvex/marvex-runtime/builtins/math/interpolation/pp.hpp"

namespace marvex_runtime::builtins::math::interpolation::pchip {

namespace {

constexpr std::string_view kName = "pchip";

// Besides the increasing order, validate_breaks requires X to be finite and to hold at least two
// points.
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
constexpr ParamDoc kEvalOutputs[] = {{.name = "Vq", .description = "PCHIP-evaluated values at query points."}};
// The argument count picks the form in cubic_builtin: two arguments return the struct, three
// return values, and more fail as an invalid argument.
constexpr SignatureForm kForms[] = {
    {.form = "pp = pchip(X, Y)", .inputs = kPpInputs, .outputs = kPpOutputs},
    {.form = "Vq = pchip(X, Y, Xq)", .inputs = kEvalInputs, .outputs = kEvalOutputs},
};
// cubic_builtin composes its identifiers from the builtin's name, as in Marvex:pchip:InvalidInput.
// The last column has to keep matching those strings, so a new name or suffix must be changed in
// both places.
constexpr ErrorRow kRows[] = {
    {"MX.PCHIP.INVALID_ARGUMENT", "Argument count or interpolation option grammar is invalid.",
     "pchip: invalid argument", "Marvex:pchip:InvalidArgument"},
    {"MX.PCHIP.INVALID_INPUT", "Sample/query inputs are invalid for PCHIP construction or evaluation.",
     "pchip: invalid input", "Marvex:pchip:InvalidInput"},
    {"MX.PCHIP.INTERNAL", "PCHIP coefficient generation or tensor assembly fails internally.",
     "pchip: internal interpolation failure", "Marvex:pchip:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Device inputs are gathered while X, Y and Xq are read, so the coefficient builder works on host
// data.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "pchip"},
    .name = kName,
    .precisions = kBothPrecisions,
    .notes = "PCHIP coefficient construction and evaluation currently run on the CPU reference path after "
             "gathering GPU inputs.",
    .marks = {0, 0, 0, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "PCHIP builds a piecewise-polynomial representation and is not fused.",
};

// Only the coefficient builder is specific to pchip; argument reading, the choice between struct
// and values, and error labelling happen in cubic_builtin. Queries outside X continue the end
// cubics there.
BuiltinResult pchip_builtin(BuiltinArgs args) {
    return pp::cubic_builtin(kErrors, pp::pchip_coefficients, std::move(args));
}

// Holds the addresses of kSignature, kGpuSpec and kFusionSpec, which is sound because
// namespace-scope constants live as long as the program. A descriptor moved into a function as a
// local would leave these pointers dangling.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Construct or evaluate shape-preserving piecewise cubic Hermite interpolants.",
    .category = "math/interpolation",
    .keywords = "pchip,shape preserving,cubic hermite,interpolation,ppval",
    .param_types = {Type::Any{}},
    .type_resolver = cubic_result_type,
    .implementation = pchip_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::interpolation::pchip
