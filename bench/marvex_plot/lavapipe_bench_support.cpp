/*
 * Tunes malloc during static initialisation, opens the lavapipe device on first request and
 * generates input arrays. The device is shared by all callers for the life of the process, while
 * each array is a fresh vector that depends only on its arguments.
 */
#include "lavapipe_bench_support.hpp"

#include <malloc.h>

#include <cmath>
#include <random>

namespace marvex_bench {

// Trim threshold 256 MiB, mmap threshold 32 MiB. The header's extern declaration gives this const
// external linkage.
const bool kMallocTuned = [] {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

Lavapipe& lavapipe() {
    namespace gpu = marvex_plot::gpu;
    static Lavapipe d = [] {
        Lavapipe out;
        auto instance = gpu::Instance::create({});
        if (!instance) return out;
        auto adapters = instance->enumerate_adapters();
        if (!adapters) return out;
        // Without a break, the last llvmpipe adapter that yields a device wins; a failed request
        // leaves out unchanged.
        for (const auto& a : *adapters) {
            if (a.info().driver_id != gpu::kDriverIdMesaLlvmpipe) continue;
            gpu::Features f;
            f.shader_f64 = a.features().shader_f64;
            if (auto dq = a.request_device(f)) out = {dq->device, dq->queue};
        }
        return out;
    }();
    return d;
}

std::vector<double> ramp(std::size_t n) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i) / static_cast<double>(n);
    return v;
}

std::vector<double> sine(std::size_t n, double phase) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(static_cast<double>(i) * 1e-4 + phase);
    return v;
}

std::vector<double> normal(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d;
    std::vector<double> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

}  // namespace marvex_bench
