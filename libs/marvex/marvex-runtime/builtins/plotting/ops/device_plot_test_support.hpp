// Device-path tests: a lavapipe device that the fake provider exports as the shared plotting device,
// and device arrays whose host copy and device buffer hold the same values.
#pragma once

#include <cstdint>
#include <vector>

#include "marvex/marvex-plot/core/renderer.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing::plot_ops {

// Makes the provider export the process's lavapipe device (made once; the test fails without it).
void export_lavapipe(ThreadFakeProvider& provider);
// A device array of the values under `id`: downloadable host values and an exported device buffer of
// 32- or 64-bit floats.
GpuTensorHandle device_array(ThreadFakeProvider& provider, std::uint64_t id, const std::vector<double>& values,
                             Shape shape, bool f64);
// The packed vertices of a record.
std::vector<marvex_plot::core::Vertex> packed_vertices(const marvex_plot::core::GpuVertexBuffer& packed);

}  // namespace marvex_runtime::testing::plot_ops
