// cat's type resolver.
#pragma once

#include <span>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::array::shape::cat {

// The type of cat(dim, A, B, ...) from the constant dimension and the inputs' types (cat_type.cpp).
Type cat_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

}  // namespace marvex_runtime::builtins::array::shape::cat
