/*
 * Computes contour lines and filled contour bands on the host as plain vertex lists. Both builders
 * find the finite value range of the grid, turn the level specification into 32-bit heights with a
 * colour table, and then walk the grid cell by cell. Lines come from classifying a cell's four
 * corners against a level; bands come from clipping two triangles per cell between neighbouring
 * levels. The level and colour helpers are also used by the device builders, so a change to them
 * affects both paths. No state is kept between calls.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_engine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "marvex/marvex-plot/plots/contour.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

using marvex_plot::core::Bounds3;
using marvex_plot::plots::ContourFillPlot;
using marvex_plot::plots::ContourPlot;

// Data ranges narrower than this count as flat. The limit is absolute, not scaled to the size of
// the values.
constexpr float kFlatRange = 1.1920929e-7f;
// If the two ends of an edge differ by no more than this, the crossing is put at the middle, which
// avoids dividing by a value near zero.
constexpr float kCrossingTolerance = 1e-6f;
// Number of colormap samples for automatic line colours; contour_level_color interpolates between
// them.
constexpr std::size_t kColorTableSize = 512;
// More levels than this would only exhaust memory (a count read from 1e300, or a step that no
// longer moves a 32-bit float).
constexpr std::uint64_t kMaxLevels = 1'000'000;

RuntimeError engine_error(std::string_view builtin, std::string_view text) {
    return marvex_builtins::build_runtime_error(std::string(builtin) + ": " + std::string(text), builtin);
}

RuntimeError too_many_levels(std::string_view builtin) {
    return engine_error(builtin, "too many contour levels (at most " + std::to_string(kMaxLevels) + ")");
}

Vertex make_vertex(float x, float y, float z, const Rgba& color) {
    return Vertex{{x, y, z}, color, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f}};
}

// One cell of the line pass: corner positions in the fixed order and their heights.
struct Cell {
    // Corners run round the cell: 0 is (i, j), 1 is (i+1, j), 2 is (i+1, j+1) and 3 is (i, j+1).
    // The case numbers and edge numbers below depend on this order.
    std::array<float, 4> px, py, v;
};

// Finds where the level crosses one edge by linear interpolation. With heights 1 and 3 and level
// 1.5, t is 0.25, a quarter of the way from corner a to corner b.
std::array<float, 2> interpolate_contour_edge(int edge, const Cell& c, float level) {
    // Edge e joins corner e to the next one, and the mask wraps edge 3 back to corner 0.
    const int a = edge, b = (edge + 1) & 3;
    const float d = c.v[b] - c.v[a];
    float t = 0.5f;
    // Written as a negation so that a NaN difference goes through the division and gives a NaN
    // position, instead of passing for a midpoint.
    if (!(std::fabs(d) <= kCrossingTolerance)) {
        t = (level - c.v[a]) / d;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);  // NaN stays NaN
    }
    return {c.px[a] + t * (c.px[b] - c.px[a]), c.py[a] + t * (c.py[b] - c.py[a])};
}

// Appends one line segment as two vertices, from edge a to edge b, both at height h.
void add_contour_segment(int a, int b, const Cell& c, float level, float h, const Rgba& color,
                         std::vector<Vertex>& out) {
    const auto p = interpolate_contour_edge(a, c, level);
    const auto q = interpolate_contour_edge(b, c, level);
    out.push_back(make_vertex(p[0], p[1], h, color));
    out.push_back(make_vertex(q[0], q[1], h, color));
}

// The segments of one classified cell, in table order.
void cell_segments(int c, const Cell& cell, float level, float h, const Rgba& color, std::vector<Vertex>& out) {
    // c has one bit per corner above the level. Cases c and 15 - c cut the same edges, since they
    // only swap above and below, and so share a branch: 1 and 14 both separate corner 0 from the
    // rest.
    switch (c) {
        case 1: case 14: add_contour_segment(3, 0, cell, level, h, color, out); break;
        case 2: case 13: add_contour_segment(0, 1, cell, level, h, color, out); break;
        case 3: case 12: add_contour_segment(3, 1, cell, level, h, color, out); break;
        case 4: case 11: add_contour_segment(1, 2, cell, level, h, color, out); break;
        case 6: case 9: add_contour_segment(0, 2, cell, level, h, color, out); break;
        case 7: case 8: add_contour_segment(3, 2, cell, level, h, color, out); break;
        // Saddle: two opposite corners are above the level and the other two are not, so all four
        // edges are crossed and the segments can be paired in two ways.
        case 5: case 10: {
            const float f00 = cell.v[0] - level, f10 = cell.v[1] - level;
            const float f11 = cell.v[2] - level, f01 = cell.v[3] - level;
            // The sign of q shows on which side of the level the saddle point of the bilinear
            // surface lies. Corner heights 3, 0, 3, 0 at level 1 give 2 * 2 - (-1) * (-1) = 3, so
            // the two high corners are joined through the middle.
            const float q = f00 * f11 - f10 * f01;
            // A positive q cuts off corners 1 and 3. When q is near zero and not positive the sign
            // says little, so case 5 is sent this way and case 10 the other, which in both leaves
            // the high corners joined.
            if (q > 0.0f || (std::fabs(q) <= 1e-6f && c == 5)) {
                add_contour_segment(3, 2, cell, level, h, color, out);
                add_contour_segment(0, 1, cell, level, h, color, out);
            } else {
                // Cuts off corners 0 and 2 instead.
                add_contour_segment(3, 0, cell, level, h, color, out);
                add_contour_segment(1, 2, cell, level, h, color, out);
            }
            break;
        }
        default: break;
    }
}

std::vector<float> to_f32(std::span<const double> v) {
    std::vector<float> out(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) out[k] = static_cast<float>(v[k]);
    return out;
}

// The grid as 32-bit heights with x fastest: h[j * nx + i] = g[i][j].
std::vector<float> grid_f32(const ContourGrid& g) {
    // The result has the same layout whichever way the source is stored, so the code after this
    // can index j * nx + i without looking at strides.
    std::vector<float> out(g.nx * g.ny);
    for (std::uint64_t j = 0; j < g.ny; ++j) {
        float* row = out.data() + j * g.nx;
        const double* src = g.data + j * g.y_stride;
        // A stride of 1 means that a whole row of x values is contiguous in the source; the other
        // branch gathers the row element by element.
        if (g.x_stride == 1) {
            for (std::uint64_t i = 0; i < g.nx; ++i) row[i] = static_cast<float>(src[i]);
        } else {
            for (std::uint64_t i = 0; i < g.nx; ++i) row[i] = static_cast<float>(src[i * g.x_stride]);
        }
    }
    return out;
}

// A point of the band clipping: position and height.
struct FillPoint {
    float x, y, v;
};

// Point on the edge from a to c at height t, with the same tolerance, clamping and NaN behaviour
// as interpolate_contour_edge.
FillPoint crossing(const FillPoint& a, const FillPoint& c, float t) {
    const float d = c.v - a.v;
    float s = 0.5f;
    if (!(std::fabs(d) <= kCrossingTolerance)) {
        s = (t - a.v) / d;
        s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    }
    // The height is set to t itself rather than interpolated, so a second clipping pass sees a
    // value free of rounding error.
    return {a.x + (c.x - a.x) * s, a.y + (c.y - a.y) * s, t};
}

// One clipping pass: keeps the part where inside(value) holds. At most five points come out of a
// triangle after two passes.
template <class Inside>
int clip_polygon(const FillPoint* in, int n, FillPoint* out, float t, Inside inside) {
    // Walks the edges of the closed polygon, starting with the one from the last point to the
    // first. in and out must be different arrays, because one step can write two points while
    // later input is still unread.
    if (n == 0) return 0;
    int m = 0;
    FillPoint prev = in[n - 1];
    bool prev_in = inside(prev.v);
    for (int k = 0; k < n; ++k) {
        const FillPoint& cur = in[k];
        const bool cur_in = inside(cur.v);
        // The crossing is written before the current point, which keeps the outline in order when
        // the polygon is entered again.
        if (cur_in != prev_in) out[m++] = crossing(prev, cur, t);
        if (cur_in) out[m++] = cur;
        prev = cur;
        prev_in = cur_in;
    }
    return m;
}

// Splits a convex polygon into triangles that share its first point: n points give n - 2
// triangles, so a pentagon gives three. All are drawn at z = 0.
void emit_fan(const FillPoint* p, int n, const Rgba& color, std::vector<Vertex>& out) {
    for (int k = 1; k + 1 < n; ++k) {
        out.push_back(make_vertex(p[0].x, p[0].y, 0.0f, color));
        out.push_back(make_vertex(p[k].x, p[k].y, 0.0f, color));
        out.push_back(make_vertex(p[k + 1].x, p[k + 1].y, 0.0f, color));
    }
}

// Cuts a triangle down to the part with heights between lo and hi, first from below, then from
// above.
void clip_triangle_to_band(const FillPoint (&tri)[3], float lo, float hi, bool last, const Rgba& color,
                           std::vector<Vertex>& out) {
    FillPoint lower[8], upper[8];
    const int n = clip_polygon(tri, 3, lower, lo, [lo](float v) { return v >= lo; });
    // Bands include their lower level but not their upper one, except that the last band includes
    // both. With levels 0, 1, 2 a flat area at height 1 belongs to the second band alone, and one
    // at height 2 is still drawn.
    const int m = last ? clip_polygon(lower, n, upper, hi, [hi](float v) { return v <= hi; })
                       : clip_polygon(lower, n, upper, hi, [hi](float v) { return v < hi; });
    // Fewer than three points enclose no area.
    if (m >= 3) emit_fan(upper, m, color, out);
}

Bounds3 xy_bounds(std::span<const double> x, std::span<const double> y, float zlo, float zhi) {
    const auto [xmin, xmax] = axis_value_range(x);
    const auto [ymin, ymax] = axis_value_range(y);
    return Bounds3{{xmin, ymin, zlo}, {xmax, ymax, zhi}};
}

}  // namespace

// Smallest and largest axis value as floats, with NaN skipped. An empty or all-NaN axis gives
// +infinity and -infinity, so the low end is then above the high end.
std::pair<float, float> axis_value_range(std::span<const double> values) {
    float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
    for (double v : values) {
        const float f = static_cast<float>(v);
        if (std::isnan(f)) continue;
        lo = std::min(lo, f);
        hi = std::max(hi, f);
    }
    return {lo, hi};
}

// Range of the finite grid values. Infinities are skipped as well as NaN, and a grid without one
// finite value is an error, so successful callers have a real range.
qv::Result<std::pair<float, float>, RuntimeError> contour_value_range(std::string_view builtin,
                                                                      const ContourGrid& grid) {
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    for (std::uint64_t j = 0; j < grid.ny; ++j) {
        for (std::uint64_t i = 0; i < grid.nx; ++i) {
            const double v = grid.at(i, j);
            if (!std::isfinite(v)) continue;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
    }
    // lo and hi still hold their infinite starting values if no finite value was seen.
    if (!std::isfinite(lo) || !std::isfinite(hi)) return qv::fail(engine_error(builtin, "unable to determine data range"));
    return std::pair<float, float>{static_cast<float>(lo), static_cast<float>(hi)};
}

// Spreads n levels over the range with both ends included: n = 5 over 0 to 8 gives 0, 2, 4, 6, 8.
// A count below two or a flat range gives the single level zmin, which also avoids dividing by n -
// 1 = 0.
std::vector<float> evenly_spaced_levels(std::uint64_t n, float zmin, float zmax) {
    if (n > 1 && !(std::fabs(zmax - zmin) < kFlatRange)) {
        const float step = (zmax - zmin) / static_cast<float>(n - 1);
        std::vector<float> levels(n);
        // Each level is computed from its index, so rounding errors do not add up along the list.
        for (std::uint64_t i = 0; i < n; ++i) levels[i] = static_cast<float>(i) * step + zmin;
        return levels;
    }
    return {zmin};
}

// Turns each kind of level specification into a non-empty list of float heights, or an error.
// Automatic selection means ten evenly spaced levels, listed values are used as given, and a step
// counts upwards from zmin.
qv::Result<std::vector<float>, RuntimeError> resolve_contour_levels(const ContourLevelSpec& spec,
                                                                    std::string_view builtin, float zmin,
                                                                    float zmax) {
    if (std::holds_alternative<ContourLevelSpec::Auto>(spec.spec)) return evenly_spaced_levels(10, zmin, zmax);
    if (const auto* c = std::get_if<ContourLevelSpec::Count>(&spec.spec)) {
        if (c->n == 0) return qv::fail(engine_error(builtin, "level count must be positive"));
        // Tested before evenly_spaced_levels allocates its vector, so that a huge count ends in an
        // error message and not in a failed allocation.
        if (c->n > kMaxLevels) return qv::fail(too_many_levels(builtin));
        return evenly_spaced_levels(c->n, zmin, zmax);
    }
    if (const auto* v = std::get_if<ContourLevelSpec::Values>(&spec.spec)) {
        if (v->values.empty()) return qv::fail(engine_error(builtin, "level vector must contain at least one value"));
        std::vector<float> levels;
        levels.reserve(v->values.size());
        for (std::size_t k = 0; k < v->values.size(); ++k) {
            const double x = v->values[k];
            if (!std::isfinite(x)) return qv::fail(engine_error(builtin, "level values must be finite"));
            if (k > 0 && !(x > v->values[k - 1]))
                return qv::fail(engine_error(builtin, "level values must be strictly increasing"));
            levels.push_back(static_cast<float>(x));
        }
        return levels;
    }
    const float s = std::get<ContourLevelSpec::Step>(spec.spec).step;
    if (!(s > 0.0f) || !std::isfinite(s))
        return qv::fail(engine_error(builtin, "LevelStep must be a positive, finite number"));
    // Flat data gets a span of one unit, so that the step has something to divide.
    const float end = zmax <= zmin ? zmin + 1.0f : zmax;
    std::vector<float> levels;
    // If s is too small to change v, the addition leaves v where it is and this loop would not end
    // by itself; the level cap stops it with an error.
    for (float v = zmin; v <= end; v = v + s) {
        if (levels.size() >= kMaxLevels) return qv::fail(too_many_levels(builtin));
        levels.push_back(v);
    }
    if (levels.empty()) return std::vector<float>{zmin};
    // Closes the range when the steps miss its end: 0 to 1 in steps of 0.4 gives 0, 0.4, 0.8 and
    // then 1.
    if (end > levels.back()) levels.push_back(end);
    return levels;
}

// Samples the colormap at n even positions from 0 to 1, both included; a single sample is taken at
// 0.
std::vector<Rgba> sample_colormap(std::size_t n, const ColorMap& map, float alpha) {
    std::vector<Rgba> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        const float t = n > 1 ? static_cast<float>(k) / static_cast<float>(n - 1) : 0.0f;
        const auto rgb = map.map_value(t);
        out[k] = {rgb[0], rgb[1], rgb[2], alpha};
    }
    return out;
}

// A fixed or absent colour needs one entry, fully transparent when absent; automatic colours need
// the sampled colormap.
std::vector<Rgba> contour_color_table(const ContourColorSpec& spec, const ColorMap& map) {
    if (const auto* f = std::get_if<ContourColorSpec::Fixed>(&spec.spec)) return {f->color};
    if (spec.is_none()) return {Rgba{0.0f, 0.0f, 0.0f, 0.0f}};
    return sample_colormap(kColorTableSize, map, 1.0f);
}

// Colour of level k out of n, found by stretching the level index over the table. For k = 1, n = 3
// and 512 entries, p = 0.5 * 511 = 255.5, halfway between entries 255 and 256.
Rgba contour_level_color(const ContourColorSpec& spec, std::span<const Rgba> table, std::size_t k,
                         std::size_t n) {
    if (const auto* f = std::get_if<ContourColorSpec::Fixed>(&spec.spec)) return f->color;
    if (spec.is_none()) return {0.0f, 0.0f, 0.0f, 0.0f};
    const std::size_t m = table.size();
    // Fallbacks: an empty table gives opaque white, and a single level takes the first entry,
    // since n - 1 would be zero below.
    if (m == 0) return {1.0f, 1.0f, 1.0f, 1.0f};
    if (n < 2) return table[0];
    const float p = (static_cast<float>(k) / static_cast<float>(n - 1)) * static_cast<float>(m - 1);
    const float fl = std::floor(p), ce = std::ceil(p);
    const std::size_t lo = fl > 0.0f ? static_cast<std::size_t>(fl) : 0;
    const std::size_t hi = ce > 0.0f ? static_cast<std::size_t>(ce) : 0;
    // These two tests keep both indices inside the table if p is rounded up past its last entry.
    if (lo >= m) return table[m - 1];
    if (hi >= m) return table[lo];
    const float f = p - static_cast<float>(lo);
    Rgba out;
    for (int c = 0; c < 4; ++c) out[c] = table[lo][c] + f * (table[hi][c] - table[lo][c]);
    return out;
}

// The range for the axes' colour scale, which has a meaning only when the colours follow the
// levels. Fixed, absent or empty input gives no range.
std::optional<std::pair<double, double>> level_color_range(const ContourColorSpec& spec,
                                                           std::span<const float> levels) {
    if (!std::holds_alternative<ContourColorSpec::Auto>(spec.spec) || levels.empty()) return std::nullopt;
    return std::pair<double, double>{levels.front(), levels.back()};
}

// Builds the contour lines by marching over the cells once per level. r.x and r.y must hold at
// least nx and ny values. A grid too thin to have a cell still gives a plot with bounds, but
// without vertices or runs.
qv::Result<ContourPlot, RuntimeError> build_contour_plot_host(const ContourLineRequest& r) {
    const auto [zmin, zmax] = QV_TRY(contour_value_range(r.builtin, r.grid));
    const std::vector<float> levels = QV_TRY(resolve_contour_levels(*r.levels, r.builtin, zmin, zmax));
    const std::vector<Rgba> table = contour_color_table(*r.color, r.colormap);

    const std::uint64_t nx = r.grid.nx, ny = r.grid.ny;
    std::vector<Vertex> vertices;
    // Automatic colours follow the levels: each level's run of the list, for the axes' colour settings.
    const bool by_level = std::holds_alternative<ContourColorSpec::Auto>(r.color->spec);
    std::vector<marvex_plot::plots::ContourLevelRun> runs;
    if (nx >= 2 && ny >= 2) {
        const std::vector<float> h32 = grid_f32(r.grid);
        const std::vector<float> xs = to_f32(r.x.first(nx)), ys = to_f32(r.y.first(ny));
        // One above-the-level flag per grid point for the lower and the upper row of the current
        // strip of cells.
        std::vector<std::uint8_t> above0(nx), above1(nx);
        for (std::size_t k = 0; k < levels.size(); ++k) {
            const float level = levels[k];
            const Rgba color = contour_level_color(*r.color, table, k, levels.size());
            const float h = r.level_z ? level : r.base_z;
            // The first row has to be classified anew for each level; later rows are taken over by
            // the swap below.
            for (std::uint64_t i = 0; i < nx; ++i) above0[i] = h32[i] > level;
            // The comparison is strict, so a point exactly at the level counts as below it, and so
            // does a NaN.
            for (std::uint64_t j = 0; j + 1 < ny; ++j) {
                const float* row0 = h32.data() + j * nx;
                const float* row1 = row0 + nx;
                for (std::uint64_t i = 0; i < nx; ++i) above1[i] = row1[i] > level;
                for (std::uint64_t i = 0; i + 1 < nx; ++i) {
                    // Packs the four corner flags in the corner order of Cell: corners 0 and 1
                    // alone give 1 + 2 = 3, a line from the left edge to the right.
                    const int c = above0[i] | (above0[i + 1] << 1) | (above1[i + 1] << 2) | (above1[i] << 3);
                    // All corners on the same side means that no edge is crossed.
                    if (c == 0 || c == 15) continue;
                    const Cell cell{{xs[i], xs[i + 1], xs[i + 1], xs[i]},
                                    {ys[j], ys[j], ys[j + 1], ys[j + 1]},
                                    {row0[i], row0[i + 1], row1[i + 1], row1[i]}};
                    cell_segments(c, cell, level, h, color, vertices);
                }
                // The upper row of this strip is the lower row of the next, so its flags are
                // reused; the old ones are overwritten.
                above0.swap(above1);
            }
            // Records where the level's vertices end; they start at the end of the previous run. A
            // level without segments still gets an entry, so runs and levels keep matching
            // indices.
            if (by_level) runs.push_back({level, vertices.size()});
        }
    }

    ContourPlot plot;
    plot.label = "Contours";
    // Sloped placement needs the full data range in z; otherwise the box is flat at base_z.
    plot.bounds = r.level_z ? xy_bounds(r.x.first(nx), r.y.first(ny), zmin, zmax)
                            : xy_bounds(r.x.first(nx), r.y.first(ny), r.base_z, r.base_z);
    plot.cached_vertices = std::move(vertices);
    plot.line_width = 1.0f;
    plot.z_level = r.base_z;
    plot.color_range = level_color_range(*r.color, levels);
    plot.level_runs = std::move(runs);
    plot.force_3d = r.level_z;
    plot.visible = true;
    return plot;
}

// Levels for filling, at least two of them, because a band needs a lower and an upper end.
qv::Result<std::vector<float>, RuntimeError> fill_contour_levels(std::string_view builtin,
                                                                 const ContourLevelSpec& spec, float zmin,
                                                                 float zmax) {
    std::vector<float> levels = QV_TRY(resolve_contour_levels(spec, builtin, zmin, zmax));
    // A lone level is replaced by the data range, so the fill becomes one band. On flat data the
    // upper end is moved to zmin + 1 to keep the band from being empty.
    if (levels.size() < 2) levels = {zmin, std::fabs(zmax - zmin) < kFlatRange ? zmin + 1.0f : zmax};
    return levels;
}

std::vector<Rgba> contour_fill_color_table(std::size_t level_count) {
    // Ten levels enclose nine bands.
    const std::size_t bands = level_count > 0 ? level_count - 1 : 0;
    // At least two samples are taken even for a single band, which then uses the first of them.
    return sample_colormap(std::max<std::size_t>(bands, 2), ColorMap(marvex_plot::core::ColorMapKind::Parula), 0.95f);
}

// Emits triangles for each band, strip by strip. Cells that fit whole into one band are collected
// into runs and drawn as rectangles; the others are split into two triangles and clipped against
// each band they touch. Input without a cell, a band or a colour gives an empty list.
std::vector<Vertex> build_contour_fill_vertices(std::span<const double> x, std::span<const double> y,
                                                const ContourGrid& grid, std::span<const float> levels,
                                                std::span<const Rgba> colors) {
    std::vector<Vertex> out;
    const std::uint64_t nx = grid.nx, ny = grid.ny;
    if (nx < 2 || ny < 2 || levels.size() < 2 || colors.empty()) return out;
    const std::size_t bands = levels.size() - 1;
    const std::vector<float> h32 = grid_f32(grid);
    const std::vector<float> xs = to_f32(x.first(nx)), ys = to_f32(y.first(ny));
    for (std::uint64_t l = 0; l + 1 < ny; ++l) {
        const float* row0 = h32.data() + l * nx;
        const float* row1 = row0 + nx;
        // Neighbouring cells of a row that lie inside one band whole are emitted as one rectangle
        // (two triangles): the same area, without two triangles per cell on smooth data.
        std::uint64_t run_start = 0, run_end = 0;
        std::size_t run_band = 0;
        auto flush = [&] {
            if (run_end == run_start) return;
            const FillPoint a{xs[run_start], ys[l], 0}, b{xs[run_end], ys[l], 0};
            const FillPoint c{xs[run_end], ys[l + 1], 0}, d{xs[run_start], ys[l + 1], 0};
            const FillPoint t0[3] = {a, b, c}, t1[3] = {a, c, d};
            // If there are fewer colours than bands, the remaining bands share the last colour.
            const Rgba& color = colors[std::min(run_band, colors.size() - 1)];
            emit_fan(t0, 3, color, out);
            emit_fan(t1, 3, color, out);
            run_start = run_end = 0;
        };
        for (std::uint64_t m = 0; m + 1 < nx; ++m) {
            const FillPoint p00{xs[m], ys[l], row0[m]}, p10{xs[m + 1], ys[l], row0[m + 1]};
            const FillPoint p11{xs[m + 1], ys[l + 1], row1[m + 1]}, p01{xs[m], ys[l + 1], row1[m]};
            const float lo4 = std::min(std::min(p00.v, p10.v), std::min(p11.v, p01.v));
            const float hi4 = std::max(std::max(p00.v, p10.v), std::max(p11.v, p01.v));
            // One NaN corner makes the sum NaN, and so do infinities of opposite sign. Such cells
            // skip the run logic, as minimum and maximum cannot be relied on with NaN.
            const bool has_nan = std::isnan(p00.v + p10.v + p11.v + p01.v);
            if (!has_nan) {
                // The one band that holds the whole cell, if any.
                const auto above = std::upper_bound(levels.begin(), levels.end(), lo4);
                // upper_bound finds the first level above the lowest corner, and the one before it
                // opens the band. With levels 0, 1, 2 and lo4 = 1 that is band 1. The value bands
                // stands for "no band" when lo4 is below the first level or not below the last.
                std::size_t b = above == levels.begin() ? bands : static_cast<std::size_t>(above - levels.begin()) - 1;
                if (b == bands && lo4 == levels[bands]) b = bands - 1;  // the last level closes the last band
                // The highest corner must lie in the same band, under the same open or closed
                // upper end that clip_triangle_to_band uses, so merged and clipped cells agree on
                // their borders.
                if (b < bands && (b + 1 == bands ? hi4 <= levels[b + 1] : hi4 < levels[b + 1])) {
                    // A run goes on only with the same band and the directly adjoining cell;
                    // otherwise the collected part is written first.
                    if (run_end != run_start && (run_band != b || run_end != m)) flush();
                    if (run_end == run_start) {
                        run_start = m;
                        run_band = b;
                    }
                    run_end = m + 1;
                    continue;
                }
            }
            // This cell needs clipping or is not covered by one band, so the run to its left ends
            // here.
            flush();
            // Both triangles share the diagonal from p00 to p11, so together they cover the cell
            // without overlap.
            const FillPoint t0[3] = {p00, p10, p11}, t1[3] = {p00, p11, p01};
            for (std::size_t b = 0; b < bands; ++b) {
                const float lo = levels[b], hi = levels[b + 1];
                const bool last = b + 1 == bands;
                // Skips bands that the cell's height range cannot reach. Cells with NaN go through
                // all bands, and the clipping tests decide there.
                if (!has_nan && (hi4 < lo || (last ? lo4 > hi : lo4 >= hi))) continue;
                const Rgba& color = colors[std::min(b, colors.size() - 1)];
                clip_triangle_to_band(t0, lo, hi, last, color, out);
                clip_triangle_to_band(t1, lo, hi, last, color, out);
            }
        }
        // Runs do not continue into the next strip, because their rectangles use this strip's two
        // y values.
        flush();
    }
    return out;
}

// Host counterpart of pack_contour_fill_vertices_gpu: range, levels, colours, then triangles.
// Since the range is found first, a grid without finite values reports that error even if its axes
// are too short as well.
qv::Result<ContourFillPlot, RuntimeError> build_contour_fill_host(std::string_view builtin,
                                                                  std::span<const double> x,
                                                                  std::span<const double> y,
                                                                  const ContourGrid& grid,
                                                                  const ContourLevelSpec& spec) {
    const auto [zmin, zmax] = QV_TRY(contour_value_range(builtin, grid));
    const std::vector<float> levels = QV_TRY(fill_contour_levels(builtin, spec, zmin, zmax));
    const std::vector<Rgba> colors = contour_fill_color_table(levels.size());
    if (grid.nx < 2 || grid.ny < 2) return qv::fail(engine_error(builtin, "axis vectors must contain at least two elements"));
    ContourFillPlot plot;
    plot.cached_vertices = build_contour_fill_vertices(x, y, grid, levels, colors);
    plot.bounds = xy_bounds(x.first(grid.nx), y.first(grid.ny), 0.0f, 0.0f);
    // Reading the first and last level is valid because fill_contour_levels returns at least two.
    plot.color_range = std::pair<double, double>{levels.front(), levels.back()};
    plot.visible = true;
    plot.label = "Filled Contours";
    return plot;
}

}  // namespace marvex_runtime::builtins::plotting
