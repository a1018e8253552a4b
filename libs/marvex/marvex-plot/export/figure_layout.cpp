#include "marvex/marvex-plot/export/figure_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "marvex/marvex-plot/export/axes_parts.hpp"
#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/export/font8x8.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"
#include "marvex/marvex-plot/styling/config.hpp"
#include "marvex/marvex-plot/styling/theme.hpp"

namespace marvex_plot::export_ {

namespace {

constexpr std::uint32_t kPad = 6;         // from a cell's edge to its outermost text
constexpr std::uint32_t kTickGap = 6;     // from the box to its tick labels
constexpr std::uint32_t kColorbarGap = 14, kColorbarWidth = 14;
constexpr int kMaxIntervals = 8;

std::uint32_t sat_sub(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

bool near_white(const core::Rgba& c) {
    return std::all_of(c.begin(), c.end(), [](float v) { return std::fabs(v - 1.0f) <= 0.001f; });
}

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto first = text->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text->find_last_not_of(" \t\r\n");
    return text->substr(first, last - first + 1);
}

bool finite_box(const std::optional<core::Bounds3>& b, int dims) {
    if (!b) return false;
    for (int k = 0; k < dims; ++k)
        if (!std::isfinite(b->min[k]) || !std::isfinite(b->max[k]) || b->min[k] > b->max[k]) return false;
    return true;
}

// A range of no width is widened around its value, so that its data stand in the middle of the box.
std::pair<float, float> widened(std::pair<float, float> r) {
    if (r.second > r.first) return r;
    const float half = std::max(1.0f, std::fabs(r.first) * 1e-6f);
    return {r.first - half, r.first + half};
}

double pow10(int e) { return std::pow(10.0, e); }

// "1.50" as "1.5" and "2.0" as "2".
std::string without_trailing_zeros(std::string text) {
    if (text.find('.') == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

std::string format_label(double v, double step, bool exponent) {
    if (!std::isfinite(v)) return "nan";
    if (step > 0) {
        const double k = std::round(v / step);
        if (std::fabs(v - k * step) < 1e-9 * step) v = k * step;
    }
    if (v == 0.0) return "0";
    const int step_exp = step > 0 ? static_cast<int>(std::floor(std::log10(step) + 1e-9)) : 0;
    char buf[64];
    if (exponent) {
        const int e = static_cast<int>(std::floor(std::log10(std::fabs(v)) + 1e-12));
        std::snprintf(buf, sizeof buf, "%.*e", std::clamp(e - step_exp, 0, 6), v);
        std::string text(buf);
        const auto at = text.find('e');
        const int shown = std::stoi(text.substr(at + 1));
        return without_trailing_zeros(text.substr(0, at)) + "e" + std::to_string(shown);
    }
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(-step_exp, 0, 12), v);
    return without_trailing_zeros(buf);
}

bool wants_exponent(double lo, double hi) {
    const double a = std::max(std::fabs(lo), std::fabs(hi));
    return a >= 1e6 || (a > 0 && a < 1e-3);
}

}  // namespace

std::uint32_t text_width(std::string_view text, std::uint32_t scale) {
    return text_advance(text) * std::max<std::uint32_t>(scale, 1);
}

std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

std::uint32_t block_width(std::string_view text, std::uint32_t scale) {
    std::uint32_t w = 0;
    for (std::string_view line : text_lines(text)) w = std::max(w, text_width(line, scale));
    return w;
}

std::uint32_t block_height(std::string_view text, std::uint32_t scale) {
    const auto lines = static_cast<std::uint32_t>(text_lines(text).size());
    return (10 * lines - 2) * std::max<std::uint32_t>(scale, 1);
}

std::uint32_t widest_text(const std::vector<std::string>& texts, std::uint32_t scale) {
    std::uint32_t w = 0;
    for (const auto& t : texts) w = std::max(w, text_width(t, scale));
    return w;
}

std::uint32_t font_scale(float size) {
    return static_cast<std::uint32_t>(std::clamp(std::round(size / 8.0f), 1.0f, 4.0f));
}

std::string tick_label(double value, double step) {
    return format_label(value, step, wants_exponent(value, value));
}

Ticks nice_ticks(double lo, double hi, double length, std::uint32_t scale, bool labels_along, double gap) {
    Ticks best;
    const double span = hi - lo;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(span > 0)) return best;
    const bool exponent = wants_exponent(lo, hi);
    const int e0 = static_cast<int>(std::floor(std::log10(span / (10.0 * kMaxIntervals))));
    const int e1 = static_cast<int>(std::floor(std::log10(span))) + 1;
    for (int e = e0; e <= e1; ++e)
        for (double m : {1.0, 2.0, 5.0}) {
            const double step = m * pow10(e);
            if (span / step > kMaxIntervals + 1e-9) continue;
            Ticks t;
            t.step = step;
            const double k0 = std::ceil(lo / step - 1e-9), k1 = std::floor(hi / step + 1e-9);
            for (double k = k0; k <= k1; ++k) {
                t.values.push_back(k == 0 ? 0.0 : k * step);
                t.labels.push_back(format_label(t.values.back(), step, exponent));
            }
            if (t.values.empty()) return best.values.empty() ? t : best;
            best = std::move(t);
            const double extent = labels_along ? widest_text(best.labels, scale) : 8.0 * scale;
            if (step / span * length >= extent + gap) return best;
        }
    return best;
}

core::Mat4 axes_view_proj(const AxesLayout& a) {
    if (!a.camera) return a.model;
    return core::mat4_multiply(core::viewport_view_proj(*a.camera, a.box), a.model);
}

float axes_pixel_x(const AxesLayout& a, double x) {
    const double span = std::max<double>(a.x_range.second - a.x_range.first, 1e-6);
    return static_cast<float>(a.box.x + std::max<std::uint32_t>(a.box.width, 1) * ((x - a.x_range.first) / span));
}

float axes_pixel_y(const AxesLayout& a, double y) {
    const double span = std::max<double>(a.y_range.second - a.y_range.first, 1e-6);
    return static_cast<float>(a.box.y +
                              std::max<std::uint32_t>(a.box.height, 1) * (1.0 - (y - a.y_range.first) / span));
}

namespace {

struct AxesInputs {
    const plots::AxesMetadata* meta = nullptr;
    std::optional<core::Bounds3> bounds;
    // Pixels the elements' strokes reach beyond the bounds along x and y (error bars' caps).
    std::array<float, 2> reach{0, 0};
    bool has_elements = false;
    LogAxes log;
};

// How each axis gets its ticks: at its categories, at the decades of a log axis, or at a 1-2-5 step.
struct AxisTicks {
    std::optional<Categories> categories[2];
    bool log[2] = {false, false};
    bool upright = false;  // x category labels turned upright

    Ticks make(const AxesLayout& a, int axis, double length) const {
        const auto& r = axis == 0 ? a.x_range : a.y_range;
        const bool along = axis == 0;
        if (categories[axis])
            return category_ticks(*categories[axis], r.first, r.second, length, a.tick_scale, along, along ? 6 : 2,
                                  along && upright);
        if (log[axis]) return log_ticks(r.first, r.second, length, a.tick_scale, along, along ? 16 : 24);
        return nice_ticks(r.first, r.second, length, a.tick_scale, along, along ? 16 : 24);
    }
};

void read_texts(AxesLayout& a, const plots::Figure& f, const plots::AxesMetadata* m, bool single) {
    // Figure-level texts are copies of the current axes' own; they stand in only for a lone axes.
    auto text = [&](const std::optional<std::string> plots::AxesMetadata::*own, const std::optional<std::string>& fig) {
        if (m) return trimmed(m->*own);
        return single ? trimmed(fig) : std::nullopt;
    };
    a.title = text(&plots::AxesMetadata::title, f.title);
    a.x_label = text(&plots::AxesMetadata::x_label, f.x_label);
    a.y_label = text(&plots::AxesMetadata::y_label, f.y_label);
    a.z_label = text(&plots::AxesMetadata::z_label, f.z_label);
    a.grid = m ? m->grid_enabled : f.grid_enabled;
    a.box_on = m ? m->box_enabled : f.box_enabled;
    if (!m) return;
    if (m->title_style.font_size) a.title_scale = font_scale(*m->title_style.font_size);
    std::optional<float> s = m->x_label_style.font_size;
    if (!s) s = m->y_label_style.font_size;
    if (!s) s = m->z_label_style.font_size;
    if (s) {
        a.label_scale = font_scale(*s);
        a.tick_scale = font_scale(std::max(*s - 2.0f, 8.0f));
    }
}

// Texts too long for their cell are drawn smaller, down to scale 1: the title and x label across the
// cell, the y label (turned upright) along it.
void fit_scales(AxesLayout& a) {
    const std::uint32_t across = sat_sub(a.cell.width, 2 * kPad), along = sat_sub(a.cell.height, 2 * kPad);
    auto fit = [](std::uint32_t& scale, const std::optional<std::string>& text, std::uint32_t room) {
        while (text && scale > 1 && block_width(*text, scale) > room) --scale;
    };
    fit(a.title_scale, a.title, across);
    fit(a.label_scale, a.x_label, across);
    fit(a.label_scale, a.y_label, along);
}

void read_ranges(AxesLayout& a, const AxesInputs& in) {
    const plots::AxesMetadata* m = in.meta;
    std::pair<float, float> x{-1, 1}, y{-1, 1}, z{-1, 1};
    if (finite_box(in.bounds, 2)) {
        x = {in.bounds->min[0], in.bounds->max[0]};
        y = {in.bounds->min[1], in.bounds->max[1]};
    }
    // A log axis spans its positive data, not the baselines moved below them.
    if (in.log.x_range) x = {static_cast<float>(in.log.x_range->first), static_cast<float>(in.log.x_range->second)};
    if (in.log.y_range) y = {static_cast<float>(in.log.y_range->first), static_cast<float>(in.log.y_range->second)};
    if (a.is_3d && finite_box(in.bounds, 3)) {
        z = {in.bounds->min[2], in.bounds->max[2]};
        if (z.second - z.first < 1e-6f) z = {z.first - 0.5f, z.second + 0.5f};
    }
    auto limit = [](std::pair<float, float>& r, const std::optional<plots::Limits>& l) {
        if (l) r = {static_cast<float>(l->first), static_cast<float>(l->second)};
    };
    if (m) {
        limit(x, m->x_limits);
        limit(y, m->y_limits);
        if (a.is_3d) limit(z, m->z_limits);
    }
    a.x_range = widened(x);
    a.y_range = widened(y);
    a.z_range = widened(z);
}

std::optional<Colorbar> colorbar_of(plots::Figure& f, std::uint64_t i, const plots::AxesMetadata* m) {
    if (!(m ? m->colorbar_enabled : f.colorbar_enabled)) return std::nullopt;
    Colorbar c;
    c.map = m ? m->colormap : f.colormap;
    // The limits the axes' elements are coloured over: surfaces, coloured markers, contours.
    const plots::Limits limits =
        (!m && f.color_limits ? f.color_limits : f.axes_color_limits(i)).value_or(plots::Limits{0, 1});
    double lo = limits.first, hi = limits.second;
    if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
    if (!(hi > lo)) hi = lo + 1;
    c.lo = lo;
    c.hi = hi;
    return c;
}

// 3-D axes: the fitted camera, and ticks along the three axis lines at their projected lengths.
void layout_3d(AxesLayout& a, const plots::Figure& f, std::uint64_t i) {
    const core::Vec3 lo{a.x_range.first, a.y_range.first, a.z_range.first};
    const core::Vec3 hi{a.x_range.second, a.y_range.second, a.z_range.second};
    for (int k = 0; k < 3; ++k) {
        const float scale = 1.0f / (hi[k] - lo[k]);
        a.model[5 * k] = scale;
        a.model[12 + k] = -lo[k] * scale;
    }
    a.camera = core::camera_for_axes(f.axes_metadata, i, std::nullopt, {0, 0, 0}, {1, 1, 1});
    const core::Mat4 vp = axes_view_proj(a);
    auto projected_length = [&](core::Vec3 p, core::Vec3 q) {
        const auto s = core::project_point_with_matrix(p, a.box, vp, 0);
        const auto t = core::project_point_with_matrix(q, a.box, vp, 0);
        return s && t ? std::hypot(t->x - s->x, t->y - s->y) : 0.0f;
    };
    const std::pair<float, float>* ranges[3] = {&a.x_range, &a.y_range, &a.z_range};
    Ticks* ticks[3] = {&a.x_ticks, &a.y_ticks, &a.z_ticks};
    const bool logs[3] = {a.x_log, a.y_log, false};
    for (int k = 0; k < 3; ++k) {
        core::Vec3 p = lo, q = lo;
        q[k] = hi[k];
        const auto make = logs[k] ? log_ticks : nice_ticks;
        *ticks[k] = make(ranges[k]->first, ranges[k]->second, projected_length(p, q), a.tick_scale, false, 16);
    }
}

// An end of a data range within 2 % of the span short of a tick is moved out onto it, so that the
// range ends on a labelled value (limits set by the user are kept).
bool snap_to_ticks(std::pair<float, float>& r, double step) {
    if (!(step > 0)) return false;
    const double span = static_cast<double>(r.second) - r.first;
    const double lo = std::floor(r.first / step + 1e-9) * step, hi = std::ceil(r.second / step - 1e-9) * step;
    bool moved = false;
    if (lo < r.first && r.first - lo <= 0.02 * span) r.first = static_cast<float>(lo), moved = true;
    if (hi > r.second && hi - r.second <= 0.02 * span) r.second = static_cast<float>(hi), moved = true;
    return moved;
}

// A range widened so that strokes reaching `room` pixels beyond its ends stay inside a box `length`
// pixels long: each end moves out by `room` pixels of the widened range. The ranges are in drawn
// coordinates (the exponents of a log axis), so one formula serves linear and log axes.
std::pair<float, float> with_room(std::pair<float, float> r, float room, std::uint32_t length) {
    const double share = 2.0 * room / std::max(length, 1u);  // of the widened range
    if (!(room > 0) || share >= 0.5) return r;
    const double out = (static_cast<double>(r.second) - r.first) * share / (1.0 - share) / 2.0;
    return {static_cast<float>(r.first - out), static_cast<float>(r.second + out)};
}

// Axis equal: one data unit spans as many pixels along x as along y, the ranges widened about their
// centres from the data ranges until they fill a box of w x h.
void equal_units(AxesLayout& a, std::pair<float, float> x, std::pair<float, float> y, std::uint32_t w,
                 std::uint32_t h) {
    const double sx = static_cast<double>(x.second) - x.first, sy = static_cast<double>(y.second) - y.first;
    const double unit = std::max(sx / std::max(w, 1u), sy / std::max(h, 1u));
    const double cx = (static_cast<double>(x.first) + x.second) / 2, cy = (static_cast<double>(y.first) + y.second) / 2;
    a.x_range = {static_cast<float>(cx - unit * w / 2), static_cast<float>(cx + unit * w / 2)};
    a.y_range = {static_cast<float>(cy - unit * h / 2), static_cast<float>(cy + unit * h / 2)};
}

// 2-D axes: margins from the measured tick labels, axis labels, title and colour bar; the ranges keep
// `room` pixels along x and y between the data and the box's edges.
void layout_2d(AxesLayout& a, std::optional<Colorbar> colorbar, bool snap_x, bool snap_y, bool equal,
               std::array<float, 2> room, AxisTicks& kinds) {
    const std::uint32_t ts = a.tick_scale, ls = a.label_scale;
    const std::uint32_t top = a.title ? kPad + block_height(*a.title, a.title_scale) + 8 : std::max(12u, 4 * ts + kPad);
    std::uint32_t x_tick_height = 8 * ts;
    if (const auto& c = kinds.categories[0]) {
        // Upright labels take at most a third of the cell's height; longer ones stay level, thinned out.
        const std::uint32_t tallest = widest_text(c->labels, ts);
        kinds.upright = tallest <= a.cell.height / 3 &&
                        categories_upright(*c, a.x_range.first, a.x_range.second, sat_sub(a.cell.width, 100), ts);
        if (kinds.upright) x_tick_height = tallest;
    }
    const std::uint32_t bottom = kTickGap + x_tick_height + (a.x_label ? 6 + block_height(*a.x_label, ls) : 0) + kPad + 2;
    const std::uint32_t box_h = std::max(sat_sub(a.cell.height, top + bottom), 1u);
    a.y_range = with_room(a.y_range, room[1], box_h);
    // With equal units the x range's room is taken at the first guess of the box width below.
    if (equal) a.x_range = with_room(a.x_range, room[0], std::max(sat_sub(a.cell.width, 100), 1u));
    const auto data_x = a.x_range, data_y = a.y_range;
    // With equal units the ranges follow the box width, which follows the y tick labels: a first guess
    // of the width, then the box's own.
    if (equal) equal_units(a, data_x, data_y, std::max(sat_sub(a.cell.width, 100), 1u), box_h);
    a.y_ticks = kinds.make(a, 1, box_h);
    if (snap_y && snap_to_ticks(a.y_range, a.y_ticks.step)) a.y_ticks = kinds.make(a, 1, box_h);
    std::uint32_t left = kPad + (a.y_label ? block_height(*a.y_label, ls) + 6 : 0) + widest_text(a.y_ticks.labels, ts) + kTickGap;
    std::uint32_t right = 12;
    if (colorbar) {
        colorbar->ticks = nice_ticks(colorbar->lo, colorbar->hi, box_h, ts, false, 24);
        right = kColorbarGap + kColorbarWidth + kTickGap + widest_text(colorbar->ticks.labels, ts) + kPad;
    }
    if (!equal) a.x_range = with_room(a.x_range, room[0], std::max(sat_sub(a.cell.width, left + right), 1u));
    // The outer x tick labels, centred on their ticks, must stay inside the cell.
    for (int pass = 0; pass < 2; ++pass) {
        const std::uint32_t box_w = std::max(sat_sub(a.cell.width, left + right), 1u);
        a.x_ticks = kinds.make(a, 0, box_w);
        if (pass == 0 && snap_x && snap_to_ticks(a.x_range, a.x_ticks.step)) a.x_ticks = kinds.make(a, 0, box_w);
        if (a.x_ticks.values.empty()) break;
        a.box = {a.cell.x + left, a.cell.y + top, box_w, box_h};
        const auto half = [&](const std::string& label) {
            return static_cast<float>(a.x_ticks.upright ? 8 * ts : text_width(label, ts)) / 2;
        };
        const float first = axes_pixel_x(a, a.x_ticks.values.front()) - half(a.x_ticks.labels.front());
        const float last = axes_pixel_x(a, a.x_ticks.values.back()) + half(a.x_ticks.labels.back());
        const float lo = static_cast<float>(a.cell.x + kPad), hi = static_cast<float>(a.cell.x + a.cell.width - kPad);
        const auto grow_left = static_cast<std::uint32_t>(std::ceil(std::max(lo - first, 0.0f)));
        const auto grow_right = colorbar ? 0u : static_cast<std::uint32_t>(std::ceil(std::max(last - hi, 0.0f)));
        if (grow_left == 0 && grow_right == 0) break;
        left += grow_left;
        right += grow_right;
    }
    a.box = {a.cell.x + left, a.cell.y + top, std::max(sat_sub(a.cell.width, left + right), 1u), box_h};
    if (equal) {
        equal_units(a, data_x, data_y, a.box.width, box_h);
        a.y_ticks = kinds.make(a, 1, box_h);
        a.x_ticks = kinds.make(a, 0, a.box.width);
    }
    if (colorbar) {
        colorbar->strip = {a.box.x + a.box.width + kColorbarGap, a.box.y, kColorbarWidth, box_h};
        a.colorbar = std::move(colorbar);
    }
}

}  // namespace

FigureLayout layout_figure(plots::Figure& f, std::uint32_t width, std::uint32_t height,
                           const std::optional<styling::ThemeConfig>& theme) {
    FigureLayout out;
    out.width = std::max(width, 1u);
    out.height = std::max(height, 1u);
    core::Rgba background = f.background_color;
    if (near_white(background)) background = theme ? theme->build_theme().background_color() : core::Rgba{1, 1, 1, 1};
    out.background = to_packed_rgba8(background);

    std::uint32_t band = 0;
    if ((out.sg_title = trimmed(f.sg_title))) {
        if (f.sg_title_style.font_size) out.sg_title_scale = font_scale(*f.sg_title_style.font_size);
        band = std::min(kPad + block_height(*out.sg_title, out.sg_title_scale) + 4, out.height - 1);
    }

    const std::uint64_t rows = std::max<std::uint64_t>(f.subplot_rows, 1), cols = std::max<std::uint64_t>(f.subplot_cols, 1);
    const std::uint64_t cells = rows * cols;
    const std::uint32_t w = out.width, h = out.height - band;
    const std::uint32_t cw = std::max<std::uint32_t>(static_cast<std::uint32_t>(w / cols), 1);
    const std::uint32_t ch = std::max<std::uint32_t>(static_cast<std::uint32_t>(h / rows), 1);

    std::vector<AxesInputs> inputs(cells);
    std::vector<LogAxes> logs = map_log_axes(f);
    const auto bounds = f.axes_data_bounds();
    for (std::uint64_t i = 0; i < cells; ++i) {
        inputs[i].meta = i < f.axes_metadata.size() ? &f.axes_metadata[i] : nullptr;
        inputs[i].bounds = i < bounds.size() ? bounds[i] : std::nullopt;
        inputs[i].log = logs[i];
    }
    out.axes.resize(cells);
    for (std::size_t k = 0; k < f.plots.size() && k < f.plot_axes_indices.size(); ++k) {
        const std::uint64_t i = f.plot_axes_indices[k];
        if (i >= cells) continue;
        inputs[i].has_elements = true;
        if (f.plots[k].is_3d()) out.axes[i].is_3d = true;
        if (const auto* e = f.plots[k].as<plots::ErrorBarPlot>(); e && e->visible) {
            const auto reach = e->reach_px();
            for (int d = 0; d < 2; ++d) inputs[i].reach[d] = std::max(inputs[i].reach[d], reach[d]);
        }
        if (!f.plots[k].is_visible() || out.axes[i].legend.size() >= 8) continue;
        if (auto label = f.plots[k].label()) out.axes[i].legend.push_back(legend_row(f.plots[k], *label));
    }

    for (std::uint64_t i = 0; i < cells; ++i) {
        AxesLayout& a = out.axes[i];
        const plots::AxesMetadata* m = inputs[i].meta;
        const std::uint32_t r = static_cast<std::uint32_t>(i / cols), c = static_cast<std::uint32_t>(i % cols);
        a.cell = {c * cw, band + r * ch, cw, ch};
        if (c + 1 == cols) a.cell.width = std::max(sat_sub(w, a.cell.x), 1u);
        if (r + 1 == rows) a.cell.height = std::max(sat_sub(out.height, a.cell.y), 1u);
        a.shown = cells == 1 || inputs[i].has_elements || i == f.current_axes;
        // A legend where legend asked for one; a lone 3-D axes shows its labels unasked while the
        // figure's legend flag is on.
        const bool legend_on = m && m->legend_asked
                                   ? m->legend_enabled && m->legend_style.visible
                                   : cells == 1 && a.is_3d && f.legend_enabled && (!m || m->legend_style.visible);
        if (!legend_on) a.legend.clear();
        read_texts(a, f, m, cells == 1);
        fit_scales(a);
        read_ranges(a, inputs[i]);
        a.x_log = inputs[i].log.x;
        a.y_log = inputs[i].log.y;
        if (m) a.annotations = annotation_labels(*m);
        std::optional<Colorbar> colorbar = colorbar_of(f, i, m);
        // An outside legend takes its room from the cell before the axes are laid out in the rest.
        const LegendPlan legend = plan_legend(a, m ? &m->legend_style : nullptr);
        const core::PixelRect cell = a.cell;
        if (!a.legend.empty()) a.cell = cell_beside_legend(cell, legend);
        if (a.is_3d) {
            const std::uint32_t top = a.title ? std::max(34u, kPad + block_height(*a.title, a.title_scale) + 12) : 34;
            std::uint32_t right = 24;
            if (colorbar) {
                const std::uint32_t box_h = std::max(sat_sub(a.cell.height, top + 48), 1u);
                colorbar->ticks = nice_ticks(colorbar->lo, colorbar->hi, box_h, a.tick_scale, false, 24);
                right = kColorbarGap + kColorbarWidth + kTickGap + widest_text(colorbar->ticks.labels, a.tick_scale) + kPad;
            }
            a.box = {a.cell.x + 48, a.cell.y + top, std::max(sat_sub(a.cell.width, 48 + right), 1u),
                     std::max(sat_sub(a.cell.height, top + 48), 1u)};
            if (colorbar) {
                colorbar->strip = {a.box.x + a.box.width + kColorbarGap, a.box.y, kColorbarWidth, a.box.height};
                a.colorbar = std::move(colorbar);
            }
            layout_3d(a, f, i);
        } else {
            const bool equal = m && m->axis_equal;
            AxisTicks kinds{{axis_categories(f, i, 0), axis_categories(f, i, 1)}, {a.x_log, a.y_log}};
            // Strokes reaching beyond the data stay clear of the frame, which covers the box's outermost
            // pixel, and of the pixel past it that their anti-aliased ends spread over; limits that the
            // user set are kept as they are.
            std::array<float, 2> room{};
            const bool user_limits[2] = {m && m->x_limits, m && m->y_limits};
            for (int d = 0; d < 2; ++d)
                if (inputs[i].reach[d] > 0 && !user_limits[d]) room[d] = inputs[i].reach[d] + 2.0f;
            layout_2d(a, std::move(colorbar), !equal && !user_limits[0], !equal && !user_limits[1], equal, room,
                      kinds);
        }
        a.cell = cell;
        if (!a.legend.empty()) place_legend(a, legend, f, i);
    }
    return out;
}

}  // namespace marvex_plot::export_
