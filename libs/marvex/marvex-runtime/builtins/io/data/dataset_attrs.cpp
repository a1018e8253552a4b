// Dataset.attrs: every stored attribute as a struct field, in key order.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::dataset_attrs {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any}};
constexpr ParamDoc kOutputs[] = {{.name = "S", .description = "Struct result.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {{.form = "S = Dataset.attrs(ds)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult attrs_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    auto path = dataset_path_of(args[0], "Dataset.attrs");
    if (!path) return qv::fail(std::move(path.error()));
    // Only committed attributes are in the manifest; those staged through set_attr or set_attrs
    // appear after their transaction commits.
    auto manifest = read_manifest(*path);
    if (!manifest) return qv::fail(std::move(manifest.error()));
    StructValue out = marvex_builtins::make_struct_value();
    // The manifest keeps each attribute as JSON text, so every value is converted on its way out.
    // Fields are inserted in the order the map yields them, with no sorting here. A dataset with
    // no attributes gives a struct without fields.
    for (const auto& [key, json] : manifest->attrs) out.insert(key, attr_json_to_value(json));
    return Value(std::move(out));
}

const BuiltinRegistration kRegistration({
    .name = "Dataset.attrs",
    .category = "io/data",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Struct>,
    .implementation = attrs_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::dataset_attrs
