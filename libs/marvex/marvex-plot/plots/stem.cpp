/*
 * Builds the line list of a stem plot, an optional baseline followed by one segment per kept
 * point, and packs it for drawing. render_data() gets the vertices from line_vertices() and the
 * box from bounds(), then calls line_list_render_data(). That packer is also what the stairs
 * record uses, so a change to it affects both plots.
 */
#include "marvex/marvex-plot/plots/stem.hpp"

#include <algorithm>

#include "marvex/marvex-plot/geometry/stroke3d.hpp"
#include "marvex/marvex-plot/plots/detail.hpp"

namespace marvex_plot::plots {

namespace detail {

RenderData line_list_render_data(const std::optional<GpuVertexBuffer>& gpu, std::optional<std::uint64_t> gpu_count,
                                 const std::vector<Vertex>& vertices, const Rgba& color, float width,
                                 const Bounds3& bounds) {
    RenderData rd;
    rd.pipeline = core::PipelineType::Lines;
    std::uint64_t count = 0;
    // A GPU buffer takes the place of the host vertices, which are then not copied. Without a
    // known count the draw call covers 0 vertices.
    if (gpu) {
        rd.gpu_vertices = gpu;
        count = gpu_count.value_or(0);
    } else {
        rd.vertices = core::copy_vertices(vertices);
        count = vertices.size();
    }
    rd.draw_calls.push_back(core::vertex_draw_call(count));
    rd.material.color = color;
    rd.material.width = width;
    rd.bounds = bounds;
    return rd;
}

}  // namespace detail

StemPlot& StemPlot::with_style(std::optional<MarkerStyle> style) {
    detail::apply_marker_style(*this, std::move(style));
    return *this;
}

void StemPlot::set_gpu_vertices(std::optional<GpuVertexBuffer> gpu) { detail::apply_marker_gpu(*this, std::move(gpu)); }

const std::vector<Vertex>& StemPlot::line_vertices() {
    return detail::cached_list(gpu_vertices.has_value(), cached_vertices, dirty, [&] {
        std::vector<Vertex> out;
        const float base = f32(baseline);
        if (baseline_visible) {
            bool any = false;
            float lo = 0, hi = 0;
            for (double xv : x_data) {
                if (!finite32(xv)) continue;
                const float x = f32(xv);
                // The first finite x seeds both ends; starting from the initial 0 would stretch a
                // baseline over x = 5..9 back to the origin.
                lo = any ? std::min(lo, x) : x;
                hi = any ? std::max(hi, x) : x;
                any = true;
            }
            if (any) {
                // The baseline comes first in the list and spans the finite x values, whether or
                // not their y is finite.
                out.push_back(core::flat_vertex({lo, base, 0.0f}, baseline_color));
                out.push_back(core::flat_vertex({hi, base, 0.0f}, baseline_color));
            }
        }
        const std::size_t n = std::min(x_data.size(), y_data.size());
        for (std::size_t i = 0; i < n; ++i) {
            // The line style is applied by dropping whole stems, chosen by data index, so a
            // skipped non-finite point does not shift the pattern of the later ones.
            if (!finite32(x_data[i]) || !finite32(y_data[i]) || !geometry::keeps_segment(i, line_style)) continue;
            out.push_back(core::flat_vertex({f32(x_data[i]), base, 0.0f}, color));
            out.push_back(core::flat_vertex({f32(x_data[i]), f32(y_data[i]), 0.0f}, color));
        }
        return out;
    });
}

Bounds3 StemPlot::bounds() {
    return detail::cached_box(*this, [&] {
        detail::BoxBuilder b;
        const float base = f32(baseline);
        const std::size_t n = std::min(x_data.size(), y_data.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (!finite32(x_data[i]) || !finite32(y_data[i])) continue;
            // Both ends of the stem count: x = 2, y = 5 on baseline 0 gives a y range of 0 to 5.
            // Stems left out by the line style still widen the box, so changing the style does not
            // move the limits.
            b.add(f32(x_data[i]), f32(y_data[i]), 0.0f);
            b.add(f32(x_data[i]), base, 0.0f);
        }
        return b.or_zero();
    });
}

RenderData StemPlot::render_data() {
    const auto& verts = line_vertices();
    return detail::line_list_render_data(gpu_vertices, gpu_vertex_count, verts, color, line_width, bounds());
}

}  // namespace marvex_plot::plots
