// Acceleration providers: the registry through which the library finds the component that owns
// device buffers, and the per-buffer metadata the runtime records about device arrays.
//
// The library registers no provider itself; a host that embeds it may. Every caller has a
// no-provider path.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins {

enum class ProviderPrecision : uint8_t { F32 = 0, F64 = 1 };

// What download yields. When `complex` is set the data interleave real and imaginary parts.
struct HostTensor {
    std::vector<double> data;
    std::vector<uint64_t> shape;
    bool complex = false;
};

struct DeviceInfo {
    uint32_t device_id = 0;
    std::string name;
    std::string vendor;
    std::optional<std::string> backend;
    std::optional<uint64_t> memory_bytes;
};

// A provider error: an object with a text form that callers fold into their own messages.
using AccelError = qv::Error;

// The provider interface as far as the runtime calls it; builtins of later families extend it.
// Providers live for the whole process; the registry holds plain references.
class AccelProvider {
public:
    virtual qv::Result<HostTensor, AccelError> download(const GpuTensorHandle& handle) = 0;
    virtual qv::Status<AccelError> free(const GpuTensorHandle& handle) = 0;
    virtual uint32_t device_id() const = 0;
    virtual DeviceInfo device_info() const = 0;
    virtual ProviderPrecision precision() const = 0;
    virtual qv::Result<double, AccelError> read_scalar(const GpuTensorHandle& handle, uint64_t linear_index) = 0;

    // --- Reductions (sum, mean, prod) and the pieces of their device paths. Axes count from 0.
    // Every default declines with an error, so a provider offers only what it implements.
    static qv::Failure<AccelError> declined(std::string_view operation) {
        return qv::fail(AccelError{std::string(operation) + ": not supported by this provider"});
    }
    virtual qv::Result<GpuTensorHandle, AccelError> upload(std::span<const double> data,
                                                           std::span<const uint64_t> shape) {
        return declined("upload");
    }
    virtual qv::Result<GpuTensorHandle, AccelError> fill(std::span<const uint64_t> shape, double value) {
        return declined("fill");
    }
    virtual qv::Result<GpuTensorHandle, AccelError> elem_div(const GpuTensorHandle& a, const GpuTensorHandle& b) {
        return declined("elem_div");
    }
    virtual qv::Result<GpuTensorHandle, AccelError> permute(const GpuTensorHandle& h, std::span<const size_t> order) {
        return declined("permute");
    }
    virtual qv::Result<GpuTensorHandle, AccelError> reshape(const GpuTensorHandle& h,
                                                            std::span<const uint64_t> shape) {
        return declined("reshape");
    }
    virtual qv::Result<GpuTensorHandle, AccelError> reduce_sum(const GpuTensorHandle& h) { return declined("reduce_sum"); }
    virtual qv::Result<GpuTensorHandle, AccelError> reduce_sum_dim(const GpuTensorHandle& h, size_t axis) {
        return declined("reduce_sum_dim");
    }
    virtual qv::Result<GpuTensorHandle, AccelError> reduce_prod(const GpuTensorHandle& h) {
        return declined("reduce_prod");
    }
    virtual qv::Result<GpuTensorHandle, AccelError> reduce_prod_dim(const GpuTensorHandle& h, size_t axis) {
        return declined("reduce_prod_dim");
    }
    virtual qv::Result<GpuTensorHandle, AccelError> reduce_mean(const GpuTensorHandle& h) {
        return declined("reduce_mean");
    }
    // Axes ascending, without repeats.
    virtual qv::Result<GpuTensorHandle, AccelError> reduce_mean_nd(const GpuTensorHandle& h,
                                                                   std::span<const size_t> axes) {
        return declined("reduce_mean_nd");
    }
    virtual qv::Result<GpuTensorHandle, AccelError> reduce_mean_dim(const GpuTensorHandle& h, size_t axis) {
        return declined("reduce_mean_dim");
    }
    virtual qv::Result<GpuTensorHandle, AccelError> map_nan_to_zero(const GpuTensorHandle& h) {
        return declined("map_nan_to_zero");
    }
    // 1 where the element is not NaN, 0 where it is.
    virtual qv::Result<GpuTensorHandle, AccelError> not_nan_mask(const GpuTensorHandle& h) {
        return declined("not_nan_mask");
    }
    // --- end of the reduction hooks.

protected:
    ~AccelProvider() = default;
};

// This thread's override, else the global slot.
AccelProvider* current_accel_provider();
// The provider of a device: the device table, else a matching thread override, else the global slot.
AccelProvider* accel_provider_for_device(uint32_t device_id);

// Registration side, for a host (and tests). nullptr empties a slot.
void set_global_accel_provider(AccelProvider* provider);
void set_device_accel_provider(uint32_t device_id, AccelProvider* provider);
void set_thread_accel_provider(AccelProvider* provider);

// Per-buffer metadata, keyed by the handle's buffer_id.
std::optional<ProviderPrecision> handle_precision(const GpuTensorHandle& handle);
void set_handle_precision(const GpuTensorHandle& handle, ProviderPrecision precision);
bool handle_is_logical(const GpuTensorHandle& handle);
void set_handle_logical(const GpuTensorHandle& handle, bool logical);
bool handle_aux_flag(const GpuTensorHandle& handle);
void record_handle_transpose(const GpuTensorHandle& handle, uint64_t first, uint64_t second);
std::optional<std::pair<uint64_t, uint64_t>> handle_transpose(const GpuTensorHandle& handle);

}  // namespace marvex_builtins
