// data.export: writes a copy of a dataset folder in the one export format there is, "data".
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::data_export {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "path", .description = "Dataset path (.data).", .kind = ParamKind::Text},
    {.name = "format", .description = "Format token (currently 'data').", .kind = ParamKind::Text},
    {.name = "targetPath", .description = "Target dataset path.", .kind = ParamKind::Text},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {
    {.form = "tf = data.export(path, format, targetPath, Name, Value, ...)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Arguments are converted and checked from left to right, so the first bad one decides the
// message, and nothing is written until all three have passed. Arguments after the third are
// accepted and left unread.
BuiltinResult export_builtin(BuiltinArgs args) {
    if (args.size() < 3) return qv::fail(at_least_args_error(3, args.size()));
    auto path = data_text_arg(args[0], "data.export path");
    if (!path) return qv::fail(std::move(path.error()));
    auto format = data_text_arg(args[1], "data.export format");
    if (!format) return qv::fail(std::move(format.error()));
    // Lowering the token makes the comparison ignore ASCII case: "DATA" passes, "csv" is refused.
    // The test stands before the target is read, so an unsupported format is reported even when
    // the target is bad too.
    if (ascii_lower(*format) != "data") return qv::fail(data_error("data.export currently supports only format='data'"));
    auto target = data_text_arg(args[2], "data.export targetPath");
    if (!target) return qv::fail(std::move(target.error()));
    // The format needs no conversion, so export shares the folder copy of data.copy, with the same
    // rules: the source must be a directory, and a target equal to or inside it is refused.
    if (auto st = dataset_copy_tree(*path, *target, "data.export"); !st) return qv::fail(std::move(st.error()));
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = "data.export",
    .summary = "Export dataset to target path.",
    .category = "io/data",
    .keywords = "data,dataset,export",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = export_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_export
