// data.open: a Dataset handle for a dataset folder.
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::data_open {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "path", .description = "Dataset path (.data).", .kind = ParamKind::Text},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "ds", .description = "Dataset handle object.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {{.form = "ds = data.open(path, Name, Value, ...)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Loads the manifest first and builds the handle from it, so a path without a readable manifest
// never yields a handle.
BuiltinResult data_open_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    auto path = data_text_arg(args[0], "data.open path");
    if (!path) return qv::fail(std::move(path.error()));
    auto manifest = marvex_runtime::data::dataset_manifest_read(*path);
    // Only the message is kept and rewrapped, which gives the caller a data error like those of
    // the other builtins here.
    if (!manifest) return qv::fail(data_error(manifest.error().message));
    // The handle reflects the manifest as read just now; later commits do not change it, and
    // Dataset.refresh returns an up-to-date one.
    Value handle = make_dataset_handle(*path, *manifest);
    // Runs last because it works on the finished handle, and it has no result that could fail the
    // open.
    apply_dataset_descriptor(*path, handle);
    return handle;
}

const BuiltinRegistration kRegistration({
    .name = "data.open",
    .summary = "Open a dataset handle from a .data path.",
    .category = "io/data",
    .keywords = "data,dataset,open,persistence",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Struct>,
    .implementation = data_open_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_open
