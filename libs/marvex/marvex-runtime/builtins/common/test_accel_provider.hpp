// Test support: an acceleration provider whose device buffers are host vectors, installed for
// the calling thread while it lives. Its creation hooks log their calls and can be declined.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <vector>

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
        log_call("free", h);
        buffers.erase(h.buffer_id);
        return qv::Ok{};
    }
    uint32_t device_id() const override { return 0; }
    DeviceInfo device_info() const override { return {0, "fake", "test", std::nullopt, std::nullopt}; }
    ProviderPrecision precision() const override { return native_precision; }
    qv::Result<double, AccelError> read_scalar(const GpuTensorHandle& h, uint64_t i) override {
        auto it = buffers.find(h.buffer_id);
        if (it == buffers.end() || i >= it->second.data.size()) {
            return qv::fail(AccelError{"no element " + std::to_string(i) + " in buffer " + std::to_string(h.buffer_id)});
        }
        return it->second.data[i];
    }

    std::map<uint64_t, HostTensor> buffers;

    // Creation hooks. Each call is logged as its hook name and the shape (or buffer id) and
    // value it was given, e.g. "ones [2, 3]", "fill_like #7 3", "upload [2, 2]", "free #9".
    // A hook named in `declined` answers as a provider without it does (the interface's default).
    std::vector<std::string> calls;
    std::set<std::string> declined;
    ProviderPrecision native_precision = ProviderPrecision::F64;
    uint64_t next_buffer = 1000;

    DeviceResult upload(const HostTensorView& host) override {
        log_call("upload", host.shape);
        if (declined.contains("upload")) return AccelProvider::upload(host);
        return store({host.data.begin(), host.data.end()}, Shape(host.shape.begin(), host.shape.end()));
    }
    DeviceResult zeros(std::span<const uint64_t> shape) override {
        log_call("zeros", shape);
        if (declined.contains("zeros")) return AccelProvider::zeros(shape);
        return constant(Shape(shape.begin(), shape.end()), 0.0);
    }
    DeviceResult zeros_like(const GpuTensorHandle& p) override {
        log_call("zeros_like", p);
        if (declined.contains("zeros_like")) return AccelProvider::zeros_like(p);
        return constant(p.shape, 0.0);
    }
    DeviceResult ones(std::span<const uint64_t> shape) override {
        log_call("ones", shape);
        if (declined.contains("ones")) return AccelProvider::ones(shape);
        return constant(Shape(shape.begin(), shape.end()), 1.0);
    }
    DeviceResult ones_like(const GpuTensorHandle& p) override {
        log_call("ones_like", p);
        if (declined.contains("ones_like")) return AccelProvider::ones_like(p);
        return constant(p.shape, 1.0);
    }
    DeviceResult fill(std::span<const uint64_t> shape, double value) override {
        log_call("fill", shape, value);
        if (declined.contains("fill")) return AccelProvider::fill(shape, value);
        return constant(Shape(shape.begin(), shape.end()), value);
    }
    DeviceResult fill_like(const GpuTensorHandle& p, double value) override {
        log_call("fill_like", p, value);
        if (declined.contains("fill_like")) return AccelProvider::fill_like(p, value);
        return constant(p.shape, value);
    }
    DeviceResult eye(std::span<const uint64_t> shape) override {
        log_call("eye", shape);
        if (declined.contains("eye")) return AccelProvider::eye(shape);
        return identity(Shape(shape.begin(), shape.end()));
    }
    DeviceResult eye_like(const GpuTensorHandle& p) override {
        log_call("eye_like", p);
        if (declined.contains("eye_like")) return AccelProvider::eye_like(p);
        return identity(p.shape);
    }
    DeviceResult scalar_add(const GpuTensorHandle& h, double scalar) override {
        log_call("scalar_add", h, scalar);
        if (declined.contains("scalar_add")) return AccelProvider::scalar_add(h, scalar);
        auto it = buffers.find(h.buffer_id);
        if (it == buffers.end()) return qv::fail(AccelError{"unknown buffer " + std::to_string(h.buffer_id)});
        std::vector<double> data = it->second.data;
        for (double& x : data) x += scalar;
        return store(std::move(data), h.shape);
    }

private:
    static std::string number_text(double x) {
        std::string s = std::to_string(x);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
        return s;
    }
    void log_call(std::string_view hook, std::span<const uint64_t> shape, std::optional<double> value = {}) {
        std::string line(hook);
        line += " [";
        for (size_t k = 0; k < shape.size(); ++k) line += (k ? ", " : "") + std::to_string(shape[k]);
        line += "]";
        if (value) line += " " + number_text(*value);
        calls.push_back(std::move(line));
    }
    void log_call(std::string_view hook, const GpuTensorHandle& h, std::optional<double> value = {}) {
        std::string line = std::string(hook) + " #" + std::to_string(h.buffer_id);
        if (value) line += " " + number_text(*value);
        calls.push_back(std::move(line));
    }
    DeviceResult store(std::vector<double> data, Shape shape) {
        const uint64_t id = next_buffer++;
        buffers[id] = HostTensor{std::move(data), shape, false};
        return GpuTensorHandle{std::move(shape), 0, id};
    }
    DeviceResult constant(Shape shape, double value) {
        std::vector<double> data(element_count(shape), value);
        return store(std::move(data), std::move(shape));
    }
    DeviceResult identity(Shape shape) {
        std::vector<double> data(element_count(shape), 0.0);
        const View2d v = view_2d(shape);
        for (uint64_t p = 0; p < v.pages; ++p) {
            for (uint64_t j = 0; j < std::min(v.rows, v.cols); ++j) data[col_major_index(v, j, j, p)] = 1.0;
        }
        return store(std::move(data), std::move(shape));
    }
};

}  // namespace marvex_runtime::testing
