// The renderer's arithmetic without a device: sample counts, viewports, billboards, guides and line
// thinning.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-plot/core/line_simplify.hpp"
#include "marvex/marvex-plot/core/plot_renderer.hpp"

namespace marvex_plot::core {
namespace {

TEST(RendererLogic, SampleCountsMapThenLowerToTheDevice) {
    // Requests above 16 do not saturate at 8: 16 still maps to 8, but 17 and 32 drop back to 4.
    // Counts between two powers of two follow no single rounding either, as 3 goes up to 4 while 7
    // goes down to 4.
    const std::pair<std::uint32_t, std::uint32_t> mapped[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 4},
                                                              {7, 4}, {8, 8}, {16, 8}, {17, 4}, {32, 4}};
    for (auto [request, want] : mapped) EXPECT_EQ(map_msaa_request(request), want) << request;
    // The mask's bit values are the sample counts themselves, so 1 | 4 means that 1 and 4 are
    // offered. An unavailable count goes down, not up: 8 becomes 4, but 2 becomes 1 even though 4
    // is there.
    const std::uint32_t lavapipe = 1 | 4;
    EXPECT_EQ(supported_sample_count(8, lavapipe), 4u);
    EXPECT_EQ(supported_sample_count(2, lavapipe), 1u);
    EXPECT_EQ(supported_sample_count(4, lavapipe), 4u);
    EXPECT_EQ(supported_sample_count(8, 1 | 2 | 4 | 8), 8u);
}

TEST(RendererLogic, SubplotViewportsCutTheTargetIntoCells) {
    // Cells run row by row. 1000 / 3 is 333 with one pixel left over, which goes to the last
    // column, so 333 + 333 + 334 covers the target without a gap.
    const std::vector<SubplotViewport> want{{0, 0, 333, 300},   {333, 0, 333, 300},   {666, 0, 334, 300},
                                            {0, 300, 333, 300}, {333, 300, 333, 300}, {666, 300, 334, 300}};
    EXPECT_EQ(subplot_viewports(1000, 600, 2, 3), want);
    // A cell is at least one pixel in both directions, even for an empty target. The second cell
    // then starts at x = 1, outside the 0-wide target, so callers still have to clip.
    EXPECT_EQ(subplot_viewports(0, 0, 1, 2), (std::vector<SubplotViewport>{{0, 0, 1, 1}, {1, 0, 1, 1}}));
    EXPECT_TRUE(subplot_viewports(100, 100, 0, 3).empty());
}

TEST(RendererLogic, BillboardsAndPointStyles) {
    const Vertex v{{1, 2, 3}, {0.1f, 0.2f, 0.3f, 1}, {0, 0, 9}, {5, 5}};
    const auto quads = expand_point_billboards({v, v});
    ASSERT_EQ(quads.size(), 12u);
    // Two triangles per point, in the order (0, 1, 2) and (0, 2, 3) of the quad's corners. The
    // corner replaces the point's own tex_coords of {5, 5}, while position and normal are repeated
    // unchanged in all six vertices.
    const std::array<std::array<float, 2>, 6> corners{{{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}}};
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(quads[k].tex_coords, corners[k % 6]);
        EXPECT_EQ(quads[k].position, v.position);
        EXPECT_EQ(quads[k].normal, v.normal);
    }
    // Negative and NaN codes become 0, fractions truncate (3.7 to 3), and values past the 32-bit
    // range saturate at 4294967295. The range has to be checked before the conversion, because
    // casting such a float to an integer is undefined in C++.
    const std::pair<float, std::uint32_t> shapes[] = {
        {-1, 0}, {NAN, 0}, {0, 0}, {3.7f, 3}, {9, 9}, {5e9f, 4294967295u}, {INFINITY, 4294967295u}};
    for (auto [code, want] : shapes) {
        Material m;
        m.style_code = code;
        m.width = 1.5f;
        m.color = {1, 0, 0, 1};
        const PointStyleUniforms u = point_style_uniforms(m);
        EXPECT_EQ(u.marker_shape, want) << code;
        EXPECT_EQ(u.edge_thickness_px, 1.5f);
        EXPECT_EQ(u.face_color, m.color);
    }
}

TEST(RendererLogic, NearAndFarPlanesFollowTheData) {
    PlotRenderConfig c;
    // Near is 10 * 0.8 = 8 and far is 20 * 1.2 = 24, which leaves some room on both sides of the
    // data.
    auto planes = fit_near_far(10, 20, c);
    ASSERT_TRUE(planes);
    EXPECT_FLOAT_EQ(planes->first, 8);
    EXPECT_FLOAT_EQ(planes->second, 24);
    // 0.001 * 0.8 would be 0.0008, so near is held at its floor of 0.02. The ratio 6000 / 0.02 =
    // 3e5 is still below the limit tested further down.
    planes = fit_near_far(0.001f, 5000, c);
    EXPECT_FLOAT_EQ(planes->first, 0.02f);
    EXPECT_FLOAT_EQ(planes->second, 6000);
    c.far_max = 50;
    EXPECT_FLOAT_EQ(fit_near_far(10, 100, c)->second, 50);
    // A huge range keeps far / near at most 1e6.
    c.far_max = 1e9f;
    // Far becomes 1.2e5 here. Over a near of 0.02 the ratio would be 6e6, so this case does reach
    // the limit.
    planes = fit_near_far(0.001f, 1e5f, c);
    EXPECT_LE(planes->second / planes->first, 1.0001e6f);
    EXPECT_FALSE(fit_near_far(INFINITY, -INFINITY, c));  // everything behind the camera
}

TEST(RendererLogic, GuideStepsAndColours) {
    // In the nonzero rows ppu times step is at least 120: 60 * 2, 12 * 10, 120 * 1 and 400 * 0.5 =
    // 200. Zero has no usable quotient and gives step 1.
    const std::pair<double, double> major[] = {{60, 2}, {12, 10}, {400, 0.5}, {120, 1}, {0, 1}};
    for (auto [ppu, step] : major) EXPECT_DOUBLE_EQ(major_grid_step_3d(ppu), step) << ppu;
    // A tenth of the major step is the finest result here, seen in the last case. Across an extent
    // of 100 that would be 0.1 and a thousand lines, so the first case gives 1 instead.
    EXPECT_DOUBLE_EQ(minor_grid_step_3d(1, 100, 100), 1);
    EXPECT_DOUBLE_EQ(minor_grid_step_3d(10, 100, 100), 1);
    EXPECT_DOUBLE_EQ(minor_grid_step_3d(1, 10, 10), 0.1);

    auto expect_rgba = [](const Rgba& got, const Rgba& want) {
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << k;
    };
    const Rgba grey{0.5f, 0.5f, 0.5f, 0.5f};
    // The pair is major first, then minor. The same grey comes out lighter on black (0.4) than on
    // white (0.225), and the minor lines have the lower alpha on both.
    auto [major_dark, minor_dark] = grid_plane_colors({0, 0, 0, 1}, grey);
    expect_rgba(major_dark, {0.4f, 0.4f, 0.4f, 0.22f});
    expect_rgba(minor_dark, {0.34f, 0.34f, 0.34f, 0.14f});
    auto [major_light, minor_light] = grid_plane_colors({1, 1, 1, 1}, grey);
    expect_rgba(major_light, {0.225f, 0.225f, 0.225f, 0.24f});
    expect_rgba(minor_light, {0.165f, 0.165f, 0.165f, 0.14f});

    // The steps are 1, 2 or 5 times a power of ten and cut the range into four or five parts: 10 /
    // 2 = 5, 2 / 0.5 = 4, 40 / 10 = 4.
    EXPECT_DOUBLE_EQ(grid_step_2d(10), 2);
    EXPECT_DOUBLE_EQ(grid_step_2d(2), 0.5);
    EXPECT_DOUBLE_EQ(grid_step_2d(40), 10);
}

TEST(RendererLogic, AxesTriadLengthAndTicks) {
    // Step 1 in a patch 10 across: axes 5 long, ticks at 1..4 half 0.2 long.
    auto triad = axes_triad_vertices(1, 10);
    // Three axis lines take the first six vertices as origin and tip pairs, so the tips are at 1,
    // 3 and 5. The ticks follow, two vertices each, with those of x first: tick k starts at 6 + 2
    // * (k - 1), which puts tick 4 at index 12.
    ASSERT_EQ(triad.size(), 6u + 3 * 4 * 2);
    EXPECT_FLOAT_EQ(triad[1].position[0], 5);
    EXPECT_FLOAT_EQ(triad[5].position[2], 5);
    EXPECT_FLOAT_EQ(triad[6].position[0], 1);
    EXPECT_FLOAT_EQ(triad[6].position[1], -0.2f);
    EXPECT_FLOAT_EQ(triad[7].position[1], 0.2f);
    EXPECT_FLOAT_EQ(triad[12].position[0], 4);
    EXPECT_FLOAT_EQ(triad[6].color[3], 0.85f * 0.85f);
    // Step 0.01 in a patch 0.1 across: axes 0.5 long, six ticks each.
    triad = axes_triad_vertices(0.01, 0.1);
    // The length does not shrink in proportion to the patch: it was half the patch width above and
    // is five times the width here.
    EXPECT_EQ(triad.size(), 6u + 3 * 6 * 2);
    EXPECT_FLOAT_EQ(triad[3].position[1], 0.5f);
}

TEST(RendererLogic, GridLinesOfATwoDimensionalView) {
    const auto lines = grid_lines_2d(0, 10, -1, 1);
    std::vector<float> xs, ys;
    // Vertices come in pairs, one pair per line. Equal x at both ends marks a vertical line, whose
    // x is collected; otherwise the line is horizontal and its y is.
    for (std::size_t k = 0; k < lines.size(); k += 2) {
        if (lines[k].position[0] == lines[k + 1].position[0]) xs.push_back(lines[k].position[0]);
        else ys.push_back(lines[k].position[1]);
    }
    EXPECT_EQ(xs, (std::vector<float>{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(ys, (std::vector<float>{-1, -0.5f, 0, 0.5f, 1}));
    EXPECT_NEAR(lines[0].color[0], 80.0f / 255.0f, 1e-7);
}

// Distance from p to the segment a-b.
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    // Clamping t keeps the foot of the perpendicular between a and b. When both ends coincide,
    // len2 is 0 and t stays 0, which avoids the division and gives the distance to a.
    const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

TEST(RendererLogic, ThinnedPolylinesStayWithinTheTolerance) {
    const std::size_t n = 100'000;
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<double>(i) / n;
        // The bump on every seventh sample is 1e-4 * 300 = 0.03 in mapped units, below the
        // tolerance of 0.1, so this jitter alone must not force points to be kept.
        y[i] = std::sin(x[i] * 40.0) + (i % 7 == 0 ? 1e-4 : 0);
    }
    const PixelMap map{0, 800, -1, 300};
    const auto keep = thin_polyline(x, y, map, 0.1);
    ASSERT_GE(keep.size(), 2u);
    EXPECT_LT(keep.size(), n / 20);
    EXPECT_EQ(keep.front(), 0u);
    EXPECT_EQ(keep.back(), n - 1);
    // Every dropped point lies near the kept polyline between its neighbours.
    auto px = [&](std::size_t i) { return (static_cast<float>(x[i]) - map.x0) * map.kx; };
    auto py = [&](std::size_t i) { return (static_cast<float>(y[i]) - map.y0) * map.ky; };
    double worst = 0;
    for (std::size_t k = 0; k + 1 < keep.size(); ++k)
        for (std::size_t i = keep[k] + 1; i < keep[k + 1]; ++i) {
            // The point is measured against the segment it was dropped from and the ones just
            // before and after it, taking the nearest. Starting at 0 when k is 0 keeps the
            // unsigned k - 1 from wrapping.
            double d = INFINITY;
            for (std::size_t j = (k > 0 ? k - 1 : 0); j + 1 < keep.size() && j <= k + 1; ++j)
                d = std::min(d, segment_distance(px(i), py(i), px(keep[j]), py(keep[j]), px(keep[j + 1]), py(keep[j + 1])));
            worst = std::max(worst, d);
        }
    EXPECT_LE(worst, 2 * 0.1 + 1e-6);
}

TEST(RendererLogic, ThinningKeepsGapsAndTurns) {
    // A straight run collapses to its ends; a NaN stays a gap with its neighbours.
    EXPECT_EQ(thin_polyline(std::vector<double>{0, 1, 2, 3, 4}, std::vector<double>{0, 0, 0, 0, 0}, {}, 0.1),
              (std::vector<std::uint32_t>{0, 4}));
    // Index 3 is the NaN. Each side is thinned as its own run, so 0 to 2 loses index 1 and 4 to 6
    // loses index 5.
    EXPECT_EQ(thin_polyline(std::vector<double>{0, 1, 2, NAN, 4, 5, 6}, std::vector<double>{0, 0, 0, 0, 1, 1, 1}, {}, 0.1),
              (std::vector<std::uint32_t>{0, 2, 3, 4, 6}));
    // Out along x and back: the far end and the turn back are kept, so the next leg starts where the
    // data do.
    EXPECT_EQ(thin_polyline(std::vector<double>{0, 5, 10, 5, 1, 1}, std::vector<double>{0, 0, 0, 0, 0, 5}, {}, 0.1),
              (std::vector<std::uint32_t>{0, 2, 4, 5}));
}

}  // namespace
}  // namespace marvex_plot::core
