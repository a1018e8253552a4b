// data.delete: removes a dataset folder and everything below it.
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-filesystem/provider.hpp"

namespace marvex_runtime::builtins::io::data::data_delete {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "path", .description = "Dataset path (.data).", .kind = ParamKind::Text},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = data.delete(path, Name, Value, ...)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Only the first argument is read; further ones are accepted and ignored. The folder is not
// checked for a manifest, so the path alone decides what is removed.
BuiltinResult data_delete_builtin(BuiltinArgs args) {
    // Needed before args[0] is read below.
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    auto path = data_text_arg(args[0], "data.delete path");
    if (!path) return qv::fail(std::move(path.error()));
    // A failed removal becomes an error that carries the path and the filesystem's own reason, not
    // a false result. A caller therefore sees either true or an error, and has to catch the error
    // to handle a folder that could not be removed.
    if (auto st = marvex_filesystem::remove_dir_all(*path); !st)
        return qv::fail(data_error("data.delete: failed to remove '" + *path + "': " + st.error().to_string()));
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = "data.delete",
    .summary = "Delete a dataset path.",
    .category = "io/data",
    .keywords = "data,dataset,delete",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = data_delete_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_delete
