// Reading and writing graphics-object properties by handle: the value forms of get, the readers of
// figures, axes, texts, legends and plot objects, and the writers behind set.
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
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::builtins::plotting {

using marvex_plot::core::Rgba;
using marvex_plot::core::Vec3;
using marvex_plot::plots::Limits;

// ---------------------------------------------------------------------------------------------
// Value forms

// A colour letter when all four components match one, else "[r,g,b]" with three decimals.
std::string color_to_text(const Rgba& color);
// The text as a string; a text with line feeds as a 1-by-N string array of its lines.
Value text_or_lines_value(const std::optional<std::string>& text);
Value string_row_value(std::vector<std::string> texts);
Value point_to_row_vector(const Vec3& p);
std::vector<double> normalized_bin_counts(const std::vector<double>& counts, const std::vector<double>& edges,
                                          std::string_view normalization);
// One letter of "os^d+x*h" for a marker shape code; none without a marker.
std::optional<std::string> marker_char(const std::optional<marvex_plot::plots::MarkerStyle>& marker);
std::string marker_code_text(std::uint8_t shape);
std::string line_style_text(LineStyle style);
std::string colormap_read_name(const marvex_plot::core::ColorMap& map);
// The labels of the legend entries, in order.
std::vector<std::string> legend_entry_labels(std::vector<marvex_plot::plots::FigureLegendEntry> entries);

// A copy of figure h, or nothing (no figure is created).
std::optional<Figure> figure_snapshot(FigureHandle h);
// An independent copy of an element (device buffers shared, not copied); nothing for nothing.
std::optional<PlotElement> plot_element_snapshot(const PlotElement* element);
// A copy of element `index` of figure h, taken under the lock without copying the figure;
// "get: invalid plot figure" or "get: invalid plot handle" otherwise.
qv::Result<PlotElement, RuntimeError> plot_object_snapshot(FigureHandle h, std::uint64_t index);

// ---------------------------------------------------------------------------------------------
// Reading

// One property (by name) or the struct of all readable properties of a plot object.
qv::Result<Value, RuntimeError> get_plot_object_property(const PlotObjectEntry& entry,
                                                         const std::optional<std::string>& name);
// The same for a double handle value that names a plot object, decoded and read under one hold of
// the registry; `found` false (and the value meaningless) for every other value.
qv::Result<Value, RuntimeError> get_plot_object_property_of(const Value& handle, const std::optional<std::string>& name,
                                                            bool& found);
// Every handle kind; plot objects go to get_plot_object_property.
qv::Result<Value, RuntimeError> get_handle_property(const GraphicsHandle& handle,
                                                    const std::optional<std::string>& name);

// ---------------------------------------------------------------------------------------------
// Writing: one pair each, the key canonical, errors with the builtin name and no identifier

qv::Result<std::optional<Limits>, RuntimeError> parse_limits_option(const Value& value, std::string_view builtin);
qv::Status<RuntimeError> set_axes_property(FigureHandle f, std::uint64_t axes, std::string_view key,
                                           const Value& value, std::string_view builtin);
qv::Status<RuntimeError> set_axes_text_property(FigureHandle f, std::uint64_t axes, std::uint8_t kind,
                                                const Value& value, std::string_view builtin);
qv::Status<RuntimeError> set_figure_property(FigureHandle f, std::string_view key, const Value& value,
                                             std::string_view builtin);
// Lenient for the element kinds; histogram, heatmap and text objects reject keys they do not list.
qv::Status<RuntimeError> set_plot_object_property(const PlotObjectEntry& entry, std::string_view key,
                                                  const Value& value, std::string_view builtin);
qv::Status<RuntimeError> set_special_object_property(const PlotObjectEntry& entry, std::string_view key,
                                                     const Value& value, std::string_view builtin);

std::vector<std::string> histogram_bin_labels(const std::vector<double>& edges);
qv::Result<std::vector<std::string>, RuntimeError> labels_from_value(const Value& value, std::string_view builtin,
                                                                     std::string_view what);

// Name/value pairs applied to one handle in order (set, and builtins with trailing options).
qv::Status<RuntimeError> apply_handle_properties(const GraphicsHandle& handle, std::span<const Value> pairs,
                                                 std::string_view builtin);

// An error without identifier becomes "<builtin>: invalid argument: <message>" with the
// builtin's InvalidArgument identifier; one with an identifier passes unchanged.
RuntimeError wrap_get_error(RuntimeError error);
RuntimeError wrap_set_error(RuntimeError error);

}  // namespace marvex_runtime::builtins::plotting
