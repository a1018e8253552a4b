// What the packing benchmarks share beside the lavapipe device: uploads, the storage-range check, and the
// timing of a packing run with its first use apart.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "lavapipe_bench_support.hpp"
#include "marvex/marvex-plot/gpu/gpu.hpp"

namespace marvex_plot::bench {

using marvex_bench::lavapipe;

inline gpu::Buffer upload(const std::vector<double>& v) {
    const std::vector<float> f(v.begin(), v.end());
    return lavapipe().device.create_buffer_init("bench-axis", gpu::as_bytes(std::span<const float>(f)),
                                                gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst);
}

inline void wait() { (void)lavapipe().device.poll(true); }

// lavapipe binds at most 128 MiB of storage: an output (or input) past the device's range cannot be packed,
// and the packers refuse it. Such a size is reported as skipped; the smaller size of each kind fits.
inline bool fits(benchmark::State& state, std::uint64_t bytes, const std::string& what = "vertex buffer") {
    const std::uint64_t range = lavapipe().device ? lavapipe().device.limits().max_storage_buffer_binding_size : 0;
    if (bytes <= range) return true;
    state.SkipWithError((what + " of " + std::to_string(bytes >> 20) + " MiB exceeds the device's storage range of " +
                         std::to_string(range >> 20) + " MiB")
                            .c_str());
    return false;
}

// A packer that works in bands binds any size in windows, but its output is still one buffer.
inline bool fits_buffer(benchmark::State& state, std::uint64_t bytes, const std::string& what = "vertex buffer") {
    const std::uint64_t most = lavapipe().device ? lavapipe().device.limits().max_buffer_size : 0;
    if (bytes <= most) return true;
    state.SkipWithError((what + " of " + std::to_string(bytes >> 20) + " MiB exceeds the device's buffer size limit of " +
                         std::to_string(most >> 20) + " MiB")
                            .c_str());
    return false;
}

// Times the first call apart (pipeline creation and compilation), then the warm calls.
template <class F>
void run_packing(benchmark::State& state, const std::string& kind, F&& once) {
    if (!lavapipe().device) {
        state.SkipWithError("no lavapipe device");
        return;
    }
    static std::map<std::string, double> first;
    const std::string name = kind + "/" + std::to_string(state.range(0));
    if (!first.count(name)) {
        const auto t0 = std::chrono::steady_clock::now();
        once();
        wait();
        first[name] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    for (auto _ : state) {
        once();
        wait();
    }
    state.counters["first_use_ms"] = first[name];
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace marvex_plot::bench
