// The fake acceleration provider's polynomial hooks: Horner evaluation and integration on host vectors.
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing {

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
    HostTensor out{ix->second.data, ix->second.shape};
    for (double& x : out.data) {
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
    for (size_t j = 0; j < c.size(); ++j) r.push_back(c[j] / static_cast<double>(c.size() - j));
    r.push_back(constant);
    const bool column = ic->second.shape.size() >= 1 && ic->second.shape[0] > 1;
    Shape shape = column ? Shape{r.size(), 1} : Shape{1, r.size()};
    return store({std::move(r), std::move(shape)});
}

}  // namespace marvex_runtime::testing
