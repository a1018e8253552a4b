// What the export makes of the records on log axes and of colour-mapped scatters: a 3-D axes' log x
// and y axes mapped with its heights and surface colours as they were, contour primitives (their
// levels' runs counted again) and arrows mapped end by end, pies left in a linear axes, and scatter
// colours from the axes' colormap and colour limits.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-plot/export/axes_parts.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::export_ {
namespace log_mapping_test {

using core::Rgba;

plots::SurfacePlot surface(std::vector<double> x, std::vector<double> y, std::vector<std::vector<double>> z) {
    return plots::SurfacePlot::create(std::move(x), std::move(y), std::move(z)).value();
}

core::Vertex at(float x, float y, float z = 0) { return core::flat_vertex({x, y, z}, {1, 0, 0, 1}); }

TEST(LogMapping, A3dAxesMapsItsLogXAndYAlone) {
    plots::Figure f;
    f.add_plot(surface({1, 10, -1}, {100, 1000}, {{1, 10}, {100, -5}, {0.5, 2}}), 0);
    f.axes_metadata[0].x_log = f.axes_metadata[0].y_log = true;
    f.axes_metadata[0].x_limits = plots::Limits{0, 100};
    f.axes_metadata[0].z_limits = plots::Limits{1, 10};
    const plots::SurfacePlot before = *f.plots[0].as<plots::SurfacePlot>();
    const auto logs = map_log_axes(f);
    ASSERT_TRUE(logs[0].x && logs[0].y);
    EXPECT_EQ(logs[0].x_range, (std::pair<double, double>{0, 1}));
    EXPECT_EQ(logs[0].y_range, (std::pair<double, double>{2, 3}));
    const auto& s = *f.plots[0].as<plots::SurfacePlot>();
    ASSERT_EQ(s.x_data.size(), 3u);
    EXPECT_EQ(s.x_data[0], 0);
    EXPECT_EQ(s.x_data[1], 1);
    EXPECT_TRUE(std::isnan(s.x_data[2]));  // at zero or below: no point
    EXPECT_EQ(s.y_data, (std::vector<double>{2, 3}));
    // The heights, their colours and the z limits stay linear.
    EXPECT_EQ(s.z_data, before.z_data);
    EXPECT_EQ(s.color_range(), before.color_range());
    for (std::size_t u = 0; u < 3; ++u)
        for (std::size_t j = 0; j < 2; ++j)
            EXPECT_EQ(s.vertex_color(u, j, s.color_range()), before.vertex_color(u, j, before.color_range()));
    EXPECT_EQ(f.axes_metadata[0].x_limits, (plots::Limits{0, 2}));  // a lower end at zero gives way to the data
    EXPECT_EQ(f.axes_metadata[0].z_limits, (plots::Limits{1, 10}));
}

TEST(LogMapping, ContoursAndArrowsMapEndByEnd) {
    plots::Figure f;
    plots::ContourPlot c;
    // Three segments of three levels: one from x = 1 to 10, one reaching x = 0 (dropped), one from 100
    // to 1000.
    c.cached_vertices = std::vector<core::Vertex>{at(1, 5), at(10, 5), at(0, 5), at(10, 6), at(100, 5), at(1000, 6)};
    c.bounds = core::Bounds3{{0, 5, 0}, {1000, 6, 0}};
    c.color_range = std::pair{0.5, 2.5};
    c.level_runs = {{0.5f, 2}, {1.5f, 4}, {2.5f, 6}};
    f.add_plot(c, 0);
    plots::QuiverPlot q;
    q.x_data = {1, 10};
    q.y_data = {2, 2};
    q.u_data = {9, -20};  // the second arrow's tip lies at x = -10
    q.v_data = {0, 0};
    q.scale = 2;          // tips at 1 + 18 = 19 and 10 - 40
    f.add_plot(q, 0);
    f.axes_metadata[0].x_log = true;
    map_log_axes(f);

    const auto& mapped = *f.plots[0].as<plots::ContourPlot>();
    ASSERT_EQ(mapped.cached_vertices->size(), 4u);
    EXPECT_FLOAT_EQ((*mapped.cached_vertices)[0].position[0], 0);
    EXPECT_FLOAT_EQ((*mapped.cached_vertices)[1].position[0], 1);
    EXPECT_FLOAT_EQ((*mapped.cached_vertices)[3].position[0], 3);
    EXPECT_FLOAT_EQ((*mapped.cached_vertices)[3].position[1], 6);  // the linear axis as it was
    // The grid's box: its lower end at zero gives way to the segments' extent.
    EXPECT_FLOAT_EQ(mapped.bounds->min[0], 0);
    EXPECT_FLOAT_EQ(mapped.bounds->max[0], 3);
    EXPECT_EQ(mapped.color_range, (std::pair{0.5, 2.5}));  // the levels are values
    // The runs of the levels count the kept segments: the second level has none left, the third the last.
    ASSERT_EQ(mapped.level_runs.size(), 3u);
    EXPECT_EQ(mapped.level_runs[0].end, 2u);
    EXPECT_EQ(mapped.level_runs[1].end, 2u);
    EXPECT_EQ(mapped.level_runs[2].end, 4u);
    auto& recoloured = *f.plots[0].as<plots::ContourPlot>();
    recoloured.map_level_colors(core::ColorMapKind::Gray, {0.5, 2.5});
    for (std::size_t k = 0; k < 4; ++k) {
        const float grey = k < 2 ? 0.0f : 1.0f;  // the first level at the map's start, the third at its end
        EXPECT_EQ((*recoloured.cached_vertices)[k].color, (Rgba{grey, grey, grey, 1})) << "vertex " << k;
    }

    auto& arrows = *f.plots[1].as<plots::QuiverPlot>();
    EXPECT_DOUBLE_EQ(arrows.x_data[0], 0);
    EXPECT_NEAR(arrows.x_data[0] + arrows.scale * arrows.u_data[0], std::log10(19.0), 1e-6);
    EXPECT_TRUE(std::isnan(arrows.u_data[1]));
    EXPECT_EQ(arrows.render_data().vertices.size(), 6u);  // one arrow of shaft and head, the other gone
}

TEST(LogMapping, PiesLeaveTheirAxesLinear) {
    plots::Figure f;
    f.subplot_cols = 2;
    f.ensure_axes(2);
    plots::PieChart pie;
    pie.values = {1, 2};
    f.add_plot(pie, 0);
    f.add_plot(pie, 1);
    f.add_plot(plots::LinePlot::create({1, 10}, {1, 100}).value(), 1);
    for (auto& a : f.axes_metadata) a.x_log = a.y_log = true;
    const auto logs = map_log_axes(f);
    EXPECT_FALSE(logs[0].x || logs[0].y);  // only a pie: nothing has a scale
    EXPECT_TRUE(logs[1].x && logs[1].y);   // beside a line the axes is logarithmic
    EXPECT_EQ(f.plots[2].as<plots::LinePlot>()->y_data, (std::vector<double>{0, 2}));
}

// The scatter colours of the render data against the colormap at t.
void expect_colours(const core::RenderData& rd, const core::ColorMap& map, const std::vector<double>& t) {
    ASSERT_EQ(rd.vertices.size(), t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        const auto rgb = map.map_value(static_cast<float>(t[i]));
        EXPECT_EQ(rd.vertices[i].color, (Rgba{rgb[0], rgb[1], rgb[2], 1})) << "point " << i;
    }
}

TEST(ScatterColours, AxesColormapAndLimits) {
    plots::Figure f;
    plots::ScatterPlot a;
    a.x_data = a.y_data = {1, 2, 3};
    a.color_values = std::vector<double>{0, 5, 10};
    a.color_limits = std::pair{0.0, 10.0};
    a.colors = std::vector<Rgba>(3, Rgba{0, 0, 0, 1});  // as the builtin mapped them, through its own map
    plots::ScatterPlot b = a;
    b.color_values = std::vector<double>{10, 20, 30};
    b.color_limits = std::pair{10.0, 30.0};
    f.add_plot(a, 0);
    f.add_plot(b, 0);
    f.axes_metadata[0].colormap = core::ColorMapKind::Hot;
    // Without limits of their own, the axes map the joined range of what they hold.
    ASSERT_EQ(f.axes_color_limits(0), (plots::Limits{0, 30}));
    auto records = f.collect_render_data(std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(records.size(), 2u);
    expect_colours(records[0].second, core::ColorMapKind::Hot, {0, 1 / 6.0, 1 / 3.0});
    expect_colours(records[1].second, core::ColorMapKind::Hot, {1 / 3.0, 2 / 3.0, 1});

    // clim: values past the limits take the ends.
    f.set_axes_color_limits(0, plots::Limits{5, 25});
    records = f.collect_render_data(std::nullopt, std::nullopt, std::nullopt);
    expect_colours(records[0].second, core::ColorMapKind::Hot, {0, 0, 0.25});
    expect_colours(records[1].second, core::ColorMapKind::Hot, {0.25, 0.75, 1});
    EXPECT_EQ(f.plots[0].mapped_color_range(), (std::pair{5.0, 25.0}));

    // A 3-D scatter the same; one of a single given colour keeps it.
    plots::Figure g;
    plots::Scatter3Plot c;
    c.points = {{0, 0, 0}, {1, 1, 1}};
    c.colors = std::vector<Rgba>(2, Rgba{0, 0, 0, 1});
    c.color_values = std::vector<double>{2, 4};
    c.color_limits = std::pair{2.0, 4.0};
    plots::Scatter3Plot fixed;
    fixed.points = {{0, 1, 0}};
    fixed.colors = {Rgba{0, 1, 0, 1}};
    g.add_plot(c, 0);
    g.add_plot(fixed, 0);
    g.axes_metadata[0].colormap = core::ColorMapKind::Gray;
    records = g.collect_render_data(std::nullopt, std::nullopt, std::nullopt);
    expect_colours(records[0].second, core::ColorMapKind::Gray, {0, 1});
    ASSERT_EQ(records[1].second.vertices.size(), 1u);
    EXPECT_EQ(records[1].second.vertices[0].color, (Rgba{0, 1, 0, 1}));
}

}  // namespace log_mapping_test
}  // namespace marvex_plot::export_
