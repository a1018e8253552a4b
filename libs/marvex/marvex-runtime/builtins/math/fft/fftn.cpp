// fftn: the N-dimensional discrete Fourier transform, one pass per dimension or per SIZE entry.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/common.hpp"

namespace marvex_runtime::builtins::math::fft::fftn {

namespace {

constexpr std::string_view kName = "fftn";

constexpr ParamDoc kX{.name = "X", .description = "Input array."};
// default_value stands before name because designated initializers must follow the order in which
// the fields are declared.
constexpr ParamDoc kSize{
    .default_value = "[]", .name = "SIZE", .description = "Transform sizes per dimension.", .kind = ParamKind::Array};
constexpr ParamDoc kOut[] = {
    {.name = "Y", .description = "N-D complex Fourier spectrum output.", .kind = ParamKind::Array}};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kSize};
constexpr SignatureForm kForms[] = {
    {.form = "Y = fftn(X)", .inputs = kIn1, .outputs = kOut},
    {.form = "Y = fftn(X, SIZE)", .inputs = kIn2, .outputs = kOut},
};
// kTexts refers to these rows by position, so inserting or reordering a row means changing the
// indices there too.
constexpr ErrorRow kRows[] = {
    {"MX.FFTN.ARG_COUNT", "More than two input arguments are supplied.", "fftn: invalid argument count",
     "Marvex:fftn:ArgCount"},
    {"MX.FFTN.INVALID_SIZE", "SIZE argument is invalid.", "fftn: invalid SIZE argument", "Marvex:fftn:InvalidSize"},
    {"MX.FFTN.INVALID_INPUT", "Input cannot be converted to supported numeric/complex domain.", "fftn: invalid input",
     "Marvex:fftn:InvalidInput"},
    {"MX.FFTN.INTERNAL", "FFTN execution or tensor shaping fails.", "fftn: internal error", "Marvex:fftn:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// invalid_length and size_vector both hold 1, so the two kinds of SIZE failure report
// MX.FFTN.INVALID_SIZE. The other indices pick rows 0, 2 and 3.
constexpr TwinTexts kTexts{.name = kName,
                           .rows = kRows,
                           .arg_count = 0,
                           .invalid_length = 1,
                           .size_vector = 1,
                           .invalid_input = 2,
                           .internal = 3,
                           .inverse = false};

constexpr uint8_t kPrecisions[] = {0, 1};
// The hook is the one-dimensional fft_dim, since the N-D transform is run as a sequence of passes
// along single dimensions.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "fft_dim"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "fftn"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Performs sequential `fft_dim` passes along each transformed axis; falls back to host execution when "
        "unavailable.",
    .marks = {0, 0, 0, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "fftn terminates fusion plans; fused kernels are not generated for N-D FFTs."};

BuiltinResult fftn_builtin(BuiltinArgs args) {
    // This check protects both args[0] and subspan(1) below, neither of which is valid on an empty
    // list.
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // X is moved out on its own and the span starts after it, so the argument list passed on never
    // includes the moved-from value. The span is empty for fftn(X). Too many arguments are not
    // rejected here; the shared routine receives the full tail together with the arg_count row.
    return transformn_builtin(kTexts, std::move(args[0]), std::span(args).subspan(1), false);
}

// Constructed during static initialisation. It takes the addresses of kSignature, kGpuSpec and
// kFusionSpec, which is why these are namespace-scope constants and not temporaries.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute the N-dimensional discrete Fourier transform (DFT) of numeric or complex data.",
    .category = "math/fft",
    .keywords = "fftn,nd fft,n-dimensional fourier transform,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = fft_result_type,
    .implementation = fftn_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::fft::fftn
