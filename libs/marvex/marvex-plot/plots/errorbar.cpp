/*
 * Turns points with lower and upper errors into a line list of bars and end caps, and keeps that
 * list and its box cached until the record is dirty. Rendering asks for the line list first, which
 * refreshes the box on the way, and then reads the box from the cache. Both caches hang on the
 * same dirty flag, and only building the line list clears it. Bars held on the GPU leave the host
 * list empty.
 */
#include "marvex/marvex-plot/plots/errorbar.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-plot/geometry/stroke3d.hpp"
#include "marvex/marvex-plot/plots/detail.hpp"

namespace marvex_plot::plots {

namespace {
// An error vector shorter than the points counts as zero error for the rest.
double entry_or_zero(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }
}  // namespace

qv::Result<ErrorBarPlot, std::string> ErrorBarPlot::create(std::vector<double> x, std::vector<double> y,
                                                           std::vector<double> lower, std::vector<double> upper) {
    // The length is read before the vectors are moved from, since the zero x errors below are
    // sized by it.
    const std::size_t n = x.size();
    if (n == 0 || y.size() != n || lower.size() != n || upper.size() != n)
        return qv::fail(std::string("errorbar: input vectors must have equal non-zero length"));
    ErrorBarPlot e;
    e.x_data = std::move(x);
    e.y_data = std::move(y);
    e.y_neg_error = std::move(lower);
    e.y_pos_error = std::move(upper);
    e.x_neg_error.assign(n, 0.0);
    e.x_pos_error.assign(n, 0.0);
    e.marker = MarkerStyle{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, 6.0f, 0, false};
    return e;
}

ErrorBarPlot& ErrorBarPlot::with_style(std::optional<MarkerStyle> style) {
    detail::apply_marker_style(*this, std::move(style));
    return *this;
}

// The buffer is stored as the marker vertices, and a present one drops the host marker list; the
// bars' own gpu_vertices stay as they are.
void ErrorBarPlot::set_gpu_vertices(std::optional<GpuVertexBuffer> gpu) {
    detail::apply_marker_gpu(*this, std::move(gpu));
}

// Scales half the cap by the data units per pixel on each axis. A cap of 6 over a box 10 wide in a
// 600 pixel viewport gives 3 * 10 / 600 = 0.05. A viewport side of 0 counts as 1 and a flat box as
// 1e-6 wide, so the result stays finite and above zero for a positive cap.
std::array<float, 2> ErrorBarPlot::cap_half_widths(float cap, const Bounds3& box,
                                                   std::optional<std::array<std::uint32_t, 2>> viewport) {
    const float half = std::max(cap, 0.0f) * 0.5f;
    if (!viewport) return {half, half};
    const float w = std::max(static_cast<float>((*viewport)[0]), 1.0f);
    const float h = std::max(static_cast<float>((*viewport)[1]), 1.0f);
    const float px = std::max(std::fabs(box.max[0] - box.min[0]), 1e-6f) / w;
    const float py = std::max(std::fabs(box.max[1] - box.min[1]), 1e-6f) / h;
    // std::max returns its first argument when that is NaN, so a NaN extent gets past the floor
    // above and is caught here.
    return {half * (std::isnan(px) ? 1e-6f : px), half * (std::isnan(py) ? 1e-6f : py)};
}

// Each drawn bar gives one segment, plus two for its caps. A vertical bar at x 2, y 5 with errors
// 1 and 2 and gx 0.5 runs from y 4 to 7, with caps from x 1.5 to 2.5 at both ends: six vertices.
std::vector<Vertex> ErrorBarPlot::segment_vertices(float gx, float gy) const {
    std::vector<Vertex> out;
    auto seg = [&](float ax, float ay, float bx, float by) {
        out.push_back(core::flat_vertex({ax, ay, 0.0f}, color));
        out.push_back(core::flat_vertex({bx, by, 0.0f}, color));
    };
    const std::size_t n = std::min(x_data.size(), y_data.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!finite32(x_data[i]) || !finite32(y_data[i])) continue;
        const float x = f32(x_data[i]), y = f32(y_data[i]);
        // The line style picks by point index, so a bar and its caps are kept or left out
        // together.
        const bool drawn = geometry::keeps_segment(i, line_style);
        if (orientation != ErrorBarOrientation::Horizontal) {
            const double lo = y_data[i] - entry_or_zero(y_neg_error, i);
            const double hi = y_data[i] + entry_or_zero(y_pos_error, i);
            // The ends are tested again because an infinite or NaN error can spoil them although
            // the point itself is finite.
            if (finite32(lo) && finite32(hi) && drawn) {
                seg(x, f32(lo), x, f32(hi));
                if (gx > 0.0f) {
                    seg(x - gx, f32(lo), x + gx, f32(lo));
                    seg(x - gx, f32(hi), x + gx, f32(hi));
                }
            }
        }
        if (orientation != ErrorBarOrientation::Vertical) {
            const double lo = x_data[i] - entry_or_zero(x_neg_error, i);
            const double hi = x_data[i] + entry_or_zero(x_pos_error, i);
            if (finite32(lo) && finite32(hi) && drawn) {
                seg(f32(lo), y, f32(hi), y);
                if (gy > 0.0f) {
                    seg(f32(lo), y - gy, f32(lo), y + gy);
                    seg(f32(hi), y - gy, f32(hi), y + gy);
                }
            }
        }
    }
    return out;
}

// A cap of 6 and a width of 1 on vertical bars give 3 + 0.5 = 3.5 pixels along x and 0.5 along y.
std::array<float, 2> ErrorBarPlot::reach_px() const {
    const float cap = std::max(cap_size, 0.0f) * 0.5f, stroke = std::max(line_width, 1.0f) * 0.5f;
    return {stroke + (orientation != ErrorBarOrientation::Horizontal ? cap : 0.0f),
            stroke + (orientation != ErrorBarOrientation::Vertical ? cap : 0.0f)};
}

const std::vector<Vertex>& ErrorBarPlot::line_vertices() {
    if (gpu_vertices || (cached_vertices && !dirty))
        return detail::cached_list(gpu_vertices.has_value(), cached_vertices, dirty, [] { return std::vector<Vertex>{}; });
    // bounds() has to run while dirty is still set: the next call clears the flag, and a box
    // cached earlier would then pass as current.
    const auto [gx, gy] = cap_half_widths(cap_size, bounds(), std::nullopt);
    return detail::cached_list(false, cached_vertices, dirty, [&] { return segment_vertices(gx, gy); });
}

Bounds3 ErrorBarPlot::bounds() {
    return detail::cached_box(*this, [&] {
        detail::BoxBuilder b;
        const std::size_t n = std::min(x_data.size(), y_data.size());
        for (std::size_t i = 0; i < n; ++i) {
            // Skips the same points as segment_vertices, so a point that draws nothing does not
            // widen the box.
            if (!finite32(x_data[i]) || !finite32(y_data[i])) continue;
            b.add(f32(x_data[i] - entry_or_zero(x_neg_error, i)), f32(y_data[i] - entry_or_zero(y_neg_error, i)), 0.0f);
            b.add(f32(x_data[i] + entry_or_zero(x_pos_error, i)), f32(y_data[i] + entry_or_zero(y_pos_error, i)), 0.0f);
        }
        // The caps reach a few pixels beyond the bars (reach_px), which the axes make room for at their size.
        return b.or_zero();
    });
}

RenderData ErrorBarPlot::render_data() {
    const auto& verts = line_vertices();
    return detail::line_list_render_data(gpu_vertices, gpu_vertex_count, verts, color, line_width, bounds());
}

}  // namespace marvex_plot::plots
