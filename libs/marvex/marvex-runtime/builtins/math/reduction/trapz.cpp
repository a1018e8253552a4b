// trapz: trapezoidal integrals of sampled data along one dimension, with unit, scalar, vector or
// full-array spacing.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/integration_common.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction::trapz {

namespace {

// Registers trapz and describes its call forms, errors and device behaviour. The builtin does no
// arithmetic itself: it passes its arguments, its error table and the kind of integral to
// run_trapezoid, which does the work. The kind asks for one total per line of samples, not for
// running sums.
constexpr std::string_view kName = "trapz";

constexpr ParamDoc kY{.name = "Y", .description = "Sample values.", .kind = ParamKind::Any};
constexpr ParamDoc kX{.name = "X", .description = "Sample points or spacing.", .kind = ParamKind::Any};
constexpr ParamDoc kDim{.name = "dim", .description = "Integration dimension.", .kind = ParamKind::Any};
constexpr ParamDoc kOutput[] = {
    {.name = "Q", .description = "Trapezoidal integral output.", .kind = ParamKind::Number}};
constexpr ParamDoc kInY[] = {kY};
constexpr ParamDoc kInYDim[] = {kY, kDim};
constexpr ParamDoc kInXY[] = {kX, kY};
constexpr ParamDoc kInXYDim[] = {kX, kY, kDim};
// Two arguments can mean Y with a dimension or X with Y, so the count alone does not settle the
// form. This table describes the choices, while the decision is left to run_trapezoid, which gets
// the arguments unsorted.
constexpr SignatureForm kForms[] = {
    {.form = "Q = trapz(Y)", .inputs = kInY, .outputs = kOutput},
    {.form = "Q = trapz(Y, dim)", .inputs = kInYDim, .outputs = kOutput},
    {.form = "Q = trapz(X, Y)", .inputs = kInXY, .outputs = kOutput},
    {.form = "Q = trapz(X, Y, dim)", .inputs = kInXYDim, .outputs = kOutput},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.TRAPZ.INVALID_ARGUMENT",
     .condition = "Input argument count, dimension selector, or spacing arguments are invalid.",
     .message = "trapz: invalid argument",
     .identifier = "Marvex:trapz:InvalidArgument"},
    {.code = "MX.TRAPZ.INVALID_INPUT",
     .condition = "Input values cannot be converted to supported numeric integration domains.",
     .message = "trapz: invalid input",
     .identifier = "Marvex:trapz:InvalidInput"},
    {.code = "MX.TRAPZ.INTERNAL",
     .condition = "Integration execution fails during gather, allocation, or provider promotion.",
     .message = "trapz: internal integration failure",
     .identifier = "Marvex:trapz:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// Handed to run_trapezoid, so that failures found in the shared code still carry trapz's name and
// identifiers.
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// Lists no provider hook, in line with the notes: the integration itself runs on the host. The
// custom label names the operation because the tag is the general Custom.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "trapezoidal-integral"},
    .name = kName,
    .precisions = kPrecisions,
    .notes =
        "GPU inputs currently gather to the host for trapezoidal integration and re-upload real-valued outputs "
        "so downstream code can remain device-resident.",
    .marks = {0, 0, 0, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Discrete integration currently lowers to the runtime implementation rather than fusion kernels.",
};

// Makes no check of its own, so the argument count, the spacing and the dimension are all left to
// run_trapezoid.
BuiltinResult trapz_builtin(BuiltinArgs args) {
    return run_trapezoid(std::move(args), kErrors, IntegralKind::Total);
}

// Constructed at namespace scope, which registers the builtin. The pointed-to tables have static
// storage and so outlive any use through the registration.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Approximate integrals of sampled data using the trapezoidal rule.",
    .category = "math/reduction",
    .keywords = "trapz,trapezoidal integration,numerical integration,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = reduction_result_type,
    .implementation = trapz_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::trapz
