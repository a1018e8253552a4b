// data.copy: copies a dataset folder tree to a new path (merging into an existing folder).
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::data_copy {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "fromPath", .description = "Source dataset path.", .kind = ParamKind::Text},
    {.name = "toPath", .description = "Destination dataset path.", .kind = ParamKind::Text},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {
    {.form = "tf = data.copy(fromPath, toPath, Name, Value, ...)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Only the lower bound of the count is checked: arguments after the second are accepted and left
// unread. Both paths are converted to text before the disk is touched, so a bad toPath creates
// nothing.
BuiltinResult copy_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(at_least_args_error(2, args.size()));
    auto from = data_text_arg(args[0], "data.copy fromPath");
    if (!from) return qv::fail(std::move(from.error()));
    auto to = data_text_arg(args[1], "data.copy toPath");
    if (!to) return qv::fail(std::move(to.error()));
    // The checks on the folders sit in dataset_copy_tree: the source must be a directory, and the
    // target may be neither the source itself nor a folder below it. The builtin name passed here
    // appears just in the message for that second refusal; stat, create and copy failures name the
    // paths instead.
    if (auto st = dataset_copy_tree(*from, *to, "data.copy"); !st) return qv::fail(std::move(st.error()));
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = "data.copy",
    .summary = "Copy dataset to new path.",
    .category = "io/data",
    .keywords = "data,dataset,copy",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = copy_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_copy
