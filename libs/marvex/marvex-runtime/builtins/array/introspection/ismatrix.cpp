// ismatrix: whether a value has at most two dimensions.
#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/introspection/query.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::introspection::ismatrix {

namespace {

constexpr std::string_view kName = "ismatrix";

constexpr ParamDoc kA[] = {{.name = "A", .description = "Input value to inspect.", .kind = ParamKind::Any}};
constexpr ParamDoc kOut[] = {
    {.name = "tf", .description = "True when input has at most two dimensions.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = ismatrix(A)", .inputs = kA, .outputs = kOut}};
constexpr BuiltinSignature kSignature{.forms = kForms};

// The marks are the array in query.hpp that the other size and shape queries use too, so a change
// there alters all of them; a mark meant for ismatrix alone needs its own array.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "metadata"},
    .name = kName,
    .notes = "Consumes tensor shape metadata; falls back to gathering only when providers omit shape information.",
    .marks = kMetadataMarks,
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Metadata query that always yields a host logical scalar; fusion treats it as a control predicate."};

// Takes exactly one argument, and the check has to come before args[0] is read, because an empty
// argument list has no element 0.
BuiltinResult ismatrix_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(one_argument_error(args.size()));
    // Counts the extents and ignores their values: {3, 4} and {0, 5} give true, {2, 3, 4} gives
    // false. A trailing unit extent still counts if value_dims reports it, so a list {2, 3, 1}
    // gives false.
    return Value(QV_TRY(common::value_dims(args[0])).size() <= 2);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return true when an array has at most two dimensions (m-by-n, including vectors and scalars).",
    .category = "array/introspection",
    .keywords = "ismatrix,matrix detection,metadata query,logical,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = ismatrix_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::introspection::ismatrix
