// Dataset.set_attr: stores one attribute in the manifest at once (no transaction).
#include "marvex/marvex-runtime/builtins/io/data/array_values.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_commit.hpp"

namespace marvex_runtime::builtins::io::data::dataset_set_attr {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any},
    {.name = "key", .description = "Attribute key.", .kind = ParamKind::Text},
    {.name = "value", .description = "Attribute value.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = Dataset.set_attr(ds, key, value)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// A read, change and write of the whole manifest in one call. The receiver and key are checked
// first, so a bad argument ends the call before the manifest is read.
BuiltinResult set_attr_builtin(BuiltinArgs args) {
    if (args.size() != 3) return qv::fail(argument_count_error(3, args.size()));
    auto path = dataset_path_of(args[0], "Dataset.set_attr");
    if (!path) return qv::fail(std::move(path.error()));
    auto key = data_text_arg(args[1], "Dataset.set_attr key");
    if (!key) return qv::fail(std::move(key.error()));
    auto manifest = read_manifest(*path);
    if (!manifest) return qv::fail(std::move(manifest.error()));
    // This changes only the manifest held in memory. An existing key gets its value replaced and a
    // new key is added; for example the key "units" with the text "K" is held as the JSON string
    // "K", whatever was there before.
    manifest->attrs.insert_or_assign(std::move(*key), value_to_attr_json(args[2]));
    // This is the step that stores the change. An error on an earlier line returns before it, so
    // the attribute is then not written; true is returned only after the commit has succeeded.
    if (auto st = commit_manifest_change(*manifest, *path); !st) return qv::fail(std::move(st.error()));
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = "Dataset.set_attr",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = set_attr_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::dataset_set_attr
