// Updates of one axes or figure: lock, change, revision, copy, release, notify.
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::axes_update {
namespace {

using marvex_plot::plots::AxesMetadata;

// An edit applied to the locked figure state; a plain function reference keeps the family out of
// templates.
struct Edit {
    // The context is borrowed, not owned: it points at the callable that edit_of was given, which
    // must outlive the call to apply.
    void (*apply)(FigureState&, std::uint64_t axes, const void* ctx);
    const void* ctx;
};

// The inner lambda captures nothing, so it converts to a plain function pointer and gets f back
// through the context. Since the address of f is kept, use the result within the same full
// expression, as the callers here do; an Edit stored from a temporary lambda would dangle. f is
// called as const, so a mutable lambda does not compile, though captures by reference can still be
// written through.
template <class F>
Edit edit_of(const F& f) {
    return {[](FigureState& st, std::uint64_t axes, const void* c) { (*static_cast<const F*>(c))(st, axes); }, &f};
}

// What an update carries out of the locked block: the new revision, and a copy that stays null
// when nobody listens.
struct Snapshot {
    std::shared_ptr<const Figure> copy;
    std::uint64_t revision = 0;
};

// Steps after the change: revision, copy (only when someone listens), under the caller's hold.
Snapshot finish(FigureState& st) {
    Snapshot s;
    // The state and the event get the same number: revision 7 becomes 8 in both. Run this after
    // the edit, so that the copy below contains the change that the number stands for.
    s.revision = ++st.revision;
    if (!figure_observers().empty()) s.copy = std::make_shared<const Figure>(st.figure);
    return s;
}

// Call it once the block holding the registry has ended, so observers do not run under that hold.
// They read the shared copy instead of the live figure.
void notify(FigureHandle h, Snapshot s, FigureEventKind kind = FigureEventKind::Updated) {
    notify_figure_observers({s.revision, std::move(s.copy), h, kind});
}

// Makes axes current in its figure (not the registry's current figure).
void select_axes(FigureState& st, std::uint64_t axes) {
    st.current_axes = axes;
    // ensure_axes takes a count, so axes 3 needs four records. It comes before the sync so that
    // the record of the newly current axes exists by then.
    st.figure.ensure_axes(axes + 1);
    st.figure.current_axes = axes;
    st.figure.sync_current_axes();
    st.figure.dirty = true;
}

PlotStateError index_error(const Figure& f, std::uint64_t axes) {
    return {PlotStateError::InvalidSubplotIndex{std::max<std::uint64_t>(f.subplot_rows, 1),
                                                std::max<std::uint64_t>(f.subplot_cols, 1), axes}};
}

// The common path of the per-axes setters: check the index, make the axes current, run the edit,
// then number and publish the result. Updating axes therefore also selects them within their
// figure.
AxesUpdate update_axes(FigureHandle h, std::uint64_t axes, Edit edit) {
    Snapshot s;
    {
        auto reg = plot_registry();
        FigureState& st = reg->figure_mut(h);
        // Returning here skips the selection, the edit, the revision and the event alike.
        if (axes >= grid_cells(st.figure)) return qv::fail(index_error(st.figure, axes));
        select_axes(st, axes);
        edit.apply(st, axes, edit.ctx);
        s = finish(st);
    }
    notify(h, std::move(s));
    return {};
}

// One update of the current axes of the current figure.
void update_current(Edit edit) {
    // Filled inside the block so that the figure edited and the figure named in the event are the
    // same, even if the current figure changes after the release.
    FigureHandle h;
    Snapshot s;
    {
        auto reg = plot_registry();
        h = reg->current_figure;
        FigureState& st = reg->figure_mut(h);
        // Unlike update_axes, there is no index check and no select_axes, since the axes are
        // already current. Nothing here marks the figure dirty either, so that is up to the edit.
        edit.apply(st, st.current_axes, edit.ctx);
        s = finish(st);
    }
    notify(h, std::move(s));
}

// Null when the axes have no record yet, which callers must handle. The pointer leads into a
// vector, so it does not survive a call that grows axes_metadata, nor should it be used after the
// registry is released.
const AxesMetadata* record_of(const Figure& f, std::uint64_t axes) {
    return axes < f.axes_metadata.size() ? &f.axes_metadata[axes] : nullptr;
}

}  // namespace
}  // namespace core::axes_update

using namespace core::axes_update;

// ---------------------------------------------------------------------------------------------
// Selection

CurrentAxes current_axes_handle() {
    // figure_mut is also what creates missing figures in select_figure, so asking for the current
    // axes can bring the current figure into being.
    auto reg = plot_registry();
    const FigureHandle h = reg->current_figure;
    const FigureState& st = reg->figure_mut(h);
    // A figure that never had a subplot grid is reported as 1 by 1.
    return {std::max<std::uint64_t>(st.figure.subplot_rows, 1), std::max<std::uint64_t>(st.figure.subplot_cols, 1),
            st.current_axes, h};
}

FigureHandle new_figure() {
    FigureHandle n;
    std::shared_ptr<const Figure> copy;
    {
        auto reg = plot_registry();
        // The number is taken and the counter moved on under one hold, so two calls cannot get the
        // same number. With next_figure at 3, the new figure is 3, it becomes current, and the
        // counter stands at 4.
        n = reg->next_figure;
        reg->next_figure = n + 1;
        reg->current_figure = n;
        const FigureState& st = reg->figure_mut(n);
        if (!figure_observers().empty()) copy = std::make_shared<const Figure>(st.figure);
    }
    notify_figure_observers({figure_revision(n), std::move(copy), n, FigureEventKind::Created});
    return n;
}

void select_figure(FigureHandle h) {
    std::shared_ptr<const Figure> copy;
    {
        auto reg = plot_registry();
        reg->current_figure = h;
        // The figure is made current either way, but one that exists needs no event. Otherwise
        // figure_mut creates it and observers are told with Created.
        if (reg->figures.contains(h)) return;
        const FigureState& st = reg->figure_mut(h);
        if (!figure_observers().empty()) copy = std::make_shared<const Figure>(st.figure);
    }
    notify_figure_observers({figure_revision(h), std::move(copy), h, FigureEventKind::Created});
}

void select_subplot_grid(std::uint64_t rows, std::uint64_t cols, std::uint64_t axes) {
    auto reg = plot_registry();
    FigureState& st = reg->figure_mut(reg->current_figure);
    st.figure.subplot_rows = rows;
    st.figure.subplot_cols = cols;
    // One record per cell: a 2 by 3 grid asks for 6, with axes counted from 0 to 5. No revision is
    // taken and no event is sent here, so observers see the new layout in the copy of a later
    // update.
    st.figure.ensure_axes(rows * cols);
    select_axes(st, axes);
}

bool set_current_axes_hold(std::optional<bool> on) {
    auto reg = plot_registry();
    FigureState& st = reg->figure_mut(reg->current_figure);
    // No argument means toggle. The flag is stored under the current axes, so hold on one subplot
    // does not carry over to its neighbours.
    const bool now = on.value_or(!st.is_hold_on());
    st.hold_flags[st.current_axes] = now;
    return now;
}

qv::Result<FigureHandle, PlotStateError> clear_figure(std::optional<FigureHandle> target) {
    FigureHandle h;
    std::shared_ptr<const Figure> copy;
    {
        auto reg = plot_registry();
        h = target.value_or(reg->current_figure);
        // find is used instead of figure_mut so that clearing an unknown figure fails with
        // InvalidHandle rather than creating it.
        auto it = reg->figures.find(h);
        if (it == reg->figures.end()) return qv::fail(PlotStateError{PlotStateError::InvalidHandle{h}});
        // The whole state is replaced, so hold flags, the subplot layout and the current axes
        // start afresh along with the plots.
        it->second = FigureState::create(h);
        // Handles refer to plots by position, so those left from the old contents could otherwise
        // resolve to whatever is drawn next.
        reg->handles.remove_figure(h);
        if (!figure_observers().empty()) copy = std::make_shared<const Figure>(it->second.figure);
    }
    notify_figure_observers({figure_revision(h), std::move(copy), h, FigureEventKind::Cleared});
    return h;
}

qv::Result<FigureHandle, RuntimeError> clf_figure(std::optional<FigureHandle> target) {
    auto r = clear_figure(target);
    if (!r) return qv::fail(plot_state_error("clf", r.error()));
    return *r;
}

// Data about one axes sits in three places, and each is cleared for the same index: the figure,
// the per-axes entries of FigureState, and the registered handles. The figure and its other axes
// remain.
void clear_current_axes() {
    FigureHandle h;
    std::shared_ptr<const Figure> copy;
    {
        auto reg = plot_registry();
        h = reg->current_figure;
        FigureState& st = reg->figure_mut(h);
        const std::uint64_t a = st.current_axes;
        st.figure.clear_axes(a);
        st.clear_axes_entries(a);
        ++st.revision;
        reg->handles.remove_axes(h, a);
        if (!figure_observers().empty()) copy = std::make_shared<const Figure>(st.figure);
    }
    notify_figure_observers({figure_revision(h), std::move(copy), h, FigureEventKind::Updated});
}

// ---------------------------------------------------------------------------------------------
// The per-axes update family

AxesUpdate update_axes_grid(FigureHandle f, std::uint64_t axes, bool on) {
    // The lambda is a temporary that lives until update_axes returns, which is long enough for the
    // pointer kept by edit_of. The setters below follow the same pattern.
    return update_axes(f, axes, edit_of([&](FigureState& st, std::uint64_t a) { st.figure.set_axes_grid(a, on); }));
}
AxesUpdate update_axes_box(FigureHandle f, std::uint64_t axes, bool on) {
    return update_axes(f, axes, edit_of([&](FigureState& st, std::uint64_t a) { st.figure.set_axes_box(a, on); }));
}
AxesUpdate update_axes_colorbar(FigureHandle f, std::uint64_t axes, bool on) {
    return update_axes(f, axes,
                       edit_of([&](FigureState& st, std::uint64_t a) { st.figure.set_axes_colorbar(a, on); }));
}
AxesUpdate update_axes_equal(FigureHandle f, std::uint64_t axes, bool on) {
    return update_axes(f, axes, edit_of([&](FigureState& st, std::uint64_t a) { st.figure.set_axes_equal(a, on); }));
}
AxesUpdate update_axes_view(FigureHandle f, std::uint64_t axes, float azimuth, float elevation) {
    return update_axes(f, axes, edit_of([&](FigureState& st, std::uint64_t a) {
                           st.figure.set_axes_view(a, azimuth, elevation);
                       }));
}
AxesUpdate update_axes_limits(FigureHandle f, std::uint64_t axes, std::optional<Limits> x, std::optional<Limits> y) {
    // Both directions are handed over together. A caller that changes one of them passes the
    // stored value of the other, as set_current_axes_x_limits does.
    return update_axes(f, axes,
                       edit_of([&](FigureState& st, std::uint64_t a) { st.figure.set_axes_limits(a, x, y); }));
}
AxesUpdate update_axes_z_limits(FigureHandle f, std::uint64_t axes, std::optional<Limits> z) {
    return update_axes(f, axes,
                       edit_of([&](FigureState& st, std::uint64_t a) { st.figure.set_axes_z_limits(a, z); }));
}
AxesUpdate update_axes_color_limits(FigureHandle f, std::uint64_t axes, std::optional<Limits> limits) {
    return update_axes(f, axes, edit_of([&](FigureState& st, std::uint64_t a) {
                           st.figure.set_axes_color_limits(a, limits);
                       }));
}
AxesUpdate update_axes_colormap(FigureHandle f, std::uint64_t axes, const ColorMap& map) {
    return update_axes(f, axes,
                       edit_of([&](FigureState& st, std::uint64_t a) { st.figure.set_axes_colormap(a, map); }));
}
AxesUpdate set_axes_log_scale(FigureHandle f, std::uint64_t axes, bool x_log, bool y_log) {
    return update_axes(f, axes, edit_of([&](FigureState& st, std::uint64_t a) {
                           Figure& fig = st.figure;
                           // The two fields are written directly rather than through a Figure
                           // setter, so this edit has to make sure of the record, sync the current
                           // axes and mark the figure dirty on its own.
                           fig.ensure_axes(a + 1);
                           fig.axes_metadata[a].x_log = x_log;
                           fig.axes_metadata[a].y_log = y_log;
                           if (a == fig.current_axes) fig.sync_current_axes();
                           fig.dirty = true;
                       }));
}

// Kind 1 is the title, 2 the x label, 3 the y label, and any other value falls to the z label, so
// callers must keep kind within 1 to 4. Updates to a live figure need the caller to hold the
// registry and to take care of the revision and the event.
void set_axes_plain_text(Figure& figure, std::uint64_t axes, std::uint8_t kind, std::string text) {
    if (kind == 1) return figure.set_axes_title(axes, text);
    figure.ensure_axes(axes + 1);
    AxesMetadata& a = figure.axes_metadata[axes];
    (kind == 2 ? a.x_label : kind == 3 ? a.y_label : a.z_label) = std::move(text);
    if (axes == figure.current_axes) figure.sync_current_axes();
    figure.dirty = true;
}

namespace {
void set_axes_style(Figure& figure, std::uint64_t axes, std::uint8_t kind, TextStyle style) {
    switch (kind) {
        case 1: return figure.set_axes_title_style(axes, std::move(style));
        case 2: return figure.set_axes_xlabel_style(axes, std::move(style));
        case 3: return figure.set_axes_ylabel_style(axes, std::move(style));
        // Stands for kind 4; update_axes_text lets through just 1 to 4.
        default: return figure.set_axes_zlabel_style(axes, std::move(style));
    }
}
}  // namespace

qv::Result<double, PlotStateError> update_axes_text(FigureHandle f, std::uint64_t axes, std::uint8_t kind,
                                                    std::optional<std::string> text, std::optional<TextStyle> style) {
    // The edit moves text and style out of the parameters, which works because update_axes runs it
    // at most once. A kind that matches neither branch, such as 5, writes no text, yet the axes
    // are still selected and an event is sent.
    auto r = update_axes(f, axes, edit_of([&](FigureState& st, std::uint64_t a) {
                             Figure& fig = st.figure;
                             // Kind 6 is the title of the whole figure, so it goes into the
                             // figure's own fields and not into an axes record.
                             if (kind == 6) {
                                 if (text) fig.sg_title = std::move(*text), fig.dirty = true;
                                 if (style) fig.sg_title_style = std::move(*style), fig.dirty = true;
                             } else if (kind >= 1 && kind <= 4) {
                                 if (text) set_axes_plain_text(fig, a, kind, std::move(*text));
                                 if (style) set_axes_style(fig, a, kind, std::move(*style));
                             }
                         }));
    if (!r) return qv::fail(std::move(r.error()));
    // The figure title belongs to no single axes, so its number is formed with axes 0 whichever
    // axes the call named.
    return text_handle_number(f, kind == 6 ? 0 : axes, kind);
}

TextStyle axes_text_style(const AxesMetadata& axes, std::uint8_t kind) {
    switch (kind) {
        case 2: return axes.x_label_style;
        case 3: return axes.y_label_style;
        case 4: return axes.z_label_style;
        // Kind 5 is the legend, whose look is kept in a LegendStyle, so there is no stored text
        // style to return and a default one stands in.
        case 5: return TextStyle{};
        default: return axes.title_style;
    }
}

// Changes the title without an index check and without selecting axes, which update_axes_text with
// kind 6 would do. A revision is taken and an event sent even when both arguments are absent.
std::uint64_t set_figure_title(FigureHandle f, std::optional<std::string> text, std::optional<TextStyle> style) {
    Snapshot s;
    {
        auto reg = plot_registry();
        FigureState& st = reg->figure_mut(f);
        if (text) st.figure.sg_title = std::move(*text), st.figure.dirty = true;
        if (style) st.figure.sg_title_style = std::move(*style), st.figure.dirty = true;
        s = finish(st);
    }
    notify(f, std::move(s));
    // The cast comes before the shift so that the arithmetic is done in 64 bits. Figure 3 gives 3
    // * 16777216 + 6 = 50331654.
    return (static_cast<std::uint64_t>(f) << 24) + 6;
}

AxesUpdate set_heatmap_display_labels(FigureHandle f, std::uint64_t axes, std::uint64_t element,
                                      std::optional<std::vector<std::string>> x_labels,
                                      std::optional<std::vector<std::string>> y_labels) {
    Snapshot s;
    {
        auto reg = plot_registry();
        HeatmapData* data = nullptr;
        // Entries are keyed by handle number, not by place, so the heatmap is found by scanning
        // for one that matches in kind, figure, axes and element.
        for (auto& [number, entry] : reg->handles.entries) {
            auto* h = std::get_if<HeatmapData>(&entry.data);
            if (h && entry.kind == PlotObjectKind::Heatmap && entry.figure == f && entry.axes_index == axes &&
                entry.element_index == element) {
                // Points into the registry's own entry, so the assignments below change what the
                // handle stores. It must not be used after the block ends.
                data = h;
                break;
            }
        }
        if (!data) return qv::fail(PlotStateError{PlotStateError::InvalidPlotObjectHandle{}});
        // The bound is checked before the entry changes, so a failure leaves entry and axes agreeing.
        FigureState& st = reg->figure_mut(f);
        if (axes >= grid_cells(st.figure)) return qv::fail(index_error(st.figure, axes));
        if (x_labels) data->x_labels = std::move(*x_labels);
        if (y_labels) data->y_labels = std::move(*y_labels);
        select_axes(st, axes);
        // Passes both lists from the entry, so a call that gives just x labels sends the stored y
        // labels along again and the axes match the entry.
        st.figure.set_axes_tick_labels(axes, data->x_labels, data->y_labels);
        s = finish(st);
    }
    notify(f, std::move(s));
    return {};
}

// An axes or annotation index that is out of range is ignored without a word to the caller. It
// works on a Figure directly, so holding the registry, raising the revision and notifying are left
// to the caller.
void set_text_annotation_string(Figure& figure, std::uint64_t axes, std::uint64_t annotation, std::string text) {
    if (axes >= figure.axes_metadata.size()) return;
    auto& list = figure.axes_metadata[axes].annotations;
    if (annotation >= list.size()) return;
    list[annotation].text = std::move(text);
    figure.dirty = true;
}

double register_text_annotation_handle(FigureHandle f, std::uint64_t axes, std::uint64_t annotation) {
    auto reg = plot_registry();
    // Numbers come from the shared plot handle counter, which moves on with each registration.
    const std::uint64_t number = reg->next_plot_handle++;
    PlotObjectEntry entry;
    entry.kind = PlotObjectKind::Text;
    entry.figure = f;
    entry.axes_index = axes;
    // For a text entry this is the position in the annotations list of the axes, the index that
    // set_text_annotation_string expects.
    entry.element_index = annotation;
    reg->handles.entries.insert_or_assign(number, std::move(entry));
    // Handles are doubles to the language; whole numbers up to 2^53 convert exactly.
    return static_cast<double>(number);
}

qv::Result<std::vector<std::string>, RuntimeError> texts_from_values(std::span<const Value> values,
                                                                     std::string_view builtin,
                                                                     std::string_view property) {
    // Keeps the order of the values and gives one text for each. The first value that is not text
    // fails the call, so no partial list is returned.
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const Value& v : values) {
        auto t = text_from_value(v);
        if (!t)
            return qv::fail(plot_error_with_message(
                builtin, std::string(builtin) + ": " + std::string(property) + " must contain text values"));
        out.push_back(std::move(*t));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The current axes of the current figure

void set_current_axes_z_limits(std::optional<Limits> z) {
    update_current(edit_of([&](FigureState& st, std::uint64_t a) { st.figure.set_axes_z_limits(a, z); }));
}
void set_current_axes_color_limits(std::optional<Limits> limits) {
    update_current(edit_of([&](FigureState& st, std::uint64_t a) { st.figure.set_axes_color_limits(a, limits); }));
}
void set_current_axes_colormap(const ColorMap& map) {
    update_current(edit_of([&](FigureState& st, std::uint64_t a) { st.figure.set_axes_colormap(a, map); }));
}
void set_current_axes_x_limits(std::optional<Limits> x) {
    update_current(edit_of([&](FigureState& st, std::uint64_t a) {
        // The setter takes both directions at once, so the stored y limits are read first and
        // passed back to keep them. Without a record there is nothing to keep.
        // set_current_axes_y_limits mirrors this for x.
        const AxesMetadata* m = record_of(st.figure, a);
        st.figure.set_axes_limits(a, x, m ? m->y_limits : std::nullopt);
    }));
}
void set_current_axes_y_limits(std::optional<Limits> y) {
    update_current(edit_of([&](FigureState& st, std::uint64_t a) {
        const AxesMetadata* m = record_of(st.figure, a);
        st.figure.set_axes_limits(a, m ? m->x_limits : std::nullopt, y);
    }));
}

bool set_current_axes_flag(AxesFlag flag, std::optional<bool> on) {
    // Written by the lambda through its reference capture. update_current runs the edit before it
    // returns, so the value is settled by the return below.
    bool now = false;
    update_current(edit_of([&](FigureState& st, std::uint64_t a) {
        Figure& fig = st.figure;
        const AxesMetadata* m = record_of(fig, a);
        switch (flag) {
            case AxesFlag::Grid:
                // With no argument the stored flag is inverted. Axes without a record count as
                // having grid and box on and colorbar off, so a first toggle turns the grid or box
                // off and the colorbar on.
                now = on.value_or(!(m ? m->grid_enabled : true));
                return fig.set_axes_grid(a, now);
            case AxesFlag::Box:
                now = on.value_or(!(m ? m->box_enabled : true));
                return fig.set_axes_box(a, now);
            case AxesFlag::Colorbar:
                now = on.value_or(!(m ? m->colorbar_enabled : false));
                return fig.set_axes_colorbar(a, now);
        }
    }));
    return now;
}

void set_current_figure_shading(std::uint8_t mode) {
    // The axes index is left unnamed because shading goes to the surfaces of the whole figure, in
    // whichever subplot they are.
    update_current(edit_of([&](FigureState& st, std::uint64_t) {
        for (auto& element : st.figure.plots) {
            // Set inside the loop, so a figure without plots is not marked dirty, though
            // update_current still takes a revision and sends an event.
            st.figure.dirty = true;
            if (auto* surface = element.as<marvex_plot::plots::SurfacePlot>()) surface->with_shading(mode);
        }
    }));
}

AxesLimitsView current_axes_limits() {
    auto reg = plot_registry();
    FigureState& st = reg->figure_mut(reg->current_figure);
    const AxesMetadata* m = record_of(st.figure, st.current_axes);
    // Axes without a record yield a default view instead of an error.
    if (!m) return {};
    return {m->x_limits, m->y_limits, m->z_limits, m->color_limits};
}

std::optional<Limits> current_axes_color_limits() { return current_axes_limits().color; }

std::pair<std::optional<Limits>, std::optional<Limits>> current_axes_xy_limits() {
    // Both limits come from one call, so they belong to the same moment; two separate reads could
    // straddle an update.
    AxesLimitsView now = current_axes_limits();
    return {now.x, now.y};
}

// Returns the record by value, copied while the registry is held, so callers can work on it after
// the release. Later changes to the figure do not show up in it.
qv::Result<AxesMetadata, PlotStateError> axes_metadata_snapshot(FigureHandle f, std::uint64_t axes) {
    auto reg = plot_registry();
    const Figure& fig = reg->figure_mut(f).figure;
    if (axes >= grid_cells(fig)) return qv::fail(index_error(fig, axes));
    // The grid can have more cells than there are records. Such an index passes the first check
    // and is caught here before the vector is accessed.
    if (axes >= fig.axes_metadata.size()) return qv::fail(PlotStateError{PlotStateError::InvalidAxesHandle{}});
    return fig.axes_metadata[axes];
}

// ---------------------------------------------------------------------------------------------
// Readers

std::optional<std::string> lowercase_text_arg(const Value& value) {
    auto text = char_or_string_to_string(value);
    if (!text) return std::nullopt;
    // Changes the ASCII letters A to Z alone, independent of the locale, so the bytes of other
    // UTF-8 characters stay intact: "Grid ON" becomes "grid on".
    for (char& c : *text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

qv::Result<ColorMap, RuntimeError> parse_colormap_name(std::string_view text, std::string_view builtin) {
    using marvex_plot::core::ColorMapKind;
    // Names must be in lower case, because the input is lowered before the comparison. Both
    // spellings, gray and grey, lead to the same map.
    static constexpr std::pair<std::string_view, ColorMapKind> kNames[] = {
        {"jet", ColorMapKind::Jet},       {"hot", ColorMapKind::Hot},         {"cool", ColorMapKind::Cool},
        {"spring", ColorMapKind::Spring}, {"summer", ColorMapKind::Summer},   {"autumn", ColorMapKind::Autumn},
        {"winter", ColorMapKind::Winter}, {"gray", ColorMapKind::Gray},       {"grey", ColorMapKind::Gray},
        {"bone", ColorMapKind::Bone},     {"copper", ColorMapKind::Copper},   {"pink", ColorMapKind::Pink},
        {"lines", ColorMapKind::Lines},   {"viridis", ColorMapKind::Viridis}, {"plasma", ColorMapKind::Plasma},
        {"inferno", ColorMapKind::Inferno}, {"magma", ColorMapKind::Magma},   {"turbo", ColorMapKind::Turbo},
        {"parula", ColorMapKind::Parula},
    };
    // Surrounding space and case do not matter: " Jet " is looked up as "jet". The error message
    // quotes this cleaned word, not the text as typed.
    const std::string word = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(text));
    for (const auto& [name, kind] : kNames)
        if (word == name) return ColorMap(kind);
    return qv::fail(plot_error_with_message(builtin, std::string(builtin) + ": unknown colormap '" + word + "'"));
}

qv::Result<Limits, RuntimeError> parse_limits_vector(const Value& value, std::string_view builtin) {
    const std::string prefix = std::string(builtin) + ": ";
    const auto* t = value.get_if<marvex_builtins::Tensor>();
    if (!t) return qv::fail(plot_error_with_message(builtin, prefix + "cannot convert " + value.fmt_debug() + " to Tensor"));
    // Counts elements without looking at the shape, so a row and a column of two both pass. The
    // check must come before the two reads below.
    if (t->data.size() != 2) return qv::fail(plot_error_with_message(builtin, prefix + "expected a 2-element numeric vector"));
    const double lo = t->data[0], hi = t->data[1];
    // Has to precede the order check: a comparison with NaN is false, so lo > hi alone would let
    // NaN through. Infinite bounds are rejected here too.
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return qv::fail(plot_error_with_message(builtin, prefix + "limits must be finite"));
    if (lo > hi) return qv::fail(plot_error_with_message(builtin, prefix + "limits must be increasing"));
    return Limits{lo, hi};
}

// Absent limits become the row [NaN NaN], so the result has two elements in both cases.
// parse_limits_vector does not accept that pair, so test for NaN before passing it back in.
Value limits_to_value(const std::optional<Limits>& limits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return limits ? row_vector_value({limits->first, limits->second}) : row_vector_value({nan, nan});
}

}  // namespace marvex_runtime::builtins::plotting
