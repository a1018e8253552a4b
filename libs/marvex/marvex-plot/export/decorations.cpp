// The decorations of an exported figure, drawn from its layout.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-plot/export/axes_parts.hpp"
#include "marvex/marvex-plot/export/cpu_surface.hpp"

namespace marvex_plot::export_ {

namespace {

using core::Vec3;

// Packed as the header describes, so the hex digits read alpha, blue, green, red from left to
// right. The alpha of 110 lets what is already painted show through the grid.
constexpr std::uint32_t kGrid = 0x6E827268u;       // (104, 114, 130, 110)
constexpr std::uint32_t kBox = 0xFFB8AAA2u;        // (162, 170, 184, 255)
constexpr std::uint32_t kTickText = 0xE6EADCD4u;   // (212, 220, 234, 230)
constexpr std::uint32_t kText = 0xFFEADCD4u;       // (212, 220, 234, 255)
constexpr std::uint32_t kFloorGrid = 0x4446362Cu;  // (44, 54, 70, 68)
// Alpha 230 in each; the triad colours below are the same three hues at full alpha.
constexpr std::uint32_t kAxisColors[3] = {0xE65050EBu, 0xE678DC5Au, 0xE6FFA05Au};  // x, y, z lines
constexpr std::uint32_t kTriadColors[3] = {0xFF5050EBu, 0xFF78DC5Au, 0xFFFFA05Au};
constexpr std::uint32_t kTriadCentre = 0xFFE0D6D2u;  // (210, 214, 224, 255)
// In pixels, and not scaled with the text, so gaps and marks stay the same size at every tick or
// label scale.
constexpr std::int64_t kTickGap = 6, kTickMark = 4, kPad = 6;

// Floor rather than a plain cast, so positions left of or above the surface round the same way as
// the rest: -0.5 gives -1, where a cast would give 0.
std::int64_t i64(float v) { return static_cast<std::int64_t>(std::floor(v)); }
// Layout arithmetic is done in 64 bits and narrowed only here for the text calls; an out-of-range
// position saturates instead of wrapping back onto the picture.
std::int32_t i32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// Depth is 0 and the depth test is off, so what covers what depends only on the order of the
// calls.
void line(CpuSurface& s, float x0, float y0, float x1, float y1, std::uint32_t color, float width) {
    s.draw_line({x0, y0, 0, color}, {x1, y1, 0, color}, width, LineStyle::Solid, false);
}

// The pixel column or row a tick value stands on: the one holding its position, kept inside the box.
std::int64_t tick_column(const AxesLayout& a, double v) {
    // A range's upper end maps to the box's far edge, one column outside it: for a box at 100 of
    // width 200, position 300 becomes column 299. Taking the width as at least 1 keeps the clamp's
    // upper bound from falling below its lower one.
    return std::clamp<std::int64_t>(i64(axes_pixel_x(a, v)), a.box.x, a.box.x + std::max(a.box.width, 1u) - 1);
}
std::int64_t tick_row(const AxesLayout& a, double v) {
    return std::clamp<std::int64_t>(i64(axes_pixel_y(a, v)), a.box.y, a.box.y + std::max(a.box.height, 1u) - 1);
}

// Both ends are exclusive, matching fill_rect, and use the same minimum size of 1 as the tick
// clamps, so ticks and frame agree on an empty box.
std::int64_t box_right(const AxesLayout& a) { return a.box.x + std::max(a.box.width, 1u); }
std::int64_t box_bottom(const AxesLayout& a) { return a.box.y + std::max(a.box.height, 1u); }

// Text centred on x line by line from row y down, each line kept inside the cell where it fits.
void centred_text(CpuSurface& s, const AxesLayout& a, std::int64_t x, std::int64_t y, const std::string& text,
                  std::uint32_t scale, std::uint32_t color) {
    draw_text_lines(s, text, y, scale, color, [&](std::string_view line) {
        const std::int64_t w = text_width(line, scale);
        std::int64_t left = x - w / 2;
        const std::int64_t lo = a.cell.x + kPad, hi = static_cast<std::int64_t>(a.cell.x) + a.cell.width - kPad - w;
        if (hi >= lo) left = std::clamp(left, lo, hi);
        return left;
    });
}

// The rows x tick labels take below the box: their glyph height, or the longest one turned upright.
std::int64_t x_tick_height(const AxesLayout& a) {
    // A turned label is as tall as its text is wide, so the longest one sets the height. over_2d
    // places the x label below this, and the two must agree on the tick scale.
    return a.x_ticks.upright ? widest_text(a.x_ticks.labels, a.tick_scale) : 8 * a.tick_scale;
}

void under_2d(CpuSurface& s, const AxesLayout& a) {
    if (!a.grid) return;
    // Only the labelled ticks get grid lines; the minor ones appear just as short marks in
    // over_2d.
    for (double v : a.x_ticks.values) {
        const std::int64_t x = tick_column(a, v);
        s.fill_rect(x, a.box.y, x + 1, box_bottom(a), kGrid);
    }
    for (double v : a.y_ticks.values) {
        const std::int64_t y = tick_row(a, v);
        s.fill_rect(a.box.x, y, box_right(a), y + 1, kGrid);
    }
}

void over_2d(CpuSurface& s, const AxesLayout& a) {
    const std::uint32_t ts = a.tick_scale, ls = a.label_scale;
    const std::int64_t x0 = a.box.x, y0 = a.box.y, x1 = box_right(a), y1 = box_bottom(a);
    if (a.box_on) {
        s.fill_rect(x0, y0, x1, y0 + 1, kBox);
        s.fill_rect(x0, y1 - 1, x1, y1, kBox);
        // The top and bottom rows already hold the corners, so the sides start one row in and stop
        // one row short.
        s.fill_rect(x0, y0 + 1, x0 + 1, y1 - 1, kBox);
        s.fill_rect(x1 - 1, y0 + 1, x1, y1 - 1, kBox);
        for (double v : a.x_ticks.values) {
            const std::int64_t x = tick_column(a, v);
            // Marks point into the box from just inside its edge: with y1 = 300 they fill rows 295
            // to 298, and the frame itself is row 299.
            s.fill_rect(x, y1 - 1 - kTickMark, x + 1, y1 - 1, kBox);
        }
        for (double v : a.y_ticks.values) {
            const std::int64_t y = tick_row(a, v);
            s.fill_rect(x0 + 1, y, x0 + 1 + kTickMark, y + 1, kBox);
        }
        for (double v : a.x_ticks.minor) {
            const std::int64_t x = tick_column(a, v);
            s.fill_rect(x, y1 - 1 - kTickMark / 2, x + 1, y1 - 1, kBox);
        }
        for (double v : a.y_ticks.minor) {
            const std::int64_t y = tick_row(a, v);
            s.fill_rect(x0 + 1, y, x0 + 1 + kTickMark / 2, y + 1, kBox);
        }
    }
    // Labels are drawn even when the box is off. They are looked up by the index of the value, so
    // the two lists must run in parallel with at least as many labels as values.
    for (std::size_t k = 0; k < a.x_ticks.values.size(); ++k) {
        const std::string& label = a.x_ticks.labels[k];
        const std::int64_t w = text_width(label, ts), x = tick_column(a, a.x_ticks.values[k]);
        // The vertical text ends at its bottom row, so adding w puts its upper end kTickGap below
        // the box: y1 = 300 and w = 24 give rows 306 to 329. The 4 * ts shift centres the 8 * ts
        // wide column on the tick.
        if (a.x_ticks.upright) s.draw_text_vertical(i32(x - 4 * ts + 1), i32(y1 + kTickGap + w), label, ts, kTickText);
        else s.draw_text(i32(x - (w - 1) / 2), i32(y1 + kTickGap), label, ts, kTickText);
    }
    for (std::size_t k = 0; k < a.y_ticks.values.size(); ++k) {
        const std::string& label = a.y_ticks.labels[k];
        const std::int64_t w = text_width(label, ts);
        // Right-aligned, so labels of different length end kTickGap left of the box. At scale 1 a
        // tick on row 100 puts the glyphs on rows 97 to 104.
        s.draw_text(i32(x0 - kTickGap - w), i32(tick_row(a, a.y_ticks.values[k]) + 1 - 4 * ts), label, ts, kTickText);
    }
    const std::int64_t centre_x = x0 + (x1 - x0) / 2;
    if (a.x_label) centred_text(s, a, centre_x, y1 + kTickGap + x_tick_height(a) + 6, *a.x_label, ls, kText);
    if (a.y_label) {
        // Turned upright, the first line on the left.
        std::int64_t x = x0 - kTickGap - widest_text(a.y_ticks.labels, ts) - 6 - block_height(*a.y_label, ls);
        for (std::string_view line : text_lines(*a.y_label)) {
            const std::int64_t h = text_width(line, ls);
            // Centres the line on the box height: y0 = 100, y1 = 300 and h = 80 give bottom 240,
            // so the text spans rows 160 to 239. A line longer than the box is held at the cell's
            // lower edge and extends upwards from there.
            const std::int64_t bottom = std::min<std::int64_t>(y0 + (y1 - y0 + h) / 2, a.cell.y + a.cell.height);
            s.draw_text_vertical(i32(std::max<std::int64_t>(x, a.cell.x)), i32(bottom), line, ls, kText);
            // The same spacing per line as draw_text_lines, applied to columns because the text is
            // turned.
            x += 10 * ls;
        }
    }
}

// 3-D: the three axis lines through the origin corner (0 where a linear range holds it, else its minimum),
// each across its whole range so that every tick stands on its line.
struct Axes3d {
    // The start and end of axis k differ from the origin in component k only.
    Vec3 origin, starts[3], ends[3];
};

Axes3d axes_3d(const AxesLayout& a) {
    auto base = [](const std::pair<float, float>& r, bool log) {
        // A range of -2..5 gives 0, 1..5 gives 1 and -5..-1 gives -5. A log axis takes its minimum
        // even if the range holds 0.
        return !log && r.first <= 0 && 0 <= r.second ? 0.0f : r.first;
    };
    const Vec3 o{base(a.x_range, a.x_log), base(a.y_range, a.y_log), base(a.z_range, false)};
    // Every end starts as the origin and the loop then replaces one component. Ranges x -2..5, y
    // 1..4, z 0..3 give origin (0, 1, 0) and an x line from (-2, 1, 0) to (5, 1, 0).
    Axes3d out{o, {o, o, o}, {o, o, o}};
    const std::pair<float, float>* ranges[3] = {&a.x_range, &a.y_range, &a.z_range};
    for (int k = 0; k < 3; ++k) {
        out.starts[k][k] = ranges[k]->first;
        out.ends[k][k] = ranges[k]->second;
    }
    return out;
}

std::optional<ScreenVertex> project(const AxesLayout& a, const Vec3& p) {
    return core::project_point_with_matrix(p, a.box, axes_view_proj(a), 0);
}

void segment_3d(CpuSurface& s, const AxesLayout& a, const Vec3& p, const Vec3& q, std::uint32_t color, float width) {
    const auto u = project(a, p), v = project(a, q);
    // A segment with an end that has no projection is dropped whole, not cut at the visible part.
    if (u && v) line(s, u->x, u->y, v->x, v->y, color, width);
}

void under_3d(CpuSurface& s, const AxesLayout& a) {
    const Axes3d ax = axes_3d(a);
    // The floor lies at the origin's z, so for a z range that spans 0 it cuts through the data at
    // 0 instead of lying at the minimum.
    const float z0 = ax.origin[2];
    const auto [xl, xh] = a.x_range;
    const auto [yl, yh] = a.y_range;
    if (a.grid) {
        for (double v : a.x_ticks.values)
            segment_3d(s, a, {static_cast<float>(v), yl, z0}, {static_cast<float>(v), yh, z0}, kGrid, 1.0f);
        for (double v : a.y_ticks.values)
            segment_3d(s, a, {xl, static_cast<float>(v), z0}, {xh, static_cast<float>(v), z0}, kGrid, 1.0f);
        const Vec3 c[4] = {{xl, yl, z0}, {xh, yl, z0}, {xh, yh, z0}, {xl, yh, z0}};
        // The modulo joins the last corner back to the first and closes the outline.
        for (int k = 0; k < 4; ++k) segment_3d(s, a, c[k], c[(k + 1) % 4], kFloorGrid, 0.9f);
    }
    // Drawn after the grid so that the coloured axis lines lie over it.
    for (int k = 0; k < 3; ++k) segment_3d(s, a, ax.starts[k], ax.ends[k], kAxisColors[k], 1.8f);
}

void over_3d(CpuSurface& s, const AxesLayout& a) {
    const Axes3d ax = axes_3d(a);
    const Vec3 centre{(a.x_range.first + a.x_range.second) / 2, (a.y_range.first + a.y_range.second) / 2,
                      (a.z_range.first + a.z_range.second) / 2};
    const auto c = project(a, centre);
    const Ticks* ticks[3] = {&a.x_ticks, &a.y_ticks, &a.z_ticks};
    const std::optional<std::string>* names[3] = {&a.x_label, &a.y_label, &a.z_label};
    static const char* const kNames[3] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k) {
        const auto p = project(a, ax.starts[k]), q = project(a, ax.ends[k]);
        // Without both ends and the centre there is no direction to push labels in, so this axis
        // loses its ticks, labels and name; the other axes are unaffected.
        if (!p || !q || !c) continue;
        // Labels stand off the axis line, away from the middle of the data.
        float ox = (p->x + q->x) / 2 - c->x, oy = (p->y + q->y) / 2 - c->y;
        const float n = std::hypot(ox, oy);
        // Makes the offset a unit vector. If the axis' midpoint falls on the projected centre
        // there is no direction to take, and the labels go straight down, y growing downwards on
        // the surface.
        if (n > 1e-3f) ox /= n, oy /= n;
        else ox = 0, oy = 1;
        for (std::size_t t = 0; t < ticks[k]->values.size(); ++t) {
            const double v = ticks[k]->values[t];
            // Where the x and y lines meet the others, their labels would pile up on one point, so
            // only z keeps its tick there. The tolerance follows the tick step, so it works for
            // tiny and huge ranges alike.
            if (k < 2 && std::fabs(v - ax.origin[k]) <= 1e-9 * ticks[k]->step) continue;  // the shared corner
            Vec3 at = ax.origin;
            at[k] = static_cast<float>(v);
            const auto m = project(a, at);
            if (!m) continue;
            line(s, m->x, m->y, m->x + ox * kTickMark, m->y + oy * kTickMark, kAxisColors[k], 1.0f);
            const std::string& label = ticks[k]->labels[t];
            const float w = static_cast<float>(text_width(label, a.tick_scale)), h = 8.0f * a.tick_scale;
            // The label's centre sits where its box just clears the tick mark along the offset.
            const float reach = kTickMark + 3 + 0.5f * (std::fabs(ox) * w + std::fabs(oy) * h);
            // For a 24 by 8 label pushed straight right, reach is 4 + 3 + 12 = 19, so its near
            // edge is 7 pixels from the axis and 3 beyond the mark. Pushed straight down, it is 4
            // + 3 + 4 = 11.
            s.draw_text(i32(i64(m->x + ox * reach - w / 2)), i32(i64(m->y + oy * reach - h / 2)), label, a.tick_scale,
                        kTickText);
        }
        // A log axis' unlabelled digits: half-length marks.
        for (double v : ticks[k]->minor) {
            Vec3 at = ax.origin;
            at[k] = static_cast<float>(v);
            if (const auto m = project(a, at))
                line(s, m->x, m->y, m->x + ox * kTickMark / 2, m->y + oy * kTickMark / 2, kAxisColors[k], 1.0f);
        }
        // An axis without a label still gets its letter, so the three can be told apart.
        const std::string name = *names[k] ? **names[k] : std::string(kNames[k]);
        float dx = q->x - p->x, dy = q->y - p->y;
        const float len = std::hypot(dx, dy);
        // An axis seen end-on has almost no length on screen; dx and dy then stay near 0 and the
        // name is centred on the axis' end.
        if (len > 1e-3f) dx /= len, dy /= len;
        const float w = static_cast<float>(block_width(name, a.label_scale));
        const float h = static_cast<float>(block_height(name, a.label_scale));
        // The name goes beyond the axis' end along its screen direction, with half the block's
        // extent added so that the text starts about 8 pixels past the end.
        const float reach = 8 + 0.5f * (std::fabs(dx) * w + std::fabs(dy) * h);
        // The OR raises the axis colour's alpha from 230 to 255, so the name is opaque while the
        // line is slightly transparent.
        draw_text_lines(s, name, i64(q->y + dy * reach - h / 2), a.label_scale, kAxisColors[k] | 0xFF000000u,
                        [&](std::string_view line) {
                            const float lw = static_cast<float>(text_width(line, a.label_scale));
                            return i64(q->x + dx * reach - lw / 2);
                        });
    }
}

Vec3 sub3(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross3(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
std::optional<Vec3> normalised(const Vec3& a) {
    const float n2 = dot3(a, a);
    // Written as a negated comparison so that NaN is refused too, as well as vectors too short to
    // give a stable direction.
    if (!(n2 >= 1e-9f)) return std::nullopt;
    const float n = std::sqrt(n2);
    return Vec3{a[0] / n, a[1] / n, a[2] / n};
}

// The orientation triad in the lower left corner of a 3-D axes' cell.
void draw_triad(CpuSurface& surface, const core::PixelRect& cell, const core::Camera& camera) {
    // Builds the camera's screen axes: f looks forward, side points right and v up. Taking v from
    // side and f keeps it perpendicular to the view even when camera.up is tilted. A camera
    // sitting on its target, or looking along its up vector, has no such frame and gets no triad.
    const auto f = normalised(sub3(camera.target, camera.position));
    const auto u = normalised(camera.up);
    if (!f || !u) return;
    const auto side = normalised(cross3(*f, *u));
    if (!side) return;
    const auto v = normalised(cross3(*side, *f));
    if (!v) return;
    const float cmin = static_cast<float>(std::min(cell.width, cell.height));
    // The scale follows the cell's shorter side within limits: 720 pixels give 1, 500 give 0.8 and
    // 1200 give 1.6.
    const float k = std::clamp(cmin / 720.0f, 0.8f, 1.6f);
    const float offset = std::round(30.0f * k);
    const float cx = static_cast<float>(cell.x) + offset, cy = static_cast<float>(cell.y + cell.height) - offset;
    surface.fill_circle(cx, cy, std::max(2.0f * k, 1.0f), kTriadCentre, 0.0f, false);
    // For a shorter side of 720, k is 1 and 115.2 is capped at 110, giving arrows of 71.5 pixels.
    // The arrowhead below is at most 35% of that length.
    const float len = k * std::clamp(0.16f * cmin, 44.0f, 110.0f) * 0.65f;
    const float head = std::min(8.0f * k, 0.35f * len), half = 5.0f * k, width = std::max(2.0f * k, 1.2f);
    struct Axis {
        Vec3 dir;
        const char* name;
        std::uint32_t color;
        float depth;
    };
    Axis axes[3] = {{{1, 0, 0}, "x", kTriadColors[0], 0}, {{0, 1, 0}, "y", kTriadColors[1], 0},
                    {{0, 0, 1}, "z", kTriadColors[2], 0}};
    // An arrow pointing at the viewer gets the largest value, so the ascending sort draws it last,
    // over those pointing away. The sort is stable, so ties keep the x, y, z order.
    for (Axis& a : axes) a.depth = -dot3(*f, a.dir);
    std::stable_sort(std::begin(axes), std::end(axes), [](const Axis& a, const Axis& b) { return a.depth < b.depth; });
    for (const Axis& a : axes) {
        const float dx = dot3(*side, a.dir), dy = dot3(*v, a.dir);
        const float n = std::sqrt(dx * dx + dy * dy);
        // An axis pointing along the view has no direction on screen and dividing by n would blow
        // up, so its arrow and letter are left out.
        if (!std::isfinite(n) || n < 1e-4f) continue;
        // Dividing by n gives each arrow the full length whatever its tilt, so the triad shows
        // direction but not foreshortening. The y sign flips because rows grow downwards.
        const float ux = dx / n, uy = -dy / n;
        const float ex = cx + len * ux, ey = cy + len * uy;
        line(surface, cx, cy, ex, ey, a.color, width);
        // The arrow's direction turned a quarter, half a head wide; the two strokes run from the
        // tip back to either side of the shaft.
        const float px = -uy * half, py = ux * half;
        line(surface, ex, ey, ex - head * ux + px, ey - head * uy + py, a.color, width);
        line(surface, ex, ey, ex - head * ux - px, ey - head * uy - py, a.color, width);
        surface.draw_text(static_cast<std::int32_t>(ex + 10.0f * k * ux) - 3,
                          static_cast<std::int32_t>(ey + 10.0f * k * uy) - 3, a.name, 1, a.color);
    }
}

void draw_colorbar(CpuSurface& s, const AxesLayout& a) {
    if (!a.colorbar) return;
    const Colorbar& c = *a.colorbar;
    // At least one row, so the division by y1 - y0 and the tick clamp below stay valid for a strip
    // of height 0.
    const std::int64_t x0 = c.strip.x, y0 = c.strip.y, x1 = x0 + c.strip.width, y1 = y0 + std::max(c.strip.height, 1u);
    for (std::int64_t y = y0; y < y1; ++y) {
        // Samples the map at the middle of each row with high values on top: four rows give 0.875,
        // 0.625, 0.375 and 0.125.
        const float t = 1.0f - (static_cast<float>(y - y0) + 0.5f) / static_cast<float>(y1 - y0);
        const auto rgb = c.map.map_value(t);
        s.fill_rect(x0, y, x1, y + 1, to_packed_rgba8({rgb[0], rgb[1], rgb[2], 1.0f}));
    }
    s.fill_rect(x0, y0, x1, y0 + 1, kBox);
    s.fill_rect(x0, y1 - 1, x1, y1, kBox);
    s.fill_rect(x0, y0, x0 + 1, y1, kBox);
    s.fill_rect(x1 - 1, y0, x1, y1, kBox);
    for (std::size_t k = 0; k < c.ticks.values.size(); ++k) {
        const double f = (c.ticks.values[k] - c.lo) / (c.hi - c.lo);
        // With lo 0, hi 10 and a strip from row 100 to 300, the value 5 lands on row 200. The
        // value lo maps to 300, just outside, and the clamp brings it back to row 299.
        const std::int64_t y = std::clamp<std::int64_t>(i64(static_cast<float>(y1 - (y1 - y0) * f)), y0, y1 - 1);
        s.fill_rect(x1 - 1 - kTickMark, y, x1 - 1, y + 1, kBox);
        s.draw_text(i32(x1 + kTickGap), i32(y + 1 - 4 * a.tick_scale), c.ticks.labels[k], a.tick_scale, kTickText);
    }
}

}  // namespace

// Call this before the data is drawn and draw_decorations_over after it: with no depth test, that
// order alone puts grids behind the data and frames and text in front. The surface's clip must not
// still be set to a plot box, since much of the text lies outside it.
void draw_decorations_under(CpuSurface& s, const FigureLayout& layout) {
    for (const AxesLayout& a : layout.axes) {
        if (!a.shown) continue;
        if (!a.is_3d) under_2d(s, a);
        else if (a.camera) under_3d(s, a);
    }
}

void draw_decorations_over(CpuSurface& s, const FigureLayout& layout) {
    for (const AxesLayout& a : layout.axes) {
        if (!a.shown) continue;
        if (!a.is_3d) over_2d(s, a);
        else if (a.camera) over_3d(s, a);
        // Centred on the plot box but placed from the top of the cell, so the title does not move
        // down with the box.
        if (a.title) centred_text(s, a, a.box.x + a.box.width / 2, a.cell.y + kPad, *a.title, a.title_scale, kText);
        draw_colorbar(s, a);
        if (a.is_3d && a.camera) draw_triad(s, a.cell, *a.camera);
        draw_annotations(s, a, kText);
        // Drawn last within its axes, so the legend covers the decorations it overlaps.
        draw_legend(s, a);
    }
    if (layout.sg_title) {
        draw_text_lines(s, *layout.sg_title, kPad, layout.sg_title_scale, kText, [&](std::string_view line) {
            const std::int64_t w = text_width(line, layout.sg_title_scale);
            // Centred on the whole figure instead of an axes: width 800 and a 200 pixel line start
            // at 300. A line wider than the figure starts at column 0, so its beginning stays
            // readable.
            return std::max<std::int64_t>((layout.width - w) / 2, 0);
        });
    }
}

void draw_text_lines(CpuSurface& s, std::string_view text, std::int64_t top, std::uint32_t scale,
                     std::uint32_t color, const std::function<std::int64_t(std::string_view)>& line_x) {
    // line_x is asked once per line and gets that line's text, so each caller can align lines of
    // different width separately. Rows advance by 10 * scale for glyphs 8 * scale high, leaving a
    // gap of 2 * scale.
    for (std::string_view line : text_lines(text)) {
        s.draw_text(i32(line_x(line)), i32(top), line, scale, color);
        top += 10 * scale;
    }
}

}  // namespace marvex_plot::export_
