// The placement frame: one hold of the registry lock clears, styles, appends and registers; the
// observers and the outcome follow outside it.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::placement {
namespace {

// Empties the thread's active-axes slot on every way out of the hold.
struct ActiveAxesScope {
    // As a destructor it also runs when the style step throws, so no later call on this thread
    // finds a stale slot.
    ~ActiveAxesScope() { clear_active_axes(); }
};

// Clears axes a without hold: its elements, annotations, style entries and handles; the handles of
// the figure's other elements follow their elements to their new positions.
void clear_axes_and_handles(PlotRegistry& reg, FigureHandle h, FigureState& st, std::uint64_t a) {
    // The position map must be built before fig.clear_axes changes the element list. With elements
    // on axes 0, 1, 0 and axes 0 cleared, moved becomes none, 0, none: the handle of old element 1
    // now points to element 0.
    Figure& fig = st.figure;
    std::vector<std::optional<std::uint64_t>> moved(fig.plots.size());
    std::uint64_t next = 0;
    bool removed = false;
    for (std::size_t k = 0; k < moved.size(); ++k) {
        // An element without an axes entry counts as being on axes 0.
        const std::uint64_t axes = k < fig.plot_axes_indices.size() ? fig.plot_axes_indices[k] : 0;
        if (axes == a) {
            removed = true;
        } else {
            moved[k] = next++;
        }
    }
    fig.clear_axes(a);
    st.clear_axes_entries(a);
    // The handles of the cleared axes go first, so the renumbering deals with the surviving
    // elements. With nothing removed, each position is unchanged and the step is skipped.
    reg.handles.remove_axes(h, a);
    if (removed) reg.handles.renumber_elements(h, moved);
}

// Empty texts leave what is there, but the labels are set as a pair: one non-empty label also
// writes the other, empty one. Grid and equal scaling go to current_axes, which place_plot has
// already set to a.
void apply_defaults(Figure& fig, std::uint64_t a, const AxesDefaults& d) {
    if (!d.title.empty()) fig.set_axes_title(a, d.title);
    if (!d.x_label.empty() || !d.y_label.empty()) fig.set_axes_labels(a, d.x_label, d.y_label);
    fig.set_axes_grid(fig.current_axes, d.grid);
    fig.set_axes_equal(fig.current_axes, d.axis_equal);
    fig.dirty = true;
}

}  // namespace
}  // namespace core::placement

PlacedPlot place_plot(PlotPlacement p) {
    const bool disabled = interactive_plots_disabled();
    const bool host_managed = host_managed_plots();
    PlacedPlot placed;
    std::shared_ptr<const Figure> snapshot;
    std::uint64_t revision = 0;
    {
        // The enclosing block bounds the hold: everything that reads or changes the figure happens
        // inside it, and only copies leave it.
        auto reg = plot_registry();
        const FigureHandle h = reg->current_figure;
        placed.figure = h;
        FigureState& st = reg->figure_mut(h);
        Figure& fig = st.figure;
        const std::uint64_t a = st.current_axes;
        const bool held = st.is_hold_on();
        // Axes are counted from zero, so axes 2 needs a grid of at least 3.
        fig.ensure_axes(a + 1);
        fig.current_axes = a;
        fig.sync_current_axes();
        fig.dirty = true;
        // Clearing comes first, then the defaults, then the caller's own settings, so each later
        // step can override the earlier ones.
        if (!held && !p.keep_axes) core::placement::clear_axes_and_handles(*reg, h, st, a);
        if (p.defaults) core::placement::apply_defaults(fig, a, *p.defaults);
        if (p.axes_settings) p.axes_settings(fig, a);
        {
            core::placement::ActiveAxesScope scope;
            st.record_active_axes(a);
            active_plot_slot()->held = held;
            // Must run before the loop below moves the elements into the figure. The slot is
            // filled just above for this step and emptied when the inner block ends.
            if (p.style_step && !p.elements.empty()) p.style_step(*active_plot_slot(), p.elements);
        }
        // Elements may go to other axes than a, yet the clearing, defaults and style step above
        // apply to a.
        const std::uint64_t t = p.target_axes.value_or(a);
        std::optional<std::uint64_t> first;
        std::vector<std::uint64_t> indices;
        for (PlotElement& e : p.elements) {
            const std::uint64_t index = fig.add_plot(std::move(e), t);
            if (!first) first = index;
            if (p.handle_per_element) indices.push_back(index);
        }
        // Rises once per placement, however many elements were added, and even when there were
        // none.
        revision = ++st.revision;
        if (p.handle_per_element) {
            // Each element gets its own handle with empty kind data, and the first doubles as
            // placed.handle. In the other branch one handle, for the first element, takes over
            // p.kind_data.
            for (std::uint64_t index : indices)
                placed.handles.push_back(static_cast<double>(
                    reg->register_plot_handle({p.kind, h, fig.plot_axes_indices[index], index, {}})));
            if (!placed.handles.empty()) placed.handle = placed.handles.front();
        } else if (first) {
            // The entry names the axes the element was stored under (add_plot clamps to the grid).
            placed.handle = static_cast<double>(reg->register_plot_handle(
                {p.kind, h, fig.plot_axes_indices[*first], *first, std::move(p.kind_data)}));
        }
        // Copied while the lock is held, so later readers see the figure exactly as of this
        // revision. Without observers the copy is skipped and the pointer stays null.
        if (!figure_observers().empty()) snapshot = std::make_shared<const Figure>(fig);
    }
    // Runs after the hold has ended, so slow observers do not keep the registry locked. The
    // snapshot is copied into the event because the last branch below still needs it.
    notify_figure_observers({revision, snapshot, placed.figure, FigureEventKind::Updated});
    if (host_managed) {
        placed.outcome = "Figure " + std::to_string(placed.figure) + " updated";
    } else if (disabled) {
        placed.outcome =
            qv::fail(marvex_builtins::build_runtime_error(std::string(kPlottingUnavailable), p.builtin));
    } else {
        placed.outcome = qv::fail(
            marvex_builtins::error_with_builtin_defaults(plotting_unavailable_error(std::move(snapshot)), p.builtin));
    }
    return placed;
}

// Without a handle, a success returns NaN and an error is passed on. With one, errors that
// swallowed_plot_error accepts are dropped too, since the plot is already stored in the figure.
qv::Result<double, RuntimeError> finish_plot(PlacedPlot placed) {
    if (!placed.handle) {
        if (placed.outcome) return std::numeric_limits<double>::quiet_NaN();
        return qv::fail(std::move(placed.outcome).error());
    }
    if (placed.outcome || swallowed_plot_error(placed.outcome.error())) return *placed.handle;
    return qv::fail(std::move(placed.outcome).error());
}

RuntimeError map_plot_error(RuntimeError error, std::string_view builtin, std::string_view row_message,
                            std::string_view row_identifier) {
    // An error that already has an identifier passes unchanged. Others are rebuilt as the row
    // message, a colon and the old message, and then get the row's identifier.
    if (error.identifier) return error;
    return marvex_builtins::error_with_identifier(
        marvex_builtins::build_runtime_error(std::string(row_message) + ": " + error.message, builtin),
        row_identifier);
}

}  // namespace marvex_runtime::builtins::plotting
