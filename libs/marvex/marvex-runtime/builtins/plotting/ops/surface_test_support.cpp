/*
 * Reads results back for the surface and patch tests. Plot records are copied out of a figure,
 * filtered by type and kept in plot order, so a test can index them. Colours are counted by a
 * Python script whose two numbers travel through a text file beside the image.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/surface_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {

namespace {

template <class T>
std::vector<T> records_of(std::uint32_t figure) {
    std::vector<T> out;
    for (const auto& e : figure_copy(figure).plots)
        if (auto* r = e.as<T>()) out.push_back(*r);
    return out;
}

}  // namespace

std::vector<marvex_plot::plots::SurfacePlot> surfaces_of(std::uint32_t figure) {
    return records_of<marvex_plot::plots::SurfacePlot>(figure);
}

std::vector<marvex_plot::plots::PatchPlot> patches_of(std::uint32_t figure) {
    return records_of<marvex_plot::plots::PatchPlot>(figure);
}

DominantColours dominant_colours(const std::filesystem::path& png) {
    const auto out = png.parent_path() / "colours.txt";
    const std::string script =
        "from PIL import Image; px = list(Image.open('" + png.string() +
        "').convert('RGB').getdata()); "
        "print(sum(1 for r, g, b in px if r > g + 60 and r > b + 60), "
        "sum(1 for r, g, b in px if b > r + 60 and b > g + 60))";
    const std::string cmd = "/usr/bin/python3 -c \"" + script + "\" > '" + out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // If the script fails, the shell still leaves an empty file, the reads below change nothing
    // and both counts stay -1.
    DominantColours c;
    std::ifstream in(out);
    in >> c.red >> c.blue;
    std::filesystem::remove(out);
    return c;
}

}  // namespace marvex_runtime::testing::plot_ops
