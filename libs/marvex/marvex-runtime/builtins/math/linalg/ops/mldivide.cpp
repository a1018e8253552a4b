// mldivide: X = A \ B, the minimum-norm least-squares solution by the singular value decomposition;
// a scalar A divides each element of B.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/ops/division.hpp"

namespace marvex_runtime::builtins::math::linalg::ops::mldivide {

namespace {

constexpr std::string_view kName = "mldivide";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Left coefficient matrix or scalar."},
    {.name = "B", .description = "Right-hand side matrix or vector."},
};
constexpr ParamDoc kOutputs[] = {{.name = "X", .description = "Solution to A * X = B.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {{.form = "X = mldivide(A, B)", .inputs = kInputs, .outputs = kOutputs}};
// The order of the rows matters: division::divide picks them by position, the first for bad
// operands and the second for internal failures. Swapping them would attach the wrong identifiers.
constexpr ErrorRow kRows[] = {
    {"MX.MLDIVIDE.INVALID_INPUT", "Inputs are unsupported or incompatible for left division.", "mldivide: invalid input",
     "Marvex:mldivide:InvalidInput"},
    {"MX.MLDIVIDE.INTERNAL", "Runtime cannot materialize left-division outputs.", "mldivide: internal runtime failure",
     "Marvex:mldivide:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// Also supplies the name that divide puts in front of its messages and hands to the gathering
// step.
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// The same hook that divide calls for Side::Left when both operands suit the device.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "mldivide"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "solve"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Prefers the provider mldivide hook; the GPU backend currently supports selected real single-precision, "
             "device-resident square and rectangular solves, and otherwise gathers to the host solver and re-uploads "
             "the result.",
    .marks = {0, 0, 2, 1, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Left-division is a terminal solve and does not fuse with surrounding kernels.",
    .marks = {false, true},
};

// Side::Left makes the first argument the coefficient matrix, or the divisor if it has one
// element. The argument count is not checked here, because divide does that before it reads either
// argument.
BuiltinResult mldivide_builtin(BuiltinArgs args) {
    return division::divide(kErrors, division::Side::Left, std::move(args));
}

// The parameter types admit any value, so unsupported kinds such as cells are turned away at run
// time, when divide converts its operands on the host.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Solve A * X = B using MATLAB-compatible left division.",
    .category = "math/linalg/ops",
    .keywords = "mldivide,matrix division,linear algebra,least squares,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = common::linalg::left_division_result_type,
    .implementation = mldivide_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::ops::mldivide
