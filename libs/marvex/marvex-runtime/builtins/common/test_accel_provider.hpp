// Test support: an acceleration provider whose device buffers are host vectors, installed for
// the calling thread while it lives.
#pragma once

#include <cmath>
#include <map>
#include <span>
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
        calls.push_back("free " + std::to_string(h.buffer_id));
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

    // --- Reduction hooks on host buffers. Each call is logged ("reduce_sum_dim 3 1": operation,
    // operand buffers, then the axis); `fail_on[op] = n` fails the n-th call of op (0: every call).
    using Handle = qv::Result<GpuTensorHandle, AccelError>;
    std::vector<std::string> calls;
    std::map<std::string, int> fail_on;
    uint64_t next_id = 1000;

    Handle upload(std::span<const double> data, std::span<const uint64_t> shape) override {
        QV_CHECK(begin("upload", {}, ""));
        return store({{data.begin(), data.end()}, {shape.begin(), shape.end()}});
    }
    Handle fill(std::span<const uint64_t> shape, double value) override {
        QV_CHECK(begin("fill", {}, ""));
        const Shape s(shape.begin(), shape.end());
        return store({std::vector<double>(element_count(s), value), s});
    }
    Handle elem_div(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        QV_CHECK(begin("elem_div", {a, b}, ""));
        HostTensor out = buffers.at(a.buffer_id);
        const HostTensor& d = buffers.at(b.buffer_id);
        for (size_t i = 0; i < out.data.size(); ++i) out.data[i] /= d.data[i];
        return store(std::move(out));
    }
    Handle permute(const GpuTensorHandle& h, std::span<const size_t> order) override {
        QV_CHECK(begin("permute", {h}, join(order)));
        const HostTensor& in = buffers.at(h.buffer_id);
        Shape shape(order.size());
        for (size_t i = 0; i < order.size(); ++i) shape[i] = in.shape[order[i]];
        HostTensor out{std::vector<double>(in.data.size()), shape};
        const std::vector<uint64_t> in_strides = shape_strides(in.shape);
        for (uint64_t k = 0; k < out.data.size(); ++k) {
            uint64_t rest = k, src = 0;
            for (size_t i = 0; i < shape.size(); ++i) {
                src += (rest % shape[i]) * in_strides[order[i]];
                rest /= shape[i];
            }
            out.data[k] = in.data[src];
        }
        return store(std::move(out));
    }
    Handle reshape(const GpuTensorHandle& h, std::span<const uint64_t> shape) override {
        QV_CHECK(begin("reshape", {h}, join(shape)));
        HostTensor out = buffers.at(h.buffer_id);
        out.shape.assign(shape.begin(), shape.end());
        return store(std::move(out));
    }
    Handle reduce_sum(const GpuTensorHandle& h) override { return whole("reduce_sum", h, Op::Sum); }
    Handle reduce_sum_dim(const GpuTensorHandle& h, size_t axis) override {
        return along("reduce_sum_dim", h, {axis}, Op::Sum);
    }
    Handle reduce_prod(const GpuTensorHandle& h) override { return whole("reduce_prod", h, Op::Prod); }
    Handle reduce_prod_dim(const GpuTensorHandle& h, size_t axis) override {
        return along("reduce_prod_dim", h, {axis}, Op::Prod);
    }
    Handle reduce_mean(const GpuTensorHandle& h) override { return whole("reduce_mean", h, Op::Mean); }
    Handle reduce_mean_nd(const GpuTensorHandle& h, std::span<const size_t> axes) override {
        return along("reduce_mean_nd", h, {axes.begin(), axes.end()}, Op::Mean);
    }
    Handle reduce_mean_dim(const GpuTensorHandle& h, size_t axis) override {
        return along("reduce_mean_dim", h, {axis}, Op::Mean);
    }
    Handle map_nan_to_zero(const GpuTensorHandle& h) override {
        QV_CHECK(begin("map_nan_to_zero", {h}, ""));
        HostTensor out = buffers.at(h.buffer_id);
        for (double& x : out.data) x = std::isnan(x) ? 0.0 : x;
        return store(std::move(out));
    }
    Handle not_nan_mask(const GpuTensorHandle& h) override {
        QV_CHECK(begin("not_nan_mask", {h}, ""));
        HostTensor out = buffers.at(h.buffer_id);
        for (double& x : out.data) x = std::isnan(x) ? 0.0 : 1.0;
        return store(std::move(out));
    }

    std::map<uint64_t, HostTensor> buffers;

private:
    enum class Op { Sum, Prod, Mean };

    template <class List>
    static std::string join(const List& items) {
        std::string out;
        for (auto x : items) out += (out.empty() ? "" : ",") + std::to_string(x);
        return out;
    }
    qv::Status<AccelError> begin(const std::string& op, std::vector<GpuTensorHandle> operands, const std::string& arg) {
        std::string line = op;
        for (const GpuTensorHandle& h : operands) line += " " + std::to_string(h.buffer_id);
        if (!arg.empty()) line += " " + arg;
        calls.push_back(line);
        auto it = fail_on.find(op);
        if (it == fail_on.end()) return qv::Ok{};
        if (it->second != 0) {
            if (--it->second != 0) return qv::Ok{};
            fail_on.erase(it);
        }
        return qv::fail(AccelError{op + " failed"});
    }
    Handle store(HostTensor t) {
        const uint64_t id = next_id++;
        Shape shape = t.shape;
        buffers[id] = std::move(t);
        return GpuTensorHandle{std::move(shape), 0, id};
    }
    Handle whole(const std::string& op, const GpuTensorHandle& h, Op kind) {
        std::vector<size_t> axes(buffers.at(h.buffer_id).shape.size());
        for (size_t i = 0; i < axes.size(); ++i) axes[i] = i;
        return reduce(op, h, axes, kind, "");
    }
    Handle along(const std::string& op, const GpuTensorHandle& h, std::vector<size_t> axes, Op kind) {
        return reduce(op, h, axes, kind, join(axes));
    }
    // Plain loops: each output slot folds its elements in storage order.
    Handle reduce(const std::string& op, const GpuTensorHandle& h, const std::vector<size_t>& axes, Op kind,
                  const std::string& arg) {
        QV_CHECK(begin(op, {h}, arg));
        const HostTensor& in = buffers.at(h.buffer_id);
        Shape shape = in.shape;
        for (size_t a : axes) {
            if (a >= shape.size()) return qv::fail(AccelError{op + ": axis out of range"});
            shape[a] = 1;
        }
        const uint64_t slots = element_count(shape);
        std::vector<double> acc(slots, kind == Op::Prod ? 1.0 : 0.0);
        const std::vector<uint64_t> out_strides = shape_strides(shape);
        for (uint64_t k = 0; k < in.data.size(); ++k) {
            uint64_t rest = k, slot = 0;
            for (size_t i = 0; i < in.shape.size(); ++i) {
                if (shape[i] != 1) slot += (rest % in.shape[i]) * out_strides[i];
                rest /= in.shape[i];
            }
            acc[slot] = kind == Op::Prod ? acc[slot] * in.data[k] : acc[slot] + in.data[k];
        }
        if (kind == Op::Mean && slots) {
            const double n = static_cast<double>(in.data.size() / slots);
            for (double& x : acc) x /= n;
        }
        return store({std::move(acc), std::move(shape)});
    }
};

}  // namespace marvex_runtime::testing
