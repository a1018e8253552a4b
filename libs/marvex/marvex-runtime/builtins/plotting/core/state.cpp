// The plot registry, figure state, observers, switches and plot-state errors.
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>

#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::state {
namespace {

std::atomic<bool> g_poisoned{false};

struct Holder {
    std::mutex mutex;
    PlotRegistry registry;
};

Holder& holder() {
    static Holder* h = new Holder();  // lives until the process ends
    return *h;
}

bool env_present(const char* name) { return marvex_filesystem::environment::env_var_present(name); }

class PlotStateSource final : public marvex_builtins::ErrorSource {
public:
    explicit PlotStateSource(PlotStateError e) : error_(std::move(e)) {}
    std::string display() const override { return error_.text(); }
    std::string debug() const override { return error_.debug(); }
    const ErrorSource* cause() const override {
        auto* r = std::get_if<PlotStateError::RenderFailure>(&error_.error);
        return r ? r->source.get() : nullptr;
    }

private:
    PlotStateError error_;
};

// One complete update of the current axes of the current figure.
template <class Op>
void update_current_axes(Op&& op) {
    FigureHandle h;
    std::shared_ptr<const Figure> copy;
    std::uint64_t revision;
    {
        auto reg = plot_registry();
        h = reg->current_figure;
        FigureState& st = reg->figure_mut(h);
        op(st.figure, st.current_axes);
        revision = ++st.revision;
        if (!figure_observers().empty()) copy = std::make_shared<const Figure>(st.figure);
    }
    notify_figure_observers({revision, std::move(copy), h, FigureEventKind::Updated});
}

}  // namespace
}  // namespace core::state

// ---------------------------------------------------------------------------------------------

void PlotHandleTable::remove_figure(FigureHandle figure) {
    std::erase_if(entries, [&](const auto& kv) { return kv.second.figure == figure; });
}

void PlotHandleTable::remove_axes(FigureHandle figure, std::uint64_t axes) {
    std::erase_if(entries, [&](const auto& kv) { return kv.second.figure == figure && kv.second.axes_index == axes; });
}

void PlotHandleTable::renumber_elements(FigureHandle figure, std::span<const std::optional<std::uint64_t>> moved) {
    for (auto it = entries.begin(); it != entries.end();) {
        PlotObjectEntry& e = it->second;
        if (e.figure != figure || e.kind == PlotObjectKind::Text) {
            ++it;
        } else if (e.element_index >= moved.size() || !moved[e.element_index]) {
            it = entries.erase(it);
        } else {
            e.element_index = *moved[e.element_index];
            ++it;
        }
    }
}

LineStyle LineStyleCycle::next() {
    if (order.empty()) order = {LineStyle::Solid};
    const LineStyle style = order[cursor % order.size()];
    cursor = (cursor + 1) % order.size();
    return style;
}

void LineStyleCycle::set_order(std::vector<LineStyle> styles) {
    order = styles.empty() ? std::vector<LineStyle>{LineStyle::Solid} : std::move(styles);
    cursor = 0;
}

std::uint64_t take_series_color_index(std::uint64_t& counter) {
    const std::uint64_t index = counter;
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
    auto it = hold_flags.find(current_axes);
    return it != hold_flags.end() && it->second;
}

void FigureState::clear_axes_entries(std::uint64_t axes) {
    if (auto it = line_style_cycles.find(axes); it != line_style_cycles.end()) it->second.cursor = 0;
    if (auto it = color_counters.find(axes); it != color_counters.end()) it->second = 0;
}

LineStyleCycle& FigureState::axes_entry(std::uint64_t axes) { return line_style_cycles[axes]; }
std::uint64_t& FigureState::axes_aux_entry(std::uint64_t axes) { return color_counters[axes]; }

void FigureState::record_active_axes(std::uint64_t axes) {
    active_plot_slot() = ActivePlotSlot{axes, &axes_entry(axes), &axes_aux_entry(axes)};
}

std::optional<ActivePlotSlot>& active_plot_slot() {
    thread_local std::optional<ActivePlotSlot> slot;
    return slot;
}

void clear_active_axes() { active_plot_slot().reset(); }

FigureState& PlotRegistry::figure_mut(FigureHandle handle) {
    auto it = figures.find(handle);
    if (it == figures.end()) it = figures.emplace(handle, FigureState::create(handle)).first;
    return it->second;
}

std::uint64_t PlotRegistry::register_plot_handle(PlotObjectEntry entry) {
    const std::uint64_t n = next_plot_handle++;
    handles.entries.insert_or_assign(n, std::move(entry));
    return n;
}

PlotRegistryGuard::PlotRegistryGuard(std::unique_lock<std::mutex> lock, PlotRegistry* registry)
    : lock_(std::move(lock)), registry_(registry), uncaught_(std::uncaught_exceptions()) {}

PlotRegistryGuard::~PlotRegistryGuard() {
    if (std::uncaught_exceptions() > uncaught_) core::state::g_poisoned.store(true);
}

PlotRegistryGuard plot_registry() {
    auto& h = core::state::holder();
    std::unique_lock lock(h.mutex);
    if (core::state::g_poisoned.load()) {
        std::fputs("plot registry poisoned\n", stderr);
        std::abort();
    }
    return PlotRegistryGuard(std::move(lock), &h.registry);
}

FigureHandle current_figure_handle() { return plot_registry()->current_figure; }

std::optional<std::uint64_t> figure_revision(FigureHandle handle) {
    auto reg = plot_registry();
    auto it = reg->figures.find(handle);
    if (it == reg->figures.end()) return std::nullopt;
    return it->second.revision;
}

bool figure_exists(FigureHandle handle) { return plot_registry()->figures.contains(handle); }

bool axes_index_valid(FigureHandle handle, std::uint64_t axes) {
    auto reg = plot_registry();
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
    pending_figure_updates().insert(event.handle);
    if (figure_observers().empty()) return;
    for (const auto& observer : figure_observers().copy()) (*observer)(event);
}

bool host_managed_plots() { return core::state::env_present("MARVEX_HOST_MANAGED_PLOTS"); }
bool interactive_plots_disabled() { return core::state::env_present("MARVEX_DISABLE_INTERACTIVE_PLOTS"); }

// ---------------------------------------------------------------------------------------------

std::string PlotStateError::text() const {
    using std::to_string;
    struct Text {
        std::string operator()(const InvalidHandle& e) const {
            return "figure handle " + to_string(e.handle) + " does not exist";
        }
        std::string operator()(const InvalidSubplotGrid& e) const {
            return "subplot grid dimensions must be positive (rows=" + to_string(e.rows) + ", cols=" +
                   to_string(e.cols) + ")";
        }
        std::string operator()(const InvalidSubplotIndex& e) const {
            return "subplot index " + to_string(e.index) + " is out of range for a " + to_string(e.rows) + "x" +
                   to_string(e.cols) + " grid";
        }
        std::string operator()(const InvalidAxesHandle&) const { return "invalid axes handle"; }
        std::string operator()(const InvalidPlotObjectHandle&) const { return "invalid plot object handle"; }
        std::string operator()(const RenderFailure& e) const { return "failed to render figure snapshot: " + e.text; }
    };
    return std::visit(Text{}, error);
}

std::string PlotStateError::debug() const {
    using std::to_string;
    struct Debug {
        std::string operator()(const InvalidHandle& e) const { return "InvalidHandle(" + to_string(e.handle) + ")"; }
        std::string operator()(const InvalidSubplotGrid& e) const {
            return "InvalidSubplotGrid { rows: " + to_string(e.rows) + ", cols: " + to_string(e.cols) + " }";
        }
        std::string operator()(const InvalidSubplotIndex& e) const {
            return "InvalidSubplotIndex { rows: " + to_string(e.rows) + ", cols: " + to_string(e.cols) +
                   ", index: " + to_string(e.index) + " }";
        }
        std::string operator()(const InvalidAxesHandle&) const { return "InvalidAxesHandle"; }
        std::string operator()(const InvalidPlotObjectHandle&) const { return "InvalidPlotObjectHandle"; }
        std::string operator()(const RenderFailure& e) const {
            return "RenderFailure { source: " + (e.source ? e.source->debug() : e.text) + " }";
        }
    };
    return std::visit(Debug{}, error);
}

RuntimeError plot_state_error(std::string_view builtin, const PlotStateError& error) {
    RuntimeError err = marvex_builtins::build_runtime_error(std::string(builtin) + ": " + error.text(), builtin);
    return marvex_builtins::error_with_source(std::move(err),
                                              std::make_shared<const core::state::PlotStateSource>(error));
}

RuntimeError plotting_unavailable_error(std::shared_ptr<const Figure> snapshot) {
    snapshot.reset();
    return marvex_builtins::error_with_identifier(marvex_builtins::new_runtime_error(kPlottingUnavailable),
                                                  "Marvex:plot:EngineError");
}

bool swallowed_plot_error(const RuntimeError& error) {
    const std::string text = marvex_builtins::unicode_lower(error.to_string());
    return text.find("plotting is unavailable") != std::string::npos ||
           text.find("non-main thread") != std::string::npos;
}

}  // namespace marvex_runtime::builtins::plotting
