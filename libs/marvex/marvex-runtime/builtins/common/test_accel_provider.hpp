// Test support: an acceleration provider whose device buffers are host vectors, installed for
// the calling thread while it lives. Its hooks log their calls and can be declined or made to fail.
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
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
        QV_CHECK(begin("free", handle_text(h)));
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

    // Every hook below and `free` log their calls: the hook's name, then its buffers as "#id",
    // shapes as "[2, 3]", axes as "0,1" and values, e.g. "ones [2, 3]", "fill_like #7 3",
    // "free #9", "reduce_sum_dim #3 1", "reshape #1000 [12, 1]".
    // A hook named in `declined` answers as a provider without it does (the interface's default);
    // `fail_on[hook] = n` fails the n-th call of the hook (0: every call).
    std::vector<std::string> calls;
    std::set<std::string> declined;
    std::map<std::string, int> fail_on;
    ProviderPrecision native_precision = ProviderPrecision::F64;
    uint64_t next_buffer = 1000;

    // --- Creation hooks.
    DeviceResult upload(const HostTensorView& host) override {
        QV_CHECK(begin("upload", shape_text(host.shape)));
        return store({{host.data.begin(), host.data.end()}, Shape(host.shape.begin(), host.shape.end())});
    }
    DeviceResult zeros(std::span<const uint64_t> shape) override {
        QV_CHECK(begin("zeros", shape_text(shape)));
        return constant(Shape(shape.begin(), shape.end()), 0.0);
    }
    DeviceResult zeros_like(const GpuTensorHandle& p) override {
        QV_CHECK(begin("zeros_like", handle_text(p)));
        return constant(p.shape, 0.0);
    }
    DeviceResult ones(std::span<const uint64_t> shape) override {
        QV_CHECK(begin("ones", shape_text(shape)));
        return constant(Shape(shape.begin(), shape.end()), 1.0);
    }
    DeviceResult ones_like(const GpuTensorHandle& p) override {
        QV_CHECK(begin("ones_like", handle_text(p)));
        return constant(p.shape, 1.0);
    }
    DeviceResult fill(std::span<const uint64_t> shape, double value) override {
        QV_CHECK(begin("fill", shape_text(shape) + " " + number_text(value)));
        return constant(Shape(shape.begin(), shape.end()), value);
    }
    DeviceResult fill_like(const GpuTensorHandle& p, double value) override {
        QV_CHECK(begin("fill_like", handle_text(p) + " " + number_text(value)));
        return constant(p.shape, value);
    }
    DeviceResult eye(std::span<const uint64_t> shape) override {
        QV_CHECK(begin("eye", shape_text(shape)));
        return identity(Shape(shape.begin(), shape.end()));
    }
    DeviceResult eye_like(const GpuTensorHandle& p) override {
        QV_CHECK(begin("eye_like", handle_text(p)));
        return identity(p.shape);
    }
    DeviceResult scalar_add(const GpuTensorHandle& h, double scalar) override {
        QV_CHECK(begin("scalar_add", handle_text(h) + " " + number_text(scalar)));
        auto it = buffers.find(h.buffer_id);
        if (it == buffers.end()) return qv::fail(AccelError{"unknown buffer " + std::to_string(h.buffer_id)});
        HostTensor out{it->second.data, h.shape};
        for (double& x : out.data) x += scalar;
        return store(std::move(out));
    }

    // --- Reduction hooks.
    DeviceResult elem_div(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        QV_CHECK(begin("elem_div", operands_text({a, b}, "")));
        HostTensor out = buffers.at(a.buffer_id);
        const HostTensor& d = buffers.at(b.buffer_id);
        for (size_t i = 0; i < out.data.size(); ++i) out.data[i] /= d.data[i];
        return store(std::move(out));
    }
    DeviceResult permute(const GpuTensorHandle& h, std::span<const size_t> order) override {
        QV_CHECK(begin("permute", operands_text({h}, join(order))));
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
    DeviceResult reshape(const GpuTensorHandle& h, std::span<const uint64_t> shape) override {
        QV_CHECK(begin("reshape", operands_text({h}, shape_text(shape))));
        HostTensor out = buffers.at(h.buffer_id);
        out.shape.assign(shape.begin(), shape.end());
        return store(std::move(out));
    }
    DeviceResult reduce_sum(const GpuTensorHandle& h) override { return whole("reduce_sum", h, Op::Sum); }
    DeviceResult reduce_sum_dim(const GpuTensorHandle& h, size_t axis) override {
        return along("reduce_sum_dim", h, {axis}, Op::Sum);
    }
    DeviceResult reduce_prod(const GpuTensorHandle& h) override { return whole("reduce_prod", h, Op::Prod); }
    DeviceResult reduce_prod_dim(const GpuTensorHandle& h, size_t axis) override {
        return along("reduce_prod_dim", h, {axis}, Op::Prod);
    }
    DeviceResult reduce_mean(const GpuTensorHandle& h) override { return whole("reduce_mean", h, Op::Mean); }
    DeviceResult reduce_mean_nd(const GpuTensorHandle& h, std::span<const size_t> axes) override {
        return along("reduce_mean_nd", h, {axes.begin(), axes.end()}, Op::Mean);
    }
    DeviceResult reduce_mean_dim(const GpuTensorHandle& h, size_t axis) override {
        return along("reduce_mean_dim", h, {axis}, Op::Mean);
    }
    DeviceResult map_nan_to_zero(const GpuTensorHandle& h) override {
        QV_CHECK(begin("map_nan_to_zero", operands_text({h}, "")));
        HostTensor out = buffers.at(h.buffer_id);
        for (double& x : out.data) x = std::isnan(x) ? 0.0 : x;
        return store(std::move(out));
    }
    DeviceResult not_nan_mask(const GpuTensorHandle& h) override {
        QV_CHECK(begin("not_nan_mask", operands_text({h}, "")));
        HostTensor out = buffers.at(h.buffer_id);
        for (double& x : out.data) x = std::isnan(x) ? 0.0 : 1.0;
        return store(std::move(out));
    }

    DeviceResult reduce_nnz(const GpuTensorHandle& h) override { return whole("reduce_nnz", h, Op::Nnz); }
    DeviceResult reduce_nnz_dim(const GpuTensorHandle& h, size_t axis) override {
        return along("reduce_nnz_dim", h, {axis}, Op::Nnz);
    }
    // "reduce_std #1 0 1" (normalisation, NaN mode), "reduce_std_dim #1 1 0 1" (axis first).
    DeviceResult reduce_std(const GpuTensorHandle& h, uint8_t norm, uint8_t nan_mode) override {
        return deviation("reduce_std", h, {}, norm, nan_mode);
    }
    DeviceResult reduce_std_dim(const GpuTensorHandle& h, size_t axis, uint8_t norm, uint8_t nan_mode) override {
        return deviation("reduce_std_dim", h, {axis}, norm, nan_mode);
    }
    DeviceResult elem_mul(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        QV_CHECK(begin("elem_mul", operands_text({a, b}, "")));
        HostTensor out = buffers.at(a.buffer_id);
        const HostTensor& f = buffers.at(b.buffer_id);
        for (size_t i = 0; i < out.data.size(); ++i) out.data[i] *= f.data[i];
        return store(std::move(out));
    }
    DeviceResult reduce_median(const GpuTensorHandle& h) override {
        std::vector<size_t> axes(buffers.at(h.buffer_id).shape.size());
        for (size_t i = 0; i < axes.size(); ++i) axes[i] = i;
        return median("reduce_median", h, axes, "");
    }
    DeviceResult reduce_median_dim(const GpuTensorHandle& h, size_t axis) override {
        return median("reduce_median_dim", h, {axis}, std::to_string(axis));
    }
    // The omit flag is logged as "omitnan" after the axis: "reduce_any_dim #1 0 omitnan".
    DeviceResult reduce_all(const GpuTensorHandle& h, bool omit) override {
        return whole("reduce_all", h, Op::All, flagged("", omit));
    }
    DeviceResult reduce_all_dim(const GpuTensorHandle& h, size_t axis, bool omit) override {
        return reduce("reduce_all_dim", h, {axis}, Op::All, flagged(join(std::vector<size_t>{axis}), omit));
    }
    DeviceResult reduce_any(const GpuTensorHandle& h, bool omit) override {
        return whole("reduce_any", h, omit ? Op::AnyOmit : Op::Any, flagged("", omit));
    }
    DeviceResult reduce_any_dim(const GpuTensorHandle& h, size_t axis, bool omit) override {
        return reduce("reduce_any_dim", h, {axis}, omit ? Op::AnyOmit : Op::Any,
                      flagged(join(std::vector<size_t>{axis}), omit));
    }

    std::map<uint64_t, HostTensor> buffers;

private:
    enum class Op { Sum, Prod, Mean, Nnz, All, Any, AnyOmit };

    static std::string flagged(std::string text, bool omit) {
        if (!omit) return text;
        return text.empty() ? "omitnan" : text + " omitnan";
    }

    // Logs the call, then answers a declined hook with the default's error and a failing one
    // with "<hook> failed".
    qv::Status<AccelError> begin(const std::string& hook, const std::string& operands) {
        calls.push_back(operands.empty() ? hook : hook + " " + operands);
        if (declined.contains(hook)) return AccelProvider::decline(hook);
        auto it = fail_on.find(hook);
        if (it == fail_on.end()) return qv::Ok{};
        if (it->second != 0) {
            if (--it->second != 0) return qv::Ok{};
            fail_on.erase(it);
        }
        return qv::fail(AccelError{hook + " failed"});
    }
    static std::string number_text(double x) {
        std::string s = std::to_string(x);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
        return s;
    }
    static std::string shape_text(std::span<const uint64_t> shape) {
        std::string line = "[";
        for (size_t k = 0; k < shape.size(); ++k) line += (k ? ", " : "") + std::to_string(shape[k]);
        return line + "]";
    }
    static std::string handle_text(const GpuTensorHandle& h) { return "#" + std::to_string(h.buffer_id); }
    template <class List>
    static std::string join(const List& items) {
        std::string out;
        for (auto x : items) out += (out.empty() ? "" : ",") + std::to_string(x);
        return out;
    }
    static std::string operands_text(std::initializer_list<GpuTensorHandle> operands, const std::string& arg) {
        std::string line;
        for (const GpuTensorHandle& h : operands) line += (line.empty() ? "" : " ") + handle_text(h);
        return arg.empty() ? line : line + " " + arg;
    }
    DeviceResult store(HostTensor t) {
        const uint64_t id = next_buffer++;
        Shape shape = t.shape;
        buffers[id] = std::move(t);
        return GpuTensorHandle{std::move(shape), 0, id};
    }
    DeviceResult constant(Shape shape, double value) {
        return store({std::vector<double>(element_count(shape), value), std::move(shape)});
    }
    DeviceResult identity(Shape shape) {
        std::vector<double> data(element_count(shape), 0.0);
        const View2d v = view_2d(shape);
        for (uint64_t p = 0; p < v.pages; ++p) {
            for (uint64_t j = 0; j < std::min(v.rows, v.cols); ++j) data[col_major_index(v, j, j, p)] = 1.0;
        }
        return store({std::move(data), std::move(shape)});
    }
    DeviceResult whole(const std::string& op, const GpuTensorHandle& h, Op kind, const std::string& arg = "") {
        std::vector<size_t> axes(buffers.at(h.buffer_id).shape.size());
        for (size_t i = 0; i < axes.size(); ++i) axes[i] = i;
        return reduce(op, h, axes, kind, arg);
    }
    DeviceResult along(const std::string& op, const GpuTensorHandle& h, std::vector<size_t> axes, Op kind) {
        return reduce(op, h, axes, kind, join(axes));
    }
    // The output slot of input element k: its coordinates with the reduced extents (1 in `out`) dropped.
    static uint64_t slot_of(const Shape& in, const Shape& out, uint64_t k) {
        const std::vector<uint64_t> out_strides = shape_strides(out);
        uint64_t rest = k, slot = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            if (out[i] != 1) slot += (rest % in[i]) * out_strides[i];
            rest /= in[i];
        }
        return slot;
    }
    // Standard deviations by Welford's update in storage order, as the host computes them.
    DeviceResult deviation(const std::string& op, const GpuTensorHandle& h, std::vector<size_t> axes, uint8_t norm,
                           uint8_t nan_mode) {
        std::string arg = op == "reduce_std" ? "" : join(axes) + " ";
        QV_CHECK(begin(op, operands_text({h}, arg + std::to_string(norm) + " " + std::to_string(nan_mode))));
        const HostTensor& in = buffers.at(h.buffer_id);
        if (op == "reduce_std") {
            axes.resize(in.shape.size());
            for (size_t i = 0; i < axes.size(); ++i) axes[i] = i;
        }
        Shape shape = in.shape;
        for (size_t a : axes) shape[a] = 1;
        const uint64_t slots = element_count(shape);
        std::vector<double> count(slots, 0.0), mean(slots, 0.0), m2(slots, 0.0), nan(slots, 0.0);
        for (uint64_t k = 0; k < in.data.size(); ++k) {
            const uint64_t s = slot_of(in.shape, shape, k);
            const double x = in.data[k];
            if (std::isnan(x)) {
                nan[s] = nan_mode == 0 ? 1.0 : nan[s];
                continue;
            }
            count[s] += 1.0;
            const double delta = x - mean[s];
            mean[s] = delta / count[s] + mean[s];
            m2[s] = (x - mean[s]) * delta + m2[s];
        }
        std::vector<double> out(slots);
        for (uint64_t s = 0; s < slots; ++s) {
            const double q = norm == 1 ? m2[s] / count[s] : (count[s] == 1.0 ? 0.0 : m2[s] / (count[s] - 1.0));
            out[s] = (nan[s] != 0.0 || count[s] == 0.0) ? std::nan("") : std::sqrt(q > 0.0 || std::isnan(q) ? q : 0.0);
        }
        return store({std::move(out), std::move(shape)});
    }
    // Each slot's values sorted: NaN when one is NaN, else the middle one or the mean of the middle pair.
    DeviceResult median(const std::string& op, const GpuTensorHandle& h, const std::vector<size_t>& axes,
                        const std::string& arg) {
        QV_CHECK(begin(op, operands_text({h}, arg)));
        const HostTensor& in = buffers.at(h.buffer_id);
        Shape shape = in.shape;
        for (size_t a : axes) shape[a] = 1;
        std::vector<std::vector<double>> slices(element_count(shape));
        for (uint64_t k = 0; k < in.data.size(); ++k) slices[slot_of(in.shape, shape, k)].push_back(in.data[k]);
        std::vector<double> out;
        for (std::vector<double>& v : slices) {
            std::sort(v.begin(), v.end());
            const bool nan = v.empty() || std::any_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
            const size_t m = v.size() / 2;
            out.push_back(nan ? std::nan("") : v.size() % 2 ? v[m] : v[m - 1] * 0.5 + v[m] * 0.5);
        }
        return store({std::move(out), std::move(shape)});
    }
    // Plain loops: each output slot folds its elements in storage order.
    DeviceResult reduce(const std::string& op, const GpuTensorHandle& h, const std::vector<size_t>& axes, Op kind,
                        const std::string& arg) {
        QV_CHECK(begin(op, operands_text({h}, arg)));
        const HostTensor& in = buffers.at(h.buffer_id);
        Shape shape = in.shape;
        for (size_t a : axes) {
            if (a >= shape.size()) return qv::fail(AccelError{op + ": axis out of range"});
            shape[a] = 1;
        }
        const uint64_t slots = element_count(shape);
        std::vector<double> acc(slots, kind == Op::Prod || kind == Op::All ? 1.0 : 0.0);
        for (uint64_t k = 0; k < in.data.size(); ++k) {
            const uint64_t slot = slot_of(in.shape, shape, k);
            const double v = in.data[k];
            switch (kind) {
                case Op::Prod: acc[slot] *= v; break;
                case Op::Nnz: acc[slot] += v != 0.0 ? 1.0 : 0.0; break;
                case Op::All: acc[slot] = acc[slot] != 0.0 && v != 0.0 ? 1.0 : 0.0; break;
                case Op::Any: acc[slot] = acc[slot] != 0.0 || v != 0.0 ? 1.0 : 0.0; break;
                case Op::AnyOmit: acc[slot] = acc[slot] != 0.0 || (v != 0.0 && !std::isnan(v)) ? 1.0 : 0.0; break;
                default: acc[slot] += v;
            }
        }
        if (kind == Op::Mean && slots) {
            const double n = static_cast<double>(in.data.size() / slots);
            for (double& x : acc) x /= n;
        }
        return store({std::move(acc), std::move(shape)});
    }
};

}  // namespace marvex_runtime::testing
