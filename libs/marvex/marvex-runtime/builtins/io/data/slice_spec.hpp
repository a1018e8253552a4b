// Slice specifications of the dataset builtins: ":" or a cell of ':', scalar indexes and
// [start end] ranges, resolved against an array's shape; the written block of a value.
#pragma once

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/data/chunk_format.hpp"
#include "marvex/marvex-runtime/data/slice.hpp"

#include <cstdint>
#include <vector>

namespace marvex_runtime::builtins::io::data {

// A block of values: its shape and column-major data.
struct ValuesBlock {
    std::vector<std::uint64_t> shape;
    std::vector<double> data;
};

qv::Result<marvex_runtime::data::Selection, RuntimeError> parse_slice_spec(const Value& spec,
                                                                           const std::vector<std::uint64_t>& shape);
// A numeric scalar as a 1x1 block, a real tensor as itself; else the dataset error.
qv::Result<ValuesBlock, RuntimeError> write_values_tensor(const Value& value);
// The payload with the block written through the selection; the input is not changed.
qv::Result<marvex_runtime::data::DataArrayPayload, RuntimeError> apply_slice_write(
    const marvex_runtime::data::DataArrayPayload& payload, const Value& spec, const Value& value);
// The block a specification selects from a payload, in visiting order, shaped as the extents.
qv::Result<ValuesBlock, RuntimeError> read_slice(const marvex_runtime::data::DataArrayPayload& payload,
                                                 const Value& spec);

}  // namespace marvex_runtime::builtins::io::data
