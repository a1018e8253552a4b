// bar and area on the device: the provider's buffers packed as bar quads and area triangles.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/device_paths.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"

#ifdef MARVEX_GPU_EXPORT
#include "marvex/marvex-plot/gpu/packers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/device_context.hpp"
#endif

namespace marvex_runtime::builtins::plotting {

#ifdef MARVEX_GPU_EXPORT
namespace ops_common::chart_device {
namespace {

using marvex_plot::core::Bounds3;
using marvex_plot::plots::AreaPlot;
using marvex_plot::plots::BarChart;

constexpr std::string_view kBar = "bar";
constexpr std::string_view kArea = "area";

RuntimeError bar_internal(std::string_view detail) {
    return chart_row_error(kBar, "bar: internal operation failed", "Marvex:bar:Internal", detail);
}
RuntimeError area_internal(std::string_view detail) {
    return chart_row_error(kArea, "area: internal operation failed", "Marvex:area:Internal", detail);
}

// The packers take rows and counts as 32-bit numbers, so both device paths check against this
// before they narrow with static_cast.
constexpr std::uint64_t kMaxCount = 0xffffffffull;

// The value range of stacked series: the largest sum of the non-negative finite values of a category
// and the smallest sum of its negative ones, read from the downloaded values.
qv::Result<std::pair<float, float>, RuntimeError> stacked_range(const BarDeviceRequest& r) {
    // Stacking needs per-category sums, which the plain minimum and maximum of the buffer can't
    // give, so the whole of Y is downloaded for the bounds alone. The bars themselves are still
    // packed from the device buffer.
    const Tensor t = QV_TRY(plot_input_tensor(r.y, kBar));
    // The loop below reads up to element rows * count - 1, so a shorter download has to stop here.
    if (t.data.size() < r.rows * r.count) return qv::fail(bar_internal("gpuArray shape mismatch"));
    // Both ends start at 0, so the range contains the line the stacks stand on even when the
    // values all have one sign.
    double lo = 0, hi = 0;
    for (std::uint64_t i = 0; i < r.rows; ++i) {
        // Positive and negative values pile up separately, away from zero. A category holding 2,
        // -1 and 3 gives pos 5 and neg -1, not a net 4. NaN and infinities add nothing, the same
        // rule as in the host's stacking.
        double pos = 0, neg = 0;
        for (std::uint64_t s = 0; s < r.count; ++s) {
            const double v = t.data[s * r.rows + i];
            if (!std::isfinite(v)) continue;
            (v >= 0 ? pos : neg) += v;
        }
        hi = std::max(hi, pos);
        lo = std::min(lo, neg);
    }
    return std::pair{static_cast<float>(lo), static_cast<float>(hi)};
}

}  // namespace
}  // namespace ops_common::chart_device

// Packs one vertex buffer per series from a single exported Y buffer. A failure at any step
// returns an error and no charts, and the bar body then logs it and draws from host values
// instead, so no partial set of series reaches the plot.
qv::Result<std::vector<marvex_plot::plots::BarChart>, RuntimeError> bar_device_charts(const BarDeviceRequest& r) {
    using namespace ops_common::chart_device;
    PlotDevice ctx = QV_TRY(plotting_device(kBar));
    auto exported = export_gpu_buffer(r.y);
    if (!exported) return qv::fail(bar_internal("unable to export GPU values"));
    if (exported->len != r.rows * r.count) return qv::fail(bar_internal("gpuArray shape mismatch"));
    if (r.rows > kMaxCount || r.count > kMaxCount) return qv::fail(bar_internal("point count exceeds supported range"));
    // One series has nothing to stand on, so a stacked request with count 1 is treated as a plain
    // bar chart and skips the download that stacked_range makes.
    const bool stacked = r.stacked && r.count > 1;
    const auto [low, high] = stacked ? QV_TRY(stacked_range(r)) : QV_TRY(gpu_data_range(r.y, kBar));
    const float w = r.width;
    // Bars are centred on 1..rows, so the box reaches half a width past the first and last centre:
    // 3 rows at width 0.8 span x from 0.6 to 3.4. Taking in 0 vertically keeps the foot of the
    // bars inside, so values from 2 to 5 give y from 0 to 5.
    const Bounds3 box{{1.0f - w / 2, std::min(0.0f, low), 0.0f},
                      {static_cast<float>(r.rows) + w / 2, std::max(0.0f, high), 0.0f}};
    std::vector<std::string> labels;
    // The same "1", "2", ... labels that the host path makes when there is no X.
    for (std::uint64_t i = 1; i <= r.rows; ++i) labels.push_back(std::to_string(i));
    const auto count = static_cast<std::uint32_t>(r.count);
    const bool grouped = !stacked && count > 1;
    std::vector<BarChart> charts;
    for (std::uint32_t s = 0; s < count; ++s) {
        // Each series reads the same buffer and is told apart by its index s. Grouped series also
        // get a slot in the category, s of count, while stacked or lone ones take slot 0 of 1 and
        // so the full width.
        const marvex_plot::gpu::BarPackStyle pack{
            r.face, w, s, count, grouped ? s : 0, grouped ? count : 1, 0, stacked ? 1u : 0u};
        auto packed = marvex_plot::gpu::pack_bar_vertices_gpu(ctx.device, ctx.queue, exported->buffer,
                                                              static_cast<std::uint32_t>(r.rows), exported->f64, pack);
        if (!packed) return qv::fail(bar_internal("failed to build GPU vertices: " + packed.error()));
        BarChart chart;
        chart.labels = labels;
        chart.bar_count = r.rows;
        // The vertex count is read before the next line moves the packed buffer away.
        chart.gpu_vertex_count = packed->vertex_count;
        chart.gpu_vertices = std::move(*packed);
        // Each series carries the box of the whole chart, not the extent of its own bars.
        chart.gpu_bounds = box;
        chart.color = r.face;
        chart.bar_width = w;
        chart.group_index = pack.group_index;
        chart.group_count = pack.group_count;
        chart.outline_width = 1.0f;
        // The vertices are already packed with these settings, so the chart starts with nothing to
        // rebuild.
        chart.dirty = false;
        charts.push_back(std::move(chart));
    }
    return charts;
}

// X may be a device array or a host tensor; either way it ends as one buffer in Y's precision that
// the series share. The colors and labels of the request are indexed by series without a check, so
// the caller must supply at least count of each.
qv::Result<std::vector<marvex_plot::plots::AreaPlot>, RuntimeError> area_device_series(const AreaDeviceRequest& r) {
    using namespace ops_common::chart_device;
    PlotDevice ctx = QV_TRY(plotting_device(kArea));
    auto y = export_gpu_buffer(r.y);
    if (!y) return qv::fail(area_internal("unable to export GPU Y data"));
    // The shader reads rows x count values: a shorter buffer is the host path's to draw.
    if (y->len < r.rows * r.count) return qv::fail(area_internal("gpuArray shape mismatch"));
    // Checked before the casts in the pack style below, which would otherwise cut larger numbers
    // down without notice.
    if (r.rows > kMaxCount || r.count > kMaxCount)
        return qv::fail(area_internal("point count exceeds supported range"));
    marvex_plot::gpu::Buffer x;
    if (const auto* gx = std::get_if<GpuTensorHandle>(&r.x)) {
        auto e = export_gpu_buffer(*gx);
        if (!e) return qv::fail(area_internal("unable to export GPU X data"));
        if (e->len != r.rows)
            return qv::fail(chart_row_error(kArea, "area: invalid argument", "Marvex:area:InvalidArgument",
                                            "X length must match rows of Y"));
        // X is read in Y's precision.
        if (e->f64 != y->f64) return qv::fail(area_internal("X and Y gpuArrays must have matching precision"));
        x = e->buffer;
    } else {
        const std::vector<double> xs = QV_TRY(validate_area_x(std::get<Tensor>(r.x)));
        if (xs.size() != r.rows)
            return qv::fail(chart_row_error(kArea, "area: invalid argument", "Marvex:area:InvalidArgument",
                                            "X length must match rows of Y"));
        // A host X is uploaded as doubles beside a double Y and narrowed to floats beside a single
        // one, because both are read with the one precision flag.
        const marvex_plot::gpu::AxisData data =
            y->f64 ? marvex_plot::gpu::AxisData(xs)
                   : marvex_plot::gpu::AxisData(std::vector<float>(xs.begin(), xs.end()));
        auto uploaded = marvex_plot::gpu::axis_data_buffer(ctx.device, "area-x", data, y->f64);
        if (!uploaded) return qv::fail(area_internal("failed to build GPU vertices: " + uploaded.error()));
        x = std::move(*uploaded);
    }
    std::vector<AreaPlot> out;
    // Filled in step with `out`, so box s belongs to series s when the bounds are handed out after
    // the loop.
    std::vector<marvex_plot::gpu::Buffer> boxes;
    for (std::uint64_t s = 0; s < r.count; ++s) {
        // The style carries the full rows x count layout as well as the series index, since the
        // packer is given the whole Y buffer and not one column.
        const marvex_plot::gpu::AreaPackStyle pack{r.colors[s], static_cast<std::uint32_t>(r.rows),
                                                   static_cast<std::uint32_t>(r.count), static_cast<std::uint32_t>(s),
                                                   static_cast<float>(r.base)};
        auto packed = marvex_plot::gpu::pack_area_vertices_gpu(ctx.device, ctx.queue, x, y->buffer, y->f64, pack);
        if (!packed) return qv::fail(area_internal("failed to build GPU vertices: " + packed.error()));
        AreaPlot series;
        series.gpu_vertex_count = packed->vertices.vertex_count;
        series.gpu_vertices = std::move(packed->vertices);
        series.baseline = r.base;
        series.color = r.colors[s];
        series.label = r.labels[s];
        series.dirty = false;
        boxes.push_back(std::move(packed->box));
        out.push_back(std::move(series));
    }
    // The box of each series is what its triangles cover, read back once for all.
    auto read = marvex_plot::gpu::read_area_boxes(ctx.device, ctx.queue, boxes);
    // Without bounds the series are incomplete, so a failed read drops them all even though their
    // vertices were built.
    if (!read) return qv::fail(area_internal("failed to read GPU bounds: " + read.error()));
    for (std::size_t s = 0; s < out.size(); ++s) out[s].gpu_bounds = (*read)[s];
    return out;
}
#else
// A build without the GPU export keeps the same two functions but they always fail, so callers
// need no conditional code: bar takes its usual fallback to host values.
qv::Result<std::vector<marvex_plot::plots::BarChart>, RuntimeError> bar_device_charts(const BarDeviceRequest&) {
    return qv::fail(
        plot_message_error("bar", "plotting context unavailable (GPU provider did not export a shared device)"));
}
qv::Result<std::vector<marvex_plot::plots::AreaPlot>, RuntimeError> area_device_series(const AreaDeviceRequest&) {
    return qv::fail(
        plot_message_error("area", "plotting context unavailable (GPU provider did not export a shared device)"));
}
#endif

}  // namespace marvex_runtime::builtins::plotting
