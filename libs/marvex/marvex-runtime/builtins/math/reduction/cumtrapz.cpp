// cumtrapz: running trapezoidal integrals of sampled data along one dimension, with unit, scalar,
// vector or full-array spacing.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/cumulative.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/integration_common.hpp"

namespace marvex_runtime::builtins::math::reduction::cumtrapz {

namespace {

constexpr std::string_view kName = "cumtrapz";

// These pieces are combined into the four input lists below. X is optional yet comes before Y when
// present, so the first argument is not always the sample data.
constexpr ParamDoc kY{.name = "Y", .description = "Sample values.", .kind = ParamKind::Any};
constexpr ParamDoc kX{.name = "X", .description = "Sample points or spacing.", .kind = ParamKind::Any};
constexpr ParamDoc kDim{.name = "dim", .description = "Integration dimension.", .kind = ParamKind::Any};
constexpr ParamDoc kOutput[] = {
    {.name = "Q", .description = "Cumulative trapezoidal integral output.", .kind = ParamKind::Number}};
constexpr ParamDoc kInY[] = {kY};
constexpr ParamDoc kInYDim[] = {kY, kDim};
constexpr ParamDoc kInXY[] = {kX, kY};
constexpr ParamDoc kInXYDim[] = {kX, kY, kDim};
// Two of the forms take two arguments, (Y, dim) and (X, Y), so the argument count alone cannot
// tell them apart.
constexpr SignatureForm kForms[] = {
    {.form = "Q = cumtrapz(Y)", .inputs = kInY, .outputs = kOutput},
    {.form = "Q = cumtrapz(Y, dim)", .inputs = kInYDim, .outputs = kOutput},
    {.form = "Q = cumtrapz(X, Y)", .inputs = kInXY, .outputs = kOutput},
    {.form = "Q = cumtrapz(X, Y, dim)", .inputs = kInXYDim, .outputs = kOutput},
};
// Same three kinds of error in the same order as the tables of cummin and cumprod: argument,
// input, internal. Keep that order, since rows in these tables are addressed by index.
constexpr ErrorRow kRows[] = {
    {.code = "MX.CUMTRAPZ.INVALID_ARGUMENT",
     .condition = "Input argument count, dimension selector, or spacing arguments are invalid.",
     .message = "cumtrapz: invalid argument",
     .identifier = "Marvex:cumtrapz:InvalidArgument"},
    {.code = "MX.CUMTRAPZ.INVALID_INPUT",
     .condition = "Input values cannot be converted to supported numeric integration domains.",
     .message = "cumtrapz: invalid input",
     .identifier = "Marvex:cumtrapz:InvalidInput"},
    {.code = "MX.CUMTRAPZ.INTERNAL",
     .condition = "Integration execution fails during gather, allocation, or provider promotion.",
     .message = "cumtrapz: internal integration failure",
     .identifier = "Marvex:cumtrapz:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// No hooks are listed, unlike cummin and cumprod, and cumtrapz_builtin accordingly passes no
// provider method along. As the notes say, device inputs are integrated on the host.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "cumulative-trapezoidal-integral"},
    .name = kName,
    .precisions = kPrecisions,
    .notes =
        "GPU inputs currently gather to the host for cumulative trapezoidal integration and re-upload "
        "real-valued outputs so downstream code can remain device-resident.",
    .marks = {0, 0, 0, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes =
        "Cumulative discrete integration currently lowers to the runtime implementation rather than fusion "
        "kernels.",
};

// The whole argument list is handed over unparsed, because the option grammar of the other
// cumulative builtins does not fit: there is no direction or NaN mode, and the leading argument
// may be spacing. IntegralKind::Running is what asks for the integral at each sample instead of a
// single total.
BuiltinResult cumtrapz_builtin(BuiltinArgs args) {
    return run_trapezoid(std::move(args), kErrors, IntegralKind::Running);
}

// Runs at static initialisation and keeps pointers to the constexpr tables above, which therefore
// must stay at namespace scope. No accel_tags are set here, in contrast to cummin and cumprod,
// which are tagged as reductions.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute cumulative trapezoidal integration.",
    .category = "math/reduction",
    .keywords = "cumtrapz,cumulative trapezoidal integration,numerical integration,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = cumulative_result_type,
    .implementation = cumtrapz_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::cumtrapz
