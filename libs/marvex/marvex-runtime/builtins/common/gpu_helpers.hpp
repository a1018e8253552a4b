// Device arrays brought to host tensors for the numeric builtins.
#pragma once

#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

// The downloaded host Tensor of a device handle (logical data as 1.0/0.0, a scalar as 1-by-1);
// "gather: ..." errors otherwise.
qv::Result<marvex_builtins::Tensor, marvex_builtins::RuntimeError> gather_to_host(
    const marvex_builtins::GpuTensorHandle& handle);

}  // namespace marvex_runtime::builtins::common
