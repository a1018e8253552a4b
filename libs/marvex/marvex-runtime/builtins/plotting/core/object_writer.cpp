// set on plot objects held as figure elements: changed in place under one hold of the registry
// lock. Lenient: a key the kind does not list, or a value its reader refuses, changes nothing.
#include <cmath>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/handle_properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::object_writer {
namespace {

namespace mp = marvex_plot::plots;
using mp::MarkerStyle;

// A letter's position in this string is the shape code stored in the plot: 'o' gives 0, '^' gives
// 2 and '*' gives 6. Reordering the letters would change what the stored codes mean, so a new one
// can only go at the end.
constexpr std::string_view kMarkerLetters = "os^d+x*h";

// One key and value on its way to a setter, with the value held by reference and the texts as
// views, so a Pair must not outlive the call that built it. Each reader answers nullopt for a
// value it cannot take, and the setters test for that before they write.
struct Pair {
    std::string_view key;
    const Value& value;
    std::string_view builtin;

    // The match is exact and case-sensitive, so keys have to arrive in lower case.
    bool is(std::string_view k) const { return key == k; }
    std::optional<double> number() const { return value_as_f64(value); }
    std::optional<std::string> text() const { return char_or_string_to_string(value); }
    // The parser's error is dropped here: a bad colour becomes nullopt and the set goes on to
    // succeed without a change.
    std::optional<Rgba> colour() const {
        auto c = parse_color_spec(builtin, value);
        return c ? std::optional(*c) : std::nullopt;
    }
    std::optional<bool> flag() const { return value_to_flag(value); }
    // Setters assign this result without testing it, so a value that is not text empties the
    // label.
    std::optional<std::string> label() const { return text(); }
};

// Accepts exactly one byte, which also keeps trimmed[0] valid for empty text. "o" gives 0, while
// "oo", "circle" and "O" give nullopt.
std::optional<std::uint8_t> marker_code(std::string_view trimmed) {
    if (trimmed.size() != 1) return std::nullopt;
    const auto at = kMarkerLetters.find(trimmed[0]);
    if (at == std::string_view::npos) return std::nullopt;
    return static_cast<std::uint8_t>(at);
}

// Starting point when a shape is set on an object that has no marker yet: size 6, not filled, and
// shape 0, which is 'o' in kMarkerLetters.
MarkerStyle default_marker() {
    const Rgba blue{0.0f, 0.447f, 0.741f, 1.0f};
    return MarkerStyle{blue, blue, 6.0f, 0, false};
}

// The result replaces the object's marker, and nullopt removes it. A known letter changes only the
// shape, so colours and size survive. Unknown text keeps the current marker, or yields the default
// one if there was none.
std::optional<MarkerStyle> marker_from_text(std::string_view text, const std::optional<MarkerStyle>& current) {
    MarkerStyle base = current.value_or(default_marker());
    const std::string_view t = marvex_builtins::trim_unicode_space(text);
    if (t == "none") return std::nullopt;
    if (auto code = marker_code(t)) base.shape = *code;
    return base;
}

// For scatters, whose shape is a plain code and cannot be absent. Text that is no single marker
// letter, "none" included, leaves the current shape.
std::uint8_t marker_kind_from_text(std::string_view text, std::uint8_t current) {
    return marker_code(marvex_builtins::trim_unicode_space(text)).value_or(current);
}

// Never refuses: text that matches none of the patterns, such as "-", "solid" or an empty string,
// becomes Solid. The words are matched in lower case only.
LineStyle parse_line_style_text(std::string_view text) {
    const std::string_view t = marvex_builtins::trim_unicode_space(text);
    if (t == ":" || t == "dotted") return LineStyle::Dotted;
    if (t == "--" || t == "dashed") return LineStyle::Dashed;
    if (t == "-." || t == "dashdot") return LineStyle::DashDot;
    return LineStyle::Solid;
}

// Host geometry is rebuilt on the next render.
void touch(mp::PlotGeometryState& s) {
    // The flag and the cached vertices go together, so that no stale vertices remain beside a
    // dirty plot. Cached bounds are not dropped here; setters that move the extent reset them on
    // their own.
    s.dirty = true;
    s.cached_vertices.reset();
}
// The cast selects the overload above; without it the call would resolve to this function and
// recurse without end. Marker vertices have a cache of their own, so they need their own flag and
// reset.
void touch(mp::MarkedPlotState& s) {
    touch(static_cast<mp::PlotGeometryState&>(s));
    s.marker_dirty = true;
    s.cached_marker_vertices.reset();
}

// The marker keys shared by lines, stems and error bars; whether the key was one of them.
template <class R>
bool apply_marker_keys(R& r, const Pair& p, bool colours_and_filled) {
    // The current marker is passed in so that a new shape keeps the old size and colours.
    if (p.is("marker")) {
        if (auto t = p.text()) r.marker = marker_from_text(*t, r.marker);
    } else if (p.is("markersize")) {
        // Size, colours and fill apply only to a marker that exists and never create one. Setting
        // markersize before marker therefore has no effect, while the reverse order works.
        if (auto v = p.number(); v && r.marker) r.marker->size = static_cast<float>(*v);
    } else if (colours_and_filled && p.is("markerfacecolor")) {
        if (auto c = p.colour(); c && r.marker) r.marker->face_color = *c;
    } else if (colours_and_filled && p.is("markeredgecolor")) {
        if (auto c = p.colour(); c && r.marker) r.marker->edge_color = *c;
    } else if (colours_and_filled && p.is("filled")) {
        if (auto f = p.flag(); f && r.marker) r.marker->filled = *f;
    } else {
        // Tells the setter to try its own keys. With colours_and_filled false, the marker colour
        // and fill keys end up here too.
        return false;
    }
    // Runs for a recognised key even when its value was refused; that costs a rebuild but alters
    // no property.
    touch(r);
    return true;
}

// Marker keys are tried first, and a true result ends the call, so the chain below sees only the
// line's own keys.
void set_line(mp::LinePlot& l, const Pair& p) {
    if (apply_marker_keys(l, p, true)) return;
    if (p.is("color")) {
        // with_style takes colour, width and style together, so each branch passes the two
        // unchanged ones back from the line itself.
        if (auto c = p.colour()) l.with_style(*c, l.line_width, l.line_style);
    } else if (p.is("linewidth")) {
        if (auto v = p.number()) l.with_style(l.color, static_cast<float>(*v), l.line_style);
    } else if (p.is("linestyle")) {
        if (auto t = p.text()) l.with_style(l.color, l.line_width, parse_line_style_text(*t));
    } else if (p.is("displayname")) {
        l.label = p.label();
    }
}

// Turns a marker area into a size by its square root: 36 gives 6 * 1.3333334, about 8. The negated
// comparison also catches NaN, which becomes 0.1 like zero and negative areas; that gives about
// 0.42 and is then raised to the minimum of 1.
float scatter_size(double v) {
    if (!(v >= 0.1)) v = 0.1;
    float s = static_cast<float>(std::sqrt(v)) * 1.3333334f;
    return s < 1.0f ? 1.0f : s;
}

void set_scatter(mp::ScatterPlot& s, const Pair& p) {
    if (p.is("marker")) {
        if (auto t = p.text()) s.marker_shape = marker_kind_from_text(*t, s.marker_shape);
    } else if (p.is("sizedata")) {
        // The comma operators keep all three steps under the one condition, so a refused value
        // leaves the caches alone as well. The other setters use the same form.
        if (auto v = p.number()) s.point_size = scatter_size(*v), s.dirty = true, s.cached_vertices.reset();
    } else if (p.is("linewidth")) {
        // NaN is stored as a width of 0.
        if (auto v = p.number()) s.set_edge_width(std::isnan(*v) ? 0.0f : static_cast<float>(*v));
    } else if (p.is("markerfacecolor")) {
        if (auto c = p.colour()) s.set_face_color(*c);
    } else if (p.is("markeredgecolor")) {
        if (auto c = p.colour()) s.set_edge_color(*c);
    } else if (p.is("displayname")) {
        s.label = p.label();
    }
}

void set_bar(mp::BarChart& b, const Pair& p) {
    if (p.is("color") || p.is("facecolor")) {
        // A single colour replaces individual ones: with per_bar_colors emptied, b.color is the
        // only bar colour this setter leaves behind.
        if (auto c = p.colour()) b.color = *c, b.per_bar_colors.reset(), touch(b);
    } else if (p.is("barwidth")) {
        if (auto v = p.number()) b.bar_width = static_cast<float>(*v), touch(b);
    } else if (p.is("displayname")) {
        b.label = p.label();
    }
}

// Two similar keys differ in type: basevalue is a number that moves the baseline, and baseline is
// a flag that shows or hides it.
void set_stem(mp::StemPlot& s, const Pair& p) {
    if (apply_marker_keys(s, p, true)) return;
    if (p.is("color")) {
        if (auto c = p.colour()) s.color = *c, touch(s);
    } else if (p.is("linewidth")) {
        if (auto v = p.number()) s.line_width = static_cast<float>(*v), touch(s);
    } else if (p.is("linestyle")) {
        if (auto t = p.text()) s.line_style = parse_line_style_text(*t), touch(s);
    } else if (p.is("basevalue")) {
        // Moving the baseline can change the extent of the plot, so the bounds are dropped too,
        // which touch does not do.
        if (auto v = p.number()) s.baseline = *v, touch(s), s.cached_bounds.reset();
    } else if (p.is("baseline")) {
        if (auto f = p.flag()) s.baseline_visible = *f, touch(s);
    }
}

// Passing false limits the shared marker keys to marker and markersize; marker colours and fill
// fall through the chain below and are ignored.
void set_errorbar(mp::ErrorBarPlot& e, const Pair& p) {
    if (apply_marker_keys(e, p, false)) return;
    if (p.is("color")) {
        if (auto c = p.colour()) e.color = *c, touch(e);
    } else if (p.is("linewidth")) {
        if (auto v = p.number()) e.line_width = static_cast<float>(*v), touch(e);
    } else if (p.is("linestyle")) {
        // This record stores the style as an integer, hence the cast that the other setters do
        // without.
        if (auto t = p.text()) e.line_style = static_cast<std::uint32_t>(parse_line_style_text(*t)), touch(e);
    } else if (p.is("capsize")) {
        if (auto v = p.number()) e.cap_size = static_cast<float>(*v), touch(e);
    }
}

void set_stairs(mp::StairsPlot& s, const Pair& p) {
    if (p.is("color")) {
        if (auto c = p.colour()) s.color = *c, touch(s);
    } else if (p.is("linewidth")) {
        if (auto v = p.number()) s.line_width = static_cast<float>(*v), touch(s);
    } else if (p.is("displayname")) {
        s.label = p.label();
    }
}

void set_quiver(mp::QuiverPlot& q, const Pair& p) {
    if (p.is("color")) {
        if (auto c = p.colour()) q.color = *c, touch(q);
    } else if (p.is("linewidth")) {
        if (auto v = p.number()) q.line_width = static_cast<float>(*v), touch(q);
    } else if (p.is("autoscalefactor")) {
        // The scale affects how far the arrows reach, so the cached bounds go with the vertices.
        // The head size below leaves the bounds in place.
        if (auto v = p.number()) q.scale = static_cast<float>(*v), touch(q), q.cached_bounds.reset();
    } else if (p.is("maxheadsize")) {
        if (auto v = p.number()) q.head_size = static_cast<float>(*v), touch(q);
    }
}

void set_image(mp::SurfacePlot& s, const Pair& p) {
    if (p.is("cdatamapping")) {
        // Only "direct" is acted on, in any letter case and with surrounding space; other text
        // changes nothing.
        if (auto t = p.text(); t && marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*t)) == "direct")
            s.image_mode = true;
    } else if (p.is("xdata") || p.is("ydata")) {
        // A value that does not convert to a tensor returns here, before the old coordinates or a
        // cache are touched.
        auto t = marvex_builtins::Tensor::try_from_value(p.value);
        if (!t) return;
        (p.is("xdata") ? s.x_data : s.y_data).assign(t->data.begin(), t->data.end());
        // New coordinates make the GPU data, the host vertices and the bounds stale at once, and
        // each has to be dropped separately.
        s.invalidate_gpu_cache();
        touch(s);
        s.cached_bounds.reset();
    }
}

void set_area(mp::AreaPlot& a, const Pair& p) {
    if (p.is("color")) {
        if (auto c = p.colour()) a.color = *c, touch(a);
    } else if (p.is("basevalue")) {
        // The baseline is part of the filled shape, so the indices and bounds are dropped along
        // with the vertices; a colour change needs only touch.
        if (auto v = p.number()) a.baseline = *v, touch(a), a.cached_indices.reset(), a.cached_bounds.reset();
    }
}

void set_surface(mp::SurfacePlot& s, const Pair& p) {
    if (p.is("facealpha")) {
        if (auto v = p.number()) s.alpha = static_cast<float>(*v), touch(s);
    } else if (p.is("displayname")) {
        s.label = p.label();
    }
}

// NaN and either infinity become 1, and finite values are clamped: 1.5 gives 1 and -0.2 gives 0.
// The finite test has to come first because std::clamp would let NaN through.
float unit_alpha(double v) {
    const float f = static_cast<float>(v);
    if (!std::isfinite(f)) return 1.0f;
    return std::clamp(f, 0.0f, 1.0f);
}

// Text keywords are tested before the colour parser sees the value, and each accepted change of
// look ends in invalidate, which takes the place of touch for patches.
void set_patch(mp::PatchPlot& q, const Pair& p) {
    if (p.is("color") || p.is("facecolor")) {
        if (auto t = p.text()) {
            const std::string w = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*t));
            if (w == "none" || w == "flat") {
                // face_mode is 2 for "none", 1 for "flat" and 0 for a fixed colour, which the
                // colour branch below sets.
                q.face_mode = w == "none" ? 2 : 1;
                q.invalidate();
                return;
            }
        }
        // Resetting the mode to 0 is what brings a patch back from "none" or "flat" when it is
        // given a real colour.
        if (auto c = p.colour()) q.set_face_color(*c), q.face_mode = 0, q.invalidate();
    } else if (p.is("edgecolor")) {
        // "none" only sets a flag and keeps the stored edge colour; a later edge colour clears the
        // flag and shows the edges again.
        if (auto t = p.text(); t && marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*t)) == "none") {
            q.hide_edges = true;
            q.invalidate();
            return;
        }
        if (auto c = p.colour()) q.set_edge_color(*c), q.hide_edges = false, q.invalidate();
    } else if (p.is("facealpha")) {
        if (auto v = p.number()) q.face_alpha = unit_alpha(*v), q.invalidate();
    } else if (p.is("edgealpha")) {
        if (auto v = p.number()) q.edge_alpha = unit_alpha(*v), q.invalidate();
    } else if (p.is("linewidth")) {
        if (auto v = p.number()) {
            const float w = static_cast<float>(*v);
            // The comparison is false for NaN as well as for negative widths, so both are stored
            // as 0.
            q.edge_width = w > 0.0f ? w : 0.0f;
            q.invalidate();
        }
    } else if (p.is("visible")) {
        if (auto f = p.flag()) q.visible = *f, q.invalidate();
    } else if (p.is("displayname")) {
        q.set_label(p.label());
    }
}

void set_plot3(mp::Line3Plot& l, const Pair& p) {
    if (p.is("color")) {
        if (auto c = p.colour()) l.color = *c, touch(l), l.gpu_vertices.reset();
    } else if (p.is("linewidth")) {
        if (auto v = p.number()) l.line_width = static_cast<float>(*v), touch(l);
    } else if (p.is("linestyle")) {
        if (auto t = p.text()) l.line_style = parse_line_style_text(*t), touch(l);
    } else if (p.is("displayname")) {
        l.label = p.label();
    }
}

void set_scatter3(mp::Scatter3Plot& s, const Pair& p) {
    // The setter's common last step drops just the cached vertices; the label branch skips it.
    auto drop = [&] { s.cached_vertices.reset(); };
    if (p.is("marker")) {
        if (auto t = p.text()) s.marker_shape = marker_kind_from_text(*t, s.marker_shape), drop();
    } else if (p.is("sizedata")) {
        if (auto v = p.number()) s.point_size = scatter_size(*v), drop();
    } else if (p.is("linewidth")) {
        if (auto v = p.number()) s.edge_width = static_cast<float>(*v), drop();
    } else if (p.is("markerfacecolor")) {
        // The colour list is filled to the number of points but never left empty: 5 points give 5
        // entries, and an empty cloud still gets one.
        if (auto c = p.colour()) {
            // One colour for every point: nothing is mapped any more.
            s.colors.assign(std::max<std::size_t>(s.points.size(), 1), *c);
            s.color_values.reset();
            s.color_limits.reset();
            drop();
        }
    } else if (p.is("markeredgecolor")) {
        if (auto c = p.colour()) s.edge_color = *c, drop();
    } else if (p.is("displayname")) {
        s.label = p.label();
    }
}

// Stricter than the other setters about numbers: the position must be finite and the width above
// zero, otherwise the old one stays. No cache is reset here.
void set_reference_line(mp::ReferenceLine& r, const Pair& p) {
    if (p.is("value")) {
        if (auto v = p.number(); v && std::isfinite(*v)) r.value = *v;
    } else if (p.is("color")) {
        if (auto c = p.colour()) r.color = *c;
    } else if (p.is("linewidth")) {
        if (auto v = p.number(); v && *v > 0) r.line_width = static_cast<float>(*v);
    } else if (p.is("linestyle")) {
        if (auto t = p.text()) r.line_style = parse_line_style_text(*t);
    } else if (p.is("visible")) {
        // A readable flag decides first. Text that is not a flag makes the line visible, and any
        // other refused value leaves it as it was.
        if (auto f = p.flag()) r.visible = *f;
        else if (p.text()) r.visible = true;
    } else if (p.is("label")) {
        r.label = p.label();
    } else if (p.is("labelorientation")) {
        if (auto t = p.text()) r.label_orientation = marvex_builtins::ascii_lower(*t);
    } else if (p.is("displayname")) {
        r.display_name = p.label();
    }
}

// Kinds whose stale or mismatched handle fails; the others succeed without a change.
bool strict_kind(PlotObjectKind k) {
    switch (k) {
        case PlotObjectKind::Stem: case PlotObjectKind::ErrorBar: case PlotObjectKind::Quiver:
        case PlotObjectKind::Image: case PlotObjectKind::Area:
            return true;
        default: return false;
    }
}

// Applies the pair when the element is the kind's record; false when it is not.
bool apply(PlotObjectKind kind, PlotElement& e, const Pair& p) {
    // rec is null when the element holds another record type. The setter is then skipped and false
    // reports the mismatch; an ignored key or value still counts as true.
    auto with = [&](auto* rec, auto fn) {
        if (!rec) return false;
        fn(*rec, p);
        return true;
    };
    switch (kind) {
        case PlotObjectKind::Line: return with(e.as<mp::LinePlot>(), set_line);
        case PlotObjectKind::Scatter: return with(e.as<mp::ScatterPlot>(), set_scatter);
        case PlotObjectKind::Bar: return with(e.as<mp::BarChart>(), set_bar);
        case PlotObjectKind::Stem: return with(e.as<mp::StemPlot>(), set_stem);
        case PlotObjectKind::ErrorBar: return with(e.as<mp::ErrorBarPlot>(), set_errorbar);
        case PlotObjectKind::Stairs: return with(e.as<mp::StairsPlot>(), set_stairs);
        case PlotObjectKind::Quiver: return with(e.as<mp::QuiverPlot>(), set_quiver);
        case PlotObjectKind::Image: {
            auto* s = e.as<mp::SurfacePlot>();
            // Images are surfaces with image_mode set, so a plain surface under an Image handle is
            // treated as a mismatch. The Surface case below makes no such test.
            return with(s && s->image_mode ? s : nullptr, set_image);
        }
        case PlotObjectKind::Area: return with(e.as<mp::AreaPlot>(), set_area);
        case PlotObjectKind::Surface: return with(e.as<mp::SurfacePlot>(), set_surface);
        case PlotObjectKind::Patch: return with(e.as<mp::PatchPlot>(), set_patch);
        case PlotObjectKind::Plot3: return with(e.as<mp::Line3Plot>(), set_plot3);
        case PlotObjectKind::Scatter3: return with(e.as<mp::Scatter3Plot>(), set_scatter3);
        case PlotObjectKind::Contour:
            return with(e.as<mp::ContourPlot>(), [](mp::ContourPlot& c, const Pair& q) {
                if (q.is("displayname")) c.label = q.label();
            });
        case PlotObjectKind::ContourFill:
            return with(e.as<mp::ContourFillPlot>(), [](mp::ContourFillPlot& c, const Pair& q) {
                if (q.is("displayname")) c.label = q.label();
            });
        case PlotObjectKind::ReferenceLine: return with(e.as<mp::ReferenceLine>(), set_reference_line);
        case PlotObjectKind::Pie:
            return with(e.as<mp::PieChart>(), [](mp::PieChart& c, const Pair& q) {
                if (q.is("displayname")) c.label = q.label();
            });
        // Reached by kinds without a record type here; histograms, heatmaps and texts are sent
        // elsewhere before apply is called.
        default: return false;
    }
}

}  // namespace
}  // namespace core::object_writer

// Finds the figure element behind the handle entry and lets apply hand the pair to the setter of
// its kind. An unknown key or unreadable value returns success, so failure here means that the
// handle no longer fits the figure.
qv::Status<RuntimeError> set_plot_object_property(const PlotObjectEntry& entry, std::string_view key,
                                                  const Value& value, std::string_view builtin) {
    using namespace core::object_writer;
    // These kinds have their own writer and leave before the registry is taken below.
    switch (entry.kind) {
        case PlotObjectKind::Histogram: case PlotObjectKind::Heatmap: case PlotObjectKind::Text:
            return set_special_object_property(entry, key, value, builtin);
        default: break;
    }
    auto gone = [&] { return plot_state_error(builtin, PlotStateError{PlotStateError::InvalidPlotObjectHandle{}}); };
    // Holds the registry until the function returns, which keeps fig and the element valid while
    // the setter writes to them.
    auto reg = plot_registry();
    Figure& fig = reg->figure_mut(entry.figure).figure;
    fig.dirty = true;
    // An index past the end fails for lenient kinds as well; strict_kind only decides about an
    // element of the wrong type.
    if (entry.element_index >= fig.plots.size()) return qv::fail(gone());
    const Pair pair{key, value, builtin};
    if (!apply(entry.kind, fig.plots[entry.element_index], pair) && strict_kind(entry.kind)) return qv::fail(gone());
    return {};
}

}  // namespace marvex_runtime::builtins::plotting
