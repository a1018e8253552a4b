// Figures printed on the GPU export and on the software painter for the tests of what a print shows:
// each PNG is kept for a look under the build tree's figure-artefacts folder, one folder per test, and
// is read back as pixels (libpng) or measured by printed_figure_probe.py (Debian's python3 with Pillow
// and numpy), beside the layout of the figure it was drawn from.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-plot/export/figure_layout.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {

using Pixel = std::array<std::uint8_t, 4>;
using marvex_plot::core::PixelRect;

// <build tree>/figure-artefacts/<relative>, made when missing; the build tree is the nearest folder
// above the test program that holds a CMake cache.
std::filesystem::path figure_artefacts(const std::filesystem::path& relative);

// The layout a print of the current figure at that size is drawn from (laid out from a copy).
marvex_plot::export_::FigureLayout print_layout(std::uint32_t width = 800, std::uint32_t height = 600);

struct Printed {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    // The current figure's layout at the print's size.
    marvex_plot::export_::FigureLayout layout;

    Pixel at(std::int64_t x, std::int64_t y) const;
    // Pixels of the rectangle (clipped to the image) that satisfy a test.
    template <class Test>
    std::size_t count(const PixelRect& r, Test&& test) const {
        std::size_t n = 0;
        for (std::int64_t y = r.y; y < std::int64_t{r.y} + r.height && y < height; ++y)
            for (std::int64_t x = r.x; x < std::int64_t{r.x} + r.width && x < width; ++x) n += test(at(x, y));
        return n;
    }
    // Light grey glyph pixels (titles, labels, tick labels) in the rectangle.
    std::size_t ink(const PixelRect& r) const;
};

// A printed PNG read back, with the layout of the current figure at its size.
Printed read_printed(const std::string& path);

bool is_ink(const Pixel& p);
// Within `tolerance` of the colour in each of R, G and B.
bool near_colour(const Pixel& p, const Pixel& colour, int tolerance = 24);
// A colour as the export writes it, opaque; the same of a packed RGBA8 colour.
Pixel pixel_of(const marvex_plot::core::Rgba& colour);
Pixel packed_pixel(std::uint32_t packed_rgba8);

// A colormap's colour at t, as the export writes it.
Pixel colormap_pixel(const marvex_plot::core::ColorMap& map, double t);
// Runs `draw` with the current axes' colour settings, colormap(name) when a name is given and
// caxis(limits) when limits are given: made first, with hold on, or after the drawing.
void draw_with_colour_settings(const char* colormap, std::optional<std::pair<double, double>> limits,
                               bool settings_first, const std::function<void()>& draw);
// Expects the colour bar's strip to show its colormap at t's place along it (kept inside its ends).
void expect_bar_shows(const Printed& p, const marvex_plot::export_::Colorbar& bar, double t);

// The probe's "key=v,v,..." lines.
using Measures = std::map<std::string, std::vector<double>>;
// Runs printed_figure_probe.py with its arguments: its measures, or none (and the test fails) when it
// does not run.
Measures probe_png(const std::vector<std::string>& args);
// The first value of a measure, NaN when absent.
double first_of(const Measures& m, const std::string& key);

// Texts of probe arguments: a colour "r,g,b" (of a pixel, of a colour as the export writes it, of a
// packed RGBA8 colour); a pixel position "x,y"; a box "left,top,right,bottom" shrunk by `inset` pixels
// on every side.
std::string colour_text(const Pixel& p);
std::string rgb_arg(const marvex_plot::core::Rgba& colour);
std::string packed_arg(std::uint32_t packed_rgba8);
std::string pixel_arg(double x, double y);
std::string box_arg(const marvex_plot::core::PixelRect& box, std::uint32_t inset);
// A colour of a measure ("r,g,b" values) against an expected one: the largest channel difference.
double colour_distance(const std::vector<double>& measured, const marvex_plot::core::Rgba& expected);

// The parameter says whether the software painter draws (the GPU export reports no adapter); each test
// keeps its prints in figure-artefacts/<suite>/<test>.
class PrintedFigure : public FreshRegistry, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override;
    void TearDown() override;
    // Prints the current figure at 800 x 600 as <name>.png in the test's folder; the file's path.
    std::string print_png(const std::string& name);
    std::filesystem::path dir_;
};

// Tests that read the print's pixels.
class PrintLayout : public PrintedFigure {
protected:
    Printed print(const std::string& name) { return read_printed(print_png(name)); }
};

// Tests that measure the print with the probe.
class PrintedData : public PrintedFigure {
protected:
    std::string print(const std::string& name) { return print_png(name); }
};

// Both export paths, named for the tests.
inline const auto kBothPaths = ::testing::Values(false, true);
std::string export_path_name(const ::testing::TestParamInfo<bool>& info);

// An M x N matrix from its rows.
Value rows_matrix(const std::vector<std::vector<double>>& rows);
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

// The pixel of a data point in a 3-D axes of the layout; (NaN, NaN) when it does not project.
std::array<float, 2> projected(const marvex_plot::export_::AxesLayout& axes, const marvex_plot::core::Vec3& p);

// The first palette colour of held lines, as printed.
inline constexpr Pixel kFirstLine{89, 198, 122, 255};

}  // namespace marvex_runtime::testing::plot_ops
