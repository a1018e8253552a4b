// data.inspect: path, id, array count and update time of a dataset's manifest.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::data_inspect {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "path", .description = "Dataset path (.data).", .kind = ParamKind::Text},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "S", .description = "Struct result.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {{.form = "S = data.inspect(path)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Works from the manifest alone and reads no array data. A folder without a readable manifest
// therefore fails, even if it is named like a dataset.
BuiltinResult inspect_builtin(BuiltinArgs args) {
    // The count must be exactly one, unlike data.import, which allows more than it needs.
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    auto path = data_text_arg(args[0], "data.inspect path");
    if (!path) return qv::fail(std::move(path.error()));
    auto manifest = read_manifest(*path);
    if (!manifest) return qv::fail(std::move(manifest.error()));
    StructValue s = marvex_builtins::make_struct_value();
    // The path is returned as the caller wrote it, not made absolute; a char array comes back as a
    // string.
    s.insert("path", Value::from_str(*path));
    s.insert("id", Value::from_str(manifest->dataset_id));
    // The count is converted to double, so a dataset with two arrays reports 2.0.
    s.insert("arrayCount", Value(static_cast<double>(manifest->arrays.size())));
    s.insert("updatedAt", Value::from_str(manifest->updated_at));
    return Value(std::move(s));
}

// Constructing this static object is what makes the builtin available by name. The signature is
// passed by address and so has to be a static object as well.
const BuiltinRegistration kRegistration({
    .name = "data.inspect",
    .summary = "Inspect dataset metadata and schema fields.",
    .category = "io/data",
    .keywords = "data,dataset,inspect,schema",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Struct>,
    .implementation = inspect_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_inspect
