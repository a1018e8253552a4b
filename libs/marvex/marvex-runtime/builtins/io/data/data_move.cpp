// data.move: renames a dataset folder through the filesystem provider (no copy fallback).
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::data_move {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "fromPath", .description = "Source dataset path.", .kind = ParamKind::Text},
    {.name = "toPath", .description = "Destination dataset path.", .kind = ParamKind::Text},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {
    {.form = "tf = data.move(fromPath, toPath, Name, Value, ...)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Works on path text alone: the source is not opened or checked for a manifest here. Dataset
// handles keep their path as text, so one opened before the move still names the old folder and
// has to be opened again from the new path.
BuiltinResult move_builtin(BuiltinArgs args) {
    // Arguments after the two paths are the reserved options and are not looked at.
    if (args.size() < 2) return qv::fail(at_least_args_error(2, args.size()));
    auto from = data_text_arg(args[0], "data.move fromPath");
    // fromPath is checked before toPath, so when both are of the wrong kind the error names
    // fromPath.
    if (!from) return qv::fail(std::move(from.error()));
    auto to = data_text_arg(args[1], "data.move toPath");
    if (!to) return qv::fail(std::move(to.error()));
    // The message gives both paths, since either side can be the cause of a failed rename.
    if (auto st = marvex_filesystem::rename(*from, *to); !st)
        return qv::fail(data_error("data.move: failed to move dataset '" + *from + "' -> '" + *to +
                                   "': " + st.error().to_string()));
    // Failure is reported as an error, so a returned flag is always true.
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = "data.move",
    .summary = "Move dataset to new path.",
    .category = "io/data",
    .keywords = "data,dataset,move",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = move_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_move
