// horzcat: joins its arguments along the second dimension through cat.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/concat_front.hpp"

namespace marvex_runtime::builtins::array::shape::horzcat {

namespace {

constexpr std::string_view kName = "horzcat";

constexpr ParamDoc kOut[] = {{.name = "B", .description = "Horizontally concatenated result (dimension 2)."}};
// The last entry is marked repeating and stands for any number of further arrays, so the list
// needs no entry per argument.
constexpr ParamDoc kIn[] = {
    {.name = "A1", .description = "First input array."},
    {.name = "An", .description = "Additional input arrays.", .repeating = true},
};
// The form without arguments is a documented call, not an error.
constexpr SignatureForm kForms[] = {
    {.form = "B = horzcat()", .outputs = kOut},
    {.form = "B = horzcat(A1, An...)", .inputs = kIn, .outputs = kOut},
};
// These rows are reached through kSignature; the call below passes concat_call just the name,
// dimension and arguments. Changing a message here therefore changes the description without
// altering what is handed to the shared code.
constexpr ErrorRow kRows[] = {
    {.code = "MX.HORZCAT.INVALID_INPUT",
     .condition = "Inputs are malformed or incompatible for horizontal concatenation.",
     .message = "horzcat: invalid input arguments",
     .identifier = "Marvex:horzcat:InvalidInput"},
    {.code = "MX.HORZCAT.TYPE_MISMATCH",
     .condition = "Input classes cannot be concatenated together.",
     .message = "horzcat: incompatible input classes for concatenation",
     .identifier = "Marvex:horzcat:TypeMismatch"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// The provider operation is cat itself, with the dimension telling horizontal joining apart.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "cat"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "cat"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Delegates to cat(dim=2); providers without cat fall back to host gather + upload.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Concatenation materialises outputs immediately, terminating fusion pipelines."};

// The name goes along so the shared code can tell which builtin it is working for. Dimension 2 is
// 1-based: joining a 2x3 and a 2x1 array gives 2x4, with the row counts having to agree.
BuiltinResult horzcat_builtin(BuiltinArgs args) {
    return concat_front::concat_call(kName, 2, std::move(args));
}

// Must use the same dimension as horzcat_builtin, or the inferred type would describe a different
// join from the one performed.
Type horzcat_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    return concat_front::concat_type(args, 2, 2);
}

// Registers horzcat while static objects are being constructed. The signature and specs are held
// by address, so they need to stay namespace-scope constants. The fixed return type is Any; the
// resolver works from the argument types.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Concatenate arrays horizontally.",
    .category = "array/shape",
    .keywords = "horzcat,horizontal concatenation,array,gpu",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = horzcat_type,
    .implementation = horzcat_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::horzcat
