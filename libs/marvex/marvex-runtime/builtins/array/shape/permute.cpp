// permute: reorders the dimensions of an array; dimension k of the result is dimension order(k).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/permute_body.hpp"

namespace marvex_runtime::builtins::array::shape::permute {

namespace {

// Besides naming the registration, this string is passed to the shared body, where it becomes the
// prefix of the error messages.
constexpr std::string_view kName = "permute";

constexpr ParamDoc kIn[] = {
    {.name = "A", .description = "Input array/value."},
    {.name = "order",
     .description = "Row/column vector containing a permutation of 1:ndims(A).",
     .kind = ParamKind::Array},
};
constexpr ParamDoc kOut[] = {{.name = "B", .description = "Input array with dimensions reordered by order."}};
constexpr SignatureForm kForms[] = {{.form = "B = permute(A, order)", .inputs = kIn, .outputs = kOut}};
// These rows describe the conditions that the shared body tests. The body does not receive the
// table, so a new or changed check there has to be mirrored here and in ipermute's table.
constexpr ErrorRow kRows[] = {
    {.code = "MX.PERMUTE.INVALID_ORDER",
     .condition = "order is non-numeric, non-vector, empty, non-integer, out of range, or duplicated.",
     .message = "permute: invalid order vector",
     .identifier = "Marvex:permute:InvalidOrder"},
    {.code = "MX.PERMUTE.RANK_MISMATCH",
     .condition = "order length is less than ndims(A).",
     .message = "permute: order length must be at least ndims(A)",
     .identifier = "Marvex:permute:RankMismatch"},
    {.code = "MX.PERMUTE.UNSUPPORTED_INPUT",
     .condition = "A has unsupported type for permute.",
     .message = "permute: unsupported input type",
     .identifier = "Marvex:permute:UnsupportedInput"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1, 2, 3};
// ipermute names this same hook, so a provider that implements it serves both builtins.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "permute"}};
constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "permute"},
                             .name = kName,
                             .precisions = kPrecisions,
                             .hooks = kHooks,
                             .notes =
                                 "Providers should implement a custom permute hook; the runtime falls back to "
                                 "gather→permute→upload when unavailable.",
                             .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Permute only changes metadata/data layout; fusion plans treat it as a boundary between kernels."};

// Passing false applies the order as given: a 2x3x4 array with order [3 1 2] becomes 4x2x3. An
// order may be longer than the input's rank, in which case the extra dimensions have extent 1, so
// a 2x3 matrix with the same order becomes 1x2x3.
BuiltinResult permute_builtin(BuiltinArgs args) {
    return permute_body::permute_call(kName, std::move(args), false);
}

// The resolver and the implementation come from the same shared body and must agree on the rank of
// the result, which is the length of the order. The tables are passed by address, so they have to
// remain objects with static lifetime.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Reorder the dimensions of arrays, tensors, logical masks, and gpuArray values.",
    .category = "array/shape",
    .keywords = "permute,dimension reorder,swap axes,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = permute_body::permute_type,
    .implementation = permute_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::permute
