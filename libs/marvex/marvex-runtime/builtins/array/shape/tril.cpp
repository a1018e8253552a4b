// tril: the lower triangle of a matrix or of every page of an N-D array, relative to diagonal k.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/matrix_ops.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/triangle.hpp"

namespace marvex_runtime::builtins::array::shape::tril {

namespace {

// Also the source of the "tril: " prefix that triangle_value puts before its specific error texts.
constexpr std::string_view kName = "tril";

constexpr ParamDoc kA[] = {
    {.name = "A", .description = "Input scalar, matrix, or paged matrix array.", .kind = ParamKind::Any}};
constexpr ParamDoc kAK[] = {
    {.name = "A", .description = "Input scalar, matrix, or paged matrix array.", .kind = ParamKind::Any},
    {.name = "k", .description = "Diagonal offset for the preserved lower triangle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kOut[] = {{.name = "B",
                              .description = "Lower triangular output array with preserved shape/type domain.",
                              .kind = ParamKind::Any}};
// The one-argument form behaves as k = 0, the default triangle_value starts from.
constexpr SignatureForm kForms[] = {
    {.form = "B = tril(A)", .inputs = kA, .outputs = kOut},
    {.form = "B = tril(A, k)", .inputs = kAK, .outputs = kOut},
};
// The row order is fixed: triangle_value picks rows by position, so moving one would attach the
// wrong identifier. The first and third messages are reported as written, the third for kinds
// without a text of their own; the other two rows lend only their identifiers to more specific
// texts.
constexpr ErrorRow kRows[] = {
    {"MX.TRIL.TOO_MANY_INPUTS", "More than one optional argument is supplied after A.",
     "tril: too many input arguments", "Marvex:tril:TooManyInputs"},
    {"MX.TRIL.INVALID_OFFSET", "Diagonal offset is not a finite integer scalar value.", "tril: invalid diagonal offset",
     "Marvex:tril:InvalidOffset"},
    {"MX.TRIL.UNSUPPORTED_INPUT", "Input value is not supported by tril.", "tril: unsupported input type",
     "Marvex:tril:UnsupportedInput"},
    {"MX.TRIL.INTERNAL", "Internal masking/upload path fails.", "tril: internal operation failed",
     "Marvex:tril:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// The provider method device_triangle calls when lower is true; a failure there leads to the host
// path.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "tril"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "tril"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may implement tril directly; the runtime falls back to gather→compute→upload when unavailable.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Triangular masking is not currently fused; fusion planner treats tril nodes as boundaries."};

// With lower set, element (i, j) stays when j - i <= k: for a 3-by-3 matrix and k = -1 only the
// three elements below the main diagonal remain. Errors refers to this object during a call, which
// its static storage allows.
constexpr Triangle kTriangle{.name = kName, .lower = true, .rows = kRows};

// Does no checks of its own; the argument count, including an empty list, is handled in
// triangle_value.
BuiltinResult tril_builtin(BuiltinArgs args) {
    return triangle_value(kTriangle, std::move(args));
}

// The type resolver is the one triu uses too. The signature and specs are passed by address and
// have static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Extract lower-triangular portions of matrices or paged tensors.",
    .category = "array/shape",
    .keywords = "tril,lower triangular,matrix,diagonal,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = matrix_op_result_type,
    .implementation = tril_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::tril
