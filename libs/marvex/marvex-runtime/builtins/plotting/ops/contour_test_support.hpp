// Shared pieces of the contour and image tests: the records of a figure and small grids.
#pragma once

#include <cstdint>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-plot/plots/contour.hpp"
#include "marvex/marvex-plot/plots/plot_element.hpp"

namespace marvex_runtime::testing::plot_ops {

std::vector<marvex_plot::plots::ContourPlot> contours_of(std::uint32_t figure);
std::vector<marvex_plot::plots::ContourFillPlot> fills_of(std::uint32_t figure);
// The element kinds of a figure in order: 'c' contour, 'f' filled contour, 's' surface, '?' other.
std::string element_kinds(std::uint32_t figure);
// A rows-by-cols matrix from its values in column-major order.
marvex_builtins::Value grid(std::vector<double> col_major, std::uint64_t rows, std::uint64_t cols);
// Z(i, j) = i + 2 j on a rows-by-cols grid (i, j from 0): a tilted plane.
marvex_builtins::Value plane(std::uint64_t rows, std::uint64_t cols);

}  // namespace marvex_runtime::testing::plot_ops
