/*
 * Builds a 3-D line as one of three shapes: a single point, a triangle stroke or separate
 * segments. line_vertices picks the shape from the point count and the scaled width, and
 * render_data repeats those tests to name the matching pipeline, so the two must change together.
 */
#include "marvex/marvex-plot/plots/line3.hpp"

#include <algorithm>

#include "marvex/marvex-plot/geometry/stroke3d.hpp"
#include "marvex/marvex-plot/plots/detail.hpp"

namespace marvex_plot::plots {

namespace {
// Widths are scaled before they are compared with 1: the default of 1 becomes 1.33 and takes the
// triangle stroke, while 0.5 becomes 0.67 and stays a list of segments.
constexpr float kFourThirds = 4.0f / 3.0f;

// The shortest array sets the count, so arrays of uneven length are not read past their end.
std::size_t point_count(const Line3Plot& l) {
    return std::min({l.x_data.size(), l.y_data.size(), l.z_data.size()});
}
}  // namespace

const std::vector<Vertex>& Line3Plot::line_vertices() {
    return detail::cached_list(gpu_vertices.has_value(), cached_vertices, dirty, [&] {
        const std::size_t n = point_count(*this);
        std::vector<Vec3> p(n);
        for (std::size_t i = 0; i < n; ++i) p[i] = {f32(x_data[i]), f32(y_data[i]), f32(z_data[i])};
        const float e = kFourThirds * std::max(line_width, 0.1f);
        std::vector<Vertex> out;
        if (n == 1) {
            // The size travels in the third component of the vector after the colour. Width 1
            // gives 5.33, raised to 6; width 3 gives 16.
            const float size = std::max(4.0f * std::max(e, 1.0f), 6.0f);
            out.push_back(Vertex{p[0], color, {0.0f, 0.0f, size}, {0.0f, 0.0f}});
        } else if (e > 1.0f) {
            out = geometry::stroke_polyline_3d(p, color, e / 2.0f, line_style);
        } else {
            for (std::size_t i = 0; i + 1 < n; ++i) {
                // Each kept segment adds its own two vertices, so skipping one leaves a gap
                // instead of joining its neighbours.
                if (!geometry::keeps_segment(i, line_style) || !geometry::segment_is_drawable(p[i], p[i + 1])) continue;
                out.push_back(core::flat_vertex(p[i], color));
                out.push_back(core::flat_vertex(p[i + 1], color));
            }
        }
        return out;
    });
}

Bounds3 Line3Plot::bounds() {
    if (!cached_bounds || (dirty && !x_data.empty())) {
        const std::size_t n = point_count(*this);
        std::vector<Vec3> p(n);
        for (std::size_t i = 0; i < n; ++i) p[i] = {f32(x_data[i]), f32(y_data[i]), f32(z_data[i])};
        cached_bounds = core::points_bounds(p);
    }
    return *cached_bounds;
}

RenderData Line3Plot::render_data() {
    RenderData rd;
    const std::size_t n = x_data.size();
    bool single = false;
    std::uint64_t count = 0;
    if (n == 1) {
        single = true;
        count = gpu_vertex_count ? *gpu_vertex_count : line_vertices().size();
    } else if (gpu_vertex_count) {
        // A device count takes precedence and avoids building the host list; a count of 1 is drawn
        // as a point.
        count = *gpu_vertex_count;
        single = count == 1;
    } else {
        count = line_vertices().size();
    }
    const float w = std::max(line_width, 0.1f) * kFourThirds;
    if (gpu_vertices) {
        rd.gpu_vertices = gpu_vertices;
    } else {
        rd.vertices = core::copy_vertices(line_vertices());
        if (!single && w > 1.0f) rd.indices = geometry::sequential_indices(count);
    }
    rd.pipeline = single ? core::PipelineType::Scatter3
                         : (w > 1.0f ? core::PipelineType::Triangles : core::PipelineType::Lines);
    rd.bounds = bounds();
    rd.material.color = color;
    rd.material.width = std::max(w, 0.5f);
    rd.draw_calls.push_back(core::vertex_draw_call(count));
    return rd;
}

}  // namespace marvex_plot::plots
