// data.import: copies a dataset folder to a new path and opens the copy.
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"

namespace marvex_runtime::builtins::io::data::data_import {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "path", .description = "Dataset path (.data).", .kind = ParamKind::Text},
    {.name = "format", .description = "Format token (currently 'data').", .kind = ParamKind::Text},
    {.name = "targetPath", .description = "Target dataset path.", .kind = ParamKind::Text},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "ds", .description = "Dataset handle object.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {
    {.form = "ds = data.import(path, format, sourcePath, Name, Value, ...)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Arguments are checked from left to right and the first bad one is reported, all before the file
// system is touched. The first argument is where the copy goes and the third is where it comes
// from. Anything after the third is accepted without being looked at.
BuiltinResult data_import_builtin(BuiltinArgs args) {
    if (args.size() < 3) return qv::fail(new_runtime_error("expected at least 3 args, got " + std::to_string(args.size())));
    auto target = data_text_arg(args[0], "data.import path");
    if (!target) return qv::fail(std::move(target.error()));
    auto format = data_text_arg(args[1], "data.import format");
    if (!format) return qv::fail(std::move(format.error()));
    // Lowercasing lets "DATA" through, but nothing is trimmed, so " data" is refused.
    if (ascii_lower(*format) != "data") return qv::fail(data_error("data.import currently supports only format='data'"));
    auto source = data_text_arg(args[2], "data.import sourcePath");
    if (!source) return qv::fail(std::move(source.error()));
    if (auto st = dataset_copy_tree(*source, *target, "data.import"); !st) return qv::fail(std::move(st.error()));
    // The manifest is read from the target, so this must follow the copy, and the handle describes
    // what was actually written there. If the read fails, the call fails with the copied files
    // already in place.
    auto manifest = marvex_runtime::data::dataset_manifest_read(*target);
    // Only the reader's message is kept; wrapping it again gives it the shared dataset identifier.
    if (!manifest) return qv::fail(data_error(manifest.error().message));
    return make_dataset_handle(*target, *manifest);
}

const BuiltinRegistration kRegistration({
    .name = "data.import",
    .summary = "Import an existing dataset file path.",
    .category = "io/data",
    .keywords = "data,dataset,import",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Struct>,
    .implementation = data_import_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_import
