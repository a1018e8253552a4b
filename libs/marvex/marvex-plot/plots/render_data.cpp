// Host geometry of the area, bar, pie, quiver, scatter and surface kinds, and the per-kind dispatch.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "marvex/marvex-plot/plots/plot_element.hpp"

namespace marvex_plot::plots {

namespace {

using core::DrawCall;
using core::PipelineType;

[[noreturn]] void invariant_violation(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

Vertex plain(float x, float y, const Rgba& color) { return core::flat_vertex({x, y, 0.0f}, color); }

// The render data every kind here starts from: one draw call, width 0.5, the GPU buffer when present.
RenderData base_render_data(PipelineType pipeline, const std::optional<GpuVertexBuffer>& gpu, const Rgba& color) {
    RenderData rd;
    rd.pipeline = pipeline;
    rd.gpu_vertices = gpu;
    rd.material.color = color;
    rd.material.width = 0.5f;
    return rd;
}

// The render data of GPU-resident vertices: one draw call over `count`.
RenderData with_gpu_draw(RenderData rd, std::uint64_t count) {
    rd.draw_calls.push_back(core::vertex_draw_call(count));
    return rd;
}

// Starts from a plain vertex draw call and adds the index range, which begins at the first index.
DrawCall indexed_draw(std::size_t indices, std::uint64_t vertices) {
    DrawCall dc = core::vertex_draw_call(vertices);
    dc.index_offset = 0;
    dc.index_count = indices;
    return dc;
}

// Copies of the cached vertex and index lists with one indexed draw call over `vertex_count`.
void take_indexed_caches(RenderData& rd, const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices,
                         std::optional<std::uint64_t> vertex_count) {
    // The vertices are copied first because the draw call falls back on their number when no count
    // is given.
    rd.vertices = core::copy_vertices(vertices);
    rd.indices = indices;
    rd.draw_calls.push_back(indexed_draw(indices.size(), vertex_count.value_or(rd.vertices.size())));
}

// Compares each colour with that of the first vertex. An empty list gives false without reaching
// front(), and a NaN channel counts as varying because it does not equal itself.
bool colors_vary(const std::vector<Vertex>& v) {
    for (const auto& x : v)
        for (int k = 0; k < 4; ++k)
            if (!(x.color[k] == v.front().color[k])) return true;
    return false;
}

}  // namespace

// Builds one point draw call from the GPU buffer when there is one, else from a host vertex cache
// that is rebuilt when absent or dirty. The face alpha of the material ends as 0 when points have
// their own colours, as 1 for a uniform face, and otherwise as the alpha of face_color.
RenderData ScatterPlot::render_data() {
    // The box has to be taken before the vertex rebuild: bounds() recomputes while dirty is set,
    // and the rebuild clears that flag, after which an outdated cached box would be returned.
    const Bounds3 b = bounds();
    RenderData rd = base_render_data(PipelineType::Points, gpu_vertices, face_color);
    float face_alpha = face_color[3], edge_alpha = 1.0f;
    std::uint64_t count = 0;
    if (gpu_vertices) {
        count = gpu_vertex_count.value_or(gpu_vertices->vertex_count);
        // The colours of a GPU buffer are not compared here, so the presence of colour data or the
        // gpu_point_colors flag stands in for the comparison made on host vertices.
        face_alpha = (gpu_point_colors || colors || color_values) ? 0.0f : uniform_face ? 1.0f : face_color[3];
        edge_alpha = (edge_follows_points && gpu_point_colors) ? 0.0f : 1.0f;
    } else {
        if (!cached_vertices || dirty) {
            const std::size_t n = std::min(x_data.size(), y_data.size());
            std::vector<Vertex> out;
            core::reserve_vertices(out, n);
            for (std::size_t i = 0; i < n; ++i) out.push_back(plain(f32(x_data[i]), f32(y_data[i]), face_color));
            // Given colours win over mapped values. A colour list shorter than the points leaves
            // the rest in face_color, set in the loop above.
            if (colors) {
                for (std::size_t i = 0; i < std::min(n, colors->size()); ++i) out[i].color = (*colors)[i];
            } else if (color_values) {
                const auto range = value_range();
                for (std::size_t i = 0; i < n; ++i)
                    out[i].color = mapped_value_color(colormap, (*color_values)[i], range);
            }
            for (std::size_t i = 0; i < n; ++i) {
                const float s = sizes && i < sizes->size() ? (*sizes)[i] : point_size;
                // The point size travels in the z component of the normal and is at least 1; a NaN
                // size also becomes 1, as the comparison fails.
                out[i].normal[2] = s > 1.0f ? s : 1.0f;
            }
            cached_vertices = std::move(out);
            dirty = false;
        }
        rd.vertices = core::copy_vertices(*cached_vertices);
        count = rd.vertices.size();
        face_alpha = colors_vary(rd.vertices) ? 0.0f : uniform_face ? 1.0f : face_color[3];
        if (colors) edge_alpha = edge_follows_points ? 0.0f : 1.0f;
        else edge_alpha = (edge_follows_points && color_values) ? 0.0f : 1.0f;
    }
    rd.draw_calls.push_back(core::vertex_draw_call(count));
    rd.bounds = b;
    rd.material.color[3] = face_alpha;
    rd.material.edge_color = {edge_color[0], edge_color[1], edge_color[2], edge_alpha};
    // Replaces the default width of 0.5 from base_render_data with the marker's edge width.
    rd.material.width = edge_width;
    rd.material.style_code = static_cast<float>(marker_shape);
    return rd;
}

// Explicit limits win over the extent of the finite values. Unusable ends fall back to (0, 1):
// this covers no finite value at all, reversed limits, and equal ends, so values that are all 5
// give (0, 1) and not (5, 5).
std::pair<double, double> ScatterPlot::value_range() const {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    if (color_limits) {
        lo = color_limits->first;
        hi = color_limits->second;
    } else if (color_values) {
        for (double v : *color_values)
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    }
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi <= lo) lo = 0, hi = 1;
    return {lo, hi};
}

RenderData Scatter3Plot::render_data() {
    const Bounds3 b = bounds();
    std::uint64_t count = 0;
    // Without a stored count, vertices() is called for its size and also fills cached_vertices,
    // which the host branch below copies. This must therefore come before that branch.
    if (gpu_vertex_count) count = *gpu_vertex_count;
    else count = vertices().size();
    // The first point's colour serves as the material colour, with white for an empty list. Its
    // alpha stays in place unless the colours vary or the face is uniform.
    RenderData rd = base_render_data(PipelineType::Scatter3, gpu_vertices, colors.empty() ? Rgba{1, 1, 1, 1} : colors[0]);
    bool varied = false;
    float edge_alpha = 1.0f;
    if (gpu_vertices) {
        varied = gpu_point_colors || colors.size() >= 2;
        edge_alpha = (edge_follows_points && gpu_point_colors) ? 0.0f : 1.0f;
    } else {
        if (cached_vertices) rd.vertices = core::copy_vertices(*cached_vertices);
        varied = !rd.vertices.empty() && colors_vary(rd.vertices);
        edge_alpha = (edge_follows_points && colors.size() >= 2) ? 0.0f : 1.0f;
    }
    if (varied) rd.material.color[3] = 0.0f;
    else if (uniform_face) rd.material.color[3] = 1.0f;
    rd.draw_calls.push_back(core::vertex_draw_call(count));
    rd.bounds = b;
    rd.material.edge_color = {edge_color[0], edge_color[1], edge_color[2], edge_alpha};
    rd.material.width = edge_width;
    rd.material.style_code = static_cast<float>(marker_shape);
    rd.material.transparency = 2;
    rd.material.aux_flag = 1;
    return rd;
}

// Makes four vertices and six indices per finite bar and caches both lists together. A GPU buffer
// returns early, so host values are needed only when the cache has to be rebuilt without one.
RenderData BarChart::render_data() {
    const Bounds3 b = bounds();
    RenderData rd = base_render_data(PipelineType::Triangles, gpu_vertices, color);
    rd.bounds = b;
    if (gpu_vertices) return with_gpu_draw(std::move(rd), gpu_vertex_count.value_or(gpu_vertices->vertex_count));
    if (dirty || !cached_vertices) {
        if (!values) invariant_violation("CPU bar geometry requested without host values");
        // The slot of one category is shared by the groups. With bar_width 0.8 and two groups, ws
        // is 0.4 and the offsets are -0.2 and 0.2, so the first category's bars cover 0.6 to 1.0
        // and 1.0 to 1.4.
        float ws = bar_width / static_cast<float>(std::max<std::uint64_t>(group_count, 1));
        // The negated test also catches a NaN width, which a plain less-than test would let
        // through.
        if (!(ws > 0.01f)) ws = 0.01f;
        const float off = ws * static_cast<float>(group_index) - bar_width / 2 + ws / 2;
        std::vector<Vertex> verts;
        std::vector<std::uint32_t> idx;
        for (std::size_t i = 0; i < values->size(); ++i) {
            const double value = (*values)[i];
            // A skipped bar leaves a gap: positions come from i, not from the number of bars
            // emitted so far.
            if (!finite32(value)) continue;
            float lo, hi;
            if (!bin_edges) {
                const float c = static_cast<float>(i + 1) + off;
                lo = c - ws / 2, hi = c + ws / 2;
            } else if (auto span = bar_span(i)) {
                lo = span->first, hi = span->second;
            } else {
                // Without a usable span for this bin, the bar takes a width of 0.8 centred on i +
                // 1.
                lo = static_cast<float>(i) + 0.6f, hi = static_cast<float>(i) + 1.4f;
            }
            // Stacked bars start at their offset, so stack_offsets needs an entry for each value;
            // unstacked bars start at 0.
            const float base = stack_offsets ? f32((*stack_offsets)[i]) : 0.0f;
            const float top = base + f32(value);
            const Rgba& c = per_bar_colors && i < per_bar_colors->size() ? (*per_bar_colors)[i] : color;
            // Index of this bar's first corner. It is read before the insert and counts emitted
            // vertices, so it stays right after skipped bars.
            const auto k = static_cast<std::uint32_t>(verts.size());
            if (orientation == BarOrientation::Vertical) {
                verts.insert(verts.end(), {plain(lo, base, c), plain(hi, base, c), plain(hi, top, c), plain(lo, top, c)});
            } else {
                // A horizontal bar swaps the axes but lists its corners so that a positive bar
                // runs round in the same direction as a vertical one.
                verts.insert(verts.end(), {plain(base, lo, c), plain(top, lo, c), plain(top, hi, c), plain(base, hi, c)});
            }
            // Two triangles share the diagonal from corner k to corner k + 2.
            idx.insert(idx.end(), {k, k + 1, k + 2, k, k + 2, k + 3});
        }
        cached_vertices = std::move(verts);
        cached_indices = std::move(idx);
        dirty = false;
    }
    take_indexed_caches(rd, *cached_vertices, *cached_indices, std::nullopt);
    return rd;
}

// Stores a lower and an upper vertex for each finite sample and joins neighbouring pairs with two
// triangles. The area is filled straight across a dropped sample, since the pairs on either side
// of it become neighbours.
RenderData AreaPlot::render_data() {
    const Bounds3 b = bounds();
    RenderData rd = base_render_data(PipelineType::Triangles, gpu_vertices, color);
    rd.bounds = b;
    if (gpu_vertices) return with_gpu_draw(std::move(rd), gpu_vertex_count.value_or(0));
    if (dirty || !cached_vertices) {
        std::vector<Vertex> verts;
        core::reserve_vertices(verts, 2 * x_data.size());
        for (std::size_t j = 0; j < x_data.size(); ++j) {
            if (!finite32(x_data[j]) || !finite32(y_data[j])) continue;
            // Samples past the end of lower_data rest on the constant baseline.
            const double lower = lower_data && j < lower_data->size() ? (*lower_data)[j] : baseline;
            verts.push_back(plain(f32(x_data[j]), f32(lower), color));
            verts.push_back(plain(f32(x_data[j]), f32(y_data[j]), color));
        }
        std::vector<std::uint32_t> idx;
        const std::size_t m = verts.size() / 2;
        // The guard matters for an empty area, where the unsigned m - 1 would wrap to a huge
        // reservation.
        if (m >= 2) idx.reserve(6 * (m - 1));
        // Even indices are lower points and odd ones upper points. For q = 0 the triangles are (0,
        // 1, 3) and (0, 3, 2), which fill the strip between the first two samples.
        for (std::uint32_t q = 0; m >= 2 && q + 1 < m; ++q)
            idx.insert(idx.end(), {2 * q, 2 * q + 1, 2 * q + 3, 2 * q, 2 * q + 3, 2 * q + 2});
        cached_vertices = std::move(verts);
        cached_indices = std::move(idx);
        dirty = false;
    }
    take_indexed_caches(rd, *cached_vertices, *cached_indices, gpu_vertex_count);
    return rd;
}

// Draws without indices, each two successive vertices being one segment. The host list from
// line_vertices() is not requested when a GPU buffer is present.
RenderData QuiverPlot::render_data() {
    const Bounds3 b = bounds();
    RenderData rd = base_render_data(PipelineType::Lines, gpu_vertices, color);
    rd.bounds = b;
    if (gpu_vertices) return with_gpu_draw(std::move(rd), gpu_vertex_count.value_or(0));
    rd.vertices = core::copy_vertices(line_vertices());
    rd.draw_calls.push_back(core::vertex_draw_call(gpu_vertex_count.value_or(rd.vertices.size())));
    return rd;
}

// Builds each slice as a triangle fan around its own centre and lays the slices end to end by
// angle, starting at 0. The vertex, index and slice lists are stored together, so they describe
// the same data.
RenderData PieChart::render_data() {
    if (dirty || !cached_vertices) {
        std::vector<PieSlice> s = plots::slice_labels(*this);
        std::vector<Vertex> verts;
        std::vector<std::uint32_t> idx;
        float start = 0.0f;
        std::uint32_t base = 0;
        // The slice list holds one entry per counted value, so it is walked alongside the counted values.
        std::size_t next_slice = 0;
        for (std::size_t k = 0; k < values.size(); ++k) {
            const double value = values[k];
            if (!(finite32(value) && value >= 0.0) || next_slice >= s.size()) continue;
            const PieSlice& slice = s[next_slice++];
            const float sweep = slice.fraction * 6.2831855f;
            // About 20 segments per radian: a quarter slice sweeps 1.5708, which gives 31.4 and so
            // 32 segments.
            const double segments = std::ceil(static_cast<double>(sweep) * 20.0);
            // The cap keeps the conversion to 32 bits in range, and the minimum of 1 keeps a
            // zero-width slice from dividing by zero below.
            const std::uint32_t n = std::max<std::uint32_t>(
                segments >= 4294967295.0 ? 0xFFFFFFFFu : segments > 0 ? static_cast<std::uint32_t>(segments) : 0u, 1);
            verts.push_back(core::flat_vertex(slice.offset, slice.color));  // one colour over the slice
            for (std::uint32_t j = 0; j <= n; ++j) {
                const float a = start + sweep * (static_cast<float>(j) / static_cast<float>(n));
                // The slice offset is added to the rim as well as the centre, so an offset slice
                // moves as a whole on a circle of radius 1.
                verts.push_back(core::flat_vertex(
                    {std::cos(a) + slice.offset[0], std::sin(a) + slice.offset[1], slice.offset[2]}, slice.color));
            }
            // Rim vertices run from base + 1 to base + n + 1, so j + 1 is still inside this slice
            // when j equals n.
            for (std::uint32_t j = 1; j <= n; ++j) idx.insert(idx.end(), {base, base + j, base + j + 1});
            // A slice uses one centre and n + 1 rim vertices, so the next one starts n + 2 further
            // on.
            base += n + 2;
            start += sweep;
        }
        cached_vertices = std::move(verts);
        cached_indices = std::move(idx);
        slices = std::move(s);
        dirty = false;
    }
    RenderData rd = base_render_data(PipelineType::Triangles, std::nullopt, {1, 1, 1, 1});
    take_indexed_caches(rd, *cached_vertices, *cached_indices, std::nullopt);
    return rd;
}

namespace {

// Whether the heights of cell (o, i) between grid rows `r0` (x index o) and `r1` (x index o + 1) differ
// more along its main diagonal, (o, i) to (o + 1, i + 1), than along the other.
bool main_diagonal_steeper(const std::vector<double>& r0, const std::vector<double>& r1, std::size_t i) {
    // A row too short for this cell gives false, and so does a NaN height; the cell is then cut
    // along the other diagonal. With corner heights 0, 0 in r0 and 0, 5 in r1, the differences are
    // 5 and 0 and the result is true.
    if (i + 1 >= r0.size() || i + 1 >= r1.size()) return false;
    return std::fabs(r1[i + 1] - r0[i]) > std::fabs(r0[i + 1] - r1[i]);
}

}  // namespace

// Builds a grid of vertices, and then indices for either grid lines or triangles. Indices are
// computed from x_len and y_len, so they can be made for a GPU buffer without host vertices; on
// the host path these lengths must match x_data and y_data.
RenderData SurfacePlot::render_data() {
    const Bounds3 b = bounds();
    RenderData rd = base_render_data(wireframe ? PipelineType::Lines : PipelineType::Triangles, gpu_vertices,
                                     {1, 1, 1, alpha});
    rd.bounds = b;
    std::uint64_t count = 0;
    if (gpu_vertices) {
        count = gpu_vertex_count.value_or(0);
    } else {
        if (!cached_vertices || dirty) {
            if (!z_data) invariant_violation("CPU surface data missing during vertex generation");
            const std::pair<double, double> range = color_range();
            // Texture coordinates run from 0 to 1 along each axis: five x values give 0, 0.25,
            // 0.5, 0.75 and 1. A single value divides by 1 instead of 0.
            const float du = x_data.size() == 1 ? 1.0f : static_cast<float>(x_data.size()) - 1.0f;
            const float dv = y_data.size() == 1 ? 1.0f : static_cast<float>(y_data.size()) - 1.0f;
            std::vector<Vertex> verts;
            core::reserve_vertices(verts, x_data.size() * y_data.size());
            // The y index runs fastest, so vertex (u, j) lands at u * ny + j. The index code below
            // relies on this order.
            for (std::size_t u = 0; u < x_data.size(); ++u) {
                const auto& zrow = (*z_data)[u];
                for (std::size_t j = 0; j < y_data.size(); ++j) {
                    const double z = zrow[j];
                    Vertex v = core::flat_vertex({f32(x_data[u]), f32(y_data[j]), flatten_z ? 0.0f : f32(z)},
                                                 vertex_color(u, j, range));
                    v.tex_coords = {static_cast<float>(u) / du, static_cast<float>(j) / dv};
                    verts.push_back(v);
                }
            }
            // The dirty flag is left set here because the triangle index block below still has to
            // see it.
            cached_vertices = std::move(verts);
        }
        rd.vertices = core::copy_vertices(*cached_vertices);
        count = rd.vertices.size();
    }
    const std::uint64_t nx = x_len, ny = y_len;
    std::vector<std::uint32_t> idx;
    if (wireframe) {
        // Segments along y come first, then those along x. A grid of 2 by 3 gives 4 and 3
        // segments, so 14 indices.
        if (nx >= 2 && ny >= 2) {
            for (std::uint64_t t = 0; t < nx; ++t)
                for (std::uint64_t j = 0; j + 1 < ny; ++j)
                    idx.insert(idx.end(), {static_cast<std::uint32_t>(t * ny + j), static_cast<std::uint32_t>(t * ny + j + 1)});
            for (std::uint64_t j = 0; j + 1 < nx; ++j)
                for (std::uint64_t k = 0; k < ny; ++k)
                    idx.insert(idx.end(), {static_cast<std::uint32_t>(j * ny + k), static_cast<std::uint32_t>((j + 1) * ny + k)});
        }
    } else {
        if (!cached_indices || dirty) {
            std::vector<std::uint32_t> tri;
            if (nx >= 2 && ny >= 2) {
                tri.reserve(6 * (nx - 1) * (ny - 1));
                // A cell is cut along the diagonal whose ends differ more in height, so that a corner
                // standing out from the other three lies on both triangles: cut along the other, the
                // cell folds into a flat half and a steep sliver and looks notched at that corner.
                const bool heights = z_data && !flatten_z && z_data->size() >= nx;
                for (std::uint64_t o = 0; o + 1 < nx; ++o)
                    for (std::uint64_t i = 0; i + 1 < ny; ++i) {
                        // Corner (o, i) of the cell: u + 1 is its neighbour in y and u + n its
                        // neighbour in x. With ny = 3, cell (1, 0) has the corners 3, 4, 6 and 7.
                        const auto u = static_cast<std::uint32_t>(o * ny + i), n = static_cast<std::uint32_t>(ny);
                        if (heights && main_diagonal_steeper((*z_data)[o], (*z_data)[o + 1], i))
                            tri.insert(tri.end(), {u, u + n, u + n + 1, u, u + n + 1, u + 1});
                        else
                            tri.insert(tri.end(), {u, u + n, u + 1, u + n, u + n + 1, u + 1});
                    }
            }
            cached_indices = std::move(tri);
            // Cleared only now that both the vertex and the index caches have had their chance to
            // rebuild.
            dirty = false;
        }
        idx = *cached_indices;
    }
    // The index count has to be read before idx is moved into the render data.
    rd.draw_calls.push_back(indexed_draw(idx.size(), count));
    rd.indices = std::move(idx);
    return rd;
}

// Explicit limits are returned as given. With no finite height the result is (infinity,
// -infinity), as there is no fallback to (0, 1) here.
std::pair<double, double> SurfacePlot::color_range() const {
    if (color_limits) return *color_limits;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    if (z_data)
        for (const auto& row : *z_data)
            for (double z : row)
                if (std::isfinite(z)) lo = std::min(lo, z), hi = std::max(hi, z);
    return {lo, hi};
}

Rgba SurfacePlot::vertex_color(std::size_t u, std::size_t j, const std::pair<double, double>& range) const {
    // Grid colours are used as they are, with their own alpha; mapped heights take the alpha of
    // the surface.
    if (color_grid) return (*color_grid)[u][j];
    return value_color((*z_data)[u][j], range);
}

// Maps a value linearly between the limits, with a lower bound on the span that avoids dividing by
// zero. The position is not clamped here: with limits (10, 20), 15 gives 0.5 and 25 gives 1.5.
Rgba mapped_value_color(const ColorMap& map, double value, std::pair<double, double> limits) {
    const double span = std::max(limits.second - limits.first, 2.220446049250313e-16);
    const auto rgb = map.map_value(static_cast<float>((value - limits.first) / span));
    return {rgb[0], rgb[1], rgb[2], 1.0f};
}

Rgba SurfacePlot::value_color(double z, const std::pair<double, double>& range) const {
    const double tiny = 2.2250738585072014e-308;
    const double den = range.second - range.first > tiny ? range.second - range.first : tiny;
    // Heights outside the range take the end colours: for the range (2, 6), 3 gives 0.25 and 9
    // gives 1.75, clamped to 1.
    const float t = std::clamp(static_cast<float>((z - range.first) / den), 0.0f, 1.0f);
    const auto rgb = colormap.map_value(t);
    return {rgb[0], rgb[1], rgb[2], alpha};
}

// Being const, this builds nothing: it draws the GPU buffer or copies whatever vertices are
// cached. The count falls back to the cache size, and to 0 without a cache.
RenderData ContourFillPlot::render_data() const {
    RenderData rd = base_render_data(PipelineType::Triangles, gpu_vertices, {1, 1, 1, 1});
    if (!gpu_vertices && cached_vertices) rd.vertices = core::copy_vertices(*cached_vertices);
    rd.draw_calls.push_back(core::vertex_draw_call(
        gpu_vertex_count.value_or(cached_vertices ? cached_vertices->size() : 0)));
    rd.bounds = bounds;
    return rd;
}

RenderData PlotElement::render_data() {
    return std::visit(
        [](auto& r) -> RenderData {
            using R = std::decay_t<decltype(r)>;
            // A reference line has no extent of its own, so it gets unit spans here: a horizontal
            // one at 3 runs from (0, 3) to (1, 3). Any other kind in the union must offer
            // render_data() without arguments to compile.
            if constexpr (std::is_same_v<R, ReferenceLine>) return r.render_data({0, 1}, {0, 1}, std::nullopt);
            else return r.render_data();
        },
        record);
}

}  // namespace marvex_plot::plots
