// argsort: the positions that sort every slice of an array, by the evaluation of sort.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_docs.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::argsort {

namespace {

using namespace sort_docs;

// Registers a builtin that returns the positions a sort would put elements in, without doing any
// sorting here. The static tables describe the call forms, errors, GPU hook and fusion behaviour,
// and kRegistration ties them to the two functions. When the type of a call is worked out,
// argsort_result_type looks at the first argument alone. When the call runs, argsort_builtin
// splits the array from its options, hands both to evaluate_sort and wraps the indices it gets
// back. No state is kept between calls.
constexpr std::string_view kName = "argsort";

constexpr ParamDoc kArg1Form2{.name = "arg1", .description = "Dimension selector or direction token."};
constexpr ParamDoc kInForm2[] = {kA, kArg1Form2};
constexpr ParamDoc kOutI[] = {
    {.name = "I", .description = "One-based permutation indices that sort each slice.", .kind = ParamKind::Array},
};
constexpr SignatureForm kForms[] = {
    {.form = "I = argsort(A)", .inputs = kInA, .outputs = kOutI},
    {.form = "I = argsort(A, arg1)", .inputs = kInForm2, .outputs = kOutI},
    {.form = "I = argsort(A, arg1, arg2)", .inputs = kInForm3, .outputs = kOutI},
    {.form = "I = argsort(A, ..., \"ComparisonMethod\", method)", .inputs = kInMethod, .outputs = kOutI},
    {.form = "I = argsort(A, ..., \"MissingPlacement\", placement)", .inputs = kInPlacement, .outputs = kOutI},
};
// The documented rows of argsort; the errors raised are those of sort.
constexpr ErrorRow kRows[] = {
    {.code = "MX.ARGSORT.INVALID_DIMENSION",
     .condition = "Dimension argument is non-positive, non-integer, or otherwise invalid.",
     .message = "sort: invalid dimension argument",
     .identifier = "Marvex:sort:InvalidDimension"},
    {.code = "MX.ARGSORT.COMPARISON_METHOD_REQUIRES_STRING",
     .condition = "ComparisonMethod option value is not string-like.",
     .message = "sort: 'ComparisonMethod' requires a string value",
     .identifier = "Marvex:sort:ComparisonMethodRequiresString"},
    {.code = "MX.ARGSORT.COMPARISON_METHOD_UNKNOWN",
     .condition = "ComparisonMethod option value is not one of 'auto'/'real'/'abs'.",
     .message = "sort: unsupported ComparisonMethod",
     .identifier = "Marvex:sort:ComparisonMethodUnknown"},
    {.code = "MX.ARGSORT.MISSINGPLACEMENT_UNSUPPORTED",
     .condition = "MissingPlacement option is provided but unsupported.",
     .message = "sort: the 'MissingPlacement' option is not supported yet",
     .identifier = "Marvex:sort:MissingPlacementUnsupported"},
    {.code = "MX.ARGSORT.INVALID_ARGUMENT",
     .condition = "Parser encounters invalid or unrecognized option/value arguments.",
     .message = "sort: invalid argument sequence",
     .identifier = "Marvex:sort:InvalidArgument"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "sort_dim"}};
// The operation is labelled "sort" while the spec carries argsort's own name, and the hook is
// sort_dim, so both builtins rely on the same provider kernel.
constexpr GpuOpSpec kGpuSpec = gpu_spec(
    "sort", kName, kHooks,
    "Shares provider hooks with `sort`; when unavailable tensors are gathered to host memory before computing "
    "indices.");
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "`argsort` breaks fusion chains and acts as a residency sink; upstream tensors are gathered when no GPU "
             "sort kernel is provided.",
    .marks = kFusionClosed,
};

// Array shapes carry over when known; anything but the unknown type gives some real array.
Type argsort_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    // The empty test has to come first, because args[0] may not be read on an empty span.
    if (args.empty() || args[0].get_if<Type::Any>()) return Type::Any{};
    // A logical input still gives a Tensor, since the result holds positions and not flags: a
    // logical array of known shape 2-by-3 resolves to a real 2-by-3 array.
    if (const auto* l = args[0].get_if<Type::Logical>(); l && l->shape) return Type::Tensor{l->shape};
    if (const auto* t = args[0].get_if<Type::Tensor>(); t && t->shape) return Type::Tensor{t->shape};
    // Arrays whose shape is unknown end here, and so do inputs that are neither Logical nor
    // Tensor. The result is then a real array with no shape promised.
    return Type::Tensor{};
}

BuiltinResult argsort_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(no_input_error());
    Value a = std::move(args[0]);
    // The array is moved out before its slot is erased, which leaves args holding just the
    // options. For argsort(A, 2, "descend") evaluate_sort receives A and the list {2, "descend"}.
    args.erase(args.begin());
    // A failure returns from here at once, with the error evaluate_sort produced.
    SortEvaluation e = QV_TRY(evaluate_sort(std::move(a), std::move(args)));
    return real_result(std::move(e.indices));
}

// The record stores the addresses of kSignature, kGpuSpec and kFusionSpec, so these must stay
// objects with static storage. Being constexpr, they are ready however early this object is built.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return permutation indices that sort arrays along a dimension.",
    .category = "array/sorting_sets",
    .keywords = "argsort,sort,indices,permutation,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = argsort_result_type,
    .implementation = argsort_builtin,
    .signature = &kSignature,
    .marks = kRecordMarks,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::sorting_sets::argsort
