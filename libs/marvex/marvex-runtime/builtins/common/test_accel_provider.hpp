// Test support: an acceleration provider whose device buffers are host vectors, installed for
// the calling thread while it lives.
#pragma once

#include <map>
#include <string>

#include "marvex/marvex-builtins/accel.hpp"

namespace marvex_runtime::testing {

using namespace marvex_builtins;

class ThreadFakeProvider final : public AccelProvider {
public:
    ThreadFakeProvider() { set_thread_accel_provider(this); }
    ~ThreadFakeProvider() { set_thread_accel_provider(nullptr); }
    ThreadFakeProvider(const ThreadFakeProvider&) = delete;
    ThreadFakeProvider& operator=(const ThreadFakeProvider&) = delete;

    // A handle naming a new buffer; `shape` is what the handle records (empty: none).
    GpuTensorHandle upload(uint64_t id, HostTensor data, Shape shape) {
        buffers[id] = std::move(data);
        return GpuTensorHandle{std::move(shape), 0, id};
    }

    qv::Result<HostTensor, AccelError> download(const GpuTensorHandle& h) override {
        auto it = buffers.find(h.buffer_id);
        if (it == buffers.end()) return qv::fail(AccelError{"unknown buffer " + std::to_string(h.buffer_id)});
        return it->second;
    }
    qv::Status<AccelError> free(const GpuTensorHandle& h) override {
        buffers.erase(h.buffer_id);
        return qv::Ok{};
    }
    uint32_t device_id() const override { return 0; }
    DeviceInfo device_info() const override { return {0, "fake", "test", std::nullopt, std::nullopt}; }
    ProviderPrecision precision() const override { return ProviderPrecision::F64; }
    qv::Result<double, AccelError> read_scalar(const GpuTensorHandle& h, uint64_t i) override {
        auto it = buffers.find(h.buffer_id);
        if (it == buffers.end() || i >= it->second.data.size()) {
            return qv::fail(AccelError{"no element " + std::to_string(i) + " in buffer " + std::to_string(h.buffer_id)});
        }
        return it->second.data[i];
    }

    std::map<uint64_t, HostTensor> buffers;
};

}  // namespace marvex_runtime::testing
