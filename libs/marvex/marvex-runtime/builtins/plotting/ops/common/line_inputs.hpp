// The line-series grammar of the line builtins and the small routines they share: the marker of
// a parsed style, the default series colour.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "marvex/marvex-plot/plots/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"

namespace marvex_runtime::builtins::plotting {

struct LineSeries {
    ParsedLineStyle style;
    std::uint64_t y_position = 0;  // among the data arguments after the axes handle
    PlotInput x;
    PlotInput y;
};

struct LineSeriesList {
    std::vector<LineSeries> series;  // never empty
    std::optional<std::vector<LineStyle>> line_style_order;  // the last one given
};

// Splits the arguments (after the axes handle) into series, each with its own style tokens.
// Messages start with "plot: " and carry no identifier.
qv::Result<LineSeriesList, RuntimeError> parse_line_series(std::span<const Value> args);

// X and Y of one series on the host, of equal length.
qv::Result<std::pair<std::vector<double>, std::vector<double>>, RuntimeError> line_series_host_data(
    const LineSeries& series);

// X of a lone Y: the column 1..n with n the element count of Y (a device array's dimension
// product); at least [1] unless `allow_empty`. Y that is no tensor fails with "<builtin>: " and the
// conversion message.
qv::Result<PlotInput, RuntimeError> index_x_for(const Value& y, std::string_view builtin, bool allow_empty = false);

// X and Y on the host (device arrays gathered), of equal length.
qv::Result<std::pair<std::vector<double>, std::vector<double>>, RuntimeError> host_xy_data(
    const PlotInput& x, const PlotInput& y, std::string_view builtin);

struct XyzVectors {
    std::vector<double> x, y, z;
};
// The element data of three tensors of one 3-D series, of equal counts (shapes are not compared).
qv::Result<XyzVectors, RuntimeError> parse_xyz_inputs(Tensor x, Tensor y, Tensor z, std::string_view name);

// The marker of a plot record for a parsed marker in the series colour; none without a marker.
std::optional<marvex_plot::plots::MarkerStyle> marker_style_from_spec(const std::optional<ParsedMarker>& marker,
                                                                      Rgba series_color);

// The default theme's series colour of index i.
Rgba default_series_color(std::uint64_t i);

}  // namespace marvex_runtime::builtins::plotting
