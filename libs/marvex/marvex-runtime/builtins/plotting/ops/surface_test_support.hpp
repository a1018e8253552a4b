// Shared pieces of the surface and patch tests: the records of a figure and the colours of a PNG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "marvex/marvex-plot/plots/patch.hpp"
#include "marvex/marvex-plot/plots/surface.hpp"

namespace marvex_runtime::testing::plot_ops {

std::vector<marvex_plot::plots::SurfacePlot> surfaces_of(std::uint32_t figure);
std::vector<marvex_plot::plots::PatchPlot> patches_of(std::uint32_t figure);

// Pixels whose red (or blue) channel exceeds both others by more than 60, counted by Pillow.
struct DominantColours {
    int red = -1, blue = -1;
};
DominantColours dominant_colours(const std::filesystem::path& png);

}  // namespace marvex_runtime::testing::plot_ops
