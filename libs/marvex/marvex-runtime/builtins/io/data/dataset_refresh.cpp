// Dataset.refresh: a new Dataset handle from the manifest as it is now.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::dataset_refresh {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any}};
constexpr ParamDoc kOutputs[] = {{.name = "ds", .description = "Dataset handle object.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {{.form = "ds = Dataset.refresh(ds)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Only the path is taken from the handle passed in; the rest of the new handle is built from the
// manifest read here. The caller has to use the returned value to see the refreshed state.
BuiltinResult refresh_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    auto path = dataset_path_of(args[0], "Dataset.refresh");
    if (!path) return qv::fail(std::move(path.error()));
    auto manifest = read_manifest(*path);
    // When the manifest cannot be read the call fails before a handle is built, so no partly
    // filled handle is returned.
    if (!manifest) return qv::fail(std::move(manifest.error()));
    Value handle = make_dataset_handle(*path, *manifest);
    // This works on a finished handle, so it has to come after make_dataset_handle and before the
    // return.
    apply_dataset_descriptor(*path, handle);
    return handle;
}

const BuiltinRegistration kRegistration({
    .name = "Dataset.refresh",
    .category = "io/data",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Struct>,
    .implementation = refresh_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::dataset_refresh
