/*
 * Recolours a contour's host line list level by level and turns the contour into draw data.
 * Vertices already on the GPU pass through with their own colours; host lines up to width 1 are
 * copied as a line list, and wider ones become triangles. Colours are stored in the vertices, so a
 * recolouring shows only in render data built after it.
 */
#include "marvex/marvex-plot/plots/contour.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-plot/core/stroke2d.hpp"

namespace marvex_plot::plots {

void ContourPlot::map_level_colors(const ColorMap& map, std::pair<double, double> limits) {
    if (level_runs.empty() || gpu_vertices || !cached_vertices) return;
    std::vector<Vertex>& v = *cached_vertices;
    std::uint64_t start = 0;
    for (const ContourLevelRun& run : level_runs) {
        // The run's end is cut to the list's length: ends 4 and 10 over 8 vertices colour 0 to 3,
        // then 4 to 7.
        const std::uint64_t end = std::min<std::uint64_t>(run.end, v.size());
        const Rgba color = mapped_value_color(map, run.level, limits);
        for (std::uint64_t k = start; k < end; ++k) v[k].color = color;
        start = std::max(start, end);
    }
}

RenderData ContourPlot::render_data() {
    RenderData rd;
    Bounds3 box = bounds.value_or(Bounds3::empty());
    std::uint64_t count = 0;
    if (gpu_vertices) {
        rd.gpu_vertices = gpu_vertices;
        count = gpu_vertices->vertex_count;
        rd.pipeline = core::PipelineType::Lines;
    } else {
        if (!cached_vertices) cached_vertices.emplace();
        const std::vector<Vertex>& v = *cached_vertices;
        const float w = line_width;
        // The negated test also sends a NaN width down the thin-line path.
        if (!(w > 1.0f)) {
            rd.vertices = core::copy_vertices(v);
            rd.pipeline = core::PipelineType::Lines;
        } else {
            // The 2D quads are built from x and y alone, so they serve only when known bounds show
            // no z extent and force_3d is off.
            const bool quads3d =
                !bounds || force_3d || std::fabs(bounds->max[2] - bounds->min[2]) > 1.1920929e-07f;
            std::vector<Vertex> out;
            out.reserve(v.size() / 2 * 6);
            for (std::size_t k = 0; k + 1 < v.size(); k += 2) {
                const Vertex& a = v[k];
                const Vertex& b = v[k + 1];
                const auto quad = quads3d ? core::thick_segment_3d(a.position, b.position, a.color,
                                                                   std::max(w, 0.5f) * 0.01f)
                                          : core::thick_segment_2d({a.position[0], b.position[0]},
                                                                   {a.position[1], b.position[1]}, a.color, w);
                out.insert(out.end(), quad.begin(), quad.end());
            }
            // Growing the box by the widened corners makes it cover the stroke, not just the
            // line's ends.
            for (const Vertex& q : out) core::extend_bounds(box, q.position);
            rd.vertices = std::move(out);
            rd.pipeline = core::PipelineType::Triangles;
        }
        count = rd.vertices.size();
    }
    rd.material.color = {1.0f, 1.0f, 1.0f, 1.0f};
    rd.material.edge_color = {1.0f, 1.0f, 1.0f, 1.0f};
    rd.material.width = std::max(line_width, 0.0f);
    rd.bounds = box;
    rd.draw_calls.push_back(core::vertex_draw_call(count));
    return rd;
}

}  // namespace marvex_plot::plots
