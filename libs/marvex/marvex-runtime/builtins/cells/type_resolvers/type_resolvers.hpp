// Static result types of the cell builtins: unions built without repeats, and the result types of
// cell2mat and mat2cell from their argument types.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "marvex/marvex-builtins/types.hpp"

namespace marvex_runtime::builtins::cells::type_resolvers {

using marvex_builtins::ResolverContext;
using marvex_builtins::Type;

// Appends t unless an equal type is listed; a union's members are pushed one by one (flattened).
void push_distinct_type(std::vector<Type>& list, Type t);
// One type gives itself; any other list (also none) a union of the list.
Type union_or_single(std::vector<Type> list);

Type cell2mat_result_type(const Type& element);
Type cell2mat_type_resolver(std::span<const Type> args, const ResolverContext& ctx);

std::optional<Type> mat2cell_block_type(const Type& t);
Type mat2cell_type_resolver(std::span<const Type> args, const ResolverContext& ctx);

}  // namespace marvex_runtime::builtins::cells::type_resolvers
