// What repelem's files share: its error table, the replication arguments and the repetition of each
// kind of array.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::array::shape::repelem {

inline constexpr std::string_view kName = "repelem";

inline constexpr ErrorRow kRows[] = {
    {.code = "MX.REPELEM.MISSING_FACTORS",
     .condition = "No replication arguments are provided.",
     .message = "repelem: replication factors must be specified",
     .identifier = "Marvex:repelem:MissingReplicationFactors"},
    {.code = "MX.REPELEM.INVALID_FACTORS",
     .condition = "Replication arguments are non-numeric, non-integer, or shape-incompatible.",
     .message = "repelem: invalid replication factors",
     .identifier = "Marvex:repelem:InvalidReplicationFactors"},
    {.code = "MX.REPELEM.UNSUPPORTED_INPUT",
     .condition = "Input type is unsupported for repelem.",
     .message = "repelem: unsupported input type",
     .identifier = "Marvex:repelem:UnsupportedInput"},
    {.code = "MX.REPELEM.INTERNAL",
     .condition = "Internal allocation/indexing path fails.",
     .message = "repelem: internal operation failed",
     .identifier = "Marvex:repelem:Internal"},
};

enum Row { kMissing, kInvalid, kUnsupported, kInternal };

inline constexpr BuiltinErrors kErrors{kName, kRows};

// One replication argument: a count for every element, or one count per element.
struct Factor {
    std::optional<uint64_t> count;
    std::vector<uint64_t> counts;
};

RuntimeError error(Row row, std::string text);
RuntimeError too_large();

// Each element repeated by the factors: one (`single`) along the one non-singleton dimension, or
// one per dimension. For Tensor (its class kept), ComplexTensor, LogicalArray and StringArray.
template <class Record>
qv::Result<Record, RuntimeError> repelem_array(const Record& a, const std::vector<Factor>& f, bool single);
BuiltinResult repelem_cell_array(const CellArray& c, const std::vector<Factor>& f, bool single);
BuiltinResult repelem_char_array(const CharArray& c, const std::vector<Factor>& f, bool single);

}  // namespace marvex_runtime::builtins::array::shape::repelem
