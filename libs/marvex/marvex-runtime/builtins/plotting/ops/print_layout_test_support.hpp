// Printed figures for the tests of their axes, texts and legends: print on the GPU export or the
// software painter, the PNG read back, the layout of the same figure beside it, and pixel measures. The
// PNGs are kept for a look under the build tree's figure-artefacts folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "marvex/marvex-plot/export/figure_layout.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {

using Pixel = std::array<std::uint8_t, 4>;
using marvex_plot::core::PixelRect;

struct Printed {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    // The current figure's layout at the print's size (laid out from a copy).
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

bool is_ink(const Pixel& p);
// Within `tolerance` of the colour in each of R, G and B.
bool near_colour(const Pixel& p, const Pixel& colour, int tolerance = 24);
// A colour as the export writes it, opaque; the same of a packed RGBA8 colour.
Pixel pixel_of(const marvex_plot::core::Rgba& colour);
Pixel packed_pixel(std::uint32_t packed_rgba8);

// Prints the current figure (800 x 600) with the software painter or the GPU export as
// <figure-artefacts>/<name>_<sw|gpu>.png and reads it back.
Printed print_current(const std::string& name, bool software);

// Both paths, as the parameter of a test suite.
class PrintLayout : public FreshRegistry, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override;
    Printed print(const std::string& name) { return print_current(name, GetParam()); }
};

// The first palette colour of held lines, as printed.
inline constexpr Pixel kFirstLine{89, 198, 122, 255};

}  // namespace marvex_runtime::testing::plot_ops
