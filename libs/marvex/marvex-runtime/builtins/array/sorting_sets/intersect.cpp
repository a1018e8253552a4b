// intersect: the values (or rows) of two arrays taken once each, with the positions of the first
// occurrences of those taken from A and of those found only in B.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_frame.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_docs.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::intersect {

namespace {

using namespace sort_docs;

// Registers the builtin that finds what two arrays have in common and where those values or rows
// sit in each. A call goes through intersectbuiltin, which parses the option words, brings both
// operands to one comparable pair, runs evaluate_intersect on it and packs the values with the two
// index lists. The operands take one of two routes to that pair, depending on whether a GPU handle
// is among them. The tables before the function supply the documentation and the error rows, and
// kErrors passes those rows to the shared set helpers so that their failures are reported as
// intersect's.
constexpr std::string_view kName = "intersect";

// The kA declared here hides a kA that the using directive makes visible, so the tables below
// describe intersect's own first operand.
constexpr ParamDoc kA = {.name = "A", .description = "First input array."};
constexpr ParamDoc kB = {.name = "B", .description = "Second input array."};
constexpr ParamDoc kIn[] = {kA, kB};
constexpr ParamDoc kInOptions[] = {
    kA, kB, {.name = "option", .description = "Option tokens: 'rows'|'sorted'|'stable'.", .kind = ParamKind::Text}};
constexpr ParamDoc kC = {.name = "C", .description = "Intersection values or rows."};
constexpr ParamDoc kIa = {
    .name = "ia", .description = "Indices selecting matching elements/rows in A.", .kind = ParamKind::Array};
constexpr ParamDoc kIb = {
    .name = "ib", .description = "Indices selecting matching elements/rows in B.", .kind = ParamKind::Array};
constexpr ParamDoc kOut1[] = {kC};
constexpr ParamDoc kOut2[] = {kC, kIa};
constexpr ParamDoc kOut3[] = {kC, kIa, kIb};
constexpr SignatureForm kForms[] = {
    {.form = "C = intersect(A, B)", .inputs = kIn, .outputs = kOut1},
    {.form = "C = intersect(A, B, option...)", .inputs = kInOptions, .outputs = kOut1},
    {.form = "[C, ia] = intersect(A, B)", .inputs = kIn, .outputs = kOut2},
    {.form = "[C, ia] = intersect(A, B, option...)", .inputs = kInOptions, .outputs = kOut2},
    {.form = "[C, ia, ib] = intersect(A, B)", .inputs = kIn, .outputs = kOut3},
    {.form = "[C, ia, ib] = intersect(A, B, option...)", .inputs = kInOptions, .outputs = kOut3},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.INTERSECT.LEGACY_OPTION_UNSUPPORTED",
     .condition = "Legacy compatibility options are requested.",
     .message = "intersect: the 'legacy' behaviour is not supported",
     .identifier = "Marvex:intersect:LegacyOptionUnsupported"},
    {.code = "MX.INTERSECT.CONFLICTING_ORDER_OPTIONS",
     .condition = "Both 'sorted' and 'stable' options are provided.",
     .message = "intersect: cannot combine 'sorted' with 'stable'",
     .identifier = "Marvex:intersect:ConflictingOrderOptions"},
    {.code = "MX.INTERSECT.UNKNOWN_OPTION",
     .condition = "An unsupported option token is provided.",
     .message = "intersect: unrecognised option",
     .identifier = "Marvex:intersect:UnknownOption"},
    {.code = "MX.INTERSECT.ROWS_COLUMN_MISMATCH",
     .condition = "'rows' mode is used and column counts differ.",
     .message = "intersect: inputs must have the same number of columns when using 'rows'",
     .identifier = "Marvex:intersect:RowsColumnMismatch"},
    {.code = "MX.INTERSECT.UNSUPPORTED_INPUT_TYPE",
     .condition = "Input values cannot be converted into supported intersect domains.",
     .message = "intersect: unsupported input type",
     .identifier = "Marvex:intersect:UnsupportedInputType"},
    {.code = "MX.INTERSECT.INVALID_ARGUMENT",
     .condition = "Option arguments are not string-like where required.",
     .message = "intersect: expected string option arguments",
     .identifier = "Marvex:intersect:InvalidArgument"},
    {.code = "MX.INTERSECT.INTERNAL",
     .condition = "Internal conversion/allocation/provider decode fails.",
     .message = "intersect: internal operation failed",
     .identifier = "Marvex:intersect:Internal"},
};
// multi_output is set because the forms above yield up to three results.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "intersect"}};
constexpr GpuOpSpec kGpuSpec = gpu_spec(
    kName, kName, kHooks,
    "Providers may expose a dedicated intersect hook; otherwise tensors are gathered and processed on the host.");
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "`intersect` materialises its inputs and terminates fusion chains; upstream GPU tensors are gathered when "
        "necessary.",
    .marks = kFusionClosed,
};

BuiltinResult intersectbuiltin(BuiltinArgs args) {
    // This guard must stay ahead of the rest: subspan(2) is undefined on fewer than two arguments,
    // and args[0] and args[1] are read without a further check.
    if (args.size() < 2) return qv::fail(too_few_arguments(2, args.size()));
    // With exactly two arguments the span is empty and the options keep their defaults. Parsing
    // before the operands are touched means that a bad option word is reported before a download
    // or conversion is paid for.
    const SetOptions o = QV_TRY(parse_set_options(std::span(args).subspan(2), SetWords::Order, kErrors));
    Value a = std::move(args[0]), b = std::move(args[1]);
    // Device arrays are downloaded without asking the provider; they are always real data.
    SetEvaluation e;
    // One GPU handle is enough to take this route, so gathered_pair has to cope with a host value
    // on the other side.
    if (a.is<GpuTensorHandle>() || b.is<GpuTensorHandle>()) {
        // The inner QV_TRY returns a failed download before evaluate_intersect is entered. The
        // operands are moved in one branch or the other, so each is consumed once.
        e = QV_TRY(evaluate_intersect(QV_TRY(gathered_pair(std::move(a), std::move(b), kErrors)), o, kErrors));
    } else {
        // "UnsupportedInputType" is the same word that ends an identifier in kRows. If that row is
        // renamed, this string has to be changed with it.
        e = QV_TRY(evaluate_intersect(
            QV_TRY(set_pair(std::move(a), std::move(b), kErrors, true, "UnsupportedInputType")), o, kErrors));
    }
    // The order here is the order of the outputs in [C, ia, ib]. All three are passed on each
    // successful call; this function does not look at how many the caller asked for.
    return pack_set_outputs(std::move(e.values), {std::move(e.ia), std::move(e.ib)}, kErrors);
}

// The three parameter types stand for A, B and an option word. The pointers refer to constexpr
// tables above, which live as long as the program.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return common elements or rows across arrays with index outputs.",
    .category = "array/sorting_sets",
    .keywords = "intersect,set,stable,rows,indices,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = set_result_type,
    .implementation = intersectbuiltin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .marks = kRecordMarks,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::sorting_sets::intersect
