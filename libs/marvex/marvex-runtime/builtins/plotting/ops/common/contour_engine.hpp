// The contour engine of contour, contour3, contourf, meshc and surfc: level selection, the line
// colour table, marching squares over a height grid, and the filled bands of contourf. Every message
// starts with the calling builtin's name and ": " and carries no identifier.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_plot::plots {
struct ContourPlot;
struct ContourFillPlot;
}  // namespace marvex_plot::plots

namespace marvex_runtime::builtins::plotting {

using marvex_builtins::RuntimeError;
using marvex_plot::core::ColorMap;
using marvex_plot::core::Rgba;
using marvex_plot::core::Vertex;

struct ContourLevelSpec {
    struct Auto {};
    struct Count {
        std::uint64_t n = 0;
    };
    struct Values {
        std::vector<double> values;
    };
    struct Step {
        float step = 0.0f;
    };
    std::variant<Auto, Count, Values, Step> spec;

    bool is_auto() const { return std::holds_alternative<Auto>(spec); }
};

struct ContourColorSpec {
    struct Auto {};
    struct Fixed {
        Rgba color{};
    };
    struct None {};
    std::variant<Auto, Fixed, None> spec;

    bool is_none() const { return std::holds_alternative<None>(spec); }
};

// A height grid read in place: g[i][j] (i along x, j along y) is data[i * x_stride + j * y_stride].
// Z's column-major data with one grid row per row of Z has strides (1, rows); a grid whose rows
// follow Z's columns (surfaces, transposed meshgrid input) has strides (rows, 1).
struct ContourGrid {
    const double* data = nullptr;
    std::uint64_t nx = 0, ny = 0;
    std::uint64_t x_stride = 1, y_stride = 0;

    double at(std::uint64_t i, std::uint64_t j) const { return data[i * x_stride + j * y_stride]; }
};

// Lowest and highest finite value as 32-bit floats; "unable to determine data range" without one.
qv::Result<std::pair<float, float>, RuntimeError> contour_value_range(std::string_view builtin,
                                                                      const ContourGrid& grid);
qv::Result<std::vector<float>, RuntimeError> resolve_contour_levels(const ContourLevelSpec& spec,
                                                                    std::string_view builtin, float zmin,
                                                                    float zmax);
// n levels from zmin to zmax in 32-bit steps; [zmin] for n < 2 or a range flatter than 2^-23.
std::vector<float> evenly_spaced_levels(std::uint64_t n, float zmin, float zmax);
// 512 colormap samples for automatic colours, the one colour of a fixed spec, clear for none.
std::vector<Rgba> contour_color_table(const ContourColorSpec& spec, const ColorMap& map);
// The colour of level k of n: by rank along the table for automatic colours.
Rgba contour_level_color(const ContourColorSpec& spec, std::span<const Rgba> table, std::size_t k,
                         std::size_t n);
// The levels that automatic line colours run over (the first and the last); none for a fixed colour.
std::optional<std::pair<double, double>> level_color_range(const ContourColorSpec& spec,
                                                           std::span<const float> levels);
// n colours of the map at t = k / (n - 1), with the given alpha.
std::vector<Rgba> sample_colormap(std::size_t n, const ColorMap& map, float alpha);

struct ContourLineRequest {
    std::string_view builtin;
    std::span<const double> x, y;  // nx and ny values
    ContourGrid grid;
    ColorMap colormap;
    float base_z = 0.0f;
    const ContourLevelSpec* levels = nullptr;
    const ContourColorSpec* color = nullptr;
    bool level_z = false;  // vertices at their level's height rather than base_z
};

// Marching squares into a line list labelled "Contours", line width 1.
qv::Result<marvex_plot::plots::ContourPlot, RuntimeError> build_contour_plot_host(const ContourLineRequest& request);

// The levels of contourf: at least two (a single level widens to [zmin, zmax], or zmin + 1 when flat).
qv::Result<std::vector<float>, RuntimeError> fill_contour_levels(std::string_view builtin,
                                                                 const ContourLevelSpec& spec, float zmin,
                                                                 float zmax);
// Parula with max(L - 1, 2) entries at alpha 0.95.
std::vector<Rgba> contour_fill_color_table(std::size_t level_count);
// Each cell's two triangles clipped to every band [level b, level b+1) (the last band closed),
// fanned into triangles at z = 0.
std::vector<Vertex> build_contour_fill_vertices(std::span<const double> x, std::span<const double> y,
                                                const ContourGrid& grid, std::span<const float> levels,
                                                std::span<const Rgba> colors);
// The filled element of contourf: the bands, labelled "Filled Contours", bounds at z = 0.
qv::Result<marvex_plot::plots::ContourFillPlot, RuntimeError> build_contour_fill_host(
    std::string_view builtin, std::span<const double> x, std::span<const double> y, const ContourGrid& grid,
    const ContourLevelSpec& spec);

// Extremes of the values as 32-bit floats, NaN skipped (+inf, -inf when none).
std::pair<float, float> axis_value_range(std::span<const double> values);

}  // namespace marvex_runtime::builtins::plotting
