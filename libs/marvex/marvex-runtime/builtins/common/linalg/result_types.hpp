// Static result types that several linear-algebra builtins register.
#pragma once

#include <span>

#include "marvex/marvex-builtins/types.hpp"

namespace marvex_runtime::builtins::common::linalg {

using marvex_builtins::Dims;
using marvex_builtins::ResolverContext;
using marvex_builtins::Type;

// The first two entries exchanged; [] gives [1, 1] and [d] gives [1, d].
Dims swap_symbolic_shape(const Dims& dims);
// transpose and ctranspose: scalars, strings and cells unchanged, array shapes swapped, a tensor
// of one determined element the number type.
Type transpose_result_type(std::span<const Type> args, const ResolverContext& ctx);
// Scalar results (trace and the solvers' scalars): the number type for numeric and logical input.
Type trace_result_type(std::span<const Type> args, const ResolverContext& ctx);
// mpower and inv: the matrix rule on the first argument.
Type mpower_result_type(std::span<const Type> args, const ResolverContext& ctx);

}  // namespace marvex_runtime::builtins::common::linalg
