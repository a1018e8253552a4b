// Registration pieces the interpolation builtins share: their precision list and type resolvers.
#pragma once

#include <cstdint>
#include <span>

#include "marvex/marvex-builtins/types.hpp"

namespace marvex_runtime::builtins::math::interpolation {

inline constexpr uint8_t kBothPrecisions[] = {0, 1};

using marvex_builtins::ResolverContext;
using marvex_builtins::Type;

// spline and pchip: Any below two arguments, a struct for two, else the query's type.
Type cubic_result_type(std::span<const Type> args, const ResolverContext& ctx);
// ppval: the second argument's query type.
Type ppval_result_type(std::span<const Type> args, const ResolverContext& ctx);
// interp1: the second argument's query type for two arguments, the third's for more.
Type interp1_result_type(std::span<const Type> args, const ResolverContext& ctx);
// interp2: the second argument's query type for three or four arguments, the fourth's for more.
Type interp2_result_type(std::span<const Type> args, const ResolverContext& ctx);

}  // namespace marvex_runtime::builtins::math::interpolation
