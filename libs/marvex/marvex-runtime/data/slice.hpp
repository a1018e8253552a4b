// Slice selections of dataset arrays: one-based specification entries resolved against a shape,
// column-major enumeration, and block reads and writes walked as contiguous runs.
#pragma once

#include "marvex/marvex-runtime/data/manifest.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace marvex_runtime::data {

// One dimension of a selection: zero-based, `end` exclusive.
struct SliceRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const SliceRange&) const = default;
};
using Selection = std::vector<SliceRange>;

// One entry of a cell specification, already classified; an entry is checked only when a
// dimension of non-zero length examines it.
struct SliceEntry {
    enum class Kind : std::uint8_t { Colon, Index, Range, Invalid } kind = Kind::Colon;
    std::int64_t first = 0;  // Index: the one-based index; Range: its start
    std::int64_t last = 0;   // Range: its end (inclusive)
};

// A double as an index: truncated toward zero, NaN as 0, saturated to the signed 64-bit range.
std::int64_t slice_index_from_double(double x);

// The selection of the whole array (the selector ":").
Selection whole_selection(const std::vector<std::uint64_t>& shape);
// The selection of a cell specification; missing trailing entries mean ":", extra ones are ignored.
DResult<Selection> selection_from_entries(std::span<const SliceEntry> entries, const std::vector<std::uint64_t>& shape);

std::vector<std::uint64_t> selection_extents(const Selection& selection);

DResult<std::uint64_t> slice_linear_index(const std::vector<std::uint64_t>& coords, const std::vector<std::uint64_t>& shape);
// Next position, first dimension fastest; false once the counter has wrapped to all zeros.
bool advance_slice_counter(std::vector<std::uint64_t>& counter, const std::vector<std::uint64_t>& extents);

// "SHAPE_MISMATCH: ..." unless the block's shape equals the extents exactly.
DStatus check_block_shape(const std::vector<std::uint64_t>& block_shape, const std::vector<std::uint64_t>& extents);

// Copies the selected block out of the column-major `values` of `shape` (in visiting order), or
// writes `block` into it. The selection must lie inside `shape`.
void read_selection(const std::vector<std::uint64_t>& shape, const double* values, const Selection& selection,
                    double* block);
void write_selection(const std::vector<std::uint64_t>& shape, double* values, const Selection& selection,
                     const double* block);

}  // namespace marvex_runtime::data
