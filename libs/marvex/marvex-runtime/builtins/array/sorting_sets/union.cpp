// union: the values (or rows) of two arrays taken once each, with the positions of the first
// occurrences of those taken from A and of those found only in B.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_frame.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_docs.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::union_ {

namespace {

using namespace sort_docs;

constexpr std::string_view kName = "union";

constexpr ParamDoc kA = {.name = "A", .description = "First input array."};
constexpr ParamDoc kB = {.name = "B", .description = "Second input array."};
// Kept apart from the list with options so that the forms below can state the plain call and the
// call with options separately.
constexpr ParamDoc kIn[] = {kA, kB};
// One entry stands for the whole run of option words; the builtin accepts them in any number after
// B.
constexpr ParamDoc kInOptions[] = {
    kA, kB, {.name = "option", .description = "Option tokens: 'rows'|'sorted'|'stable'.", .kind = ParamKind::Text}};
constexpr ParamDoc kC = {.name = "C", .description = "Union values or rows."};
constexpr ParamDoc kIa = {
    .name = "ia", .description = "Indices selecting contributions from A.", .kind = ParamKind::Array};
constexpr ParamDoc kIb = {
    .name = "ib", .description = "Indices selecting contributions from B.", .kind = ParamKind::Array};
// The three output lists grow by one entry each, matching the one, two or three outputs a caller
// may request.
constexpr ParamDoc kOut1[] = {kC};
constexpr ParamDoc kOut2[] = {kC, kIa};
constexpr ParamDoc kOut3[] = {kC, kIa, kIb};
// Two input lists times three output lists give the six forms. A new output or option has to be
// added to the forms by hand, as nothing derives them.
constexpr SignatureForm kForms[] = {
    {.form = "C = union(A, B)", .inputs = kIn, .outputs = kOut1},
    {.form = "C = union(A, B, option...)", .inputs = kInOptions, .outputs = kOut1},
    {.form = "[C, ia] = union(A, B)", .inputs = kIn, .outputs = kOut2},
    {.form = "[C, ia] = union(A, B, option...)", .inputs = kInOptions, .outputs = kOut2},
    {.form = "[C, ia, ib] = union(A, B)", .inputs = kIn, .outputs = kOut3},
    {.form = "[C, ia, ib] = union(A, B, option...)", .inputs = kInOptions, .outputs = kOut3},
};
// These rows serve twice: they are listed in the signature and, through kErrors, used by the
// shared set helpers when they raise an error. The identifiers therefore have to stay in step with
// the names used there, such as "UnsupportedInputType" in union_builtin.
constexpr ErrorRow kRows[] = {
    {.code = "MX.UNION.LEGACY_OPTION_UNSUPPORTED",
     .condition = "Legacy compatibility options are requested.",
     .message = "union: the 'legacy' behaviour is not supported",
     .identifier = "Marvex:union:LegacyOptionUnsupported"},
    {.code = "MX.UNION.CONFLICTING_ORDER_OPTIONS",
     .condition = "Both 'sorted' and 'stable' options are provided.",
     .message = "union: cannot combine 'sorted' with 'stable'",
     .identifier = "Marvex:union:ConflictingOrderOptions"},
    {.code = "MX.UNION.UNKNOWN_OPTION",
     .condition = "An unsupported option token is provided.",
     .message = "union: unrecognised option",
     .identifier = "Marvex:union:UnknownOption"},
    {.code = "MX.UNION.ROWS_COLUMN_MISMATCH",
     .condition = "'rows' mode is used and column counts differ.",
     .message = "union: inputs must have the same number of columns when using 'rows'",
     .identifier = "Marvex:union:RowsColumnMismatch"},
    {.code = "MX.UNION.UNSUPPORTED_INPUT_TYPE",
     .condition = "Input values cannot be converted into supported union domains.",
     .message = "union: unsupported input type",
     .identifier = "Marvex:union:UnsupportedInputType"},
    {.code = "MX.UNION.INVALID_ARGUMENT",
     .condition = "Option arguments are not string-like where required.",
     .message = "union: expected string option arguments",
     .identifier = "Marvex:union:InvalidArgument"},
    {.code = "MX.UNION.INTERNAL",
     .condition = "Internal conversion/allocation/provider decode fails.",
     .message = "union: internal operation failed",
     .identifier = "Marvex:union:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
// Passed to every shared helper below, so that an error raised in common set code still carries
// union's name.
constexpr BuiltinErrors kErrors{kName, kRows};

// The hook's name stands for the provider's union_ method, which union_builtin calls.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "union"}};
constexpr GpuOpSpec kGpuSpec =
    gpu_spec(kName, kName, kHooks,
             "Providers may expose a dedicated union hook; otherwise tensors are gathered and processed on the host.");
// Describes union as a closed end of a fusion chain.
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "`union` terminates fusion chains and materialises results on the host; upstream tensors are gathered "
        "when necessary.",
    .marks = kFusionClosed,
};

// Parses the options, picks the provider or the host for the work, and packs the outcome. Both
// routes fill the same SetEvaluation, so the packing does not depend on where the union was
// computed.
BuiltinResult union_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(too_few_arguments(2, args.size()));
    // Options are read before the inputs are touched, so a bad option is reported ahead of an
    // unsupported input, and nothing is downloaded for a call that would fail anyway.
    const SetOptions o = QV_TRY(parse_set_options(std::span(args).subspan(2), SetWords::Order, kErrors));
    Value a = std::move(args[0]), b = std::move(args[1]);
    // Both pointers look into the local values a and b, so they may be dereferenced only until a
    // and b are moved below.
    const auto* ha = a.get_if<GpuTensorHandle>();
    const auto* hb = b.get_if<GpuTensorHandle>();
    // Two device arrays go to the provider's hook; its refusal is dropped and both are downloaded.
    marvex_builtins::AccelProvider* p = ha && hb ? marvex_builtins::current_accel_provider() : nullptr;
    // Starting as a failure lets three cases share one path: no provider, only one device array,
    // and a provider that refuses. The text is never shown, because the error is dropped.
    marvex_builtins::SetHostResult host = qv::fail(marvex_builtins::AccelError{"no provider"});
    // The order option travels as a byte, 1 for stable and 0 otherwise.
    if (p) host = p->union_(*ha, *hb, {o.rows, uint8_t(o.stable)});
    SetEvaluation e;
    if (host) {
        // Expects three tensors: the values, the positions from A and those from B. A failure at
        // this point is returned to the caller and does not lead to the host path, unlike a
        // refusal by the hook.
        std::vector<Tensor> t = QV_TRY(host_tensors(std::move(host).value(), 3, kErrors));
        e = {real_result(std::move(t[0])), std::move(t[1]), std::move(t[2])};
    } else if (ha || hb) {
        // Also reached when just one input is on the device: the pair is brought to the host
        // together and then evaluated like any other.
        e = QV_TRY(evaluate_union(QV_TRY(gathered_pair(std::move(a), std::move(b), kErrors)), o, kErrors));
    } else {
        // Neither input is on a device, so the pair is converted directly; the identifier given
        // names the error for inputs union cannot take.
        e = QV_TRY(evaluate_union(QV_TRY(set_pair(std::move(a), std::move(b), kErrors, false, "UnsupportedInputType")),
                                  o, kErrors));
    }
    // The evaluation is not needed afterwards, so its three parts are moved out. The order in the
    // braces sets the output order: ia second, ib third.
    return pack_set_outputs(std::move(e.values), {std::move(e.ia), std::move(e.ib)}, kErrors);
}

// A namespace-scope object whose construction makes union known to the runtime; no code here
// refers to it by name. The three parameter types stand for A, B and the options. It takes the
// addresses of the signature, GPU and fusion records, which have static storage and so outlive it.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return unions of input arrays with ordering and index-output controls.",
    .category = "array/sorting_sets",
    .keywords = "union,set,stable,rows,indices,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = set_result_type,
    .implementation = union_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .marks = kRecordMarks,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::sorting_sets::union_
