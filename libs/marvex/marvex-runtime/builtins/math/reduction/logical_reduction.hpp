// What all and any share: their option grammar, the truth reduction on the host (on the
// axis-reduction frame) and the chain of their device hooks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction {

// All: every element of a slice nonzero (NaN counts, in both NaN modes; an empty slice is true).
// Any: some element nonzero (NaN counts unless omitted; an empty slice is false).
enum class TruthFold : uint8_t { All, Any };

struct TruthArguments {
    ReductionDimSpec dims;
    ReductionNaNMode nan = ReductionNaNMode::Include;
    bool omit() const { return nan == ReductionNaNMode::Omit; }
};

using TruthWholeHook = marvex_builtins::DeviceResult (AccelProvider::*)(const GpuTensorHandle&, bool);
using TruthDimHook = marvex_builtins::DeviceResult (AccelProvider::*)(const GpuTensorHandle&, size_t, bool);

// A builtin's part in the shared path: its texts (rows: invalid argument, invalid input), its fold
// and its hooks; `device_when_omit` lets the provider see the omit mode (all) or not (any).
struct TruthBuiltin {
    const BuiltinErrors& errors;
    size_t invalid_argument;
    size_t invalid_input;
    TruthFold fold;
    TruthWholeHook whole;
    TruthDimHook dim;
    bool device_when_omit;
};

// A one-element result as a logical scalar, else the array (logical_reduction_host.cpp).
BuiltinResult logical_value(std::vector<uint8_t> bytes, Shape shape, const TruthBuiltin& b);
// The reduction of a host value.
BuiltinResult truth_host(const Value& v, const TruthArguments& a, const TruthBuiltin& b);

// The whole call: options, then the device attempt or the host.
BuiltinResult truth_reduction(std::vector<Value> args, const TruthBuiltin& b);

}  // namespace marvex_runtime::builtins::math::reduction
