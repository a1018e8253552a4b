// class: the class name of a value, as a string scalar.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/class_name.hpp"

namespace marvex_runtime::builtins::introspection::class_query {

namespace {

constexpr std::string_view kName = "class";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input value to inspect."}};
constexpr ParamDoc kOutputs[] = {{.name = "name", .description = "Class name for the input value.", .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {{.form = "name = class(A)", .inputs = kInputs, .outputs = kOutputs}};
constexpr BuiltinSignature kSignature{.forms = kForms};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "introspection"},
    .name = kName,
    .notes = "Introspection-only builtin; providers do not need to implement hooks. Marvex reads residency metadata "
             "and returns a host string."};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Not eligible for fusion; class executes on the host and returns a string scalar."};

BuiltinResult class_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    return Value(common::class_name_of(args[0]));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return class names for values.",
    .category = "introspection",
    .keywords = "class,type inspection,type name,gpuArray class",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = class_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::class_query
