// histcounts: counts the elements of an array into histogram bins; the edges on request.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/stats/hist/bin_engine.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::stats::hist::histcounts {

namespace {

// Registers the one-dimensional histogram builtin and turns its result into the outputs a call
// asked for. The constexpr tables describe the call forms, the error rows and the GPU and fusion
// metadata, and the registration at the end ties them to a type resolver and an implementation. At
// run time the implementation splits the arguments into data and bin settings, leaves all binning
// and option parsing to compute_histcounts, and then wraps counts and edges to suit the requested
// output count. The resolver works on argument types alone and predicts only the shape of the
// counts.
constexpr std::string_view kName = "histcounts";

constexpr ParamDoc kX{.name = "X", .description = "Input data values.", .kind = ParamKind::Any};
constexpr ParamDoc kBins{.name = "bins", .description = "Scalar NumBins or explicit edge vector.", .kind = ParamKind::Any};
constexpr ParamDoc kPairs{.name = "name/value",
                          .description = "Name/value pairs (BinEdges, NumBins, BinWidth, BinLimits, Normalization, "
                                         "BinMethod).",
                          .kind = ParamKind::Any,
                          .repeating = true};
constexpr ParamDoc kMorePairs{
    .name = "name/value", .description = "Additional name/value pairs.", .kind = ParamKind::Any, .repeating = true};
constexpr ParamDoc kN{.name = "N", .description = "Histogram bin counts.", .kind = ParamKind::Array};
constexpr ParamDoc kEdges{.name = "edges", .description = "Bin edge vector.", .kind = ParamKind::Array};

constexpr ParamDoc kInX[] = {kX};
constexpr ParamDoc kInBins[] = {kX, kBins};
constexpr ParamDoc kInPairs[] = {kX, kPairs};
constexpr ParamDoc kInBinsPairs[] = {kX, kBins, kMorePairs};
constexpr ParamDoc kOutN[] = {kN};
constexpr ParamDoc kOutBoth[] = {kN, kEdges};
constexpr SignatureForm kForms[] = {
    {.form = "N = histcounts(X)", .inputs = kInX, .outputs = kOutN},
    {.form = "N = histcounts(X, bins)", .inputs = kInBins, .outputs = kOutN},
    {.form = "N = histcounts(X, Name, Value, ...)", .inputs = kInPairs, .outputs = kOutN},
    {.form = "N = histcounts(X, bins, Name, Value, ...)", .inputs = kInBinsPairs, .outputs = kOutN},
    {.form = "[N, edges] = histcounts(X)", .inputs = kInX, .outputs = kOutBoth},
    {.form = "[N, edges] = histcounts(X, bins)", .inputs = kInBins, .outputs = kOutBoth},
    {.form = "[N, edges] = histcounts(X, Name, Value, ...)", .inputs = kInPairs, .outputs = kOutBoth},
    {.form = "[N, edges] = histcounts(X, bins, Name, Value, ...)", .inputs = kInBinsPairs, .outputs = kOutBoth},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kHistcountsRows, .multi_output = true};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "histcounts"}};
constexpr GpuOpSpec kGpu{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "histcounts"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may implement device-side histogramming via the custom hook; current builds gather to "
             "host memory.",
};
constexpr FusionSpec kFusion{
    .kind = 2, .name = kName, .notes = "Histogram binning materialises counts on the host and terminates fusion chains."};

// 1-by-k: k from the first later argument type of two or more fixed elements, else the size token.
Type histcounts_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    // Starts at 1 because argument 0 is the data, whose size says nothing about the number of
    // bins.
    for (size_t i = 1; i < args.size(); ++i) {
        auto n = common::type_element_count(args[i]);
        // An edge vector of n values bounds n - 1 bins, so a fixed five-element tensor resolves to
        // 1-by-4. The lower bound of 2 keeps a scalar bin count from being read as an edge vector
        // and keeps the subtraction from reaching zero.
        if (n && *n >= 2 && (args[i].kind() == Type::Kind::Tensor || args[i].kind() == Type::Kind::Logical))
            return Type::Tensor{marvex_builtins::Dims{1, *n - 1}};
    }
    return common::dims_from_size_argument(ctx.tokens);
}

BuiltinResult histcounts_builtin(BuiltinArgs args) {
    // Must come before args[0] is touched, since the next step moves from that slot without a
    // check of its own.
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    Value x = std::move(args[0]);
    // The span begins after slot 0, so the moved-from X is not seen again. An error from the
    // binning leaves through QV_TRY as it is.
    HistcountsResult r = QV_TRY(compute_histcounts(std::move(x), std::span<const Value>(args).subspan(1)));
    Value n = QV_TRY(common::tensor::tensor_result_into_value(std::move(r.counts)));
    const OutputCount count = requested_output_count();
    // An unset count differs from a count of zero: unset returns the bare counts value, zero
    // returns an empty output list.
    if (!count) return n;
    if (*count == 0) return Value(OutputList{});
    if (*count == 1) return Value(OutputList{std::vector<Value>{std::move(n)}});
    // The edges become a value only on this path, when two or more outputs are wanted. Only two
    // values exist, so a larger count is left to make_output_list, and its failure is reported
    // under the builtin's name.
    auto list = common::make_output_list(*count, {std::move(n), Value(std::move(r.edges))});
    if (!list) return qv::fail(BuiltinErrors(kName).message("histcounts: " + list.error()));
    return std::move(list).value();
}

// The registration holds pointers to the signature, GPU and fusion tables, so those must keep
// static storage duration, as the namespace-scope constants do.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Count observations in histogram bins.",
    .category = "stats/hist",
    .keywords = "histcounts,histogram,binning,normalization,probability,cdf,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = histcounts_result_type,
    .implementation = histcounts_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpu,
    .fusion = &kFusion,
});

}  // namespace

}  // namespace marvex_runtime::builtins::stats::hist::histcounts
