// Constant argument tokens with their texts lowered, for type resolvers that match option words.
#pragma once

#include <span>
#include <vector>

#include "marvex/marvex-builtins/types.hpp"

namespace marvex_runtime::builtins::common {

// A deep copy in which every text, also inside lists, has A-Z turned into a-z (other bytes kept).
std::vector<marvex_builtins::ArgToken> lowercase_arg_tokens(std::span<const marvex_builtins::ArgToken> tokens);

}  // namespace marvex_runtime::builtins::common
