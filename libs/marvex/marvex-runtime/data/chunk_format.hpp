// Array payload files, the chunk index, chunk keys and object ids, and the chunk grid.
#pragma once

#include "marvex/marvex-runtime/data/manifest.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marvex_runtime::data {

// Column-major values; non-finite values are written as null and read back as NaN.
struct F64Values {
    std::vector<double> v;
    bool operator==(const F64Values&) const = default;

    static qv::json::JStatus read_json(qv::json::TextSource& s, F64Values& out);
    static void write_json(qv::json::Writer& w, const F64Values& v);
};

struct DataArrayPayload {
    std::string dtype;
    std::vector<std::uint64_t> shape;
    F64Values values;
};

struct DataChunkIndexEntry {
    std::string key;
    std::string object_id;
    std::string hash;
    std::uint64_t bytes_raw = 0;
    std::uint64_t bytes_stored = 0;
    std::vector<std::uint64_t> coords;
    std::vector<std::uint64_t> shape;
    std::string data_path;
    bool operator==(const DataChunkIndexEntry&) const = default;
};

struct DataChunkIndex {
    std::uint32_t schema_version = 1;
    std::string array;
    std::vector<DataChunkIndexEntry> chunks;
};

// Compact JSON of a payload (whole-array file and chunk files).
std::string chunk_payload_json(const DataArrayPayload& payload);
// Compact JSON of a chunk index.
std::string chunk_index_json(const DataChunkIndex& index);
// "sha256:" and the lower-case hexadecimal digest of the bytes.
std::string chunk_hash_text(std::string_view bytes);

// The JSON reader's error text on failure.
qv::Result<DataArrayPayload, std::string> parse_data_array_payload(std::string_view bytes);
qv::Result<DataChunkIndex, std::string> parse_chunk_index(std::string_view bytes);

// The value of the key component starting at `pos` (advanced past it and its "."), nothing at
// the key's end, or "invalid chunk key '<key>'".
DResult<std::optional<std::uint64_t>> parse_chunk_key_part(std::string_view key, std::size_t& pos);
// All components of a key.
DResult<std::vector<std::uint64_t>> parse_chunk_key(std::string_view key);

// "1.0.3" from (1, 0, 3); "obj_1_0_3" for that key.
std::string chunk_key(const std::vector<std::uint64_t>& coords);
std::string chunk_object_id(std::string_view key);

// One chunk of an array's grid.
struct ChunkCell {
    std::vector<std::uint64_t> coords;  // grid coordinates
    std::vector<std::uint64_t> origin;  // first element of the chunk, per dimension
    std::vector<std::uint64_t> shape;   // the chunk's own lengths (smaller at the far edges)
};

// The chunks of the grid in visiting order (first grid dimension fastest). An array with a
// zero-length dimension has no chunks. A chunk extent of 0 counts as 1.
std::vector<ChunkCell> chunk_grid(const std::vector<std::uint64_t>& shape, const std::vector<std::uint64_t>& chunk_shape);

// Copies the elements of `cell` out of the column-major array `values` of `shape`, or back into it.
void gather_chunk(const std::vector<std::uint64_t>& shape, const double* values, const ChunkCell& cell, double* out);
void scatter_chunk(const std::vector<std::uint64_t>& shape, double* values, const ChunkCell& cell, const double* in);

}  // namespace marvex_runtime::data
