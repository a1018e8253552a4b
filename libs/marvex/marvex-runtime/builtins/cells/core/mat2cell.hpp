// What mat2cell's files share: its error table, the array to split and the blocks taken from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::cells::core::mat2cell {

inline constexpr std::string_view kName = "mat2cell";

inline constexpr ErrorRow kRows[] = {
    {"MX.MAT2CELL.INVALID_INPUT", "Input array type or argument count is invalid.", "mat2cell: invalid input arguments",
     "Marvex:mat2cell:InvalidInput"},
    {"MX.MAT2CELL.INVALID_PARTITION", "Partition vectors are malformed or inconsistent with input dimensions.",
     "mat2cell: invalid partition sizes", "Marvex:mat2cell:InvalidPartition"},
    {"MX.MAT2CELL.SIZE_EXCEEDED", "Partitioning or output shape exceeds platform limits.",
     "mat2cell: size exceeds platform limits", "Marvex:mat2cell:SizeExceeded"},
    {"MX.MAT2CELL.INTERNAL", "Internal partitioning, indexing, or allocation failed.", "mat2cell: internal error",
     std::nullopt},
};

enum Row { kInvalidInput, kInvalidPartition, kSizeExceeded };

inline constexpr BuiltinErrors kErrors{kName, kRows};

RuntimeError error(Row row, std::string text);

enum class Kind : uint8_t { Real, Complex, Logical, Text, Char };

inline Shape shape_or_scalar(Shape s) { return s.empty() ? Shape{1, 1} : s; }

// The array to split: its kind and its dimensions (at least two); the data stays in the value.
struct SplitInput {
    Kind kind;
    Value value;
    Shape dims;
};

// The block at subscripts `start` with extents `extent` of the input whose column-major strides are
// `stride`: a scalar for one element, else an array of the input's kind (mat2cell_blocks.cpp).
qv::Result<Value, RuntimeError> block_value(const SplitInput& in, const Shape& start, const Shape& extent,
                                            const std::vector<uint64_t>& stride);

}  // namespace marvex_runtime::builtins::cells::core::mat2cell
