// Packing in bands: binding windows, grid tiles, and the packers on lavapipe devices whose storage range
// is narrowed to 64 KiB at 256-byte offsets (four workgroups a dispatch), vertex for vertex as one
// dispatch on the whole device; and a device so narrow that nothing packs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gpu_test_support.hpp"
#include "marvex/marvex-plot/gpu/line_packers.hpp"
#include "marvex/marvex-plot/gpu/pack_bands.hpp"
#include "marvex/marvex-plot/gpu/packers.hpp"
#include "marvex/marvex-plot/gpu/surface_packers.hpp"

namespace marvex_plot::gpu {
namespace {

using core::Vertex;

// A window binds count elements of width bytes from element first. The offset is first * width
// rounded down to a common multiple of align and width, so it is valid for binding and still falls
// on an element boundary; base is the element at that offset, which a shader index has to be
// counted from. For first 20, width 48 and align 256, byte 960 rounds down to 768 (the least
// common multiple), base is 768 / 48 = 16, and size is 21 * 48 - 768 = 240.
TEST(PackBands, WindowsStartAtOffsetsOfTheAlignmentAndTheWidth) {
    struct Row {
        // The first four fields are the arguments of pack::window, the last three the expected
        // result.
        std::uint64_t first, count, width, align, offset, size, base;
    };
    const Row rows[] = {
        {10, 5, 4, 16, 32, 28, 8},
        {3, 2, 8, 4, 24, 16, 3},        // the width coarser than the alignment
        {10, 5, 48, 256, 0, 720, 0},    // vertices at 256 bytes: offsets in steps of 768 bytes, 16 vertices
        {20, 1, 48, 256, 768, 240, 16},
        {0, 1, 4, 256, 0, 4, 0},
    };
    for (const Row& r : rows) {
        const pack::Window w = pack::window(r.first, r.count, r.width, r.align);
        EXPECT_EQ(w.offset, r.offset) << r.first << " " << r.width;
        EXPECT_EQ(w.size, r.size) << r.first << " " << r.width;
        EXPECT_EQ(w.base, r.base) << r.first << " " << r.width;
        // window_bytes knows the count but not the first element, so it has to bound the window
        // wherever that starts.
        EXPECT_LE(w.size, pack::window_bytes(r.count, r.width, r.align));
    }
    // The bound is the elements plus the worst rounding: 5 * 48 + (768 - 48) = 960. With 8-byte
    // elements at 4-byte alignment nothing is lost to rounding, which leaves 5 * 8 = 40.
    EXPECT_EQ(pack::window_bytes(5, 48, 256), 960u);
    EXPECT_EQ(pack::window_bytes(5, 8, 4), 40u);
    // The largest count up to the limit that the predicate accepts: the limit itself when
    // everything fits, and 0 when nothing does.
    EXPECT_EQ(pack::largest(100, [](std::uint64_t n) { return n <= 37; }), 37u);
    EXPECT_EQ(pack::largest(10, [](std::uint64_t) { return true; }), 10u);
    EXPECT_EQ(pack::largest(10, [](std::uint64_t) { return false; }), 0u);
}

using Tiles = std::vector<std::array<std::uint64_t, 4>>;
// Flattens the tiles to {first row, rows, first column, columns} so that a whole tiling compares
// with one literal. An error is recorded as a test failure and yields an empty list.
Tiles tiles_of(std::uint64_t rows, std::uint64_t cols, const std::function<bool(std::uint64_t, std::uint64_t)>& fits) {
    Tiles out;
    auto tiles = pack::grid_tiles(rows, cols, fits);
    EXPECT_TRUE(tiles) << (tiles ? "" : tiles.error());
    if (tiles)
        for (const pack::GridTile& t : *tiles) out.push_back({t.a0, t.rows, t.b0, t.cols});
    return out;
}

// The predicate takes a tile's height and width. In the first case 6 * 5 = 30 samples fit and 7 *
// 5 do not, so 20 rows split into 6, 6, 6 and 2. In the last case one row of 40 holds 40 samples
// and three rows of 20 hold 60. The choice is not the largest possible area: four rows of 16 would
// also satisfy 16 * 5 <= 80 and hold 64, so a change to the search can alter these expectations
// while still covering the grid.
TEST(PackBands, GridTilesAreBandsOfWholeRowsWhileARowFits) {
    // At most 30 samples and 7 rows a tile: bands of 6 rows of 5, the last of 2.
    EXPECT_EQ(tiles_of(20, 5, [](auto h, auto w) { return h * w <= 30 && h <= 7; }),
              (Tiles{{0, 6, 0, 5}, {6, 6, 0, 5}, {12, 6, 0, 5}, {18, 2, 0, 5}}));
    // One row a band.
    EXPECT_EQ(tiles_of(3, 5, [](auto h, auto w) { return h * w <= 5; }), (Tiles{{0, 1, 0, 5}, {1, 1, 0, 5}, {2, 1, 0, 5}}));
    // A row past the limit: tiles of as many columns as fit, rows outer, the last tile of a row narrower.
    EXPECT_EQ(tiles_of(2, 70, [](auto h, auto w) { return h * w <= 30; }),
              (Tiles{{0, 1, 0, 30}, {0, 1, 30, 30}, {0, 1, 60, 10}, {1, 1, 0, 30}, {1, 1, 30, 30}, {1, 1, 60, 10}}));
    // 40 columns fit one row but 20 fit three: the narrower tiles hold more.
    EXPECT_EQ(tiles_of(4, 50, [](auto h, auto w) { return w * (h + 1) <= 80; }),
              (Tiles{{0, 3, 0, 20}, {0, 3, 20, 20}, {0, 3, 40, 10}, {3, 1, 0, 20}, {3, 1, 20, 20}, {3, 1, 40, 10}}));
    // The packers put their own name before this text; NothingPacksWhereNotEvenOneBandFits expects
    // the prefixed forms.
    EXPECT_EQ(pack::grid_tiles(4, 4, [](auto, auto) { return false; }).error(),
              "not even one sample fits the device's storage range");
}

// 65536 bytes, room for 1365 vertices of 48 bytes.
constexpr std::uint64_t kNarrowRange = 64 << 10;

// Created on the first call and then shared by the tests of this process, so a test must leave its
// error scopes balanced.
DeviceAndQueue& narrow() {
    static DeviceAndQueue d = testing::narrowed_lavapipe(kNarrowRange, 256, 4);
    return d;
}

// Not even one vertex window at a 256-byte offset fits 512 bytes.
DeviceAndQueue& tiny() {
    // A window for a single 48-byte vertex can need 48 + 720 = 768 bytes at this alignment, more
    // than the 512 available.
    static DeviceAndQueue d = testing::narrowed_lavapipe(512, 256);
    return d;
}

// The parameter picks 32- or 64-bit input values. Each test packs the same input on the narrowed
// device and on the whole one, and the latter's result is the reference.
struct BandPackTest : ::testing::TestWithParam<bool> {
    DeviceAndQueue whole{testing::shared_lavapipe(), export_::shared_gpu_context()->queue};
    bool f64 = GetParam();

    // Buffers belong to one device, so the device is a parameter and the data is uploaded anew for
    // each. The 32-bit variant rounds the doubles to float before the upload.
    Buffer values(Device& device, const std::vector<double>& v) {
        AxisData data = std::vector<float>(v.begin(), v.end());
        if (f64) data = v;
        auto b = axis_data_buffer(device, "test-values", data, f64);
        EXPECT_TRUE(b) << (b ? "" : b.error());
        return b ? *b : Buffer{};
    }
    // The order of the columns is the order of the buffers the packer sees. point_count ends up as
    // the length of the last column, so the columns should be equally long.
    plots::GpuInputs inputs(Device& device, const std::vector<std::vector<double>>& columns) {
        plots::GpuInputs in;
        for (const auto& c : columns) {
            in.buffers.push_back(core::wrap_gpu_buffer(values(device, c)));
            in.point_count = c.size();
        }
        in.double_precision = f64;
        return in;
    }
    // The packing on the narrowed device, with no validation failure, and on the whole one.
    template <class Pack>
    std::pair<std::vector<Vertex>, std::vector<Vertex>> on_both(Pack&& pack) {
        DeviceAndQueue& banded = narrow();
        // The scope also covers the uploads, since the callable creates its buffers itself. It is
        // popped before any early return, which keeps the shared device's scope stack balanced.
        banded.device.push_error_scope();
        const std::optional<core::GpuVertexBuffer> a = pack(banded);
        EXPECT_EQ(banded.device.pop_error_scope(), std::nullopt);
        const std::optional<core::GpuVertexBuffer> b = pack(whole);
        // The empty pair returned here also fails in same_vertices, which rejects empty results.
        if (!a || !b) {
            ADD_FAILURE() << "not packed";
            return {};
        }
        return {testing::read_vertices(banded.device, banded.queue, *a), testing::read_vertices(whole.device, whole.queue, *b)};
    }
    // Gives the packers that return a result the same shape as those that store their vertices in
    // the plot, so on_both can take either.
    static std::optional<core::GpuVertexBuffer> packed(const PackResult& r) {
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? std::optional(*r) : std::nullopt;
    }
};

::testing::AssertionResult same_vertices(const std::pair<std::vector<Vertex>, std::vector<Vertex>>& got) {
    // Vertices are compared byte by byte, so a NaN matches an identical NaN, which a float
    // comparison would reject, and even a difference in the last bit counts.
    const auto& [a, b] = got;
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " vertices, not " << b.size();
    // Two empty results would otherwise pass as equal.
    if (a.empty()) return ::testing::AssertionFailure() << "no vertices";
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::memcmp(&a[k], &b[k], sizeof(Vertex)) != 0) return ::testing::AssertionFailure() << "vertex " << k << " differs";
    return ::testing::AssertionSuccess();
}

// A sine moved into 0..scale, starting at scale / 2.
std::vector<double> wave(std::size_t n, double step, double scale = 1.0) {
    std::vector<double> v(n);
    for (std::size_t k = 0; k < n; ++k) v[k] = scale * (0.5 + 0.5 * std::sin(static_cast<double>(k) * step));
    return v;
}

TEST_P(BandPackTest, ImagesPackInBandsAsInOneDispatch) {
    // 150 rows by 60 columns, 422 KiB of vertices. Four workgroups cover 16 rows of 60: bands of 16 rows,
    // the last of 6. In 64-bit values a plane's 60 columns pass the range too: tiles of 55 columns, then 5.
    const std::uint32_t rows = 150, cols = 60;
    // Guards the premise of the test: 150 * 60 * 48 = 432000 bytes exceed 65536. If the sizes
    // shrank below the range, one dispatch would be compared with another and no band would be
    // exercised.
    ASSERT_GT(std::uint64_t{rows} * cols * sizeof(Vertex), kNarrowRange);
    std::vector<double> xs(rows), ys(cols);
    for (std::uint32_t i = 0; i < rows; ++i) xs[i] = 0.5 * i;
    for (std::uint32_t j = 0; j < cols; ++j) ys[j] = 10.0 + j;
    for (std::uint32_t channels : {3u, 4u}) {
        // One channel's plane takes 150 * 60 * 8 = 72000 bytes in 64-bit values, past the range,
        // but 36000 in 32-bit ones. Only the 64-bit variant therefore has to split the columns as
        // well.
        const std::vector<double> c = wave(std::size_t{rows} * cols * channels, 0.37);
        const auto got = on_both([&](DeviceAndQueue& d) {
            return packed(pack_image_vertices_gpu(d.device, d.queue, values(d.device, xs), values(d.device, ys),
                                                  values(d.device, c), {rows, cols, channels, 0}, f64));
        });
        EXPECT_TRUE(same_vertices(got)) << channels << " channels";
    }
}

TEST_P(BandPackTest, SurfacesPackInBandsAsInOneDispatch) {
    struct Case {
        std::uint32_t x_len, y_len, x_stride, y_stride;
        bool z_rows_along_x;
        const char* what;
    };
    // In the first case 200 rows make 18 bands of 11 and one of 2. In the last, a row of 1000
    // vertices takes 48000 bytes and fits, while two rows take 96000 and do not.
    const Case cases[] = {
        {200, 90, 1, 1, false, "bands of 11 rows, four workgroups a dispatch, the last of 2"},
        {200, 90, 2, 3, false, "every second X and third Y position"},
        {200, 90, 1, 1, true, "Z with one row per X value"},
        {131, 97, 3, 2, true, "strided, one row per X value"},
        {5, 1000, 1, 1, false, "a band of one row: two rows of vertices pass the range"},
    };
    for (const Case& c : cases) {
        // Rounded up, so a last partial stride still counts its first position: 131 values at
        // stride 3 give 44, and 97 at stride 2 give 49.
        const std::uint32_t lod_x = (c.x_len + c.x_stride - 1) / c.x_stride, lod_y = (c.y_len + c.y_stride - 1) / c.y_stride;
        // Either the vertices or the Z values, counted at 4 bytes each, must pass the range for
        // the case to need bands.
        ASSERT_GT(std::max<std::uint64_t>(std::uint64_t{lod_x} * lod_y * sizeof(Vertex), std::uint64_t{c.x_len} * c.y_len * 4),
                  kNarrowRange) << c.what;
        std::vector<double> z = wave(std::size_t{c.x_len} * c.y_len, 0.013, 4.0);
        z[7] = std::nan("");
        const auto x = wave(c.x_len, 0.1, 3.0), y = wave(c.y_len, 0.2, 5.0);
        const auto got = on_both([&](DeviceAndQueue& d) {
            SurfacePackInput in{values(d.device, x), values(d.device, y), values(d.device, z), c.x_len, c.y_len,
                                c.x_stride, c.y_stride, lod_x, lod_y};
            in.color_table = {{0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}};
            // Z runs from 0 to 4, so samples fall below and above the colour limits as well as
            // between them.
            in.min_z = 0.5f, in.max_z = 3.5f, in.alpha = 0.75f;
            in.z_rows_along_x = c.z_rows_along_x;
            return packed(pack_surface_vertices_gpu(d.device, d.queue, in, f64));
        });
        EXPECT_TRUE(same_vertices(got)) << c.what;
    }
}

TEST_P(BandPackTest, LineAndMarkerPackersPackInBandsAsInOneDispatch) {
    // 1000 points: every kind's vertices pass the range; dash patterns keep their phase across bands, and
    // only the first band of the stems draws the baseline.
    const std::size_t n = 1000;
    std::vector<double> x(n), y = wave(n, 0.05, 2.0), e = wave(n, 0.3, 0.1);
    for (std::size_t i = 0; i < n; ++i) x[i] = 0.01 * static_cast<double>(i);
    x[500] = x[499];  // a segment of no length
    const core::Bounds3 box{{0, 0, 0}, {10, 2, 0}};
    const core::Rgba red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    // These packers return nothing and leave their vertices in the plot. The plot is taken by
    // value, so each device starts from a fresh one, and an unset gpu_vertices after packing is
    // reported by on_both.
    auto record = [&](auto plot, DeviceAndQueue& d, const std::vector<std::vector<double>>& columns, auto&& pack) {
        plot.color = red;
        plot.gpu_inputs = inputs(d.device, columns);
        plot.gpu_bounds = box;
        pack(plot, d);
        return plot.gpu_vertices;
    };
    EXPECT_TRUE(same_vertices(on_both([&](DeviceAndQueue& d) {
        plots::LinePlot line;
        line.line_style = core::LineStyle::Dashed;
        return record(line, d, {x, y}, [](auto& l, DeviceAndQueue& q) { pack_line_gpu(l, {640, 480}, std::nullopt, q.device, q.queue); });
    }))) << "line";
    EXPECT_TRUE(same_vertices(on_both([&](DeviceAndQueue& d) {
        plots::Line3Plot line;
        line.line_style = core::LineStyle::DashDot;
        line.line_width = 0.5f;
        return record(line, d, {x, y, e}, [](auto& l, DeviceAndQueue& q) { pack_line3_gpu(l, {640, 480}, q.device, q.queue); });
    }))) << "line3";
    EXPECT_TRUE(same_vertices(on_both([&](DeviceAndQueue& d) {
        plots::ErrorBarPlot bars;
        bars.line_style = 2;
        bars.orientation = plots::ErrorBarOrientation::Horizontal;
        return record(bars, d, {x, y, e, e, e, y},
                      [](auto& b, DeviceAndQueue& q) { pack_errorbar_gpu(b, {640, 480}, std::nullopt, q.device, q.queue); });
    }))) << "errorbar";
    const auto count = static_cast<std::uint32_t>(n);
    EXPECT_TRUE(same_vertices(on_both([&](DeviceAndQueue& d) {
        return packed(pack_line_markers_gpu(d.device, d.queue, values(d.device, x), values(d.device, y), count, f64, red, 6));
    }))) << "markers";
    EXPECT_TRUE(same_vertices(on_both([&](DeviceAndQueue& d) {
        return packed(pack_stem_vertices_gpu(d.device, d.queue, values(d.device, x), values(d.device, y), count, f64,
                                             {red, blue, 0.25f, 0, 10, 2, true}));
    }))) << "stem";
    EXPECT_TRUE(same_vertices(on_both([&](DeviceAndQueue& d) {
        return packed(pack_stairs_vertices_gpu(d.device, d.queue, values(d.device, x), values(d.device, y), count, f64, red));
    }))) << "stairs";
}

// Images and surfaces are cut by grid_tiles and pass on its message, while stairs are cut along
// their points only and have a message of their own.
TEST_P(BandPackTest, NothingPacksWhereNotEvenOneBandFits) {
    DeviceAndQueue& d = tiny();
    const Buffer two = values(d.device, {0, 1});
    EXPECT_EQ(pack_image_vertices_gpu(d.device, d.queue, two, two, values(d.device, std::vector<double>(12, 0.5)),
                                      {2, 2, 3, 0}, f64).error(),
              "image: not even one sample fits the device's storage range");
    SurfacePackInput in{two, two, values(d.device, {1, 2, 3, 4}), 2, 2, 1, 1, 2, 2};
    EXPECT_EQ(pack_surface_vertices_gpu(d.device, d.queue, in, f64).error(),
              "surface: not even one sample fits the device's storage range");
    const std::vector<double> ramp = wave(100, 0.1);
    EXPECT_EQ(pack_stairs_vertices_gpu(d.device, d.queue, values(d.device, ramp), values(d.device, ramp), 100, f64, {}).error(),
              "stairs: no band fits the device's storage range");
    // A line logs the failure and keeps its host geometry.
    plots::LinePlot line;
    line.gpu_inputs = inputs(d.device, {ramp, ramp});
    line.gpu_bounds = core::Bounds3{{0, 0, 0}, {1, 1, 0}};
    pack_line_gpu(line, {640, 480}, std::nullopt, d.device, d.queue);
    // pack_line_gpu has no result to inspect, so the failure shows only in the vertices staying
    // unset.
    EXPECT_FALSE(line.gpu_vertices);
}

// Runs each test of the fixture twice, with the suffix F32 or F64 in its name.
INSTANTIATE_TEST_SUITE_P(Precisions, BandPackTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("F64") : std::string("F32"); });

}  // namespace
}  // namespace marvex_plot::gpu
