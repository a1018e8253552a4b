// The dataset manifest: records, JSON text, and its durable reading and writing through the
// filesystem provider.
#pragma once

#include "common/json/source.hpp"
#include "common/result/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::json {
class Writer;
}

namespace marvex_runtime::data {

using Path = std::filesystem::path;

// The engine's failures carry the dataset error's message; the builtins raise it as a dataset error.
template <class T>
using DResult = qv::Result<T, qv::Error>;
using DStatus = qv::Status<qv::Error>;

// A JSON value kept as its compact text (attribute values).
struct RawJson {
    std::string text = "null";
    bool operator==(const RawJson&) const = default;

    static qv::json::JStatus read_json(qv::json::TextSource& s, RawJson& out);
    static void write_json(qv::json::Writer& w, const RawJson& v);
};

struct DataArrayMeta {
    std::string dtype;
    std::vector<std::uint64_t> shape;
    std::vector<std::uint64_t> chunk_shape;
    std::string order = "column_major";
    std::string codec;
    std::optional<std::string> chunk_index_path;
    std::string data_path;
    bool operator==(const DataArrayMeta&) const = default;
};

struct DataManifest {
    std::uint32_t schema_version = 1;
    std::string format = "marvex-data";
    std::string dataset_id;
    std::optional<std::string> name;
    std::string created_at;
    std::string updated_at;
    std::map<std::string, DataArrayMeta> arrays;  // ordered by the UTF-8 bytes of the names
    std::map<std::string, RawJson> attrs;
    std::uint64_t txn_sequence = 0;
    bool operator==(const DataManifest&) const = default;
};

// The manifest's JSON text: two-space indentation, no final line break.
std::string manifest_json(const DataManifest& manifest);
// Parses a manifest text; the error is the JSON reader's message with its line and column.
DResult<DataManifest> parse_manifest(std::string_view text);

// The manifest of `dataset/manifest.json`.
DResult<DataManifest> dataset_manifest_read(const Path& dataset);
// Writes the manifest: a temporary file in the dataset folder, synced, then renamed over
// manifest.json, so a reader never sees a part of it.
DStatus dataset_manifest_write(const Path& dataset, const DataManifest& manifest);

// Replaces `path` by way of a synced temporary file in its folder renamed over it; failures read
// "failed to write <what> '<path>': <detail>".
DStatus write_file_replacing(const Path& path, std::string_view bytes, std::string_view what);

const DataArrayMeta* find_array_entry(const DataManifest& manifest, std::string_view name);
// Raises txn_sequence by one (saturating) and stamps updated_at.
void mark_changed(DataManifest& manifest, std::chrono::system_clock::time_point now);
// The txn_sequence that mark_changed will give: the generation of the files a change writes.
std::uint64_t next_generation(const DataManifest& manifest);

// The path of `file` relative to `dataset`, component by component, in the platform's syntax.
DResult<std::string> relative_data_path(const Path& dataset, const Path& file);
// A stored relative path (data_path, chunk_index_path) joined to the dataset folder: it must be
// relative, without root or ".." component, and stay inside the folder.
DResult<Path> resolve_stored_path(const Path& dataset, std::string_view stored);

// "YYYY-MM-DDTHH:MM:SSZ", fractions of a second dropped.
std::string rfc3339_now(std::chrono::system_clock::time_point now);

// Byte copy of one file through the provider, creating the target's folder.
DStatus copy_file_via_provider(const Path& source, const Path& target);

}  // namespace marvex_runtime::data
