// The process-wide plot registry: figures and their per-axes state, plot-object handles, figure
// observers, the environment switches, graphics handle numbers and the placement frame that every
// builtin adding plot objects ends in.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/builtins/common/plot_error.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_runtime::builtins::plotting {

using FigureHandle = std::uint32_t;
using marvex_builtins::RuntimeError;
using marvex_builtins::Value;
using marvex_plot::core::LineStyle;
using marvex_plot::plots::Figure;
using marvex_plot::plots::PlotElement;

inline constexpr std::uint64_t kFirstPlotHandle = 1ull << 40;
inline constexpr std::string_view kPlottingUnavailable =
    "Plotting is unavailable in this build (enable the `gui` or `plot-web` feature).";

// ---------------------------------------------------------------------------------------------
// Plot-object handles

enum class PlotObjectKind : std::uint8_t {
    Histogram, Line, Scatter, Bar, Stem, ErrorBar, Stairs, Quiver, Image, Heatmap, Area, Surface, Patch, Plot3,
    Scatter3, Contour, ContourFill, ReferenceLine, Pie, Text,
};

struct HistogramData {
    std::vector<double> bin_edges;
    std::vector<double> bin_counts;
    std::string normalization;
    std::optional<std::string> label;
};

struct HeatmapData {
    std::vector<std::string> x_labels;
    std::vector<std::string> y_labels;
    marvex_builtins::Tensor color_data;
};

struct PlotObjectEntry {
    PlotObjectKind kind = PlotObjectKind::Line;
    FigureHandle figure = 1;
    std::uint64_t axes_index = 0;
    std::uint64_t element_index = 0;  // for Text, the annotation's position in its axes
    std::variant<std::monostate, HistogramData, HeatmapData> data;
};

class PlotHandleTable {
public:
    std::unordered_map<std::uint64_t, PlotObjectEntry> entries;

    void remove_figure(FigureHandle figure);
    void remove_axes(FigureHandle figure, std::uint64_t axes);
    // After elements of a figure were removed: `moved[old]` is the new position, or nullopt when
    // the element went. Entries of removed elements go; the others follow their element.
    void renumber_elements(FigureHandle figure, std::span<const std::optional<std::uint64_t>> moved);
};

// ---------------------------------------------------------------------------------------------
// Figure state

// Line-style order and cursor of one axes.
struct LineStyleCycle {
    std::vector<LineStyle> order{LineStyle::Solid};
    std::uint64_t cursor = 0;

    LineStyle next();
    void set_order(std::vector<LineStyle> styles);
};

// The series-colour counter: the index to use now; the counter moves on, saturating.
std::uint64_t take_series_color_index(std::uint64_t& counter);

struct FigureState {
    Figure figure;
    std::unordered_map<std::uint64_t, bool> hold_flags;
    std::unordered_map<std::uint64_t, LineStyleCycle> line_style_cycles;
    std::unordered_map<std::uint64_t, std::uint64_t> color_counters;
    std::uint64_t current_axes = 0;
    std::uint64_t revision = 0;

    static FigureState create(FigureHandle handle);
    bool is_hold_on() const;
    void clear_axes_entries(std::uint64_t axes);
    void record_active_axes(std::uint64_t axes);
    LineStyleCycle& axes_entry(std::uint64_t axes);
    std::uint64_t& axes_aux_entry(std::uint64_t axes);
};

// The axes being plotted into on this thread, with its two per-axes entries; filled and emptied
// within one hold of the registry lock.
struct ActivePlotSlot {
    std::uint64_t axes = 0;
    LineStyleCycle* cycle = nullptr;
    std::uint64_t* color_counter = nullptr;
    bool held = false;  // the axes' hold flag when the elements are placed
};
std::optional<ActivePlotSlot>& active_plot_slot();
void clear_active_axes();

struct PlotRegistry {
    std::unordered_map<FigureHandle, FigureState> figures;
    PlotHandleTable handles;
    std::uint64_t next_plot_handle = kFirstPlotHandle;
    FigureHandle current_figure = 1;
    FigureHandle next_figure = 2;

    FigureState& figure_mut(FigureHandle handle);
    // Takes the next plot-object number and stores the entry under it.
    std::uint64_t register_plot_handle(PlotObjectEntry entry);
};

// The locked registry. A holder that leaves by an exception poisons it: the next lock ends the
// process with "plot registry poisoned".
class PlotRegistryGuard {
public:
    PlotRegistryGuard(const PlotRegistryGuard&) = delete;
    PlotRegistryGuard& operator=(const PlotRegistryGuard&) = delete;
    ~PlotRegistryGuard();
    PlotRegistry* operator->() const { return registry_; }
    PlotRegistry& operator*() const { return *registry_; }

private:
    friend PlotRegistryGuard plot_registry();
// The axes cells of a figure's subplot grid (a zero count read as 1).
inline std::uint64_t grid_cells(const Figure& f) {
    return std::max<std::uint64_t>(f.subplot_rows, 1) * std::max<std::uint64_t>(f.subplot_cols, 1);
}
    PlotRegistryGuard(std::unique_lock<std::mutex> lock, PlotRegistry* registry);
    std::unique_lock<std::mutex> lock_;
    PlotRegistry* registry_;
    int uncaught_;
};

PlotRegistryGuard plot_registry();
// The axes cells of a figure's subplot grid (a zero count read as 1).
inline std::uint64_t grid_cells(const Figure& f) {
    return std::max<std::uint64_t>(f.subplot_rows, 1) * std::max<std::uint64_t>(f.subplot_cols, 1);
}
FigureHandle current_figure_handle();
std::optional<std::uint64_t> figure_revision(FigureHandle handle);
bool figure_exists(FigureHandle handle);
bool axes_index_valid(FigureHandle handle, std::uint64_t axes);

// Changes of the current axes of the current figure, each one complete update.
void set_current_axes_equal(bool on);
void set_current_axes_grid(bool on);
void set_current_axes_limits(std::optional<marvex_plot::plots::Limits> x, std::optional<marvex_plot::plots::Limits> y);

// ---------------------------------------------------------------------------------------------
// Figure observers

enum class FigureEventKind : std::uint8_t { Created = 0, Updated = 1, Cleared = 2, Closed = 3 };

struct FigureEvent {
    std::optional<std::uint64_t> revision;
    std::shared_ptr<const Figure> figure;  // absent for Closed, and when no observer was registered
    FigureHandle handle = 1;
    FigureEventKind kind = FigureEventKind::Updated;
};

using FigureObserver = std::function<void(const FigureEvent&)>;

// The list an embedding host fills; the library only reads it.
class FigureObserverList {
public:
    std::uint64_t add(FigureObserver observer);
    void remove(std::uint64_t id);
    bool empty() const { return count_.load(std::memory_order_acquire) == 0; }
    // Shared references to the callbacks in registration order.
    std::vector<std::shared_ptr<const FigureObserver>> copy() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const FigureObserver>>> observers_;
    std::uint64_t next_id_ = 1;
    std::atomic<std::size_t> count_{0};
};
FigureObserverList& figure_observers();
// Figures notified on this thread; an embedding host drains it.
std::unordered_set<FigureHandle>& pending_figure_updates();
void notify_figure_observers(const FigureEvent& event);

// ---------------------------------------------------------------------------------------------
// Environment switches, errors

bool host_managed_plots();
bool interactive_plots_disabled();

struct PlotStateError {
    struct InvalidHandle { FigureHandle handle; };
    struct InvalidSubplotGrid { std::uint64_t rows, cols; };
    struct InvalidSubplotIndex { std::uint64_t rows, cols, index; };
    struct InvalidAxesHandle {};
    struct InvalidPlotObjectHandle {};
    struct RenderFailure { std::shared_ptr<const marvex_builtins::ErrorSource> source; std::string text; };
    std::variant<InvalidHandle, InvalidSubplotGrid, InvalidSubplotIndex, InvalidAxesHandle, InvalidPlotObjectHandle,
                 RenderFailure>
        error;

    std::string text() const;
    std::string debug() const;
};

// "<builtin>: <state error text>", the builtin name set, the state error as source.
RuntimeError plot_state_error(std::string_view builtin, const PlotStateError& error);
// The presenter of this system: always the unavailable error (Marvex:plot:EngineError).
RuntimeError plotting_unavailable_error(std::shared_ptr<const Figure> snapshot);
// The lower-cased display text holds "plotting is unavailable" or "non-main thread".
bool swallowed_plot_error(const RuntimeError& error);

// ---------------------------------------------------------------------------------------------
// Graphics handles

struct GraphicsHandle {
    struct Figure { FigureHandle handle; };
    struct Axes { FigureHandle figure; std::uint64_t axes; };
    struct Text { FigureHandle figure; std::uint64_t axes; std::uint8_t kind; };  // 1..4, 6
    struct Legend { FigureHandle figure; std::uint64_t axes; };
    std::variant<PlotObjectEntry, Figure, Axes, Text, Legend> handle;
};

double axes_handle_number(FigureHandle figure, std::uint64_t axes);
double text_handle_number(FigureHandle figure, std::uint64_t axes, std::uint8_t kind);

qv::Result<double, RuntimeError> handle_value_to_f64(const Value& value, std::string_view builtin);
qv::Result<FigureHandle, RuntimeError> figure_handle_from_f64(double x, std::string_view builtin);
qv::Result<GraphicsHandle, RuntimeError> decode_graphics_handle(const Value& value, std::string_view builtin);
// The registry entry of the plot object a double handle value names, as decode_graphics_handle
// finds it, in the registry held; null for every other value.
const PlotObjectEntry* find_plot_object(const PlotRegistry& registry, const Value& value);
// isgraphics and ishandle: only the first argument counts; never fails.
bool is_graphics_handle(std::span<const Value> args, std::string_view builtin);

// ---------------------------------------------------------------------------------------------
// Axes selection and the leading axes-handle argument

qv::Result<void, PlotStateError> select_subplot_axes(FigureHandle figure, std::uint64_t axes);

struct AxesTarget {
    FigureHandle figure;
    std::uint64_t axes;
};
struct SplitAxesArgs {
    std::optional<AxesTarget> target;
    std::vector<Value> rest;
};
// Form A: a leading axes handle is taken off and later selected.
qv::Result<SplitAxesArgs, RuntimeError> split_axes_handle_argument(std::vector<Value> args, std::string_view builtin);
qv::Result<void, RuntimeError> resolve_axes_target(const std::optional<AxesTarget>& target, std::string_view builtin);
// Form B: a leading axes handle is taken off and only redirects the elements to its axes index.
std::optional<std::uint64_t> take_target_axes_index(std::vector<Value>& args, std::string_view builtin);

// ---------------------------------------------------------------------------------------------
// The placement frame

struct AxesDefaults {
    std::string title;  // applied when not empty
    std::string x_label, y_label;  // both applied when either is not empty
    bool grid = true;
    bool axis_equal = false;
};

struct PlotPlacement {
    std::string_view builtin;
    PlotObjectKind kind = PlotObjectKind::Line;
    std::optional<AxesDefaults> defaults;
    // Further axes settings of the builtin (limits, log scales), on the locked figure and axes.
    std::function<void(Figure&, std::uint64_t axes)> axes_settings;
    std::optional<std::uint64_t> target_axes;  // form B
    // Parsed, checked and built before the frame runs: the frame only appends them.
    std::vector<PlotElement> elements;
    // Picks default styles from the active axes' entries, under the lock; cannot fail.
    std::function<void(ActivePlotSlot&, std::span<PlotElement>)> style_step;
    // Data kept in the handle entry (histogram, heatmap).
    std::variant<std::monostate, HistogramData, HeatmapData> kind_data;
    bool keep_axes = false;  // the axes are never cleared, whatever their hold flag
    bool handle_per_element = false;  // every element gets a handle, not only the first
    bool register_handle = true;  // false: the elements are placed without a plot-object handle
};

struct PlacedPlot {
    FigureHandle figure = 1;
    std::optional<double> handle;  // the first element's plot-object number
    qv::Result<std::string, RuntimeError> outcome = std::string();
    std::vector<double> handles;  // every element's, with handle_per_element
};

// Clears (without hold), applies the defaults, appends the elements, registers the first one's
// handle under the same hold, notifies observers outside the lock and decides the outcome.
PlacedPlot place_plot(PlotPlacement placement);
// The builtin's result: the handle (or NaN when nothing was added) unless the outcome is an error
// other than the unavailable ones.
qv::Result<double, RuntimeError> finish_plot(PlacedPlot placed);

// A message taken as given, the builtin name set, no identifier.
using common::plot_error_with_message;
// A builtin's error mapping: an error with an identifier passes unchanged; any other becomes the
// row's message, ": " and its message, with the row's identifier (its context and source dropped).
RuntimeError map_plot_error(RuntimeError error, std::string_view builtin, std::string_view row_message,
                            std::string_view row_identifier);

// Other names the plotting builtins' descriptions use for these helpers:
//   the handle registration              PlotRegistry::register_plot_handle (under place_plot's hold)
//   gpu_value_range                      gpu_data_range (gpu_helpers.hpp)
//   per_point_color_values               colors_from_rgb_matrix (style.hpp)
//   parse_marker_color                   parse_marker_color_value (style.hpp)
//   LineStyleOptions                     ParsedLineStyle (style.hpp)
//   PointStyle                           PointStyleArgs (point.hpp)
//   the finishing protocol, F5 to F8     place_plot and finish_plot

}  // namespace marvex_runtime::builtins::plotting
