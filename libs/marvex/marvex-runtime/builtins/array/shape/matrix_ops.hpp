// Shared pieces of the fixed-dimension shape builtins: the matrix result type of tril, triu, rot90,
// fliplr and flipud, and the body that fliplr and flipud share.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::array::shape {

// Only the first argument type counts: scalars give a tensor without a shape, logical and tensor
// types keep their first two extents (missing ones undetermined), a cell keeps its element type.
marvex_builtins::Type matrix_op_result_type(std::span<const marvex_builtins::Type> args,
                                            const marvex_builtins::ResolverContext& ctx);

// One mirror builtin: its name, the dimension it reverses, its error table and whether cell arrays
// are mirrored (their rows reversed) or refused.
struct Mirror {
    std::string_view name;
    uint64_t dim;
    std::span<const marvex_builtins::ErrorRow> rows;  // invalid input, unsupported input
    bool reverses_cell_rows;
};

marvex_builtins::BuiltinResult mirror_value(const Mirror& m, marvex_builtins::BuiltinArgs args);

}  // namespace marvex_runtime::builtins::array::shape
