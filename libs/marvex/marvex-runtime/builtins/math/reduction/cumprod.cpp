// cumprod: running products of an array along one dimension, forward or in reverse, NaN kept or skipped.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/cumulative.hpp"

namespace marvex_runtime::builtins::math::reduction::cumprod {

namespace {

constexpr std::string_view kName = "cumprod";

// A single output list serves all the forms, because cumprod returns no positions and so has no
// second value to describe.
constexpr ParamDoc kOutput[] = {{.name = "B", .description = "Cumulative product result.", .kind = ParamKind::Number}};
// One row for each order of the optional arguments: 1 without options, 3 with one, 6 with two and
// 6 with three, 16 in all. The parser accepts the options in any order, and this table spells
// those orders out.
constexpr SignatureForm kForms[] = {
    {.form = "B = cumprod(A)", .inputs = cumulative_docs::kIn, .outputs = kOutput},
    {.form = "B = cumprod(A, dim)", .inputs = cumulative_docs::kInD, .outputs = kOutput},
    {.form = "B = cumprod(A, direction)", .inputs = cumulative_docs::kInR, .outputs = kOutput},
    {.form = "B = cumprod(A, nanflag)", .inputs = cumulative_docs::kInN, .outputs = kOutput},
    {.form = "B = cumprod(A, dim, direction)", .inputs = cumulative_docs::kInDR, .outputs = kOutput},
    {.form = "B = cumprod(A, direction, dim)", .inputs = cumulative_docs::kInRD, .outputs = kOutput},
    {.form = "B = cumprod(A, dim, nanflag)", .inputs = cumulative_docs::kInDN, .outputs = kOutput},
    {.form = "B = cumprod(A, nanflag, dim)", .inputs = cumulative_docs::kInND, .outputs = kOutput},
    {.form = "B = cumprod(A, direction, nanflag)", .inputs = cumulative_docs::kInRN, .outputs = kOutput},
    {.form = "B = cumprod(A, nanflag, direction)", .inputs = cumulative_docs::kInNR, .outputs = kOutput},
    {.form = "B = cumprod(A, dim, direction, nanflag)", .inputs = cumulative_docs::kInDRN, .outputs = kOutput},
    {.form = "B = cumprod(A, dim, nanflag, direction)", .inputs = cumulative_docs::kInDNR, .outputs = kOutput},
    {.form = "B = cumprod(A, direction, dim, nanflag)", .inputs = cumulative_docs::kInRDN, .outputs = kOutput},
    {.form = "B = cumprod(A, direction, nanflag, dim)", .inputs = cumulative_docs::kInRND, .outputs = kOutput},
    {.form = "B = cumprod(A, nanflag, dim, direction)", .inputs = cumulative_docs::kInNDR, .outputs = kOutput},
    {.form = "B = cumprod(A, nanflag, direction, dim)", .inputs = cumulative_docs::kInNRD, .outputs = kOutput},
};
// The position of a row is its meaning: errors.row(kCumInternal, ...) takes index 2, so the
// internal error has to stay last of the three and the argument error first.
constexpr ErrorRow kRows[] = {
    {.code = "MX.CUMPROD.INVALID_ARGUMENT",
     .condition = "Dimension, direction, or missing-value argument grammar is invalid.",
     .message = "cumprod: invalid argument",
     .identifier = "Marvex:cumprod:InvalidArgument"},
    {.code = "MX.CUMPROD.INVALID_INPUT",
     .condition = "Input value type is unsupported for cumulative product reduction.",
     .message = "cumprod: invalid input",
     .identifier = "Marvex:cumprod:InvalidInput"},
    {.code = "MX.CUMPROD.INTERNAL",
     .condition = "Reduction execution fails due to conversion, provider, or allocation operations.",
     .message = "cumprod: internal reduction failure",
     .identifier = "Marvex:cumprod:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Documents the hook by name; the pointer passed in cumprod_builtin is what gets called. Keep both
// naming the same provider method.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "cumprod_scan"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "scan"},
    .name = kName,
    .precisions = cumulative_docs::kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers may expose device prefix-product kernels; the runtime gathers to host when hooks are absent or "
        "options are unsupported.",
    .marks = {0, 0, 0, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "Fusion planner currently lowers cumprod to the runtime implementation; providers can substitute "
        "specialised scan kernels.",
};

// The running product starts at 1. For 2 3 4 the forward result is 2 6 24; in reverse the scan
// begins at the last element and still writes in place, giving 24 12 4. With omitnan, 2 NaN 4
// gives 2 2 8, the gap repeating the product so far.
BuiltinResult cumprod_builtin(BuiltinArgs args) {
    // Three trailing values at most: dimension, direction and NaN mode. The options are copied out
    // before A is moved in the next statement.
    const CumulativeOptions o = QV_TRY(parse_cumulative_call(args, 3, kErrors));
    // ScanOp::Prod drives the host kernels and the hook drives the device path, and they are
    // chosen separately. ScanHook is one type for sums and products, so a mismatched pair would
    // compile and make device arrays give different results from host arrays.
    return run_fold_scan(std::move(args[0]), o, ScanOp::Prod, &marvex_builtins::AccelProvider::cumprod_scan, kErrors);
}

// The result type is worked out by cumulative_result_type from A alone; the options never change
// the shape, so they need no say in it.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute cumulative products.",
    .category = "math/reduction",
    .keywords = "cumprod,cumulative product,running product,reverse,omitnan,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = cumulative_result_type,
    .implementation = cumprod_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::cumprod
