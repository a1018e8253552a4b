// Dataset.array: a DataArray handle for an array the manifest lists.
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/data/manifest.hpp"

namespace marvex_runtime::builtins::io::data::dataset_array {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any},
    {.name = "name", .description = "Name key/array identifier.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {{.name = "arr", .description = "DataArray handle object.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {{.form = "arr = Dataset.array(ds, name)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult dataset_array_builtin(BuiltinArgs args) {
    // The handle and the name are both required, and no options are taken.
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    auto path = dataset_path_of(args[0], "Dataset.array");
    if (!path) return qv::fail(std::move(path.error()));
    auto name = data_text_arg(args[1], "Dataset.array name");
    if (!name) return qv::fail(std::move(name.error()));
    // The manifest is read again on each call, so an array committed after the dataset was opened
    // can be found through an older handle. Only the message of a read failure is kept; it is
    // wrapped as a data error to match the other failures here.
    auto manifest = marvex_runtime::data::dataset_manifest_read(*path);
    if (!manifest) return qv::fail(data_error(manifest.error().message));
    // Existence is checked at this moment only. An array that is merely staged in an open
    // transaction is not in the manifest yet and is reported as not found.
    if (!marvex_runtime::data::find_array_entry(*manifest, *name))
        return qv::fail(data_error("Dataset.array: array '" + *name + "' not found"));
    // The handle holds just the path and the name, no values or shape, so it does not notice if
    // the array is deleted later.
    return make_data_handle("DataArray", {{"__data_path", *path}, {"__array_name", *name}});
}

const BuiltinRegistration kRegistration({
    .name = "Dataset.array",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Struct>,
    .implementation = dataset_array_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::dataset_array
