/*
 * Rasterises lines, triangles, markers, images and bitmap text into an RGBA8 pixel buffer, and
 * turns that buffer into PNG bytes. draw_render_data projects a record's vertices to ScreenVertex
 * values, through the axes ranges in 2-D or a camera matrix in 3-D, and hands them to the
 * surface's shape methods. Those methods limit their loops to drawable pixels and end in
 * put_pixel, which applies the clip, the optional depth test and the blending. Clip and depth
 * buffer are state of the surface, so a clip stays in force until it is set again or reset. The
 * end of the file builds the errors of printing and export.
 */
#include "marvex/marvex-plot/export/cpu_surface.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/text/utf8.hpp"
#include "marvex/marvex-plot/export/font8x8.hpp"

namespace marvex_plot::export_ {

namespace {

// Byte k counts from the lowest, so 0 to 2 are red, green and blue and 3 is alpha:
// channel(0xFFEADCD4, 0) is 0xD4.
std::uint8_t channel(std::uint32_t c, int k) { return static_cast<std::uint8_t>((c >> (8 * k)) & 0xFF); }

std::uint32_t clamp_byte(float v) {
    // Written as a negated comparison so that NaN also gives 0 and never reaches the integer cast.
    // Fractions are cut off, not rounded: 127.9 gives 127.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255u : static_cast<std::uint32_t>(v);
}

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

}  // namespace

// Packs with red in the lowest byte and truncates, so 0.5 becomes 127. NaN is tested on its own
// because clamp01 lets it through.
std::uint32_t to_packed_rgba8(const Rgba& color) {
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const float c = color[k];
        const float v = std::isnan(c) ? 0.0f : std::min(std::max(clamp01(c) * 255.0f, 0.0f), 255.0f);
        out |= static_cast<std::uint32_t>(v) << (8 * k);
    }
    return out;
}

std::uint32_t lerp_color(std::uint32_t a, std::uint32_t b, float t) {
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const float ac = channel(a, k), bc = channel(b, k);
        const float v = std::round(ac + (bc - ac) * t);
        out |= std::min<std::uint32_t>(v > 0.0f ? static_cast<std::uint32_t>(v) : 0u, 255u) << (8 * k);
    }
    return out;
}

}  // namespace marvex_plot::export_

namespace marvex_plot::core {
ScreenVertex ScreenVertex::lerp(const ScreenVertex& a, const ScreenVertex& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.depth + (b.depth - a.depth) * t,
            export_::lerp_color(a.color, b.color, t)};
}
}  // namespace marvex_plot::core

namespace marvex_plot::export_ {

// Fills the pixels with the background directly, without blending. Depth-tested drawing indexes
// depth_buffer, so it needs a surface made with with_depth; infinity there lets the first finite
// depth at a pixel win.
CpuSurface CpuSurface::make(std::uint32_t width, std::uint32_t height, std::uint32_t background, bool with_depth) {
    CpuSurface s;
    s.width = width;
    s.height = height;
    // Widened before multiplying, since the product of two 32-bit sizes can exceed 32 bits.
    const std::size_t n = static_cast<std::size_t>(width) * height;
    s.pixels.resize(n * 4);
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) s.pixels[4 * i + k] = channel(background, k);
    if (with_depth) s.depth_buffer.assign(n, std::numeric_limits<float>::infinity());
    return s;
}

// The clip is half-open: x = 10 with width 5 admits columns 10 to 14. The far edges are summed in
// 64 bits so that a wide rectangle cannot wrap.
void CpuSurface::set_clip(const PixelRect& r) {
    clip_x0 = r.x;
    clip_y0 = r.y;
    clip_x1 = static_cast<std::int64_t>(r.x) + r.width;
    clip_y1 = static_cast<std::int64_t>(r.y) + r.height;
}

void CpuSurface::reset_clip() {
    clip_x0 = clip_y0 = 0;
    // With the far edges this large, the surface's own width and height are what limits drawing.
    clip_x1 = clip_y1 = INT32_MAX;
}

// The far edges are exclusive, so x0 = 2 and x1 = 5 paint columns 2, 3 and 4. y_last and x_last
// are inclusive, hence the + 1. A translucent colour blends with what is there.
void CpuSurface::fill_rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t color) {
    for (std::int64_t y = std::max(y0, y_first()); y < std::min(y1, y_last() + 1); ++y)
        for (std::int64_t x = std::max(x0, x_first()); x < std::min(x1, x_last() + 1); ++x)
            put_pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), color, 0.0f, false);
}

// Composites one pixel source-over with straight, not premultiplied, alpha. The shape, text and
// image painters all write through here, so the bounds and clip tests hold for them too.
void CpuSurface::put_pixel(std::int32_t x, std::int32_t y, std::uint32_t color, float depth, bool depth_test) {
    // The sign tests come first because a negative coordinate cast to unsigned would turn into a
    // large one.
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= width || static_cast<std::uint32_t>(y) >= height) return;
    if (x < clip_x0 || y < clip_y0 || x >= clip_x1 || y >= clip_y1) return;
    const std::size_t i = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
    if (depth_test) {
        // Smaller is nearer, and on a tie the pixel drawn first stays. The depth is stored
        // whatever the colour's alpha, so a translucent pixel also hides farther ones drawn after
        // it.
        if (!std::isfinite(depth) || depth >= depth_buffer[i]) return;
        depth_buffer[i] = depth;
    }
    std::uint8_t* d = &pixels[4 * i];
    const float sa = channel(color, 3) / 255.0f;
    const float da = d[3] / 255.0f;
    const float oa = sa + da * (1.0f - sa);
    // Both layers are practically transparent here; the colour formula below would divide by about
    // zero.
    if (oa <= 1.1920929e-7f) {
        d[0] = d[1] = d[2] = d[3] = 0;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        // Each colour is weighted by its share of the resulting alpha. Source 200 at alpha 128
        // over an opaque 100 gives about 49.8 + 100.4, stored as 150.
        const float v = (d[k] / 255.0f * da * (1.0f - sa) + channel(color, k) / 255.0f * sa) / oa;
        d[k] = static_cast<std::uint8_t>(clamp_byte(clamp01(v) * 255.0f));
    }
    d[3] = static_cast<std::uint8_t>(clamp_byte(std::min(oa, 1.0f) * 255.0f));
}

// Cuts the segment to the part near the drawable area, then stamps it whole or dash by dash. Each
// stamp visits the pixels of its bounding box and turns their distance from the segment into
// alpha.
void CpuSurface::draw_line(const ScreenVertex& p0, const ScreenVertex& p1, float line_width, LineStyle style,
                           bool depth_test) {
    const float half = std::max(line_width, 1.0f) * 0.5f;
    // A pixel is covered by the part of it within `half` of the segment: fully up to half - 0.5 from it,
    // falling to none at half + 0.5, so that the coverage summed across the stroke is its width.
    const float reach_px = half + 0.5f;
    // The length of the whole segment, before cutting: t0 and t1 are fractions of it, and the dash
    // phase is measured along it.
    const float len = std::hypot(p1.x - p0.x, p1.y - p0.y);

    auto stamp = [&](const ScreenVertex& a, const ScreenVertex& b) {
        const float dx = b.x - a.x, dy = b.y - a.y;
        // The floor keeps the division below defined for a segment of no length; t is then 0 and
        // the stamp is a round dot.
        const float q = std::max(dx * dx + dy * dy, 1e-8f);
        const auto x0 = static_cast<std::int64_t>(std::floor(std::min(a.x, b.x) - reach_px));
        const auto x1 = static_cast<std::int64_t>(std::ceil(std::max(a.x, b.x) + reach_px));
        const auto y0 = static_cast<std::int64_t>(std::floor(std::min(a.y, b.y) - reach_px));
        const auto y1 = static_cast<std::int64_t>(std::ceil(std::max(a.y, b.y) + reach_px));
        // Only the pixels inside the surface can change.
        const std::int64_t cx0 = std::max(x0, x_first()), cx1 = std::min(x1, x_last());
        const std::int64_t cy0 = std::max(y0, y_first()), cy1 = std::min(y1, y_last());
        for (std::int64_t py = cy0; py <= cy1; ++py) {
            const float cy = static_cast<float>(py) + 0.5f;
            for (std::int64_t px = cx0; px <= cx1; ++px) {
                const float cx = static_cast<float>(px) + 0.5f;
                // The nearest point on the segment. Clamping t to its ends makes the distance
                // radial beyond them, which gives round caps.
                const float t = std::clamp(((cx - a.x) * dx + (cy - a.y) * dy) / q, 0.0f, 1.0f);
                const float ex = cx - (a.x + t * dx), ey = cy - (a.y + t * dy);
                const float dist = std::sqrt(ex * ex + ey * ey);
                if (dist > reach_px) continue;
                const float coverage = std::min(std::max(reach_px - dist, 0.0f), 1.0f);
                if (coverage <= 0.0f) continue;
                std::uint32_t color = lerp_color(a.color, b.color, t);
                // Coverage scales alpha only; the blending in put_pixel then softens the edge
                // without changing the colour itself.
                const float alpha = std::round(coverage * static_cast<float>(channel(color, 3)));
                color = (color & 0x00FFFFFFu) | (std::min(clamp_byte(alpha), 255u) << 24);
                put_pixel(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py), color,
                          a.depth + t * (b.depth - a.depth), depth_test);
            }
        }
    };

    // Only the part of the segment that can reach a drawable pixel is drawn (Liang-Barsky).
    if (!std::isfinite(p0.x) || !std::isfinite(p0.y) || !std::isfinite(p1.x) || !std::isfinite(p1.y)) return;
    // One pixel more than the stroke reaches, so the round cap at a cut end falls outside the
    // drawable area.
    const float reach = reach_px + 1.0f;
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    float t0 = 0.0f, t1 = 1.0f;
    // Narrows t0 to t1 by one border and returns false once nothing is left. A segment from x =
    // -90 to 110 against a left border of -10 calls keep(-200, -80), which raises t0 to 0.4, the
    // point where x is -10.
    auto keep = [&](float p, float q) {  // the part where p t <= q
        // The segment runs parallel to this border, so it lies wholly on one side of it and no
        // division is possible.
        if (p == 0.0f) return q >= 0.0f;
        const float r = q / p;
        if (p < 0.0f) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
        return t0 <= t1;
    };
    const float xl = static_cast<float>(x_first()) - reach, xh = static_cast<float>(x_last() + 1) + reach;
    const float yl = static_cast<float>(y_first()) - reach, yh = static_cast<float>(y_last() + 1) + reach;
    if (!(keep(-dx, p0.x - xl) && keep(dx, xh - p0.x) && keep(-dy, p0.y - yl) && keep(dy, yh - p0.y))) return;
    // Ends that were not cut are taken as given, free of interpolation rounding.
    const ScreenVertex a = t0 > 0.0f ? ScreenVertex::lerp(p0, p1, t0) : p0;
    const ScreenVertex b = t1 < 1.0f ? ScreenVertex::lerp(p0, p1, t1) : p1;

    // Any style other than the three patterned ones, and a segment too short to carry a pattern,
    // is drawn as one solid stamp.
    if (len <= 1e-5f || style == LineStyle::Solid ||
        (style != LineStyle::Dashed && style != LineStyle::Dotted && style != LineStyle::DashDot)) {
        stamp(a, b);
        return;
    }
    // The pattern scales with half the stroke width but not below 1: a width of 4 gives dashes and
    // gaps of 12 pixels, while widths 1 and 2 both give 6.
    const float u = std::max(half, 1.0f);
    struct Entry {
        float length;
        bool drawn;
    };
    Entry pattern[4];
    int n = 0;
    switch (style) {
        case LineStyle::Dashed: pattern[n++] = {6 * u, true}, pattern[n++] = {6 * u, false}; break;
        case LineStyle::Dotted: pattern[n++] = {1.5f * u, true}, pattern[n++] = {5 * u, false}; break;
        // Only DashDot can arrive here, because other styles have returned above. It fills all
        // four entries.
        default:
            pattern[n++] = {6 * u, true}, pattern[n++] = {4 * u, false};
            pattern[n++] = {1.5f * u, true}, pattern[n++] = {4 * u, false};
    }
    // The pattern runs from p0; the drawn part starts at its phase at a.
    double period = 0.0;
    // The same minimum of 1 is applied in the loop below; if the two differed, the phase at a cut
    // end would drift from the pattern.
    for (int k = 0; k < n; ++k) period += std::max(pattern[k].length, 1.0f);
    // s is where the current entry starts, measured from a, and may be negative. With a period of
    // 12 and 30 pixels cut off, s is -6: the dash from -6 to 0 is skipped, a gap follows to 6, and
    // the next dash runs from 6 to 12.
    double s = -std::fmod(static_cast<double>(t0) * len, period);
    const double part = static_cast<double>(t1 - t0) * len;
    for (int k = 0; s < part; k = (k + 1) % n) {
        const double e = std::min(s + std::max(pattern[k].length, 1.0f), part);
        // The test on e skips dashes that end before a. It also implies part > 0, so the divisions
        // below are defined.
        if (pattern[k].drawn && e > 0.0)
            stamp(ScreenVertex::lerp(a, b, static_cast<float>(std::max(s, 0.0) / part)),
                  ScreenVertex::lerp(a, b, static_cast<float>(e / part)));
        s = e;
    }
}

// Tests pixel centres with barycentric weights, without edge smoothing. Dividing by the signed
// area makes the weights positive inside for either winding, so the order of the corners does not
// matter.
void CpuSurface::fill_triangle(const ScreenVertex& p0, const ScreenVertex& p1, const ScreenVertex& p2,
                               bool depth_test) {
    const float area = (p2.x - p0.x) * (p1.y - p0.y) - (p2.y - p0.y) * (p1.x - p0.x);
    // The negated form also rejects a NaN area, which a NaN corner coordinate produces, along with
    // degenerate triangles that would divide by about zero.
    if (!(std::fabs(area) > 1.1920929e-7f)) return;
    // Far corners are bounded before the pixel range is taken; the loop covers drawable pixels only.
    auto bounded = [](float v) { return std::clamp(v, -1e9f, 1e9f); };
    const float min_x = bounded(std::min({p0.x, p1.x, p2.x})), max_x = bounded(std::max({p0.x, p1.x, p2.x}));
    const float min_y = bounded(std::min({p0.y, p1.y, p2.y})), max_y = bounded(std::max({p0.y, p1.y, p2.y}));
    const auto x0 = std::max(static_cast<std::int64_t>(std::floor(min_x)), x_first());
    const auto x1 = std::min(static_cast<std::int64_t>(std::ceil(max_x)), x_last());
    const auto y0 = std::max(static_cast<std::int64_t>(std::floor(min_y)), y_first());
    const auto y1 = std::min(static_cast<std::int64_t>(std::ceil(max_y)), y_last());
    for (std::int64_t py = y0; py <= y1; ++py) {
        const float cy = static_cast<float>(py) + 0.5f;
        for (std::int64_t px = x0; px <= x1; ++px) {
            const float cx = static_cast<float>(px) + 0.5f;
            // Each weight belongs to the corner opposite its edge, and the three sum to 1. For
            // corners (0,0), (0,4), (4,0) the area is 16, and the centre (0.5, 0.5) gives w2 =
            // 0.125, w0 = 0.75 and w1 = 0.125.
            const float w2 = ((cx - p0.x) * (p1.y - p0.y) - (cy - p0.y) * (p1.x - p0.x)) / area;
            const float w0 = ((cx - p1.x) * (p2.y - p1.y) - (cy - p1.y) * (p2.x - p1.x)) / area;
            const float w1 = ((cx - p2.x) * (p0.y - p2.y) - (cy - p2.y) * (p0.x - p2.x)) / area;
            // A centre exactly on an edge counts as inside, and NaN weights from infinite corners
            // are rejected.
            if (!(w0 >= 0.0f && w1 >= 0.0f && w2 >= 0.0f)) continue;
            std::uint32_t color = 0;
            for (int k = 0; k < 4; ++k) {
                const float v = std::round(w0 * channel(p0.color, k) + w1 * channel(p1.color, k) +
                                           w2 * channel(p2.color, k));
                color |= std::min(clamp_byte(v), 255u) << (8 * k);
            }
            put_pixel(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py), color,
                      w0 * p0.depth + w1 * p1.depth + w2 * p2.depth, depth_test);
        }
    }
}

// Tests a point in marker coordinates, where the marker spans -1 to 1 and y points up. Codes
// without a case, 1 among them, fill the whole square.
bool inside_marker(float x, float y, std::uint32_t shape) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    switch (shape) {
        case 0: return x * x + y * y <= 1.0f;
        // An upright triangle: the half-width is 1 at y = -1 and shrinks to 0 at the tip, y = 1.
        case 2: return y >= -1.0f && ax <= (1.0f - y) / 2.0f;
        case 3: return ax + ay <= 1.0f;
        case 4: return ax <= 0.35f || ay <= 0.35f;
        case 5: return std::min(std::fabs(x - y), std::fabs(x + y)) <= 0.30f;
        // The upright cross and the diagonal cross combined. The diagonal arms compare x - y and x
        // + y, so 0.25 there is a half-width of about 0.18.
        case 6: return ax <= 0.30f || ay <= 0.30f || std::min(std::fabs(x - y), std::fabs(x + y)) <= 0.25f;
        // A hexagon with flat sides at x = -1 and 1. Its corners at about y = 1.15 lie beyond the
        // marker square, which fill_marker cuts off.
        case 7: return std::max({ax, std::fabs(0.5f * x + 0.8660254f * y), std::fabs(-0.5f * x + 0.8660254f * y)}) <= 1.0f;
        default: return true;
    }
}

// Walks the drawable pixels around a centre and hands each one's offset to paint in units of half,
// with v pointing up. The callers keep half above zero, as it is a divisor.
template <class Paint>
void CpuSurface::each_square_pixel(float cx, float cy, float half, Paint&& paint) {
    // Checked before the casts below, because converting a non-finite or huge float to an integer
    // is undefined.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(half) || std::fabs(cx) > 1e9f || std::fabs(cy) > 1e9f)
        return;
    // Floor and ceil can take in pixels outside the square, so paint must test u and v itself.
    // With cx = 10 and half = 2, columns 8 to 12 are visited and column 12 has u = 1.25.
    const auto x0 = std::max(static_cast<std::int64_t>(std::floor(cx - half)), x_first());
    const auto x1 = std::min(static_cast<std::int64_t>(std::ceil(cx + half)), x_last());
    const auto y0 = std::max(static_cast<std::int64_t>(std::floor(cy - half)), y_first());
    const auto y1 = std::min(static_cast<std::int64_t>(std::ceil(cy + half)), y_last());
    for (std::int64_t y = y0; y <= y1; ++y)
        for (std::int64_t x = x0; x <= x1; ++x)
            paint(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                  (static_cast<float>(x) + 0.5f - cx) / half, (cy - static_cast<float>(y) - 0.5f) / half);
}

void CpuSurface::fill_marker(float cx, float cy, float size, std::uint32_t vertex_color, const core::Material& style,
                             float depth, bool depth_test) {
    // The size is a diameter in pixels, and at least 2 so that small markers stay visible.
    const float px = std::max(size, 2.0f);
    const std::uint32_t shape = core::marker_shape_code(style.style_code);
    // The vertex colour with a style colour mixed in by that colour's alpha, the vertex's alpha kept.
    auto mixed = [&](const std::array<float, 4>& c) {
        const float w = std::clamp(c[3], 0.0f, 1.0f);
        Rgba out;
        // A style colour of alpha 0 leaves the vertex colour as it is, and one of alpha 1 replaces
        // it.
        for (int k = 0; k < 3; ++k) out[k] = channel(vertex_color, k) / 255.0f * (1.0f - w) + c[k] * w;
        out[3] = channel(vertex_color, 3) / 255.0f;
        return to_packed_rgba8(out);
    };
    const std::uint32_t face = mixed(style.color), edge = mixed(style.edge_color);
    // The edge width as a fraction of the radius. Size 10 and width 1 give 0.2, so inner is 0.8
    // squared, 0.64, and pixels with u * u + v * v above that form the ring.
    const float edge_norm = std::clamp(2.0f * style.width / std::max(px, 1.0f), 0.0f, 1.0f);
    const float inner = (1.0f - edge_norm) * (1.0f - edge_norm);
    each_square_pixel(cx, cy, px * 0.5f, [&](std::int32_t x, std::int32_t y, float u, float v) {
        if (std::fabs(u) > 1.0f || std::fabs(v) > 1.0f || !inside_marker(u, v, shape)) return;
        // Just the circle has a ring; the other shapes are painted in the face colour throughout.
        const bool ring = shape == 0 && edge_norm > 0.0f && u * u + v * v > inner;
        put_pixel(x, y, ring ? edge : face, depth, depth_test);
    });
}

void CpuSurface::fill_circle(float cx, float cy, float radius, std::uint32_t color, float depth, bool depth_test) {
    // The minimum radius of 0.5 keeps the division by half defined. The rim is hard, with no
    // partial coverage.
    each_square_pixel(cx, cy, std::max(radius, 0.5f), [&](std::int32_t x, std::int32_t y, float u, float v) {
        if (u * u + v * v <= 1.0f) put_pixel(x, y, color, depth, depth_test);
    });
}

namespace {

// Calls plot(along, across) for every lit font pixel of the text at the scale: `along` counts pixels in
// reading direction from the text's start (9 per character and scale), `across` from the glyphs' top.
template <class Plot>
void each_text_pixel(std::string_view text, std::uint32_t scale, Plot&& plot) {
    // Scale 0 is treated as 1; draw_text_centered applies the same minimum when it measures.
    const std::int64_t s = std::max<std::uint32_t>(scale, 1);
    std::int64_t pen = 0;
    for (std::size_t i = 0, len = 0; i < text.size(); i += len) {
        const std::uint32_t cp = marvex_builtins::decode_utf8_at(text, i, len);
        // A character without a glyph draws nothing, but the pen still moves on by its advance
        // below.
        if (const std::uint8_t* glyph = glyph_rows(cp)) {
            for (int r = 0; r < 8; ++r)
                for (int b = 0; b < 8; ++b) {
                    // The lowest bit of a row is its leftmost pixel. Each lit bit becomes a block
                    // of s by s pixels.
                    if (!((glyph[r] >> b) & 1)) continue;
                    for (std::int64_t dy = 0; dy < s; ++dy)
                        for (std::int64_t dx = 0; dx < s; ++dx) plot(pen + b * s + dx, r * s + dy);
                }
        }
        pen += glyph_advance(cp) * s;
    }
}

}  // namespace

void CpuSurface::draw_text(std::int32_t x, std::int32_t y, std::string_view text, std::uint32_t scale,
                           std::uint32_t color) {
    each_text_pixel(text, scale, [&](std::int64_t along, std::int64_t across) {
        const std::int64_t px = x + along, py = y + across;
        // Tested in 64 bits before narrowing, since a wrapped coordinate could land back inside
        // the surface.
        if (px < 0 || py < 0 || px > INT32_MAX || py > INT32_MAX) return;
        put_pixel(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py), color, 0.0f, false);
    });
}

void CpuSurface::draw_text_vertical(std::int32_t x, std::int32_t bottom, std::string_view text, std::uint32_t scale,
                                    std::uint32_t color) {
    each_text_pixel(text, scale, [&](std::int64_t along, std::int64_t across) {
        // Turns the text a quarter turn counter-clockwise: it reads upwards from just above
        // bottom, with the glyph tops to the left. py cannot exceed bottom, so it needs no upper
        // test.
        const std::int64_t px = x + across, py = bottom - 1 - along;
        if (px < 0 || py < 0 || px > INT32_MAX) return;
        put_pixel(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py), color, 0.0f, false);
    });
}

void CpuSurface::draw_text_centered(std::int32_t center_x, std::int32_t y, std::string_view text,
                                    std::uint32_t scale) {
    // Measured with the same scale that draw_text uses. A width of 45 around centre 100 starts at
    // 100 - 22 = 78.
    const std::int64_t w = static_cast<std::int64_t>(text_advance(text)) * std::max<std::uint32_t>(scale, 1);
    draw_text(static_cast<std::int32_t>(center_x - w / 2), y, text, scale, 0xFFEADCD4u);
}

std::string format_tick_label(float v) {
    // Infinities are labelled nan as well. They must return here, because their printed form has
    // no exponent for the code below to split.
    if (!std::isfinite(v)) return "nan";
    char buf[64];
    const float a = std::fabs(v);
    // Zero is excluded from the tiny values so that it prints as 0.000.
    if (a >= 1000.0f || (v != 0.0f && a < 0.01f)) {
        std::snprintf(buf, sizeof buf, "%.2e", static_cast<double>(v));
        std::string text(buf);
        const auto e = text.find('e');
        const std::string mantissa = text.substr(0, e);
        const bool negative = text[e + 1] == '-';
        // Starts after the exponent's sign; the conversion to int drops the leading zeros, so e+03
        // becomes 3.
        const int exponent = std::stoi(text.substr(e + 2));
        return mantissa + "e" + (negative ? "-" : "") + std::to_string(exponent);
    }
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v));
    return buf;
}

namespace {

// A 3-D axes' vertex through the view-projection of its camera at the plot box's aspect ratio.
std::optional<ScreenVertex> data_to_pixel_3d(const core::Vertex& vertex, const CpuAxesView& view,
                                             const core::Mat4& view_proj) {
    auto v = core::project_point_with_matrix(vertex.position, view.plot_rect, view_proj, to_packed_rgba8(vertex.color));
    // The depth test keeps the smaller value, so a reversed perspective depth is turned round: 0.9
    // becomes 0.1. Callers must have checked that the camera is present.
    const bool reversed = view.camera->reversed_depth &&
                          view.camera->projection.kind == core::Projection::Kind::Perspective;
    if (v && reversed) v->depth = 1.0f - v->depth;
    return v;
}

// An image over the pixel rectangle its quad spans (texture u along x, v downwards), sampled at pixel
// centres from the nearest texel.
void blit_image(CpuSurface& surface, const core::RenderImage& image, const std::vector<core::Vertex>& quad,
                const CpuAxesView& view) {
    // If no corner can be projected the bounds stay inverted, and the size test below returns.
    float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const auto& v : quad)
        if (const auto p = data_to_pixel(v, view)) {
            x0 = std::min(x0, p->x), x1 = std::max(x1, p->x);
            y0 = std::min(y0, p->y), y1 = std::max(y1, p->y);
        }
    if (!(x1 > x0) || !(y1 > y0) || image.width == 0 || image.height == 0 ||
        image.pixels.size() < std::size_t{image.width} * image.height * 4)
        return;
    // Bounded before the cast to integer. The range is limited to the surface only; the clip is
    // applied by put_pixel.
    const auto first_x = std::max(static_cast<std::int64_t>(std::floor(std::max(x0, -1e9f))), std::int64_t{0});
    const auto first_y = std::max(static_cast<std::int64_t>(std::floor(std::max(y0, -1e9f))), std::int64_t{0});
    const auto end_x = std::min(static_cast<std::int64_t>(std::ceil(std::min(x1, 1e9f))), std::int64_t{surface.width});
    const auto end_y = std::min(static_cast<std::int64_t>(std::ceil(std::min(y1, 1e9f))), std::int64_t{surface.height});
    for (std::int64_t py = first_y; py < end_y; ++py) {
        // Maps a pixel centre to a texel row by truncation. For a quad from 0 to 100 and 10 rows,
        // pixel 25 gives 2.55 and so row 2.
        const auto ty = static_cast<std::int64_t>((static_cast<float>(py) + 0.5f - y0) / (y1 - y0) * image.height);
        if (ty < 0 || ty >= image.height) continue;
        for (std::int64_t px = first_x; px < end_x; ++px) {
            const auto tx = static_cast<std::int64_t>((static_cast<float>(px) + 0.5f - x0) / (x1 - x0) * image.width);
            if (tx < 0 || tx >= image.width) continue;
            const std::uint8_t* t = &image.pixels[(static_cast<std::size_t>(ty) * image.width + tx) * 4];
            // Packs the texel's bytes with red lowest, the order that channel reads.
            const std::uint32_t color = t[0] | t[1] << 8 | t[2] << 16 | static_cast<std::uint32_t>(t[3]) << 24;
            surface.put_pixel(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py), color, 0.0f, false);
        }
    }
}

}  // namespace

std::optional<ScreenVertex> data_to_pixel(const core::Vertex& vertex, const CpuAxesView& view) {
    const std::uint32_t color = to_packed_rgba8(vertex.color);
    if (view.is_3d) {
        // A 3-D view without a camera yields no pixel, and callers then skip the primitive.
        if (!view.camera) return std::nullopt;
        return data_to_pixel_3d(vertex, view,
                                core::mat4_multiply(core::viewport_view_proj(*view.camera, view.plot_rect), view.model));
    }
    const auto [x_min, x_max] = view.x_range;
    const auto [y_min, y_max] = view.y_range;
    // Not clamped: what lies outside the ranges is clipped at the plot box when drawn.
    const float tx = (vertex.position[0] - x_min) / std::max(x_max - x_min, 1e-6f);
    const float ty = (vertex.position[1] - y_min) / std::max(y_max - y_min, 1e-6f);
    const auto& r = view.plot_rect;
    ScreenVertex out;
    out.x = static_cast<float>(std::max<std::uint32_t>(r.width, 1)) * tx + static_cast<float>(r.x);
    // Pixel rows grow downwards, so y is flipped: ty = 0.25 in a box at y = 20 with height 200
    // lands at 170.
    out.y = static_cast<float>(std::max<std::uint32_t>(r.height, 1)) * (1.0f - ty) + static_cast<float>(r.y);
    out.depth = 0.0f;
    out.color = color;
    return out;
}

// Chooses the painter by the record's pipeline and feeds it projected vertices. A line or triangle
// with a vertex that cannot be projected is left out whole. line_width and style matter to line
// records alone.
void draw_render_data(CpuSurface& surface, const core::RenderData& data, const CpuAxesView& view, float line_width,
                      LineStyle style) {
    using core::PipelineType;
    // One view-projection for every vertex of a 3-D record.
    std::optional<core::Mat4> view_proj;
    if (view.is_3d && view.camera)
        view_proj = core::mat4_multiply(core::viewport_view_proj(*view.camera, view.plot_rect), view.model);
    auto to_pixel = [&](const core::Vertex& v) {
        // For a 3-D view without a camera view_proj stays empty, and data_to_pixel then returns
        // nothing for each vertex.
        return view_proj ? data_to_pixel_3d(v, view, *view_proj) : data_to_pixel(v, view);
    };
    // Indexed lists project every vertex once; plain lists project each vertex where it is used.
    std::vector<std::optional<ScreenVertex>> projected;
    if (data.indices) {
        projected.reserve(data.vertices.size());
        for (const auto& v : data.vertices) projected.push_back(to_pixel(v));
    }
    const std::size_t n = data.indices ? data.indices->size() : data.vertices.size();
    auto at = [&](std::size_t i) -> std::optional<ScreenVertex> {
        if (!data.indices) return to_pixel(data.vertices[i]);
        const std::uint32_t k = (*data.indices)[i];
        // An index beyond the vertex list counts as a vertex that cannot be projected, so its
        // primitive is skipped.
        return k < projected.size() ? projected[k] : std::nullopt;
    };
    const bool depth = view.is_3d;
    switch (data.pipeline) {
        case PipelineType::Lines:
            // Vertices are taken in pairs, and an odd one left at the end is ignored; triangles
            // below likewise drop an incomplete triple.
            for (std::size_t i = 0; i + 1 < n; i += 2) {
                const auto a = at(i), b = at(i + 1);
                if (a && b) surface.draw_line(*a, *b, line_width, style, depth);
            }
            break;
        case PipelineType::Textured:
            // The image is stretched over the bounds of all the vertices, without using the
            // indices. A 3-D record, or one without an image, falls through and is drawn as
            // triangles in its vertex colours.
            if (data.image && !view.is_3d && !data.vertices.empty()) {
                blit_image(surface, *data.image, data.vertices, view);
                break;
            }
            [[fallthrough]];
        case PipelineType::Triangles:
            for (std::size_t i = 0; i + 2 < n; i += 3) {
                const auto a = at(i), b = at(i + 1), c = at(i + 2);
                if (a && b && c) surface.fill_triangle(*a, *b, *c, depth);
            }
            break;
        // Marker size travels in normal[2]. This loop goes over the vertices themselves, so
        // indices have no effect on points.
        default:
            // Points: each vertex a marker of the record's shape, face and edge, its size in pixels.
            for (std::size_t i = 0; i < data.vertices.size(); ++i)
                if (const auto p = to_pixel(data.vertices[i]))
                    surface.fill_marker(p->x, p->y, data.vertices[i].normal[2], p->color, data.material, p->depth,
                                        depth);
    }
}

namespace {

// Handed to libpng both as the output target and as the error target, so it must outlive the write
// struct.
struct PngWriter {
    std::vector<std::uint8_t> out;
    std::string error;
};

// libpng's callbacks: no exception may cross its C frames, so a failed append is a libpng error.
void png_append(png_structp png, png_bytep data, png_size_t n) {
    auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        w->out.insert(w->out.end(), data, data + n);
    } catch (...) {
        appended = false;
    }
    // Raised after the catch block has ended: png_error leaves by a long jump, which must not skip
    // the end of exception handling.
    if (!appended) png_error(png, "out of memory");
}
// Memory output has nothing to flush, but given no flush function libpng would fall back to one
// that expects a C file.
void png_flush_nothing(png_structp) {}
[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
    // The message is copied before the jump, which lands at the setjmp in encode_rgba_png. libpng
    // does not allow an error handler to return.
    static_cast<PngWriter*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}
void png_ignore_warning(png_structp, png_const_charp) {}

}  // namespace

qv::Result<std::vector<std::uint8_t>> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                                      const std::vector<std::uint8_t>& pixels) {
    const std::uint64_t row = static_cast<std::uint64_t>(width) * 4;
    // Tested by division because the product row * height could itself wrap. The 0x7FFFFFFF limits
    // below are the largest dimensions PNG permits.
    const bool overflow = height != 0 && row > std::numeric_limits<std::uint64_t>::max() / height;
    if (overflow || pixels.size() < row * height || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return qv::fail(qv::Error{"Failed to create image buffer for PNG encoding"});

    // zlib level 6 with the Up filter on every row: about the size of libpng's adaptive filtering of
    // plots at well under its time, which tries all five filters on every row.
    PngWriter writer;
    // Created before setjmp, like writer, so that a jump back does not pass over their
    // construction and both are destroyed normally on return.
    std::vector<std::uint8_t> line(row);  // a row with its alpha forced to 255
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, png_fail, png_ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // At least one of the two is null here, so there is no info struct to release.
        png_destroy_write_struct(&png, nullptr);
        return qv::fail(qv::Error{"Failed to encode PNG bytes: out of memory"});
    }
    // Returns 0 on the direct call. A later libpng error comes back here with 1, and the structs
    // are freed before the stored message is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return qv::fail(qv::Error{"Failed to encode PNG bytes: " + writer.error});
    }
    png_set_write_fn(png, &writer, png_append, png_flush_nothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_set_filter(png, 0, PNG_FILTER_UP);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(line.data(), pixels.data() + y * row, row);
        // Alpha is every fourth byte, starting at 3. The change is made in the copy, so the
        // caller's pixels stay untouched and the image comes out opaque.
        for (std::size_t i = 3; i < line.size(); i += 4) line[i] = 255;
        png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::move(writer.out);
}

namespace {
// Supplies the variant name that debug prints; to_string has its own wording for the same kinds.
const char* backend_variant(PlotBackendError::Kind kind) {
    switch (kind) {
        case PlotBackendError::Kind::Interactive: return "Interactive";
        case PlotBackendError::Kind::Static: return "Static";
        case PlotBackendError::Kind::ImageExportInit: return "ImageExportInit";
        default: return "ImageExport";
    }
}

}  // namespace

std::string PlotBackendError::to_string() const {
    switch (kind) {
        case Kind::Interactive: return "interactive backend error: " + message;
        case Kind::Static: return "static backend error: " + message;
        case Kind::ImageExportInit: return "export initialization error: " + message;
        default: return "export render error: " + message;
    }
}

// Prints the variant name around the quoted message, as in Static("text"). The pretty form puts
// the message on an indented line of its own with a trailing comma.
std::string PlotBackendError::debug(bool pretty) const {
    if (pretty) return std::string(backend_variant(kind)) + "(\n    " + qv::text::debug_quoted(message) + ",\n)";
    return std::string(backend_variant(kind)) + "(" + qv::text::debug_quoted(message) + ")";
}

qv::Result<std::uint64_t, RuntimeError> scale_pixels_for_dpi(std::uint32_t base, std::uint32_t dpi) {
    const std::uint64_t product = static_cast<std::uint64_t>(base) * dpi;
    // Scales by dpi / 150 and rounds up: base 100 at 100 dpi gives 66.7 and so 67, and 150 dpi
    // leaves the base unchanged. The product is formed in 64 bits and cannot overflow.
    const std::uint64_t p = (product + 149) / 150;
    // A base or dpi of 0 gives p = 0 and is refused here, as is anything above 8192.
    if (p >= 1 && p <= 8192) return p;
    return qv::fail(print_error_from_string(kPrintInvalidOption,
                                            "resolution '-r" + std::to_string(dpi) +
                                                "' would produce an unsupported image dimension (" +
                                                std::to_string(p) + "px)"));
}

// Marks the error as coming from print; without an identifier the error is returned with just that
// mark.
RuntimeError print_error_with_identifier(std::string_view message, std::optional<std::string_view> identifier) {
    RuntimeError err = marvex_builtins::error_with_builtin(marvex_builtins::new_runtime_error(message), "print");
    if (identifier) err = marvex_builtins::error_with_identifier(std::move(err), *identifier);
    return err;
}

RuntimeError print_option_error(const PrintErrorRow& row, std::string_view detail) {
    // Joins the row's general message and the specific detail with a colon, and takes the
    // identifier from the same row.
    return print_error_with_identifier(std::string(row.message) + ": " + std::string(detail), row.identifier);
}

RuntimeError print_error_from_string(const PrintErrorRow& row, std::string detail) {
    return print_option_error(row, detail);
}

RuntimeError print_error(std::string_view message, bool with_identifier, RuntimeError source) {
    // Keeps the underlying error attached as the source, so the cause remains available beneath
    // the new message.
    RuntimeError err = marvex_builtins::error_with_source(
        marvex_builtins::error_with_builtin(marvex_builtins::new_runtime_error(message), "print"), std::move(source));
    if (with_identifier) err = marvex_builtins::error_with_identifier(std::move(err), "Marvex:print:RenderFailed");
    return err;
}

}  // namespace marvex_plot::export_
