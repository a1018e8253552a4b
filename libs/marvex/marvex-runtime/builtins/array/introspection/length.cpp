// length: the largest extent; the key count of a containers.Map.
#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/introspection/query.hpp"
#include "marvex/marvex-runtime/builtins/common/map_registry.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::introspection::length {

namespace {

constexpr std::string_view kName = "length";

constexpr ParamDoc kA[] = {{.name = "A", .description = "Input value to inspect.", .kind = ParamKind::Any}};
constexpr ParamDoc kOut[] = {
    {.name = "n", .description = "Largest dimension extent of input.", .kind = ParamKind::Integer}};
constexpr SignatureForm kForms[] = {{.form = "n = length(A)", .inputs = kA, .outputs = kOut}};
constexpr BuiltinSignature kSignature{.forms = kForms};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "metadata"},
    .name = kName,
    .notes = "Reads tensor metadata from handles; falls back to gathering only when provider metadata is absent.",
    .marks = kMetadataMarks,
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Metadata query; fusion planner treats this as a host scalar lookup."};

// Has two sources for the answer, the key count of a map and the extents of anything else. Both
// leave as a double, even though the declared output kind is an integer.
BuiltinResult length_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(one_argument_error(args.size()));
    // Must come before value_dims: a map answers with its number of keys and not with a dimension.
    // map_key_count gives nothing for a value it does not count, and control then goes on to the
    // extents.
    if (auto keys = common::map_key_count(args[0])) return Value(static_cast<double>(*keys));
    const Shape d = QV_TRY(common::value_dims(args[0]));
    // Starting from 0 gives 0 for an empty list of extents. For {2, 7, 3} the running maximum goes
    // 2, 7, 7 and the result is 7.
    uint64_t n = 0;
    for (uint64_t e : d) n = std::max(n, e);
    // A double holds integers exactly up to 2^53; a larger extent would be rounded by this cast.
    return Value(static_cast<double>(n));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return the length of the largest dimension of scalars, vectors, matrices, and N-D arrays.",
    .category = "array/introspection",
    .keywords = "length,largest dimension,vector length,gpu metadata,array size",
    .param_types = {Type::Any{}},
    .type_resolver = count_query_type,
    .implementation = length_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::introspection::length
