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
// The same with a second lavapipe device that binds at most 8 KiB of storage (a 512-entry colour table) at 256-byte offsets, four
// workgroups a dispatch: the packers take several bands on it.
inline constexpr std::uint64_t kNarrowStorageRange = 8192;
void export_narrowed_lavapipe(ThreadFakeProvider& provider);
// A device array of the values under `id`: downloadable host values and an exported device buffer of
// 32- or 64-bit floats on the device the provider exports.
GpuTensorHandle device_array(ThreadFakeProvider& provider, std::uint64_t id, const std::vector<double>& values,
                             Shape shape, bool f64);
// The packed vertices of a record, read through the device exported last.
std::vector<marvex_plot::core::Vertex> packed_vertices(const marvex_plot::core::GpuVertexBuffer& packed);

}  // namespace marvex_runtime::testing::plot_ops
