// vertcat: joins its arguments along the first dimension through cat.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/concat_front.hpp"

namespace marvex_runtime::builtins::array::shape::vertcat {

namespace {

// Passed to concat_call along with the arguments, besides naming the registration and the specs.
constexpr std::string_view kName = "vertcat";

constexpr ParamDoc kOut[] = {{.name = "B", .description = "Vertically concatenated result (dimension 1)."}};
constexpr ParamDoc kIn[] = {
    {.name = "A1", .description = "First input array."},
    {.name = "An", .description = "Additional input arrays.", .repeating = true},
};
// The call without arguments is a documented form, and vertcat_builtin passes an empty list on
// like any other.
constexpr SignatureForm kForms[] = {
    {.form = "B = vertcat()", .outputs = kOut},
    {.form = "B = vertcat(A1, An...)", .inputs = kIn, .outputs = kOut},
};
// The code below never picks a row from this table; it is published through kSignature.
constexpr ErrorRow kRows[] = {
    {.code = "MX.VERTCAT.INVALID_INPUT",
     .condition = "Inputs are malformed or incompatible for vertical concatenation.",
     .message = "vertcat: invalid input arguments",
     .identifier = "Marvex:vertcat:InvalidInput"},
    {.code = "MX.VERTCAT.TYPE_MISMATCH",
     .condition = "Input classes cannot be concatenated together.",
     .message = "vertcat: incompatible input classes for concatenation",
     .identifier = "Marvex:vertcat:TypeMismatch"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// The hook and the label in the spec below are those of cat, because the joining is done there;
// only the spec's name is vertcat.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "cat"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "cat"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Delegates to cat(dim=1); providers without cat fall back to host gather + upload.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Concatenation materialises outputs immediately, terminating fusion pipelines."};

// Fixes the dimension at 1, counted from one, so rows add up: a 2-by-3 and a 4-by-3 input give a
// 6-by-3 result. The inputs are not checked here.
BuiltinResult vertcat_builtin(BuiltinArgs args) {
    return concat_front::concat_call(kName, 1, std::move(args));
}

// Leaves every case to concat_type, including an empty argument list, which it does not test for
// itself.
Type vertcat_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    return concat_front::concat_type(args, 1, 1);
}

// The resolver and the implementation both go through concat_front, so a change to the joining
// rules there has to keep the two in agreement.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Concatenate inputs vertically along the first dimension.",
    .category = "array/shape",
    .keywords = "vertcat,vertical concatenation,array,gpu",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = vertcat_type,
    .implementation = vertcat_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::vertcat
