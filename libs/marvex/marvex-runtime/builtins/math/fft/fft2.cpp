// fft2: the two-dimensional discrete Fourier transform (dimension 1, then dimension 2).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/common.hpp"

namespace marvex_runtime::builtins::math::fft::fft2 {

namespace {

constexpr std::string_view kName = "fft2";

constexpr ParamDoc kX{.name = "X", .description = "Input array."};
// The empty default gives the absent length, so a call that leaves SIZE out and one that passes []
// both transform at X's own extents.
constexpr ParamDoc kSize{.default_value = "[]",
                         .name = "SIZE",
                         .description = "Scalar N or two-element [M N] size vector.",
                         .kind = ParamKind::Array};
constexpr ParamDoc kM{
    .default_value = "[]", .name = "M", .description = "Output row count for transform.", .kind = ParamKind::Number};
constexpr ParamDoc kN{
    .default_value = "[]", .name = "N", .description = "Output column count for transform.", .kind = ParamKind::Number};
constexpr ParamDoc kOut[] = {
    {.name = "Y", .description = "2-D complex Fourier spectrum output.", .kind = ParamKind::Array}};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kSize};
constexpr ParamDoc kIn3[] = {kX, kM, kN};
// With one argument after X the value is a scalar or an [M N] vector; with two they are the row
// and column lengths in that order. A scalar N counts for both, so fft2(5, 2) gives a 2-by-2
// result.
constexpr SignatureForm kForms[] = {
    {.form = "Y = fft2(X)", .inputs = kIn1, .outputs = kOut},
    {.form = "Y = fft2(X, SIZE)", .inputs = kIn2, .outputs = kOut},
    {.form = "Y = fft2(X, M, N)", .inputs = kIn3, .outputs = kOut},
};
// kTexts selects these rows by position, so a row inserted or moved here needs its index changed
// there too, or failures would report another row's message and identifier.
constexpr ErrorRow kRows[] = {
    {"MX.FFT2.ARG_COUNT", "More than three input arguments are supplied.", "fft2: invalid argument count",
     "Marvex:fft2:ArgCount"},
    {"MX.FFT2.INVALID_LENGTH", "Length/size arguments are invalid.", "fft2: invalid transform length argument",
     "Marvex:fft2:InvalidLength"},
    {"MX.FFT2.INVALID_SIZE_VECTOR", "Single SIZE argument is invalid.", "fft2: invalid size vector argument",
     "Marvex:fft2:InvalidSizeVector"},
    {"MX.FFT2.INVALID_INPUT", "Input cannot be converted to supported numeric/complex domain.", "fft2: invalid input",
     "Marvex:fft2:InvalidInput"},
    {"MX.FFT2.INTERNAL", "FFT2 execution or tensor shaping fails.", "fft2: internal error", "Marvex:fft2:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// The numbers are positions in kRows. With inverse false the passes run forward and unscaled; the
// inverse would divide by the length.
constexpr TwinTexts kTexts{.name = kName,
                           .rows = kRows,
                           .arg_count = 0,
                           .invalid_length = 1,
                           .size_vector = 2,
                           .invalid_input = 3,
                           .internal = 4,
                           .inverse = false};

constexpr uint8_t kPrecisions[] = {0, 1};
// One hook is enough because both passes call it, first for device dimension 0 and then for
// dimension 1 on the first result.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "fft_dim"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "fft2"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Performs two sequential `fft_dim` passes (dimensions 0 and 1); falls back to host execution when the "
        "hook is missing.",
    .marks = {0, 0, 0, 0, 1}};
// The result of fft2 can't be merged into a larger generated kernel, so a fusion plan ends here.
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "fft2 terminates fusion plans; fused kernels are not generated for multi-dimensional FFTs."};

// The empty check must come first, because both args[0] and subspan(1) need at least one element.
// Moving X out leaves the length arguments untouched, as their span starts one element later. The
// final false keeps the complex result: the forward transform takes no symmetry flag, so a text
// argument is read as a length and rejected.
BuiltinResult fft2_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    return transform2_builtin(kTexts, std::move(args[0]), std::span(args).subspan(1), false);
}

// Constructing this namespace-scope object does the registration during static initialization. The
// tables it points to are constexpr objects at namespace scope, so their addresses stay valid for
// the whole run.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute two-dimensional discrete Fourier transforms.",
    .category = "math/fft",
    .keywords = "fft2,2d fft,two-dimensional fourier transform,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = fft2_result_type,
    .implementation = fft2_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::fft::fft2
