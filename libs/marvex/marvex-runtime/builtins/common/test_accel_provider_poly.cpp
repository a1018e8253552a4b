// The fake acceleration provider's polynomial hooks: Horner evaluation, integration, derivatives and a
// stand-in fit on host vectors.
#include <algorithm>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing {

// Coefficients run from the highest power down, which is the order Horner's scheme needs. With
// coefficients [1, 2, 3] and z = 2, acc goes 1, 4, 11. An empty coefficient list leaves every
// result at 0.
DeviceResult ThreadFakeProvider::polyval(const GpuTensorHandle& coefficients, const GpuTensorHandle& points,
                                         const ProviderPolyvalOptions& options) {
    const std::string mu =
        options.mu ? "mu=" + number_text(options.mu->first) + "," + number_text(options.mu->second) : "";
    QV_CHECK(begin("polyval", operands_text({coefficients, points}, mu)));
    auto ic = buffers.find(coefficients.buffer_id);
    if (ic == buffers.end()) return unknown(coefficients);
    auto ix = buffers.find(points.buffer_id);
    if (ix == buffers.end()) return unknown(points);
    const std::vector<double> c = ic->second.data;
    // Starts as a copy of the points, so the loop can overwrite values in place while the stored
    // input stays unchanged and the result keeps the points' shape.
    HostTensor out{ix->second.data, ix->second.shape};
    for (double& x : out.data) {
        // With mu = (3, 2), a point of 5 is evaluated at z = (5 - 3) / 2 = 1.
        const double z = options.mu ? (x - options.mu->first) / options.mu->second : x;
        double acc = 0.0;
        for (double ck : c) acc = acc * z + ck;
        x = acc;
    }
    return store(std::move(out));
}

DeviceResult ThreadFakeProvider::polyint(const GpuTensorHandle& coefficients, double constant) {
    QV_CHECK(begin("polyint", operands_text({coefficients}, "k=" + number_text(constant))));
    auto ic = buffers.find(coefficients.buffer_id);
    if (ic == buffers.end()) return unknown(coefficients);
    const std::vector<double>& c = ic->second.data;
    std::vector<double> r;
    // Entry j carries power size - 1 - j, so integrating divides it by size - j. [3, 2, 1] becomes
    // [1, 1, 1], and the constant is then appended as the power-zero term.
    for (size_t j = 0; j < c.size(); ++j) r.push_back(c[j] / static_cast<double>(c.size() - j));
    r.push_back(constant);
    // Orientation follows the input, but a 1x1 input counts as a row, so its integral is 1x2.
    const bool column = ic->second.shape.size() >= 1 && ic->second.shape[0] > 1;
    // Must be built before r is moved into the stored tensor, since it reads r.size().
    Shape shape = column ? Shape{r.size(), 1} : Shape{1, r.size()};
    return store({std::move(r), std::move(shape)});
}

}  // namespace marvex_runtime::testing

namespace marvex_runtime::testing {

namespace {

// Differentiates highest-power-first coefficients: [3, 2, 1] gives [6, 2]. Constant and empty
// input both yield {0.0}, so callers always get at least one coefficient to pass to conv.
std::vector<double> derivative(const std::vector<double>& p) {
    if (p.size() < 2) return {0.0};
    std::vector<double> d;
    // Comparing k + 1 with the size drops the constant term without an unsigned subtraction in the
    // loop bound.
    for (size_t k = 0; k + 1 < p.size(); ++k) d.push_back(p[k] * static_cast<double>(p.size() - 1 - k));
    return d;
}

// Polynomial multiplication by convolution: [1, 2] and [1, 3] give [1, 5, 6].
std::vector<double> conv(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
    return out;
}

// a + sign * b, aligned at their ends.
std::vector<double> combine(const std::vector<double>& a, const std::vector<double>& b, double sign) {
    std::vector<double> out(std::max(a.size(), b.size()), 0.0);
    // The offset pads the shorter operand with leading zeros so equal powers meet: [1, 2, 3] plus
    // [10, 20] is [1, 12, 23].
    for (size_t i = 0; i < a.size(); ++i) out[out.size() - a.size() + i] += a[i];
    for (size_t i = 0; i < b.size(); ++i) out[out.size() - b.size() + i] += sign * b[i];
    return out;
}

HostTensor row_of(std::vector<double> v) {
    // The length is read before v is moved from.
    const uint64_t n = v.size();
    return {std::move(v), {1, n}};
}

}  // namespace

// The result is a row even when the input is a column, unlike polyint.
DeviceResult ThreadFakeProvider::polyder_single(const GpuTensorHandle& p) {
    QV_CHECK(begin("polyder-single", handle_text(p)));
    auto ip = buffers.find(p.buffer_id);
    if (ip == buffers.end()) return unknown(p);
    return store(row_of(derivative(ip->second.data)));
}

DeviceResult ThreadFakeProvider::polyder_product(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    QV_CHECK(begin("polyder-product", operands_text({a, b}, "")));
    auto ia = buffers.find(a.buffer_id), ib = buffers.find(b.buffer_id);
    if (ia == buffers.end()) return unknown(a);
    if (ib == buffers.end()) return unknown(b);
    const auto& x = ia->second.data;
    const auto& y = ib->second.data;
    // Product rule, a'b + ab'. For [1, 2] and [1, 3] this is [1, 3] + [1, 2] = [2, 5].
    return store(row_of(combine(conv(derivative(x), y), conv(x, derivative(y)), 1.0)));
}

DevicePairResult ThreadFakeProvider::polyder_quotient(const GpuTensorHandle& u, const GpuTensorHandle& v) {
    QV_CHECK(begin("polyder-quotient", operands_text({u, v}, "")));
    auto iu = buffers.find(u.buffer_id), iv = buffers.find(v.buffer_id);
    if (iu == buffers.end()) return unknown(u);
    if (iv == buffers.end()) return unknown(v);
    const auto& x = iu->second.data;
    const auto& y = iv->second.data;
    // Quotient rule numerator, u'v - uv'. Leading zeros are kept: [1, 2] over [1, 3] gives [0, 1],
    // with denominator [1, 6, 9].
    const GpuTensorHandle num = QV_TRY(store(row_of(combine(conv(derivative(x), y), conv(x, derivative(y)), -1.0))));
    const GpuTensorHandle den = QV_TRY(store(row_of(conv(y, y))));
    return std::pair(num, den);
}

// Performs no fitting: the result depends only on the degree and the element count of x. Degree 2
// returns coefficients 1, 2, 3 and a 3x3 identity for r.
qv::Result<ProviderPolyfitResult, AccelError> ThreadFakeProvider::polyfit(const GpuTensorHandle& x,
                                                                          const GpuTensorHandle& y, uint64_t degree,
                                                                          const std::optional<GpuTensorHandle>& weights) {
    QV_CHECK(begin("polyfit", operands_text({x, y}, "n=" + std::to_string(degree)) +
                                  (weights ? " " + handle_text(*weights) : "")));
    auto ix = buffers.find(x.buffer_id);
    if (ix == buffers.end()) return unknown(x);
    const uint64_t k = degree + 1, m = ix->second.data.size();
    ProviderPolyfitResult r;
    for (uint64_t i = 0; i < k; ++i) r.coefficients.push_back(static_cast<double>(i + 1));
    r.r.assign(k * k, 0.0);
    for (uint64_t i = 0; i < k; ++i) r.r[i + i * k] = 1.0;
    // The comparison guards the unsigned subtraction: 2 points with k = 3 would wrap, so df is 0
    // there.
    r.df = m > k ? static_cast<double>(m - k) : 0.0;
    return r;
}

}  // namespace marvex_runtime::testing
