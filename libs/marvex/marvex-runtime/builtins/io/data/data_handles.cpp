/*
 * Builds the objects that stand for datasets, reads text back out of them, and makes the error
 * shared by the dataset builtins. The path travels as the hidden property __data_path:
 * make_data_handle stores it and dataset_path_of gets it back through data_hidden_text, which
 * stops at the first failing step. Failures come back as qv::Result values that the caller passes
 * on. Static initialisation also submits one GPU spec and one fusion spec for the whole family.
 */
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

#include "marvex/marvex-filesystem/provider.hpp"

namespace marvex_runtime::builtins::io::data {

namespace {

constexpr ErrorRow kRows[] = {
    {"MX.DATA.INVALID_ARGUMENT",
     "Arguments, receiver object, or option grammar are invalid for the requested data API.",
     "data: invalid argument", "Marvex:data:InvalidArgument"},
    {"MX.DATA.NOT_FOUND", "Referenced dataset/array/transaction object is missing or cannot be resolved.",
     "data: requested object not found", "Marvex:data:NotFound"},
    {"MX.DATA.INTERNAL", "Filesystem/manifest/chunk processing fails unexpectedly during data API execution.",
     "data: internal operation failed", "Marvex:data:Internal"},
};

// One GPU spec and one fusion spec stand for every dataset builtin, registered once here.
constexpr GpuOpSpec kDataGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io-data"},
    .name = "data.*",
    .notes = "Dataset operations are host I/O and metadata orchestration.",
};
constexpr FusionSpec kDataFusionSpec{.kind = 2, .name = "data.*", .notes = "Data builtins are side-effecting and not fusible."};

// The specs are handed over by address. As namespace-scope constants they last for the whole run,
// so a pointer kept by the receiver stays valid.
const marvex_builtins::StaticRegistration kFamilySpecs([] {
    marvex_builtins::submit_gpu_spec(&kDataGpuSpec);
    marvex_builtins::submit_fusion_spec(&kDataFusionSpec);
});

}  // namespace

// The span only views kRows. Its initialiser is a constant expression, so signatures built during
// static initialisation in other files can copy it whatever order those files are initialised in.
const std::span<const ErrorRow> kDataErrorRows{kRows};

// The builtin name is "data" whichever function failed, so the message has to name the function
// itself.
RuntimeError data_error(std::string_view message) {
    return marvex_builtins::error_with_builtin(error_with_identifier(new_runtime_error(message), "MARVEX:Data:Error"), "data");
}

// The pointer refers into `v` and is valid only as long as that value is.
qv::Result<const ObjectInstance*, RuntimeError> data_receiver_object(const Value& v, std::string_view context) {
    if (const auto* o = v.get_if<ObjectInstance>()) return o;
    return qv::fail(data_error(std::string(context) + ": expected object receiver"));
}

qv::Result<const Value*, RuntimeError> data_hidden_property(const ObjectInstance& o, std::string_view name) {
    if (const Value* p = o.properties.find(name)) return p;
    return qv::fail(data_error("object missing internal property '" + std::string(name) + "'"));
}

// Rows are joined without a separator, so rows "ab" and "cd" give "abcd". An array with no rows
// gives an empty string, not an error.
qv::Result<std::string, RuntimeError> data_text_arg(const Value& v, std::string_view context) {
    if (const auto* s = v.get_if<std::string>()) return *s;
    if (const auto* c = v.get_if<CharArray>()) {
        std::string text;
        for (uint64_t r = 0; r < c->rows; ++r) text += c->row_text(r);
        return text;
    }
    return qv::fail(data_error(std::string(context) + ": expected string value"));
}

qv::Result<std::string, RuntimeError> data_hidden_text(const Value& v, std::string_view name, std::string_view context) {
    auto o = data_receiver_object(v, context);
    if (!o) return qv::fail(std::move(o.error()));
    auto p = data_hidden_property(**o, name);
    if (!p) return qv::fail(std::move(p.error()));
    // The last failure names only the context: a numeric __data_path read for Dataset.array gives
    // "Dataset.array: expected string value", without the property.
    return data_text_arg(**p, context);
}

qv::Result<std::string, RuntimeError> dataset_path_of(const Value& v, std::string_view context) {
    return data_hidden_text(v, "__data_path", context);
}

Value make_data_handle(std::string class_name, std::initializer_list<std::pair<std::string_view, std::string>> props) {
    ObjectInstance o = marvex_builtins::make_object_instance(std::move(class_name));
    for (const auto& [k, text] : props) o.properties.insert(std::string(k), Value::from_str(text));
    return Value(std::move(o));
}

Value make_dataset_handle(const std::string& path, const marvex_runtime::data::DataManifest& manifest) {
    // A time ending in "08:15:30Z" with sequence 3 gives a version ending in "08:15:30Z:3", so
    // only the last colon separates the two parts.
    return make_data_handle("Dataset", {{"__data_path", path},
                                        {"__data_id", manifest.dataset_id},
                                        {"__data_version", manifest.updated_at + ":" + std::to_string(manifest.txn_sequence)}});
}

void apply_dataset_descriptor(const std::string& path, Value& handle) {
    auto d = marvex_filesystem::dataset_descriptor(path);
    if (!d) return;
    auto* o = handle.get_if<ObjectInstance>();
    // A value that isn't an object is left alone without an error.
    if (!o) return;
    if (!d->dataset_id.empty()) o->properties.insert("__data_id", Value::from_str(d->dataset_id));
    // The format must stay the same as in make_dataset_handle, or versions of one dataset would
    // differ by where they came from.
    o->properties.insert("__data_version", Value::from_str(d->updated_at + ":" + std::to_string(d->txn_sequence)));
}

}  // namespace marvex_runtime::builtins::io::data
