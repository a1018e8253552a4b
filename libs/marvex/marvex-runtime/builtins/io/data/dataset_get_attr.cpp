// Dataset.get_attr: one stored attribute, else the default value, else 0.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::dataset_get_attr {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any},
    {.name = "key", .description = "Attribute key.", .kind = ParamKind::Text},
    {.default_value = "0", .name = "defaultValue", .description = "Fallback value when key is absent.", .kind = ParamKind::Any, .optional = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "value", .description = "Value result.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {
    {.form = "value = Dataset.get_attr(ds, key, defaultValue)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult get_attr_builtin(BuiltinArgs args) {
    // Key and receiver are required; the default is optional, and arguments after it are not
    // looked at.
    if (args.size() < 2) return qv::fail(at_least_args_error(2, args.size()));
    auto path = dataset_path_of(args[0], "Dataset.get_attr");
    if (!path) return qv::fail(std::move(path.error()));
    auto key = data_text_arg(args[1], "Dataset.get_attr key");
    if (!key) return qv::fail(std::move(key.error()));
    auto manifest = read_manifest(*path);
    if (!manifest) return qv::fail(std::move(manifest.error()));
    // A stored attribute wins whenever its key exists, whatever its value. NaN, for example, is
    // stored as JSON null, and reading it back converts that null instead of using the default.
    if (auto it = manifest->attrs.find(*key); it != manifest->attrs.end()) return attr_json_to_value(it->second);
    // The caller's default is returned as given, with no check that its type matches anything
    // stored.
    if (args.size() > 2) return std::move(args[2]);
    // Matches the "0" documented as default_value in kInputs, so the two must change together. A
    // caller that has to tell a missing key from a stored 0 should pass its own default.
    return Value(0.0);
}

const BuiltinRegistration kRegistration({
    .name = "Dataset.get_attr",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Any>,
    .implementation = get_attr_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::dataset_get_attr
