/*
 * Checks the software rasteriser and the code around it, from single pixels to whole plots. The
 * small tests draw on a transparent surface and count or read its bytes. The golden tests go
 * further: a Figure yields render records, draw_axes paints them in order through a CpuAxesView,
 * and expect_golden encodes the surface as PNG, decodes it and compares it with a stored image.
 * The remaining tests cover the PNG encoder and the error values of print. Golden images are found
 * through QV_SOURCE_DIR or the working directory.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::export_ {
namespace {

using core::PipelineType;

// Reads the bytes R, G, B, A of one pixel from the row-major buffer. Nothing checks the range
// here, so x and y must lie on the surface.
std::array<std::uint8_t, 4> px(const CpuSurface& s, int x, int y) {
    const auto* p = &s.pixels[4 * (static_cast<std::size_t>(y) * s.width + x)];
    return {p[0], p[1], p[2], p[3]};
}

ScreenVertex sv(float x, float y, std::uint32_t color, float depth = 0) { return {x, y, depth, color}; }

// Packed colours hold red in the lowest byte and alpha in the highest, so 0xFFFF0000 is opaque
// blue.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu, kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u;

TEST(CpuSurface, PutPixelClipsDepthTestsAndBlends) {
    CpuSurface s = CpuSurface::make(4, 4, 0);
    // Unclipped, x = 4 would land on pixel (0, 1) in the next row and y = -1 before the buffer.
    // All 4 * 4 * 4 = 64 bytes must still be 0.
    s.put_pixel(4, 0, kRed, 0, false);
    s.put_pixel(0, -1, kRed, 0, false);
    EXPECT_EQ(std::count(s.pixels.begin(), s.pixels.end(), 0), 64);
    s.put_pixel(0, 0, 0x80FF0000u, 0, false);  // alpha 128 over transparent keeps the source
    EXPECT_EQ(px(s, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 128}));
    s.put_pixel(1, 0, 0x00FFFFFFu, 0, false);  // alpha 0 over transparent
    EXPECT_EQ(px(s, 1, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

    s.put_pixel(2, 2, kRed, 0.5f, true);
    s.put_pixel(2, 2, kBlue, 0.5f, true);  // equal depth loses
    // A NaN or infinite depth draws nothing and leaves the stored 0.5 alone; the smaller 0.25
    // below then gets through.
    s.put_pixel(2, 2, kBlue, NAN, true);
    s.put_pixel(2, 2, kBlue, INFINITY, true);
    EXPECT_EQ(px(s, 2, 2)[0], 255);
    EXPECT_EQ(s.depth_buffer[2 * 4 + 2], 0.5f);
    s.put_pixel(2, 2, kBlue, 0.25f, true);
    EXPECT_EQ(px(s, 2, 2)[2], 255);
}

TEST(CpuSurface, DashPatternsAndWidths) {
    // Draws a stroke along the centre of row 4 and turns the alpha of its 20 pixels, x 2 to 21,
    // into text: '#' is full, '+' partial and '.' no coverage.
    auto covered = [](LineStyle style, float width) {
        CpuSurface s = CpuSurface::make(30, 9, 0);
        s.draw_line(sv(2, 4.5f, kWhite), sv(22, 4.5f, kWhite), width, style, false);
        std::string row;

        for (int x = 2; x < 22; ++x) row += px(s, x, 4)[3] == 255 ? '#' : px(s, x, 4)[3] > 0 ? '+' : '.';
        return row;
    };
    // Dashes 0-6 and 12-18 along the line (x 2-8 and 14-20) and dots 0-1.5, 6.5-8, 13-14.5 and 19.5-20,
    // each with round ends of radius 1: a pixel centre up to half a pixel past an end is covered, one a
    // pixel past it half, one a pixel and a half past it not at all.
    EXPECT_EQ(covered(LineStyle::Dashed, 2), "#######....########.");
    EXPECT_EQ(covered(LineStyle::Dotted, 2), "##+..+###...###+..+#");
    // A width below 1 is drawn as 1, and a style value outside the known ones as a solid line.
    EXPECT_EQ(covered(LineStyle::Solid, 0.2f), covered(LineStyle::Solid, 1));
    EXPECT_EQ(covered(static_cast<LineStyle>(9), 2), covered(LineStyle::Solid, 2));

    // Across a stroke the coverage adds up to its width, a pixel at least, wherever it lies between the
    // pixel centres.
    for (float width : {0.5f, 1.0f, 2.0f, 3.0f})
        for (float y : {4.5f, 4.25f, 4.0f}) {
            CpuSurface s = CpuSurface::make(30, 9, 0);
            s.draw_line(sv(2, y, kWhite), sv(22, y, kWhite), width, LineStyle::Solid, false);
            // Column 12 is far from both round ends, so only the width counts. With width 1 at y
            // 4.0 the stroke lies evenly over rows 3 and 4, and the two halves add up to 1.
            double across = 0;
            for (int row = 0; row < 9; ++row) across += px(s, 12, row)[3] / 255.0;
            EXPECT_NEAR(across, std::max(width, 1.0f), 0.01) << "width " << width << " at y " << y;
        }
}

TEST(CpuSurface, TrianglesCirclesAndWinding) {
    CpuSurface a = CpuSurface::make(10, 10, 0), b = CpuSurface::make(10, 10, 0);
    // The same triangle in both windings must give identical bytes, so no face is dropped for its
    // orientation.
    a.fill_triangle(sv(1, 1, kRed), sv(9, 1, kRed), sv(1, 9, kRed), false);
    b.fill_triangle(sv(1, 1, kRed), sv(1, 9, kRed), sv(9, 1, kRed), false);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(px(a, 2, 2)[0], 255);
    CpuSurface c = CpuSurface::make(10, 10, 0);
    // Three points on one line enclose no area: all 10 * 10 * 4 = 400 bytes stay 0.
    c.fill_triangle(sv(1, 1, kRed), sv(5, 5, kRed), sv(9, 9, kRed), false);
    EXPECT_EQ(std::count(c.pixels.begin(), c.pixels.end(), 0), 400);
    c.fill_circle(5.5f, 5.5f, 0.1f, kRed, 0, false);  // radius raised to 0.5: only the pixel centred there
    int drawn = 0;
    for (int i = 0; i < 100; ++i) drawn += c.pixels[4 * i + 3] != 0;
    EXPECT_EQ(drawn, 1);
}

TEST(CpuSurface, TextAdvancesAndCentres) {
    CpuSurface s = CpuSurface::make(40, 10, 0);
    s.draw_text(0, 0, "\xC3\xA9", 0, kWhite);  // not in the font: an empty cell
    EXPECT_EQ(std::count(s.pixels.begin(), s.pixels.end(), 0), 1600);
    s.draw_text(0, 0, "\xC3\xA9I", 1, kWhite);
    bool left = false, right = false;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 9; ++x) left |= px(s, x, y)[3] != 0;
        for (int x = 9; x < 18; ++x) right |= px(s, x, y)[3] != 0;
    }
    EXPECT_FALSE(left);
    EXPECT_TRUE(right);
    CpuSurface c = CpuSurface::make(100, 20, 0);
    // Three cells of 9 pixels at scale 2 are 54 wide, half of which is 27.
    c.draw_text_centered(50, 0, "abc", 2);  // starts at 50 - 27
    int first = 100;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x)
            if (px(c, x, y)[3]) first = std::min(first, x);
    // The leftmost drawn column must fall in the first cell, which is 18 pixels wide and starts at
    // 23.
    EXPECT_GE(first, 23);
    EXPECT_LT(first, 23 + 18);
    // No colour is passed to draw_text_centered, so this also pins its default text colour.
    EXPECT_EQ(px(c, 24, 10), (std::array<std::uint8_t, 4>{0xD4, 0xDC, 0xEA, 0xFF}));  // 'a' bowl row
}

// Drawing stays inside the clip rectangle, also from coordinates far outside it, and ends.
TEST(CpuSurface, ClipRectangleAndFarCoordinates) {
    CpuSurface s = CpuSurface::make(40, 30, 0);
    s.set_clip({10, 5, 20, 10});
    // These values do not fit an int, and converting such a float is undefined in C++. The shapes
    // therefore have to be cut to the clip rectangle before pixel indices are formed.
    const ScreenVertex far_left{-1e30f, 10, 0, kWhite}, far_right{1e30f, 12, 0, kWhite};
    s.draw_line(far_left, far_right, 3, LineStyle::Solid, false);
    s.draw_line(far_left, far_right, 3, LineStyle::Dashed, false);
    // This triangle contains the whole clip rectangle, which is why all 20 * 10 = 200 pixels
    // inside it must be drawn at the end.
    s.fill_triangle({-1e12f, -1e12f, 0, kWhite}, {1e12f, 0, 0, kWhite}, {0, 1e12f, 0, kWhite}, false);
    s.fill_circle(1e20f, 1e20f, 5, kWhite, 0, false);
    s.fill_rect(-100, -100, 100, 100, kWhite);
    std::size_t inside = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool in = x >= 10 && x < 30 && y >= 5 && y < 15;
            if (!in) {
                EXPECT_EQ(px(s, x, y)[3], 0) << x << " " << y;
            }
            inside += in && px(s, x, y)[3] != 0;
        }
    EXPECT_EQ(inside, 200u);
    s.reset_clip();
    s.put_pixel(0, 0, kWhite, 0, false);
    EXPECT_EQ(px(s, 0, 0)[3], 255);
}

// Vertical text reads from the bottom up: its first glyph ends at the given row, the tops of the
// glyphs face left.
TEST(CpuSurface, VerticalText) {
    CpuSurface s = CpuSurface::make(20, 40, 0);
    s.draw_text_vertical(2, 30, "-", 1, kWhite);  // the dash runs across glyph rows: a vertical bar here
    // The start values are an empty box turned inside out. If nothing were drawn, the first four
    // checks would pass, but the last would compare -41 with -21 and fail.
    int top = 40, bottom = -1, left = 20, right = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x)
            if (px(s, x, y)[3]) top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
    EXPECT_LE(bottom, 29);
    EXPECT_GE(top, 30 - 9);
    EXPECT_GE(left, 2);
    EXPECT_LT(right, 2 + 8);
    EXPECT_GT(bottom - top, right - left);  // taller than wide
}

TEST(CpuSurface, TickLabelsColoursAndPixelMapping) {
    // Zero and magnitudes from 0.01 up to but not including 1000 get three decimals; others get
    // two decimals and an exponent. The pairs 999.9 and 1000, and 0.01 and 0.00999, sit on either
    // side of the switch. Infinity is written as "nan".
    const std::pair<float, const char*> cases[] = {
        {999.9f, "999.900"}, {1000, "1.00e3"}, {0.01f, "0.010"}, {0.00999f, "9.99e-3"}, {0, "0.000"},
        {INFINITY, "nan"},   {1500, "1.50e3"}, {0.005f, "5.00e-3"}, {-25000, "-2.50e4"}, {-12, "-12.000"}};
    for (auto [v, text] : cases) EXPECT_EQ(format_tick_label(v), text) << v;

    // Channels are clamped to 0..1 and NaN counts as 0, so the 2 becomes alpha 255 and the NaN
    // blue 0.
    EXPECT_EQ(to_packed_rgba8({1, 0, NAN, 2}), 0xFF0000FFu);
    // Half of 255 is 127.5, which rounds up to 128, or 0x80, in all four channels alike.
    EXPECT_EQ(lerp_color(0, 0xFFFFFFFFu, 0.5f), 0x80808080u);

    CpuAxesView view;
    view.plot_rect = {10, 10, 100, 100};
    view.x_range = {0, 4};
    view.y_range = {0, 10};
    core::Vertex v{{6, 5, 0}, {1, 1, 1, 1}};
    // x is 10 + 6 / 4 * 100 = 160. y is halfway up the range and so halfway down the box, at 60.
    auto p = data_to_pixel(v, view);
    EXPECT_FLOAT_EQ(p->x, 160);  // past the box: clipped when drawn, not moved onto its edge
    EXPECT_FLOAT_EQ(p->y, 60);
    // A 3-D view without a camera has no projection, so the result is empty instead of falling
    // back to the 2-D ranges.
    view.is_3d = true;
    EXPECT_FALSE(data_to_pixel(v, view));
}

// Paints the records in list order onto one surface, so later ones cover earlier ones in 2-D. The
// number paired with a record is ignored, and one width and style serve the whole list.
void draw_axes(CpuSurface& s, const std::vector<std::pair<std::uint64_t, core::RenderData>>& entries,
               const CpuAxesView& view, float line_width = 1, LineStyle style = LineStyle::Solid) {
    for (const auto& entry : entries) draw_render_data(s, entry.second, view, line_width, style);
}

// Decodes with libpng's simplified interface. A failure returns an empty vector and leaves w and h
// as they were, so callers have to check the size.
std::vector<std::uint8_t> decode_png(const std::vector<std::uint8_t>& bytes, std::uint32_t& w, std::uint32_t& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    // Asking for RGBA makes libpng convert whatever the file stores to four bytes a pixel. It has
    // to be set before PNG_IMAGE_SIZE, which reads the format.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    w = image.width;
    h = image.height;
    return out;
}

std::filesystem::path golden_dir() {
    const char* root = std::getenv("QV_SOURCE_DIR");
    return std::filesystem::path(root ? root : ".") / "libs/marvex/marvex-plot/tests/golden";
}

// Encodes the surface, decodes it again and compares it with the stored image channel by channel
// (tolerance 2 per channel, at most 0.5 % of the pixels off). QV_UPDATE_GOLDEN=1 rewrites the image.
void expect_golden(const CpuSurface& s, const std::string& name) {
    // A failed ASSERT leaves only this helper; the calling test runs on.
    auto png = encode_rgba_png(s.width, s.height, s.pixels);
    ASSERT_TRUE(png) << png.error().message;
    const auto path = golden_dir() / (name + ".png");
    if (std::getenv("QV_UPDATE_GOLDEN")) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when it is read back below. An update run then compares the image with itself. The
        // stream does not create the directory, which must exist.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
    }
    std::uint32_t w = 0, h = 0, gw = 0, gh = 0;
    const auto ours = decode_png(*png, w, h);
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<std::uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto golden = decode_png(stored, gw, gh);
    ASSERT_EQ(w, gw);
    ASSERT_EQ(h, gh);
    // Equal sizes are required before the loop, which uses one index for both buffers.
    ASSERT_EQ(ours.size(), golden.size());
    std::size_t off = 0;
    for (std::size_t i = 0; i < ours.size(); i += 4)
        for (int k = 0; k < 4; ++k)
            if (std::abs(int(ours[i + k]) - int(golden[i + k])) > 2) {
                ++off;
                // A pixel counts once, however many of its channels differ.
                break;
            }
    // Four bytes make a pixel and one in 200 may differ: a 128 x 96 image has 12288 pixels, so 61
    // may be off.
    EXPECT_LE(off, ours.size() / 4 / 200) << name;
}

// The plot box spans x 8 to 120 and y 8 to 88, which leaves 8 pixels on all sides of a 128 x 96
// surface.
CpuAxesView view_2d(float x0, float x1, float y0, float y1) {
    CpuAxesView v;
    v.plot_rect = {8, 8, 112, 80};
    v.x_range = {x0, x1};
    v.y_range = {y0, y1};
    return v;
}

constexpr std::uint32_t kBackground = 0xFFFFFFFFu;

TEST(CpuExportGolden, DashedThickLineAndMarkers) {
    plots::Figure f;
    plots::LinePlot l = plots::LinePlot::create({0, 1, 2, 3}, {0, 2, 1, 3}).value();
    l.color = {0.1f, 0.3f, 0.8f, 1};
    l.marker = plots::MarkerStyle{{0, 0, 0, 1}, {0.9f, 0.2f, 0.1f, 1}, 7, 0, true};
    f.add_plot(l, 0);
    CpuSurface s = CpuSurface::make(128, 96, kBackground);
    const auto entries = f.collect_render_data(std::nullopt, std::nullopt, std::nullopt);
    // Entry 0 is the line and entry 1 its markers. They are drawn in separate calls so that width
    // 3 and the dashes apply to the line alone.
    draw_axes(s, {entries[0]}, view_2d(0, 3, 0, 3), 3, LineStyle::Dashed);
    // Data (3, 3) maps to pixel position (120, 8). Column 119 is the last one inside the box, so
    // it must still show the marker's face colour.
    draw_axes(s, {entries[1]}, view_2d(0, 3, 0, 3));
    // The marker at (3, 3) sits on the plot's top-right corner.
    EXPECT_EQ(px(s, 119, 8)[0], to_packed_rgba8({0.9f, 0.2f, 0.1f, 1}) & 0xFF);
    expect_golden(s, "dashed_line_markers");
}

TEST(CpuExportGolden, BarsPieArrowsAndPatch) {
    plots::Figure bars;
    plots::BarChart b = plots::BarChart::create({"a", "b", "c"}, {1, 3, 2}).value();
    b.per_bar_colors = std::vector<core::Rgba>{{1, 0, 0, 1}, {0, 0.6f, 0, 1}, {0, 0, 1, 1}};
    bars.add_plot(b, 0);
    plots::QuiverPlot q;
    q.x_data = {0.5, 2};
    q.y_data = {0.5, 3};
    q.u_data = {1, 0.5};
    q.v_data = {1, -1};
    q.head_size = 0.3f;
    q.color = {0, 0, 0, 1};
    bars.add_plot(q, 0);
    CpuSurface s = CpuSurface::make(128, 96, kBackground);
    draw_axes(s, bars.collect_render_data(std::nullopt, std::nullopt, std::nullopt), view_2d(0, 4, 0, 4), 2);
    // Data units are 28 pixels wide and 20 high here, so this pixel is near (2.0, 1.4), below the
    // bar's height of 3. Green 0.6 * 255 is 153.
    EXPECT_EQ(px(s, 64, 60), (std::array<std::uint8_t, 4>{0, 153, 0, 255}));  // inside the middle bar
    expect_golden(s, "bars_arrows");

    plots::Figure other;
    plots::PieChart pie;
    pie.values = {1, 2, 3};
    pie.colors = {{1, 0.5f, 0, 1}, {0.2f, 0.6f, 1, 1}, {0.5f, 0.8f, 0.2f, 1}};
    other.add_plot(pie, 0);
    plots::PatchPlot patch;
    patch.vertices = {{1.5f, -1, 0}, {2.5f, -1, 0}, {2, 0.5f, 0}};
    // A face lists indices into vertices, so this is one triangle.
    patch.faces = {{0, 1, 2}};
    patch.face_color = {0.6f, 0.2f, 0.7f, 1};
    other.add_plot(patch, 0);
    CpuSurface t = CpuSurface::make(128, 96, kBackground);
    draw_axes(t, other.collect_render_data(std::nullopt, std::nullopt, std::nullopt), view_2d(-1.5f, 3, -1.2f, 1.2f));
    expect_golden(t, "pie_patch");
}

TEST(CpuExportGolden, SurfaceIn3dKeepsNearFacesInFront) {
    // A red sheet at z = 1 over a blue one at z = 0, seen from above through a reversed-depth camera:
    // red covers blue whichever is drawn first.
    for (bool red_first : {true, false}) {
        plots::Figure f;
        auto sheet = [](double z, float r, float g, float b) {
            plots::SurfacePlot s = plots::SurfacePlot::create({0, 1}, {0, 1}, {{z, z}, {z, z}}).value();
            // The same colour at all four corners makes the sheet one flat colour, which lets the
            // centre pixel be compared exactly.
            s.with_color_grid({{{r, g, b, 1}, {r, g, b, 1}}, {{r, g, b, 1}, {r, g, b, 1}}});
            return s;
        };
        if (red_first) f.add_plot(sheet(1, 1, 0, 0), 0);
        f.add_plot(sheet(0, 0, 0, 1), 0);
        if (!red_first) f.add_plot(sheet(1, 1, 0, 0), 0);
        f.axes_metadata[0].view_azimuth = -60;
        f.axes_metadata[0].view_elevation = 60;
        CpuAxesView view;
        view.plot_rect = {0, 0, 128, 96};
        view.is_3d = true;
        // With no camera given, this one is built from the angles just set in the metadata, so
        // they have to be in place first.
        view.camera = core::camera_for_axes(f.axes_metadata, 0, std::nullopt, {0, 0, 0}, {1, 1, 1});
        CpuSurface s = CpuSurface::make(128, 96, kBackground);
        draw_axes(s, f.collect_render_data(std::nullopt, std::nullopt, std::nullopt), view);
        // The middle of the red sheet goes through the same view as the drawing, so the pixel
        // checked follows the camera if its placement changes.
        auto centre = data_to_pixel(core::Vertex{{0.5f, 0.5f, 1}, {1, 1, 1, 1}}, view);
        ASSERT_TRUE(centre);
        EXPECT_EQ(px(s, int(centre->x), int(centre->y)), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << red_first;
        // One order is enough for the stored image; the other is covered by the pixel check above.
        if (red_first) expect_golden(s, "surface_3d");
    }
}

TEST(CpuExportGolden, TextAndTickLabels) {
    CpuSurface s = CpuSurface::make(200, 48, 0xFF202020u);
    s.draw_text(4, 4, "Quorvel 0-9", 1, 0xFF00FFFFu);
    // The longest label, "1.50e3", has six cells of 9 pixels, 54 in all, so steps of 64 keep the
    // labels apart.
    int x = 4;
    for (float v : {0.0f, 2.5f, 1500.0f}) {
        s.draw_text(x, 20, format_tick_label(v), 1, kWhite);
        x += 64;
    }
    s.draw_text_centered(100, 34, "T", 1);
    expect_golden(s, "text_ticks");
}

TEST(PngExport, EncodesOpaqueRgbaThatPillowReads) {
    // All input alphas are 0, yet the decoded image must have 255 throughout: the encoder writes
    // opaque pixels.
    const std::vector<std::uint8_t> clear(2 * 2 * 4, 0);
    auto png = encode_rgba_png(2, 2, clear);
    ASSERT_TRUE(png);
    std::uint32_t w = 0, h = 0;
    const auto back = decode_png(*png, w, h);
    ASSERT_EQ(back.size(), 16u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back[4 * i + 3], 255);
    EXPECT_EQ(clear[3], 0);  // the input is not changed
    // A 2 x 2 image needs 16 bytes, so 15 are refused. In the next case four bytes a pixel exceed
    // 64 bits, and that must end in the same error.
    EXPECT_EQ(encode_rgba_png(2, 2, std::vector<std::uint8_t>(15)).error().message,
              "Failed to create image buffer for PNG encoding");
    EXPECT_EQ(encode_rgba_png(0xFFFFFFFFu, 0xFFFFFFFFu, clear).error().message,
              "Failed to create image buffer for PNG encoding");

    // Pillow reads the file with the expected size and colour type.
    const auto dir = std::filesystem::temp_directory_path() / ("qv_png_" + std::to_string(::getpid()));
    // The process id in the name keeps test runs at the same time out of each other's files.
    std::filesystem::create_directories(dir);
    CpuSurface s = CpuSurface::make(37, 11, kRed);
    auto bytes = encode_rgba_png(s.width, s.height, s.pixels);
    std::ofstream(dir / "a.png", std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Pixel (36, 10) is the last of a 37 x 11 image, so a wrong row length or a cut-off file would
    // show. The command needs Python with Pillow at this path.
    const std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + (dir / "a.png").string() +
                            "'); print(im.size[0], im.size[1], im.mode, im.getpixel((36, 10)))\" > '" +
                            (dir / "out.txt").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream out(dir / "out.txt");
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line, "37 11 RGBA (255, 0, 0, 255)");
    std::filesystem::remove_all(dir);
}

TEST(PrintErrors, ResolutionScalingAndBuilders) {
    // The size is base * dpi / 150, so 150 dpi keeps it and 600 at 1 dpi gives 4. 8192 is still
    // accepted.
    const std::tuple<std::uint32_t, std::uint32_t, std::uint64_t> ok[] = {
        {800, 150, 800}, {800, 300, 1600}, {600, 1, 4}, {1, 150, 1}, {8192, 150, 8192}};
    for (auto [base, dpi, want] : ok) EXPECT_EQ(scale_pixels_for_dpi(base, dpi).value(), want);
    // 800 * 1537 / 150 is 8197.3, reported rounded up as 8198, which is too large.
    auto big = scale_pixels_for_dpi(800, 1537);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message,
              "print: invalid option: resolution '-r1537' would produce an unsupported image dimension (8198px)");
    auto zero = scale_pixels_for_dpi(800, 0);
    EXPECT_EQ(zero.error().message,
              "print: invalid option: resolution '-r0' would produce an unsupported image dimension (0px)");
    EXPECT_EQ(zero.error().identifier, "Marvex:print:InvalidOption");
    EXPECT_EQ(zero.error().context.builtin, "print");

    auto io = print_error_from_string(kPrintIo, "disk full");
    EXPECT_EQ(io.message, "print: file I/O failed: disk full");
    EXPECT_EQ(io.identifier, "Marvex:print:IoFailure");
    // With the flag set, the wrapper carries its own RenderFailed identifier instead of the inner
    // IoFailure, and the inner error stays reachable as the cause.
    auto wrapped = print_error("print: figure export failed", true, io);
    EXPECT_EQ(wrapped.identifier, "Marvex:print:RenderFailed");
    ASSERT_NE(wrapped.cause(), nullptr);
    // Without the flag, or with no identifier given, the field stays empty; nothing is taken over
    // from the inner error.
    EXPECT_FALSE(print_error("x", false, io).identifier);
    EXPECT_FALSE(print_error_with_identifier("m", std::nullopt).identifier);

    const PlotBackendError e{PlotBackendError::Kind::ImageExportInit, "no \"adapter\""};
    // to_string gives the text as it is, while debug names the kind and escapes the quotes. With
    // true, debug puts the text on its own line, indented by four spaces and followed by a comma.
    EXPECT_EQ(e.to_string(), "export initialization error: no \"adapter\"");
    EXPECT_EQ(e.debug(), "ImageExportInit(\"no \\\"adapter\\\"\")");
    EXPECT_EQ(e.debug(true), "ImageExportInit(\n    \"no \\\"adapter\\\"\",\n)");
}

}  // namespace
}  // namespace marvex_plot::export_
