// Theme colours and the series palette.
#pragma once

#include <cstdint>
#include <vector>

#include "marvex/marvex-plot/styling/config.hpp"

namespace marvex_plot::styling {

class PlotTheme {
public:
    PlotTheme(core::Rgba background, core::Rgba text, core::Rgba accent, core::Rgba grid, core::Rgba axis,
              std::vector<core::Rgba> palette);

    core::Rgba background_color() const { return background_; }
    core::Rgba text_color() const { return text_; }
    core::Rgba accent_color() const { return accent_; }
    core::Rgba grid_color() const { return grid_; }
    core::Rgba axis_color() const { return axis_; }
    // Palette entry i mod its length; grey for an empty palette.
    core::Rgba series_color(std::uint64_t i) const;

private:
    core::Rgba background_, text_, accent_, grid_, axis_;
    std::vector<core::Rgba> palette_;
};

}  // namespace marvex_plot::styling
