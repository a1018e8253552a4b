// An export works on a copy of its figure: the copy shares a line's points and a surface's grids with the
// original rather than holding them twice, and a write to either leaves the other as it was.
#include <gtest/gtest.h>

#include <vector>

#include "marvex/marvex-plot/plots/figure.hpp"
#include "marvex/marvex-plot/plots/line.hpp"
#include "marvex/marvex-plot/plots/surface.hpp"

namespace marvex_plot {
namespace {

std::vector<std::vector<double>> ramp(std::size_t nx, std::size_t ny) {
    std::vector<std::vector<double>> z(nx, std::vector<double>(ny));
    for (std::size_t u = 0; u < nx; ++u)
        for (std::size_t j = 0; j < ny; ++j) z[u][j] = static_cast<double>(u * ny + j);
    return z;
}

TEST(FigureCopy, SharesLinePointsUntilOneIsWritten) {
    plots::Figure original;
    original.add_plot(plots::LinePlot::create({1, 2, 3}, {4, 5, 6}).value(), 0);
    plots::Figure copy = original;
    auto* a = original.plots[0].as<plots::LinePlot>();
    auto* b = copy.plots[0].as<plots::LinePlot>();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->x_data.data(), b->x_data.data()) << "the points are not copied";
    EXPECT_EQ(a->y_data.data(), b->y_data.data());
    b->x_data.mut()[0] = 10;  // as a log axis maps the copy's points
    EXPECT_EQ(a->x_data, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(b->x_data, (std::vector<double>{10, 2, 3}));
    EXPECT_EQ(a->y_data.data(), b->y_data.data()) << "the other list stays shared";
    a->y_data.clear();
    EXPECT_TRUE(a->y_data.empty());
    EXPECT_EQ(b->y_data, (std::vector<double>{4, 5, 6}));
}

TEST(FigureCopy, SharesSurfaceGridsWithTheOriginal) {
    plots::Figure original;
    auto s = plots::SurfacePlot::create({1, 2, 3}, {1, 2}, ramp(3, 2)).value();
    s.with_color_grid({{{1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 0, 1, 1}, {1, 1, 1, 1}}, {{0, 0, 0, 1}, {1, 0, 1, 1}}});
    original.add_plot(std::move(s), 0);

    const plots::Figure copy = original;
    const auto* a = original.plots[0].as<plots::SurfacePlot>();
    const auto* b = copy.plots[0].as<plots::SurfacePlot>();
    ASSERT_TRUE(a && b && a->z_data && b->z_data && a->color_grid && b->color_grid);
    EXPECT_EQ(&*a->z_data, &*b->z_data) << "the heights are not copied";
    EXPECT_EQ(&*a->color_grid, &*b->color_grid) << "nor the colours";
    EXPECT_EQ((*b->z_data)[2][1], 5.0);
}

// Shared values compare by what they hold: a grid set anew equals one of the same values, and an empty
// one equals only an empty one.
TEST(FigureCopy, SharedGridsCompareByValue) {
    using Grid = plots::SharedValue<std::vector<std::vector<double>>>;
    const Grid a = ramp(2, 2), b = ramp(2, 2), c = ramp(2, 3), none;
    EXPECT_NE(&*a, &*b);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a == none);
    EXPECT_TRUE(none == Grid{});
}

}  // namespace
}  // namespace marvex_plot
