// Writing a whole array (payload file, chunk files, uploads, chunk index) and reading it back.
#pragma once

#include "marvex/marvex-runtime/data/chunk_format.hpp"
#include "marvex/marvex-runtime/data/slice.hpp"

namespace marvex_runtime::data {

struct WrittenArray {
    Path payload_path;
    Path index_path;
};

// Writes `arrays/<name>/data.f64.json`, one chunk file per chunk of the grid, offers the chunks
// to the provider's upload service, then writes `arrays/<name>/chunks/index.json`.
DResult<WrittenArray> dataset_write_array(const Path& dataset, std::string_view name,
                                          const std::vector<std::uint64_t>& chunk_shape,
                                          const DataArrayPayload& payload);

// Reads an array from its chunk index when that file exists, else from its whole-array file.
DResult<DataArrayPayload> dataset_read_chunks(const Path& dataset, const DataArrayMeta& meta);

// The block `selection` picks, in visiting order, read from only the chunk files it meets
// (elements no listed chunk covers are 0); none when the array has no readable chunk index (the
// caller then reads the whole array). The selection must lie inside the entry's shape.
DResult<std::optional<std::vector<double>>> read_slice_chunks(const Path& dataset, const DataArrayMeta& meta,
                                                               const Selection& selection);

// Writes `block` (of `block_shape`, column-major) at `selection` by rewriting only the chunk files
// it meets and the chunk index; false when the array has no readable chunk index (the caller then
// rewrites the whole array). The manifest is left to the caller.
DResult<bool> write_slice_chunks(const Path& dataset, std::string_view name, const DataArrayMeta& meta,
                                 const Selection& selection, const std::vector<std::uint64_t>& block_shape,
                                 const double* block);

// Column-major position of `index` within `shape`.
DResult<std::uint64_t> linear_index(const std::vector<std::uint64_t>& index, const std::vector<std::uint64_t>& shape);

// Product of the lengths (saturating at the largest value).
std::uint64_t element_count(const std::vector<std::uint64_t>& shape);

}  // namespace marvex_runtime::data
