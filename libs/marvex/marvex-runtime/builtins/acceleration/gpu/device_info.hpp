// The device-information struct that gpuInfo and gpuDevice share, and gpuDevice's error rows.
#pragma once

#include <optional>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::acceleration::gpu {

// gpuDevice's error table, in its documented order.
enum GpuDeviceRow : size_t {
    kGpuDeviceNoProvider,
    kGpuDeviceTooManyInputs,
    kGpuDeviceUnsupportedArgument,
    kGpuDeviceResetNotSupported,
    kGpuDeviceInvalidIndex,
    kGpuDeviceNotAvailable,
};
extern const ErrorRow kGpuDeviceRows[6];

// The row's message and identifier, naming gpuDevice.
RuntimeError gpu_device_error(const ErrorRow& row);

// device_id, index, name, vendor, backend and memory_bytes when reported, precision and
// supports_double of the active provider; gpuDevice's NoProvider error without one.
qv::Result<StructValue, RuntimeError> gpu_device_info_struct();

// "GPU[key=value, ...]" of the fields; "GPU[no provider]" for nothing.
std::string format_device_summary(const FieldMap* fields);

}  // namespace marvex_runtime::builtins::acceleration::gpu
