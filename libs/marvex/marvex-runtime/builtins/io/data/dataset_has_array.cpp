// Dataset.has_array: whether the manifest lists an array of exactly this name.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::dataset_has_array {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any},
    {.name = "name", .description = "Name key/array identifier.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = Dataset.has_array(ds, name)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Arguments are checked before read_manifest is called, so a wrong count, receiver or name is
// reported ahead of any manifest error.
BuiltinResult has_array_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    auto path = dataset_path_of(args[0], "Dataset.has_array");
    if (!path) return qv::fail(std::move(path.error()));
    auto name = data_text_arg(args[1], "Dataset.has_array name");
    if (!name) return qv::fail(std::move(name.error()));
    // The manifest is requested anew on each call; nothing from an earlier call is kept here.
    auto manifest = read_manifest(*path);
    if (!manifest) return qv::fail(std::move(manifest.error()));
    // An unlisted name is a normal false, not an error; errors come from the arguments or from
    // reading the manifest.
    return Value(manifest->arrays.contains(*name));
}

// kSignature must stay above this object, which takes its address: within one file,
// namespace-scope objects are initialized in order of definition. Both parameters are declared
// Any, so the builtin itself checks them.
const BuiltinRegistration kRegistration({
    .name = "Dataset.has_array",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = has_array_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::dataset_has_array
