// sort: sorts every slice of a real or complex array along one dimension, with the positions.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_docs.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::sort {

namespace {

using namespace sort_docs;

// Registers the sort builtin and adapts its call to the shared evaluation. The function splits the
// argument list into the array and its options, hands both to evaluate_sort, and packs the sorted
// values and positions by the number of outputs requested. Parsing, device dispatch and the
// sorting itself happen behind evaluate_sort, so the rest here is descriptive tables.
constexpr std::string_view kName = "sort";

constexpr ParamDoc kArg1Form2{.name = "arg1",
                              .description = "Dimension selector or direction token ('ascend'/'descend')."};
constexpr ParamDoc kInForm2[] = {kA, kArg1Form2};
constexpr ParamDoc kOutB[] = {{.name = "B", .description = "Sorted values."}};
constexpr ParamDoc kOutBI[] = {
    {.name = "B", .description = "Sorted values."},
    {.name = "I", .description = "One-based index permutation for each sorted slice.", .kind = ParamKind::Array},
};
// The first five forms return values only and the last five repeat the same inputs with the index
// output added; a new input form needs an entry in both halves.
constexpr SignatureForm kForms[] = {
    {.form = "B = sort(A)", .inputs = kInA, .outputs = kOutB},
    {.form = "B = sort(A, arg1)", .inputs = kInForm2, .outputs = kOutB},
    {.form = "B = sort(A, arg1, arg2)", .inputs = kInForm3, .outputs = kOutB},
    {.form = "B = sort(A, ..., \"ComparisonMethod\", method)", .inputs = kInMethod, .outputs = kOutB},
    {.form = "B = sort(A, ..., \"MissingPlacement\", placement)", .inputs = kInPlacement, .outputs = kOutB},
    {.form = "[B, I] = sort(A)", .inputs = kInA, .outputs = kOutBI},
    {.form = "[B, I] = sort(A, arg1)", .inputs = kInForm2, .outputs = kOutBI},
    {.form = "[B, I] = sort(A, arg1, arg2)", .inputs = kInForm3, .outputs = kOutBI},
    {.form = "[B, I] = sort(A, ..., \"ComparisonMethod\", method)", .inputs = kInMethod, .outputs = kOutBI},
    {.form = "[B, I] = sort(A, ..., \"MissingPlacement\", placement)", .inputs = kInPlacement, .outputs = kOutBI},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kSortRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kSortRows};

// The hook carries the name of the provider method that sort_device calls.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "sort_dim"}};
constexpr GpuOpSpec kGpuSpec = gpu_spec(
    kName, kName, kHooks,
    "Providers may add a dedicated sort kernel in the future; today tensors are gathered to host memory before "
    "sorting.");
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Sorting breaks fusion chains and acts as a residency sink; upstream tensors are gathered to host memory.",
    .marks = kFusionClosed,
};

BuiltinResult sort_builtin(BuiltinArgs args) {
    // Without this check, args[0] and the erase below would act on an empty list.
    if (args.empty()) return qv::fail(no_input_error());
    Value a = std::move(args[0]);
    // Dropping A leaves only options, so the parser counts from 0: sort(A, 2, 'descend') passes on
    // {2, 'descend'}.
    args.erase(args.begin());
    SortEvaluation e = QV_TRY(evaluate_sort(std::move(a), std::move(args)));
    // Index 5 is the MX.SORT.INTERNAL row; reordering kSortRows would change the identifier
    // reported when packing fails.
    return pack_sorted(std::move(e.values), std::move(e.indices), kErrors, kSortRows[5]);
}

// The declared return type is open because it depends on the input; sort_result_type narrows it,
// for example keeping the shape of a logical array.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Sort array elements along a dimension with optional index outputs.",
    .category = "array/sorting_sets",
    .keywords = "sort,ascending,descending,indices,comparisonmethod,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = sort_result_type,
    .implementation = sort_builtin,
    .signature = &kSignature,
    .marks = kRecordMarks,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::sorting_sets::sort
