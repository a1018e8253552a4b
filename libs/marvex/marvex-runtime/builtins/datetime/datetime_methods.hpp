// The frames of the datetime family: the component functions, the arithmetic and comparison
// methods and the indexing methods differ only in what they extract, combine or name.
#pragma once

#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/time_operands.hpp"

namespace marvex_runtime::builtins::datetime {

enum class Component { Year, Month, Day, Hour, Minute, Second };

// X = year(t) and its siblings: one field of every element as doubles of the array's size.
BuiltinResult datetime_component(std::string_view name, Component field, BuiltinArgs args);

// datetime.<op>(lhs, rhs) for op in plus, minus, eq, ne, lt, le, gt, ge.
BuiltinResult datetime_operator(std::string_view op, BuiltinArgs args);

// The datetime class's indexing, for datetime.subsref and datetime.subsasgn.
const common::time::TimeClassIndexing& datetime_indexing();

inline constexpr ParamDoc kComponentInputs[] = {
    {.name = "value", .description = "Datetime input.", .kind = ParamKind::Any},
};
inline constexpr ParamDoc kComponentOutputs[] = {
    {.name = "X", .description = "Numeric scalar/tensor result.", .kind = ParamKind::Any},
};
inline constexpr ParamDoc kOperatorInputs[] = {
    {.name = "lhs", .description = "Left datetime operand.", .kind = ParamKind::Any},
    {.name = "rhs", .description = "Right datetime/numeric/duration operand.", .kind = ParamKind::Any},
};
inline constexpr ParamDoc kMethodOutputs[] = {
    {.name = "out", .description = "Method result.", .kind = ParamKind::Any},
};
inline constexpr ParamDoc kSubsrefInputs[] = {
    {.name = "obj", .description = "Datetime receiver object.", .kind = ParamKind::Any},
    {.name = "kind", .description = "Indexing kind token.", .kind = ParamKind::Any},
    {.name = "payload", .description = "Index/member payload.", .kind = ParamKind::Any},
    {.name = "rhs", .description = "Assigned value.", .kind = ParamKind::Any},
};

}  // namespace marvex_runtime::builtins::datetime

namespace marvex_runtime::builtins::datetime {

// The constructor's readers; `format` is the Format option when one was given.
BuiltinResult datetime_now(std::optional<std::string> format);
BuiltinResult datetime_from_serial_value(Value v, std::optional<std::string> format);
BuiltinResult datetime_from_text(const Value& v, std::optional<std::string> format);
BuiltinResult datetime_from_components(std::span<Value> components, std::optional<std::string> format);

}  // namespace marvex_runtime::builtins::datetime
