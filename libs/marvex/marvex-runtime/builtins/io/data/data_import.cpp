// data.import: copies a dataset folder to a new path and opens the copy.
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::data::data_import {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "path", .description = "Dataset path (.data).", .kind = ParamKind::Any},
    {.name = "format", .description = "Format token (currently 'data').", .kind = ParamKind::Any},
    {.name = "targetPath", .description = "Target dataset path.", .kind = ParamKind::Any},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {{.name = "ds", .description = "Dataset handle object.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {
    {.form = "ds = data.import(path, format, sourcePath, Name, Value, ...)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// The source must be a folder; the tree copy refuses link loops, and a target inside the source
// is refused before anything is copied.
qv::Status<RuntimeError> copy_dataset_dir(const std::string& source, const std::string& target) {
    auto meta = marvex_filesystem::metadata(source);
    if (!meta) return qv::fail(data_error("failed to stat '" + source + "': " + meta.error().to_string()));
    if (meta->file_type != marvex_filesystem::FsFileType::Dir)
        return qv::fail(data_error("expected dataset directory at '" + source + "'"));
    if (repl_fs::same_path(source, target) || repl_fs::is_strict_descendant(source, target))
        return qv::fail(data_error("data.import: target '" + target + "' lies inside source '" + source + "'"));
    if (auto st = repl_fs::copy_folder_tree(source, target); !st)
        return qv::fail(data_error("failed to copy '" + source + "' -> '" + target + "': " + st.error().to_string()));
    return {};
}

BuiltinResult data_import_builtin(std::vector<Value> args) {
    if (args.size() < 3) return qv::fail(new_runtime_error("expected at least 3 args, got " + std::to_string(args.size())));
    auto target = data_text_arg(args[0], "data.import path");
    if (!target) return qv::fail(std::move(target.error()));
    auto format = data_text_arg(args[1], "data.import format");
    if (!format) return qv::fail(std::move(format.error()));
    if (ascii_lower(*format) != "data") return qv::fail(data_error("data.import currently supports only format='data'"));
    auto source = data_text_arg(args[2], "data.import sourcePath");
    if (!source) return qv::fail(std::move(source.error()));
    if (auto st = copy_dataset_dir(*source, *target); !st) return qv::fail(std::move(st.error()));
    auto manifest = marvex_runtime::data::dataset_manifest_read(*target);
    if (!manifest) return qv::fail(data_error(manifest.error().message));
    return make_dataset_handle(*target, *manifest);
}

const BuiltinRegistration kRegistration({
    .name = "data.import",
    .summary = "Import an existing dataset file path.",
    .category = "io/data",
    .keywords = "data,dataset,import",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .implementation = data_import_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_import
