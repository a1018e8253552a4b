// ndims: the number of dimensions: at least 2.
#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/introspection/query.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::introspection::ndims {

namespace {

constexpr std::string_view kName = "ndims";

constexpr ParamDoc kA[] = {{.name = "A", .description = "Input value to inspect.", .kind = ParamKind::Any}};
constexpr ParamDoc kOut[] = {
    {.name = "n", .description = "Number of dimensions of input.", .kind = ParamKind::Integer}};
constexpr SignatureForm kForms[] = {{.form = "n = ndims(A)", .inputs = kA, .outputs = kOut}};
constexpr BuiltinSignature kSignature{.forms = kForms};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "metadata"},
    .name = kName,
    .notes =
        "Metadata-only query; relies on tensor handle shapes and gathers only when provider metadata is unavailable.",
    .marks = kMetadataMarks,
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Metadata query; fusion planner bypasses this builtin and emits a host scalar."};

// Reports how many extents value_dims lists and does not look at their values, so unit extents
// inside the list count like the others.
BuiltinResult ndims_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(one_argument_error(args.size()));
    const Shape d = QV_TRY(common::value_dims(args[0]));
    // The floor of 2 covers lists with fewer than two extents: {5} gives 2, {3, 4} gives 2 and {2,
    // 3, 4} gives 3. The explicit size_t is needed because the literal 2 is an int, and std::max
    // cannot deduce one type from an int and a size_t.
    return Value(static_cast<double>(std::max<size_t>(2, d.size())));
}

// count_query_type in query.cpp supplies the result type, an integer scalar as soon as one
// argument type is known; length and numel share it, so a change there reaches all three.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return the number of dimensions of scalars, vectors, matrices, and N-D arrays.",
    .category = "array/introspection",
    .keywords = "ndims,number of dimensions,array rank,gpu metadata,MATLAB compatibility",
    .param_types = {Type::Any{}},
    .type_resolver = count_query_type,
    .implementation = ndims_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::introspection::ndims
