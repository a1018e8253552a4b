// The frame of fix, ceil, floor and round: the digits and mode arguments (RoundingMode), the
// trailing 'like' pair of ceil and floor, the dispatch by kind, the device hook for rounding to
// integers with the host fallback, and the scaling of the digit modes. A builtin file gives its
// rows (codes ending INVALID_INPUT, INVALID_ARGUMENT, INVALID_DIGITS, INVALID_MODE, INVALID_LIKE,
// INTERNAL; fix has the first and the last) and its rules.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::rounding::frame {

// The digits specification of one call.
struct RoundingMode {
    enum class Kind : uint8_t {
        Integer,      // no digits argument
        Decimals,     // N digits right of the decimal point (left of it for N < 0)
        Significant,  // N significant digits, N >= 1
    };
    Kind kind = Kind::Integer;
    int32_t digits = 0;
};

// The rounding to integers of each builtin: toward zero (a zero result +0), toward +Inf, toward
// -Inf, and to nearest with halves away from zero.
enum class Op : uint8_t { Fix, Ceil, Floor, Round };

// One element rounded in the call's mode: NaN and ±Inf unchanged; the digit modes scale by
// pow(10, k), round, and divide, and leave x as it is when the scale under- or overflows.
double round_element(Op op, double x, RoundingMode mode);

struct RoundingRules {
    Op op = Op::Round;
    marvex_builtins::DeviceResult (marvex_builtins::AccelProvider::*hook)(const GpuTensorHandle&) = nullptr;
    bool digits = true;  // fix takes X alone
    bool like = false;   // ceil and floor: a trailing "like", prototype
    // N may also be a one-element array, or a device array that is gathered first (ceil).
    bool array_digits = false;
    // The mode words meaning Decimals ("significant" means Significant for all).
    std::span<const std::string_view> decimal_words;
};

BuiltinResult rounding_frame(const BuiltinErrors& e, const RoundingRules& rules, BuiltinArgs args);

}  // namespace marvex_runtime::builtins::math::rounding::frame
