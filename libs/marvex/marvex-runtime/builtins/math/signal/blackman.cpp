// blackman: the Blackman window of n samples, symmetric or periodic, as an n-by-1 column.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/signal/common.hpp"

namespace marvex_runtime::builtins::math::signal::blackman {

namespace {

constexpr std::string_view kName = "blackman";

constexpr ParamDoc kN{.name = "n", .description = "Window length.", .kind = ParamKind::Dims};
constexpr ParamDoc kSampling{.default_value = "symmetric",
                             .name = "sampling",
                             .description = "Sampling mode: \"symmetric\" or \"periodic\".",
                             .kind = ParamKind::Text};
constexpr ParamDoc kOut[] = {{.name = "w", .description = "Blackman window column vector.", .kind = ParamKind::Array}};
constexpr ParamDoc kPrecision{.default_value = "double",
                              .name = "precision",
                              .description = "Output precision: \"double\" or \"single\".",
                              .kind = ParamKind::Text};
constexpr ParamDoc kIn1[] = {kN};
constexpr ParamDoc kIn2[] = {kN, kSampling};
constexpr ParamDoc kIn3[] = {kN, kPrecision};
constexpr ParamDoc kIn4[] = {kN, kSampling, kPrecision};
// The two-argument forms differ only in the word passed. The parser looks at each option by its
// text and not its position, so precision may also come before sampling, and a later word of the
// same group replaces an earlier one.
constexpr SignatureForm kForms[] = {
    {.form = "w = blackman(n)", .inputs = kIn1, .outputs = kOut},
    {.form = "w = blackman(n, sampling)", .inputs = kIn2, .outputs = kOut},
    {.form = "w = blackman(n, precision)", .inputs = kIn3, .outputs = kOut},
    {.form = "w = blackman(n, sampling, precision)", .inputs = kIn4, .outputs = kOut},
};
// The order is fixed: window_builtin picks a row by its index, taking length, option type, unknown
// word and internal failure as 0 to 3. Moving a row would report the wrong error.
constexpr ErrorRow kRows[] = {
    {"MX.BLACKMAN.INVALID_LENGTH", "Length input is not a finite nonnegative scalar value.",
     "blackman: expected a nonnegative scalar integer length", "Marvex:blackman:InvalidLength"},
    {"MX.BLACKMAN.INVALID_OPTION", "An option argument is not a string-like sampling/precision token.",
     "blackman: unrecognized option", "Marvex:blackman:InvalidOption"},
    {"MX.BLACKMAN.UNKNOWN_OPTION", "An option string is not recognized by blackman.", "blackman: unrecognized option",
     "Marvex:blackman:UnknownOption"},
    {"MX.BLACKMAN.INTERNAL", "Window materialization fails internally.", "blackman: internal error",
     "Marvex:blackman:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// Built from the same rows as the signature, so the documented errors and the reported ones stay
// in step.
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "blackman_window"}};
constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "window"},
                             .name = kName,
                             .precisions = kPrecisions,
                             .hooks = kHooks,
                             .notes =
                                 "Generates the Blackman window directly on the active provider when the custom hook "
                                 "is available; otherwise falls back to host construction.",
                             .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "blackman materialises a new window vector and is not currently fused."};

// Takes the angle in radians, which runs from 0 towards 2 pi over the window. At pi the terms are
// 0.5 + 0.42 + 0.08 = 1, the peak; at 0 they cancel only up to rounding, leaving about -1.4e-17
// and not an exact zero.
double sample(double x) {
    return (std::cos(x) * -0.5 + 0.42) + std::cos(x + x) * 0.08;
}

// Reached only for n of at least 2 and a provider of the requested precision. An empty result is
// not an error: window_builtin then computes the samples on the host.
marvex_builtins::DeviceResult on_device(marvex_builtins::AccelProvider& p, uint64_t n, bool periodic) {
    return p.blackman_window(n, periodic);
}

// With precision_words set, "double" and "single" are accepted as options; with record_precision
// set, a handle from the device is tagged with the precision that was asked for.
constexpr WindowSpec kSpec{
    .errors = kErrors, .precision_words = true, .device = on_device, .record_precision = true, .sample = sample};

BuiltinResult blackman_builtin(BuiltinArgs args) {
    return window_builtin(kSpec, std::move(args));
}

// Constructed during static initialization. The specs it points to are namespace-scope constants,
// so the pointers stay valid for the whole run.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate a Blackman window vector.",
    .category = "math/signal",
    .keywords = "blackman,window,signal processing,dsp,fft",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = window_result_type,
    .implementation = blackman_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::signal::blackman
