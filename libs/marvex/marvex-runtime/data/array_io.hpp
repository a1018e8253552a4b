// Writing a whole array (payload file, chunk files, uploads, chunk index) and reading it back.
#pragma once

#include "marvex/marvex-runtime/data/chunk_format.hpp"
#include "marvex/marvex-runtime/data/slice.hpp"

namespace marvex_runtime::data {

struct WrittenArray {
    Path payload_path;
    Path index_path;
};

// The file name of a stored record: "<stem>.json" for generation 0, else "<stem>.<generation>.json".
// A rewrite of an array that the manifest lists writes files of a generation its manifest names
// none of (the manifest's next txn_sequence), so the version the manifest points at stays whole
// until the manifest itself is replaced.
std::string generation_file_name(std::string_view stem, std::uint64_t generation);

// Writes `arrays/<name>/data.f64.json`, one chunk file per chunk of the grid, offers the chunks
// to the provider's upload service, then writes `arrays/<name>/chunks/index.json` (the names of
// `generation`). The index is written through a synced temporary file renamed into place, after
// every chunk file it names.
DResult<WrittenArray> dataset_write_array(const Path& dataset, std::string_view name,
                                          const std::vector<std::uint64_t>& chunk_shape,
                                          const DataArrayPayload& payload, std::uint64_t generation = 0);

// Reads an array from its chunk index when that file exists, else from its whole-array file.
DResult<DataArrayPayload> dataset_read_chunks(const Path& dataset, const DataArrayMeta& meta);

// The block `selection` picks, in visiting order, read from only the chunk files it meets
// (elements no listed chunk covers are 0); none when the array has no readable chunk index (the
// caller then reads the whole array). The selection must lie inside the entry's shape.
DResult<std::optional<std::vector<double>>> read_slice_chunks(const Path& dataset, const DataArrayMeta& meta,
                                                               const Selection& selection);

// Writes `block` (of `block_shape`, column-major) at `selection` by writing the chunk files it meets
// and a chunk index, as files of `generation`; the chunks it does not meet stay where they are.
// The new index's path, or none when the array has no readable chunk index (the caller then
// rewrites the whole array). The manifest is left to the caller.
DResult<std::optional<Path>> write_slice_chunks(const Path& dataset, std::string_view name, const DataArrayMeta& meta,
                                                const Selection& selection,
                                                const std::vector<std::uint64_t>& block_shape, const double* block,
                                                std::uint64_t generation);

// Removes the files of array `name` that `entry` no longer refers to: payload files, chunk files,
// chunk indexes and temporary files of earlier versions or of writes that never completed. A
// folder that cannot be listed, or an index that cannot be read, is left alone.
void collect_unreferenced_files(const Path& dataset, std::string_view name, const DataArrayMeta& entry);

// Column-major position of `index` within `shape`.
DResult<std::uint64_t> linear_index(const std::vector<std::uint64_t>& index, const std::vector<std::uint64_t>& shape);

// Product of the lengths (saturating at the largest value).
std::uint64_t element_count(const std::vector<std::uint64_t>& shape);

}  // namespace marvex_runtime::data
