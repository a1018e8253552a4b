// What the GPU array builtins' tests share: device values on the fake provider with their marks,
// direct calls (without the call path's host retry), and the buffer behind a result.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::gpu {

// A buffer of the fake provider under `id`, marked logical or not, with a precision.
Value device(ThreadFakeProvider& fake, uint64_t id, std::string_view literal, bool logical = false,
             ProviderPrecision precision = ProviderPrecision::F64);

// The builtin's own answer, without the call path's retry on the host.
BuiltinResult direct(std::string_view name, BuiltinArgs args);

// The stored numbers of a device result (a test failure when it is not one).
std::vector<double> stored(const ThreadFakeProvider& fake, const Value& v);

// The logical mark and recorded precision of a device value's buffer, "logical", "single", "double" or "none".
std::string marks_of(const Value& v);

}  // namespace marvex_runtime::testing::gpu
