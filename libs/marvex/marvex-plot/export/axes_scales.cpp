// Log axes and category axes of the export layout: the mapping of log axes' data onto exponents, their
// decade ticks, and the ticks of axes labelled by categories.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "marvex/marvex-plot/export/axes_parts.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::export_ {

namespace {

using core::Bounds3;
using core::Vec3;
using core::Vertex;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kMaxIntervals = 8;
constexpr double kMinorDecade = 40;  // pixels a decade spans at least for its minor ticks

// One log axis of one axes: the extent of the positive values seen, and the mapping.
struct AxisMap {
    bool on = false;
    double lo = INFINITY, hi = -INFINITY, floor = 0;
    bool grounded = false;  // a bar, stem or area stands on zero or below: the range reaches a decade lower

    void see(double v) {
        if (!on || !(v > 0) || !std::isfinite(v)) return;
        const double e = std::log10(v);
        lo = std::min(lo, e);
        hi = std::max(hi, e);
    }
    void see(const std::vector<double>& values) {
        for (double v : values) see(v);
    }
    void see_base(double v) { grounded |= on && !(v > 0); }
    // A data point: dropped at zero or below.
    double point(double v) const { return v > 0 ? std::log10(v) : kNaN; }
    // A baseline or the far end of a bar: below the data at zero or below.
    double base(double v) const { return v > 0 ? std::log10(v) : floor; }
    void points(std::vector<double>& values) const {
        if (on)
            for (double& v : values) v = point(v);
    }
    void points(plots::SharedVector<double>& values) const {
        if (on) points(values.mut());
    }
    std::optional<std::pair<double, double>> range() const {
        if (!(lo <= hi)) return std::nullopt;
        return std::pair{lo, hi};
    }
};

// The record's caches, rebuilt from its mapped data.
template <class R>
void invalidate(R& r) {
    if constexpr (requires { r.cached_vertices; }) r.cached_vertices.reset();
    if constexpr (requires { r.cached_bounds; }) r.cached_bounds.reset();
    if constexpr (requires { r.cached_marker_vertices; }) r.cached_marker_vertices.reset();
    if constexpr (requires { r.marker_dirty; }) r.marker_dirty = true;
    if constexpr (requires { r.cached_indices; }) r.cached_indices.reset();
    if constexpr (requires { r.cached_edge_vertices; }) r.cached_edge_vertices.reset();
    if constexpr (requires { r.packing_key; }) r.packing_key.reset();
    if constexpr (requires { r.dirty; }) r.dirty = true;
}

// Error-bar ends below and above the centres, as offsets once the centres and ends are mapped.
void map_errors(const AxisMap& m, std::vector<double>& centres, std::vector<double>& below,
                std::vector<double>& above) {
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const double c = centres[i];
        const double mapped = m.point(c);
        if (i < below.size()) below[i] = mapped - m.base(c - below[i]);
        if (i < above.size()) above[i] = m.point(c + above[i]) - mapped;
    }
    m.points(centres);
}

void see_errors(AxisMap& m, const std::vector<double>& centres, const std::vector<double>& below,
                const std::vector<double>& above) {
    for (std::size_t i = 0; i < centres.size(); ++i) {
        m.see(centres[i]);
        if (i < below.size()) m.see(centres[i] - below[i]);
        if (i < above.size()) m.see(centres[i] + above[i]);
    }
}

// The x and y axes of one axes (a 3-D axes' z axis is always linear).
using Maps = std::array<AxisMap, 2>;

bool finite_position(const Vec3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Points of single precision (3-D scatters, patches, prepared contour lines): seen, or mapped in place.
void log_points(std::vector<Vec3>& points, Maps& m, bool apply) {
    for (Vec3& p : points)
        for (int k = 0; k < 2; ++k) {
            if (!m[k].on) continue;
            if (!apply) m[k].see(p[k]);
            else p[k] = static_cast<float>(m[k].point(p[k]));
        }
}

// Prepared primitives of `corners` vertices each (contour segments, filled-contour triangles): mapped in
// place, those with a corner that maps to no point dropped, and the level runs of the list counted
// again; the box of the grid they were drawn from maps with them, an end at zero or below giving way to
// the primitives' extent.
void log_primitives(std::vector<Vertex>& vertices, std::size_t corners, Bounds3& box, Maps& m, bool apply,
                    std::vector<plots::ContourLevelRun>* runs) {
    if (!apply) {
        for (const Vertex& v : vertices)
            for (int k = 0; k < 2; ++k) m[k].see(v.position[k]);
        for (int k = 0; k < 2; ++k) m[k].see(box.min[k]), m[k].see(box.max[k]);
        return;
    }
    std::vector<Vertex> kept;
    kept.reserve(vertices.size());
    Bounds3 extent = Bounds3::empty();
    std::size_t run = 0;
    auto close_runs = [&](std::size_t before) {
        for (; runs && run < runs->size() && (*runs)[run].end <= before; ++run) (*runs)[run].end = kept.size();
    };
    for (std::size_t i = 0; i + corners <= vertices.size(); i += corners) {
        close_runs(i);
        bool whole = true;
        for (std::size_t c = 0; c < corners; ++c) {
            Vec3& p = vertices[i + c].position;
            for (int k = 0; k < 2; ++k)
                if (m[k].on) p[k] = static_cast<float>(m[k].point(p[k]));
            whole &= finite_position(p);
        }
        if (!whole) continue;
        for (std::size_t c = 0; c < corners; ++c) {
            kept.push_back(vertices[i + c]);
            core::extend_bounds(extent, vertices[i + c].position);
        }
    }
    close_runs(std::numeric_limits<std::size_t>::max());
    vertices = std::move(kept);
    for (int k = 0; k < 2; ++k) {
        if (!m[k].on) continue;
        const double lo = m[k].point(box.min[k]), hi = m[k].point(box.max[k]);
        box.min[k] = std::isfinite(lo) ? static_cast<float>(lo) : extent.min[k];
        box.max[k] = std::isfinite(hi) ? static_cast<float>(hi) : extent.max[k];
    }
}

// Arrows from (x, y) to (x + s u, y + s v): both ends mapped, the arrow kept as the step between them;
// an arrow with an end at zero or below is dropped.
void log_arrows(plots::QuiverPlot& q, Maps& m, bool apply) {
    const std::size_t n = std::min({q.x_data.size(), q.y_data.size(), q.u_data.size(), q.v_data.size()});
    const double s = q.scale;
    for (int k = 0; k < 2; ++k) {
        if (!m[k].on) continue;
        std::vector<double>& at = k == 0 ? q.x_data : q.y_data;
        std::vector<double>& step = k == 0 ? q.u_data : q.v_data;
        for (std::size_t i = 0; i < n; ++i) {
            const double tip = at[i] + s * static_cast<float>(step[i]);
            if (!apply) {
                m[k].see(at[i]);
                m[k].see(tip);
                continue;
            }
            const double from = m[k].point(at[i]), to = m[k].point(tip);
            at[i] = from;
            step[i] = s > 0 ? (to - from) / s : std::isfinite(to) ? 0.0 : to;
        }
    }
}

// Sees (apply false) or maps (apply true) the host data of one element; elements whose data live on
// the GPU, and pies (drawn in a frame of their own), are left as they are.
void log_element(plots::PlotElement& e, Maps& m, bool apply) {
    using namespace plots;
    AxisMap& x = m[0];
    AxisMap& y = m[1];
    std::visit(
        [&](auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (requires { r.gpu_vertices; })
                if (r.gpu_vertices) return;
            if constexpr (requires { r.gpu_inputs; })
                if (r.gpu_inputs) return;
            if constexpr (std::is_same_v<R, LinePlot> || std::is_same_v<R, ScatterPlot> ||
                          std::is_same_v<R, StairsPlot> || std::is_same_v<R, StemPlot> ||
                          std::is_same_v<R, AreaPlot> || std::is_same_v<R, SurfacePlot> ||
                          std::is_same_v<R, Line3Plot>) {
                if (!apply) {
                    x.see(r.x_data);
                    y.see(r.y_data);
                    if constexpr (std::is_same_v<R, StemPlot>) y.see_base(r.baseline);
                    if constexpr (std::is_same_v<R, AreaPlot>) {
                        y.see_base(r.baseline);
                        if (r.lower_data)
                            for (double v : *r.lower_data) y.see_base(v);
                    }
                    return;
                }
                if constexpr (std::is_same_v<R, StemPlot>)
                    if (y.on) r.baseline = y.base(r.baseline);
                if constexpr (std::is_same_v<R, AreaPlot>) {
                    if (y.on) {
                        r.baseline = y.base(r.baseline);
                        if (r.lower_data)
                            for (double& v : *r.lower_data) v = y.base(v);
                    }
                }
                x.points(r.x_data);
                y.points(r.y_data);
                if constexpr (std::is_same_v<R, SurfacePlot>) r.invalidate_gpu_cache();
                invalidate(r);
            } else if constexpr (std::is_same_v<R, ErrorBarPlot>) {
                if (!apply) {
                    see_errors(x, r.x_data, r.x_neg_error, r.x_pos_error);
                    see_errors(y, r.y_data, r.y_neg_error, r.y_pos_error);
                    return;
                }
                if (x.on) map_errors(x, r.x_data, r.x_neg_error, r.x_pos_error);
                if (y.on) map_errors(y, r.y_data, r.y_neg_error, r.y_pos_error);
                invalidate(r);
            } else if constexpr (std::is_same_v<R, BarChart>) {
                // Bars run from their offset (zero unless stacked) to their top; along the values only.
                AxisMap& v = r.orientation == BarOrientation::Vertical ? y : x;
                if (!v.on || !r.values) return;
                std::vector<double>& values = *r.values;
                auto offset = [&](std::size_t i) {
                    return r.stack_offsets && i < r.stack_offsets->size() ? (*r.stack_offsets)[i] : 0.0;
                };
                if (!apply) {
                    for (std::size_t i = 0; i < values.size(); ++i) {
                        v.see(offset(i) + values[i]);
                        v.see_base(offset(i));
                    }
                    return;
                }
                std::vector<double> offsets(values.size());
                for (std::size_t i = 0; i < values.size(); ++i) {
                    offsets[i] = v.base(offset(i));
                    values[i] = v.point(offset(i) + values[i]) - offsets[i];
                }
                r.stack_offsets = std::move(offsets);
                invalidate(r);
            } else if constexpr (std::is_same_v<R, PatchPlot> || std::is_same_v<R, Scatter3Plot>) {
                auto& points = [&]() -> std::vector<Vec3>& {
                    if constexpr (std::is_same_v<R, PatchPlot>) return r.vertices;
                    else return r.points;
                }();
                log_points(points, m, apply);
                if (apply) invalidate(r);
            } else if constexpr (std::is_same_v<R, ContourPlot> || std::is_same_v<R, ContourFillPlot>) {
                if (!r.cached_vertices) return;
                constexpr std::size_t corners = std::is_same_v<R, ContourPlot> ? 2 : 3;
                Bounds3 box = [&] {
                    if constexpr (std::is_same_v<R, ContourPlot>) return r.bounds.value_or(Bounds3::empty());
                    else return r.bounds;
                }();
                std::vector<ContourLevelRun>* runs = nullptr;
                if constexpr (std::is_same_v<R, ContourPlot>) runs = &r.level_runs;
                log_primitives(*r.cached_vertices, corners, box, m, apply, runs);
                if (!apply) return;
                if constexpr (std::is_same_v<R, ContourPlot>) {
                    if (r.bounds) r.bounds = box;
                } else {
                    r.bounds = box;
                }
            } else if constexpr (std::is_same_v<R, QuiverPlot>) {
                log_arrows(r, m, apply);
                if (apply) invalidate(r);
            } else if constexpr (std::is_same_v<R, ReferenceLine>) {
                // Reference lines do not widen the ranges.
                const AxisMap& along = r.orientation == ReferenceOrientation::Horizontal ? y : x;
                if (apply && along.on) r.value = along.point(r.value);
            }
        },
        e.record);
}

// Limits set by the user, as exponents: a lower end at zero or below gives way to the data's.
void map_limits(std::optional<plots::Limits>& limits, const AxisMap& m) {
    if (!m.on || !limits) return;
    const double lo = m.point(limits->first), hi = m.point(limits->second);
    if (!std::isfinite(hi)) {
        limits.reset();
        return;
    }
    limits = plots::Limits{std::isfinite(lo) ? lo : std::min(m.lo, hi - 1), hi};
}

// The exponents of the given digits of every decade that lie in [lo, hi], in increasing order; a decade's
// own digit 1 is its whole exponent.
void add_digits(std::vector<double>& out, double lo, double hi, const std::vector<int>& digits) {
    for (double e = std::floor(lo); e <= hi; ++e)
        for (int d : digits) {
            const double v = d == 1 ? e : e + std::log10(d);
            if (v >= lo - 1e-9 && v <= hi + 1e-9) out.push_back(v);
        }
}

}  // namespace

std::vector<LogAxes> map_log_axes(plots::Figure& f) {
    const std::uint64_t cells =
        std::max<std::uint64_t>(f.subplot_rows, 1) * std::max<std::uint64_t>(f.subplot_cols, 1);
    std::vector<LogAxes> out(cells);
    std::vector<Maps> maps(cells);
    auto axes_of = [&](std::size_t k) { return k < f.plot_axes_indices.size() ? f.plot_axes_indices[k] : 0; };
    // An axes holding only pies has nothing a scale applies to: it is drawn linear.
    std::vector<bool> scaled(cells, false);
    for (std::size_t k = 0; k < f.plots.size(); ++k)
        if (axes_of(k) < cells) scaled[axes_of(k)] = scaled[axes_of(k)] || f.plots[k].kind() != plots::PlotKind::Pie;
    bool any = false;
    for (std::uint64_t i = 0; i < cells && i < f.axes_metadata.size(); ++i) {
        const plots::AxesMetadata& a = f.axes_metadata[i];
        const bool empty = std::none_of(f.plot_axes_indices.begin(), f.plot_axes_indices.end(),
                                        [&](std::uint64_t owner) { return owner == i; });
        if (!scaled[i] && !empty) continue;
        maps[i][0].on = a.x_log && !axis_categories(f, i, 0);
        maps[i][1].on = a.y_log && !axis_categories(f, i, 1);
        for (const AxisMap& m : maps[i]) any |= m.on;
    }
    if (!any) return out;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < f.plots.size(); ++k) {
            const std::uint64_t i = axes_of(k);
            if (i >= cells || std::none_of(maps[i].begin(), maps[i].end(), [](const AxisMap& m) { return m.on; }))
                continue;
            log_element(f.plots[k], maps[i], pass == 1);
        }
        if (pass == 1) break;
        for (auto& axes : maps)
            for (AxisMap& m : axes) {
                if (m.grounded && std::isfinite(m.lo)) m.lo = std::ceil(m.lo) - 1;
                m.floor = std::isfinite(m.lo) ? m.lo - std::max(m.hi - m.lo, 1.0) : -1.0;
            }
    }
    for (std::uint64_t i = 0; i < cells && i < f.axes_metadata.size(); ++i) {
        const auto& [x, y] = maps[i];
        out[i] = {x.on, y.on, x.on ? x.range() : std::nullopt, y.on ? y.range() : std::nullopt};
        plots::AxesMetadata& a = f.axes_metadata[i];
        map_limits(a.x_limits, x);
        map_limits(a.y_limits, y);
        for (plots::TextAnnotation& t : a.annotations)
            for (int k = 0; k < 2; ++k)
                if (maps[i][k].on) t.position[k] = static_cast<float>(maps[i][k].point(t.position[k]));
        if (i == f.current_axes) {
            map_limits(f.x_limits, x);
            map_limits(f.y_limits, y);
        }
    }
    return out;
}

std::string power_of_ten(int exponent) {
    static const char* const kDigits[10] = {"\u2070", "\u00B9", "\u00B2", "\u00B3", "\u2074",
                                            "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    std::string out = "10";
    if (exponent < 0) out += "\u207B";
    const std::string digits = std::to_string(exponent < 0 ? -static_cast<long long>(exponent) : exponent);
    for (char d : digits) out += kDigits[d - '0'];
    return out;
}

Ticks log_ticks(double lo, double hi, double length, std::uint32_t scale, bool labels_along, double gap) {
    Ticks best;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return best;
    const double per = length / (hi - lo);  // pixels per decade
    auto extent = [&](const Ticks& t) { return labels_along ? widest_text(t.labels, scale) : 8.0 * scale; };
    const double e0 = std::ceil(lo - 1e-9), e1 = std::floor(hi + 1e-9);
    if (e1 - e0 >= 2) {
        // Three decades or more: every k-th decade.
        for (double k : {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000}) {
            Ticks t;
            t.step = k;
            for (double e = std::ceil(lo / k - 1e-9) * k; e <= hi + 1e-9; e += k) {
                t.values.push_back(e);
                t.labels.push_back(power_of_ten(static_cast<int>(e)));
            }
            if (t.values.size() < 2 && !best.values.empty()) break;
            best = std::move(t);
            if ((hi - lo) / k <= kMaxIntervals + 1e-9 && k * per >= extent(best) + gap) break;
        }
        if (best.step == 1 && per >= kMinorDecade) add_digits(best.minor, lo, hi, {2, 3, 4, 5, 6, 7, 8, 9});
        return best;
    }
    // Fewer decades: the digits 1, 2 and 5 of each decade, or every digit where they fit.
    static const std::vector<int> kCoarse{1, 2, 5}, kFine{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<int>* chosen = nullptr;
    for (const std::vector<int>* set : {&kCoarse, &kFine}) {
        Ticks t;
        add_digits(t.values, lo, hi, *set);
        if (t.values.size() < 2) continue;
        double closest = INFINITY;
        for (std::size_t k = 0; k < t.values.size(); ++k) {
            const double e = std::floor(t.values[k] + 1e-9), d = std::round(std::pow(10.0, t.values[k] - e));
            t.labels.push_back(d == 1 ? power_of_ten(static_cast<int>(e)) : tick_label(d * std::pow(10.0, e), std::pow(10.0, e)));
            if (k > 0) closest = std::min(closest, (t.values[k] - t.values[k - 1]) * per);
        }
        if (chosen && closest < extent(t) + gap) break;
        best = std::move(t);
        chosen = set;
    }
    if (chosen == &kCoarse) add_digits(best.minor, lo, hi, {3, 4, 6, 7, 8, 9});
    if (chosen) return best;
    // Within one digit: plain ticks over the values, at their exponents.
    Ticks plain = nice_ticks(std::pow(10.0, lo), std::pow(10.0, hi), length, scale, labels_along, gap);
    for (double& v : plain.values) v = std::log10(v);
    plain.step = 0;
    return plain;
}

std::optional<Categories> axis_categories(const plots::Figure& f, std::uint64_t i, int axis) {
    if (i < f.axes_metadata.size()) {
        const auto& own = axis == 0 ? f.axes_metadata[i].x_tick_labels : f.axes_metadata[i].y_tick_labels;
        if (own && !own->empty()) {
            Categories c;
            c.labels = *own;
            for (std::size_t k = 0; k < own->size(); ++k) c.positions.push_back(static_cast<double>(k + 1));
            return c;
        }
    }
    const auto wanted = axis == 0 ? plots::BarOrientation::Vertical : plots::BarOrientation::Horizontal;
    for (std::size_t k = 0; k < f.plots.size(); ++k) {
        const auto* bar = f.plots[k].as<plots::BarChart>();
        const std::uint64_t owner = k < f.plot_axes_indices.size() ? f.plot_axes_indices[k] : 0;
        if (!bar || owner != i || !bar->visible || bar->orientation != wanted || bar->labels.empty()) continue;
        Categories c;
        c.labels = bar->labels;
        for (std::size_t b = 0; b < bar->labels.size(); ++b) {
            const auto& edges = bar->bin_edges;
            const bool binned = edges && b + 1 < edges->size() && std::isfinite((*edges)[b]) &&
                                std::isfinite((*edges)[b + 1]);
            c.positions.push_back(binned ? ((*edges)[b] + (*edges)[b + 1]) / 2 : static_cast<double>(b + 1));
        }
        return c;
    }
    return std::nullopt;
}

namespace {

// Pixels between the closest two categories inside the range, infinite with fewer than two.
double category_spacing(const Categories& c, double lo, double hi, double length) {
    const double per = length / std::max(hi - lo, 1e-12);
    std::vector<double> inside;
    for (double p : c.positions)
        if (p >= lo - 1e-9 && p <= hi + 1e-9) inside.push_back(p);
    std::sort(inside.begin(), inside.end());
    double closest = INFINITY;
    for (std::size_t k = 1; k < inside.size(); ++k) closest = std::min(closest, (inside[k] - inside[k - 1]) * per);
    return closest;
}

}  // namespace

bool categories_upright(const Categories& c, double lo, double hi, double length, std::uint32_t scale) {
    const std::uint32_t widest = widest_text(c.labels, scale);
    return widest > 32 * scale && category_spacing(c, lo, hi, length) < widest + 6.0;
}

Ticks category_ticks(const Categories& c, double lo, double hi, double length, std::uint32_t scale,
                     bool labels_along, double gap, bool upright) {
    Ticks t;
    t.step = 1;
    t.upright = upright;
    const double spacing = category_spacing(c, lo, hi, length);
    const double extent = labels_along && !upright ? widest_text(c.labels, scale) : 8.0 * scale;
    std::size_t stride = 1;
    for (std::size_t k : {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000}) {
        stride = k;
        if (k * spacing >= extent + gap) break;
    }
    std::size_t seen = 0;
    for (std::size_t k = 0; k < c.positions.size(); ++k) {
        const double p = c.positions[k];
        if (!(p >= lo - 1e-9 && p <= hi + 1e-9)) continue;
        if (seen++ % stride != 0) continue;
        t.values.push_back(p);
        t.labels.push_back(k < c.labels.size() ? c.labels[k] : std::string());
    }
    return t;
}

}  // namespace marvex_plot::export_
