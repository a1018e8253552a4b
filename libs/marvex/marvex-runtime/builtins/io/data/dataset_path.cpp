// Dataset.path: the handle's __data_path as stored, without reading the manifest.
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::dataset_path {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any}};
constexpr ParamDoc kOutputs[] = {{.name = "s", .description = "String scalar result.", .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {{.form = "path = Dataset.path(ds)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// The receiver is first resolved to its object, then the hidden property is looked up on it;
// either step can fail with its own error. No file is touched, so the result says nothing about
// whether the dataset still exists on disk.
BuiltinResult dataset_path_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    auto o = data_receiver_object(args[0], "Dataset.path");
    if (!o) return qv::fail(std::move(o.error()));
    auto p = data_hidden_property(**o, "__data_path");
    if (!p) return qv::fail(std::move(p.error()));
    // The first * opens the result and the second follows the pointer it holds, so the caller gets
    // the stored value itself, with no conversion to text.
    return **p;
}

const BuiltinRegistration kRegistration({
    .name = "Dataset.path",
    .summary = "Return dataset path.",
    .category = "io/data",
    .keywords = "dataset,path",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = dataset_path_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::dataset_path
