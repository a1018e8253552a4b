// The bodies of the class casts: double and single (the float casts, with the 'like' option),
// int32, uint8 and uint16 (the saturating integer casts, without options).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::elementwise::casts {

// What a cast calls a kind it cannot convert ("string", "cell", the class of an object, ...).
std::string type_word(const Value& v);

// Rows: InvalidArgument, InvalidInput, GpuUnsupported, Internal.
enum FloatRow : size_t { kFloatInvalidArgument, kFloatInvalidInput, kFloatGpuUnsupported, kFloatInternal };
struct FloatCast {
    bool single = false;
    std::string_view log_target;
};
BuiltinResult float_cast(const BuiltinErrors& e, const FloatCast& c, BuiltinArgs args);

// Rows: InvalidArgument, InvalidInput, Internal.
enum IntegerRow : size_t { kIntegerInvalidArgument, kIntegerInvalidInput, kIntegerInternal };
struct IntegerCast {
    double lo = 0;
    double hi = 0;
    IntClass scalar_class = IntClass::I32;
    std::optional<NumericDType> tag;  // written on converted tensors; none keeps the input's
    std::string_view log_target;
};
BuiltinResult integer_cast(const BuiltinErrors& e, const IntegerCast& c, BuiltinArgs args);

}  // namespace marvex_runtime::builtins::math::elementwise::casts
