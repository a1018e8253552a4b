// Shared pieces of the chart tests: the records of one kind in figure 1, and the check that a
// failed call left the figure as it was.
#pragma once

#include <vector>

#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {

// The elements of figure 1 of kind T, in figure order.
template <class T>
std::vector<T> records_of() {
    std::vector<T> out;
    for (const auto& e : figure_copy(1).plots)
        if (auto* r = e.as<T>()) out.push_back(*r);
    return out;
}

// A line on the current axes, then each failing call must leave the figure's elements and
// revision as they were.
class UnchangedFigure {
public:
    UnchangedFigure();
    // Expects the call to fail with the message and identifier (nullptr: none) and the figure
    // to be unchanged.
    void expect(std::string_view label, std::string_view name, std::initializer_list<Value> args,
                std::string_view message, const char* identifier) const;

private:
    std::uint64_t revision_;
    std::size_t elements_;
};

Value column(std::vector<double> values);
// The numbers of a successful call's result (a number or a tensor); output k of an output list.
std::vector<double> numbers_of(const BuiltinResult& r, std::size_t k = 0);
// The number of plot-object handles in the registry.
std::size_t plotting_handles();
// Prints figure 1 to a PNG in a fresh temporary folder and counts, with Pillow, the pixels near
// the colour (each channel within 40 of the 0..255 value).
std::size_t printed_pixels_near(std::array<int, 3> rgb);
// 0, 1, ..., n - 1 scaled by `step`, as a row.
Value ramp(std::size_t n, double step = 1.0);
Value matrix_of(std::vector<double> col_major, std::uint64_t rows, std::uint64_t cols);

}  // namespace marvex_runtime::testing::plot_ops
