// unique: the distinct elements or rows of one array, with the positions of their first (or last)
// occurrences and the position of every input element in the result.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_frame.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_docs.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::unique {

namespace {

using namespace sort_docs;

constexpr std::string_view kName = "unique";

constexpr ParamDoc kIn[] = {{.name = "A", .description = "Input array."}};
// The option entry covers any number of words after A; 'first' and 'last' exist here but not for
// union, which takes only the order words and 'rows'.
constexpr ParamDoc kInOptions[] = {
    {.name = "A", .description = "Input array."},
    {.name = "option",
     .description = "Option tokens: 'sorted'|'stable'|'rows'|'first'|'last'.",
     .kind = ParamKind::Text},
};
constexpr ParamDoc kC = {.name = "C", .description = "Unique values or rows."};
// One entry for each value or row of C, whereas ic has one for each input element or row. Five
// elements with two distinct values give an ia of two entries and an ic of five.
constexpr ParamDoc kIa = {
    .name = "ia", .description = "Indices selecting representatives in input A.", .kind = ParamKind::Array};
// Named ic for the caller, but carried in the field ib of SetEvaluation, the structure shared with
// union.
constexpr ParamDoc kIc = {
    .name = "ic", .description = "Indices mapping each input element/row to C.", .kind = ParamKind::Array};
constexpr ParamDoc kOut1[] = {kC};
constexpr ParamDoc kOut2[] = {kC, kIa};
constexpr ParamDoc kOut3[] = {kC, kIa, kIc};
// Each output count appears with and without options, six forms in all, written out by hand.
constexpr SignatureForm kForms[] = {
    {.form = "C = unique(A)", .inputs = kIn, .outputs = kOut1},
    {.form = "C = unique(A, option...)", .inputs = kInOptions, .outputs = kOut1},
    {.form = "[C, ia] = unique(A)", .inputs = kIn, .outputs = kOut2},
    {.form = "[C, ia] = unique(A, option...)", .inputs = kInOptions, .outputs = kOut2},
    {.form = "[C, ia, ic] = unique(A)", .inputs = kIn, .outputs = kOut3},
    {.form = "[C, ia, ic] = unique(A, option...)", .inputs = kInOptions, .outputs = kOut3},
};
// Next to the rows that union also has, this table holds one for 'first' combined with 'last' and
// one for 'rows' on data that is not 2-D. The column mismatch row has no place here, as there is a
// single input.
constexpr ErrorRow kRows[] = {
    {.code = "MX.UNIQUE.LEGACY_OPTION_UNSUPPORTED",
     .condition = "Legacy compatibility options are requested.",
     .message = "unique: the 'legacy' behaviour is not supported",
     .identifier = "Marvex:unique:LegacyOptionUnsupported"},
    {.code = "MX.UNIQUE.CONFLICTING_ORDER_OPTIONS",
     .condition = "Both 'sorted' and 'stable' options are provided.",
     .message = "unique: cannot combine 'sorted' with 'stable'",
     .identifier = "Marvex:unique:ConflictingOrderOptions"},
    {.code = "MX.UNIQUE.CONFLICTING_OCCURRENCE_OPTIONS",
     .condition = "Both 'first' and 'last' options are provided.",
     .message = "unique: cannot combine 'first' with 'last'",
     .identifier = "Marvex:unique:ConflictingOccurrenceOptions"},
    {.code = "MX.UNIQUE.UNKNOWN_OPTION",
     .condition = "An unsupported option token is provided.",
     .message = "unique: unrecognised option",
     .identifier = "Marvex:unique:UnknownOption"},
    {.code = "MX.UNIQUE.ROWS_REQUIRES_2D_MATRIX",
     .condition = "'rows' mode is used with non-2D data.",
     .message = "unique: 'rows' option requires a 2-D matrix input",
     .identifier = "Marvex:unique:RowsRequiresTwoDimensionalInput"},
    {.code = "MX.UNIQUE.UNSUPPORTED_INPUT_TYPE",
     .condition = "Input cannot be converted into a supported unique domain.",
     .message = "unique: unsupported input type",
     .identifier = "Marvex:unique:UnsupportedInputType"},
    {.code = "MX.UNIQUE.INVALID_ARGUMENT",
     .condition = "Option arguments are not string-like where required.",
     .message = "unique: expected string option arguments",
     .identifier = "Marvex:unique:InvalidArgument"},
    {.code = "MX.UNIQUE.INTERNAL",
     .condition = "Internal conversion/allocation/provider decode fails.",
     .message = "unique: internal operation failed",
     .identifier = "Marvex:unique:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
// Given to the shared parsing, conversion and packing helpers so that their errors carry unique's
// name and identifiers.
constexpr BuiltinErrors kErrors{kName, kRows};

// Names the provider method that unique_device calls.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "unique"}};
constexpr GpuOpSpec kGpuSpec = gpu_spec(
    kName, kName, kHooks,
    "Providers may implement the `unique` hook; default providers download tensors and reuse the CPU implementation.");
// Closed to fusion in the same way as union: the result ends a chain.
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "`unique` terminates fusion chains and materialises results on the host; upstream tensors are gathered "
        "when necessary.",
    .marks = kFusionClosed,
};

// A device array goes to the provider's hook; its refusal is dropped and the download is real data.
SetResult unique_device(const GpuTensorHandle& h, const SetOptions& o) {
    // Without a current provider the function goes straight to the download below.
    if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider()) {
        // The three choices travel as flags: rows, stable order and last occurrence. With 'last'
        // and without 'stable', for example, the second is 0 and the third is 1.
        const marvex_builtins::UniqueOptions options{o.rows, uint8_t(o.stable), uint8_t(o.last)};
        // A refusal simply leaves this block and falls through to the host evaluation, so a
        // provider may decline any option it does not support.
        if (auto host = p->unique(h, options)) {
            // Once the hook has answered, the answer counts: if its three tensors cannot be
            // unpacked, that error is returned and the host is not tried.
            std::vector<Tensor> t = QV_TRY(host_tensors(std::move(host).value(), 3, kErrors));
            // The third tensor, the map from input elements to C, goes into the slot that union
            // uses for ib.
            return SetEvaluation{real_result(std::move(t[0])), std::move(t[1]), std::move(t[2])};
        }
    }
    // Download and evaluation run with the same options as the hook was given, so both routes
    // answer the same question.
    return evaluate_unique(QV_TRY(common::gather_to_host(h)), o, kErrors);
}

// Parses the options, evaluates on the device or the host, and packs values, ia and ic from one
// SetEvaluation whichever route was taken.
BuiltinResult unique_builtin(BuiltinArgs args) {
    // The count can only be 0 here, so it is passed as a constant.
    if (args.empty()) return qv::fail(too_few_arguments(1, 0));
    // Everything after A must be an option word. Parsing comes before A is moved or downloaded, so
    // a wrong word fails early and is reported ahead of an unsupported input.
    const SetOptions o = QV_TRY(parse_set_options(std::span(args).subspan(1), SetWords::OrderAndOccurrence, kErrors));
    SetEvaluation e;
    // The handle is read in place inside args[0], which stays unmoved on this branch; only the
    // host branch moves the argument out.
    if (const auto* h = args[0].get_if<GpuTensorHandle>())
        e = QV_TRY(unique_device(*h, o));
    else
        e = QV_TRY(evaluate_unique(QV_TRY(set_operand(std::move(args[0]), kErrors)), o, kErrors));
    // The field ib becomes the third output, which callers know as ic.
    return pack_set_outputs(std::move(e.values), {std::move(e.ia), std::move(e.ib)}, kErrors);
}

// Construction registers unique with the runtime. The two parameter types stand for A and the
// options, one fewer than union has, and the result type comes from the same resolver as union's.
// The records it points to are constants with static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return unique elements or rows with optional index mappings.",
    .category = "array/sorting_sets",
    .keywords = "unique,set,distinct,stable,rows,indices,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = set_result_type,
    .implementation = unique_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .marks = kRecordMarks,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::sorting_sets::unique
