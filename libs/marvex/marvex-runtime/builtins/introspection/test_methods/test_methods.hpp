// What the methods of the built-in test classes share: numeric property reads and the receiver
// check of the OverIdx operators.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::test_methods {

// A property that is present and a Num, else 0.
double numeric_property(const ObjectInstance& obj, std::string_view name);

inline constexpr ErrorRow kOverIdxRows[] = {
    {.code = "MX.OVERIDX.RECEIVER_INVALID",
     .condition = "Receiver is not an object value.",
     .message = "OverIdx: receiver must be object",
     .identifier = "Marvex:OverIdxReceiverInvalid"},
};

// The inputs and output documented by every two-operand OverIdx member.
inline constexpr ParamDoc kOverIdxBinaryInputs[] = {
    {.name = "obj", .description = "OverIdx object receiver.", .kind = ParamKind::Any},
    {.name = "rhs", .description = "Right-hand operand.", .kind = ParamKind::Any},
};
inline constexpr ParamDoc kOverIdxOutputs[] = {
    {.name = "out", .description = "Operator result value.", .kind = ParamKind::Any},
};

// "OverIdx: receiver must be object: {member}: got {receiver}" (builtin "OverIdx") unless the
// receiver is an object value.
qv::Result<const ObjectInstance*, RuntimeError> expect_overidx_receiver(const Value& receiver, std::string_view member);

// A two-operand OverIdx operator: two arguments, the receiver check under the member's name, k
// the receiver's numeric property "k", x the rhs as a double; the result op(k, x) as a Num.
BuiltinResult overidx_binary(std::span<const Value> args, std::string_view member, double (*op)(double k, double x));

// What the OverIdx indexing overloads accept: an object receiver with the kind "." and a text
// payload (the field name), or "()" or "{}" with a cell payload. Nothing for anything else.
struct OverIdxAccess {
    ObjectInstance* obj = nullptr;
    std::string field;  // for "."
};
std::optional<OverIdxAccess> overidx_access(Value& receiver, std::string_view kind, const Value& payload);

}  // namespace marvex_runtime::builtins::introspection::test_methods
