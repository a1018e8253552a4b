// ceil: rounds every element toward +Inf, to an integer, to N decimals or to N significant digits,
// with a trailing "like" prototype that decides where the result lives.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/rounding/rounding_frame.hpp"

namespace marvex_runtime::builtins::math::rounding::ceil {

namespace {

namespace unary = common::unary;

// Rounding toward positive infinity is described here as data, while the work is left to a shared
// frame. At run time a call enters ceil_builtin, which hands its arguments to rounding_frame
// together with the error table and the rules that select the operation, the provider hook and the
// accepted mode words. On the fused GPU path the planner uses an emitter that writes a WGSL call
// instead. The registration object at the end ties the signature, GPU and fusion records to the
// name, so the constants above it must outlive it, which their static storage ensures.
constexpr std::string_view kName = "ceil";

constexpr ParamDoc kX = {
    .name = "X", .description = "Numeric, logical, char, or complex input.", .kind = ParamKind::Any};
constexpr ParamDoc kInputs[] = {kX};
constexpr ParamDoc kDigitsInputs[] = {
    kX,
    {.default_value = "0", .name = "N", .description = "Digits for decimal-place rounding.", .kind = ParamKind::Number},
};
constexpr ParamDoc kModeInputs[] = {
    kX,
    {.name = "N", .description = "Digits argument.", .kind = ParamKind::Number},
    {.default_value = "\"decimals\"",
     .name = "mode",
     .description = "Rounding mode ('decimals' or 'significant').",
     .kind = ParamKind::Text},
};
// The keyword sits in the second position, where the other forms take N, so the second argument
// alone does not tell which form a call uses.
constexpr ParamDoc kLikeInputs[] = {
    kX,
    {.default_value = "\"like\"",
     .name = "likeKeyword",
     .description = "Output-template keyword.",
     .kind = ParamKind::Text},
    {.name = "prototype", .description = "Output prototype (numeric or gpuArray).", .kind = ParamKind::Prototype},
};
constexpr ParamDoc kOutputs[] = {{.name = "Y", .description = "Rounded output values.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {
    {.form = "Y = ceil(X)", .inputs = kInputs, .outputs = kOutputs},
    {.form = "Y = ceil(X, N)", .inputs = kDigitsInputs, .outputs = kOutputs},
    {.form = "Y = ceil(X, N, mode)", .inputs = kModeInputs, .outputs = kOutputs},
    {.form = "Y = ceil(X, \"like\", prototype)", .inputs = kLikeInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.CEIL.INVALID_INPUT", "Input cannot be interpreted as numeric, logical, char, or complex data.",
     "ceil: invalid input", "Marvex:ceil:InvalidInput"},
    {"MX.CEIL.INVALID_ARGUMENT", "Argument count does not match supported ceil invocation forms.",
     "ceil: invalid argument", "Marvex:ceil:InvalidArgument"},
    {"MX.CEIL.INVALID_DIGITS", "N is not an integer scalar or violates significant-digit constraints.",
     "ceil: invalid digits argument", "Marvex:ceil:InvalidDigits"},
    {"MX.CEIL.INVALID_MODE", "mode is not a supported text token.", "ceil: invalid mode", "Marvex:ceil:InvalidMode"},
    {"MX.CEIL.INVALID_LIKE", "like/prototype arguments are invalid or unsupported.", "ceil: invalid like prototype",
     "Marvex:ceil:InvalidLike"},
    {"MX.CEIL.INTERNAL", "Internal tensor conversion/allocation/provider interaction failed.", "ceil: internal error",
     "Marvex:ceil:Internal"},
};
// The same rows serve the published signature and the errors raised at run time, so a changed code
// or message shows up in both.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// The hook is given by name here and as a member pointer in kRules; the two must be changed
// together, or the record would advertise a different hook from the one handed to the frame.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Unary, .name = "unary_ceil"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = unary::kBothPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers may execute ceil directly on the device; the runtime gathers to the host when unary_ceil is "
        "unavailable.",
    .marks = {0, 0, 0, 0, 1},
};
// The scalar type goes unused because the text holds no typed literal: an operand x gives ceil(x)
// at either precision.
unary::EmitResult ceil_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "ceil");
}
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion planner emits WGSL `ceil` calls; providers can substitute custom kernels when available.",
    .elementwise =
        marvex_builtins::FusionTemplate{unary::kBothPrecisions, &unary::registered_emitter<ceil_fusion_emit>},
};

// These spellings go to the frame as the words for decimal-place rounding. The default mode
// documented in kModeInputs, decimals, has to stay among them.
constexpr std::string_view kDecimalWords[] = {"decimals", "decimal", "digits", "places", "place"};

// What sets ceil apart within the shared frame: it turns on the output prototype and array-valued
// digits, both of which fix leaves at their defaults.
constexpr frame::RoundingRules kRules{
    .op = frame::Op::Ceil,
    .hook = &marvex_builtins::AccelProvider::unary_ceil,
    .like = true,
    .array_digits = true,
    .decimal_words = kDecimalWords,
};

BuiltinResult ceil_builtin(BuiltinArgs args) {
    return frame::rounding_frame(kErrors, kRules, std::move(args));
}

// Constructing this object is what registers the builtin; no other code here refers to it, so it
// must not be dropped as an unused variable.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Round values toward positive infinity.",
    .category = "math/rounding",
    .keywords = "ceil,rounding,integers,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = unary::unary_result_type,
    .implementation = ceil_builtin,
    .accel_tags = {AccelTag::Unary},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::rounding::ceil
