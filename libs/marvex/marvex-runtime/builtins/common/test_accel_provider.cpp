// The fake acceleration provider's hooks, compiled once for every test binary that uses it.
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marvex_runtime::testing {

ThreadFakeProvider::ThreadFakeProvider() { set_thread_accel_provider(this); }

ThreadFakeProvider::~ThreadFakeProvider() { set_thread_accel_provider(nullptr); }

GpuTensorHandle ThreadFakeProvider::upload(uint64_t id, HostTensor data, Shape shape) {
    buffers[id] = std::move(data);
    return GpuTensorHandle{std::move(shape), 0, id};
}

qv::Result<HostTensor, AccelError> ThreadFakeProvider::download(const GpuTensorHandle& h) {
    QV_CHECK(answer("download"));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    return it->second;
}

qv::Status<AccelError> ThreadFakeProvider::free(const GpuTensorHandle& h) {
    QV_CHECK(begin("free", handle_text(h)));
    buffers.erase(h.buffer_id);
    return qv::Ok{};
}

uint32_t ThreadFakeProvider::device_id() const { return 0; }

DeviceInfo ThreadFakeProvider::device_info() const { return info; }

ProviderPrecision ThreadFakeProvider::precision() const { return native_precision; }

qv::Result<double, AccelError> ThreadFakeProvider::read_scalar(const GpuTensorHandle& h, uint64_t i) {
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end() || i >= it->second.data.size()) {
        return qv::fail(
            AccelError{"no element " + std::to_string(i) + " in buffer " + std::to_string(h.buffer_id)});
    }
    return it->second.data[i];
}

DeviceResult ThreadFakeProvider::upload(const HostTensorView& host) {
    QV_CHECK(begin("upload", shape_text(host.shape)));
    return store({{host.data.begin(), host.data.end()}, Shape(host.shape.begin(), host.shape.end())});
}

DeviceResult ThreadFakeProvider::zeros(std::span<const uint64_t> shape) {
    QV_CHECK(begin("zeros", shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), 0.0);
}

DeviceResult ThreadFakeProvider::zeros_like(const GpuTensorHandle& p) {
    QV_CHECK(begin("zeros_like", handle_text(p)));
    return constant(p.shape, 0.0);
}

DeviceResult ThreadFakeProvider::ones(std::span<const uint64_t> shape) {
    QV_CHECK(begin("ones", shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), 1.0);
}

DeviceResult ThreadFakeProvider::ones_like(const GpuTensorHandle& p) {
    QV_CHECK(begin("ones_like", handle_text(p)));
    return constant(p.shape, 1.0);
}

DeviceResult ThreadFakeProvider::fill(std::span<const uint64_t> shape, double value) {
    QV_CHECK(begin("fill", shape_text(shape) + " " + number_text(value)));
    return constant(Shape(shape.begin(), shape.end()), value);
}

DeviceResult ThreadFakeProvider::fill_like(const GpuTensorHandle& p, double value) {
    QV_CHECK(begin("fill_like", handle_text(p) + " " + number_text(value)));
    return constant(p.shape, value);
}

DeviceResult ThreadFakeProvider::eye(std::span<const uint64_t> shape) {
    QV_CHECK(begin("eye", shape_text(shape)));
    return identity(Shape(shape.begin(), shape.end()));
}

DeviceResult ThreadFakeProvider::eye_like(const GpuTensorHandle& p) {
    QV_CHECK(begin("eye_like", handle_text(p)));
    return identity(p.shape);
}

DeviceResult ThreadFakeProvider::repmat(const GpuTensorHandle& h, std::span<const uint64_t> factors) {
    QV_CHECK(begin("repmat", operands_text({h}, shape_text(factors))));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    const HostTensor& src = it->second;
    const size_t n = std::max(src.shape.size(), factors.size());
    Shape in(n, 1), out(n, 1);
    for (size_t d = 0; d < n; ++d) {
        if (d < src.shape.size()) in[d] = src.shape[d];
        out[d] = in[d] * (d < factors.size() ? factors[d] : 1);
    }
    HostTensor r{std::vector<double>(element_count(out)), out};
    for (uint64_t i = 0; i < r.data.size(); ++i) {
        uint64_t rest = i, offset = 0, stride = 1;
        for (size_t d = 0; d < n; ++d) {
            offset += (rest % out[d]) % in[d] * stride;
            rest /= out[d];
            stride *= in[d];
        }
        r.data[i] = src.data[offset];
    }
    return store(std::move(r));
}

DeviceResult ThreadFakeProvider::elem_add(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_add", a, b, [](double x, double y) { return x + y; });
}

DeviceResult ThreadFakeProvider::elem_sub(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_sub", a, b, [](double x, double y) { return x - y; });
}

DeviceResult ThreadFakeProvider::elem_mul(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_mul", a, b, [](double x, double y) { return x * y; });
}

DeviceResult ThreadFakeProvider::elem_div(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_div", a, b, [](double x, double y) { return x / y; });
}

DeviceResult ThreadFakeProvider::elem_pow(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_pow", a, b, [](double x, double y) { return std::pow(x, y); });
}

DeviceResult ThreadFakeProvider::elem_hypot(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_hypot", a, b, [](double x, double y) { return std::hypot(x, y); });
}

DeviceResult ThreadFakeProvider::scalar_add(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_add", h, s, [](double x, double y) { return x + y; });
}

DeviceResult ThreadFakeProvider::scalar_sub(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_sub", h, s, [](double x, double y) { return x - y; });
}

DeviceResult ThreadFakeProvider::scalar_rsub(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_rsub", h, s, [](double x, double y) { return y - x; });
}

DeviceResult ThreadFakeProvider::scalar_mul(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_mul", h, s, [](double x, double y) { return x * y; });
}

DeviceResult ThreadFakeProvider::scalar_div(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_div", h, s, [](double x, double y) { return x / y; });
}

DeviceResult ThreadFakeProvider::scalar_rdiv(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_rdiv", h, s, [](double x, double y) { return y / x; });
}

DeviceResult ThreadFakeProvider::random_uniform(std::span<const uint64_t> shape) {
    QV_CHECK(begin("random_uniform", shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), uniform_value);
}

DeviceResult ThreadFakeProvider::random_uniform_like(const GpuTensorHandle& p) {
    QV_CHECK(begin("random_uniform_like", handle_text(p)));
    return constant(p.shape, uniform_value);
}

DeviceResult ThreadFakeProvider::random_integer_range(int64_t lower, int64_t upper, std::span<const uint64_t> shape) {
    QV_CHECK(begin("random_integer_range",
                   std::to_string(lower) + " " + std::to_string(upper) + " " + shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), static_cast<double>(lower));
}

DeviceResult ThreadFakeProvider::random_integer_like(const GpuTensorHandle& p, int64_t lower, int64_t upper) {
    QV_CHECK(begin("random_integer_like",
                   handle_text(p) + " " + std::to_string(lower) + " " + std::to_string(upper)));
    return constant(p.shape, static_cast<double>(lower));
}

DeviceResult ThreadFakeProvider::random_normal(std::span<const uint64_t> shape) {
    QV_CHECK(begin("random_normal", shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), uniform_value);
}

DeviceResult ThreadFakeProvider::random_normal_like(const GpuTensorHandle& p) {
    QV_CHECK(begin("random_normal_like", handle_text(p)));
    return constant(p.shape, uniform_value);
}

DeviceResult ThreadFakeProvider::random_permutation_like(const GpuTensorHandle& p, uint64_t n, uint64_t k) {
    QV_CHECK(begin("random_permutation_like", handle_text(p) + " " + std::to_string(n) + " " + std::to_string(k)));
    std::vector<double> data(k);
    for (uint64_t i = 0; i < k; ++i) data[i] = static_cast<double>(i + 1);
    return store({std::move(data), {1, k}});
}

DeviceResult ThreadFakeProvider::random_exponential(double mu, std::span<const uint64_t> shape) {
    QV_CHECK(begin("random_exponential", number_text(mu) + " " + shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), mu);
}

DeviceResult ThreadFakeProvider::random_normal_scaled(double mu, double sigma, std::span<const uint64_t> shape) {
    QV_CHECK(begin("random_normal_scaled", number_text(mu) + " " + number_text(sigma) + " " + shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), mu);
}

DeviceResult ThreadFakeProvider::random_uniform_range(double a, double b, std::span<const uint64_t> shape) {
    QV_CHECK(begin("random_uniform_range", number_text(a) + " " + number_text(b) + " " + shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), a);
}

qv::Status<AccelError> ThreadFakeProvider::set_rng_state(uint64_t state) {
    QV_CHECK(begin("set_rng_state", std::to_string(state)));
    rng_state = state;
    return qv::Ok{};
}

DeviceResult ThreadFakeProvider::unary_abs(const GpuTensorHandle& h) {
    return unary_op("unary_abs", h, [](double x) { return std::fabs(x); });
}

DeviceResult ThreadFakeProvider::unary_sign(const GpuTensorHandle& h) {
    return unary_op("unary_sign", h, [](double x) { return double((x > 0) - (x < 0)); });
}

DeviceResult ThreadFakeProvider::unary_angle(const GpuTensorHandle& h) {
    return unary_op("unary_angle", h, [](double x) { return std::atan2(0.0, x); });
}

DeviceResult ThreadFakeProvider::unary_conj(const GpuTensorHandle& h) {
    return unary_op("unary_conj", h, [](double x) { return x; });
}

DeviceResult ThreadFakeProvider::unary_real(const GpuTensorHandle& h) {
    return unary_op("unary_real", h, [](double x) { return x; });
}

DeviceResult ThreadFakeProvider::unary_imag(const GpuTensorHandle& h) {
    return unary_op("unary_imag", h, [](double x) { return 0.0; });
}

DeviceResult ThreadFakeProvider::unary_exp(const GpuTensorHandle& h) {
    return unary_op("unary_exp", h, [](double x) { return std::exp(x); });
}

DeviceResult ThreadFakeProvider::unary_expm1(const GpuTensorHandle& h) {
    return unary_op("unary_expm1", h, [](double x) { return std::expm1(x); });
}

DeviceResult ThreadFakeProvider::unary_log(const GpuTensorHandle& h) {
    return unary_op("unary_log", h, [](double x) { return std::log(x); });
}

DeviceResult ThreadFakeProvider::unary_log2(const GpuTensorHandle& h) {
    return unary_op("unary_log2", h, [](double x) { return std::log2(x); });
}

DeviceResult ThreadFakeProvider::unary_log10(const GpuTensorHandle& h) {
    return unary_op("unary_log10", h, [](double x) { return std::log10(x); });
}

DeviceResult ThreadFakeProvider::unary_log1p(const GpuTensorHandle& h) {
    return unary_op("unary_log1p", h, [](double x) { return std::log1p(x); });
}

DeviceResult ThreadFakeProvider::unary_sqrt(const GpuTensorHandle& h) {
    return unary_op("unary_sqrt", h, [](double x) { return std::sqrt(x); });
}

DeviceResult ThreadFakeProvider::unary_pow2(const GpuTensorHandle& h) {
    return unary_op("unary_pow2", h, [](double x) { return std::exp2(x); });
}

DeviceResult ThreadFakeProvider::unary_nextpow2(const GpuTensorHandle& h) {
    return unary_op("unary_nextpow2", h, [](double x) { return x == 0 ? 0.0 : std::ceil(std::log2(std::fabs(x))); });
}

DeviceResult ThreadFakeProvider::unary_gamma(const GpuTensorHandle& h) {
    return unary_op("unary_gamma", h, [](double x) { return std::tgamma(x); });
}

DeviceResult ThreadFakeProvider::unary_factorial(const GpuTensorHandle& h) {
    return unary_op("unary_factorial", h, [](double x) { return std::tgamma(x + 1); });
}

DeviceResult ThreadFakeProvider::unary_double(const GpuTensorHandle& h) {
    return unary_op("unary_double", h, [](double x) { return x; });
}

DeviceResult ThreadFakeProvider::unary_single(const GpuTensorHandle& h) {
    return unary_op("unary_single", h, [](double x) { return double(float(x)); });
}

DeviceResult ThreadFakeProvider::pow2_scale(const GpuTensorHandle& f, const GpuTensorHandle& e) {
    return elem_op("pow2_scale", f, e, [](double x, double y) { return x * std::exp2(y); });
}

DeviceResult ThreadFakeProvider::reduce_min(const GpuTensorHandle& h) {
    QV_CHECK(begin("reduce_min", handle_text(h)));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    double m = std::numeric_limits<double>::infinity();
    for (double x : it->second.data) m = std::isnan(x) || std::isnan(m) ? std::nan("") : std::min(m, x);
    return store({{m}, {1, 1}});
}

DeviceResult ThreadFakeProvider::unary_sin(const GpuTensorHandle& h) {
    return unary_op("unary_sin", h, [](double x) { return std::sin(x); });
}

DeviceResult ThreadFakeProvider::unary_cos(const GpuTensorHandle& h) {
    return unary_op("unary_cos", h, [](double x) { return std::cos(x); });
}

DeviceResult ThreadFakeProvider::unary_tan(const GpuTensorHandle& h) {
    return unary_op("unary_tan", h, [](double x) { return std::tan(x); });
}

DeviceResult ThreadFakeProvider::unary_asin(const GpuTensorHandle& h) {
    return unary_op("unary_asin", h, [](double x) { return std::asin(x); });
}

DeviceResult ThreadFakeProvider::unary_acos(const GpuTensorHandle& h) {
    return unary_op("unary_acos", h, [](double x) { return std::acos(x); });
}

DeviceResult ThreadFakeProvider::unary_atan(const GpuTensorHandle& h) {
    return unary_op("unary_atan", h, [](double x) { return std::atan(x); });
}

DeviceResult ThreadFakeProvider::unary_sinh(const GpuTensorHandle& h) {
    return unary_op("unary_sinh", h, [](double x) { return std::sinh(x); });
}

DeviceResult ThreadFakeProvider::unary_cosh(const GpuTensorHandle& h) {
    return unary_op("unary_cosh", h, [](double x) { return std::cosh(x); });
}

DeviceResult ThreadFakeProvider::unary_tanh(const GpuTensorHandle& h) {
    return unary_op("unary_tanh", h, [](double x) { return std::tanh(x); });
}

DeviceResult ThreadFakeProvider::unary_asinh(const GpuTensorHandle& h) {
    return unary_op("unary_asinh", h, [](double x) { return std::asinh(x); });
}

DeviceResult ThreadFakeProvider::unary_acosh(const GpuTensorHandle& h) {
    return unary_op("unary_acosh", h, [](double x) { return std::acosh(x); });
}

DeviceResult ThreadFakeProvider::unary_atanh(const GpuTensorHandle& h) {
    return unary_op("unary_atanh", h, [](double x) { return std::atanh(x); });
}

DeviceResult ThreadFakeProvider::unary_floor(const GpuTensorHandle& h) {
    return unary_op("unary_floor", h, [](double x) { return std::floor(x); });
}

DeviceResult ThreadFakeProvider::unary_fix(const GpuTensorHandle& h) {
    return unary_op("unary_fix", h, [](double x) { return std::trunc(x); });
}

DeviceResult ThreadFakeProvider::unary_ceil(const GpuTensorHandle& h) {
    return unary_op("unary_ceil", h, [](double x) { return std::ceil(x); });
}

DeviceResult ThreadFakeProvider::unary_round(const GpuTensorHandle& h) {
    return unary_op("unary_round", h, [](double x) { return std::round(x); });
}

DeviceResult ThreadFakeProvider::elem_atan2(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_atan2", a, b, [](double y, double x) { return std::atan2(y, x); });
}

DeviceResult ThreadFakeProvider::linspace(double start, double stop, uint64_t count) {
    QV_CHECK(begin("linspace", number_text(start) + " " + number_text(stop) + " " + std::to_string(count)));
    std::vector<double> data(count);
    const double step = count > 1 ? (stop - start) / static_cast<double>(count - 1) : 0.0;
    for (uint64_t k = 0; k < count; ++k) data[k] = static_cast<double>(k) * step + start;
    if (count > 0) data[count - 1] = stop;
    return store({std::move(data), {1, count}});
}

DeviceResult ThreadFakeProvider::peaks(uint64_t n) {
    QV_CHECK(begin("peaks", std::to_string(n)));
    return constant({n, n}, peaks_value);
}

DeviceResult ThreadFakeProvider::peaks_xy(const GpuTensorHandle& x, const GpuTensorHandle& y) {
    QV_CHECK(begin("peaks_xy", operands_text({x, y}, "")));
    auto it = buffers.find(x.buffer_id);
    if (it == buffers.end()) return unknown(x);
    return constant(it->second.shape, peaks_value);
}

DeviceResult ThreadFakeProvider::reduce_max(const GpuTensorHandle& h) {
    QV_CHECK(begin("reduce_max", handle_text(h)));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    double m = -std::numeric_limits<double>::infinity();
    for (double x : it->second.data) m = std::isnan(x) || std::isnan(m) ? std::nan("") : std::max(m, x);
    return store({{m}, {1, 1}});
}

DeviceResult ThreadFakeProvider::permute(const GpuTensorHandle& h, std::span<const size_t> order) {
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

DeviceResult ThreadFakeProvider::reshape(const GpuTensorHandle& h, std::span<const uint64_t> shape) {
    QV_CHECK(begin("reshape", operands_text({h}, shape_text(shape))));
    HostTensor out = buffers.at(h.buffer_id);
    out.shape.assign(shape.begin(), shape.end());
    return store(std::move(out));
}

DeviceResult ThreadFakeProvider::circshift(const GpuTensorHandle& h, std::span<const int64_t> shifts) {
    QV_CHECK(begin("circshift", operands_text({h}, join(shifts))));
    const HostTensor& in = buffers.at(h.buffer_id);
    HostTensor out{std::vector<double>(in.data.size()), in.shape};
    const std::vector<uint64_t> strides = shape_strides(in.shape);
    for (uint64_t k = 0; k < in.data.size(); ++k) {
        uint64_t rest = k, dst = 0;
        for (size_t i = 0; i < in.shape.size(); ++i) {
            const int64_t n = static_cast<int64_t>(in.shape[i]);
            const int64_t s = static_cast<int64_t>(rest % in.shape[i]);
            const int64_t shift = i < shifts.size() ? shifts[i] % n : 0;
            dst += static_cast<uint64_t>(((s + shift) % n + n) % n) * strides[i];
            rest /= in.shape[i];
        }
        out.data[dst] = in.data[k];
    }
    return store(std::move(out));
}

qv::Result<DeviceFindResult, AccelError> ThreadFakeProvider::find(const GpuTensorHandle& h, std::optional<uint64_t> limit, bool last) {
    QV_CHECK(begin("find", operands_text({h}, (limit ? std::to_string(*limit) : "-") + (last ? " last" : " first"))));
    const HostTensor& in = buffers.at(h.buffer_id);
    const uint64_t rows = in.shape.empty() || in.shape[0] == 0 ? 1 : in.shape[0];
    std::vector<double> idx, r, c, v;
    for (uint64_t n = 0; n < in.data.size() && (!limit || idx.size() < *limit); ++n) {
        const uint64_t k = last ? in.data.size() - 1 - n : n;
        if (in.data[k] == 0.0) continue;
        idx.push_back(double(k + 1));
        r.push_back(double(k % rows + 1));
        c.push_back(double(k / rows + 1));
        v.push_back(in.data[k]);
    }
    const uint64_t m = idx.size();
    DeviceFindResult out{QV_TRY(store({idx, {m, 1}})), QV_TRY(store({r, {m, 1}})), QV_TRY(store({c, {m, 1}})), {}};
    if (find_values) out.values = QV_TRY(store({v, {m, 1}}));
    return out;
}

bool ThreadFakeProvider::supports_ind2sub() { return ind2sub_supported; }

qv::Result<std::vector<GpuTensorHandle>, AccelError> ThreadFakeProvider::ind2sub(std::span<const uint64_t> sizes, std::span<const uint64_t> strides, const GpuTensorHandle& h, uint64_t, uint64_t, std::span<const uint64_t> index_shape) {
    QV_CHECK(begin("ind2sub", shape_text(sizes) + " " + handle_text(h)));
    const HostTensor& in = buffers.at(h.buffer_id);
    std::vector<GpuTensorHandle> out;
    for (size_t k = 0; k < sizes.size(); ++k) {
        HostTensor t{{}, Shape(index_shape.begin(), index_shape.end())};
        for (double x : in.data) t.data.push_back(double((uint64_t(x) - 1) / strides[k] % sizes[k] + 1));
        out.push_back(QV_TRY(store(std::move(t))));
    }
    return out;
}

DeviceResult ThreadFakeProvider::sub2ind(std::span<const uint64_t> sizes, std::span<const uint64_t> strides, std::span<const GpuTensorHandle> subs, std::span<const uint8_t> scalar, uint64_t count, std::span<const uint64_t> out_shape) {
    std::string line = shape_text(sizes);
    for (const GpuTensorHandle& s : subs) line += " " + handle_text(s);
    QV_CHECK(begin("sub2ind", line + " " + join(scalar) + " " + std::to_string(count)));
    std::vector<double> out(count, 1.0);
    for (size_t k = 0; k < subs.size(); ++k) {
        const HostTensor& in = buffers.at(subs[k].buffer_id);
        for (uint64_t p = 0; p < count; ++p) out[p] += (in.data[scalar[k] ? 0 : p] - 1) * double(strides[k]);
    }
    return store({std::move(out), Shape(out_shape.begin(), out_shape.end())});
}

DeviceResult ThreadFakeProvider::reduce_sum(const GpuTensorHandle& h) { return whole("reduce_sum", h, Op::Sum); }

DeviceResult ThreadFakeProvider::reduce_sum_dim(const GpuTensorHandle& h, size_t axis) {
    return along("reduce_sum_dim", h, {axis}, Op::Sum);
}

DeviceResult ThreadFakeProvider::reduce_prod(const GpuTensorHandle& h) { return whole("reduce_prod", h, Op::Prod); }

DeviceResult ThreadFakeProvider::reduce_prod_dim(const GpuTensorHandle& h, size_t axis) {
    return along("reduce_prod_dim", h, {axis}, Op::Prod);
}

DeviceResult ThreadFakeProvider::reduce_mean(const GpuTensorHandle& h) { return whole("reduce_mean", h, Op::Mean); }

DeviceResult ThreadFakeProvider::reduce_mean_nd(const GpuTensorHandle& h, std::span<const size_t> axes) {
    return along("reduce_mean_nd", h, {axes.begin(), axes.end()}, Op::Mean);
}

DeviceResult ThreadFakeProvider::reduce_mean_dim(const GpuTensorHandle& h, size_t axis) {
    return along("reduce_mean_dim", h, {axis}, Op::Mean);
}

DeviceResult ThreadFakeProvider::map_nan_to_zero(const GpuTensorHandle& h) {
    QV_CHECK(begin("map_nan_to_zero", operands_text({h}, "")));
    HostTensor out = buffers.at(h.buffer_id);
    for (double& x : out.data) x = std::isnan(x) ? 0.0 : x;
    return store(std::move(out));
}

DeviceResult ThreadFakeProvider::not_nan_mask(const GpuTensorHandle& h) {
    QV_CHECK(begin("not_nan_mask", operands_text({h}, "")));
    HostTensor out = buffers.at(h.buffer_id);
    for (double& x : out.data) x = std::isnan(x) ? 0.0 : 1.0;
    return store(std::move(out));
}

SortResult ThreadFakeProvider::sort_dim(const GpuTensorHandle& h, size_t dim, bool descending, uint8_t method) {
    QV_CHECK(begin("sort_dim", operands_text({h}, std::to_string(dim) + " " + (descending ? "descend" : "ascend") +
                                                      " " + std::to_string(method))));
    if (!sorted) return AccelProvider::decline("sort_dim");
    return *sorted;
}

SortResult ThreadFakeProvider::sortrows(const GpuTensorHandle& h, std::span<const SortRowsColumn> columns, uint8_t method) {
    std::string list;
    for (const SortRowsColumn& c : columns) list += (list.empty() ? "" : ",") + std::string(c.descending ? "-" : "") + std::to_string(c.index);
    QV_CHECK(begin("sortrows", operands_text({h}, list + " " + std::to_string(method))));
    if (!sorted) return AccelProvider::decline("sortrows");
    return *sorted;
}

SetHostResult ThreadFakeProvider::unique(const GpuTensorHandle& h, const UniqueOptions& o) {
    QV_CHECK(begin("unique", operands_text({h}, set_options_text(o.rows, o.order, o.occurrence))));
    if (!set_answer) return AccelProvider::decline("unique");
    return *set_answer;
}

SetHostResult ThreadFakeProvider::union_(const GpuTensorHandle& a, const GpuTensorHandle& b, const UnionOptions& o) {
    QV_CHECK(begin("union", operands_text({a, b}, set_options_text(o.rows, o.order, 0))));
    if (!set_answer) return AccelProvider::decline("union");
    return *set_answer;
}

SetHostResult ThreadFakeProvider::setdiff(const GpuTensorHandle& a, const GpuTensorHandle& b, const SetdiffOptions& o) {
    QV_CHECK(begin("setdiff", operands_text({a, b}, set_options_text(o.rows, o.order, 0))));
    if (!set_answer) return AccelProvider::decline("setdiff");
    return *set_answer;
}

IsMemberResult ThreadFakeProvider::ismember(const GpuTensorHandle& a, const GpuTensorHandle& b, const IsMemberOptions& o) {
    QV_CHECK(begin("ismember", operands_text({a, b}, set_options_text(o.rows, 0, 0))));
    if (!member_answer) return AccelProvider::decline("ismember");
    return *member_answer;
}

std::string ThreadFakeProvider::set_options_text(bool rows, uint8_t order, uint8_t occurrence) {
    std::string s = rows ? "rows" : "";
    if (order == 1) s += s.empty() ? "stable" : " stable";
    if (occurrence == 1) s += s.empty() ? "last" : " last";
    return s;
}

DeviceResult ThreadFakeProvider::elem_eq(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_eq", a, b, [](double x, double y) { return double(x == y); });
}

DeviceResult ThreadFakeProvider::elem_ne(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_ne", a, b, [](double x, double y) { return double(x != y); });
}

DeviceResult ThreadFakeProvider::elem_lt(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_lt", a, b, [](double x, double y) { return double(x < y); });
}

DeviceResult ThreadFakeProvider::elem_le(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_le", a, b, [](double x, double y) { return double(x <= y); });
}

DeviceResult ThreadFakeProvider::elem_gt(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_gt", a, b, [](double x, double y) { return double(x > y); });
}

DeviceResult ThreadFakeProvider::elem_ge(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_ge", a, b, [](double x, double y) { return double(x >= y); });
}

DeviceResult ThreadFakeProvider::logical_and(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("logical_and", a, b, [](double x, double y) { return double(x != 0 && y != 0); });
}

DeviceResult ThreadFakeProvider::logical_or(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("logical_or", a, b, [](double x, double y) { return double(x != 0 || y != 0); });
}

DeviceResult ThreadFakeProvider::logical_xor(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("logical_xor", a, b, [](double x, double y) { return double((x != 0) != (y != 0)); });
}

DeviceResult ThreadFakeProvider::logical_not(const GpuTensorHandle& h) {
    return unary_op("logical_not", h, [](double x) { return double(x == 0); });
}

DeviceResult ThreadFakeProvider::logical_isinf(const GpuTensorHandle& h) {
    return unary_op("logical_isinf", h, [](double x) { return double(std::isinf(x)); });
}

DeviceResult ThreadFakeProvider::logical_isfinite(const GpuTensorHandle& h) {
    return unary_op("logical_isfinite", h, [](double x) { return double(std::isfinite(x)); });
}

qv::Result<bool, AccelError> ThreadFakeProvider::logical_islogical(const GpuTensorHandle& h) {
    QV_CHECK(begin("logical_islogical", handle_text(h)));
    return logical_buffers.contains(h.buffer_id);
}

qv::Result<bool, AccelError> ThreadFakeProvider::logical_isreal(const GpuTensorHandle& h) {
    QV_CHECK(begin("logical_isreal", handle_text(h)));
    auto it = buffers.find(h.buffer_id);
    return it == buffers.end() || !it->second.complex;
}

DeviceResult ThreadFakeProvider::diff_dim(const GpuTensorHandle& h, uint64_t order, size_t axis) {
    QV_CHECK(begin("diff_dim", operands_text({h}, std::to_string(order) + " " + std::to_string(axis))));
    HostTensor cur = buffers.at(h.buffer_id);
    if (axis >= cur.shape.size()) return qv::fail(AccelError{"diff_dim: axis out of range"});
    for (uint64_t step = 0; step < order && cur.shape[axis] > 0; ++step) {
        Shape shape = cur.shape;
        shape[axis] -= 1;
        const std::vector<uint64_t> in_strides = shape_strides(cur.shape);
        std::vector<double> out(element_count(shape));
        for (uint64_t k = 0; k < out.size(); ++k) {
            uint64_t rest = k, src = 0;
            for (size_t i = 0; i < shape.size(); ++i) {
                src += (rest % shape[i]) * in_strides[i];
                rest /= shape[i];
            }
            out[k] = cur.data[src + in_strides[axis]] - cur.data[src];
        }
        cur = {std::move(out), std::move(shape)};
    }
    return store(std::move(cur));
}

DeviceResult ThreadFakeProvider::cumsum_scan(const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan) {
    return scan("cumsum_scan", h, axis, reverse, omit_nan, Op::Sum);
}

DeviceResult ThreadFakeProvider::cumprod_scan(const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan) {
    return scan("cumprod_scan", h, axis, reverse, omit_nan, Op::Prod);
}

DevicePairResult ThreadFakeProvider::cummax_scan(const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan) {
    return extremum_scan("cummax_scan", h, axis, reverse, omit_nan, true);
}

DevicePairResult ThreadFakeProvider::cummin_scan(const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan) {
    return extremum_scan("cummin_scan", h, axis, reverse, omit_nan, false);
}

DeviceResult ThreadFakeProvider::elem_max(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_max", a, b, [](double x, double y) { return std::isnan(x) || x >= y ? x : y; });
}

DeviceResult ThreadFakeProvider::elem_min(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_min", a, b, [](double x, double y) { return std::isnan(x) || x <= y ? x : y; });
}

DeviceResult ThreadFakeProvider::scalar_max(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_max", h, s, [](double x, double y) { return std::isnan(x) || x >= y ? x : y; });
}

DeviceResult ThreadFakeProvider::scalar_min(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_min", h, s, [](double x, double y) { return std::isnan(x) || x <= y ? x : y; });
}

DevicePairResult ThreadFakeProvider::reduce_max_dim(const GpuTensorHandle& h, size_t axis) {
    return extremum_along("reduce_max_dim", h, axis, true);
}

DevicePairResult ThreadFakeProvider::reduce_min_dim(const GpuTensorHandle& h, size_t axis) {
    return extremum_along("reduce_min_dim", h, axis, false);
}

DeviceResult ThreadFakeProvider::gradient_dim(const GpuTensorHandle& h, size_t axis, double spacing) {
    QV_CHECK(begin("gradient_dim", operands_text({h}, std::to_string(axis) + " " + number_text(spacing))));
    const HostTensor& in = buffers.at(h.buffer_id);
    if (axis >= in.shape.size()) return qv::fail(AccelError{"gradient_dim: axis out of range"});
    HostTensor out{std::vector<double>(in.data.size(), 0.0), in.shape};
    const uint64_t len = in.shape[axis], step = shape_strides(in.shape)[axis];
    for (uint64_t p = 0; p < in.data.size() && len > 1; ++p) {
        const uint64_t k = (p / step) % len;
        const double* x = in.data.data();
        out.data[p] = k == 0         ? (x[p + step] - x[p]) / spacing
                      : k == len - 1 ? (x[p] - x[p - step]) / spacing
                                     : (x[p + step] - x[p - step]) / (spacing + spacing);
    }
    return store(std::move(out));
}

DeviceResult ThreadFakeProvider::reduce_nnz(const GpuTensorHandle& h) { return whole("reduce_nnz", h, Op::Nnz); }

DeviceResult ThreadFakeProvider::reduce_nnz_dim(const GpuTensorHandle& h, size_t axis) {
    return along("reduce_nnz_dim", h, {axis}, Op::Nnz);
}

DeviceResult ThreadFakeProvider::reduce_std(const GpuTensorHandle& h, uint8_t norm, uint8_t nan_mode) {
    return deviation("reduce_std", h, {}, norm, nan_mode);
}

DeviceResult ThreadFakeProvider::reduce_std_dim(const GpuTensorHandle& h, size_t axis, uint8_t norm, uint8_t nan_mode) {
    return deviation("reduce_std_dim", h, {axis}, norm, nan_mode);
}

DeviceResult ThreadFakeProvider::reduce_median(const GpuTensorHandle& h) {
    std::vector<size_t> axes(buffers.at(h.buffer_id).shape.size());
    for (size_t i = 0; i < axes.size(); ++i) axes[i] = i;
    return median("reduce_median", h, axes, "");
}

DeviceResult ThreadFakeProvider::reduce_median_dim(const GpuTensorHandle& h, size_t axis) {
    return median("reduce_median_dim", h, {axis}, std::to_string(axis));
}

DeviceResult ThreadFakeProvider::reduce_all(const GpuTensorHandle& h, bool omit) {
    return whole("reduce_all", h, Op::All, flagged("", omit));
}

DeviceResult ThreadFakeProvider::reduce_all_dim(const GpuTensorHandle& h, size_t axis, bool omit) {
    return reduce("reduce_all_dim", h, {axis}, Op::All, flagged(join(std::vector<size_t>{axis}), omit));
}

DeviceResult ThreadFakeProvider::reduce_any(const GpuTensorHandle& h, bool omit) {
    return whole("reduce_any", h, omit ? Op::AnyOmit : Op::Any, flagged("", omit));
}

DeviceResult ThreadFakeProvider::reduce_any_dim(const GpuTensorHandle& h, size_t axis, bool omit) {
    return reduce("reduce_any_dim", h, {axis}, omit ? Op::AnyOmit : Op::Any,
                  flagged(join(std::vector<size_t>{axis}), omit));
}

DeviceResult ThreadFakeProvider::cat(std::span<const GpuTensorHandle> inputs, uint64_t dim) {
    std::string text;
    for (const GpuTensorHandle& h : inputs) text += handle_text(h) + " ";
    QV_CHECK(begin("cat", text + std::to_string(dim)));
    size_t rank = dim;
    for (const GpuTensorHandle& h : inputs) rank = std::max(rank, buffers.at(h.buffer_id).shape.size());
    Shape out(rank, 1);
    std::vector<Shape> shapes;
    for (const GpuTensorHandle& h : inputs) {
        Shape s = buffers.at(h.buffer_id).shape;
        s.resize(rank, 1);
        shapes.push_back(s);
    }
    out = shapes[0];
    out[dim - 1] = 0;
    for (const Shape& s : shapes) out[dim - 1] += s[dim - 1];
    HostTensor r{{}, out};
    for (uint64_t k = 0; k < element_count(out); ++k) {
        Shape sub = subscripts(k, out);
        size_t which = 0;
        while (sub[dim - 1] >= shapes[which][dim - 1]) sub[dim - 1] -= shapes[which++][dim - 1];
        r.data.push_back(buffers.at(inputs[which].buffer_id).data[offset(sub, shapes[which])]);
    }
    return store(std::move(r));
}

DeviceResult ThreadFakeProvider::covariance(const GpuTensorHandle& x, const std::optional<GpuTensorHandle>& y,
                                            const std::optional<GpuTensorHandle>& weights,
                                            const CovarianceOptions& options) {
    auto opt = [](const std::optional<GpuTensorHandle>& h) { return h ? handle_text(*h) : std::string("-"); };
    QV_CHECK(begin("covariance", handle_text(x) + " " + opt(y) + " " + opt(weights) + " " +
                                     std::to_string(options.normalization) + " " + std::to_string(options.reserved) +
                                     " " + std::to_string(options.rows)));
    auto columns = [this](const GpuTensorHandle& h) {
        const Shape& s = buffers.at(h.buffer_id).shape;
        return s.size() < 2 ? uint64_t{1} : s[1];
    };
    const uint64_t m = columns(x) + (y ? columns(*y) : 0);
    return constant(Shape{m, m}, 0.0);
}

DeviceResult ThreadFakeProvider::corrcoef(const GpuTensorHandle& x, const CorrcoefOptions& options) {
    QV_CHECK(begin("corrcoef", handle_text(x) + " " + std::to_string(options.normalization) + " " +
                                   std::to_string(options.rows)));
    const Shape& s = buffers.at(x.buffer_id).shape;
    const uint64_t m = s.size() < 2 ? 1 : s[1];
    return constant(Shape{m, m}, 0.0);
}

DeviceResult ThreadFakeProvider::flip(const GpuTensorHandle& h, std::span<const size_t> axes) {
    QV_CHECK(begin("flip", operands_text({h}, join(axes))));
    const HostTensor& in = buffers.at(h.buffer_id);
    HostTensor r{{}, in.shape};
    for (uint64_t k = 0; k < in.data.size(); ++k) {
        Shape sub = subscripts(k, in.shape);
        for (size_t a : axes) {
            if (a < sub.size()) sub[a] = in.shape[a] - 1 - sub[a];
        }
        r.data.push_back(in.data[offset(sub, in.shape)]);
    }
    return store(std::move(r));
}

DeviceResult ThreadFakeProvider::tril(const GpuTensorHandle& h, int64_t k) { return triangle("tril", h, k, true); }

DeviceResult ThreadFakeProvider::triu(const GpuTensorHandle& h, int64_t k) { return triangle("triu", h, k, false); }

DeviceResult ThreadFakeProvider::kron(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    QV_CHECK(begin("kron", operands_text({a, b}, "")));
    HostTensor x = buffers.at(a.buffer_id), y = buffers.at(b.buffer_id);
    const size_t n = std::max<size_t>({x.shape.size(), y.shape.size(), 1});
    x.shape.resize(n, 1);
    y.shape.resize(n, 1);
    Shape out(n);
    for (size_t i = 0; i < n; ++i) out[i] = x.shape[i] * y.shape[i];
    HostTensor r{std::vector<double>(element_count(out)), out};
    for (uint64_t i = 0; i < x.data.size(); ++i) {
        for (uint64_t j = 0; j < y.data.size(); ++j) {
            Shape s = subscripts(i, x.shape), t = subscripts(j, y.shape), o(n);
            for (size_t d = 0; d < n; ++d) o[d] = s[d] * y.shape[d] + t[d];
            r.data[offset(o, out)] = x.data[i] * y.data[j];
        }
    }
    return store(std::move(r));
}

namespace {
uint64_t rows_of(const Shape& s) { return s.empty() ? 1 : s[0]; }
uint64_t cols_of(const Shape& s) { return s.size() < 2 ? 1 : s[1]; }
std::string dim_text(std::optional<uint64_t> dim) { return dim ? std::to_string(*dim) : "-"; }
}  // namespace

DeviceResult ThreadFakeProvider::matmul(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    QV_CHECK(begin("matmul", operands_text({a, b}, "")));
    const HostTensor& x = buffers.at(a.buffer_id);
    const HostTensor& y = buffers.at(b.buffer_id);
    const uint64_t m = rows_of(x.shape), k = cols_of(x.shape), n = cols_of(y.shape);
    if (rows_of(y.shape) != k) return qv::fail(AccelError{"matmul: inner dimensions differ"});
    HostTensor r{std::vector<double>(m * n), {m, n}};
    for (uint64_t j = 0; j < n; ++j) {
        for (uint64_t i = 0; i < m; ++i) {
            double s = 0.0;
            for (uint64_t p = 0; p < k; ++p) s += x.data[i + p * m] * y.data[p + j * k];
            r.data[i + j * m] = s;
        }
    }
    return store(std::move(r));
}

DeviceResult ThreadFakeProvider::pagefun(const PagefunRequest& request) {
    QV_CHECK(begin("pagefun", operands_text({request.inputs.at(0), request.inputs.at(1)}, shape_text(request.output_shape))));
    const HostTensor& x = buffers.at(request.inputs[0].buffer_id);
    const HostTensor& y = buffers.at(request.inputs[1].buffer_id);
    const uint64_t m = request.output_shape.at(0), n = request.output_shape.at(1);
    const uint64_t k = cols_of(request.inputs[0].shape);
    const uint64_t pages = element_count(request.page_dims);
    HostTensor r{std::vector<double>(m * n * pages), request.output_shape};
    for (uint64_t p = 0; p < pages; ++p) {
        uint64_t rest = p, pa = 0, pb = 0, sa = 1, sb = 1;
        for (size_t d = 0; d < request.page_dims.size(); ++d) {
            const uint64_t c = rest % request.page_dims[d], da = request.input_page_dims[0][d],
                           db = request.input_page_dims[1][d];
            rest /= request.page_dims[d];
            pa += (da == 1 ? 0 : c) * sa;
            pb += (db == 1 ? 0 : c) * sb;
            sa *= std::max<uint64_t>(da, 1);
            sb *= std::max<uint64_t>(db, 1);
        }
        for (uint64_t j = 0; j < n; ++j)
            for (uint64_t i = 0; i < m; ++i) {
                double s = 0.0;
                for (uint64_t q = 0; q < k; ++q) s += x.data[pa * m * k + i + q * m] * y.data[pb * k * n + q + j * k];
                r.data[p * m * n + i + j * m] = s;
            }
    }
    return store(std::move(r));
}

DeviceResult ThreadFakeProvider::transpose(const GpuTensorHandle& h) {
    QV_CHECK(begin("transpose", handle_text(h)));
    const HostTensor& x = buffers.at(h.buffer_id);
    const uint64_t m = rows_of(x.shape), n = cols_of(x.shape);
    HostTensor r{std::vector<double>(x.data.size()), {n, m}};
    for (uint64_t j = 0; j < n; ++j)
        for (uint64_t i = 0; i < m; ++i) r.data[j + i * n] = x.data[i + j * m];
    return store(std::move(r));
}

qv::Result<ThreadFakeProvider::Lanes, AccelError> ThreadFakeProvider::lanes(const std::string& hook,
                                                                          const HostTensor& a, const HostTensor& b,
                                                                          std::optional<uint64_t> dim,
                                                                          bool extent_three) {
    if (a.shape != b.shape) return qv::fail(AccelError{hook + ": operands differ in size"});
    Lanes l{a.shape};
    uint64_t d = dim.value_or(0);
    for (size_t i = 0; !dim && i < l.shape.size(); ++i) {
        if (extent_three ? l.shape[i] == 3 : l.shape[i] != 1) d = i + 1;
        if (d) break;
    }
    if (d == 0 && extent_three) return qv::fail(AccelError{hook + ": no dimension of extent 3"});
    d = std::max<uint64_t>(d, 1);
    for (size_t i = 0; i < l.shape.size(); ++i) {
        if (i + 1 < d) l.before *= l.shape[i];
        if (i + 1 == d) l.n = l.shape[i];
        if (i + 1 > d) l.after *= l.shape[i];
    }
    if (extent_three && l.n != 3) return qv::fail(AccelError{hook + ": dimension of extent other than 3"});
    if (!extent_three && d <= l.shape.size()) l.shape[d - 1] = 1;
    return l;
}

DeviceResult ThreadFakeProvider::dot(const GpuTensorHandle& a, const GpuTensorHandle& b,
                                     std::optional<uint64_t> dim) {
    QV_CHECK(begin("dot", operands_text({a, b}, dim_text(dim))));
    const HostTensor& x = buffers.at(a.buffer_id);
    const HostTensor& y = buffers.at(b.buffer_id);
    const Lanes l = QV_TRY(lanes("dot", x, y, dim, false));
    HostTensor r{std::vector<double>(l.before * l.after), l.shape};
    for (uint64_t j = 0; j < l.after; ++j) {
        for (uint64_t k = 0; k < l.before; ++k) {
            double s = 0.0;
            for (uint64_t t = 0; t < l.n; ++t) {
                const uint64_t at = j * l.before * l.n + k + t * l.before;
                s += x.data[at] * y.data[at];
            }
            r.data[j * l.before + k] = s;
        }
    }
    return store(std::move(r));
}

DeviceResult ThreadFakeProvider::cross(const GpuTensorHandle& a, const GpuTensorHandle& b,
                                       std::optional<uint64_t> dim) {
    QV_CHECK(begin("cross", operands_text({a, b}, dim_text(dim))));
    const HostTensor& x = buffers.at(a.buffer_id);
    const HostTensor& y = buffers.at(b.buffer_id);
    const Lanes l = QV_TRY(lanes("cross", x, y, dim, true));
    HostTensor r{std::vector<double>(x.data.size()), x.shape};
    for (uint64_t j = 0; j < l.after; ++j) {
        for (uint64_t k = 0; k < l.before; ++k) {
            const uint64_t i = j * 3 * l.before + k, s = l.before;
            r.data[i] = x.data[i + s] * y.data[i + 2 * s] - x.data[i + 2 * s] * y.data[i + s];
            r.data[i + s] = x.data[i + 2 * s] * y.data[i] - x.data[i] * y.data[i + 2 * s];
            r.data[i + 2 * s] = x.data[i] * y.data[i + s] - x.data[i + s] * y.data[i];
        }
    }
    return store(std::move(r));
}

DeviceResult ThreadFakeProvider::diag_extract(const GpuTensorHandle& h, int64_t offset) {
    QV_CHECK(begin("diag_extract", handle_text(h) + " " + std::to_string(offset)));
    const HostTensor& x = buffers.at(h.buffer_id);
    const int64_t m = static_cast<int64_t>(rows_of(x.shape)), n = static_cast<int64_t>(cols_of(x.shape));
    std::vector<double> d;
    for (int64_t i = std::max<int64_t>(0, -offset); i < m && i + offset < n; ++i) d.push_back(x.data[i + (i + offset) * m]);
    const uint64_t count = d.size();
    return store({std::move(d), {count, 1}});
}

Shape ThreadFakeProvider::subscripts(uint64_t k, const Shape& shape) {
    Shape sub(shape.size());
    for (size_t d = 0; d < shape.size(); ++d) {
        sub[d] = shape[d] ? k % shape[d] : 0;
        k = shape[d] ? k / shape[d] : k;
    }
    return sub;
}

uint64_t ThreadFakeProvider::offset(const Shape& sub, const Shape& shape) {
    uint64_t at = 0, stride = 1;
    for (size_t d = 0; d < shape.size(); ++d) {
        at += sub[d] * stride;
        stride *= shape[d];
    }
    return at;
}

DeviceResult ThreadFakeProvider::triangle(const std::string& hook, const GpuTensorHandle& h, int64_t k, bool lower) {
    QV_CHECK(begin(hook, handle_text(h) + " " + std::to_string(k)));
    HostTensor r = buffers.at(h.buffer_id);
    const uint64_t rows = r.shape.empty() ? 1 : r.shape[0];
    const uint64_t cols = r.shape.size() < 2 ? 1 : r.shape[1];
    for (uint64_t i = 0; i < r.data.size(); ++i) {
        const int64_t row = static_cast<int64_t>(i % rows), col = static_cast<int64_t>(i / rows % cols);
        if (lower ? col - row > k : col - row < k) r.data[i] = 0.0;
    }
    return store(std::move(r));
}

std::string ThreadFakeProvider::scan_text(size_t axis, bool reverse, bool omit_nan) {
    std::string arg = std::to_string(axis);
    if (reverse) arg += " reverse";
    if (omit_nan) arg += " omitnan";
    return arg;
}

DevicePairResult ThreadFakeProvider::extremum_scan(const std::string& op, const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan, bool is_max) {
    QV_CHECK(begin(op, operands_text({h}, scan_text(axis, reverse, omit_nan))));
    HostTensor m = buffers.at(h.buffer_id);
    if (axis >= m.shape.size()) return qv::fail(AccelError{op + ": axis out of range"});
    HostTensor idx{std::vector<double>(m.data.size()), m.shape};
    const uint64_t len = m.shape[axis], step = shape_strides(m.shape)[axis];
    const double nan = std::nan("");
    for (uint64_t start = 0; start < m.data.size(); ++start) {
        if ((start / step) % len != 0) continue;
        double best = nan, pos = nan;
        bool stuck = false;
        for (uint64_t n = 0; n < len; ++n) {
            const uint64_t k = reverse ? len - 1 - n : n;
            const double x = m.data[start + step * k];
            if (!stuck && std::isnan(x) && !omit_nan) {
                stuck = true;
                best = nan;
                pos = static_cast<double>(k + 1);
            } else if (!stuck && !std::isnan(x) && (std::isnan(pos) || (is_max ? x > best : x < best))) {
                best = x;
                pos = static_cast<double>(k + 1);
            }
            m.data[start + step * k] = best;
            idx.data[start + step * k] = pos;
        }
    }
    GpuTensorHandle values = QV_TRY(store(std::move(m)));
    GpuTensorHandle indices = QV_TRY(store(std::move(idx)));
    return std::pair{values, indices};
}

DevicePairResult ThreadFakeProvider::extremum_along(const std::string& op, const GpuTensorHandle& h, size_t axis, bool is_max) {
    QV_CHECK(begin(op, operands_text({h}, std::to_string(axis))));
    const HostTensor& in = buffers.at(h.buffer_id);
    if (axis >= in.shape.size()) return qv::fail(AccelError{op + ": axis out of range"});
    Shape out_shape = in.shape;
    out_shape[axis] = 1;
    const uint64_t len = in.shape[axis], step = shape_strides(in.shape)[axis];
    HostTensor m{{}, out_shape}, idx{{}, out_shape};
    for (uint64_t start = 0; start < in.data.size(); ++start) {
        if ((start / step) % len != 0) continue;
        double best = in.data[start], pos = 1;
        for (uint64_t k = 1; k < len && !std::isnan(best); ++k) {
            const double x = in.data[start + step * k];
            if (std::isnan(x) || (is_max ? x > best : x < best)) best = x, pos = static_cast<double>(k + 1);
        }
        m.data.push_back(best);
        idx.data.push_back(pos);
    }
    GpuTensorHandle values = QV_TRY(store(std::move(m)));
    GpuTensorHandle indices = QV_TRY(store(std::move(idx)));
    return std::pair{values, indices};
}

std::string ThreadFakeProvider::flagged(std::string text, bool omit) {
    if (!omit) return text;
    return text.empty() ? "omitnan" : text + " omitnan";
}

DeviceResult ThreadFakeProvider::scan(const std::string& op, const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan, Op kind) {
    QV_CHECK(begin(op, operands_text({h}, scan_text(axis, reverse, omit_nan))));
    HostTensor out = buffers.at(h.buffer_id);
    if (axis >= out.shape.size()) return qv::fail(AccelError{op + ": axis out of range"});
    const std::vector<uint64_t> strides = shape_strides(out.shape);
    const uint64_t len = out.shape[axis], step = strides[axis];
    for (uint64_t start = 0; start < out.data.size(); ++start) {
        if ((start / step) % len != 0) continue;  // not the first element of a lane
        double acc = kind == Op::Prod ? 1.0 : 0.0;
        for (uint64_t n = 0; n < len; ++n) {
            double& x = out.data[start + step * (reverse ? len - 1 - n : n)];
            if (std::isnan(x) && omit_nan) {
                x = acc;
                continue;
            }
            acc = kind == Op::Prod ? acc * x : acc + x;
            x = acc;
        }
    }
    return store(std::move(out));
}

qv::Status<AccelError> ThreadFakeProvider::begin(const std::string& hook, const std::string& operands) {
    calls.push_back(operands.empty() ? hook : hook + " " + operands);
    return answer(hook);
}

qv::Status<AccelError> ThreadFakeProvider::answer(const std::string& hook) {
    if (declined.contains(hook)) return AccelProvider::decline(hook);
    auto it = fail_on.find(hook);
    if (it == fail_on.end()) return qv::Ok{};
    if (it->second != 0) {
        if (--it->second != 0) return qv::Ok{};
        fail_on.erase(it);
    }
    return qv::fail(AccelError{hook + " failed"});
}

std::string ThreadFakeProvider::number_text(double x) {
    std::string s = std::to_string(x);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string ThreadFakeProvider::shape_text(std::span<const uint64_t> shape) {
    std::string line = "[";
    for (size_t k = 0; k < shape.size(); ++k) line += (k ? ", " : "") + std::to_string(shape[k]);
    return line + "]";
}

std::string ThreadFakeProvider::handle_text(const GpuTensorHandle& h) { return "#" + std::to_string(h.buffer_id); }

std::string ThreadFakeProvider::operands_text(std::initializer_list<GpuTensorHandle> operands, const std::string& arg) {
    std::string line;
    for (const GpuTensorHandle& h : operands) line += (line.empty() ? "" : " ") + handle_text(h);
    return arg.empty() ? line : line + " " + arg;
}

DeviceResult ThreadFakeProvider::store(HostTensor t) {
    const uint64_t id = next_buffer++;
    Shape shape = t.shape;
    buffers[id] = std::move(t);
    return GpuTensorHandle{std::move(shape), 0, id};
}

qv::Failure<AccelError> ThreadFakeProvider::unknown(const GpuTensorHandle& h) {
    return qv::fail(AccelError{"unknown buffer " + std::to_string(h.buffer_id)});
}

DeviceResult ThreadFakeProvider::elem_op(const std::string& hook, const GpuTensorHandle& a, const GpuTensorHandle& b, const std::function<double(double, double)>& f) {
    QV_CHECK(begin(hook, operands_text({a, b}, "")));
    auto ia = buffers.find(a.buffer_id), ib = buffers.find(b.buffer_id);
    if (ia == buffers.end()) return unknown(a);
    if (ib == buffers.end()) return unknown(b);
    const HostTensor& x = ia->second;
    const HostTensor& y = ib->second;
    if (x.data.size() != y.data.size()) return qv::fail(AccelError{hook + ": operand sizes differ"});
    HostTensor out{std::vector<double>(x.data.size()), a.shape};
    for (size_t i = 0; i < x.data.size(); ++i) out.data[i] = f(x.data[i], y.data[i]);
    return store(std::move(out));
}

DeviceResult ThreadFakeProvider::scalar_op(const std::string& hook, const GpuTensorHandle& h, double s, const std::function<double(double, double)>& f) {
    QV_CHECK(begin(hook, handle_text(h) + " " + number_text(s)));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    HostTensor out{it->second.data, h.shape};
    for (double& x : out.data) x = f(x, s);
    return store(std::move(out));
}

DeviceResult ThreadFakeProvider::unary_op(const std::string& hook, const GpuTensorHandle& h, const std::function<double(double)>& f) {
    QV_CHECK(begin(hook, handle_text(h)));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    HostTensor out{it->second.data, h.shape};
    for (double& x : out.data) x = f(x);
    return store(std::move(out));
}

DeviceResult ThreadFakeProvider::constant(Shape shape, double value) {
    return store({std::vector<double>(element_count(shape), value), std::move(shape)});
}

DeviceResult ThreadFakeProvider::identity(Shape shape) {
    std::vector<double> data(element_count(shape), 0.0);
    const View2d v = view_2d(shape);
    for (uint64_t p = 0; p < v.pages; ++p) {
        for (uint64_t j = 0; j < std::min(v.rows, v.cols); ++j) data[col_major_index(v, j, j, p)] = 1.0;
    }
    return store({std::move(data), std::move(shape)});
}

DeviceResult ThreadFakeProvider::whole(const std::string& op, const GpuTensorHandle& h, Op kind, const std::string& arg) {
    std::vector<size_t> axes(buffers.at(h.buffer_id).shape.size());
    for (size_t i = 0; i < axes.size(); ++i) axes[i] = i;
    return reduce(op, h, axes, kind, arg);
}

DeviceResult ThreadFakeProvider::along(const std::string& op, const GpuTensorHandle& h, std::vector<size_t> axes, Op kind) {
    return reduce(op, h, axes, kind, join(axes));
}

uint64_t ThreadFakeProvider::slot_of(const Shape& in, const Shape& out, uint64_t k) {
    const std::vector<uint64_t> out_strides = shape_strides(out);
    uint64_t rest = k, slot = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        if (out[i] != 1) slot += (rest % in[i]) * out_strides[i];
        rest /= in[i];
    }
    return slot;
}

DeviceResult ThreadFakeProvider::deviation(const std::string& op, const GpuTensorHandle& h, std::vector<size_t> axes, uint8_t norm, uint8_t nan_mode) {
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

DeviceResult ThreadFakeProvider::median(const std::string& op, const GpuTensorHandle& h, const std::vector<size_t>& axes, const std::string& arg) {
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

DeviceResult ThreadFakeProvider::reduce(const std::string& op, const GpuTensorHandle& h, const std::vector<size_t>& axes, Op kind, const std::string& arg) {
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

// --- Fourier and signal hooks.

DeviceResult ThreadFakeProvider::dft_along(const std::string& hook, const GpuTensorHandle& h,
                                           std::optional<uint64_t> length, size_t dim, bool inverse) {
    QV_CHECK(begin(hook, operands_text({h}, (length ? std::to_string(*length) : "-") + " " + std::to_string(dim))));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    const HostTensor& in = it->second;
    Shape shape = in.shape;
    if (shape.size() <= dim) shape.resize(dim + 1, 1);
    const uint64_t extent = shape[dim], n = length.value_or(extent);
    uint64_t inner = 1, outer = 1;
    for (size_t k = 0; k < shape.size(); ++k) (k < dim ? inner : outer) *= k == dim ? 1 : shape[k];
    const auto element = [&](uint64_t i) {
        return in.complex ? std::complex<double>(in.data[2 * i], in.data[2 * i + 1]) : std::complex<double>(in.data[i]);
    };
    shape[dim] = n;
    HostTensor out{std::vector<double>(2 * n * inner * outer), shape, true};
    const double sign = inverse ? 1.0 : -1.0;
    for (uint64_t o = 0; o < outer; ++o)
        for (uint64_t i = 0; i < inner; ++i)
            for (uint64_t k = 0; k < n; ++k) {
                std::complex<double> acc;
                for (uint64_t j = 0; j < std::min(n, extent); ++j)
                    acc += element(o * extent * inner + i + j * inner) *
                           std::polar(1.0, sign * 2 * M_PI * static_cast<double>(j * k % n) / static_cast<double>(n));
                if (inverse) acc /= static_cast<double>(n);
                const uint64_t p = o * n * inner + i + k * inner;
                out.data[2 * p] = acc.real();
                out.data[2 * p + 1] = acc.imag();
            }
    return store(std::move(out));
}

DeviceResult ThreadFakeProvider::fft_dim(const GpuTensorHandle& h, std::optional<uint64_t> length, size_t dim) {
    return dft_along("fft_dim", h, length, dim, false);
}

DeviceResult ThreadFakeProvider::ifft_dim(const GpuTensorHandle& h, std::optional<uint64_t> length, size_t dim) {
    return dft_along("ifft_dim", h, length, dim, true);
}

DeviceResult ThreadFakeProvider::fft_extract_real(const GpuTensorHandle& h) {
    QV_CHECK(begin("fft_extract_real", handle_text(h)));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    HostTensor out{{}, it->second.shape};
    const size_t step = it->second.complex ? 2 : 1;
    for (size_t i = 0; i < it->second.data.size(); i += step) out.data.push_back(it->second.data[i]);
    return store(std::move(out));
}

DeviceResult ThreadFakeProvider::unary_sinc(const GpuTensorHandle& h) {
    if (declined.contains("unary_sinc")) {
        calls.push_back("unary_sinc " + handle_text(h));
        return AccelProvider::unary_sinc(h);
    }
    return unary_op("unary_sinc", h, [](double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); });
}

DeviceResult ThreadFakeProvider::conv1d(const GpuTensorHandle& signal, const GpuTensorHandle& kernel, bool column,
                                        uint8_t shape) {
    QV_CHECK(begin("conv1d", operands_text({signal, kernel}, (column ? "column " : "row ") + std::to_string(shape))));
    auto ia = buffers.find(signal.buffer_id), ib = buffers.find(kernel.buffer_id);
    if (ia == buffers.end()) return unknown(signal);
    if (ib == buffers.end()) return unknown(kernel);
    const std::vector<double>&a = ia->second.data, &b = ib->second.data;
    std::vector<double> full(a.size() + b.size() - 1);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) full[i + j] += a[i] * b[j];
    size_t start = 0, count = full.size();
    if (shape == 1) start = (b.size() - 1) / 2, count = a.size();
    if (shape == 2) start = b.size() - 1, count = a.size() + 1 - b.size();
    std::vector<double> kept(full.begin() + static_cast<ptrdiff_t>(start),
                             full.begin() + static_cast<ptrdiff_t>(start + count));
    return store({std::move(kept), column ? Shape{count, 1} : Shape{1, count}});
}

DeviceResult ThreadFakeProvider::conv2d(const GpuTensorHandle& input, const GpuTensorHandle& kernel, uint8_t shape) {
    QV_CHECK(begin("conv2d", operands_text({input, kernel}, std::to_string(shape))));
    auto ix = buffers.find(input.buffer_id), ik = buffers.find(kernel.buffer_id);
    if (ix == buffers.end()) return unknown(input);
    if (ik == buffers.end()) return unknown(kernel);
    const HostTensor &x = ix->second, &k = ik->second;
    const uint64_t xr = x.shape[0], xc = x.data.size() / std::max<uint64_t>(xr, 1);
    const uint64_t kr = k.shape[0], kc = k.data.size() / std::max<uint64_t>(kr, 1);
    const uint64_t fr = xr + kr - 1, fc = xc + kc - 1;
    std::vector<double> full(fr * fc);
    for (uint64_t l = 0; l < xc; ++l)
        for (uint64_t t = 0; t < xr; ++t)
            for (uint64_t i = 0; i < kc; ++i)
                for (uint64_t q = 0; q < kr; ++q) full[(t + q) + (l + i) * fr] += x.data[t + l * xr] * k.data[q + i * kr];
    uint64_t r0 = 0, c0 = 0, rows = fr, cols = fc;
    if (shape == 1) r0 = (kr - 1) / 2, c0 = (kc - 1) / 2, rows = xr, cols = xc;
    if (shape == 2) r0 = kr - 1, c0 = kc - 1, rows = xr + 1 - kr, cols = xc + 1 - kc;
    std::vector<double> kept;
    for (uint64_t c = 0; c < cols; ++c)
        for (uint64_t r = 0; r < rows; ++r) kept.push_back(full[(r0 + r) + (c0 + c) * fr]);
    return store({std::move(kept), Shape{rows, cols}});
}

qv::Result<IirFilterResult, AccelError> ThreadFakeProvider::iir_filter(const GpuTensorHandle& b,
                                                                      const GpuTensorHandle& a,
                                                                      const GpuTensorHandle& x,
                                                                      const IirFilterOptions& options) {
    const std::string zi = options.zi ? "zi=" + handle_text(*options.zi) : "zi=-";
    QV_CHECK(begin("iir_filter", operands_text({b, a, x}, zi + " dim=" + std::to_string(options.dim))));
    auto ib = buffers.find(b.buffer_id), ia = buffers.find(a.buffer_id), ix = buffers.find(x.buffer_id);
    if (ib == buffers.end()) return unknown(b);
    if (ia == buffers.end()) return unknown(a);
    if (ix == buffers.end()) return unknown(x);
    const uint64_t order = std::max(ib->second.data.size(), ia->second.data.size());
    IirFilterResult r{.output = QV_TRY(store(ix->second)), .final_state = std::nullopt};
    if (iir_final_state) r.final_state = QV_TRY(constant(Shape{order - 1, 1}, 0.0));
    return r;
}

DeviceResult ThreadFakeProvider::window(const std::string& hook, uint64_t n, bool periodic) {
    QV_CHECK(begin(hook, std::to_string(n) + (periodic ? " periodic" : " symmetric")));
    return constant(Shape{n, 1}, 1.0);
}

DeviceResult ThreadFakeProvider::hann_window(uint64_t n, bool periodic) { return window("hann_window", n, periodic); }

DeviceResult ThreadFakeProvider::hamming_window(uint64_t n, bool periodic) {
    return window("hamming_window", n, periodic);
}

DeviceResult ThreadFakeProvider::blackman_window(uint64_t n, bool periodic) {
    return window("blackman_window", n, periodic);
}

}  // namespace marvex_runtime::testing
