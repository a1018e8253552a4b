// isscalar: whether a value has one element and unit extents.
#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/introspection/query.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::introspection::isscalar {

namespace {

constexpr std::string_view kName = "isscalar";

constexpr ParamDoc kA[] = {{.name = "A", .description = "Input value to inspect.", .kind = ParamKind::Any}};
constexpr ParamDoc kOut[] = {{.name = "tf",
                              .description = "True when input has exactly one element and unit dimensions.",
                              .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = isscalar(A)", .inputs = kA, .outputs = kOut}};
constexpr BuiltinSignature kSignature{.forms = kForms};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "metadata"},
    .name = kName,
    .notes = "Inspects tensor metadata; downloads handles only when providers omit shapes.",
    .marks = kMetadataMarks,
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Metadata query that returns a host logical scalar for fusion planning."};

// Works in two steps, the element count first and the extents second, and answers true only when
// both agree. An error from either query is returned in place of a logical.
BuiltinResult isscalar_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(one_argument_error(args.size()));
    // Settles most arrays without asking for the extents: a 2-by-3 value has 6 elements and an
    // empty one has 0, so both give false here.
    if (QV_TRY(common::value_numel(args[0])) != 1) return Value(false);
    const Shape d = QV_TRY(common::value_dims(args[0]));
    // With one element counted, each reported extent must also be 1, so {1, 1} and {1, 1, 1} give
    // true. An empty list of extents gives true as well, since all_of over nothing holds.
    return Value(std::all_of(d.begin(), d.end(), [](uint64_t e) { return e == 1; }));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return true when a value has exactly one element and unit dimensions.",
    .category = "array/introspection",
    .keywords = "isscalar,scalar,metadata query,gpu,logical",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = isscalar_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::introspection::isscalar
