// The frames of the duration family: the arithmetic and comparison methods and the indexing
// methods differ only in what they combine or name.
#pragma once

#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/duration_values.hpp"
#include "marvex/marvex-runtime/builtins/common/time_operands.hpp"

namespace marvex_runtime::builtins::duration {

// duration.<op>(lhs, rhs) for op in plus, minus, eq, ne, lt, le, gt, ge.
BuiltinResult duration_operator(std::string_view op, BuiltinArgs args);

// The duration class's indexing, for duration.subsref and duration.subsasgn.
const common::time::TimeClassIndexing& duration_indexing();

inline constexpr ParamDoc kOperatorInputs[] = {
    {.name = "lhs", .description = "Left duration operand.", .kind = ParamKind::Any},
    {.name = "rhs", .description = "Right duration/datetime operand.", .kind = ParamKind::Any},
};
inline constexpr ParamDoc kMethodOutputs[] = {
    {.name = "out", .description = "Method result.", .kind = ParamKind::Any},
};
inline constexpr ParamDoc kSubsrefInputs[] = {
    {.name = "obj", .description = "Duration receiver object.", .kind = ParamKind::Any},
    {.name = "kind", .description = "Indexing kind token.", .kind = ParamKind::Any},
    {.name = "payload", .description = "Index/member payload.", .kind = ParamKind::Any},
    {.name = "rhs", .description = "Assigned value.", .kind = ParamKind::Any},
};

}  // namespace marvex_runtime::builtins::duration
