// The body and the type resolver that permute and ipermute share.
#pragma once

#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime::builtins::array::shape::permute_body {

// permute(A, order) under `name`; with `inverse` the order is inverted first (ipermute).
marvex_builtins::BuiltinResult permute_call(std::string_view name, std::vector<marvex_builtins::Value> args,
                                            bool inverse);
marvex_builtins::Type permute_type(std::span<const marvex_builtins::Type> args,
                                   const marvex_builtins::ResolverContext& ctx);

}  // namespace marvex_runtime::builtins::array::shape::permute_body
