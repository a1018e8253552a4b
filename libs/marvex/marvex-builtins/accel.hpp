// Acceleration providers: the registry through which the library finds the component that owns
// device buffers, and the per-buffer metadata the runtime records about device arrays.
//
// The library registers no provider itself; a host that embeds it may. Every caller has a
// no-provider path.
#pragma once

#include <cstdint>
#include <optional>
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

    // Logical and comparison hooks. Each declines (an error) unless the provider overrides it;
    // callers treat a decline as "not served" and fall back to the host.
    using HandleResult = qv::Result<GpuTensorHandle, AccelError>;
    virtual HandleResult upload(const HostTensor&) { return decline("upload"); }
    virtual HandleResult zeros_like(const GpuTensorHandle&) { return decline("zeros_like"); }
    virtual HandleResult fill_like(const GpuTensorHandle&, double) { return decline("fill_like"); }
    virtual HandleResult elem_eq(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_eq"); }
    virtual HandleResult elem_ne(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_ne"); }
    virtual HandleResult elem_lt(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_lt"); }
    virtual HandleResult elem_le(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_le"); }
    virtual HandleResult elem_gt(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_gt"); }
    virtual HandleResult elem_ge(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_ge"); }
    virtual HandleResult logical_and(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("logical_and"); }
    virtual HandleResult logical_or(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("logical_or"); }
    virtual HandleResult logical_xor(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("logical_xor"); }
    virtual HandleResult logical_not(const GpuTensorHandle&) { return decline("logical_not"); }
    virtual HandleResult logical_isinf(const GpuTensorHandle&) { return decline("logical_isinf"); }
    virtual HandleResult logical_isfinite(const GpuTensorHandle&) { return decline("logical_isfinite"); }
    virtual qv::Result<bool, AccelError> logical_islogical(const GpuTensorHandle&) {
        return qv::fail(AccelError{"logical_islogical: not supported by this provider"});
    }
    virtual qv::Result<bool, AccelError> logical_isreal(const GpuTensorHandle&) {
        return qv::fail(AccelError{"logical_isreal: not supported by this provider"});
    }
    static qv::Failure<AccelError> decline(std::string_view hook) {
        return qv::fail(AccelError{std::string(hook) + ": not supported by this provider"});
    }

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
