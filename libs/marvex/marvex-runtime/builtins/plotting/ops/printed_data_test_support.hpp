// Figures printed on both export paths for the tests of what their data show: each PNG is kept under
// <build>/plot-artefacts/<suite>/<test> for a look, and measured by printed_data_probe.py (Pillow and
// numpy); the layout of the print (plot boxes, ranges, colour bars) is read from the figure itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "marvex/marvex-plot/export/figure_layout.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {

// The probe's "key=v,v,..." lines.
using Measures = std::map<std::string, std::vector<double>>;

// Runs a PNG probe of this folder (Debian's python3) with its arguments: its "key=v,v,..." lines, or
// none (and the test fails) when it does not run.
Measures run_png_probe(const std::string& script, const std::vector<std::string>& args);
// printed_data_probe.py.
Measures probe_png(const std::vector<std::string>& args);
// The first value of a measure, NaN when absent.
double first_of(const Measures& m, const std::string& key);

// An M x N matrix from its rows.
Value rows_matrix(const std::vector<std::vector<double>>& rows);

// The parameter says whether the software painter draws (the GPU export reports no adapter).
class PrintedData : public FreshRegistry, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override;
    void TearDown() override;
    // Prints the current figure at 800 x 600 into the test's artefacts; the file's path.
    std::string print(const std::string& name);
    std::filesystem::path dir_;
};

// The layout that such a print of the current figure is drawn from.
marvex_plot::export_::FigureLayout print_layout();

// n values from `first` on, `step` apart.
std::vector<double> steps(double first, double step, int n);

// A copy of the current figure's first record of kind R.
template <class R>
R first_record() {
    for (const auto& e : figure_copy(current_figure()).plots)
        if (const R* r = e.as<R>()) return *r;
    ADD_FAILURE() << "no record of the kind";
    return R{};
}

// Both export paths, named for the tests.
inline const auto kBothPaths = ::testing::Values(false, true);
std::string export_path_name(const ::testing::TestParamInfo<bool>& info);

// Texts of probe arguments: a pixel position "x,y"; a colour "r,g,b" as the export writes it; a box
// "left,top,right,bottom" shrunk by `inset` pixels on every side.
std::string pixel_arg(double x, double y);
std::string rgb_arg(const marvex_plot::core::Rgba& colour);
std::string packed_arg(std::uint32_t packed_rgba8);
std::string box_arg(const marvex_plot::core::PixelRect& box, std::uint32_t inset);
// A colour of a measure ("r,g,b" values) against an expected one: the largest channel difference.
double colour_distance(const std::vector<double>& measured, const marvex_plot::core::Rgba& expected);

// The pixel of a data point in a 3-D axes of the layout; (NaN, NaN) when it does not project.
std::array<float, 2> projected(const marvex_plot::export_::AxesLayout& axes, const marvex_plot::core::Vec3& p);

}  // namespace marvex_runtime::testing::plot_ops
