/*
 * Resolves one-based slice entries into zero-based half-open ranges and moves the selected
 * elements between a column-major array and a dense block. selection_from_entries checks the
 * entries against the shape; block_of then recasts the ranges as origin and extents, the form
 * behind the extents, the reads and the writes. read_selection and write_selection check nothing
 * here, so the selection must fit the shape and the block must have the selection's extents.
 */
#include "marvex/marvex-runtime/data/slice.hpp"

#include "marvex/marvex-runtime/data/chunk_format.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <limits>

namespace marvex_runtime::data {

namespace {

qv::Failure<qv::Error> err(std::string message) {
    return qv::fail(qv::Error{std::move(message)});
}

// A range that does not end after its start gets extent 0, since the unsigned subtraction would
// wrap: {1, 5} gives 4, {3, 2} gives 0.
ChunkCell block_of(const Selection& selection) {
    ChunkCell c;
    for (const SliceRange& r : selection) {
        c.origin.push_back(r.start);
        c.shape.push_back(r.end > r.start ? r.end - r.start : 0);
    }
    return c;
}

}  // namespace

std::int64_t slice_index_from_double(double x) {
    // NaN compares false with everything, so it would pass both limits below and reach the cast,
    // which is undefined for it.
    if (std::isnan(x)) return 0;
    const double t = std::trunc(x);
    // As a double this literal is 2^63, the first value the cast cannot hold, so the comparison
    // has to include equality.
    if (t >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (t <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

Selection whole_selection(const std::vector<std::uint64_t>& shape) {
    Selection s;
    for (std::uint64_t n : shape) s.push_back({0, n});
    return s;
}

DResult<Selection> selection_from_entries(std::span<const SliceEntry> entries, const std::vector<std::uint64_t>& shape) {
    if (entries.empty()) return err("INVALID_SLICE: empty slice specification");
    Selection s;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        const std::uint64_t n = shape[d];
        // Settled before entries[d] is read, which would be out of bounds for a missing entry. On
        // a zero length even an Invalid entry passes.
        if (d >= entries.size() || n == 0) {
            s.push_back({0, n});
            continue;
        }
        const SliceEntry& e = entries[d];
        switch (e.kind) {
            case SliceEntry::Kind::Colon: s.push_back({0, n}); break;
            case SliceEntry::Kind::Index:
                if (e.first < 1 || static_cast<std::uint64_t>(e.first) > n) return err("INVALID_SLICE: index out of bounds");
                s.push_back({static_cast<std::uint64_t>(e.first) - 1, static_cast<std::uint64_t>(e.first)});
                break;
            case SliceEntry::Kind::Range:
                // e.first needs no check against n, as first <= last <= n covers it. Only the
                // start shifts: one-based 2 to 5 becomes {1, 5}, because an inclusive one-based
                // end equals an exclusive zero-based one.
                if (e.first < 1 || e.last < 1 || static_cast<std::uint64_t>(e.last) > n || e.first > e.last)
                    return err("INVALID_SLICE: range out of bounds");
                s.push_back({static_cast<std::uint64_t>(e.first) - 1, static_cast<std::uint64_t>(e.last)});
                break;
            case SliceEntry::Kind::Invalid:
                return err("INVALID_SLICE: dimension must be ':', scalar index, or [start end] range");
        }
    }
    return s;
}

std::vector<std::uint64_t> selection_extents(const Selection& selection) {
    return block_of(selection).shape;
}

DResult<std::uint64_t> slice_linear_index(const std::vector<std::uint64_t>& coords, const std::vector<std::uint64_t>& shape) {
    if (coords.size() != shape.size()) return err("INVALID_SLICE: rank mismatch");
    std::uint64_t at = 0, stride = 1;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (coords[d] >= shape[d]) return err("INVALID_SLICE: index out of bounds");
        // For shape {3, 4} the strides are 1 and 3, so {1, 2} lands at 1 + 2 * 3 = 7.
        at += coords[d] * stride;
        stride = shape[d] && stride > std::numeric_limits<std::uint64_t>::max() / shape[d]
                     ? std::numeric_limits<std::uint64_t>::max()
                     : stride * shape[d];
    }
    return at;
}

// Carries like an odometer: with extents {2, 2}, {1, 0} moves on to {0, 1}. Start from all zeros
// and handle that position first. A zero extent is not detected, so the caller must rule out empty
// selections.
bool advance_slice_counter(std::vector<std::uint64_t>& counter, const std::vector<std::uint64_t>& extents) {
    for (std::size_t d = 0; d < counter.size(); ++d) {
        if (++counter[d] < extents[d]) return true;
        counter[d] = 0;
    }
    return false;
}

DStatus check_block_shape(const std::vector<std::uint64_t>& block_shape, const std::vector<std::uint64_t>& extents) {
    if (block_shape == extents) return {};
    return err(fmt::format("SHAPE_MISMATCH: rhs shape [{}] must match target slice shape [{}]",
                           fmt::join(block_shape, ", "), fmt::join(extents, ", ")));
}

void read_selection(const std::vector<std::uint64_t>& shape, const double* values, const Selection& selection,
                    double* block) {
    gather_chunk(shape, values, block_of(selection), block);
}

void write_selection(const std::vector<std::uint64_t>& shape, double* values, const Selection& selection,
                     const double* block) {
    scatter_chunk(shape, values, block_of(selection), block);
}

}  // namespace marvex_runtime::data
