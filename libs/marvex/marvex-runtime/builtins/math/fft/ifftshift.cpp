// ifftshift: undoes fftshift, a circular shift by n - floor(n/2) along each selected dimension.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/common.hpp"

namespace marvex_runtime::builtins::math::fft::ifftshift {

namespace {

// Registers the shift that moves centered spectra back to origin order. All argument checking and
// data movement happens in shift_builtin, which serves both directions and is told through kTexts
// to use the inverse amount. The other tables describe the call forms, errors and GPU behaviour to
// the registry.
constexpr std::string_view kName = "ifftshift";

constexpr ParamDoc kX{.name = "X", .description = "Numeric, complex, logical, or gpuArray input."};
constexpr ParamDoc kDim{.default_value = "[]",
                        .name = "DIM",
                        .description = "Dimension selector (scalar, numeric vector, or logical mask vector)."};
constexpr ParamDoc kOut[] = {{.name = "Y", .description = "Shifted array with the same size and type family as X."}};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kDim};
constexpr SignatureForm kForms[] = {
    {.form = "Y = ifftshift(X)", .inputs = kIn1, .outputs = kOut},
    {.form = "Y = ifftshift(X, DIM)", .inputs = kIn2, .outputs = kOut},
};
// kTexts refers to these rows by index, so a change of order here needs the same change there.
constexpr ErrorRow kRows[] = {
    {"MX.IFFTSHIFT.ARG_COUNT", "More than two input arguments are supplied.", "ifftshift: invalid argument count",
     "Marvex:ifftshift:ArgCount"},
    {"MX.IFFTSHIFT.INVALID_DIMS", "DIM argument is malformed or out of range.", "ifftshift: invalid dimension argument",
     "Marvex:ifftshift:InvalidDimensions"},
    {"MX.IFFTSHIFT.INVALID_INPUT", "X is not a supported numeric/logical input type.",
     "ifftshift: expected numeric or logical input", "Marvex:ifftshift:InvalidInput"},
    {"MX.IFFTSHIFT.UNSUPPORTED_INPUT", "X is an unsupported object/cell/function/meta runtime type.",
     "ifftshift: unsupported input type", "Marvex:ifftshift:UnsupportedInput"},
    {"MX.IFFTSHIFT.INTERNAL", "Shifting, tensor reconstruction, or GPU transfer operations fail.",
     "ifftshift: internal error", "Marvex:ifftshift:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// With inverse set, an extent n is shifted by n - n/2 instead of n/2. For n = 5 that is 3 against
// 2, and the two add up to a full turn of 5; for even n both amounts are equal.
constexpr ShiftTexts kTexts{.errors = kErrors,
                            .arg_count = 0,
                            .invalid_dims = 1,
                            .invalid_input = 2,
                            .unsupported = 3,
                            .internal = 4,
                            .inverse = true};

constexpr uint8_t kPrecisions[] = {0, 1};
// The device path also uses the provider's reshape when DIM selects a dimension past the array's
// rank, and goes to the host if that reshape fails.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "circshift"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Delegates to provider circshift kernels; falls back to host when the hook is unavailable.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Explicit data movement; not fused with surrounding elementwise graphs."};

// No argument check is needed here, because shift_builtin itself rejects an empty or overlong
// argument list before it touches args[0].
BuiltinResult ifftshift_builtin(BuiltinArgs args) {
    return shift_builtin(kTexts, std::move(args));
}

// Its construction registers the builtin; the signature, GPU and fusion tables go in by address
// and live as long as the program.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Shift centered spectra back to origin ordering.",
    .category = "math/fft",
    .keywords = "ifftshift,inverse fft shift,frequency alignment,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = shift_result_type,
    .implementation = ifftshift_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::fft::ifftshift
