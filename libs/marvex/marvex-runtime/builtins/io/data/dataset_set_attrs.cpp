// Dataset.set_attrs: stores every field of a struct as an attribute, in one manifest write.
#include "marvex/marvex-runtime/builtins/io/data/array_values.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_commit.hpp"

namespace marvex_runtime::builtins::io::data::dataset_set_attrs {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any},
    {.name = "attrs", .description = "Struct of attribute updates.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = Dataset.set_attrs(ds, attrs)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Merges the struct into the attributes already in the manifest: fields with a known key replace
// its value, new keys are added, and attributes the struct does not name stay as they are.
BuiltinResult set_attrs_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    auto path = dataset_path_of(args[0], "Dataset.set_attrs");
    if (!path) return qv::fail(std::move(path.error()));
    const auto* attrs = args[1].get_if<StructValue>();
    // The struct check stands before the manifest read, so a wrong second argument fails without
    // reading the manifest.
    if (!attrs) return qv::fail(data_error("Dataset.set_attrs: attrs must be a struct"));
    auto manifest = read_manifest(*path);
    if (!manifest) return qv::fail(std::move(manifest.error()));
    // value_to_attr_json returns no error, as values it has no JSON form for become text, so this
    // loop has no failure exit that would leave the fields half applied.
    for (const auto& [key, value] : attrs->fields) manifest->attrs.insert_or_assign(key, value_to_attr_json(value));
    // One commit after the loop covers all the fields, so they are stored together. An empty
    // struct changes no attribute but still goes through this commit.
    if (auto st = commit_manifest_change(*manifest, *path); !st) return qv::fail(std::move(st.error()));
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = "Dataset.set_attrs",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = set_attrs_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::dataset_set_attrs
