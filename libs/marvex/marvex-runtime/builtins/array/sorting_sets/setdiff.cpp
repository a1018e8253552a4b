// setdiff: the values (or rows) of two arrays taken once each, with the positions of the first
// occurrences of those taken from A and of those found only in B.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_frame.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_docs.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::setdiff {

namespace {

using namespace sort_docs;

// Computes the set difference of two arrays and registers it as a builtin. Option words are parsed
// before either operand is moved, then the work goes to the device provider when both operands are
// device arrays and to the host otherwise. Each successful route fills one SetEvaluation, whose
// values and positions in A are packed for the caller. The constant tables describe call forms,
// errors, GPU hook and fusion behaviour, and the registration at the end ties them to the
// function.
constexpr std::string_view kName = "setdiff";

constexpr ParamDoc kA = {.name = "A", .description = "First input array."};
constexpr ParamDoc kB = {.name = "B", .description = "Second input array."};
constexpr ParamDoc kIn[] = {kA, kB};
constexpr ParamDoc kInOptions[] = {
    kA, kB, {.name = "option", .description = "Option tokens: 'rows'|'sorted'|'stable'.", .kind = ParamKind::Text}};
constexpr ParamDoc kC = {.name = "C", .description = "Values that appear in A but not in B."};
constexpr ParamDoc kIa = {
    .name = "ia", .description = "Indices selecting retained values/rows from A.", .kind = ParamKind::Array};
constexpr ParamDoc kOut1[] = {kC};
constexpr ParamDoc kOut2[] = {kC, kIa};
// The option forms differ from the plain ones only in their inputs; the second output appears only
// in the last two forms.
constexpr SignatureForm kForms[] = {
    {.form = "C = setdiff(A, B)", .inputs = kIn, .outputs = kOut1},
    {.form = "C = setdiff(A, B, option...)", .inputs = kInOptions, .outputs = kOut1},
    {.form = "[C, ia] = setdiff(A, B)", .inputs = kIn, .outputs = kOut2},
    {.form = "[C, ia] = setdiff(A, B, option...)", .inputs = kInOptions, .outputs = kOut2},
};
// This one table feeds both the published signature and the errors raised at run time, so an edit
// here changes what callers see in both places.
constexpr ErrorRow kRows[] = {
    {.code = "MX.SETDIFF.LEGACY_OPTION_UNSUPPORTED",
     .condition = "Legacy compatibility options are requested.",
     .message = "setdiff: the 'legacy' behaviour is not supported",
     .identifier = "Marvex:setdiff:LegacyOptionUnsupported"},
    {.code = "MX.SETDIFF.CONFLICTING_ORDER_OPTIONS",
     .condition = "Both 'sorted' and 'stable' options are provided.",
     .message = "setdiff: cannot combine 'sorted' with 'stable'",
     .identifier = "Marvex:setdiff:ConflictingOrderOptions"},
    {.code = "MX.SETDIFF.UNKNOWN_OPTION",
     .condition = "An unsupported option token is provided.",
     .message = "setdiff: unrecognised option",
     .identifier = "Marvex:setdiff:UnknownOption"},
    {.code = "MX.SETDIFF.ROWS_COLUMN_MISMATCH",
     .condition = "'rows' mode is used and column counts differ.",
     .message = "setdiff: inputs must have the same number of columns when using 'rows'",
     .identifier = "Marvex:setdiff:RowsColumnMismatch"},
    {.code = "MX.SETDIFF.UNSUPPORTED_INPUT_TYPE",
     .condition = "Input values cannot be converted into supported setdiff domains.",
     .message = "setdiff: unsupported input type",
     .identifier = "Marvex:setdiff:UnsupportedInputType"},
    {.code = "MX.SETDIFF.INVALID_ARGUMENT",
     .condition = "Option arguments are not string-like where required.",
     .message = "setdiff: expected string option arguments",
     .identifier = "Marvex:setdiff:InvalidArgument"},
    {.code = "MX.SETDIFF.INTERNAL",
     .condition = "Internal conversion/allocation/provider decode fails.",
     .message = "setdiff: internal operation failed",
     .identifier = "Marvex:setdiff:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "setdiff"}};
constexpr GpuOpSpec kGpuSpec =
    gpu_spec(kName, kName, kHooks,
             "Providers may implement `setdiff`; until then tensors are gathered and processed on the host.");
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "`setdiff` terminates fusion chains and materialises results on the host; upstream tensors are gathered "
        "when necessary.",
    .marks = kFusionClosed,
};

BuiltinResult setdiffbuiltin(BuiltinArgs args) {
    // This check must come first: the subspan(2) below and the reads of args[0] and args[1] are
    // valid only with two or more arguments. With exactly two, the option span is empty.
    if (args.size() < 2) return qv::fail(too_few_arguments(2, args.size()));
    // A bad option returns here, before any operand is moved, downloaded or converted.
    const SetOptions o = QV_TRY(parse_set_options(std::span(args).subspan(2), SetWords::Order, kErrors));
    Value a = std::move(args[0]), b = std::move(args[1]);
    // Both pointers look into a and b, so they may be dereferenced only until those values are
    // moved. After the provider call they serve only as yes or no tests.
    const auto* ha = a.get_if<GpuTensorHandle>();
    const auto* hb = b.get_if<GpuTensorHandle>();
    // Two device arrays go to the provider's hook; its refusal is dropped and both are downloaded.
    marvex_builtins::AccelProvider* p = ha && hb ? marvex_builtins::current_accel_provider() : nullptr;
    // Starting out as a failure lets a missing provider and a refusing one take the same fallback
    // below.
    marvex_builtins::SetHostResult host = qv::fail(marvex_builtins::AccelError{"no provider"});
    // A non-null p implies that ha and hb are both set, which makes the two dereferences valid.
    if (p) host = p->setdiff(*ha, *hb, {o.rows, uint8_t(o.stable)});
    SetEvaluation e;
    if (host) {
        // Once the provider has accepted, a failure to turn its reply into tensors is returned as
        // an error; there is no second attempt on the host.
        std::vector<Tensor> t = QV_TRY(host_tensors(std::move(host).value(), 2, kErrors));
        // The last member stays an empty tensor, since only the values and ia are packed below.
        e = {Value(std::move(t[0])), std::move(t[1]), Tensor{}};
    } else if (ha || hb) {
        // Reached with one device operand, or with two when no provider answered; a mixed pair
        // therefore never goes to the provider.
        e = QV_TRY(evaluate_setdiff(QV_TRY(gathered_pair(std::move(a), std::move(b), kErrors)), o, kErrors));
    } else {
        // Neither operand is on a device here. The word passed last is the final part of an
        // identifier in kRows.
        e = QV_TRY(evaluate_setdiff(
            QV_TRY(set_pair(std::move(a), std::move(b), kErrors, false, "UnsupportedInputType")), o, kErrors));
    }
    // The braces hold a single index output, matching the two-output limit of the call forms.
    return pack_set_outputs(std::move(e.values), {std::move(e.ia)}, kErrors);
}

// The signature and the two specs are passed by address, so they have to stay objects with static
// storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return values that appear in the first input but not the second.",
    .category = "array/sorting_sets",
    .keywords = "setdiff,difference,stable,rows,indices,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = set_result_type,
    .implementation = setdiffbuiltin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .marks = kRecordMarks,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::sorting_sets::setdiff
