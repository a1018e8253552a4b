// Updates of one axes or figure in the plot registry: each locks once, changes one thing, bumps
// the figure's revision and notifies the observers after the lock is released. Also the selection
// queries (current axes, new figure), the figure reset of clf, and the limit and colormap readers
// shared by the axes commands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::builtins::plotting {

using marvex_plot::core::ColorMap;
using marvex_plot::plots::Limits;
using marvex_plot::plots::TextStyle;

// ---------------------------------------------------------------------------------------------
// Selection

struct CurrentAxes {
    std::uint64_t rows = 1, cols = 1;  // each at least 1
    std::uint64_t axes = 0;
    FigureHandle figure = 1;
};
// The current axes of the current figure; creates the figure when absent.
CurrentAxes current_axes_handle();
// A new current figure with the next number (an existing one is kept); notifies Created.
FigureHandle new_figure();
// Makes h current, creating it (and notifying Created) when absent.
void select_figure(FigureHandle h);
// Sets the current figure's grid and makes `axes` (below rows x cols) current.
void select_subplot_grid(std::uint64_t rows, std::uint64_t cols, std::uint64_t axes);
// Sets the hold flag of the current axes: nullopt toggles. The new state.
bool set_current_axes_hold(std::optional<bool> on);

// Resets one figure (the current one without a target); notifies Cleared.
qv::Result<FigureHandle, PlotStateError> clear_figure(std::optional<FigureHandle> target);
qv::Result<FigureHandle, marvex_builtins::RuntimeError> clf_figure(std::optional<FigureHandle> target);
// Empties the current axes of the current figure (elements, annotations, their handles).
void clear_current_axes();

// ---------------------------------------------------------------------------------------------
// The per-axes update family: InvalidSubplotIndex when axes lies outside the figure's grid.

using AxesUpdate = qv::Result<void, PlotStateError>;
AxesUpdate update_axes_grid(FigureHandle f, std::uint64_t axes, bool on);
AxesUpdate update_axes_box(FigureHandle f, std::uint64_t axes, bool on);
AxesUpdate update_axes_colorbar(FigureHandle f, std::uint64_t axes, bool on);
AxesUpdate update_axes_equal(FigureHandle f, std::uint64_t axes, bool on);
AxesUpdate update_axes_view(FigureHandle f, std::uint64_t axes, float azimuth, float elevation);
AxesUpdate update_axes_limits(FigureHandle f, std::uint64_t axes, std::optional<Limits> x, std::optional<Limits> y);
AxesUpdate update_axes_z_limits(FigureHandle f, std::uint64_t axes, std::optional<Limits> z);
AxesUpdate update_axes_color_limits(FigureHandle f, std::uint64_t axes, std::optional<Limits> limits);
AxesUpdate update_axes_colormap(FigureHandle f, std::uint64_t axes, const ColorMap& map);
AxesUpdate set_axes_log_scale(FigureHandle f, std::uint64_t axes, bool x_log, bool y_log);

// Text kinds of titles and labels: 1 title, 2 x-label, 3 y-label, 4 z-label, 5 legend, 6 figure title.
// Stores text and style of one kind (5 drops both) and selects the axes; the text object handle.
qv::Result<double, PlotStateError> update_axes_text(FigureHandle f, std::uint64_t axes, std::uint8_t kind,
                                                    std::optional<std::string> text, std::optional<TextStyle> style);
TextStyle axes_text_style(const marvex_plot::plots::AxesMetadata& axes, std::uint8_t kind);
// Plain text of one kind (1 to 4) on axes i, without lock or revision: the caller holds the lock.
void set_axes_plain_text(Figure& figure, std::uint64_t axes, std::uint8_t kind, std::string text);
// Replaces what is given; the figure-title handle f * 2^24 + 6.
std::uint64_t set_figure_title(FigureHandle f, std::optional<std::string> text, std::optional<TextStyle> style);

// The heatmap entry (figure, axes, element) takes the given labels, and the axes its tick labels.
AxesUpdate set_heatmap_display_labels(FigureHandle f, std::uint64_t axes, std::uint64_t element,
                                      std::optional<std::vector<std::string>> x_labels,
                                      std::optional<std::vector<std::string>> y_labels);
// Replaces the text of annotation j of axes i when both exist.
void set_text_annotation_string(Figure& figure, std::uint64_t axes, std::uint64_t annotation, std::string text);
// A new plot-object number naming annotation j of axes i of figure f.
double register_text_annotation_handle(FigureHandle f, std::uint64_t axes, std::uint64_t annotation);
qv::Result<std::vector<std::string>, marvex_builtins::RuntimeError> texts_from_values(
    std::span<const marvex_builtins::Value> values, std::string_view builtin, std::string_view property);

// Appends an annotation to axes i and registers its plot-object handle; the handle.
qv::Result<double, PlotStateError> add_text_annotation(FigureHandle f, std::uint64_t axes, marvex_plot::core::Vec3 position,
                                                       std::string text, TextStyle style);

// One legend option: the canonical key, its value, and the slots it fills. Unknown keys fail.
qv::Status<marvex_builtins::RuntimeError> apply_legend_option(std::string_view builtin, std::string_view key,
                                                              const marvex_builtins::Value& value,
                                                              marvex_plot::plots::LegendStyle& style, bool& visible,
                                                              std::optional<std::vector<std::string>>& labels);
bool is_legend_option_key(std::string_view key);
// The labels of legend's label arguments in order: a string array gives each element, a cell each
// element (row by row, each one text); the failure's detail otherwise.
qv::Result<std::vector<std::string>, std::string> legend_labels(std::span<const marvex_builtins::Value> args);
// Sets the legend flag of axes i, hands the labels to its visible elements in order (a pie takes
// one per slice), replaces its style; the legend handle.
qv::Result<double, PlotStateError> update_axes_legend(FigureHandle f, std::uint64_t axes, bool enabled,
                                                      std::optional<std::vector<std::string>> labels,
                                                      std::optional<marvex_plot::plots::LegendStyle> style);

// ---------------------------------------------------------------------------------------------
// The current axes of the current figure, one update each

void set_current_axes_z_limits(std::optional<Limits> z);
void set_current_axes_color_limits(std::optional<Limits> limits);
void set_current_axes_colormap(const ColorMap& map);
// Only that axis: the other one is read and kept under the same hold.
void set_current_axes_x_limits(std::optional<Limits> x);
void set_current_axes_y_limits(std::optional<Limits> y);

enum class AxesFlag : std::uint8_t { Grid, Box, Colorbar };
// Sets the flag, or toggles it when nullopt (a missing record counts as its default); the new state.
bool set_current_axes_flag(AxesFlag flag, std::optional<bool> on);
// Every surface of the current figure takes the shading mode.
void set_current_figure_shading(std::uint8_t mode);

struct AxesLimitsView {
    std::optional<Limits> x, y, z, color;
};
// The limits of the current axes (unset when its record is missing); creates the figure when absent.
AxesLimitsView current_axes_limits();
std::optional<Limits> current_axes_color_limits();
std::pair<std::optional<Limits>, std::optional<Limits>> current_axes_xy_limits();

// A copy of axes i of figure f (a missing figure is created): InvalidSubplotIndex for an index outside
// the grid, InvalidAxesHandle for one without a record yet.
qv::Result<marvex_plot::plots::AxesMetadata, PlotStateError> axes_metadata_snapshot(FigureHandle f,
                                                                                     std::uint64_t axes);

// ---------------------------------------------------------------------------------------------
// Readers shared with the property writers

// A string's text or a char array's characters, ASCII letters lower-cased, nothing trimmed.
std::optional<std::string> lowercase_text_arg(const marvex_builtins::Value& value);
// The colormap of a trimmed, lower-cased name; "<builtin>: unknown colormap '<word>'" otherwise.
qv::Result<ColorMap, marvex_builtins::RuntimeError> parse_colormap_name(std::string_view text,
                                                                        std::string_view builtin);
// A 2-element finite increasing double array.
qv::Result<Limits, marvex_builtins::RuntimeError> parse_limits_vector(const marvex_builtins::Value& value,
                                                                      std::string_view builtin);
// [lo hi], or [NaN NaN] for unset limits.
marvex_builtins::Value limits_to_value(const std::optional<Limits>& limits);

}  // namespace marvex_runtime::builtins::plotting
