// What horzcat and vertcat share: the delegation to cat, the relabelling of its errors, and the
// static type of the joined result.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime::builtins::array::shape::concat_front {

// No argument: the 0-by-0 double; one: the argument itself; more: cat(dim, args...) by name.
marvex_builtins::BuiltinResult concat_call(std::string_view name, int32_t dim,
                                           marvex_builtins::BuiltinArgs args);
// cat's error under `name`: "cat:" and what precedes it become "<name>:", or "<name>: " leads a
// message without it; the builtin name is replaced, everything else kept.
marvex_builtins::RuntimeError relabel_cat_error(marvex_builtins::RuntimeError error, std::string_view name);
// The result type of joining arguments of these types along the 1-based `dim`; symbolic shapes
// have at least `rank_floor` extents.
marvex_builtins::Type concat_type(std::span<const marvex_builtins::Type> args, size_t dim, size_t rank_floor);

}  // namespace marvex_runtime::builtins::array::shape::concat_front
