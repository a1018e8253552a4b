// The software painter of a whole figure (the part of the software export that lays out the axes).
#include <algorithm>
#include <cmath>
#include <limits>

#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"
#include "marvex/marvex-plot/styling/config.hpp"
#include "marvex/marvex-plot/styling/theme.hpp"

namespace marvex_plot::export_ {

namespace {

struct CellRect {
    std::uint32_t x, y, width, height;
};

std::uint32_t saturating_sub(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

bool near_white(const Rgba& c) {
    return std::all_of(c.begin(), c.end(), [](float v) { return std::fabs(v - 1.0f) <= 0.001f; });
}

bool finite_bounds(const std::optional<core::Bounds3>& b) {
    if (!b) return false;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(b->min[k]) || !std::isfinite(b->max[k]) || b->min[k] > b->max[k]) return false;
    return true;
}

// Data area of a cell: room for tick labels and axis label on the left and below, the title above.
core::PixelRect plot_box(const CellRect& cell, bool is_3d) {
    const std::uint32_t left = is_3d ? 48 : std::min(saturating_sub(cell.width, 2), 62u);
    const std::uint32_t top = is_3d ? 34 : std::min(saturating_sub(cell.height, 2), 40u);
    const std::uint32_t right = 20, bottom = 44;
    return {cell.x + left, cell.y + top, std::max(saturating_sub(cell.width, left + right), 1u),
            std::max(saturating_sub(cell.height, top + bottom), 1u)};
}


std::uint32_t rgba8(int r, int g, int b, int a) {
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(a) << 24;
}

struct AxesTexts {
    std::optional<std::string> title, x_label, y_label, z_label;
    std::uint32_t title_scale = 2, label_scale = 2, tick_scale = 1;
    bool grid = true, box = true;
};

std::uint32_t font_scale(float size) {
    return static_cast<std::uint32_t>(std::clamp(std::round(size / 8.0f), 1.0f, 4.0f));
}

std::optional<std::string> trimmed(const std::optional<std::string>& own, const std::optional<std::string>& figure) {
    const std::optional<std::string>& text = own ? own : figure;
    if (!text) return std::nullopt;
    const auto first = text->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text->find_last_not_of(" \t\r\n");
    return text->substr(first, last - first + 1);
}

AxesTexts axes_texts(const plots::Figure& f, std::uint64_t i) {
    AxesTexts t;
    const plots::AxesMetadata* m = i < f.axes_metadata.size() ? &f.axes_metadata[i] : nullptr;
    t.title = trimmed(m ? m->title : std::nullopt, f.title);
    t.x_label = trimmed(m ? m->x_label : std::nullopt, f.x_label);
    t.y_label = trimmed(m ? m->y_label : std::nullopt, f.y_label);
    t.z_label = trimmed(m ? m->z_label : std::nullopt, f.z_label);
    t.grid = m ? m->grid_enabled : f.grid_enabled;
    t.box = m ? m->box_enabled : f.box_enabled;
    if (!m) return t;
    if (m->title_style.font_size) t.title_scale = font_scale(*m->title_style.font_size);
    std::optional<float> s = m->x_label_style.font_size;
    if (!s) s = m->y_label_style.font_size;
    if (!s) s = m->z_label_style.font_size;
    if (s) {
        t.label_scale = font_scale(*s);
        t.tick_scale = font_scale(std::max(*s - 2.0f, 8.0f));
    }
    return t;
}

void line(CpuSurface& surface, float x0, float y0, float x1, float y1, std::uint32_t color, float width) {
    surface.draw_line({x0, y0, 0, color}, {x1, y1, 0, color}, width, LineStyle::Solid, false);
}

// Grid, box, tick labels, 3-D floor grid and axis lines, title and axis labels of one axes.
void decorate_axes(CpuSurface& surface, const CellRect& cell, const CpuAxesView& view, const AxesTexts& t) {
    const std::uint32_t text_color = rgba8(212, 220, 234, 255);
    const auto& box = view.plot_rect;
    const std::uint32_t bw = std::max(box.width, 1u), bh = std::max(box.height, 1u);
    const float x1 = static_cast<float>(box.x + bw - 1), y1 = static_cast<float>(box.y + bh - 1);
    const float bx = static_cast<float>(box.x), by = static_cast<float>(box.y);
    if (view.is_3d) {
        if (!view.camera) return;
        const auto [xmin, xmax] = view.x_range;
        const auto [ymin, ymax] = view.y_range;
        const auto [zmin, zmax] = view.z_range;
        const float z0 = zmin <= 0 && 0 <= zmax ? 0.0f : zmin;
        auto project = [&](float x, float y, float z) {
            return core::project_point_with_camera({x, y, z}, box, *view.camera, 0);
        };
        auto segment = [&](core::Vec3 a, core::Vec3 b, std::uint32_t color, float width) {
            auto p = project(a[0], a[1], a[2]), q = project(b[0], b[1], b[2]);
            if (p && q) line(surface, p->x, p->y, q->x, q->y, color, width);
            return q;
        };
        if (t.grid)
            for (int k = 0; k <= 28; ++k) {
                const float u = static_cast<float>(k) / 28.0f;
                const float x = xmin + u * (xmax - xmin), y = ymin + u * (ymax - ymin);
                segment({x, ymin, z0}, {x, ymax, z0}, rgba8(44, 54, 70, 68), 0.9f);
                segment({xmin, y, z0}, {xmax, y, z0}, rgba8(44, 54, 70, 68), 0.9f);
            }
        const float x0 = xmin <= 0 && 0 <= xmax ? 0.0f : xmin, y0 = ymin <= 0 && 0 <= ymax ? 0.0f : ymin;
        const core::Vec3 origin{x0, y0, z0};
        const core::Vec3 ends[3] = {{xmax < x0 ? xmin : xmax, y0, z0}, {x0, ymax < y0 ? ymin : ymax, z0},
                                    {x0, y0, zmax < z0 ? zmin : zmax}};
        const std::uint32_t colors[3] = {rgba8(235, 80, 80, 230), rgba8(90, 220, 120, 230), rgba8(90, 160, 255, 230)};
        const std::optional<std::string>* labels[3] = {&t.x_label, &t.y_label, &t.z_label};
        const char* names[3] = {"x", "y", "z"};
        for (int a = 0; a < 3; ++a) {
            auto p = project(origin[0], origin[1], origin[2]);
            auto q = project(ends[a][0], ends[a][1], ends[a][2]);
            if (!p || !q) continue;
            line(surface, p->x, p->y, q->x, q->y, colors[a], 1.8f);
            surface.draw_text(static_cast<std::int32_t>(q->x) + 6, static_cast<std::int32_t>(q->y) + 2,
                              *labels[a] ? **labels[a] : std::string(names[a]), t.label_scale, colors[a]);
        }
    } else {
        if (t.grid)
            for (int k = 0; k <= 6; ++k) {
                const float x = std::round(bx + static_cast<float>(bw - 1) * k / 6.0f);
                const float y = std::round(by + static_cast<float>(bh - 1) * k / 6.0f);
                line(surface, x, by, x, y1, rgba8(104, 114, 130, 110), 1.0f);
                line(surface, bx, y, x1, y, rgba8(104, 114, 130, 110), 1.0f);
            }
        if (t.box) {
            const std::uint32_t c = rgba8(162, 170, 184, 255);
            line(surface, bx, by, x1, by, c, 1.2f);
            line(surface, x1, by, x1, y1, c, 1.2f);
            line(surface, x1, y1, bx, y1, c, 1.2f);
            line(surface, bx, y1, bx, by, c, 1.2f);
        }
        const std::uint32_t tick_color = rgba8(212, 220, 234, 230);
        const auto ts = static_cast<std::int32_t>(t.tick_scale);
        for (int k = 0; k <= 4; ++k) {
            const float u = static_cast<float>(k) / 4.0f;
            const float xv = view.x_range.first + u * (view.x_range.second - view.x_range.first);
            const float yv = view.y_range.second - u * (view.y_range.second - view.y_range.first);
            surface.draw_text(static_cast<std::int32_t>(std::round(bx + (bw - 1) * u)) - 12 * ts,
                              static_cast<std::int32_t>(y1) + ts + 6, format_tick_label(xv), t.tick_scale, tick_color);
            surface.draw_text(static_cast<std::int32_t>(box.x) - 56 * ts,
                              static_cast<std::int32_t>(std::round(by + (bh - 1) * u)) - 4 * ts, format_tick_label(yv),
                              t.tick_scale, tick_color);
        }
        const auto ls = static_cast<std::int32_t>(t.label_scale);
        if (t.x_label)
            surface.draw_text_centered(static_cast<std::int32_t>(cell.x + cell.width / 2),
                                       std::max<std::int32_t>(static_cast<std::int32_t>(cell.y + cell.height) - 10 * ls - 12, 0),
                                       *t.x_label, t.label_scale);
        if (t.y_label)
            surface.draw_text(static_cast<std::int32_t>(cell.x) + 6,
                              std::max<std::int32_t>(static_cast<std::int32_t>(cell.y + cell.height / 2) - 8 * ls, 0),
                              *t.y_label, t.label_scale, text_color);
    }
    if (t.title)
        surface.draw_text_centered(static_cast<std::int32_t>(cell.x + cell.width / 2), static_cast<std::int32_t>(cell.y) + 6,
                                   *t.title, t.title_scale);
}

// The legend of a figure whose single axes is 3-D.
void draw_legend(CpuSurface& surface, const plots::Figure& f, const CpuAxesView& view) {
    auto entries = plots::Figure::legend_entries(f.plots);
    if (entries.empty()) return;
    if (entries.size() > 8) entries.resize(8);
    const auto& box = view.plot_rect;
    const auto n = static_cast<std::int32_t>(entries.size());
    const std::int32_t r = static_cast<std::int32_t>(box.x + box.width), top = static_cast<std::int32_t>(box.y) + 12;
    const auto w = static_cast<std::int32_t>(std::round(std::clamp(0.3f * box.width, 92.0f, 148.0f)));
    const std::uint32_t fill = rgba8(8, 14, 24, 220);
    for (std::int32_t y = std::max(top, 0); y < std::min<std::int32_t>(top + 20 * n + 10, surface.height); ++y)
        for (std::int32_t x = std::max(r - w - 10, 0); x < std::min<std::int32_t>(r - 10, surface.width); ++x) {
            std::uint8_t* p = &surface.pixels[(static_cast<std::size_t>(y) * surface.width + x) * 4];
            const std::uint32_t old = static_cast<std::uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 | p[3] << 24;
            const std::uint32_t mixed = lerp_color(old, fill, 220.0f / 255.0f);
            for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(mixed >> (8 * k));
        }
    const std::uint32_t border = rgba8(36, 52, 74, 245);
    const float lx = static_cast<float>(r - w - 10), rx = static_cast<float>(r - 11);
    const float ty = static_cast<float>(top), byy = static_cast<float>(top + 20 * n + 9);
    line(surface, lx, ty, rx, ty, border, 1.0f);
    line(surface, rx, ty, rx, byy, border, 1.0f);
    line(surface, rx, byy, lx, byy, border, 1.0f);
    line(surface, lx, byy, lx, ty, border, 1.0f);
    for (std::int32_t j = 0; j < n; ++j) {
        const auto& e = entries[j];
        const float y = static_cast<float>(top + 16 + 20 * j);
        line(surface, static_cast<float>(r - w), y, static_cast<float>(r - w + 18), y, to_packed_rgba8(e.color), 2.0f);
        surface.draw_text(r - w + 24, top + 12 + 20 * j, e.label.empty() ? "Series" : e.label, 1, rgba8(220, 228, 239, 255));
    }
}

core::Vec3 sub3(const core::Vec3& a, const core::Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot3(const core::Vec3& a, const core::Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
core::Vec3 cross3(const core::Vec3& a, const core::Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
std::optional<core::Vec3> normalised(const core::Vec3& a) {
    const float n2 = dot3(a, a);
    if (!(n2 >= 1e-9f)) return std::nullopt;
    const float n = std::sqrt(n2);
    return core::Vec3{a[0] / n, a[1] / n, a[2] / n};
}

// The orientation triad in the lower left corner of a 3-D axes' cell.
void draw_triad(CpuSurface& surface, const CellRect& cell, const core::Camera& camera) {
    const auto f = normalised(sub3(camera.target, camera.position));
    const auto u = normalised(camera.up);
    if (!f || !u) return;
    const auto side = normalised(cross3(*f, *u));
    if (!side) return;
    const auto v = normalised(cross3(*side, *f));
    if (!v) return;
    const float cmin = static_cast<float>(std::min(cell.width, cell.height));
    const float k = std::clamp(cmin / 720.0f, 0.8f, 1.6f);
    const float offset = std::round(30.0f * k);
    const float cx = static_cast<float>(cell.x) + offset, cy = static_cast<float>(cell.y + cell.height) - offset;
    surface.fill_circle(cx, cy, std::max(2.0f * k, 1.0f), rgba8(210, 214, 224, 255), 0.0f, false);
    const float len = k * std::clamp(0.16f * cmin, 44.0f, 110.0f) * 0.65f;
    const float head = std::min(8.0f * k, 0.35f * len), half = 5.0f * k, width = std::max(2.0f * k, 1.2f);
    struct Axis {
        core::Vec3 dir;
        const char* name;
        std::uint32_t color;
        float depth;
    };
    Axis axes[3] = {{{1, 0, 0}, "x", rgba8(235, 80, 80, 255), 0},
                    {{0, 1, 0}, "y", rgba8(90, 220, 120, 255), 0},
                    {{0, 0, 1}, "z", rgba8(90, 160, 255, 255), 0}};
    for (Axis& a : axes) a.depth = -dot3(*f, a.dir);
    std::stable_sort(std::begin(axes), std::end(axes), [](const Axis& a, const Axis& b) { return a.depth < b.depth; });
    for (const Axis& a : axes) {
        const float dx = dot3(*side, a.dir), dy = dot3(*v, a.dir);
        const float n = std::sqrt(dx * dx + dy * dy);
        if (!std::isfinite(n) || n < 1e-4f) continue;
        const float ux = dx / n, uy = -dy / n;
        const float ex = cx + len * ux, ey = cy + len * uy;
        line(surface, cx, cy, ex, ey, a.color, width);
        const float px = -uy * half, py = ux * half;
        line(surface, ex, ey, ex - head * ux + px, ey - head * uy + py, a.color, width);
        line(surface, ex, ey, ex - head * ux - px, ey - head * uy - py, a.color, width);
        surface.draw_text(static_cast<std::int32_t>(ex + 10.0f * k * ux) - 3,
                          static_cast<std::int32_t>(ey + 10.0f * k * uy) - 3, a.name, 1, a.color);
    }
}

}  // namespace

qv::Result<std::vector<std::uint8_t>, std::string> render_figure_png_cpu(const plots::Figure& source,
                                                                         std::uint32_t width, std::uint32_t height,
                                                                         const std::optional<styling::ThemeConfig>& theme) {
    const std::uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
    Rgba background = source.background_color;
    if (near_white(background)) background = theme ? theme->build_theme().background_color() : Rgba{1, 1, 1, 1};
    CpuSurface surface = CpuSurface::make(w, h, to_packed_rgba8(background));

    plots::Figure figure = source;  // render data fills the records' caches
    const std::uint64_t rows = std::max<std::uint64_t>(figure.subplot_rows, 1);
    const std::uint64_t cols = std::max<std::uint64_t>(figure.subplot_cols, 1);
    const std::uint32_t cw = std::max<std::uint32_t>(static_cast<std::uint32_t>(w / cols), 1);
    const std::uint32_t ch = std::max<std::uint32_t>(static_cast<std::uint32_t>(h / rows), 1);
    const std::uint64_t cells = rows * cols;
    std::vector<bool> is_3d(cells, false);
    for (std::size_t i = 0; i < figure.plots.size() && i < figure.plot_axes_indices.size(); ++i)
        if (figure.plot_axes_indices[i] < cells && figure.plots[i].is_3d()) is_3d[figure.plot_axes_indices[i]] = true;

    std::vector<core::PixelRect> boxes(cells);
    std::vector<CellRect> cell_rects(cells);
    plots::AxesViewportList viewports(cells);
    for (std::uint64_t i = 0; i < cells; ++i) {
        const std::uint32_t r = static_cast<std::uint32_t>(i / cols), c = static_cast<std::uint32_t>(i % cols);
        CellRect cell{c * cw, r * ch, cw, ch};
        if (c + 1 == cols) cell.width = std::max(saturating_sub(w, cell.x), 1u);
        if (r + 1 == rows) cell.height = std::max(saturating_sub(h, cell.y), 1u);
        boxes[i] = plot_box(cell, is_3d[i]);
        cell_rects[i] = cell;
        viewports[i] = {boxes[i].width, boxes[i].height};
    }
    auto records = figure.collect_render_data(plots::ViewportPx{w, h}, viewports, std::nullopt);

    std::vector<CpuAxesView> views(cells);
    for (std::uint64_t i = 0; i < cells; ++i) {
        core::Bounds3 box;
        for (const auto& [axes, rd] : records)
            if (axes == i && finite_bounds(rd.bounds))
                for (int k = 0; k < 3; ++k) {
                    box.min[k] = std::min(box.min[k], rd.bounds->min[k]);
                    box.max[k] = std::max(box.max[k], rd.bounds->max[k]);
                }
        std::pair<float, float> x{box.min[0], box.max[0]}, y{box.min[1], box.max[1]};
        if (!std::isfinite(x.first) || !std::isfinite(x.second) || !std::isfinite(y.first) || !std::isfinite(y.second)) {
            x = {-1, 1};
            y = {-1, 1};
        }
        const plots::AxesMetadata* meta = i < figure.axes_metadata.size() ? &figure.axes_metadata[i] : nullptr;
        if (meta && meta->x_limits) x = {static_cast<float>(meta->x_limits->first), static_cast<float>(meta->x_limits->second)};
        if (meta && meta->y_limits) y = {static_cast<float>(meta->y_limits->first), static_cast<float>(meta->y_limits->second)};
        if (meta && meta->axis_equal) {
            const float cx = (x.first + x.second) / 2, cy = (y.first + y.second) / 2;
            const float half = std::max({std::fabs(x.second - x.first), std::fabs(y.second - y.first), 0.1f}) / 2;
            x = {cx - half, cx + half};
            y = {cy - half, cy + half};
        }
        CpuAxesView& view = views[i];
        view.plot_rect = boxes[i];
        view.x_range = x;
        view.y_range = y;
        view.is_3d = is_3d[i];
        if (view.is_3d) {
            core::Vec3 lo{x.first, y.first, -1}, hi{x.second, y.second, 1};
            if (std::isfinite(box.min[0]) && std::isfinite(box.max[0])) {
                lo = box.min;
                hi = box.max;
                if (hi[2] - lo[2] < 1e-6f) {
                    lo[2] -= 0.5f;
                    hi[2] += 0.5f;
                }
            }
            view.camera = core::camera_for_axes(figure.axes_metadata, i, std::nullopt, lo, hi);
            view.z_range = {lo[2], hi[2]};
            view.x_range = {lo[0], hi[0]};
            view.y_range = {lo[1], hi[1]};
        }
    }
    for (std::uint64_t i = 0; i < cells; ++i) decorate_axes(surface, cell_rects[i], views[i], axes_texts(figure, i));
    for (const auto& [axes, rd] : records) {
        if (axes >= cells || rd.vertices.empty()) continue;
        const float code = rd.material.style_code;
        const int style = std::isnan(code) ? 0 : static_cast<int>(std::clamp(code, 0.0f, 3.0f));
        draw_render_data(surface, rd, views[axes], std::max(rd.material.width, 1.0f), static_cast<LineStyle>(style));
    }
    for (std::uint64_t i = 0; i < cells; ++i)
        if (views[i].is_3d && views[i].camera) draw_triad(surface, cell_rects[i], *views[i].camera);
    if (cells == 1 && is_3d[0] && figure.legend_enabled) draw_legend(surface, figure, views[0]);
    if (surface.pixels.size() < static_cast<std::size_t>(w) * h * 4)
        return qv::fail(std::string("Failed to create image buffer for CPU PNG encoding"));
    auto png = encode_rgba_png(w, h, surface.pixels);
    if (!png) return qv::fail("Failed to encode CPU PNG bytes: " + png.error().to_string());
    return std::move(*png);
}

}  // namespace marvex_plot::export_
