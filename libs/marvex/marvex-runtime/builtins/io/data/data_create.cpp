// data.create: a new dataset folder from a schema struct: one zero-filled array per schema entry,
// a fresh manifest and a Dataset handle.
#include "marvex/marvex-runtime/builtins/io/data/array_values.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/data/array_io.hpp"

#include <chrono>

namespace marvex_runtime::builtins::io::data::data_create {

namespace {

namespace md = marvex_runtime::data;

constexpr ParamDoc kInputs[] = {
    {.name = "path", .description = "Dataset path (.data).", .kind = ParamKind::Text},
    {.name = "schema", .description = "Dataset schema struct.", .kind = ParamKind::Any},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "ds", .description = "Dataset handle object.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {
    {.form = "ds = data.create(path, schema, Name, Value, ...)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Walks from the schema to its `arrays` struct, with a separate message for each way it can fail.
// The returned pointer is not null on success and points into `schema`, so the argument must stay
// alive and unmoved while it is used.
qv::Result<const StructValue*, RuntimeError> schema_arrays(const Value& schema) {
    const auto* s = schema.get_if<StructValue>();
    if (!s) return qv::fail(data_error("data.create: schema must be a struct"));
    const Value* arrays = s->fields.find("arrays");
    if (!arrays) return qv::fail(data_error("data.create: schema missing 'arrays' field"));
    const auto* a = arrays->get_if<StructValue>();
    if (!a) return qv::fail(data_error("data.create: schema.arrays must be a struct"));
    return a;
}

// Works in two passes. The first parses each schema entry, so a malformed one is reported before
// any payload is stored; the second stores the zero payloads. The manifest is written after all of
// them, and the handle is built from the same in-memory manifest without reading it back.
BuiltinResult create_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(at_least_args_error(2, args.size()));
    auto path = data_text_arg(args[0], "data.create path");
    if (!path) return qv::fail(std::move(path.error()));
    auto arrays = schema_arrays(args[1]);
    if (!arrays) return qv::fail(std::move(arrays.error()));
    // The map sorts by name, so arrays are stored in name order whatever order the schema struct
    // has.
    std::map<std::string, md::DataArrayMeta> entries;
    for (const auto& [name, spec] : (*arrays)->fields) {
        const auto* fields = spec.get_if<StructValue>();
        if (!fields) return qv::fail(data_error("data.create: schema.arrays." + name + " must be a struct"));
        auto meta = array_meta_from_struct(*fields, name, "data.create schema", kSchemaMessages);
        if (!meta) return qv::fail(std::move(meta.error()));
        entries.insert_or_assign(name, std::move(*meta));
    }
    md::DataManifest manifest;
    // One clock reading serves both fields, so a new dataset starts with equal creation and update
    // times.
    manifest.created_at = manifest.updated_at = md::rfc3339_now(std::chrono::system_clock::now());
    for (auto& [name, meta] : entries) {
        const std::uint64_t n = md::element_count(meta.shape);
        // Has to come before the zero vector is built: n doubles take 8 * n bytes, so an oversized
        // shape would otherwise be allocated first.
        if (n > kMaxBuiltElements) return qv::fail(data_error("data.create: array '" + name + "' is too large"));
        // The entry is put in place before store_array_payload receives the manifest and the array
        // name.
        manifest.arrays[name] = meta;
        const md::DataArrayPayload zeros{meta.dtype, meta.shape, {std::vector<double>(n, 0.0)}};
        if (auto st = store_array_payload(manifest, *path, name, zeros, 0); !st) return qv::fail(std::move(st.error()));
    }
    // Set before the manifest is written, so that the file and the returned handle carry the same
    // id.
    manifest.dataset_id = next_dataset_id();
    const std::filesystem::path last = std::filesystem::path(*path).filename();
    // "/tmp/run.data" gives the name "run.data". A path with a trailing slash has an empty
    // filename, and "." and ".." do not name a folder, so in those cases the manifest keeps its
    // default name.
    if (!last.empty() && last != "." && last != "..") manifest.name = last.string();
    if (auto st = md::dataset_manifest_write(*path, manifest); !st) return qv::fail(data_error(st.error().message));
    return make_dataset_handle(*path, manifest);
}

const BuiltinRegistration kRegistration({
    .name = "data.create",
    .summary = "Create a typed dataset at a .data path.",
    .category = "io/data",
    .keywords = "data,dataset,create,persistence",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Struct>,
    .implementation = create_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_create
