// ifft2: the two-dimensional inverse discrete Fourier transform; 'symmetric' keeps the real part.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/common.hpp"

namespace marvex_runtime::builtins::math::fft::ifft2 {

namespace {

// Registers the two-dimensional inverse transform as a builtin and leaves the numeric work to
// shared code. A call first has its optional trailing symmetry flag split off, then the input, the
// remaining length arguments and the flag go to transform2_builtin. That routine is steered by
// kTexts, which marks the direction as inverse and says which row of kRows to report for each kind
// of failure. The signature, GPU and fusion tables are descriptive data that the registration
// object at the end ties to the implementation.
constexpr std::string_view kName = "ifft2";

constexpr ParamDoc kX{.name = "X", .description = "Input spectrum or signal."};
constexpr ParamDoc kSize{.default_value = "[]",
                         .name = "SIZE",
                         .description = "Scalar N or two-element [M N] size vector.",
                         .kind = ParamKind::Array};
constexpr ParamDoc kM{
    .default_value = "[]", .name = "M", .description = "Output row count for transform.", .kind = ParamKind::Number};
constexpr ParamDoc kN{
    .default_value = "[]", .name = "N", .description = "Output column count for transform.", .kind = ParamKind::Number};
constexpr ParamDoc kFlag{.default_value = "\"nonsymmetric\"",
                         .name = "symflag",
                         .description = "Symmetry flag: \"symmetric\" or \"nonsymmetric\".",
                         .kind = ParamKind::Text};
constexpr ParamDoc kOut[] = {{.name = "Y", .description = "2-D inverse FFT output.", .kind = ParamKind::Array}};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kSize};
constexpr ParamDoc kIn3[] = {kX, kM, kN};
constexpr ParamDoc kIn4[] = {kX, kFlag};
constexpr ParamDoc kIn5[] = {kX, kSize, kFlag};
constexpr ParamDoc kIn6[] = {kX, kM, kN, kFlag};
constexpr SignatureForm kForms[] = {
    {.form = "Y = ifft2(X)", .inputs = kIn1, .outputs = kOut},
    {.form = "Y = ifft2(X, SIZE)", .inputs = kIn2, .outputs = kOut},
    {.form = "Y = ifft2(X, M, N)", .inputs = kIn3, .outputs = kOut},
    {.form = "Y = ifft2(X, symflag)", .inputs = kIn4, .outputs = kOut},
    {.form = "Y = ifft2(X, SIZE, symflag)", .inputs = kIn5, .outputs = kOut},
    {.form = "Y = ifft2(X, M, N, symflag)", .inputs = kIn6, .outputs = kOut},
};
// Rows are addressed by position: kTexts and the Row enum hold indices into this array, so
// inserting or reordering a row means renumbering both.
constexpr ErrorRow kRows[] = {
    {"MX.IFFT2.ARG_COUNT", "More than four input arguments are supplied.", "ifft2: invalid argument count",
     "Marvex:ifft2:ArgCount"},
    {"MX.IFFT2.INVALID_LENGTH", "Length/size arguments are invalid.", "ifft2: invalid transform length argument",
     "Marvex:ifft2:InvalidLength"},
    {"MX.IFFT2.INVALID_SIZE_VECTOR", "Single SIZE argument is invalid.", "ifft2: invalid size vector argument",
     "Marvex:ifft2:InvalidSizeVector"},
    {"MX.IFFT2.INVALID_SYMFLAG", "Symmetry flag is invalid or appears in an invalid position.",
     "ifft2: invalid symmetry flag usage", "Marvex:ifft2:InvalidSymflag"},
    {"MX.IFFT2.INVALID_INPUT", "Input cannot be converted to supported numeric/complex domain.", "ifft2: invalid input",
     "Marvex:ifft2:InvalidInput"},
    {"MX.IFFT2.INTERNAL", "IFFT2 execution or tensor shaping fails.", "ifft2: internal error", "Marvex:ifft2:Internal"},
};
// The flag is parsed in this file, before the shared transform sees the arguments, so its row
// index lives here and not in kTexts.
enum Row { kInvalidSymflag = 3 };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// A bad M, N or scalar SIZE reports row 1, while a bad SIZE vector reports row 2. The inverse
// field makes the device passes call ifft_dim and the host passes run in the inverse direction.
constexpr TwinTexts kTexts{.name = kName,
                           .rows = kRows,
                           .arg_count = 0,
                           .invalid_length = 1,
                           .size_vector = 2,
                           .invalid_input = 4,
                           .internal = 5,
                           .inverse = true};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "ifft_dim"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "ifft2"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Performs two sequential `ifft_dim` passes (dimensions 0 and 1); falls back to host execution when the "
        "hook is missing.",
    .marks = {0, 0, 0, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "ifft2 terminates fusion plans; fused kernels are not generated for multi-dimensional inverse FFTs."};

// Both callbacks report the same symflag row: detail builds the error from a message alone, while
// wrap keeps an underlying runtime error as the cause.
constexpr SymflagErrors kFlagErrors{
    .detail = [](std::string detail) { return kErrors.row(kInvalidSymflag, std::move(detail)); },
    .wrap =
        [](RuntimeError cause) {
            return error_with_context(kName, kRows[kInvalidSymflag], "symflag parse failed", std::move(cause));
        }};

BuiltinResult ifft2_builtin(BuiltinArgs args) {
    // This has to come first, because subspan(1) on an empty span is undefined and args[0] would
    // not exist.
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // The flag must be removed before the lengths are counted, since transform2_builtin accepts at
    // most two of them. For ifft2(X, 4, 8, "symmetric") it then sees just the lengths 4 and 8.
    const SymflagSplit split = QV_TRY(split_final_symflag(std::span(args).subspan(1), kName, kFlagErrors));
    // A call without a flag behaves like "nonsymmetric", so the result keeps its complex form.
    return transform2_builtin(kTexts, std::move(args[0]), split.rest, split.symmetric.value_or(false));
}

// Constructing this object is what performs the registration; nothing else can name it. The tables
// passed by address are constexpr at namespace scope, so they are initialised before this
// constructor runs and stay valid for the whole program.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute two-dimensional inverse Fourier transforms.",
    .category = "math/fft",
    .keywords = "ifft2,inverse fft,image reconstruction,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = fft2_result_type,
    .implementation = ifft2_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::fft::ifft2
