// Test support: an acceleration provider whose device buffers are host vectors, installed for
// the calling thread while it lives.
#pragma once

#include <algorithm>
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
        if (failing.contains("download")) return qv::fail(AccelError{"download failed"});
        auto it = buffers.find(h.buffer_id);
        if (it == buffers.end()) return qv::fail(AccelError{"unknown buffer " + std::to_string(h.buffer_id)});
        return it->second;
    }
    qv::Status<AccelError> free(const GpuTensorHandle& h) override {
        calls.push_back("free(" + std::to_string(h.buffer_id) + ")");
        buffers.erase(h.buffer_id);
        return qv::Ok{};
    }
    uint32_t device_id() const override { return 0; }
    DeviceInfo device_info() const override { return {0, "fake", "test", std::nullopt, std::nullopt}; }
    ProviderPrecision precision() const override { return ProviderPrecision::F64; }
    qv::Result<double, AccelError> read_scalar(const GpuTensorHandle& h, uint64_t i) override {
        auto it = buffers.find(h.buffer_id);
        if (it == buffers.end() || i >= it->second.data.size()) {
            return qv::fail(
                AccelError{"no element " + std::to_string(i) + " in buffer " + std::to_string(h.buffer_id)});
        }
        return it->second.data[i];
    }

    std::map<uint64_t, HostTensor> buffers;

    // Elementwise arithmetic hooks on the host buffers. Every call of these hooks (and of
    // `free`) is logged as "name(args)"; a hook named in `failing` (or "download") answers an
    // error instead, as does a hook given an unknown buffer.
    std::vector<std::string> calls;
    std::set<std::string> failing;

    HandleResult upload(const HostTensor& data) override {
        calls.push_back("upload(" + shape_text(data.shape) + ")");
        if (failing.contains("upload")) return declined_by_test("upload");
        return fresh(data);
    }
    HandleResult repmat(const GpuTensorHandle& h, const std::vector<uint64_t>& factors) override {
        calls.push_back("repmat(" + std::to_string(h.buffer_id) + ", " + shape_text(factors) + ")");
        if (failing.contains("repmat") || !buffers.contains(h.buffer_id)) return declined_by_test("repmat");
        const HostTensor& src = buffers.at(h.buffer_id);
        const size_t n = std::max(src.shape.size(), factors.size());
        Shape in(n, 1), out(n, 1);
        for (size_t d = 0; d < n; ++d) {
            if (d < src.shape.size()) in[d] = src.shape[d];
            out[d] = in[d] * (d < factors.size() ? factors[d] : 1);
        }
        uint64_t total = 1;
        for (uint64_t v : out) total *= v;
        HostTensor r{std::vector<double>(total), out};
        for (uint64_t i = 0; i < total; ++i) {
            uint64_t rest = i, offset = 0, stride = 1;
            for (size_t d = 0; d < n; ++d) {
                offset += (rest % out[d]) % in[d] * stride;
                rest /= out[d];
                stride *= in[d];
            }
            r.data[i] = src.data[offset];
        }
        return fresh(r);
    }
    HandleResult fill_like(const GpuTensorHandle& h, double value) override {
        return scalar_op("fill_like", h, value, [](double, double s) { return s; });
    }
    HandleResult elem_add(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return elem_op("elem_add", a, b, [](double x, double y) { return x + y; });
    }
    HandleResult elem_sub(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return elem_op("elem_sub", a, b, [](double x, double y) { return x - y; });
    }
    HandleResult elem_mul(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return elem_op("elem_mul", a, b, [](double x, double y) { return x * y; });
    }
    HandleResult elem_div(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return elem_op("elem_div", a, b, [](double x, double y) { return x / y; });
    }
    HandleResult elem_pow(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return elem_op("elem_pow", a, b, [](double x, double y) { return std::pow(x, y); });
    }
    HandleResult elem_hypot(const GpuTensorHandle& a, const GpuTensorHandle& b) override {
        return elem_op("elem_hypot", a, b, [](double x, double y) { return std::hypot(x, y); });
    }
    HandleResult scalar_add(const GpuTensorHandle& d, double s) override {
        return scalar_op("scalar_add", d, s, [](double x, double y) { return x + y; });
    }
    HandleResult scalar_sub(const GpuTensorHandle& d, double s) override {
        return scalar_op("scalar_sub", d, s, [](double x, double y) { return x - y; });
    }
    HandleResult scalar_rsub(const GpuTensorHandle& d, double s) override {
        return scalar_op("scalar_rsub", d, s, [](double x, double y) { return y - x; });
    }
    HandleResult scalar_mul(const GpuTensorHandle& d, double s) override {
        return scalar_op("scalar_mul", d, s, [](double x, double y) { return x * y; });
    }
    HandleResult scalar_div(const GpuTensorHandle& d, double s) override {
        return scalar_op("scalar_div", d, s, [](double x, double y) { return x / y; });
    }
    HandleResult scalar_rdiv(const GpuTensorHandle& d, double s) override {
        return scalar_op("scalar_rdiv", d, s, [](double x, double y) { return y / x; });
    }

private:
    uint64_t next_id_ = 1000;

    static std::string shape_text(const std::vector<uint64_t>& s) {
        std::string t = "[";
        for (size_t i = 0; i < s.size(); ++i) t += (i ? "," : "") + std::to_string(s[i]);
        return t + "]";
    }
    static HandleResult declined_by_test(const std::string& hook) { return qv::fail(AccelError{hook + " failed"}); }
    HandleResult fresh(const HostTensor& t) {
        const uint64_t id = next_id_++;
        buffers[id] = t;
        return GpuTensorHandle{t.shape, 0, id};
    }
    HandleResult elem_op(const std::string& name, const GpuTensorHandle& a, const GpuTensorHandle& b,
                         std::function<double(double, double)> f) {
        calls.push_back(name + "(" + std::to_string(a.buffer_id) + ", " + std::to_string(b.buffer_id) + ")");
        if (failing.contains(name) || !buffers.contains(a.buffer_id) || !buffers.contains(b.buffer_id)) {
            return declined_by_test(name);
        }
        const HostTensor& x = buffers.at(a.buffer_id);
        const HostTensor& y = buffers.at(b.buffer_id);
        if (x.data.size() != y.data.size()) return declined_by_test(name);
        HostTensor r{std::vector<double>(x.data.size()), a.shape};
        for (size_t i = 0; i < x.data.size(); ++i) r.data[i] = f(x.data[i], y.data[i]);
        return fresh(r);
    }
    HandleResult scalar_op(const std::string& name, const GpuTensorHandle& d, double s,
                           std::function<double(double, double)> f) {
        std::string arg = std::to_string(s);
        arg.erase(arg.find_last_not_of('0') + 1);
        if (arg.back() == '.') arg.pop_back();
        calls.push_back(name + "(" + std::to_string(d.buffer_id) + ", " + arg + ")");
        if (failing.contains(name) || !buffers.contains(d.buffer_id)) return declined_by_test(name);
        const HostTensor& x = buffers.at(d.buffer_id);
        HostTensor r{std::vector<double>(x.data.size()), d.shape};
        for (size_t i = 0; i < x.data.size(); ++i) r.data[i] = f(x.data[i], s);
        return fresh(r);
    }
};

}  // namespace marvex_runtime::testing
