// The contour engine on its own: level selection, the colour table, marching squares on planes,
// saddles, NaN cells and flat grids, and the filled bands' coverage of each cell.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-plot/plots/contour.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_engine.hpp"

namespace marvex_runtime::builtins::plotting {
namespace {

using marvex_plot::core::ColorMapKind;
using marvex_plot::plots::ContourPlot;
using Levels = std::vector<float>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// These three helpers each select one alternative of the level specification; a
// default-constructed specification, written {} in the tests, leaves the choice of levels to the
// engine.
ContourLevelSpec count(std::uint64_t n) { return {ContourLevelSpec::Count{n}}; }
ContourLevelSpec values(std::vector<double> v) { return {ContourLevelSpec::Values{std::move(v)}}; }
ContourLevelSpec step(float s) { return {ContourLevelSpec::Step{s}}; }

// Turns either outcome into one string, the levels or the error message, so a single table can
// hold both kinds of case. std::to_string prints six decimals, so differences smaller than that do
// not show in the expected text.
std::string levels_text(const ContourLevelSpec& spec, float lo, float hi) {
    auto r = resolve_contour_levels(spec, "contour", lo, hi);
    if (!r) return r.error().message;
    std::string out;
    for (float v : *r) out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
}

TEST(ContourEngineTest, LevelSelection) {
    // A count spaces levels evenly with both ends included: 3 over 1 to 4 gives steps of 1.5. A
    // step starts at the minimum and ends with the maximum even when it is off the step, so 0.3
    // over 0 to 1 ends 0.9, 1.0. On the flat range 5 to 5 a step gives 5 and 6. Explicit values
    // are compared as doubles, so 1 and 1 + 1e-12 count as increasing although both print as
    // 1.000000.
    const struct {
        ContourLevelSpec spec;
        float lo, hi;
        const char* expected;
    } cases[] = {
        {{}, 0, 9, "0.000000 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 9.000000"},
        {{}, 3, 3, "3.000000"},
        {count(1), 0, 9, "0.000000"},
        {count(3), 1, 4, "1.000000 2.500000 4.000000"},
        {count(0), 0, 1, "contour: level count must be positive"},
        {step(0.3f), 0, 1, "0.000000 0.300000 0.600000 0.900000 1.000000"},
        {step(5), 0, 1, "0.000000 1.000000"},
        {step(2), 5, 5, "5.000000 6.000000"},
        {step(0), 0, 1, "contour: LevelStep must be a positive, finite number"},
        {step(-1), 0, 1, "contour: LevelStep must be a positive, finite number"},
        {step(1e-30f), 0, 1, "contour: too many contour levels (at most 1000000)"},
        {values({1, 1}), 0, 1, "contour: level values must be strictly increasing"},
        {values({1, kNaN}), 0, 1, "contour: level values must be finite"},
        {values({kNaN, 0}), 0, 1, "contour: level values must be finite"},
        {values({}), 0, 1, "contour: level vector must contain at least one value"},
        {values({1, 1 + 1e-12}), 0, 1, "1.000000 1.000000"},
        {count(UINT64_MAX), 0, 1, "contour: too many contour levels (at most 1000000)"},
    };
    // The expected text is repeated as the failure message to show which row failed.
    for (const auto& c : cases) EXPECT_EQ(levels_text(c.spec, c.lo, c.hi), c.expected) << c.expected;
}

// A filled band needs two levels. One level at 1 over 1 to 4 gains the maximum 4 as its upper
// edge; on a flat range of 2 the upper edge is 2 + 1 = 3. Three levels are left as they are.
TEST(ContourEngineTest, FillLevelsWidenASingleLevel) {
    EXPECT_EQ(*fill_contour_levels("contourf", count(1), 1, 4), (Levels{1, 4}));
    EXPECT_EQ(*fill_contour_levels("contourf", {}, 2, 2), (Levels{2, 3}));
    EXPECT_EQ(*fill_contour_levels("contourf", count(3), 1, 4), (Levels{1, 2.5f, 4}));
}

// A request over a grid of nx rows (x values 0, 1, ...) and ny columns given row by row.
struct Fixture {
    std::vector<double> x, y, data;  // data column-major: g[i][j] = data[i + j * nx]
    ContourLevelSpec levels;
    ContourColorSpec color;

    // The grid strides are 1 along x and nx along y, matching the layout of data. The request
    // refers to g and to the fixture's members, all of which outlive the call.
    qv::Result<ContourPlot, RuntimeError> build(bool level_z = false, float base_z = 0.0f) const {
        const ContourGrid g{data.data(), x.size(), y.size(), 1, x.size()};
        return build_contour_plot_host({.builtin = "contour", .x = x, .y = y, .grid = g,
                                        .colormap = ColorMap(ColorMapKind::Parula), .base_z = base_z,
                                        .levels = &levels, .color = &color, .level_z = level_z});
    }
};

// Keeps the emission order, in which each consecutive pair is one segment, and drops height and
// colour.
std::vector<std::array<float, 2>> points(const ContourPlot& p) {
    std::vector<std::array<float, 2>> out;
    for (const auto& v : *p.cached_vertices) out.push_back({v.position[0], v.position[1]});
    return out;
}

TEST(ContourEngineTest, PlaneGivesOneSegmentPerCrossedCell) {
    // g[i][j] = i over x = 0, 1, 2 and y = 0, 1: each level crosses one column of cells.
    const Fixture f{{0, 1, 2}, {0, 1}, {0, 1, 2, 0, 1, 2}, values({0.5, 1.5}), {}};
    const ContourPlot p = *f.build();
    using P = std::array<float, 2>;
    // Level 0.5 lies halfway between x = 0 and 1, and 1.5 halfway between 1 and 2. Segments come
    // out level by level, so the first two points belong to 0.5.
    EXPECT_EQ(points(p), (std::vector<P>{{0.5f, 0}, {0.5f, 1}, {1.5f, 0}, {1.5f, 1}}));
    EXPECT_EQ(p.label, "Contours");
    EXPECT_EQ(p.line_width, 1.0f);
    for (const auto& v : *p.cached_vertices) {
        EXPECT_EQ(v.position[2], 0.0f);
        EXPECT_EQ(v.normal, (marvex_plot::core::Vec3{0, 0, 1}));
    }
    // Two levels by rank: the colormap's two ends.
    const auto ends = sample_colormap(2, ColorMap(ColorMapKind::Parula), 1.0f);
    EXPECT_EQ((*p.cached_vertices)[0].color, ends[0]);
    EXPECT_EQ((*p.cached_vertices)[3].color, ends[1]);
    // The bounds cover the whole grid, x from 0 to 2, and not just the lines, which reach only
    // from 0.5 to 1.5.
    EXPECT_EQ(p.bounds->min, (marvex_plot::core::Vec3{0, 0, 0}));
    EXPECT_EQ(p.bounds->max, (marvex_plot::core::Vec3{2, 1, 0}));
}

TEST(ContourEngineTest, LevelHeightsAndBaseHeight) {
    const Fixture f{{0, 1, 2}, {0, 1}, {0, 1, 2, 0, 1, 2}, values({0.5, 1.5}), {}};
    const ContourPlot lifted = *f.build(true);
    // Each level has one segment here, so vertices 0 and 1 lie on level 0.5 and vertices 2 and 3
    // on level 1.5.
    EXPECT_EQ((*lifted.cached_vertices)[0].position[2], 0.5f);
    EXPECT_EQ((*lifted.cached_vertices)[2].position[2], 1.5f);
    EXPECT_EQ(lifted.bounds->min[2], 0.0f) << "the data range, not the level range";
    EXPECT_EQ(lifted.bounds->max[2], 2.0f);
    // Without level heights, the base height replaces z for every vertex and for both ends of the
    // bounds, so the data range no longer matters.
    const ContourPlot flat = *f.build(false, -3.0f);
    for (const auto& v : *flat.cached_vertices) EXPECT_EQ(v.position[2], -3.0f);
    EXPECT_EQ(flat.bounds->min[2], -3.0f);
    EXPECT_EQ(flat.bounds->max[2], -3.0f);
}

TEST(ContourEngineTest, SaddlesSplitByTheirCase) {
    using P = std::array<float, 2>;
    // z00 = 0, z10 = 1, z11 = 0, z01 = 1: case 10, q = 0, segments 3->0 then 1->2.
    const Fixture ten{{0, 1}, {0, 1}, {0, 1, 1, 0}, values({0.5}), {}};
    // Corners z00, z10, z11 and z01 weigh 1, 2, 4 and 8, so the two high corners give 2 + 8 = 10.
    // Edges 0 to 3 run bottom, right, top, left: 3->0 goes from (0, 0.5) to (0.5, 0).
    EXPECT_EQ(points(*ten.build()), (std::vector<P>{{0, 0.5f}, {0.5f, 0}, {1, 0.5f}, {0.5f, 1}}));
    // The mirror: case 5, q = 0, segments 3->2 then 0->1.
    const Fixture five{{0, 1}, {0, 1}, {1, 0, 0, 1}, values({0.5}), {}};
    // Here z00 and z11 are high, giving 1 + 4 = 5. The crossing points are the same four as in
    // case 10; only their pairing and order differ.
    EXPECT_EQ(points(*five.build()), (std::vector<P>{{0, 0.5f}, {0.5f, 1}, {0.5f, 0}, {1, 0.5f}}));
    // A clear positive q on case 10 takes the 5-like split.
    const Fixture strong{{0, 1}, {0, 1}, {0.4, 1, 1, 0.4}, values({0.5}), {}};
    // Either pairing of a saddle yields two segments, hence four points.
    EXPECT_EQ(points(*strong.build()).size(), 4u);
}

TEST(ContourEngineTest, NanCellsAndFlatGrids) {
    // The NaN sits at x = 2, y = 0, a corner of the second cell only. The build still succeeds, so
    // one NaN does not spoil the data range.
    const Fixture nan{{0, 1, 2}, {0, 1}, {0, 1, kNaN, 0, 1, 2}, values({0.5, 1.5}), {}};
    const ContourPlot p = *nan.build();
    // Level 0.5 crosses both cells (the second one towards its NaN corner), 1.5 only the second.
    ASSERT_EQ(p.cached_vertices->size(), 6u);
    // The first cell has no NaN corner and gives an ordinary vertical segment at x = 0.5.
    EXPECT_EQ((*p.cached_vertices)[0].position[0], 0.5f);
    EXPECT_EQ((*p.cached_vertices)[1].position[0], 0.5f);
    EXPECT_TRUE(std::isnan((*p.cached_vertices)[2].position[0])) << "the crossing on the edge to the NaN corner";
    // Vertex 4 starts the segment of level 1.5. It lies on the right edge of the second cell,
    // between the NaN corner and the value 2, so its y is what the interpolation turns into NaN.
    EXPECT_TRUE(std::isnan((*p.cached_vertices)[4].position[1]));

    const Fixture flat{{1, 2, 3}, {1, 2}, {4, 4, 4, 4, 4, 4}, {}, {}};
    // A constant grid has no crossing, yet it is a success with no vertices, and the bounds still
    // cover the grid's x and y extent.
    const ContourPlot f = *flat.build();
    EXPECT_TRUE(f.cached_vertices->empty());
    EXPECT_EQ(f.bounds->min, (marvex_plot::core::Vec3{1, 1, 0}));
    EXPECT_EQ(f.bounds->max, (marvex_plot::core::Vec3{3, 2, 0}));

    const Fixture none{{1, 2}, {1, 2}, {kNaN, kNaN, kNaN, kNaN}, {}, {}};
    // With no finite value there is no range to choose levels from, which is an error rather than
    // an empty plot.
    EXPECT_EQ(none.build().error().message, "contour: unable to determine data range");
}

TEST(ContourEngineTest, ColourTable) {
    const ContourColorSpec fixed{ContourColorSpec::Fixed{{1, 0, 0, 1}}};
    const ContourColorSpec none{ContourColorSpec::None{}};
    const ColorMap parula(ColorMapKind::Parula);
    const auto table = contour_color_table({}, parula);
    ASSERT_EQ(table.size(), 512u);
    // Entry k of the 512 samples the colormap at k / 511, so the first and last entries fall
    // exactly on its ends.
    const auto rgb = parula.map_value(100.0f / 511.0f);
    EXPECT_EQ(table[100], (Rgba{rgb[0], rgb[1], rgb[2], 1.0f}));
    // A fixed colour needs only a table of one entry, whatever the colormap.
    EXPECT_EQ(contour_color_table(fixed, parula), (std::vector<Rgba>{{1, 0, 0, 1}}));
    EXPECT_EQ(contour_level_color(none, table, 0, 3), (Rgba{0, 0, 0, 0}));
    // The arguments are the level's rank and the level count. A lone level takes the first entry,
    // and the last of three takes entry 511.
    EXPECT_EQ(contour_level_color({}, table, 0, 1), table[0]);
    EXPECT_EQ(contour_level_color({}, table, 2, 3), table[511]);
    // The middle of three levels falls between entries 255 and 256.
    const Rgba mid = contour_level_color({}, table, 1, 3);
    // Rank 1 of 3 lands at 1 / 2 * 511 = 255.5, so the result is the midpoint of the two
    // neighbouring entries.
    EXPECT_FLOAT_EQ(mid[0], table[255][0] + 0.5f * (table[256][0] - table[255][0]));
    // Transparent lines are still emitted.
    const Fixture f{{0, 1}, {0, 1}, {0, 1, 0, 1}, values({0.5}), none};
    const ContourPlot p = *f.build();
    ASSERT_EQ(p.cached_vertices->size(), 2u);
    EXPECT_EQ((*p.cached_vertices)[0].color, (Rgba{0, 0, 0, 0}));
}

// Half the absolute cross product of two edges in the x-y plane. Taking the absolute value makes
// the winding irrelevant and keeps triangles from cancelling each other in a sum.
double triangle_area(const Vertex& a, const Vertex& b, const Vertex& c) {
    return 0.5 * std::fabs((b.position[0] - a.position[0]) * (c.position[1] - a.position[1]) -
                           (c.position[0] - a.position[0]) * (b.position[1] - a.position[1]));
}

TEST(ContourEngineTest, BandsCoverEveryCellExactly) {
    // A saddle-shaped 4-by-3 grid over unequal spacings; levels from the minimum to the maximum.
    const std::vector<double> x{0, 1, 3, 4}, y{0, 2, 3};
    std::vector<double> z;
    // x runs in the inner loop, so it varies fastest and the strides below are 1 and x.size().
    for (double yy : y)
        for (double xx : x) z.push_back((xx - 2) * (yy - 1.5) + 0.1 * xx);
    const ContourGrid g{z.data(), x.size(), y.size(), 1, x.size()};
    const auto [lo, hi] = *contour_value_range("contourf", g);
    // n levels bound n - 1 bands, so 2 tests a single band over the whole range and 7 tests six
    // bands cutting through the cells.
    for (std::uint64_t n : {2u, 3u, 7u}) {
        const auto levels = *fill_contour_levels("contourf", count(n), lo, hi);
        const auto colors = contour_fill_color_table(levels.size());
        const auto v = build_contour_fill_vertices(x, y, g, levels, colors);
        // The loop below reads three vertices at a time, so a count that is not a multiple of 3
        // must stop the test here.
        ASSERT_EQ(v.size() % 3, 0u);
        double area = 0;
        for (std::size_t k = 0; k < v.size(); k += 3) area += triangle_area(v[k], v[k + 1], v[k + 2]);
        // The grid spans 4 by 3, an area of 12. A gap between bands would make the sum smaller and
        // an overlap larger; the tolerance allows for float positions.
        EXPECT_NEAR(area, 4.0 * 3.0, 1e-4) << n << " levels";
        for (const auto& p : v) EXPECT_EQ(p.position[2], 0.0f);
    }
}

TEST(ContourEngineTest, BandMembershipAtTheLevels) {
    const std::vector<double> x{1, 2}, y{1, 2}, z{1, 3, 2, 4};  // Z = [1 2; 3 4]
    const ContourGrid g{z.data(), 2, 2, 1, 2};
    auto fill = [&](Levels levels) {
        return build_contour_fill_vertices(x, y, g, levels, contour_fill_color_table(levels.size()));
    };
    const auto whole = fill({0, 5});
    ASSERT_EQ(whole.size(), 6u) << "both triangles of the cell, unclipped";
    // Fill colours use an alpha of 0.95, and the lowest band takes the first colour of the table.
    EXPECT_EQ(whole[0].color, sample_colormap(2, ColorMap(ColorMapKind::Parula), 0.95f)[0]);
    // The largest value is 4, so no part of the cell reaches a band that starts at 5.
    EXPECT_TRUE(fill({5, 6}).empty());
    // [0 2 4]: the corner of value 2 (x = 1, y = 2) is a corner of the upper band's polygon.
    const auto two = fill({0, 2, 4});
    const auto colors = contour_fill_color_table(3);
    bool upper_has_corner = false;
    // Exact comparison works because an unclipped grid corner keeps its coordinates, here 1 and 2.
    // colors[1] belongs to the band from 2 to 4, so a value equal to a level counts as part of the
    // band above it.
    for (const auto& v : two)
        upper_has_corner |= v.position[0] == 1.0f && v.position[1] == 2.0f && v.color == colors[1];
    EXPECT_TRUE(upper_has_corner);
}

TEST(ContourEngineTest, CellsInsideOneBandMergeAlongTheirRow) {
    // 4 by 3 values inside [0, 10): each of the two rows of cells is one rectangle.
    const std::vector<double> x{0, 1, 2, 3}, y{0, 1, 5}, z{1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6};
    const ContourGrid g{z.data(), 4, 3, 1, 4};
    const Levels levels{0, 10, 20};
    const auto v = build_contour_fill_vertices(x, y, g, levels, contour_fill_color_table(3));
    // Two rectangles of two triangles make 12 vertices; drawing the six cells separately would
    // make 36.
    ASSERT_EQ(v.size(), 12u);
    // The second vertex is already at x = 3, the far end of the row, which shows that the three
    // cells were joined. The last vertex, at y = 5, closes the second row.
    EXPECT_EQ(v[1].position, (marvex_plot::core::Vec3{3, 0, 0}));
    EXPECT_EQ(v[2].position, (marvex_plot::core::Vec3{3, 1, 0}));
    EXPECT_EQ(v[11].position, (marvex_plot::core::Vec3{0, 5, 0}));
}

TEST(ContourEngineTest, StridedGridReadsTransposedData) {
    // The same plane stored with x along the columns: strides (rows, 1).
    const std::vector<double> x{0, 1, 2}, y{0, 1};
    const std::vector<double> z{0, 0, 1, 1, 2, 2};  // 2 rows (y) by 3 columns (x)
    // The strides 2 and 1 read g[i][j] from z[2 * i + j], so g[2][0] is z[4] = 2. The heights
    // equal the x index, as in the plane test, and level 0.5 must give the same segment.
    const ContourGrid g{z.data(), 3, 2, 2, 1};
    // Levels and colour are named variables because the request stores their addresses, which must
    // stay valid through the build.
    const ContourLevelSpec levels = values({0.5});
    const ContourColorSpec color;
    const auto p = *build_contour_plot_host({.builtin = "meshc", .x = x, .y = y, .grid = g,
                                             .colormap = ColorMap(ColorMapKind::Parula), .levels = &levels,
                                             .color = &color});
    using P = std::array<float, 2>;
    EXPECT_EQ(points(p), (std::vector<P>{{0.5f, 0}, {0.5f, 1}}));
}

}  // namespace
}  // namespace marvex_runtime::builtins::plotting
