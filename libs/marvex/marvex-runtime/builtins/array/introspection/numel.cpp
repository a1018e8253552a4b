// numel: the element count of a value, or the product of the extents of selected dimensions.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/introspection/query.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::introspection::numel {

namespace {

constexpr std::string_view kName = "numel";

constexpr ParamDoc kA[] = {{.name = "A", .description = "Input value to inspect.", .kind = ParamKind::Any}};
constexpr ParamDoc kADims[] = {
    {.name = "A", .description = "Input value to inspect.", .kind = ParamKind::Any},
    {.name = "dim",
     .description = "Dimension selectors (scalar or vector forms).",
     .kind = ParamKind::Dims,
     .repeating = true},
};
constexpr ParamDoc kN[] = {
    {.name = "n", .description = "Number of elements selected from input.", .kind = ParamKind::Integer}};
constexpr SignatureForm kForms[] = {
    {.form = "n = numel(A)", .inputs = kA, .outputs = kN},
    {.form = "n = numel(A, dim, ...)", .inputs = kADims, .outputs = kN},
};
constexpr ErrorRow kRows[] = {
    {"MX.NUMEL.DIM_ARG_TYPE", "Dimension arguments are not numeric scalars/vectors.",
     "numel: dimension arguments must be numeric scalars or vectors"},
    {"MX.NUMEL.DIM_VECTOR_EMPTY", "Dimension vector argument has zero elements.",
     "numel: dimension vector must contain at least one element"},
    {"MX.NUMEL.DIM_VECTOR_SHAPE", "Dimension vector argument is not vector-shaped.",
     "numel: dimension vector must be a vector of positive integers"},
    {"MX.NUMEL.DIM_NON_FINITE", "A dimension selector is non-finite.", "numel: dimension must be finite"},
    {"MX.NUMEL.DIM_NON_INTEGER", "A dimension selector is non-integer.", "numel: dimension must be an integer"},
    {"MX.NUMEL.DIM_LT_ONE", "A dimension selector is less than one.", "numel: dimension must be >= 1"},
    {"MX.NUMEL.DIM_LIST_EMPTY", "No dimensions are provided after parsing.",
     "numel: dimension list must contain at least one element"},
};
// The enumerators are positions in kRows, so the two tables must move together: kDimArgType is row
// 0 and kDimListEmpty is row 6, the seventh. The rows between them have no enumerator, as
// scalar_selector and selector_vector build those errors with their own text.
enum Row { kDimArgType, kDimListEmpty = 6 };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "metadata"},
    .name = kName,
    .notes = "Counts elements using tensor metadata; gathers once only if provider metadata is missing.",
    .marks = kMetadataMarks,
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Metadata query; fusion planner treats this builtin as a host scalar."};

// With one argument the result is the element count; with more, the selectors from all further
// arguments are gathered into one list and the extents they name are multiplied.
BuiltinResult numel_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() == 1) return Value(static_cast<double>(QV_TRY(common::value_numel(args[0]))));
    std::vector<uint64_t> selectors;
    // Scalars and vectors may be mixed, and their order is kept: numel(A, 1, [2 3]) collects 1, 2,
    // 3. The first bad selector ends the call with its error.
    for (size_t i = 1; i < args.size(); ++i) {
        const Value& s = args[i];
        if (s.is<IntValue>() || s.is<double>()) {
            selectors.push_back(QV_TRY(scalar_selector(kName, s)));
        } else if (s.is<Tensor>()) {
            const std::vector<uint64_t> more = QV_TRY(selector_vector(kName, s.as<Tensor>()));
            selectors.insert(selectors.end(), more.begin(), more.end());
        } else {
            return qv::fail(kErrors.row(kDimArgType));
        }
    }
    if (selectors.empty()) return qv::fail(kErrors.row(kDimListEmpty));
    // Read after the selectors are checked, so a bad selector is reported ahead of a failure to
    // get the shape.
    const Shape d = QV_TRY(common::value_dims(args[0]));
    uint64_t n = 1;
    for (uint64_t k : selectors) {
        // For extents {2, 3, 4}, selectors 1 and 3 give 2 * 4 = 8, and a further selector 9
        // multiplies by 1. A repeated selector counts each time, so 2 and 2 give 9. On overflow
        // the builtin leaves a wrapped product in n, which is replaced by the largest uint64_t;
        // later factors above 1 overflow again and keep it there, while a factor of 0 still brings
        // it to 0.
        if (__builtin_mul_overflow(n, extent_at(d, k), &n)) n = UINT64_MAX;
    }
    return Value(static_cast<double>(n));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Count the number of elements in scalars, vectors, matrices, and N-D arrays.",
    .category = "array/introspection",
    .keywords = "numel,number of elements,array length,gpu metadata,dimensions",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = count_query_type,
    .implementation = numel_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::introspection::numel
