// hamming: the Hamming window of n samples, symmetric or periodic, as an n-by-1 column.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/signal/common.hpp"

namespace marvex_runtime::builtins::math::signal::hamming {

namespace {

// Registers the hamming builtin and supplies what sets it apart from the other windows. A call
// enters through hamming_builtin, which hands kSpec and the arguments to the shared
// window_builtin; from there on_device asks a provider for the whole window, and sample computes
// one value on the host. The remaining tables describe signatures, errors, device use and fusion,
// and the registration holds pointers to several of them, so they need to live as long as the
// program.
constexpr std::string_view kName = "hamming";

constexpr ParamDoc kN{.name = "n", .description = "Window length.", .kind = ParamKind::Dims};
constexpr ParamDoc kSampling{.default_value = "symmetric",
                             .name = "sampling",
                             .description = "Sampling mode: \"symmetric\" or \"periodic\".",
                             .kind = ParamKind::Text};
constexpr ParamDoc kOut[] = {{.name = "w", .description = "Hamming window column vector.", .kind = ParamKind::Array}};
constexpr ParamDoc kIn1[] = {kN};
constexpr ParamDoc kIn2[] = {kN, kSampling};
constexpr SignatureForm kForms[] = {
    {.form = "w = hamming(n)", .inputs = kIn1, .outputs = kOut},
    {.form = "w = hamming(n, sampling)", .inputs = kIn2, .outputs = kOut},
};
// These rows feed both the signature and kErrors, and the tests compare texts and identifiers
// exactly. The message for an unknown option is a prefix: the rejected word is appended, as in
// "hamming: unrecognized option: 'single'".
constexpr ErrorRow kRows[] = {
    {"MX.HAMMING.INVALID_LENGTH", "Length input is not a finite nonnegative scalar value.",
     "hamming: expected a nonnegative scalar integer length", "Marvex:hamming:InvalidLength"},
    {"MX.HAMMING.INVALID_OPTION", "An option argument is not a string-like sampling token.",
     "hamming: unrecognized option", "Marvex:hamming:InvalidOption"},
    {"MX.HAMMING.UNKNOWN_OPTION", "An option string is not recognized by hamming.", "hamming: unrecognized option",
     "Marvex:hamming:UnknownOption"},
    {"MX.HAMMING.INTERNAL", "Window materialization fails internally.", "hamming: internal error",
     "Marvex:hamming:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "hamming_window"}};
constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "window"},
                             .name = kName,
                             .precisions = kPrecisions,
                             .hooks = kHooks,
                             .notes =
                                 "Generates the Hamming window directly on the active provider when the custom hook "
                                 "is available; otherwise falls back to host construction.",
                             .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "hamming materialises a new window vector and is not currently fused."};

// Takes an angle in radians: x = 0 gives -0.46 + 0.54, about 0.08, at the edge, and x = pi gives
// 0.46 + 0.54 = 1 at the peak. The tests expect the exact double 0.08000000000000002, so
// rearranging the terms can break them.
double sample(double x) {
    return std::cos(x) * -0.46 + 0.54;
}

marvex_builtins::DeviceResult on_device(marvex_builtins::AccelProvider& p, uint64_t n, bool periodic) {
    return p.hamming_window(n, periodic);
}

// With precision_words off, 'single' is rejected as an unknown option, and with record_precision
// off a device result carries no precision tag.
constexpr WindowSpec kSpec{
    .errors = kErrors, .precision_words = false, .device = on_device, .record_precision = false, .sample = sample};

BuiltinResult hamming_builtin(BuiltinArgs args) {
    return window_builtin(kSpec, std::move(args));
}

// Registration happens as a side effect of constructing this object during static initialization;
// the constexpr tables it points to are already in place by then.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate Hamming windows.",
    .category = "math/signal",
    .keywords = "hamming,window,signal processing,dsp,fft",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = window_result_type,
    .implementation = hamming_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::signal::hamming
