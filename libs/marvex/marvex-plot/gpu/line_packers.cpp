// Packing of 2-D lines, 3-D lines and error bars from their device inputs.
#include "marvex/marvex-plot/gpu/line_packers.hpp"

#include <cmath>
#include <cstddef>

#include "marvex/marvex-plot/core/plot_log.hpp"
#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/gpu/pack_bands.hpp"

namespace marvex_plot::gpu {

namespace {

// Turns plot records whose points live in GPU buffers into drawable vertices by compute dispatch.
// Each packer checks the record, fills a uniform block, describes its work as ElementBands and
// lets run_element_pack choose between one dispatch and several. Vertices and their count are
// stored in the record only after success; a failure is logged and ends the call. The 2-D line
// also keeps a packing key, so a repeated call with the same viewport and bounds reuses its
// vertices, while the other two pack again on each call.
constexpr std::string_view kLineModule = "marvex_plot::plots::line";
constexpr std::string_view kLine3Module = "marvex_plot::plots::line3";
constexpr std::string_view kErrorBarModule = "marvex_plot::plots::errorbar";

// Uniform block of the 2-D line. It is handed over as raw bytes, so field order and padding are
// part of the layout. count holds points, not segments, and is the one word rewritten for each
// band.
struct LineParams {
    core::Rgba color;
    std::uint32_t count, line_style;
    float half_width_px;
    float pad0;
    float viewport_width_px, viewport_height_px, x_min, x_span, y_min, y_span;
    float pad1[2];
};
static_assert(sizeof(LineParams) == 64);

// Uniform block of the 3-D line, also passed as raw bytes. It carries no viewport or bounds, so
// the packed result does not depend on either.
struct Line3Params {
    core::Rgba color;
    std::uint32_t count;
    float half_width_data;
    std::uint32_t line_style, thick, pad;
    std::uint32_t tail[3];
};
static_assert(sizeof(Line3Params) == 48);

// Uniform block of the error bars. Here count is the number of points, which equals the number of
// elements, so a band writes its own length without adding one.
struct ErrorBarParams {
    core::Rgba color;
    std::uint32_t count, line_style;
    float cap_x;  // the caps of vertical bars along x, those of horizontal bars along y
    std::uint32_t orientation;
    float cap_y;
    std::uint32_t pad[3];
};
static_assert(sizeof(ErrorBarParams) == 48);

std::string vec3_text(const core::Vec3& v) { return fmt::format("Vec3({}, {}, {})", v[0], v[1], v[2]); }

// The record's input buffers in the GPU layer's form.
std::vector<Buffer> input_buffers(const plots::GpuInputs& inputs) {
    // Order is kept: the line packers bind these buffers by position and the error bar packer
    // picks them by index.
    std::vector<Buffer> out;
    for (const auto& handle : inputs.buffers) out.push_back(core::gpu_buffer_of(handle));
    return out;
}

// One packing run: shaders by precision, the output of `slots` vertices, one dispatch of n invocations.

// Bands of segments: segment i reads points i and i + 1 and writes `slots` vertices; a band of
// segments packs as a line of one more point.
template <class Params>
pack::ElementBands segment_bands(std::uint64_t segments, std::uint64_t slots) {
    // Each segment needs two input entries, hence reads = 2, and there are no lead slots. The
    // patch adds one because the block counts points: a band of 192 segments is presented as a
    // line of 193 points. Its start index is ignored, since the band's windows already begin at
    // its first point.
    return {segments, 2, slots, 0, 12, [](std::span<std::uint8_t> block, std::uint64_t, std::uint64_t len) {
                pack::patch_word(block, offsetof(Params, count), static_cast<std::uint32_t>(len + 1));
            }};
}

// The buffer count must be checked before a caller indexes or binds the inputs; double-precision
// inputs also need a device that supports them.
bool usable(const plots::GpuInputs& inputs, std::size_t buffers, const Device& device) {
    return inputs.buffers.size() >= buffers && !pack::f64_unsupported(device, inputs.double_precision);
}

}  // namespace

void pack_line_gpu(plots::LinePlot& line, plots::ViewportPx viewport, const std::optional<core::ViewBounds>& view,
                   Device& device, Queue& queue) {
    // A record without GPU inputs is not an error, so this returns without a warning.
    if (!line.gpu_inputs) return;
    if (!line.gpu_bounds) {
        qv::log::warn(kLineModule, "line gpu pack failed: {}", "missing line bounds");
        return;
    }
    // These bounds, not the raw gpu_bounds, feed both the uniform block and the packing key, so a
    // view that changes them causes a new packing.
    const core::Bounds3 bounds = plots::effective_line_bounds(*line.gpu_bounds, view);
    // Existing vertices are kept only on an exact match of viewport and of the x and y bounds. The
    // z bounds are left out because the uniform block does not use them.
    if (line.gpu_vertices) {
        const auto& key = line.packing_key;
        if (key && key->viewport_width == viewport[0] && key->viewport_height == viewport[1] &&
            key->bounds.min[0] == bounds.min[0] && key->bounds.max[0] == bounds.max[0] &&
            key->bounds.min[1] == bounds.min[1] && key->bounds.max[1] == bounds.max[1])
            return;
        // Old vertices go before the new attempt, so a failure further down cannot leave vertices
        // made for another viewport or view. The key may stay, as it is consulted only while
        // gpu_vertices is set.
        line.gpu_vertices.reset();
        line.gpu_vertex_count.reset();
        line.stroke_mode = 255;
    }
    // Strokes thinner than one pixel are widened to one: a width of 0.4 gives a half width of 0.5,
    // a width of 3 gives 1.5.
    const float stroke = std::max(line.line_width, 1.0f);
    const std::uint64_t count = line.gpu_inputs->point_count;
    detail::log_trace("marvex_plot",
                      "line-pack: begin len={} line_width_px={} stroke_width_px={} viewport_px=({}, {}) "
                      "bounds=({}..{}) stroke_bounds=({}..{})",
                      count, line.line_width, stroke, viewport[0], viewport[1], vec3_text(line.gpu_bounds->min),
                      vec3_text(line.gpu_bounds->max), vec3_text(bounds.min), vec3_text(bounds.max));
    // Viewport sides are at least 1 and spans at least 1e-12, so neither is zero even for an empty
    // viewport or a flat line; y bounds of 5..5 give y_span 1e-12. The absolute value keeps a span
    // positive when the bounds are reversed.
    LineParams params{line.color,
                      static_cast<std::uint32_t>(count),
                      static_cast<std::uint32_t>(line.line_style),
                      std::max(stroke * 0.5f, 0.0f),
                      0,
                      static_cast<float>(std::max<std::uint32_t>(viewport[0], 1)),
                      static_cast<float>(std::max<std::uint32_t>(viewport[1], 1)),
                      bounds.min[0],
                      std::max(std::fabs(bounds.max[0] - bounds.min[0]), 1e-12f),
                      bounds.min[1],
                      std::max(std::fabs(bounds.max[1] - bounds.min[1]), 1e-12f),
                      {0.0f, 0.0f}};
    // This must come before count - 1 below: the count is unsigned, so zero points would wrap to a
    // huge segment count.
    if (count < 2) {
        qv::log::warn(kLineModule, "line gpu pack failed: {}",
                      "gpu line packing failed: plot: line inputs must contain at least two points");
        return;
    }
    if (!usable(*line.gpu_inputs, 2, device)) {
        qv::log::warn(kLineModule, "line gpu pack failed: {}", pack::kNoF64);
        return;
    }
    const std::uint32_t segments = static_cast<std::uint32_t>(count - 1);
    detail::log_trace("marvex_plot", "line-pack-kernel: dispatch segments={} max_vertices={} half_width_px={} viewport=({},{})",
                      segments, std::uint64_t{segments} * 6, params.half_width_px, params.viewport_width_px,
                      params.viewport_height_px);
    // The binding string has one letter per binding in the order they are added: two inputs, the
    // vertex output, the uniform block. Six slots per segment means 5 points give 4 segments and
    // 24 vertices.
    auto packed = pack::run_element_pack(device, queue, pack::Shader::Line, line.gpu_inputs->double_precision, "line", "rrwu",
                      input_buffers(*line.gpu_inputs), bytes_of(params), segment_bands<LineParams>(segments, 6));
    if (!packed) {
        qv::log::warn(kLineModule, "line gpu pack failed: {}", packed.error());
        return;
    }
    detail::log_trace("marvex_plot", "line-pack: complete max_vertices={} indirect_present=false", packed->vertex_count);
    // The count is copied before packed is moved from on the next line.
    line.gpu_vertex_count = packed->vertex_count;
    line.gpu_vertices = std::move(*packed);
    line.stroke_mode = static_cast<std::uint8_t>(core::PipelineType::Triangles);
    // Recorded only after success, so the key describes the vertices now held.
    line.packing_key = plots::PackingKey{viewport[0], viewport[1], bounds};
}

// The viewport is unnamed because nothing here depends on it. There is no packing key either, so a
// call that passes the checks packs again.
void pack_line3_gpu(plots::Line3Plot& line, plots::ViewportPx, Device& device, Queue& queue) {
    if (!line.gpu_inputs) return;
    // The bounds only have to be present; their values are not used in the packing.
    if (!line.gpu_bounds) {
        qv::log::warn(kLine3Module, "plot3 gpu pack failed: {}", "plot3: missing bounds for GPU packing");
        return;
    }
    const std::uint64_t count = line.gpu_inputs->point_count;
    if (count < 2) {
        qv::log::warn(kLine3Module, "plot3 gpu pack failed: {}", "plot3: line inputs must contain at least two points");
        return;
    }
    if (!usable(*line.gpu_inputs, 3, device)) {
        qv::log::warn(kLine3Module, "plot3 gpu pack failed: {}", pack::kNoF64);
        return;
    }
    const std::uint32_t segments = static_cast<std::uint32_t>(count - 1);
    // The half width is a constant and thick is zero, so the record's line width has no influence
    // on these vertices.
    const Line3Params params{line.color, static_cast<std::uint32_t>(count), 0.0001f,
                             static_cast<std::uint32_t>(line.line_style), 0, 0, {0, 0, 0}};
    // Three inputs and two vertices per segment: 4 points give 3 segments and 6 vertices.
    auto packed = pack::run_element_pack(device, queue, pack::Shader::Line3, line.gpu_inputs->double_precision, "line3", "rrrwu",
                      input_buffers(*line.gpu_inputs), bytes_of(params), segment_bands<Line3Params>(segments, 2));
    if (!packed) {
        qv::log::warn(kLine3Module, "plot3 gpu pack failed: {}", packed.error());
        return;
    }
    line.gpu_vertex_count = packed->vertex_count;
    line.gpu_vertices = std::move(*packed);
}

// Inputs: x, y, y-negative, y-positive, then x-negative and x-positive when the record has them.
void pack_errorbar_gpu(plots::ErrorBarPlot& bars, plots::ViewportPx viewport,
                       const std::optional<core::ViewBounds>& view, Device& device, Queue& queue) {
    if (!bars.gpu_inputs) return;
    if (!bars.gpu_bounds) {
        qv::log::warn(kErrorBarModule, "errorbar gpu pack failed: {}", "errorbar: missing GPU bounds");
        return;
    }
    // Four buffers are the minimum that the indexing below relies on. Unlike the line packers,
    // this one does not reject a low point count, so zero points go on to run_element_pack.
    if (!usable(*bars.gpu_inputs, 4, device)) {
        qv::log::warn(kErrorBarModule, "errorbar gpu pack failed: {}", pack::kNoF64);
        return;
    }
    // Cap sizes are derived from the viewport and the effective bounds, so they must be computed
    // anew when either changes.
    const auto [cap_x, cap_y] = plots::ErrorBarPlot::cap_half_widths(
        bars.cap_size, plots::effective_line_bounds(*bars.gpu_bounds, view), viewport);
    const std::uint32_t n = static_cast<std::uint32_t>(bars.gpu_inputs->point_count);
    const std::uint32_t orientation = static_cast<std::uint32_t>(bars.orientation);
    const ErrorBarParams params{bars.color, n, bars.line_style, cap_x, orientation, cap_y, {}};
    std::vector<Buffer> in = input_buffers(*bars.gpu_inputs);
    // The layout has six inputs whatever the record holds. Without both x error buffers, the x
    // buffer fills the two places; it has an entry for each point, so it also passes the length
    // check made for bands.
    const Buffer x_neg = in.size() >= 6 ? in[4] : in[0];
    const Buffer x_pos = in.size() >= 6 ? in[5] : in[0];
    // One point is one element reading one entry of each input. Orientation 2 takes twice the
    // slots: 100 points give 1200 vertices instead of 600.
    pack::ElementBands bands{n, 1, orientation == 2 ? 12u : 6u, 0, 12, [](std::span<std::uint8_t> block, std::uint64_t, std::uint64_t len) {
        pack::patch_word(block, offsetof(ErrorBarParams, count), static_cast<std::uint32_t>(len));
    }};
    // The binding order differs from the record's: the x errors come before the y errors here.
    auto packed = pack::run_element_pack(device, queue, pack::Shader::ErrorBar, bars.gpu_inputs->double_precision, "errorbar", "rrrrrrwu",
                      {in[0], in[1], x_neg, x_pos, in[2], in[3]}, bytes_of(params), bands);
    if (!packed) {
        qv::log::warn(kErrorBarModule, "errorbar gpu pack failed: {}", packed.error());
        return;
    }
    bars.gpu_vertex_count = packed->vertex_count;
    bars.gpu_vertices = std::move(*packed);
}

}  // namespace marvex_plot::gpu
