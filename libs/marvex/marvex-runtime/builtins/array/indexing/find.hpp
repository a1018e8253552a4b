// What find's files share: its error table and options, and the search on the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::array::indexing::find {

inline constexpr std::string_view kName = "find";

inline constexpr ErrorRow kRows[] = {
    {.code = "MX.FIND.INVALID_INPUT",
     .condition = "Input type or option arguments are not valid for find.",
     .message = "find: invalid input arguments",
     .identifier = "Marvex:find:InvalidInput"},
    {.code = "MX.FIND.PROVIDER_OUTPUT",
     .condition = "GPU provider does not return expected output buffers for requested nargout.",
     .message = "find: provider output buffer mismatch",
     .identifier = "Marvex:find:ProviderOutput"},
    {.code = "MX.FIND.INTERNAL",
     .condition = "Internal tensor conversion/materialization fails while building outputs.",
     .message = "find: internal error",
     .identifier = "Marvex:find:InternalError"},
};

enum Row { kInvalid, kProviderOutput, kInternal };

inline constexpr BuiltinErrors kErrors{kName, kRows};

RuntimeError error(Row row, std::string text);

struct FindOptions {
    std::optional<uint64_t> limit;
    bool last = false;
};

// The outputs of the requested count as an output list.
BuiltinResult pack(std::optional<size_t> count, std::vector<Value> outputs);
// find on a host (or gathered) array: indices without a count, else the count's outputs of rows,
// columns and values (find_host.cpp).
BuiltinResult host_find(const Value& x, const FindOptions& o, std::optional<size_t> count);

}  // namespace marvex_runtime::builtins::array::indexing::find
