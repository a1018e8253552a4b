// triu: the upper triangle of a matrix or of every page of an N-D array, relative to diagonal k.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/matrix_ops.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/triangle.hpp"

namespace marvex_runtime::builtins::array::shape::triu {

namespace {

// Reaches users in error texts as well: triangle_value builds its "triu: " prefix from it.
constexpr std::string_view kName = "triu";

constexpr ParamDoc kA[] = {
    {.name = "A", .description = "Input scalar, matrix, or paged matrix array.", .kind = ParamKind::Any}};
constexpr ParamDoc kAK[] = {
    {.name = "A", .description = "Input scalar, matrix, or paged matrix array.", .kind = ParamKind::Any},
    {.name = "k", .description = "Diagonal offset for the preserved upper triangle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kOut[] = {{.name = "B",
                              .description = "Upper triangular output array with preserved shape/type domain.",
                              .kind = ParamKind::Any}};
// Without k the main diagonal and everything above it are kept, since the offset then stays 0.
constexpr SignatureForm kForms[] = {
    {.form = "B = triu(A)", .inputs = kA, .outputs = kOut},
    {.form = "B = triu(A, k)", .inputs = kAK, .outputs = kOut},
};
// Must list the same four failures in the same order as the Row enum in triangle.cpp, which
// indexes this table. For example, an offset of 1.5 takes the identifier of the second row but
// reports that the offset must be an integer.
constexpr ErrorRow kRows[] = {
    {"MX.TRIU.TOO_MANY_INPUTS", "More than one optional argument is supplied after A.",
     "triu: too many input arguments", "Marvex:triu:TooManyInputs"},
    {"MX.TRIU.INVALID_OFFSET", "Diagonal offset is not a finite integer scalar value.", "triu: invalid diagonal offset",
     "Marvex:triu:InvalidOffset"},
    {"MX.TRIU.UNSUPPORTED_INPUT", "Input value is not supported by triu.", "triu: unsupported input type",
     "Marvex:triu:UnsupportedInput"},
    {"MX.TRIU.INTERNAL", "Internal masking/upload path fails.", "triu: internal operation failed",
     "Marvex:triu:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// Must agree with the method device_triangle picks when lower is false.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "triu"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "triu"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may implement triu directly; the runtime falls back to gather→mask→upload when unavailable.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Triangular masking is currently treated as a fusion boundary."};

// With lower unset, element (i, j) stays when j - i >= k. For a 3-by-3 matrix, k = 1 keeps the
// three elements above the main diagonal, and k = -1 clears only the bottom left corner.
constexpr Triangle kTriangle{.name = kName, .lower = false, .rows = kRows};

// Hands the arguments over by move, so triangle_value can take the input record out of them and
// clear an unshared buffer in place.
BuiltinResult triu_builtin(BuiltinArgs args) {
    return triangle_value(kTriangle, std::move(args));
}

// Both parameters are declared as Any; which kinds are accepted is decided at run time, by the
// switch on A and by the offset reader for k.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Extract upper-triangular portions of matrices or paged tensors.",
    .category = "array/shape",
    .keywords = "triu,upper triangular,matrix,diagonal,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = matrix_op_result_type,
    .implementation = triu_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::triu
