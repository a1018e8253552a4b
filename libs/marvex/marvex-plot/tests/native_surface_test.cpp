// The off-screen export on lavapipe: whole figures against the software path, backgrounds, sizes,
// subplot tiling, depth, images, and the camera bookkeeping across renders.
#include <gtest/gtest.h>

#include <cmath>

#include "common/logging/log.hpp"
#include "gpu_test_support.hpp"
#include "marvex/marvex-plot/styling/theme.hpp"

namespace marvex_plot {
namespace {

using testing::Pixel;
using testing::pixel_at;

constexpr std::uint32_t kW = 320, kH = 240;

bool near(Pixel a, Pixel b, int tolerance = 1) {
    for (int k = 0; k < 4; ++k)
        if (std::abs(int(a[k]) - int(b[k])) > tolerance) return false;
    return true;
}

// Pixels of the left (or right) half matching a test.
template <class Test>
std::size_t count_where(const std::vector<std::uint8_t>& rgba, std::uint32_t w, bool left, Test test) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const std::uint32_t x = static_cast<std::uint32_t>(i / 4 % w);
        if ((x < w / 2) == left) n += test(Pixel{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]});
    }
    return n;
}

struct Case {
    const char* name;
    plots::Figure (*make)();
    Pixel series;             // a series colour
    std::size_t min_series;   // at least this many pixels of it
};

plots::Figure line() { return testing::sine_line_figure(); }

// 2-D lines and areas drawn with 4x multisampling agree with the software rasteriser except along
// antialiased edges; the background shows at the corners and the series colours where the data are.
TEST(NativeSurface, LinesAndAreasMatchTheSoftwarePath) {
    testing::shared_lavapipe();
    const Case cases[] = {
        {"line", line, {204, 26, 26, 255}, 120},
        {"bars_area", testing::bars_area_figure, {0, 153, 0, 255}, 40 * 240},
        {"pie_patch", testing::pie_patch_figure, {153, 51, 178, 255}, 1000},
    };
    for (const Case& c : cases) {
        const plots::Figure f = c.make();
        std::string error;
        const auto gpu = testing::gpu_export(f, kW, kH, &error);
        ASSERT_EQ(gpu.size(), kW * kH * 4) << c.name << ": " << error;
        const auto cpu = testing::cpu_export(f, kW, kH, f.background_color);
        testing::keep_image(std::string(c.name) + "_gpu", gpu, kW, kH);
        testing::keep_image(std::string(c.name) + "_cpu", cpu, kW, kH);
        const Pixel bg = testing::to_pixel(f.background_color);
        EXPECT_EQ(pixel_at(gpu, kW, 0, 0), bg) << c.name;
        EXPECT_EQ(pixel_at(gpu, kW, kW - 1, 0), bg) << c.name;
        EXPECT_GE(testing::count_color(gpu, c.series, 40), c.min_series) << c.name;
        // Only edge pixels differ by more than 8 of 255: multisampled coverage against the software
        // rasteriser's hard edges.
        EXPECT_LE(testing::differing_pixels(gpu, cpu, 8), kW * kH * 3 / 100) << c.name;
        EXPECT_LE(testing::differing_pixels(gpu, cpu, 160), kW * kH / 400) << c.name;
    }
}

TEST(NativeSurface, MarkersAreCirclesOfTheirSize) {
    testing::shared_lavapipe();
    const plots::Figure f = testing::scatter_figure();
    const auto gpu = testing::gpu_export(f, kW, kH);
    testing::keep_image("scatter_gpu", gpu, kW, kH);
    // Discs 12 pixels across: a quarter at the corner point (0, 0), halves at (1, 2) and (2, 1) on the
    // edges, about 140 pixels.
    const Pixel blue = testing::to_pixel({0.1f, 0.3f, 0.9f, 1.0f});
    const std::size_t covered = testing::count_color(gpu, blue, 8);
    EXPECT_GT(covered, 110u);
    EXPECT_LT(covered, 170u);
    EXPECT_TRUE(near(pixel_at(gpu, kW, kW / 2, 2), blue));
    EXPECT_EQ(pixel_at(gpu, kW, kW / 2, 12), testing::to_pixel(f.background_color));
}

TEST(NativeSurface, BackgroundFollowsTheFigureUnlessItIsWhite) {
    testing::shared_lavapipe();
    plots::Figure f;  // no plots: the clear colour alone
    const core::Rgba theme = styling::ThemeConfig{}.build_theme().background_color();
    const std::pair<core::Rgba, core::Rgba> cases[] = {
        {{1, 1, 1, 1}, theme},
        {{0.9995f, 1, 1, 1}, theme},
        {{1, 1, 1, 0.99f}, {1, 1, 1, 0.99f}},
        {{0.2f, 0.4f, 0.6f, 1}, {0.2f, 0.4f, 0.6f, 1}},
    };
    for (const auto& [background, expected] : cases) {
        f.background_color = background;
        const auto gpu = testing::gpu_export(f, 8, 4);
        ASSERT_EQ(gpu.size(), 8u * 4 * 4);
        const Pixel want = testing::to_pixel(expected);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(pixel_at(gpu, 8, 7, 3)[k], want[k], 1) << background[3];
    }
}

TEST(NativeSurface, SizesAreExactAndRowsUnpadded) {
    testing::shared_lavapipe();
    const plots::Figure f = testing::bars_area_figure();
    for (auto [w, h] : {std::pair{65u, 7u}, {1u, 1u}, {64u, 3u}, {0u, 0u}}) {
        const auto gpu = testing::gpu_export(f, w, h);
        const std::uint32_t ew = std::max(w, 1u), eh = std::max(h, 1u);
        ASSERT_EQ(gpu.size(), std::size_t{ew} * eh * 4) << w;
        // Row by row, without the 256-byte pitch of the copy: the last column is background, not padding.
        for (std::uint32_t y = 0; y < eh && ew > 1; ++y) EXPECT_EQ(pixel_at(gpu, ew, ew - 1, y)[3], 255) << w;
    }
    auto renderer = export_::render_figure_native_surface(0, 0);
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->config.width, 1u);
    EXPECT_EQ(renderer->surface.height, 1u);
}

TEST(NativeSurface, SubplotViewportsTileTheTarget) {
    testing::shared_lavapipe();
    const plots::Figure f = testing::subplots_figure();
    constexpr std::uint32_t w = 101, h = 61;  // cells 50 x 30, the last column and row take the remainder
    const auto gpu = testing::gpu_export(f, w, h);
    testing::keep_image("subplots_gpu", gpu, w, h);
    const Pixel red{255, 0, 0, 255}, green{0, 204, 0, 255}, blue{0, 0, 255, 255}, gold{230, 179, 0, 255};
    // Each axes is filled by its square; the cell edges fall where the grid puts them.
    EXPECT_TRUE(near(pixel_at(gpu, w, 49, 29), red));
    EXPECT_TRUE(near(pixel_at(gpu, w, 50, 29), green));
    EXPECT_TRUE(near(pixel_at(gpu, w, 100, 0), green));
    EXPECT_TRUE(near(pixel_at(gpu, w, 49, 30), blue));
    EXPECT_TRUE(near(pixel_at(gpu, w, 0, 60), blue));
    EXPECT_TRUE(near(pixel_at(gpu, w, 50, 30), gold));
    EXPECT_TRUE(near(pixel_at(gpu, w, 100, 60), gold));
    EXPECT_EQ(testing::count_color(gpu, red, 1), 50u * 30);
    EXPECT_EQ(testing::count_color(gpu, gold, 1), 51u * 31);
}

TEST(NativeSurface, NearSurfaceStaysInFrontWhicheverIsDrawnFirst) {
    testing::shared_lavapipe();
    std::vector<std::uint8_t> images[2];
    for (bool red_first : {false, true}) {
        plots::Figure f = testing::surface_figure();
        if (red_first) std::swap(f.plots[0], f.plots[1]);
        images[red_first] = testing::gpu_export(f, kW, kH);
        EXPECT_EQ(pixel_at(images[red_first], kW, kW / 2, kH / 2), (Pixel{255, 0, 0, 255})) << red_first;
    }
    testing::keep_image("surface", images[0], kW, kH);
    EXPECT_GT(testing::count_color(images[0], {0, 0, 255, 255}, 30), 100u);  // the lower sheet shows beside
    EXPECT_LE(testing::differing_pixels(images[0], images[1], 8), kW * kH / 500);
}

TEST(NativeSurface, ThreeDimensionalAxesDrawMarkersAndLines) {
    testing::shared_lavapipe();
    const plots::Figure f = testing::line3_scatter3_figure();
    const auto gpu = testing::gpu_export(f, kW, kH);
    testing::keep_image("line3_scatter3", gpu, kW, kH);
    EXPECT_GT(testing::count_color(gpu, {255, 0, 0, 255}, 10), 50u);
    EXPECT_GT(testing::count_color(gpu, {0, 255, 0, 255}, 10), 50u);
    EXPECT_GT(testing::count_color(gpu, {255, 230, 51, 255}, 40), 300u);  // the helix
}

// In a subplot grid every axes is drawn in its cell: a 3-D axes with its ground grid and coloured axes
// triad, a 2-D one with grid lines; lines are stroked for the cell's pixels, not in data units.
TEST(NativeSurface, SubplotAxesDrawTheirGuides) {
    testing::shared_lavapipe();
    plots::Figure f = testing::line3_scatter3_figure();
    f.subplot_cols = 2;
    f.ensure_axes(2);
    f.add_plot(testing::sine_line_figure().plots[0], 1);
    const auto gpu = testing::gpu_export(f, kW, kH);
    testing::keep_image("subplot_3d", gpu, kW, kH);
    // One-pixel lines on pixel edges cover two columns at half strength.
    const std::size_t triad_x = count_where(gpu, kW, true, [](Pixel p) { return p[0] > p[1] + 40 && p[0] > p[2] + 40; });
    const std::size_t triad_z = count_where(gpu, kW, true, [](Pixel p) { return p[2] > p[0] + 40 && p[1] > p[0] + 20; });
    EXPECT_GT(triad_x, 20u);
    EXPECT_GT(triad_z, 20u);
    const std::size_t helix = count_where(gpu, kW, true, [](Pixel p) { return p[0] > 200 && p[1] > 180 && p[2] < 120; });
    EXPECT_GT(helix, 300u);
    EXPECT_LT(helix, 3000u);
    const std::size_t grid = count_where(gpu, kW, false, [](Pixel p) {
        return p[0] >= 40 && std::abs(p[0] - p[1]) <= 4 && std::abs(p[1] - p[2]) <= 6;
    });
    EXPECT_GT(grid, 500u);
}

// A long line is thinned at pixel resolution on the way to the GPU; the image does not change.
TEST(NativeSurface, ThinnedLongLineLooksLikeTheFullOne) {
    testing::shared_lavapipe();
    const plots::Figure f = testing::sine_line_figure(50'000);
    const auto gpu = testing::gpu_export(f, kW, kH);
    const auto cpu = testing::cpu_export(f, kW, kH, f.background_color);
    ASSERT_EQ(gpu.size(), cpu.size());
    EXPECT_LE(testing::differing_pixels(gpu, cpu, 8), kW * kH * 3 / 100);
}

// Counts the records of the view contract and of the pass per axes.
struct LogCounter {
    int contract = 0, uniforms = 0;
    int id;
    LogCounter() {
        qv::log::set_min_level(qv::log::Level::debug);
        id = qv::log::add_listener([this](qv::log::Level, std::string_view, std::string_view message) {
            contract += message.starts_with("figure axes view contract changed");
            uniforms += message.find("camera_to_target_viewport.uniforms_updated") != std::string_view::npos;
        });
    }
    ~LogCounter() {
        qv::log::remove_listener(id);
        qv::log::set_min_level(qv::log::Level::info);
    }
};

TEST(NativeSurface, CamerasAreFittedOncePerViewContract) {
    testing::shared_lavapipe();
    plots::Figure f = testing::subplots_figure();
    auto renderer = export_::render_figure_native_surface(40, 40);
    ASSERT_TRUE(renderer);
    LogCounter log;
    ASSERT_TRUE(renderer->render_to_rgba(f, std::nullopt, std::nullopt));
    EXPECT_EQ(log.contract, 1);
    EXPECT_EQ(log.uniforms, 4);
    EXPECT_FALSE(renderer->camera_auto_fit);
    // A camera the script moved stays as it is while the figure asks for the same views.
    renderer->axes_cameras[1].projection.orthographic.left = -3;
    ASSERT_TRUE(renderer->render_to_rgba(f, std::nullopt, std::nullopt));
    EXPECT_EQ(log.contract, 1);
    EXPECT_EQ(renderer->axes_cameras[1].projection.orthographic.left, -3);
    // New limits change the contract: every camera is fitted again.
    f.set_axes_limits(1, plots::Limits{-0.5, 1.5}, std::nullopt);
    ASSERT_TRUE(renderer->render_to_rgba(f, std::nullopt, std::nullopt));
    EXPECT_EQ(log.contract, 2);
    EXPECT_EQ(renderer->axes_cameras[1].projection.orthographic.left, -0.5f);
    // So does another grid.
    f.subplot_rows = 1;
    ASSERT_TRUE(renderer->render_to_rgba(f, std::nullopt, std::nullopt));
    EXPECT_EQ(log.contract, 3);
    EXPECT_EQ(renderer->axes_cameras.size(), 2u);
}

TEST(NativeSurface, CameraOverridesReplaceTheFittedCameras) {
    testing::shared_lavapipe();
    const plots::Figure f = testing::bars_area_figure();
    auto renderer = export_::render_figure_native_surface(kW, kH);
    ASSERT_TRUE(renderer);
    // Looking at x 10..11 shows only the background.
    const auto pixels = renderer->render_to_rgba(f, core::Camera::fitted_2d(10, 11, 0, 1), std::nullopt);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(testing::count_color(*pixels, testing::to_pixel(f.background_color)), kW * kH);
    EXPECT_EQ(renderer->axes_cameras[0].projection.orthographic.left, 10);
}

// An image item keeps its texel colours: the texture is linear like the target.
TEST(NativeSurface, ImageItemsKeepTheirColours) {
    gpu::Device& device = testing::shared_lavapipe();
    auto renderer = export_::render_figure_native_surface(16, 16);
    ASSERT_TRUE(renderer);
    core::RenderData image;
    image.pipeline = core::PipelineType::Textured;
    const core::Rgba white{1, 1, 1, 1};
    auto corner = [&](float x, float y, float u, float v) { return core::Vertex{{x, y, 0}, white, {0, 0, 1}, {u, v}}; };
    image.vertices = {corner(0, 0, 0, 1), corner(1, 0, 1, 1), corner(1, 1, 1, 0),
                      corner(0, 0, 0, 1), corner(1, 1, 1, 0), corner(0, 1, 0, 0)};
    image.draw_calls = {core::vertex_draw_call(6)};
    image.bounds = core::Bounds3{{0, 0, 0}, {1, 1, 0}};
    image.image = core::RenderImage{{128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255}, 2, 2};
    core::SceneNode node;
    node.id = 1;
    node.render_data = image;
    renderer->scene.add_node(node);

    gpu::Texture target = device.create_texture({"target", 16, 16, 1, gpu::TextureFormat::Rgba8Unorm,
                                                 gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    gpu::CommandEncoder encoder = device.create_command_encoder("image test");
    renderer->scene_to_target(encoder, target.create_view(), renderer->config);
    gpu::Buffer readback = device.create_buffer({"readback", 256 * 16, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    encoder.copy_texture_to_buffer(target, readback, 0, 256, 16, 16, 16);
    renderer->queue.submit({encoder.finish()});
    ASSERT_TRUE(export_::read_buffer_to_host(device, readback));
    const auto row = readback.mapped_range(8 * 256, 64);
    EXPECT_EQ((Pixel{row[32], row[33], row[34], row[35]}), (Pixel{128, 128, 128, 255}));
}

}  // namespace
}  // namespace marvex_plot
