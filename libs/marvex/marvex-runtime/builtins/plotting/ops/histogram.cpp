// histogram: histogram chart objects binned by the histcounts engine.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"

namespace marvex_runtime::builtins::plotting::ops::histogram {

namespace {

// Registers histogram, which creates a chart object and returns its handle, unlike a function that
// returns the counts. The tables cover four argument patterns, each with and without a leading
// axes handle, and the registration links them to the function, the error rows and the GPU and
// fusion specs. Calls go directly to histogram_body, which does the argument parsing, binning and
// drawing.
constexpr std::string_view kName = "histogram";

constexpr ParamDoc kAx{.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle};
constexpr ParamDoc kX{.name = "X", .description = "Input sample data.", .kind = ParamKind::Array};
// A vector here holds bin edges, not centres as in hist, so k elements describe k - 1 bins: [0 1
// 3] means the two bins from 0 to 1 and from 1 to 3.
constexpr ParamDoc kBins{.name = "bins", .description = "Bin count scalar or explicit edge vector.",
                         .kind = ParamKind::Array};
constexpr ParamDoc kPairs3{.name = "name_value", .description = "Name/value pairs for histogram options and styling.",
                           .kind = ParamKind::Any, .repeating = true};
constexpr ParamDoc kPairsMore{.name = "name_value",
                              .description = "Additional name/value pairs for options and styling.",
                              .kind = ParamKind::Any, .repeating = true};
constexpr ParamDoc kPairs7{.name = "name_value", .description = "Name/value pairs for options and styling.",
                           .kind = ParamKind::Any, .repeating = true};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kBins};
constexpr ParamDoc kIn3[] = {kX, kPairs3};
constexpr ParamDoc kIn4[] = {kX, kBins, kPairsMore};
// The axes handle always comes first. Because handles are plain numbers, a lone axes handle is
// read as the target and then reported as missing its data, not binned as a sample.
constexpr ParamDoc kIn5[] = {kAx, kX};
constexpr ParamDoc kIn6[] = {kAx, kX, kBins};
constexpr ParamDoc kIn7[] = {kAx, kX, kPairs7};
// The optional parts keep a fixed order in the documented forms: target, data, bins, then pairs.
// The pairs after bins reuse the entry from the form without axes.
constexpr ParamDoc kIn8[] = {kAx, kX, kBins, kPairsMore};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the created histogram chart.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "h = histogram(X)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = histogram(X, bins)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = histogram(X, Name, Value, ...)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = histogram(X, bins, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = histogram(ax, X)", .inputs = kIn5, .outputs = kOutputs},
    {.form = "h = histogram(ax, X, bins)", .inputs = kIn6, .outputs = kOutputs},
    {.form = "h = histogram(ax, X, Name, Value, ...)", .inputs = kIn7, .outputs = kOutputs},
    {.form = "h = histogram(ax, X, bins, Name, Value, ...)", .inputs = kIn8, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.HISTOGRAM.INVALID_ARGUMENT",
     "Histogram input arrays, bins, or name/value options are malformed or incompatible.",
     "histogram: invalid argument", "Marvex:histogram:InvalidArgument"},
    {"MX.HISTOGRAM.INTERNAL", "Internal render preparation or histogram state registration fails.",
     "histogram: internal operation failed", "Marvex:histogram:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "Histogram rendering terminates fusion graphs; gpuArray inputs may remain on device when shared "
             "plotting context is installed."};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "histogram terminates fusion graphs and produces plotting output."};

// The arguments are handed over by move, since they are not used again here. QV_TRY passes a
// failure straight to the caller; otherwise the number from histogram_body becomes the single
// output.
BuiltinResult histogram_builtin(BuiltinArgs args) { return Value(QV_TRY(histogram_body(std::move(args)))); }

// The resolver reports a number whatever the data, because the result is a handle; the bin data is
// read later through get on that handle. The pointers need kSignature, kGpuSpec and kFusionSpec to
// keep static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create histogram chart objects.",
    .category = "plotting",
    .keywords = "histogram,hist,histcounts,frequency",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = histogram_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::histogram
