// Device-path tests: a lavapipe device that the fake provider exports as the shared plotting device,
// and device arrays whose host copy and device buffer hold the same values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-plot/core/renderer.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"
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
// The render data of figure `figure` at w x h pixels; with `pack`, device inputs packed on lavapipe as
// the GPU export packs them.
std::vector<marvex_plot::core::RenderData> render_data_at(std::uint32_t figure, std::uint32_t w, std::uint32_t h,
                                                          bool pack);

// Whether the provider's call log holds the line.
bool provider_called(const ThreadFakeProvider& provider, std::string_view line);
// The vertices an entry draws: its device vertices read back, else its host vertices (by index when it
// has indices).
std::vector<marvex_plot::core::Vertex> drawn_vertices(const marvex_plot::core::RenderData& rd);
// The same vertex lists; the first difference is reported with `what`.
void expect_same_vertices(const std::vector<marvex_plot::core::Vertex>& got,
                          const std::vector<marvex_plot::core::Vertex>& want, std::string_view what);

// Calls `name` on the device arguments, then, after clearing the axes, on the host ones, and hands the
// device call's figure and both calls' render data (200 x 100 pixels, device inputs packed) to `check`.
using DeviceHostCheck = std::function<void(const marvex_plot::plots::Figure& device_figure,
                                           const std::vector<marvex_plot::core::RenderData>& device,
                                           const std::vector<marvex_plot::core::RenderData>& host)>;
void device_and_host(std::string_view name, const std::vector<Value>& device_args,
                     const std::vector<Value>& host_args, const DeviceHostCheck& check);

// Every log line while it lives, at any level, as "<target> | <message>".
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // Whether a line contains the text.
    bool has(std::string_view text) const;
    std::vector<std::string> lines;

private:
    int id_;
};

}  // namespace marvex_runtime::testing::plot_ops
