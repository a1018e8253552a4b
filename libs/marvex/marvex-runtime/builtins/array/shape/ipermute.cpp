// ipermute: undoes permute(A, order) by applying the inverse of the order.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/permute_body.hpp"

namespace marvex_runtime::builtins::array::shape::ipermute {

namespace {

constexpr std::string_view kName = "ipermute";

constexpr ParamDoc kIn[] = {
    {.name = "B", .description = "Permuted input array/value."},
    {.name = "order", .description = "Permutation vector previously used with permute.", .kind = ParamKind::Array},
};
constexpr ParamDoc kOut[] = {{.name = "A", .description = "Array with inverse permutation applied."}};
constexpr SignatureForm kForms[] = {{.form = "A = ipermute(B, order)", .inputs = kIn, .outputs = kOut}};
// The body shared with permute is handed the builtin's name but not this table, and it composes
// its messages from that name. A change to a condition there has to be repeated here by hand to
// keep the two in step.
constexpr ErrorRow kRows[] = {
    {.code = "MX.IPERMUTE.INVALID_ORDER",
     .condition = "order is non-numeric, non-vector, empty, non-integer, out of range, or duplicated.",
     .message = "ipermute: invalid order vector",
     .identifier = "Marvex:ipermute:InvalidOrder"},
    {.code = "MX.IPERMUTE.RANK_MISMATCH",
     .condition = "order length is less than ndims(B).",
     .message = "ipermute: order length must be at least ndims(B)",
     .identifier = "Marvex:ipermute:RankMismatch"},
    {.code = "MX.IPERMUTE.UNSUPPORTED_INPUT",
     .condition = "B has unsupported type for ipermute.",
     .message = "ipermute: unsupported input type",
     .identifier = "Marvex:ipermute:UnsupportedInput"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1, 2, 3};
// The hook is permute's own. The order is inverted on the host before a provider is called, so a
// provider sees an ordinary permutation and needs no second entry point.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "permute"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "permute"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Uses the same provider permute hook as `permute`; falls back to gather→permute→upload when unavailable.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Acts as a layout barrier in fusion graphs, mirroring the behaviour of `permute`."};

// Passing true makes permute_call replace the order by its inverse before it looks at the input.
// For example, order [2 3 1] is applied as [3 1 2], which sends a 3x4x2 array back to 2x3x4.
BuiltinResult ipermute_builtin(BuiltinArgs args) {
    return permute_body::permute_call(kName, std::move(args), true);
}

// The type resolver is shared with permute because it uses just the length of the order, and an
// order and its inverse have the same length. The registration stores addresses of the constexpr
// tables above, which live as long as the program.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Reorder array dimensions using the inverse of a permutation vector.",
    .category = "array/shape",
    .keywords = "ipermute,inverse permute,dimension reorder,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = permute_body::permute_type,
    .implementation = ipermute_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::ipermute
