/*
 * Holds the steps that several dataset builtins share, so that they check, convert and fail alike.
 * Schema or meta structs pass through the dimension parser into manifest entries, with chunk
 * lengths derived from the shape when none are given; stored JSON attributes travel the other way,
 * into runtime values. Lower-level failures are rewrapped as dataset errors. The shared state here
 * is two atomic counters behind the identifiers, while transactions live in a registry that is
 * reached under its lock.
 */
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"

#include "common/json/tree.hpp"
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/builtins/io/data/array_values.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

namespace marvex_runtime::builtins::io::data {

namespace md = marvex_runtime::data;

RuntimeError at_least_args_error(std::size_t n, std::size_t got) {
    return new_runtime_error("expected at least " + std::to_string(n) + " args, got " + std::to_string(got));
}

// The record pointer leads into the registry and is used only while `reg` holds the lock, so
// `change` must not keep the reference it gets. An unknown id and a transaction that is no longer
// open fail before `change` runs.
qv::Status<RuntimeError> stage_on_transaction(const std::string& id, std::string_view builtin,
                                              const std::function<void(TxRecord&)>& change) {
    LockedTxRegistry reg = lock_tx_registry();
    TxRecord* record = reg.find(id);
    if (!record) return qv::fail(tx_not_found_error(id));
    if (record->status != TxStatus::Open)
        return qv::fail(data_error(std::string(builtin) + ": transaction is not open"));
    change(*record);
    return {};
}

namespace {

std::string id_text(const char* prefix, std::atomic<std::uint64_t>& sequence) {
    // The atomic increment gives each call its own number, so ids made in the same millisecond,
    // even on different threads, still differ. After a restart the counter begins again at 1 and
    // the time part tells the ids apart.
    const std::uint64_t seq = sequence.fetch_add(1);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return prefix + std::to_string(ms) + "_" + std::to_string(seq);
}

std::atomic<std::uint64_t> g_tx_sequence{1};
std::atomic<std::uint64_t> g_dataset_sequence{1};

qv::Result<std::uint64_t, RuntimeError> dim_from_double(double x, const DimsMessages& m) {
    // The sign is tested before the fraction is cut, so -0.5 is refused instead of becoming 0,
    // while 2.9 is accepted as 2.
    if (std::isnan(x) || std::isinf(x) || x < 0) return qv::fail(data_error(m.bad_double));
    const double t = std::trunc(x);
    // As a double this literal rounds to 2^64. Converting a value that large to uint64 is
    // undefined in C++, so it is clamped to the maximum instead.
    if (t >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(t);
}

}  // namespace

std::string next_transaction_id() { return id_text("tx_", g_tx_sequence); }
std::string next_dataset_id() { return id_text("ds_", g_dataset_sequence); }

qv::Result<std::vector<std::uint64_t>, RuntimeError> parse_dims_value(const Value& v, const DimsMessages& m) {
    if (const auto* i = v.get_if<IntValue>()) {
        // Zero is built in the integer's own type, which avoids a mixed-sign comparison; for an
        // unsigned type the test is simply false.
        const bool negative = std::visit([](auto x) { return x < decltype(x){0}; }, i->variant());
        if (negative) return qv::fail(data_error(m.negative_integer));
        std::uint64_t n = 0;
        std::visit([&](auto x) { n = static_cast<std::uint64_t>(x); }, i->variant());
        return std::vector<std::uint64_t>{n};
    }
    if (const auto* d = v.get_if<double>()) {
        auto n = dim_from_double(*d, m);
        if (!n) return qv::fail(std::move(n.error()));
        return std::vector<std::uint64_t>{*n};
    }
    // The tensor's own shape is ignored: elements are taken in storage order, so a row and a
    // column read alike. One bad element fails the whole list, and an empty tensor gives an empty
    // list.
    if (const auto* t = v.get_if<Tensor>()) {
        std::vector<std::uint64_t> dims;
        dims.reserve(t->data.size());
        for (double x : t->data) {
            auto n = dim_from_double(x, m);
            if (!n) return qv::fail(std::move(n.error()));
            dims.push_back(*n);
        }
        return dims;
    }
    return qv::fail(data_error(m.wrong_kind));
}

std::vector<std::uint64_t> default_chunk_shape(const std::vector<std::uint64_t>& shape) {
    // Raising to 1 first and capping second keeps a chunk length from ever being 0.
    auto len = [&](std::size_t k, std::uint64_t cap) { return std::min<std::uint64_t>(std::max<std::uint64_t>(shape[k], 1), cap); };
    if (shape.empty()) return {1024};
    if (shape.size() == 1) return {len(0, 65536)};
    std::vector<std::uint64_t> chunk;
    // A shape of {1000, 100, 20} gives chunks of {256, 100, 8}, and {0, 0} gives {1, 1}.
    for (std::size_t k = 0; k < shape.size(); ++k) chunk.push_back(len(k, k < 2 ? 256 : 8));
    return chunk;
}

qv::Result<md::DataArrayMeta, RuntimeError> array_meta_from_struct(const StructValue& spec, const std::string& name,
                                                                    std::string_view label, const DimsMessages& m) {
    md::DataArrayMeta meta;
    // These defaults stand for each field the struct omits. Without `shape` the array is 0x0, and
    // without `chunk` as well the chunk shape becomes {1, 1}.
    meta.dtype = "f64";
    meta.shape = {0, 0};
    meta.codec = "zstd";
    if (const Value* v = spec.fields.find("dtype")) {
        auto text = data_text_arg(*v, std::string(label) + " dtype");
        if (!text) return qv::fail(std::move(text.error()));
        meta.dtype = std::move(*text);
    }
    if (const Value* v = spec.fields.find("shape")) {
        auto dims = parse_dims_value(*v, m);
        if (!dims) return qv::fail(std::move(dims.error()));
        meta.shape = std::move(*dims);
    }
    const Value* chunk = spec.fields.find("chunk");
    if (chunk) {
        auto dims = parse_dims_value(*chunk, m);
        if (!dims) return qv::fail(std::move(dims.error()));
        meta.chunk_shape = std::move(*dims);
    }
    if (const Value* v = spec.fields.find("codec")) {
        auto text = data_text_arg(*v, std::string(label) + " codec");
        if (!text) return qv::fail(std::move(text.error()));
        meta.codec = std::move(*text);
    }
    // Has to follow the shape field, since the default is derived from the final shape. A given
    // chunk is kept as parsed.
    if (!chunk) meta.chunk_shape = default_chunk_shape(meta.shape);
    meta.order = "column_major";
    // For an array named "a" the paths are "arrays/a/chunks/index.json" and
    // "arrays/a/data.f64.json". The second name is the same whatever dtype was given.
    meta.chunk_index_path = "arrays/" + name + "/chunks/index.json";
    meta.data_path = "arrays/" + name + "/data.f64.json";
    return meta;
}

namespace {

Value json_node_value(const qv::json::Tree& tree, const qv::json::Tree::Node& n) {
    using K = qv::json::Tree::Kind;
    switch (n.kind) {
        case K::Null: return Value::from_str("");
        case K::False: return Value(false);
        case K::True: return Value(true);
        case K::U64:
        case K::I64:
        // Integers become doubles as well, so those beyond 2^53 can lose their last digits.
        case K::F64: return Value(n.as_double());
        case K::String: return Value::from_str(std::string(tree.text(n)));
        case K::Array: {
            std::vector<Value> items;
            for (const auto& e : tree.children(n)) items.push_back(json_node_value(tree, e));
            const std::uint64_t count = items.size();
            auto cell = marvex_builtins::make_cell_array_handles_2d(std::move(items), 1, count);
            // There is no error path out of this recursion, so a cell that cannot be built is
            // replaced by a marker text.
            return cell ? Value(std::move(*cell)) : Value::from_str("<invalid-array>");
        }
        case K::Object: {
            StructValue s = marvex_builtins::make_struct_value();
            auto members = tree.children(n);
            // Children of an object alternate between key and value: {"a": 1, "b": 2} is stored as
            // a, 1, b, 2. Hence the step of 2, and the bound that keeps i + 1 inside the list.
            for (std::size_t i = 0; i + 1 < members.size(); i += 2)
                s.insert(tree.text(members[i]), json_node_value(tree, members[i + 1]));
            return Value(std::move(s));
        }
    }
    return Value::from_str("");
}

}  // namespace

Value attr_json_to_value(const md::RawJson& json) {
    auto tree = qv::json::parse_tree(json.text);
    // Text that does not parse gives the same "" as a JSON null, so callers cannot tell the two
    // apart.
    if (!tree) return Value::from_str("");
    return json_node_value(*tree, tree->root());
}

qv::Result<Value, RuntimeError> string_cell_row(const std::vector<std::string>& texts) {
    std::vector<Value> items;
    items.reserve(texts.size());
    for (const std::string& t : texts) items.push_back(Value::from_str(t));
    auto cell = marvex_builtins::make_cell_array_handles_2d(std::move(items), 1, texts.size());
    if (!cell) return qv::fail(data_error(cell.error()));
    return Value(std::move(*cell));
}

qv::Status<RuntimeError> dataset_copy_tree(const std::string& source, const std::string& target,
                                           std::string_view builtin) {
    auto meta = marvex_filesystem::metadata(source);
    if (!meta) return qv::fail(data_error("failed to stat '" + source + "': " + meta.error().to_string()));
    if (meta->file_type != marvex_filesystem::FsFileType::Dir)
        return qv::fail(data_error("expected dataset directory at '" + source + "'"));
    // Must come before create_dir_all, which would otherwise already have made a folder inside the
    // source, where a recursive copy could meet its own output.
    if (repl_fs::same_path(source, target) || repl_fs::is_strict_descendant(source, target))
        return qv::fail(data_error(std::string(builtin) + ": target '" + target + "' lies inside source '" + source + "'"));
    if (auto st = marvex_filesystem::create_dir_all(target); !st)
        return qv::fail(data_error("failed to create '" + target + "': " + st.error().to_string()));
    // Chunk and payload files run to megabytes: a large buffer keeps the copy near the device's speed.
    if (auto st = repl_fs::copy_folder_tree(source, target, std::size_t{1} << 20); !st)
        return qv::fail(data_error("failed to copy '" + source + "' -> '" + target + "': " + st.error().to_string()));
    return {};
}

qv::Result<md::DataManifest, RuntimeError> read_manifest(const std::string& dataset) {
    auto m = md::dataset_manifest_read(dataset);
    if (!m) return qv::fail(data_error(m.error().message));
    return std::move(*m);
}

qv::Result<md::DataArrayMeta, RuntimeError> array_entry_of(const Value& receiver, std::string_view builtin) {
    auto handle = resolve_data_array_handle(receiver, builtin);
    if (!handle) return qv::fail(std::move(handle.error()));
    auto manifest = read_manifest(handle->first);
    if (!manifest) return qv::fail(std::move(manifest.error()));
    const md::DataArrayMeta* entry = md::find_array_entry(*manifest, handle->second);
    if (!entry) return qv::fail(data_error(std::string(builtin) + ": array '" + handle->second + "' not found"));
    // Returns a copy, because the entry pointer leads into the local manifest, which is destroyed
    // on return.
    return *entry;
}

BuiltinResult dims_row(const std::vector<std::uint64_t>& dims, std::string_view builtin) {
    std::vector<double> row(dims.begin(), dims.end());
    // The length comes from dims, not from the vector being moved. Dimensions {4, 3} give a 1x2
    // row.
    auto t = marvex_builtins::make_tensor(std::move(row), Shape{1, dims.size()});
    if (!t) return qv::fail(data_error(std::string(builtin) + ": " + t.error()));
    return Value(std::move(*t));
}

}  // namespace marvex_runtime::builtins::io::data
