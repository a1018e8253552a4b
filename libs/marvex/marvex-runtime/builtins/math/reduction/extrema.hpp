// What max and min share: the call grammar, the reduction along dimensions with its index
// output, the pairwise comparison under implicit expansion, and the output packing.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::reduction {

// The rows of a max or min error table, in this order.
enum ExtremaRow : size_t { kExtInvalidArgument = 0, kExtInvalidInput = 1, kExtSizeMismatch = 2, kExtInternal = 3 };

struct ExtremaSpec {
    const BuiltinErrors& errors;
    bool is_max;
};

// The whole call of max or min after the argument copies: grammar, dispatch, output packing.
BuiltinResult run_extrema(std::vector<Value> args, const ExtremaSpec& spec);

// Shape plan for two device operands of different shapes: leading dimensions aligned (shorter
// shapes extended with trailing 1s), per-dimension replication factors for each operand. Nothing
// when an extent pair is neither equal nor has a 1.
struct PairwisePlan {
    Shape output_shape;
    Shape first_factors;
    Shape second_factors;
};
std::optional<PairwisePlan> pairwise_broadcast_plan(const Shape& first, const Shape& second);

Type extrema_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

// No count recorded: M alone; otherwise an output list of the count, padded with 0.
BuiltinResult pack_value_and_index(Value m, Value i, const BuiltinErrors& errors);

}  // namespace marvex_runtime::builtins::math::reduction
