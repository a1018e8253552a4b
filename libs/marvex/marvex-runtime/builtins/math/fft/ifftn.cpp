// ifftn: the N-dimensional inverse discrete Fourier transform; 'symmetric' keeps the real part.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/common.hpp"

namespace marvex_runtime::builtins::math::fft::ifftn {

namespace {

// Registers the N-dimensional inverse transform as a builtin on top of the shared
// transformn_builtin. A call loses its optional trailing symmetry flag first, and what is left
// after X is passed on as the SIZE argument. kTexts tells the shared code to run in the inverse
// direction and which row of kRows belongs to each failure, while the remaining tables describe
// the builtin to the registry.
constexpr std::string_view kName = "ifftn";

constexpr ParamDoc kX{.name = "X", .description = "Input spectrum or signal."};
constexpr ParamDoc kSize{
    .default_value = "[]", .name = "SIZE", .description = "Transform sizes per dimension.", .kind = ParamKind::Array};
constexpr ParamDoc kFlag{.default_value = "\"nonsymmetric\"",
                         .name = "symflag",
                         .description = "Symmetry flag: \"symmetric\" or \"nonsymmetric\".",
                         .kind = ParamKind::Text};
constexpr ParamDoc kOut[] = {{.name = "Y", .description = "N-D inverse FFT output.", .kind = ParamKind::Array}};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kSize};
constexpr ParamDoc kIn3[] = {kX, kFlag};
constexpr ParamDoc kIn4[] = {kX, kSize, kFlag};
constexpr SignatureForm kForms[] = {
    {.form = "Y = ifftn(X)", .inputs = kIn1, .outputs = kOut},
    {.form = "Y = ifftn(X, SIZE)", .inputs = kIn2, .outputs = kOut},
    {.form = "Y = ifftn(X, symflag)", .inputs = kIn3, .outputs = kOut},
    {.form = "Y = ifftn(X, SIZE, symflag)", .inputs = kIn4, .outputs = kOut},
};
// The order is part of the contract with kTexts and the Row enum, which refer to these rows by
// index.
constexpr ErrorRow kRows[] = {
    {"MX.IFFTN.ARG_COUNT", "More than three input arguments are supplied.", "ifftn: invalid argument count",
     "Marvex:ifftn:ArgCount"},
    {"MX.IFFTN.INVALID_SIZE", "SIZE argument is invalid.", "ifftn: invalid SIZE argument", "Marvex:ifftn:InvalidSize"},
    {"MX.IFFTN.INVALID_SYMFLAG", "Symmetry flag is invalid or appears in an invalid position.",
     "ifftn: invalid symmetry flag usage", "Marvex:ifftn:InvalidSymflag"},
    {"MX.IFFTN.INVALID_INPUT", "Input cannot be converted to supported numeric/complex domain.", "ifftn: invalid input",
     "Marvex:ifftn:InvalidInput"},
    {"MX.IFFTN.INTERNAL", "IFFTN execution or tensor shaping fails.", "ifftn: internal error", "Marvex:ifftn:Internal"},
};
// One lower than the matching index in ifft2, because there is a single row here for all SIZE
// problems.
enum Row { kInvalidSymflag = 2 };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// Both length indices name row 1, since SIZE is the sole length argument. The N-dimensional path
// reports its SIZE errors through invalid_length.
constexpr TwinTexts kTexts{.name = kName,
                           .rows = kRows,
                           .arg_count = 0,
                           .invalid_length = 1,
                           .size_vector = 1,
                           .invalid_input = 3,
                           .internal = 4,
                           .inverse = true};

constexpr uint8_t kPrecisions[] = {0, 1};
// One call of this hook transforms one dimension, so a device run calls it once per transformed
// axis.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "ifft_dim"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "ifftn"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Performs sequential `ifft_dim` passes along each transformed axis; falls back to host execution when "
        "unavailable.",
    .marks = {0, 0, 0, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "ifftn terminates fusion plans; fused kernels are not generated for N-D inverse FFTs."};

// A message without a cause goes through detail and a runtime error goes through wrap; either way
// the caller sees the symflag row.
constexpr SymflagErrors kFlagErrors{
    .detail = [](std::string detail) { return kErrors.row(kInvalidSymflag, std::move(detail)); },
    .wrap =
        [](RuntimeError cause) {
            return error_with_context(kName, kRows[kInvalidSymflag], "symflag parse failed", std::move(cause));
        }};

BuiltinResult ifftn_builtin(BuiltinArgs args) {
    // Guards both the subspan(1) and the args[0] below, which need at least one argument.
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // Splitting first lets transformn_builtin apply a plain limit of one remaining argument. With
    // ifftn(X, [4 4 2], "symmetric") it receives just the vector; with two arguments left over it
    // reports the ARG_COUNT row.
    const SymflagSplit split = QV_TRY(split_final_symflag(std::span(args).subspan(1), kName, kFlagErrors));
    // X is moved out of args only after the flag has parsed, and a missing flag counts as false.
    return transformn_builtin(kTexts, std::move(args[0]), split.rest, split.symmetric.value_or(false));
}

// The constructor does the registering at program start-up. It receives pointers to constexpr
// tables, which are ready by then whatever order the source files are initialised in.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute the N-dimensional inverse discrete Fourier transform (IDFT) of numeric or complex data.",
    .category = "math/fft",
    .keywords = "ifftn,inverse nd fft,n-dimensional inverse fourier transform,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = fft_result_type,
    .implementation = ifftn_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::fft::ifftn
