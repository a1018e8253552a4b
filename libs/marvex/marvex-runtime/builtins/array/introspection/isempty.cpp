// isempty: whether a value has no elements.
#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/introspection/query.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::introspection::isempty {

namespace {

// The registration, the GPU spec and the fusion spec all take the name from here, while the form
// text in kForms and the keywords spell it out again and need their own edit on a rename.
constexpr std::string_view kName = "isempty";

constexpr ParamDoc kA[] = {{.name = "A", .description = "Input value to inspect.", .kind = ParamKind::Any}};
constexpr ParamDoc kOut[] = {
    {.name = "tf", .description = "True when input has zero elements.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = isempty(A)", .inputs = kA, .outputs = kOut}};
constexpr BuiltinSignature kSignature{.forms = kForms};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "metadata"},
    .name = kName,
    .notes = "Queries tensor metadata; gathers only when the provider fails to expose shapes.",
    .marks = kMetadataMarks,
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Metadata query that returns a host logical scalar for fusion planning."};

// The comparison yields a bool, so the result is a logical scalar, which agrees with the
// Type::Bool that the registration's resolver reports.
BuiltinResult isempty_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(one_argument_error(args.size()));
    // One zero extent is enough: a 0-by-3 array has 0 * 3 = 0 elements and gives true, while a
    // 1-by-1 value gives false. If value_numel fails, QV_TRY returns its error and no logical is
    // produced.
    return Value(QV_TRY(common::value_numel(args[0])) == 0);
}

// The constructor of this namespace-scope object runs during static initialization, so nothing
// here has to call it. The signature and both specs are passed by address and must keep static
// storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return true when an array has zero elements, matching MATLAB semantics.",
    .category = "array/introspection",
    .keywords = "isempty,empty array,metadata query,gpu,logical",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = isempty_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::introspection::isempty
