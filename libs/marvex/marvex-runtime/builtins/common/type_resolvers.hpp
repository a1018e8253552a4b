// Result-type resolvers shared by builtins of several families.
#pragma once

#include <span>

#include "marvex/marvex-builtins/types.hpp"

namespace marvex_runtime::builtins::common {

// Any, whatever the arguments.
marvex_builtins::Type open_type_resolver(std::span<const marvex_builtins::Type> args,
                                         const marvex_builtins::ResolverContext& ctx);
// A cell of strings, whatever the arguments.
marvex_builtins::Type cell_of_string_type_resolver(std::span<const marvex_builtins::Type> args,
                                                   const marvex_builtins::ResolverContext& ctx);

}  // namespace marvex_runtime::builtins::common
