// What cell2mat's files share: its error table and the blocks of a cell.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::cells::core::cell2mat {

inline constexpr std::string_view kName = "cell2mat";

inline constexpr ErrorRow kRows[] = {
    {"MX.CELL2MAT.INVALID_INPUT", "The input is not a cell array.", "cell2mat: expected a cell array input",
     "Marvex:cell2mat:InvalidInput"},
    {"MX.CELL2MAT.INVALID_CONTENTS", "Cell contents cannot be concatenated to a dense array.",
     "cell2mat: cell contents are not compatible for concatenation", "Marvex:cell2mat:InvalidContents"},
    {"MX.CELL2MAT.SIZE_EXCEEDED", "Resulting output exceeds supported platform limits.",
     "cell2mat: resulting matrix exceeds platform limits", "Marvex:cell2mat:SizeExceeded"},
    {"MX.CELL2MAT.INTERNAL", "Internal cell2mat allocation or conversion failed.", "cell2mat: internal error",
     std::nullopt},
};

enum Row { kInvalidInput, kInvalidContents, kSizeExceeded };

inline constexpr BuiltinErrors kErrors{kName, kRows};

RuntimeError error(Row row, std::string text);

enum class Kind : uint8_t { Real, Complex, Logical, Char };

struct Block {
    Kind kind;
    Shape shape;
    std::vector<double> re;
    std::vector<std::complex<double>> cx;
    std::vector<uint8_t> bits;
    std::vector<char32_t> chars;
};

// A cell element as a block of the result (cell2mat_blocks.cpp).
qv::Result<Block, RuntimeError> block_of(const Value& v);

// The result of the blocks: block p placed at the subscripts `bases[p]` of an array of `dims`
// holding `count` elements; `n` is the cell's rank.
BuiltinResult assembled_value(const std::vector<Block>& blocks, const std::vector<Shape>& bases, const Shape& dims,
                              uint64_t count, size_t n);

}  // namespace marvex_runtime::builtins::cells::core::cell2mat
