// What repmat's files share: its error table and the tilings of each kind of array.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::array::shape::repmat {

inline constexpr std::string_view kName = "repmat";

inline constexpr ErrorRow kRows[] = {
    {.code = "MX.REPMAT.MISSING_FACTORS",
     .condition = "No replication factors are provided.",
     .message = "repmat: replication factors must be specified",
     .identifier = "Marvex:repmat:MissingReplicationFactors"},
    {.code = "MX.REPMAT.INVALID_FACTORS",
     .condition = "Replication factors are non-scalar, non-integer, negative, or otherwise invalid.",
     .message = "repmat: invalid replication factors",
     .identifier = "Marvex:repmat:InvalidReplicationFactors"},
    {.code = "MX.REPMAT.UNSUPPORTED_INPUT",
     .condition = "Input type is unsupported for repmat.",
     .message = "repmat: unsupported input type",
     .identifier = "Marvex:repmat:UnsupportedInput"},
    {.code = "MX.REPMAT.INTERNAL",
     .condition = "Internal allocation/indexing/provider path fails.",
     .message = "repmat: internal operation failed",
     .identifier = "Marvex:repmat:Internal"},
};

enum Row { kMissing, kInvalid, kUnsupported, kInternal };

inline constexpr BuiltinErrors kErrors{kName, kRows};

using Factors = std::vector<uint64_t>;

RuntimeError error(Row row, std::string message);
RuntimeError invalid(std::string text);
RuntimeError too_large();

// Tiled by one factor per dimension (N-D); for Tensor, ComplexTensor, LogicalArray and StringArray.
template <class Record>
qv::Result<Record, RuntimeError> repmat_array(const Record& a, const Factors& factors);
// Char and cell arrays tile in two dimensions (a factor beyond them must be 1).
BuiltinResult repmat_char(const CharArray& c, const Factors& f);
BuiltinResult repmat_cell(const CellArray& c, const Factors& f);
// The provider's tiling hook, else the host tiling uploaded again.
BuiltinResult repmat_device(const GpuTensorHandle& h, const Factors& f);

}  // namespace marvex_runtime::builtins::array::shape::repmat
