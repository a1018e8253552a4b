// hann: the Hann window of n samples, symmetric or periodic, as an n-by-1 column.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/signal/common.hpp"

namespace marvex_runtime::builtins::math::signal::hann {

namespace {

// Supplies the two parts that define this window, the sample formula for the host and the provider
// call for the device, and describes the builtin to the runtime. hann_builtin passes its arguments
// on unread, so length, option words and precision are left to window_builtin, which gets both
// parts through kSpec. The tables build on one another from the parameter records up to
// kRegistration, so each has to be declared before the one that uses it.
constexpr std::string_view kName = "hann";

constexpr ParamDoc kN{.name = "n", .description = "Window length.", .kind = ParamKind::Dims};
constexpr ParamDoc kSampling{.default_value = "symmetric",
                             .name = "sampling",
                             .description = "Sampling mode: \"symmetric\" or \"periodic\".",
                             .kind = ParamKind::Text};
constexpr ParamDoc kOut[] = {{.name = "w", .description = "Hann window column vector.", .kind = ParamKind::Array}};
constexpr ParamDoc kPrecision{.default_value = "double",
                              .name = "precision",
                              .description = "Output precision: \"double\" or \"single\".",
                              .kind = ParamKind::Text};
constexpr ParamDoc kIn1[] = {kN};
constexpr ParamDoc kIn2[] = {kN, kSampling};
constexpr ParamDoc kIn3[] = {kN, kPrecision};
constexpr ParamDoc kIn4[] = {kN, kSampling, kPrecision};
// The second and third forms both take a length and one text argument, so the word itself, not the
// argument count, has to tell sampling from precision.
constexpr SignatureForm kForms[] = {
    {.form = "w = hann(n)", .inputs = kIn1, .outputs = kOut},
    {.form = "w = hann(n, sampling)", .inputs = kIn2, .outputs = kOut},
    {.form = "w = hann(n, precision)", .inputs = kIn3, .outputs = kOut},
    {.form = "w = hann(n, sampling, precision)", .inputs = kIn4, .outputs = kOut},
};
// Both kSignature and kErrors refer to this table, so an edit here changes the documented errors
// and the raised ones together.
constexpr ErrorRow kRows[] = {
    {"MX.HANN.INVALID_LENGTH", "Length input is not a finite nonnegative scalar value.",
     "hann: expected a nonnegative scalar integer length", "Marvex:hann:InvalidLength"},
    {"MX.HANN.INVALID_OPTION", "An option argument is not a string-like sampling/precision token.",
     "hann: unrecognized option", "Marvex:hann:InvalidOption"},
    {"MX.HANN.UNKNOWN_OPTION", "An option string is not recognized by hann.", "hann: unrecognized option",
     "Marvex:hann:UnknownOption"},
    {"MX.HANN.INTERNAL", "Window materialization fails internally.", "hann: internal error",
     "Marvex:hann:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "hann_window"}};
constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "window"},
                             .name = kName,
                             .precisions = kPrecisions,
                             .hooks = kHooks,
                             .notes =
                                 "Generates the Hann window directly on the active provider when the custom hook "
                                 "is available; otherwise falls back to host construction.",
                             .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "hann materialises a new window vector and is not currently fused."};

// Takes an angle in radians, not a sample index: 0 gives 0.5 - 0.5 = 0, pi/2 gives 0.5 and pi
// gives 0.5 + 0.5 = 1, after which the curve falls back to 0 at 2 pi. Neither n nor the sampling
// mode is seen here, so the caller has to work them into x.
double sample(double x) {
    return 0.5 - std::cos(x) * 0.5;
}

// The provider computes the samples itself from length and mode, so a change to the formula in
// sample does not reach windows built on the device.
marvex_builtins::DeviceResult on_device(marvex_builtins::AccelProvider& p, uint64_t n, bool periodic) {
    return p.hann_window(n, periodic);
}

// The device call and the host formula have to describe the same window, or the result would
// depend on where it was built.
constexpr WindowSpec kSpec{
    .errors = kErrors, .precision_words = true, .device = on_device, .record_precision = true, .sample = sample};

BuiltinResult hann_builtin(BuiltinArgs args) {
    return window_builtin(kSpec, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate Hann windows.",
    .category = "math/signal",
    .keywords = "hann,window,signal processing,dsp,fft",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = window_result_type,
    .implementation = hann_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::signal::hann
