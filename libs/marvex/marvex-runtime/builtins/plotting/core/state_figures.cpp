// Figure state, queries and updates of the figures in the registry, and the figure observers.
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

#include <limits>

namespace marvex_runtime::builtins::plotting {

namespace core::state {
namespace {

// One complete update of the current axes of the current figure.
template <class Op>
void update_current_axes(Op&& op) {
    // Declared outside the block so that they outlive the registry lock taken in it.
    FigureHandle h;
    std::shared_ptr<const Figure> copy;
    std::uint64_t revision;
    {
        auto reg = plot_registry();
        h = reg->current_figure;
        // Opens the current figure if it is not in the registry yet, so axes can be set before
        // anything is plotted.
        FigureState& st = reg->figure_mut(h);
        op(st.figure, st.current_axes);
        // Raised before it is read, so the first update of a new figure carries revision 1.
        revision = ++st.revision;
        // Copied under the lock so that the snapshot matches the revision; without observers the
        // cost of the copy is saved.
        if (!figure_observers().empty()) copy = std::make_shared<const Figure>(st.figure);
    }
    // Runs after the guard is gone: an observer may query the registry, and its mutex is not
    // recursive.
    notify_figure_observers({revision, std::move(copy), h, FigureEventKind::Updated});
}

}  // namespace
}  // namespace core::state

LineStyle LineStyleCycle::next() {
    // order is a public member and may have been emptied; the modulo below would then divide by
    // zero.
    if (order.empty()) order = {LineStyle::Solid};
    const LineStyle style = order[cursor % order.size()];
    // With {Dashed, Dotted} the cursor goes 0, 1, 0, so the third call gives Dashed again.
    cursor = (cursor + 1) % order.size();
    return style;
}

void LineStyleCycle::set_order(std::vector<LineStyle> styles) {
    order = styles.empty() ? std::vector<LineStyle>{LineStyle::Solid} : std::move(styles);
    cursor = 0;
}

std::uint64_t take_series_color_index(std::uint64_t& counter) {
    const std::uint64_t index = counter;
    // Stays at the maximum instead of wrapping round to 0.
    if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
    return index;
}

FigureState FigureState::create(FigureHandle handle) {
    FigureState st;
    st.figure.set_axes_title(0, "Figure " + std::to_string(handle));
    st.figure.set_axes_labels(st.figure.current_axes, "X", "Y");
    st.figure.set_axes_grid(st.figure.current_axes, true);
    st.figure.dirty = true;
    return st;
}

bool FigureState::is_hold_on() const {
    // An axes without a flag counts as not held, and looking it up adds no entry.
    auto it = hold_flags.find(current_axes);
    return it != hold_flags.end() && it->second;
}

void FigureState::clear_axes_entries(std::uint64_t axes) {
    // Only the cursor is rewound: the style order survives a clear. No entry is erased, so
    // pointers held in an ActivePlotSlot stay good.
    if (auto it = line_style_cycles.find(axes); it != line_style_cycles.end()) it->second.cursor = 0;
    if (auto it = color_counters.find(axes); it != color_counters.end()) it->second = 0;
}

LineStyleCycle& FigureState::axes_entry(std::uint64_t axes) {
    return line_style_cycles[axes];
}
std::uint64_t& FigureState::axes_aux_entry(std::uint64_t axes) {
    return color_counters[axes];
}

void FigureState::record_active_axes(std::uint64_t axes) {
    // The maps are node-based, so these pointers survive later insertions, but not the removal of
    // the entry or its figure.
    active_plot_slot() = ActivePlotSlot{axes, &axes_entry(axes), &axes_aux_entry(axes)};
}

std::optional<ActivePlotSlot>& active_plot_slot() {
    thread_local std::optional<ActivePlotSlot> slot;
    return slot;
}

void clear_active_axes() {
    active_plot_slot().reset();
}

FigureHandle current_figure_handle() {
    // The temporary guard lives to the end of the full expression, so the value is read before the
    // lock is released.
    return plot_registry()->current_figure;
}

std::optional<std::uint64_t> figure_revision(FigureHandle handle) {
    auto reg = plot_registry();
    auto it = reg->figures.find(handle);
    if (it == reg->figures.end()) return std::nullopt;
    return it->second.revision;
}

bool figure_exists(FigureHandle handle) {
    return plot_registry()->figures.contains(handle);
}

bool axes_index_valid(FigureHandle handle, std::uint64_t axes) {
    auto reg = plot_registry();
    // Indices count from 0: a 2x3 grid accepts 0 to 5. A handle without a figure gets one opened
    // by this query, unlike in figure_exists.
    return axes < grid_cells(reg->figure_mut(handle).figure);
}

void set_current_axes_equal(bool on) {
    core::state::update_current_axes([&](Figure& f, std::uint64_t a) { f.set_axes_equal(a, on); });
}

void set_current_axes_grid(bool on) {
    core::state::update_current_axes([&](Figure& f, std::uint64_t a) { f.set_axes_grid(a, on); });
}

void set_current_axes_limits(std::optional<marvex_plot::plots::Limits> x, std::optional<marvex_plot::plots::Limits> y) {
    core::state::update_current_axes([&](Figure& f, std::uint64_t a) { f.set_axes_limits(a, x, y); });
}

// ---------------------------------------------------------------------------------------------

std::uint64_t FigureObserverList::add(FigureObserver observer) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_id_++;
    observers_.emplace_back(id, std::make_shared<const FigureObserver>(std::move(observer)));
    // Mirrors the list size so that empty() can be asked without the mutex.
    count_.store(observers_.size(), std::memory_order_release);
    return id;
}

void FigureObserverList::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const auto& o) { return o.first == id; });
    count_.store(observers_.size(), std::memory_order_release);
}

std::vector<std::shared_ptr<const FigureObserver>> FigureObserverList::copy() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<const FigureObserver>> out;
    out.reserve(observers_.size());
    // Sharing keeps a callback alive for the caller even if it is removed right after the copy.
    for (const auto& o : observers_) out.push_back(o.second);
    return out;
}

FigureObserverList& figure_observers() {
    static FigureObserverList* list = new FigureObserverList();
    return *list;
}

std::unordered_set<FigureHandle>& pending_figure_updates() {
    thread_local std::unordered_set<FigureHandle> pending;
    return pending;
}

void notify_figure_observers(const FigureEvent& event) {
    // Recorded before the early return, so a host can drain the set even when it registered no
    // observer.
    pending_figure_updates().insert(event.handle);
    if (figure_observers().empty()) return;
    // Works on a copy with the list's mutex released, so a callback may add or remove observers.
    for (const auto& observer : figure_observers().copy()) (*observer)(event);
}

}  // namespace marvex_runtime::builtins::plotting
