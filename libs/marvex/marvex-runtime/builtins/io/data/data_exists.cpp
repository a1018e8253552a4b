// data.exists: whether the folder holds an entry named manifest.json (not opened or parsed).
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::data_exists {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "path", .description = "Dataset path (.data).", .kind = ParamKind::Text},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = data.exists(path)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Exactly one argument is accepted, unlike data.copy and data.delete, which let trailing options
// through. An error arises just from a wrong count or a path that data_text_arg rejects.
BuiltinResult exists_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    auto path = data_text_arg(args[0], "data.exists path");
    if (!path) return qv::fail(std::move(path.error()));
    // For "run.data" this looks up "run.data/manifest.json". The cast keeps success or failure and
    // drops the reason, so a missing folder, a folder without the manifest and a failed lookup all
    // give false.
    return Value(static_cast<bool>(marvex_filesystem::metadata(std::filesystem::path(*path) / "manifest.json")));
}

const BuiltinRegistration kRegistration({
    .name = "data.exists",
    .summary = "Check if dataset exists.",
    .category = "io/data",
    .keywords = "data,dataset,exists",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = exists_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_exists
