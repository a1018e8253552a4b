// isvector: whether a value is 1-by-n or n-by-1.
#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/introspection/query.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::introspection::isvector {

namespace {

constexpr std::string_view kName = "isvector";

constexpr ParamDoc kA[] = {{.name = "A", .description = "Input value to inspect.", .kind = ParamKind::Any}};
constexpr ParamDoc kOut[] = {{.name = "tf",
                              .description = "True when input is vector-shaped (1-by-N or N-by-1, including scalars).",
                              .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = isvector(A)", .inputs = kA, .outputs = kOut}};
constexpr BuiltinSignature kSignature{.forms = kForms};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "metadata"},
    .name = kName,
    .notes = "Reads tensor metadata; falls back to gathering when providers omit shape information.",
    .marks = kMetadataMarks,
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Metadata query that always returns a host logical scalar for fusion planning."};

// Decides from the extents alone and never asks for the element count, so an empty value can still
// be a vector.
BuiltinResult isvector_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(one_argument_error(args.size()));
    const Shape d = QV_TRY(common::value_dims(args[0]));
    // Three or more extents are rejected whatever their values, so {1, 1, 5} is no vector although
    // only one of its extents differs from 1. The count below would accept it without this line.
    if (d.size() >= 3) return Value(false);
    // At most one extent may differ from 1. {1, 5} has one and gives true, {1, 1} has none and
    // gives true, {3, 4} has two and gives false. Zero differs from 1 too, so {1, 0} gives true
    // and {0, 0} false.
    return Value(std::count_if(d.begin(), d.end(), [](uint64_t e) { return e != 1; }) <= 1);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return true when an array is 1-by-N or N-by-1 (including scalars).",
    .category = "array/introspection",
    .keywords = "isvector,vector detection,metadata query,gpu,logical",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = isvector_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::introspection::isvector
