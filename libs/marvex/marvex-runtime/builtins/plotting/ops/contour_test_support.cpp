/*
 * Gives the plotting tests a way to read back what a figure holds, by picking the elements of one
 * record type out of a copy of it or spelling its element order as a string, and to build small
 * matrices as call arguments.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/contour_test_support.hpp"

#include <string>

#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {

namespace {

// Keeps figure order and skips elements of other types. The records are copied out, so the result
// stays usable after the figure copy is gone.
template <class T>
std::vector<T> records(std::uint32_t figure) {
    std::vector<T> out;
    for (const auto& e : figure_copy(figure).plots)
        if (const auto* r = std::get_if<T>(&e.record)) out.push_back(*r);
    return out;
}

}  // namespace

std::vector<marvex_plot::plots::ContourPlot> contours_of(std::uint32_t figure) {
    return records<marvex_plot::plots::ContourPlot>(figure);
}

std::vector<marvex_plot::plots::ContourFillPlot> fills_of(std::uint32_t figure) {
    return records<marvex_plot::plots::ContourFillPlot>(figure);
}

std::string element_kinds(std::uint32_t figure) {
    std::string out;
    for (const auto& e : figure_copy(figure).plots) {
        if (std::holds_alternative<marvex_plot::plots::ContourPlot>(e.record)) out += 'c';
        else if (std::holds_alternative<marvex_plot::plots::ContourFillPlot>(e.record)) out += 'f';
        else if (std::holds_alternative<marvex_plot::plots::SurfacePlot>(e.record)) out += 's';
        else out += '?';
    }
    return out;
}

// The tensor is taken from the result without a check first, so callers must pass exactly rows *
// cols values.
marvex_builtins::Value grid(std::vector<double> col_major, std::uint64_t rows, std::uint64_t cols) {
    return Value(make_tensor_2d(std::move(col_major), rows, cols).value());
}

marvex_builtins::Value plane(std::uint64_t rows, std::uint64_t cols) {
    std::vector<double> z;
    // Columns form the outer loop so that rows vary fastest, as grid() expects; plane(2, 4) comes
    // out as 0, 1, 2, up to 7.
    for (std::uint64_t j = 0; j < cols; ++j)
        for (std::uint64_t i = 0; i < rows; ++i) z.push_back(static_cast<double>(i + 2 * j));
    return grid(std::move(z), rows, cols);
}

}  // namespace marvex_runtime::testing::plot_ops
