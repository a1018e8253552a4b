// hist: legacy centre-based histograms, as counts (and centres) or drawn as a bar chart.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::plotting::ops::hist {

namespace {

// Registers hist and connects it to the shared histogram body, which needs to know how many
// outputs the caller wants. The tables describe five call forms, the error rows and the GPU and
// fusion specs. A separate resolver predicts the result's shape from argument types alone, while
// the builtin function computes the actual result, so the two must agree on the shape for explicit
// centres.
constexpr std::string_view kName = "hist";

constexpr ParamDoc kX{.name = "X", .description = "Input sample data.", .kind = ParamKind::Array};
constexpr ParamDoc kBins{.name = "bins", .description = "Bin count scalar or explicit center vector.",
                         .kind = ParamKind::Array};
constexpr ParamDoc kNorm{.default_value = "count",
                         .name = "normalization",
                         .description = "Normalization mode: count, probability, or pdf.",
                         .kind = ParamKind::Text};
constexpr ParamDoc kNameValue{.name = "name_value", .description = "Name/value options and style properties.",
                              .kind = ParamKind::Any, .repeating = true};
constexpr ParamDoc kMoreNameValue{.name = "name_value",
                                  .description = "Additional name/value options and style properties.",
                                  .kind = ParamKind::Any, .repeating = true};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kBins};
constexpr ParamDoc kIn3[] = {kX, kNorm};
constexpr ParamDoc kIn4[] = {kX, kNameValue};
// After an explicit bins argument the pairs use their own entry, whose text calls them additional;
// the element name stays name_value in both lists.
constexpr ParamDoc kIn5[] = {kX, kBins, kMoreNameValue};
constexpr ParamDoc kOutputs[] = {{.name = "N", .description = "Histogram bin counts.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {
    {.form = "N = hist(X)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "N = hist(X, bins)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "N = hist(X, normalization)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "N = hist(X, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "N = hist(X, bins, Name, Value, ...)", .inputs = kIn5, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.HIST.INVALID_ARGUMENT",
     "Histogram inputs, bins, normalization, weights, or style arguments are invalid.", "hist: invalid argument",
     "Marvex:hist:InvalidArgument"},
    {"MX.HIST.INTERNAL", "Internal histogram rendering or device conversion fails.", "hist: internal operation failed",
     "Marvex:hist:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "Histogram rendering terminates fusion graphs; gpuArray inputs may remain on device when shared "
             "plotting context is installed."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "hist terminates fusion graphs and produces I/O."};

// A 1-by-k row when the bins argument fixes k > 1 elements, else the size rule of the constants.
Type hist_type_resolver(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    // With X alone there is no second type to inspect, and args[1] would be out of range.
    if (args.size() >= 2) {
        // The count can be unknown, hence the test of k before it is read. Three centres as in
        // hist(X, [1 2 3]) give k = 3 and a 1-by-3 result. A scalar such as hist(X, 20) gives k =
        // 1, which says nothing about the 20 bins, so it falls through to the constant tokens.
        const auto k = common::type_element_count(args[1]);
        if (k && *k > 1) return Type::from_dims(marvex_builtins::Dims{marvex_builtins::Dim{1}, marvex_builtins::Dim{*k}});
    }
    return common::dims_from_size_argument(ctx.tokens);
}

// The output count selects the behaviour: zero draws the chart, one returns counts, two adds the
// centres. When no count was requested explicitly, value_or(1) picks the counts without drawing.
// The body's result is returned unwrapped, because it may carry more than one value.
BuiltinResult hist_builtin(BuiltinArgs args) {
    return hist_body(std::move(args), requested_output_count().value_or(1));
}

// Shape inference goes through hist_type_resolver instead of a fixed numeric type, since hist
// returns an array and not a handle.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create legacy center-based histograms.",
    .category = "plotting",
    .keywords = "hist,histogram,frequency",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = hist_type_resolver,
    .implementation = hist_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::hist
