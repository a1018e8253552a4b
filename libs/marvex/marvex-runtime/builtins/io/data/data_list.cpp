// data.list: the dataset folders (named *.data, holding manifest.json) directly inside a folder,
// in listing order.
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::data_list {

namespace {

namespace fs = marvex_filesystem;

constexpr ParamDoc kInputs[] = {
    {.name = "prefix", .description = "Filesystem prefix to scan for datasets.", .kind = ParamKind::Text},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "C", .description = "Cell-array result.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {{.form = "C = data.list(prefix, Name, Value, ...)", .inputs = kInputs, .outputs = kOutputs}};
// The same rows, kDataErrorRows, serve the other data builtins, so an error added for one of them
// shows in the signatures of all that use the table.
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// The part after the last dot, for a name that does not begin with its only dot.
bool has_data_extension(std::string_view name) {
    // For "sales.data" the last dot is at 5 and the rest is "data", so it passes. ".data" has its
    // dot at 0 and fails, "a.data.bak" ends in "bak" and fails, and "x.DATA" fails because the
    // compare is case-sensitive.
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "data";
}

BuiltinResult list_builtin(BuiltinArgs args) {
    // Only the first argument is read below; the reserved options are accepted and ignored.
    if (args.empty()) return qv::fail(at_least_args_error(1, 0));
    auto prefix = data_text_arg(args[0], "data.list prefix");
    if (!prefix) return qv::fail(std::move(prefix.error()));
    auto entries = fs::read_dir(*prefix);
    // An unreadable prefix fails the whole call, whereas an entry that does not qualify is just
    // skipped.
    if (!entries) return qv::fail(data_error("data.list: failed to read '" + *prefix + "': " + entries.error().to_string()));
    std::vector<std::string> found;
    for (const fs::FsDirEntry& e : *entries) {
        // The name and type are tested first, so the manifest lookup below runs for candidate
        // folders only.
        if (e.file_type != fs::FsFileType::Dir || !has_data_extension(e.file_name)) continue;
        // A failed metadata lookup, for whatever reason, leaves the folder out without an error.
        // The full entry path is returned, not just the name, so it can be passed on to data.open.
        if (fs::metadata(e.path / "manifest.json")) found.push_back(e.path.string());
    }
    return string_cell_row(found);
}

const BuiltinRegistration kRegistration({
    .name = "data.list",
    .summary = "List dataset paths under a prefix.",
    .category = "io/data",
    .keywords = "data,dataset,list",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Cell>,
    .implementation = list_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_list
