// fftshift: moves the zero-frequency element to the centre of each selected dimension (a circular
// shift by floor(n/2)).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/common.hpp"

namespace marvex_runtime::builtins::math::fft::fftshift {

namespace {

constexpr std::string_view kName = "fftshift";

constexpr ParamDoc kX{.name = "X", .description = "Numeric, complex, logical, or gpuArray input."};
// An omitted DIM is documented as [], so the two forms in kForms share one description of the
// default.
constexpr ParamDoc kDim{.default_value = "[]",
                        .name = "DIM",
                        .description = "Dimension selector (scalar, numeric vector, or logical mask vector)."};
constexpr ParamDoc kOut[] = {{.name = "Y", .description = "Shifted array with the same size and type family as X."}};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kDim};
constexpr SignatureForm kForms[] = {
    {.form = "Y = fftshift(X)", .inputs = kIn1, .outputs = kOut},
    {.form = "Y = fftshift(X, DIM)", .inputs = kIn2, .outputs = kOut},
};
// The order matters: kTexts names these rows by index, 0 for the argument count up to 4 for
// internal failures.
constexpr ErrorRow kRows[] = {
    {"MX.FFTSHIFT.ARG_COUNT", "More than two input arguments are supplied.", "fftshift: invalid argument count",
     "Marvex:fftshift:ArgCount"},
    {"MX.FFTSHIFT.INVALID_DIMS", "DIM argument is malformed or out of range.", "fftshift: invalid dimension argument",
     "Marvex:fftshift:InvalidDimensions"},
    {"MX.FFTSHIFT.INVALID_INPUT", "X is not a supported numeric/logical input type.",
     "fftshift: expected numeric or logical input", "Marvex:fftshift:InvalidInput"},
    {"MX.FFTSHIFT.UNSUPPORTED_INPUT", "X is an unsupported object/cell/function/meta runtime type.",
     "fftshift: unsupported input type", "Marvex:fftshift:UnsupportedInput"},
    {"MX.FFTSHIFT.INTERNAL", "Shifting, tensor reconstruction, or GPU transfer operations fail.",
     "fftshift: internal error", "Marvex:fftshift:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// Ties the builtin's name to its rows, so that shared code can raise an error from a row index
// alone.
constexpr BuiltinErrors kErrors{kName, kRows};
// This table is what fftshift hands to the shared shift code. Malformed DIM values, unconvertible
// input and unsupported types have rows of their own, so the indices must stay in step with kRows.
// inverse is false for the forward shift; the direction matters for odd lengths, where shifting by
// floor(n/2) twice does not restore the order.
constexpr ShiftTexts kTexts{.errors = kErrors,
                            .arg_count = 0,
                            .invalid_dims = 1,
                            .invalid_input = 2,
                            .unsupported = 3,
                            .internal = 4,
                            .inverse = false};

constexpr uint8_t kPrecisions[] = {0, 1};
// A shift is a plain rotation, so the general circshift hook serves and no hook of its own is
// needed.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "circshift"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Delegates to provider circshift kernels when available; otherwise gathers once and shifts on the host.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Not currently fused; treated as an explicit data shuffling operation."};

// Nothing is checked here: the whole list, even an empty or overlong one, goes to shift_builtin.
// For a spectrum of 5 elements the shift is 2, so frequencies 0 1 2 -2 -1 become -2 -1 0 1 2. For
// 4 elements it is also 2, and 0 1 -2 -1 becomes -2 -1 0 1.
BuiltinResult fftshift_builtin(BuiltinArgs args) {
    return shift_builtin(kTexts, std::move(args));
}

// The result type comes from shift_result_type, not the resolver used by the transforms, because
// reordering elements keeps the type family of X.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Shift zero-frequency components to spectrum centers.",
    .category = "math/fft",
    .keywords = "fftshift,fourier transform,frequency centering,spectrum,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = shift_result_type,
    .implementation = fftshift_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::fft::fftshift
