// Device paths of plot, stem, stairs, plot3 and errorbar: the provider's buffers exported, checked and
// packed on the shared plotting device; the bounds from the provider's reductions.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_device.hpp"

#include <cmath>
#include <cstring>

#include "common/logging/log.hpp"

#ifdef MARVEX_GPU_EXPORT
#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/gpu/packers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/device_context.hpp"
#endif

namespace marvex_runtime::builtins::plotting {

#ifdef MARVEX_GPU_EXPORT
namespace ops_common::line_device {
namespace {

using marvex_plot::core::Bounds3;
using marvex_plot::core::GpuVertexBuffer;
using marvex_plot::gpu::Buffer;
using marvex_plot::plots::MarkerStyle;

// Prepares line-type charts from tensors that live on the GPU provider. Each path gets the shared
// plotting device, exports the input buffers, checks lengths and precision, and takes the bounds
// from the provider; stem and stairs then pack vertices, while plot, plot3 and errorbar hand over
// the source buffers themselves. The functions that fill an existing stem, stairs or errorbar
// record write to it only after their last step that can fail, so on an error the caller still
// holds an unchanged record. A plot line is made in two calls, first the line, then its markers.
// Without MARVEX_GPU_EXPORT the same functions exist but report that no device is available.
constexpr std::uint64_t kMaxPoints = 0xffffffffull;

// Holds a plain pointer to the caller's handle, so it must not outlive that handle; here it is
// built only within the export calls.
struct Input {
    const GpuTensorHandle* handle;
    std::string_view what;  // "X data", "negative error data", ...
};

// The inputs' exported buffers in order; the first that will not export fails the path.
qv::Result<std::vector<ExportedPlotBuffer>, RuntimeError> export_all(std::string_view builtin,
                                                                     std::initializer_list<Input> inputs) {
    std::vector<ExportedPlotBuffer> out;
    for (const Input& in : inputs) {
        auto e = export_gpu_buffer(*in.handle);
        // The export's own error is dropped for one that names the input, which tells the user
        // which argument could not be shared.
        if (!e) return qv::fail(plot_message_error(builtin, "unable to export GPU " + std::string(in.what)));
        out.push_back(std::move(*e));
    }
    return out;
}

// The device must read the buffers' precision and bind `vertices` packed vertices at once: lavapipe,
// for one, binds at most 128 MiB of storage.
qv::Status<RuntimeError> check_packable(const PlotDevice& ctx, std::string_view builtin, std::uint64_t vertices,
                                        bool f64) {
    if (f64 && !ctx.device.features().shader_f64)
        return qv::fail(plot_message_error(builtin, "64-bit float shaders are not supported by this device"));
    // Callers with packed vertices bound the point count to 32 bits first, so their products, at
    // most 12 vertices per point, stay well inside 64 bits. A count of 0 makes the size test pass
    // and leaves just the precision check.
    const std::uint64_t bytes = vertices * sizeof(marvex_plot::core::Vertex);
    const std::uint64_t range = ctx.device.limits().max_storage_buffer_binding_size;
    if (bytes > range)
        return qv::fail(plot_message_error(builtin, std::to_string(vertices) +
                                                        " vertices exceed the device's storage range of " +
                                                        std::to_string(range) + " bytes"));
    return {};
}

// Markers drawn as the host draws a kind's marker points: lines and stairs hide the face of an unfilled
// marker and keep a size of at least 1; stems and error bars take the face colour and size as they are.
enum class MarkerRule { Line, Filtered };

// Adjusts copies of the marker's face and size, never the style itself. An unfilled marker of size
// 0.4 is packed with alpha 0 and size 1 under Line, but with its own face colour and 0.4 under
// Filtered. The count is narrowed to 32 bits, so n must already have been checked against
// kMaxPoints.
qv::Result<GpuVertexBuffer, RuntimeError> pack_markers(PlotDevice& ctx, std::string_view builtin, const Buffer& x,
                                                       const Buffer& y, std::uint64_t n, bool f64, const MarkerStyle& m,
                                                       MarkerRule rule) {
    marvex_plot::core::Rgba face = m.face_color;
    float size = m.size;
    if (rule == MarkerRule::Line) {
        if (!m.filled) face[3] = 0.0f;
        size = std::max(size, 1.0f);
    }
    auto packed = marvex_plot::gpu::pack_line_markers_gpu(ctx.device, ctx.queue, x, y, static_cast<std::uint32_t>(n),
                                                          f64, face, size);
    if (!packed) return qv::fail(plot_message_error(builtin, "failed to build marker vertices: " + packed.error()));
    return std::move(*packed);
}

RuntimeError pack_error(std::string_view builtin, const std::string& message) {
    return plot_message_error(builtin, "failed to build GPU vertices: " + message);
}

// Two buffers of one length n (at least `least`) and one precision.
qv::Status<RuntimeError> check_pair(std::string_view builtin, const ExportedPlotBuffer& x, const ExportedPlotBuffer& y,
                                    std::uint64_t least, std::string_view least_text, std::string_view precision_text) {
    // The minimum is tested on X alone; the equality test that follows extends it to Y. Stairs
    // relies on the minimum of 2 when it computes n - 1 on an unsigned count.
    if (x.len < least) return qv::fail(plot_message_error(builtin, least_text));
    if (y.len != x.len) return qv::fail(plot_message_error(builtin, "X and Y inputs must have identical lengths"));
    if (y.f64 != x.f64) return qv::fail(plot_message_error(builtin, precision_text));
    // The packers take the count as a 32-bit number; a larger one would wrap in the cast and pack
    // too few points.
    if (x.len > kMaxPoints) return qv::fail(plot_message_error(builtin, "point count exceeds supported range"));
    return {};
}

Bounds3 box_of(const XyBounds& b) {
    return Bounds3{b.min, b.max};
}

// Widens raw buffer bytes to doubles; the bytes must hold n values of 8 or 4 bytes. With single
// precision, point 3 is read from bytes 12 to 15. The copy through memcpy avoids reading the byte
// array through a pointer of another type.
std::vector<double> host_values(const std::vector<std::uint8_t>& bytes, std::uint64_t n, bool f64) {
    std::vector<double> out(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        if (f64) {
            std::memcpy(&out[i], bytes.data() + i * 8, 8);
        } else {
            float f = 0;
            std::memcpy(&f, bytes.data() + i * 4, 4);
            out[i] = f;
        }
    }
    return out;
}

}  // namespace
}  // namespace ops_common::line_device

// Gives a line that holds the two source buffers and the bounds but no host points and no style.
// The caller sets style and marker afterwards and then calls finish_device_line, which needs the
// finished marker to pack it.
qv::Result<marvex_plot::plots::LinePlot, RuntimeError> plot_device_line(const GpuTensorHandle& x,
                                                                        const GpuTensorHandle& y, bool with_marker) {
    using namespace ops_common::line_device;
    constexpr std::string_view kPlot = "plot";
    PlotDevice ctx = QV_TRY(plotting_device(kPlot));
    auto in = QV_TRY(export_all(kPlot, {{&x, "X data"}, {&y, "Y data"}}));
    QV_TRY(check_pair(kPlot, in[0], in[1], 2, "inputs must contain at least two elements",
                      "X and Y gpuArrays must have matching precision"));
    const std::uint64_t n = in[0].len;
    const bool f64 = in[0].f64;
    // The stroke is packed in as many dispatches as the device needs; the markers in one.
    QV_TRY(check_packable(ctx, kPlot, 0, f64));
    // Six vertices per marker, so 1000 points need room for 6000. Testing this now lets a marker
    // set that is too large fail the device path while the caller can still act on the error; the
    // finishing step returns none.
    if (with_marker) QV_TRY(check_packable(ctx, kPlot, n * 6, f64));
    const Bounds3 box = box_of(QV_TRY(gpu_xy_bounds(x, y, kPlot)));
    marvex_plot::plots::LinePlot line;
    line.gpu_inputs = marvex_plot::plots::GpuInputs{
        {marvex_plot::core::wrap_gpu_buffer(in[0].buffer), marvex_plot::core::wrap_gpu_buffer(in[1].buffer)}, n, f64};
    line.gpu_bounds = box;
    line.cached_bounds = box;
    return line;
}

// Second half of a device line, to be called once the marker is set. A line without device inputs
// is left alone. Nothing is returned: when packing fails, the points are read back for host
// markers, and if that fails too, the line keeps its device inputs without them.
void finish_device_line(marvex_plot::plots::LinePlot& line) {
    using namespace ops_common::line_device;
    constexpr std::string_view kPlot = "plot";
    if (!line.gpu_inputs) return;
    // Set before the marker test, so that a line without markers also gets its bounds back from
    // the device ones.
    line.cached_bounds = line.gpu_bounds;
    if (!line.marker) return;
    const auto& in = *line.gpu_inputs;
    const Buffer x = marvex_plot::core::gpu_buffer_of(in.buffers[0]),
                 y = marvex_plot::core::gpu_buffer_of(in.buffers[1]);
    auto ctx = plotting_device(kPlot);
    // A missing device is turned into the same kind of failed result as a failed packing, so one
    // branch below handles and logs both.
    auto packed =
        ctx ? pack_markers(*ctx, kPlot, x, y, in.point_count, in.double_precision, *line.marker, MarkerRule::Line)
            : qv::Result<GpuVertexBuffer, RuntimeError>(qv::fail(ctx.error()));
    if (packed) {
        line.marker_gpu_vertices = std::move(*packed);
        // Drops any marker vertices built on the host earlier, leaving the packed ones as the only
        // set.
        line.cached_marker_vertices.reset();
        return;
    }
    // The points read back, so that the markers are drawn on the host.
    qv::log::warn("marvex_runtime::builtins::plotting::plot", "plot GPU markers unavailable: {}",
                  packed.error().message);
    // Reading back needs the device as well, so without one there is nothing more to try.
    if (!ctx) return;
    // 1000 points take 8000 bytes per axis in double precision and 4000 in single.
    const std::uint64_t bytes = in.point_count * (in.double_precision ? 8 : 4);
    auto xs = read_device_bytes(*ctx, x, bytes);
    // Y is read only if X succeeded; otherwise X's error is carried over, so that both results
    // have the same type.
    auto ys = xs ? read_device_bytes(*ctx, y, bytes) : decltype(xs)(qv::fail(xs.error()));
    // Both axes or neither: storing just one would leave x_data and y_data with different lengths.
    if (!xs || !ys) return;
    line.x_data = host_values(*xs, in.point_count, in.double_precision);
    line.y_data = host_values(*ys, in.point_count, in.double_precision);
    line.marker_dirty = true;
}

// Packs stems, baseline and markers into vertex buffers. The record's colours, line style,
// baseline and marker must be set before the call, because they are baked into the vertices here.
qv::Status<RuntimeError> stem_on_device(marvex_plot::plots::StemPlot& record, const GpuTensorHandle& x,
                                        const GpuTensorHandle& y) {
    using namespace ops_common::line_device;
    constexpr std::string_view kStem = "stem";
    PlotDevice ctx = QV_TRY(plotting_device(kStem));
    auto in = QV_TRY(export_all(kStem, {{&x, "X data"}, {&y, "Y data"}}));
    // An empty pair is the host path's error to give.
    QV_TRY(check_pair(kStem, in[0], in[1], 1, "X and Y must be same non-zero length",
                      "X and Y gpuArrays must share the same precision"));
    const std::uint64_t n = in[0].len;
    const bool f64 = in[0].f64;
    // Two vertices for the baseline and two for each stem: 3 points make 8. Markers go into a
    // buffer of their own and are checked separately, 18 vertices for the same 3 points.
    QV_TRY(check_packable(ctx, kStem, 2 + 2 * n, f64));
    if (record.marker) QV_TRY(check_packable(ctx, kStem, 6 * n, f64));
    // Computed before packing, unlike in stairs, because the packer is given the x range from this
    // box.
    Bounds3 box = box_of(QV_TRY(gpu_xy_bounds(x, y, kStem)));
    const float base = static_cast<float>(record.baseline);
    if (!std::isnan(base)) {
        // Stretches the y range to take in the baseline: data in 2..5 with a baseline of 0 gives
        // 0..5, and a baseline of 3 changes nothing. A NaN baseline leaves the data's range as it
        // is.
        box.min[1] = std::min(box.min[1], base);
        box.max[1] = std::max(box.max[1], base);
    }
    const marvex_plot::gpu::StemPackStyle style{record.color,
                                                record.baseline_color,
                                                base,
                                                box.min[0],
                                                box.max[0],
                                                static_cast<std::uint32_t>(record.line_style),
                                                record.baseline_visible};
    auto stems = marvex_plot::gpu::pack_stem_vertices_gpu(ctx.device, ctx.queue, in[0].buffer, in[1].buffer,
                                                          static_cast<std::uint32_t>(n), f64, style);
    if (!stems) return qv::fail(pack_error(kStem, stems.error()));
    std::optional<GpuVertexBuffer> markers;
    if (record.marker)
        markers =
            QV_TRY(pack_markers(ctx, kStem, in[0].buffer, in[1].buffer, n, f64, *record.marker, MarkerRule::Filtered));
    // Every slot is drawn: a hidden baseline and filtered stems are zero-length lines of alpha 0.
    record.gpu_vertex_count = stems->vertex_count;
    // The move comes after vertex_count has been read, since the buffer object must not be relied
    // on once it is moved from.
    record.gpu_vertices = std::move(*stems);
    record.gpu_bounds = box;
    // An empty optional is passed when the record has no marker.
    record.set_gpu_vertices(std::move(markers));
    return {};
}

// Same course as the stem path, but at least two points are required, and markers follow the Line
// rule, so small ones are raised to size 1 and unfilled ones lose their face.
qv::Status<RuntimeError> stairs_on_device(marvex_plot::plots::StairsPlot& record, const GpuTensorHandle& x,
                                          const GpuTensorHandle& y) {
    using namespace ops_common::line_device;
    constexpr std::string_view kStairs = "stairs";
    PlotDevice ctx = QV_TRY(plotting_device(kStairs));
    auto in = QV_TRY(export_all(kStairs, {{&x, "X data"}, {&y, "Y data"}}));
    QV_TRY(check_pair(kStairs, in[0], in[1], 2, "inputs must contain at least two elements",
                      "X and Y gpuArrays must share the same precision"));
    const std::uint64_t n = in[0].len;
    const bool f64 = in[0].f64;
    // Four vertices for each gap between neighbouring points: 5 points have 4 gaps and need 16.
    // Markers are counted per point, so the same data needs 30.
    QV_TRY(check_packable(ctx, kStairs, 4 * (n - 1), f64));
    if (record.marker) QV_TRY(check_packable(ctx, kStairs, 6 * n, f64));
    auto steps = marvex_plot::gpu::pack_stairs_vertices_gpu(ctx.device, ctx.queue, in[0].buffer, in[1].buffer,
                                                            static_cast<std::uint32_t>(n), f64, record.color);
    if (!steps) return qv::fail(pack_error(kStairs, steps.error()));
    std::optional<GpuVertexBuffer> markers;
    if (record.marker)
        markers =
            QV_TRY(pack_markers(ctx, kStairs, in[0].buffer, in[1].buffer, n, f64, *record.marker, MarkerRule::Line));
    // The bounds can still fail here, which is why the packed buffers are held in locals and the
    // record is filled only below.
    const Bounds3 box = box_of(QV_TRY(gpu_xy_bounds(x, y, kStairs)));
    record.gpu_vertex_count = steps->vertex_count;
    record.gpu_vertices = std::move(*steps);
    record.gpu_bounds = box;
    record.set_gpu_vertices(std::move(markers));
    return {};
}

// Packs nothing: it gives the three source buffers, their common length and precision, and the
// bounds. On an error plot3 draws from host data, so the refusals below cost only the device path.
qv::Result<Line3DeviceSource, RuntimeError> line3_device_source(const GpuTensorHandle& x, const GpuTensorHandle& y,
                                                                const GpuTensorHandle& z) {
    using namespace ops_common::line_device;
    constexpr std::string_view kPlot3 = "plot3";
    PlotDevice ctx = QV_TRY(plotting_device(kPlot3));
    auto in = QV_TRY(export_all(kPlot3, {{&x, "X data"}, {&y, "Y data"}, {&z, "Z data"}}));
    const std::uint64_t n = in[0].len;
    if (n == 0 || in[1].len != n || in[2].len != n)
        return qv::fail(plot_message_error(kPlot3, "X, Y, and Z inputs must have identical non-empty lengths"));
    // One point is valid for plot3, whose host record accepts it; only the device path turns it
    // down.
    if (n == 1) return qv::fail(plot_message_error(kPlot3, "a single point has no segment to draw on the device"));
    if (in[1].f64 != in[0].f64 || in[2].f64 != in[0].f64)
        return qv::fail(plot_message_error(kPlot3, "gpuArray precision must match across X, Y, and Z"));
    if (n > kMaxPoints) return qv::fail(plot_message_error(kPlot3, "point count exceeds supported range"));
    Line3DeviceSource out;
    const GpuTensorHandle* handles[3] = {&x, &y, &z};
    // The index serves as axis and input at once, so the buffers end up in the order X, Y, Z,
    // matching components 0, 1 and 2 of the bounds.
    for (int k = 0; k < 3; ++k) {
        const auto [lo, hi] = QV_TRY(gpu_data_range(*handles[k], kPlot3));
        out.bounds.min[k] = lo;
        out.bounds.max[k] = hi;
        out.inputs.buffers.push_back(marvex_plot::core::wrap_gpu_buffer(in[k].buffer));
    }
    out.inputs.point_count = n;
    out.inputs.double_precision = in[0].f64;
    return out;
}

namespace ops_common::line_device {
namespace {

constexpr std::string_view kErrorbar = "errorbar";

// The box of the bars: X's range, Y's widened by the largest negative and positive error; with
// horizontal errors X's widened by the larger of each error's largest value and smallest magnitude.
qv::Result<Bounds3, RuntimeError> errorbar_gpu_bounds(const ErrorBarDeviceInputs& in) {
    // The extremes are combined without regard to which point they belong to, so the box may be
    // larger than the bars need. With Y in 2..9, a largest negative error of 0.5 and a largest
    // positive one of 1.5, it spans 1.5..10.5 even if those errors sit on middle points.
    const auto [x_lo, x_hi] = QV_TRY(gpu_data_range(in.x, kErrorbar));
    const auto [y_lo, y_hi] = QV_TRY(gpu_data_range(in.y, kErrorbar));
    const auto [neg_lo, neg_hi] = QV_TRY(gpu_data_range(in.y_neg, kErrorbar));
    const auto [pos_lo, pos_hi] = QV_TRY(gpu_data_range(in.y_pos, kErrorbar));
    (void)neg_lo;
    (void)pos_lo;
    Bounds3 box{{x_lo, y_lo - neg_hi, 0.0f}, {x_hi, y_hi + pos_hi, 0.0f}};
    if (in.x_neg && in.x_pos) {
        const auto [xn_lo, xn_hi] = QV_TRY(gpu_data_range(*in.x_neg, kErrorbar));
        const auto [xp_lo, xp_hi] = QV_TRY(gpu_data_range(*in.x_pos, kErrorbar));
        // An X error range of -3..1 widens the side by 3, since the magnitude of the smallest
        // value exceeds the largest.
        box.min[0] -= std::max(xn_hi, std::fabs(xn_lo));
        box.max[0] += std::max(xp_hi, std::fabs(xp_lo));
    }
    return box;
}

}  // namespace
}  // namespace ops_common::line_device

// Checks the inputs, packs only the markers and gives the bars' source buffers to the record. On
// success the record's host vectors are emptied, so its data then lives in the device buffers.
qv::Status<RuntimeError> errorbar_on_device(marvex_plot::plots::ErrorBarPlot& record,
                                            const ErrorBarDeviceInputs& inputs) {
    using namespace ops_common::line_device;
    PlotDevice ctx = QV_TRY(plotting_device(kErrorbar));
    // Horizontal bars need both X errors; with just one present the chart is treated as vertical
    // only, the same test the bounds use.
    const bool horizontal = inputs.x_neg && inputs.x_pos;
    std::vector<ExportedPlotBuffer> in = QV_TRY(export_all(kErrorbar, {{&inputs.x, "X data"}, {&inputs.y, "Y data"}}));
    if (horizontal) {
        for (auto& e : QV_TRY(export_all(
                 kErrorbar, {{&*inputs.x_neg, "negative X error data"}, {&*inputs.x_pos, "positive X error data"}})))
            in.push_back(std::move(e));
    }
    // The vertical errors are appended last, so their position depends on the case: indices 4 and
    // 5 with horizontal errors, 2 and 3 without. The order table further down relies on this.
    for (auto& e : QV_TRY(
             export_all(kErrorbar, {{&inputs.y_neg, "negative error data"}, {&inputs.y_pos, "positive error data"}})))
        in.push_back(std::move(e));
    const std::uint64_t n = in[0].len;
    for (const auto& e : in)
        if (e.len != n)
            return qv::fail(plot_message_error(kErrorbar, "X, Y, and error inputs must have identical lengths"));
    // The buffers share one precision flag in the record, so a single input that differs rules out
    // the device path.
    for (const auto& e : in)
        if (e.f64 != in[0].f64)
            return qv::fail(plot_message_error(kErrorbar, "gpuArray precision must match across all errorbar inputs"));
    // No points is the host path's error to give.
    if (n == 0) return qv::fail(plot_message_error(kErrorbar, "input vectors must have equal non-zero length"));
    if (n > kMaxPoints) return qv::fail(plot_message_error(kErrorbar, "point count exceeds supported range"));
    const bool f64 = in[0].f64;
    // Six vertices per point for vertical bars and twice that with horizontal ones: 100 points
    // need 600 or 1200.
    QV_TRY(check_packable(ctx, kErrorbar, n * (horizontal ? 12 : 6), f64));
    if (record.marker) QV_TRY(check_packable(ctx, kErrorbar, n * 6, f64));
    const Bounds3 box = QV_TRY(errorbar_gpu_bounds(inputs));
    std::optional<GpuVertexBuffer> markers;
    if (record.marker)
        markers = QV_TRY(
            pack_markers(ctx, kErrorbar, in[0].buffer, in[1].buffer, n, f64, *record.marker, MarkerRule::Filtered));
    // The record's order: X, Y, YNeg, YPos, then XNeg and XPos.
    marvex_plot::plots::GpuInputs source{{}, n, f64};
    // Maps export order to record order. With horizontal errors the slots read 0, 1, 4, 5, 2, 3,
    // which puts the Y errors ahead of the X errors; without them only the first four entries are
    // used, and they are 0, 1, 2, 3.
    const std::size_t order[6] = {0, 1, horizontal ? 4u : 2u, horizontal ? 5u : 3u, 2, 3};
    for (std::size_t k = 0; k < (horizontal ? 6u : 4u); ++k)
        source.buffers.push_back(marvex_plot::core::wrap_gpu_buffer(in[order[k]].buffer));
    // Cleared only now that nothing can fail any more; done earlier, an error would leave the
    // caller without the host data.
    record.x_data.clear();
    record.y_data.clear();
    record.y_neg_error.clear();
    record.y_pos_error.clear();
    record.x_neg_error.clear();
    record.x_pos_error.clear();
    record.gpu_inputs = std::move(source);
    record.gpu_bounds = box;
    record.set_gpu_vertices(std::move(markers));
    return {};
}
#else
namespace {
// Shared by the stubs below, which keep the signatures of the device versions, so callers need no
// conditional code and meet an ordinary error.
RuntimeError no_device(std::string_view builtin) {
    return plot_message_error(builtin, "plotting context unavailable (GPU provider did not export a shared device)");
}
}  // namespace

qv::Result<marvex_plot::plots::LinePlot, RuntimeError> plot_device_line(const GpuTensorHandle&, const GpuTensorHandle&,
                                                                        bool) {
    return qv::fail(no_device("plot"));
}
// Nothing to finish: in this build plot_device_line gives no line that could carry device inputs.
void finish_device_line(marvex_plot::plots::LinePlot&) {}
qv::Status<RuntimeError> stem_on_device(marvex_plot::plots::StemPlot&, const GpuTensorHandle&, const GpuTensorHandle&) {
    return qv::fail(no_device("stem"));
}
qv::Status<RuntimeError> stairs_on_device(marvex_plot::plots::StairsPlot&, const GpuTensorHandle&,
                                          const GpuTensorHandle&) {
    return qv::fail(no_device("stairs"));
}
qv::Result<Line3DeviceSource, RuntimeError> line3_device_source(const GpuTensorHandle&, const GpuTensorHandle&,
                                                                const GpuTensorHandle&) {
    return qv::fail(no_device("plot3"));
}
// Fails without touching the record, as the device version does on an error.
qv::Status<RuntimeError> errorbar_on_device(marvex_plot::plots::ErrorBarPlot&, const ErrorBarDeviceInputs&) {
    return qv::fail(no_device("errorbar"));
}
#endif

}  // namespace marvex_runtime::builtins::plotting
