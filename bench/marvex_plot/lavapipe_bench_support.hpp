// What the lavapipe benchmarks share: glibc's malloc kept from trimming (lavapipe's threads free and
// take back megabytes every frame), the process's lavapipe device, and their input data.
#pragma once

#include <cstddef>
#include <vector>

#include "marvex/marvex-plot/gpu/gpu.hpp"

namespace marvex_bench {

// mallopt's trim and mmap thresholds set at start-up; true once set.
extern const bool kMallocTuned;

struct Lavapipe {
    marvex_plot::gpu::Device device;
    marvex_plot::gpu::Queue queue;
};
// Made once; an empty device when lavapipe is missing.
Lavapipe& lavapipe();

std::vector<double> ramp(std::size_t n);                     // i / n
std::vector<double> sine(std::size_t n, double phase);      // sin(i * 1e-4 + phase)
std::vector<double> normal(std::size_t n, unsigned seed);   // standard normal draws

}  // namespace marvex_bench
