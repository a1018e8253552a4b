// get on figure, axes, text and legend handles; plot objects go to the object reader.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/handle_properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::handle_reader {
namespace {

namespace mp = marvex_plot::plots;
// Answers get for four kinds of handle and hands plot objects on to their own reader.
// get_handle_property picks the reader; the reader copies what it needs out of the plot registry
// or an axes snapshot, then offers its fields one by one to a Reply. Without a name the Reply
// gathers a struct; with a name it keeps the one field whose key matches, and finish turns a name
// that matched nothing into an error. Handle-valued fields are built with axes_handle_number and
// text_handle_number, so they can be passed back to get.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Value num(double x) { return Value(x); }
Value text(std::string s) { return Value(std::move(s)); }
Value empty_row() { return row_vector_value({}); }
// An unset text becomes an empty string. The readers pair this with in_struct set from
// has_value(), so the empty string shows up in a single read but not in the struct.
Value opt_text(const std::optional<std::string>& t) { return text(t.value_or(std::string())); }

// The key quoted is the canonical one that Reply compares with, which may differ from the spelling
// the caller typed.
RuntimeError unsupported(std::string_view what, std::string_view key) {
    return plot_message_error("get", "unsupported " + std::string(what) + " property `" + std::string(key) + "`");
}

// Plain copies of the figure's layout, so the registry need not stay held while the reply is
// built.
struct GridView {
    std::uint64_t rows = 1, cols = 1, current = 0;
    bool has_title = false;
};

// Goes through figure_mut, so a figure that does not exist yet is made rather than reported as an
// error.
GridView grid_of(FigureHandle f) {
    auto reg = plot_registry();
    FigureState& st = reg->figure_mut(f);
    // A grid stored with zero rows or columns counts as one, so rows * cols is at least 1 and
    // read_figure lists at least one axes.
    return {std::max<std::uint64_t>(st.figure.subplot_rows, 1), std::max<std::uint64_t>(st.figure.subplot_cols, 1),
            st.current_axes, st.figure.sg_title.has_value()};
}

// A struct built field by field, or the one field a key names.
class Reply {
public:
    // An empty key_ means struct mode. A given name is made canonical once here, so the keys
    // passed to add and wants must be in canonical form too.
    explicit Reply(const std::optional<std::string>& name)
        : key_(name ? std::optional(canonical_property_key(*name)) : std::nullopt) {}
    // `field` in the struct; answers a single read whose key is `key` (the lower-cased field name
    // when empty).
    void add(std::string_view field, Value v, bool in_struct = true, std::string_view key = {}) {
        // Fields with in_struct false are dropped here; they can only be read by name, like View
        // on axes or Color on a legend.
        if (!key_) {
            if (in_struct) s_.fields.insert(std::string(field), std::move(v));
            return;
        }
        // The first match wins, and later fields cannot replace it.
        if (found_) return;
        // With no explicit key, a field such as "XLim" answers to "xlim".
        const std::string k = key.empty() ? marvex_builtins::ascii_lower(field) : std::string(key);
        if (k == *key_) found_ = std::move(v);
    }
    // Lets a reader skip costly work. The value passed to add is computed before add can reject
    // it, so an expensive field has to be guarded by this test first.
    bool wants(std::string_view key) const { return !key_ || (!found_ && *key_ == key); }
    // Moves the result out of the members, so it must be the last call on a Reply.
    qv::Result<Value, RuntimeError> finish(std::string_view what) {
        if (!key_) return Value(std::move(s_));
        if (found_) return std::move(*found_);
        return qv::fail(unsupported(what, *key_));
    }

private:
    std::optional<std::string> key_;
    std::optional<Value> found_;
    marvex_builtins::StructValue s_;
};

// For figure 1 with a 2-by-2 grid and a figure-wide title, Children holds 1048576 to 1048579 and
// then 16777222, the text number with axes 0 and kind 6.
qv::Result<Value, RuntimeError> read_figure(FigureHandle f, const std::optional<std::string>& name) {
    const GridView g = grid_of(f);
    std::vector<double> children;
    for (std::uint64_t i = 0; i < g.rows * g.cols; ++i) children.push_back(axes_handle_number(f, i));
    if (g.has_title) children.push_back(text_handle_number(f, 0, 6));
    const double fd = static_cast<double>(f);
    Reply r(name);
    r.add("Handle", num(fd), true, "\x01");  // struct only
    r.add("Number", num(fd));
    r.add("Type", text("figure"));
    r.add("CurrentAxes", num(axes_handle_number(f, g.current)));
    r.add("Children", row_vector_value(std::move(children)));
    r.add("Parent", num(kNaN));
    r.add("Name", text("Figure " + std::to_string(f)));
    // Given whether or not a title is set, while Children lists the same number only when there is
    // one.
    r.add("SGTitle", num(text_handle_number(f, 0, 6)));
    return r.finish("figure");
}

qv::Result<Value, RuntimeError> read_axes(FigureHandle f, std::uint64_t i, const std::optional<std::string>& name) {
    // Checked before grid_of, so a failed snapshot ends the read with its own error.
    auto snap = axes_metadata_snapshot(f, i);
    if (!snap) return qv::fail(plot_state_error("get", snap.error()));
    const mp::AxesMetadata& a = *snap;
    const GridView g = grid_of(f);
    // Kind 0 gives the base of the axes' text numbers; adding 1 to 4 names the title and the three
    // labels, and 5 the legend. For axes 2 of figure 1 the base is 16777248, the title 16777249
    // and the legend 16777253.
    const double base = text_handle_number(f, i, 0);
    Reply r(name);
    // The key \x01 stands in for the lower-cased field name, so a read of "handle" alone does not
    // match this field. The next four fields work the same way.
    r.add("Handle", num(axes_handle_number(f, i)), true, "\x01");
    r.add("Figure", num(f), true, "\x01");
    r.add("Rows", num(static_cast<double>(g.rows)), true, "\x01");
    r.add("Cols", num(static_cast<double>(g.cols)), true, "\x01");
    // Shown counting from one, while i and the number in the handle count from zero.
    r.add("Index", num(static_cast<double>(i + 1)), true, "\x01");
    r.add("Title", num(base + 1));
    r.add("XLabel", num(base + 2));
    r.add("YLabel", num(base + 3));
    r.add("ZLabel", num(base + 4));
    r.add("Legend", num(base + 5));
    r.add("LegendVisible", Value(a.legend_enabled));
    r.add("Type", text("axes"));
    r.add("Parent", num(f));
    r.add("Children", row_vector_value({base + 1, base + 2, base + 3, base + 4, base + 5}));
    r.add("Grid", Value(a.grid_enabled));
    r.add("Box", Value(a.box_enabled));
    r.add("AxisEqual", Value(a.axis_equal));
    r.add("Colorbar", Value(a.colorbar_enabled));
    r.add("Colormap", text(colormap_read_name(a.colormap)));
    r.add("XLim", limits_to_value(a.x_limits));
    r.add("YLim", limits_to_value(a.y_limits));
    r.add("ZLim", limits_to_value(a.z_limits));
    r.add("CLim", limits_to_value(a.color_limits));
    r.add("XScale", text(a.x_log ? "log" : "linear"));
    r.add("YScale", text(a.y_log ? "log" : "linear"));
    // Each angle falls back on its own: with only the azimuth set to 10 the result is [10, 30].
    // The view is left out of the struct and must be asked for by name.
    r.add("View",
          row_vector_value({a.view_azimuth ? static_cast<double>(*a.view_azimuth) : -37.5,
                            a.view_elevation ? static_cast<double>(*a.view_elevation) : 30.0}),
          false);
    return r.finish("axes");
}

qv::Result<Value, RuntimeError> read_text(const GraphicsHandle::Text& h, const std::optional<std::string>& name) {
    std::optional<std::string> string;
    mp::TextStyle style;
    double parent = 0;
    // Kind 6 is the title of the whole figure and lives on the figure itself, so it has no axes
    // snapshot to read.
    if (h.kind == 6) {
        auto reg = plot_registry();
        // A plain find, unlike figure_mut, makes no figure; a missing one is an error.
        auto it = reg->figures.find(h.figure);
        if (it == reg->figures.end()) return qv::fail(plot_message_error("get", "invalid figure"));
        string = it->second.figure.sg_title;
        style = it->second.figure.sg_title_style;
        parent = h.figure;
    } else {
        auto snap = axes_metadata_snapshot(h.figure, h.axes);
        if (!snap) return qv::fail(plot_state_error("get", snap.error()));
        static constexpr std::optional<std::string> mp::AxesMetadata::* kTexts[] = {
            &mp::AxesMetadata::title, &mp::AxesMetadata::x_label, &mp::AxesMetadata::y_label,
            &mp::AxesMetadata::z_label};
        // Kinds 1 to 4 map to slots 0 to 3: title, then x, y and z label. The mask keeps the index
        // inside the table for other values.
        string = (*snap).*kTexts[(h.kind - 1) & 3];
        style = axes_text_style(*snap, h.kind);
        parent = axes_handle_number(h.figure, h.axes);
    }
    Reply r(name);
    r.add("Type", text("text"));
    r.add("Parent", num(parent));
    r.add("Children", empty_row());
    r.add("String", text_or_lines_value(string));
    r.add("Visible", Value(style.visible));
    // An unset size reads as NaN by name and is absent from the struct. The style fields below
    // follow the same pattern with an empty string.
    r.add("FontSize", num(style.font_size ? *style.font_size : kNaN), style.font_size.has_value());
    r.add("FontWeight", opt_text(style.font_weight), style.font_weight.has_value());
    r.add("FontAngle", opt_text(style.font_angle), style.font_angle.has_value());
    r.add("Interpreter", opt_text(style.interpreter), style.interpreter.has_value());
    r.add("Color", text(style.color ? color_to_text(*style.color) : std::string()), style.color.has_value());
    return r.finish("text");
}

// Copies the labelled elements of one axes while holding the registry, then builds the labels from
// the copies after the inner block has released it.
std::vector<std::string> axes_legend_labels(FigureHandle f, std::uint64_t i) {
    std::vector<PlotElement> mine;
    {
        auto reg = plot_registry();
        const Figure& fig = reg->figure_mut(f).figure;
        for (std::size_t k = 0; k < fig.plots.size(); ++k) {
            // The index list may be shorter than the plot list; plots beyond its end belong to
            // axes 0. With three plots and indices {0, 1}, the third is on axes 0.
            const std::uint64_t axes = k < fig.plot_axes_indices.size() ? fig.plot_axes_indices[k] : 0;
            if (axes != i) continue;
            const PlotElement& e = fig.plots[k];
            // A pie is kept even without a label of its own; other kinds need one.
            if (e.kind() == mp::PlotKind::Pie || e.label()) mine.push_back(e);
        }
    }
    return legend_entry_labels(Figure::legend_entries(mine));
}

qv::Result<Value, RuntimeError> read_legend(const GraphicsHandle::Legend& h, const std::optional<std::string>& name) {
    auto snap = axes_metadata_snapshot(h.figure, h.axes);
    if (!snap) return qv::fail(plot_state_error("get", snap.error()));
    const mp::LegendStyle& s = snap->legend_style;
    Reply r(name);
    r.add("Type", text("legend"));
    r.add("Parent", num(axes_handle_number(h.figure, h.axes)));
    r.add("Children", empty_row());
    // Both flags must be on: a visible style still reads as false while the axes have their legend
    // disabled.
    r.add("Visible", Value(snap->legend_enabled && s.visible));
    // Guarded because collecting the labels copies plot elements; a read of another property skips
    // that work.
    if (r.wants("string")) r.add("String", string_row_value(axes_legend_labels(h.figure, h.axes)));
    r.add("Location", opt_text(s.location), s.location.has_value());
    r.add("FontSize", num(s.font_size ? *s.font_size : kNaN), s.font_size.has_value());
    r.add("FontWeight", opt_text(s.font_weight), s.font_weight.has_value());
    r.add("FontAngle", opt_text(s.font_angle), s.font_angle.has_value());
    r.add("Interpreter", opt_text(s.interpreter), s.interpreter.has_value());
    // An unset box reads as true by name but stays out of the struct.
    r.add("Box", Value(s.box_visible.value_or(true)), s.box_visible.has_value());
    r.add("Orientation", opt_text(s.orientation), s.orientation.has_value());
    // One value serves two names: TextColor appears in the struct when set, and Color answers only
    // a read by name.
    const Value colour = text(s.color ? color_to_text(*s.color) : std::string());
    r.add("TextColor", colour, s.color.has_value());
    r.add("Color", colour, false);
    return r.finish("legend");
}

}  // namespace
}  // namespace core::handle_reader

qv::Result<Value, RuntimeError> get_handle_property(const GraphicsHandle& handle,
                                                    const std::optional<std::string>& name) {
    using namespace core::handle_reader;
    if (auto* e = std::get_if<PlotObjectEntry>(&handle.handle)) return get_plot_object_property(*e, name);
    if (auto* f = std::get_if<GraphicsHandle::Figure>(&handle.handle)) return read_figure(f->handle, name);
    if (auto* a = std::get_if<GraphicsHandle::Axes>(&handle.handle)) return read_axes(a->figure, a->axes, name);
    if (auto* t = std::get_if<GraphicsHandle::Text>(&handle.handle)) return read_text(*t, name);
    // The legend is the one alternative left after the four tests above. std::get would throw for
    // another kind, so a new handle kind needs its own branch before this line.
    return read_legend(std::get<GraphicsHandle::Legend>(handle.handle), name);
}

}  // namespace marvex_runtime::builtins::plotting
