// round: rounds every element to the nearest integer (halves away from zero), to N decimals or to N
// significant digits.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/rounding/rounding_frame.hpp"

namespace marvex_runtime::builtins::math::rounding::round {

namespace {

namespace unary = common::unary;

// Serves both as the registered name and, through `kErrors`, as the builtin name handed to the
// frame.
constexpr std::string_view kName = "round";

constexpr ParamDoc kX = {
    .name = "X", .description = "Numeric, logical, or complex input values.", .kind = ParamKind::Any};
constexpr ParamDoc kInputs[] = {kX};
// The documented default of 0 gives the same numbers as leaving N out, but not the same route:
// without N the mode is `Integer`, which may use the device hook, while an explicit 0 is
// `Decimals` and is computed on the host.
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
constexpr ParamDoc kOutputs[] = {{.name = "Y", .description = "Rounded output values.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {
    {.form = "Y = round(X)", .inputs = kInputs, .outputs = kOutputs},
    {.form = "Y = round(X, N)", .inputs = kDigitsInputs, .outputs = kOutputs},
    {.form = "Y = round(X, N, mode)", .inputs = kModeInputs, .outputs = kOutputs},
};
// The frame selects a row by the ending of its code, so these endings must match the constants in
// rounding_frame.cpp. There is no INVALID_LIKE row because `kRules` leaves `like` false, and the
// frame raises that error only when it is set.
constexpr ErrorRow kRows[] = {
    {"MX.ROUND.INVALID_INPUT", "Input X cannot be interpreted as numeric/logical/complex data.", "round: invalid input",
     "Marvex:round:InvalidInput"},
    {"MX.ROUND.INVALID_ARGUMENT", "Argument count does not match supported call forms.", "round: invalid argument",
     "Marvex:round:InvalidArgument"},
    {"MX.ROUND.INVALID_DIGITS", "N is not an integer scalar or violates mode constraints.",
     "round: invalid digits argument", "Marvex:round:InvalidDigits"},
    {"MX.ROUND.INVALID_MODE", "mode is not a supported text token.", "round: invalid mode", "Marvex:round:InvalidMode"},
    {"MX.ROUND.INTERNAL", "Internal tensor conversion/allocation failed.", "round: internal error",
     "Marvex:round:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// The call itself goes through `kRules.hook`; keep this name in step with the method given there.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Unary, .name = "unary_round"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = unary::kBothPrecisions,
    .hooks = kHooks,
    .notes = "Providers may execute round directly on the device; digit-aware rounding currently gathers to the host.",
    .marks = {0, 0, 0, 0, 1},
};
// The operand expressions become the arguments of the emitted `round` call; the unnamed second
// parameter plays no part in it.
unary::EmitResult round_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "round");
}
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion planner emits WGSL `round` calls; providers can substitute custom kernels.",
    .elementwise =
        marvex_builtins::FusionTemplate{unary::kBothPrecisions, &unary::registered_emitter<round_fusion_emit>},
};

// The frame compares these after trimming the user's word and lowering its ASCII letters, so
// entries must be lower case. "Decimals" matches the first one. "significant" is recognised by the
// frame itself and must not be listed here.
constexpr std::string_view kDecimalWords[] = {"decimals", "decimal"};

// The fields left out keep their defaults: digits are accepted, N must be a scalar rather than an
// array, and there is no 'like' pair. So in round(1.5, 'like', 5) the word 'like' is read as N and
// fails as invalid digits.
constexpr frame::RoundingRules kRules{
    .op = frame::Op::Round,
    .hook = &marvex_builtins::AccelProvider::unary_round,
    .decimal_words = kDecimalWords,
};

// Moving the arguments on lets the frame take over X and round its buffer in place when nothing
// else shares it; passing a copy would lose that.
BuiltinResult round_builtin(BuiltinArgs args) {
    return frame::rounding_frame(kErrors, kRules, std::move(args));
}

// The signature, GPU and fusion entries are passed by address, which works because those constants
// have static storage and outlive the registration.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Round values to nearest integers, decimal places, or significant digits.",
    .category = "math/rounding",
    .keywords = "round,rounding,significant,decimals,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = unary::unary_result_type,
    .implementation = round_builtin,
    .accel_tags = {AccelTag::Unary},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::rounding::round
