#include "marvex/marvex-plot/export/export_records.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-plot/core/line_simplify.hpp"
#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/export/figure_layout.hpp"
#include "marvex/marvex-plot/export/limit_clip.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::export_ {

namespace {

// Grid index and fraction of each pixel centre along one axis of the box: (index, fraction) with the
// point between grid coordinates index and index + 1; index -1 outside the grid. Empty for coordinates
// that are not monotonic.
std::vector<std::pair<std::int64_t, float>> locate(const std::vector<double>& grid, std::uint32_t pixels,
                                                   double first, double step) {
    std::vector<std::pair<std::int64_t, float>> out;
    const std::size_t n = grid.size();
    if (n < 2) return std::vector<std::pair<std::int64_t, float>>(pixels, {-1, 0.0f});
    const bool ascending = grid.back() >= grid.front();
    if (!std::isfinite(grid[0])) return out;
    for (std::size_t k = 1; k < n; ++k)
        if (!std::isfinite(grid[k]) || (ascending ? grid[k] < grid[k - 1] : grid[k] > grid[k - 1])) return out;
    out.reserve(pixels);
    for (std::uint32_t p = 0; p < pixels; ++p) {
        const double v = first + (p + 0.5) * step;
        // The first grid coordinate past v in the grid's own order.
        const auto it = ascending ? std::upper_bound(grid.begin(), grid.end(), v)
                                  : std::upper_bound(grid.begin(), grid.end(), v, std::greater<>());
        std::size_t k = static_cast<std::size_t>(it - grid.begin());
        if (k == n && v == grid.back()) k = n - 1;
        if (k == 0 || k == n) {
            out.push_back({-1, 0.0f});
            continue;
        }
        const double a = grid[k - 1], b = grid[k];
        out.push_back({static_cast<std::int64_t>(k - 1), b != a ? static_cast<float>((v - a) / (b - a)) : 0.0f});
    }
    return out;
}

core::Rgba mix(const core::Rgba& a, const core::Rgba& b, float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t};
}

}  // namespace

namespace {

// 0, k, 2k, ... and the last of n indices.
std::vector<std::size_t> every(std::size_t n, std::size_t k) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < n; i += k) out.push_back(i);
    if (out.back() != n - 1) out.push_back(n - 1);
    return out;
}

}  // namespace

std::optional<plots::SurfacePlot> thinned_surface(plots::SurfacePlot& s, const AxesLayout& a) {
    const std::size_t nx = s.x_data.size(), ny = s.y_data.size();
    if (!s.z_data || s.wireframe || !a.camera || nx < 3 || ny < 3 || s.z_data->size() != nx) return std::nullopt;
    for (const auto& row : *s.z_data)
        if (row.size() != ny) return std::nullopt;
    // Pixels along the grid's x and y edges at the middle height of the box.
    const core::Mat4 vp = axes_view_proj(a);
    const float z = (a.z_range.first + a.z_range.second) / 2;
    auto at = [&](double x, double y) {
        return core::project_point_with_matrix({static_cast<float>(x), static_cast<float>(y), z}, a.box, vp, 0);
    };
    const auto o = at(s.x_data.front(), s.y_data.front()), px = at(s.x_data.back(), s.y_data.front()),
               py = at(s.x_data.front(), s.y_data.back());
    if (!o || !px || !py) return std::nullopt;
    auto stride = [](std::size_t n, float pixels) {
        const double k = std::floor(2.0 * static_cast<double>(n - 1) / std::max(pixels, 1.0f));
        return std::isfinite(k) && k >= 2 ? static_cast<std::size_t>(k) : std::size_t{1};
    };
    const std::size_t ku = stride(nx, std::hypot(px->x - o->x, px->y - o->y));
    const std::size_t kv = stride(ny, std::hypot(py->x - o->x, py->y - o->y));
    if (ku == 1 && kv == 1) return std::nullopt;

    // A copy of the record without its cached geometry, which the thinned grid replaces (its shared grids
    // cost nothing to copy).
    auto vertices = std::move(s.cached_vertices);
    auto indices = std::move(s.cached_indices);
    plots::SurfacePlot t = s;
    s.cached_vertices = std::move(vertices);
    s.cached_indices = std::move(indices);

    const auto us = every(nx, ku), vs = every(ny, kv);
    const auto range = s.color_range();
    t.x_data.clear();
    t.y_data.clear();
    for (std::size_t u : us) t.x_data.push_back(s.x_data[u]);
    for (std::size_t v : vs) t.y_data.push_back(s.y_data[v]);
    std::vector<std::vector<double>> z_rows;
    std::vector<std::vector<core::Rgba>> colors;
    z_rows.reserve(us.size());
    colors.reserve(us.size());
    for (std::size_t u : us) {
        std::vector<double>& zrow = z_rows.emplace_back();
        std::vector<core::Rgba>& crow = colors.emplace_back();
        zrow.reserve(vs.size());
        crow.reserve(vs.size());
        for (std::size_t v : vs) {
            zrow.push_back((*s.z_data)[u][v]);
            crow.push_back(s.vertex_color(u, v, range));
        }
    }
    t.z_data = std::move(z_rows);
    t.color_grid = std::move(colors);
    t.x_len = us.size();
    t.y_len = vs.size();
    t.dirty = true;
    t.cached_bounds.reset();
    t.gpu_vertices.reset();
    t.gpu_vertex_count.reset();
    t.gpu_bounds.reset();
    return t;
}

std::optional<core::RenderData> image_surface_record(const plots::SurfacePlot& s, const AxesLayout& a) {
    if (!s.z_data || s.z_data->size() < s.x_data.size()) return std::nullopt;
    for (const auto& row : *s.z_data)
        if (row.size() < s.y_data.size()) return std::nullopt;
    const std::uint32_t bw = std::max(a.box.width, 1u), bh = std::max(a.box.height, 1u);
    const double x_span = static_cast<double>(a.x_range.second) - a.x_range.first;
    const double y_span = static_cast<double>(a.y_range.second) - a.y_range.first;
    const auto columns = locate(s.x_data, bw, a.x_range.first, x_span / bw);
    // Rows from the top of the box, where y is largest.
    const auto rows = locate(s.y_data, bh, a.y_range.second, -y_span / bh);
    if (columns.size() != bw || rows.size() != bh) return std::nullopt;

    core::RenderImage image{std::vector<std::uint8_t>(std::size_t{bw} * bh * 4, 0), bw, bh};
    const auto range = s.color_range();
    auto put = [&](std::uint32_t px, std::uint32_t py, const core::Rgba& c) {
        const std::uint32_t packed = to_packed_rgba8(c);
        std::uint8_t* out = &image.pixels[(std::size_t{py} * bw + px) * 4];
        for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(packed >> (8 * k));
    };
    // Column by column, so that the grid is read along its rows of z (one per x).
    if (s.shading != 1) {
        // Flat cells: each pixel shows the value of its nearest grid point, in that value's colour.
        for (std::uint32_t px = 0; px < bw; ++px) {
            const auto [u, f] = columns[px];
            if (u < 0) continue;
            const std::size_t cu = static_cast<std::size_t>(u) + (f >= 0.5f ? 1 : 0);
            std::int64_t last = -1;
            core::Rgba c{};
            for (std::uint32_t py = 0; py < bh; ++py) {
                const auto [j, g] = rows[py];
                if (j < 0) continue;
                const std::int64_t cj = j + (g >= 0.5f ? 1 : 0);
                if (cj != last) c = s.vertex_color(cu, static_cast<std::size_t>(cj), range), last = cj;
                put(px, py, c);
            }
        }
    } else {
        // Interpolated: the values (or the given colours) of the cell's corners blended across it, the
        // values mapped through the colormap afterwards so that every pixel stays on its ramp.
        auto at = [&](std::size_t u, std::size_t j) { return (*s.z_data)[u][j]; };
        for (std::uint32_t px = 0; px < bw; ++px) {
            const auto [u, f] = columns[px];
            if (u < 0) continue;
            const auto cu = static_cast<std::size_t>(u);
            for (std::uint32_t py = 0; py < bh; ++py) {
                const auto [j, g] = rows[py];
                if (j < 0) continue;
                const auto cj = static_cast<std::size_t>(j);
                if (s.color_grid) {
                    put(px, py, mix(mix(s.vertex_color(cu, cj, range), s.vertex_color(cu + 1, cj, range), f),
                                    mix(s.vertex_color(cu, cj + 1, range), s.vertex_color(cu + 1, cj + 1, range), f), g));
                    continue;
                }
                const double low = at(cu, cj) + (at(cu + 1, cj) - at(cu, cj)) * f;
                const double high = at(cu, cj + 1) + (at(cu + 1, cj + 1) - at(cu, cj + 1)) * f;
                put(px, py, s.value_color(low + (high - low) * g, range));
            }
        }
    }

    core::RenderData rd;
    rd.pipeline = core::PipelineType::Textured;
    const float x0 = a.x_range.first, x1 = a.x_range.second, y0 = a.y_range.first, y1 = a.y_range.second;
    const core::Rgba white{1, 1, 1, 1};
    auto corner = [&](float x, float y, float u, float v) {
        core::Vertex vx = core::flat_vertex({x, y, 0}, white);
        vx.tex_coords = {u, v};
        return vx;
    };
    rd.vertices = {corner(x0, y1, 0, 0), corner(x1, y1, 1, 0), corner(x1, y0, 1, 1),
                   corner(x0, y1, 0, 0), corner(x1, y0, 1, 1), corner(x0, y0, 0, 1)};
    rd.draw_calls = {core::vertex_draw_call(6)};
    rd.bounds = core::Bounds3{{x0, y0, 0}, {x1, y1, 0}};
    rd.material.color = white;
    rd.image = std::move(image);
    return rd;
}

std::vector<std::pair<std::uint64_t, core::RenderData>> collect_export_records(plots::Figure& f,
                                                                                const FigureLayout& layout,
                                                                                plots::GpuPacking* packing) {
    core::RenderTarget target;
    target.cells.emplace();
    for (const AxesLayout& a : layout.axes) {
        target.cells->push_back({std::max(a.box.width, 1u), std::max(a.box.height, 1u)});
        if (a.is_3d) target.views.emplace_back();
        else target.views.push_back(core::ViewBounds{a.x_range.first, a.x_range.second, a.y_range.first, a.y_range.second});
        if (a.is_3d && a.camera) target.model_views.push_back(core::ModelView{a.model, *a.camera});
        else target.model_views.emplace_back();
    }

    // Image surfaces of 2-D axes are resampled here and left out of the collection; fine 3-D surfaces
    // stand in thinned for it.
    std::vector<std::pair<std::uint64_t, core::RenderData>> images;
    std::vector<std::size_t> hidden;
    std::vector<std::pair<std::size_t, plots::PlotElement>> originals;
    for (std::size_t k = 0; k < f.plots.size(); ++k) {
        auto* s = f.plots[k].as<plots::SurfacePlot>();
        const std::uint64_t i = k < f.plot_axes_indices.size() ? f.plot_axes_indices[k] : 0;
        if (!s || !s->visible || i >= layout.axes.size()) continue;
        // The axes' colour settings, as the collection applies them.
        if (i < f.axes_metadata.size()) {
            s->color_limits = f.axes_color_limits(i);
            s->colormap = f.axes_metadata[i].colormap;
        }
        if (layout.axes[i].is_3d) {
            if (auto thin = thinned_surface(*s, layout.axes[i])) {
                // The moved-from element still holds a surface, which the thinned one replaces.
                originals.emplace_back(k, std::move(f.plots[k]));
                *f.plots[k].as<plots::SurfacePlot>() = std::move(*thin);
            }
            continue;
        }
        if (!s->image_mode) continue;
        auto rd = image_surface_record(*s, layout.axes[i]);
        if (!rd) continue;
        images.emplace_back(i, std::move(*rd));
        s->visible = false;
        hidden.push_back(k);
    }
    auto records = core::collect_thinned_render_data(f, target, packing);
    for (std::size_t k : hidden) f.plots[k].as<plots::SurfacePlot>()->visible = true;
    for (auto& [k, element] : originals) f.plots[k] = std::move(element);
    // The data of a 3-D axes end at its limits.
    for (auto& [i, rd] : records) {
        if (i >= layout.axes.size() || !layout.axes[i].is_3d || i >= f.axes_metadata.size()) continue;
        const plots::AxesMetadata& m = f.axes_metadata[i];
        const AxesLayout& a = layout.axes[i];
        AxesLimits limits;
        if (m.x_limits) limits[0] = a.x_range;
        if (m.y_limits) limits[1] = a.y_range;
        if (m.z_limits) limits[2] = a.z_range;
        clip_to_limits(rd, limits);
    }
    if (images.empty()) return records;
    // Records are clipped to their own axes, so drawing every image first puts each under its axes' data.
    std::vector<std::pair<std::uint64_t, core::RenderData>> out;
    out.reserve(images.size() + records.size());
    for (auto& r : images) out.push_back(std::move(r));
    for (auto& r : records) out.push_back(std::move(r));
    return out;
}

}  // namespace marvex_plot::export_
