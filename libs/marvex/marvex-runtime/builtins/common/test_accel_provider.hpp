// Test support: an acceleration provider whose device buffers are host vectors, installed for
// the calling thread while it lives.
#pragma once

#include <cmath>
#include <functional>
#include <map>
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

    // Logical and comparison hooks over the host buffers. Every call is logged by hook name; a
    // hook named in `declined` fails. Two operands pair element by element, a one-element operand
    // pairs with every element; the result has the first operand's handle shape.
    using AccelProvider::upload;
    HandleResult upload(const HostTensor& view) override {
        if (refuse("upload")) return decline("upload");
        return upload(next_id++, view, view.shape);
    }
    HandleResult zeros_like(const GpuTensorHandle& h) override { return fill("zeros_like", h, 0.0); }
    HandleResult fill_like(const GpuTensorHandle& h, double v) override { return fill("fill_like", h, v); }
    HandleResult elem_eq(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return binary("elem_eq", a, b, [](double x, double y) { return x == y; });
    }
    HandleResult elem_ne(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return binary("elem_ne", a, b, [](double x, double y) { return x != y; });
    }
    HandleResult elem_lt(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return binary("elem_lt", a, b, [](double x, double y) { return x < y; });
    }
    HandleResult elem_le(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return binary("elem_le", a, b, [](double x, double y) { return x <= y; });
    }
    HandleResult elem_gt(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return binary("elem_gt", a, b, [](double x, double y) { return x > y; });
    }
    HandleResult elem_ge(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return binary("elem_ge", a, b, [](double x, double y) { return x >= y; });
    }
    HandleResult logical_and(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return binary("logical_and", a, b, [](double x, double y) { return x != 0 && y != 0; });
    }
    HandleResult logical_or(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return binary("logical_or", a, b, [](double x, double y) { return x != 0 || y != 0; });
    }
    HandleResult logical_xor(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return binary("logical_xor", a, b, [](double x, double y) { return (x != 0) != (y != 0); });
    }
    HandleResult logical_not(const GpuTensorHandle& a) override {
        return unary("logical_not", a, [](double x) { return x == 0; });
    }
    HandleResult logical_isinf(const GpuTensorHandle& a) override {
        return unary("logical_isinf", a, [](double x) { return std::isinf(x); });
    }
    HandleResult logical_isfinite(const GpuTensorHandle& a) override {
        return unary("logical_isfinite", a, [](double x) { return std::isfinite(x); });
    }
    qv::Result<bool, AccelError> logical_islogical(const GpuTensorHandle& h) override {
        if (refuse("logical_islogical")) return decline("logical_islogical");
        return logical_buffers.contains(h.buffer_id);
    }
    qv::Result<bool, AccelError> logical_isreal(const GpuTensorHandle& h) override {
        if (refuse("logical_isreal")) return decline("logical_isreal");
        auto it = buffers.find(h.buffer_id);
        return it == buffers.end() || !it->second.complex;
    }

    std::map<uint64_t, HostTensor> buffers;
    std::vector<std::string> calls;      // hook names in call order
    std::set<std::string> declined;      // hooks that fail
    std::set<uint64_t> logical_buffers;  // what logical_islogical answers true for
    uint64_t next_id = 1000;

private:
    bool refuse(const std::string& hook) {
        calls.push_back(hook);
        return declined.contains(hook);
    }
    const HostTensor* find(const GpuTensorHandle& h) const {
        auto it = buffers.find(h.buffer_id);
        return it == buffers.end() ? nullptr : &it->second;
    }
    HandleResult store(HostTensor t, Shape shape) { return upload(next_id++, std::move(t), std::move(shape)); }
    HandleResult fill(const char* hook, const GpuTensorHandle& h, double v) {
        const HostTensor* t = find(h);
        if (refuse(hook) || !t) return decline(hook);
        return store(HostTensor{std::vector<double>(t->data.size(), v), t->shape}, h.shape);
    }
    HandleResult unary(const char* hook, const GpuTensorHandle& a, const std::function<bool(double)>& op) {
        const HostTensor* t = find(a);
        if (refuse(hook) || !t) return decline(hook);
        HostTensor out{{}, t->shape};
        for (double x : t->data) out.data.push_back(op(x) ? 1.0 : 0.0);
        return store(std::move(out), a.shape);
    }
    HandleResult binary(const char* hook, const GpuTensorHandle& a, const GpuTensorHandle& b,
                        const std::function<bool(double, double)>& op) {
        const HostTensor* x = find(a);
        const HostTensor* y = find(b);
        if (refuse(hook) || !x || !y) return decline(hook);
        const HostTensor& big = x->data.size() >= y->data.size() ? *x : *y;
        HostTensor out{{}, big.shape};
        for (size_t i = 0; i < big.data.size(); ++i) {
            const double l = x->data[x->data.size() == 1 ? 0 : i];
            const double r = y->data[y->data.size() == 1 ? 0 : i];
            out.data.push_back(op(l, r) ? 1.0 : 0.0);
        }
        return store(std::move(out), big.shape == x->shape ? a.shape : b.shape);
    }
};

}  // namespace marvex_runtime::testing
