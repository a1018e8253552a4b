// Shared pieces of the figure and axes command tests: a fresh registry, registry reads and value
// shorthands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {

// Empties the plot registry (figures, handles, counters) for the test body.
class FreshRegistry : public ::testing::Test {
protected:
    void SetUp() override;
};

Value row(std::vector<double> values);
Value num(double x);
Value cell_row(std::vector<Value> values);
Value string_row(std::vector<std::string> texts);
// The number a successful call gave; NaN on a failure (the test fails).
double number_of(const BuiltinResult& r);
std::vector<double> elements_of(const BuiltinResult& r);

// Copies of registry state.
marvex_plot::plots::Figure figure_copy(std::uint32_t h);
// Axes i of a figure: a reference into it, so a temporary figure (one that would be gone before the
// reference is read) is refused; keep the copy in a local.
const marvex_plot::plots::AxesMetadata& axes_of(const marvex_plot::plots::Figure& f, std::uint64_t i);
const marvex_plot::plots::AxesMetadata& axes_of(const marvex_plot::plots::Figure&& f, std::uint64_t i) = delete;
std::uint64_t revision_of(std::uint32_t h);
std::uint64_t current_axes_of(std::uint32_t h);
bool figure_open(std::uint32_t h);
// Whether a plot-object number is in the handle table.
bool plot_handle_live(double number);
std::uint32_t current_figure();
// Places one line element on the current axes (or on `axes`) through the placement frame; its handle.
double place_test_line(std::uint64_t points = 3);
// Places one element of the given kind on the current axes; its handle.
double place_element(builtins::plotting::PlotObjectKind kind, marvex_plot::plots::PlotElement element,
                     std::variant<std::monostate, builtins::plotting::HistogramData, builtins::plotting::HeatmapData>
                         kind_data = {});
// Places a small sample object of the kind (text objects through the text builtin); its handle.
double place_sample(builtins::plotting::PlotObjectKind kind);
// The render data of the visible elements of figure h, in figure order.
std::vector<marvex_plot::core::RenderData> render_data_of(std::uint32_t h);
// The field names of a struct result, in order; the text of a string result.
std::vector<std::string> field_names(const BuiltinResult& r);
std::string text_of(const BuiltinResult& r);
// The value of a successful call; an empty matrix on a failure (the test fails).
Value value_of(const BuiltinResult& r);
// get(h, name) and set(h, name, value).
BuiltinResult get_of(double h, std::string_view name);
BuiltinResult set_of(double h, std::string_view name, const Value& value);

}  // namespace marvex_runtime::testing::plot_ops
