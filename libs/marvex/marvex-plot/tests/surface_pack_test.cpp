// The surface and image packers on lavapipe, in their 32- and 64-bit variants, against the host
// surface's vertices: order, colours from the table, strides, non-finite heights and image planes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gpu_test_support.hpp"
#include "marvex/marvex-plot/gpu/surface_packers.hpp"
#include "marvex/marvex-plot/plots/surface.hpp"

namespace marvex_plot::gpu {
namespace {

using core::ColorMap;
using core::ColorMapKind;
using core::Rgba;
using core::Vertex;

// Samples the map at 512 evenly spaced positions, the form in which the packers take their
// colours.
std::vector<Rgba> color_table(const ColorMap& map) {
    std::vector<Rgba> out(512);
    for (int i = 0; i < 512; ++i) {
        // Dividing by 511, not 512, puts the first entry at exactly 0 and the last at exactly 1,
        // which the range tests rely on.
        const auto c = map.map_value(static_cast<float>(i) / 511.0f);
        out[i] = {c[0], c[1], c[2], 1.0f};
    }
    return out;
}

// The parameter selects the precision: true packs from 64-bit values, false from 32-bit ones.
// Device and queue are shared, so the tests do not set up their own.
struct SurfacePackTest : ::testing::TestWithParam<bool> {
    Device& device = testing::shared_lavapipe();
    Queue queue = export_::shared_gpu_context()->queue;
    // The parameter is already set when the fixture is constructed, so it can be read in a member
    // initialiser.
    bool f64 = GetParam();

    // Uploads values in the precision under test. A failed upload is recorded as a test failure
    // and yields an empty buffer, so the caller needs no check of its own.
    Buffer values(const std::vector<double>& v) {
        AxisData data = std::vector<float>(v.begin(), v.end());
        // The assignment swaps the narrowed floats for the original doubles; both are alternatives
        // of the same AxisData type.
        if (f64) data = v;
        auto b = axis_data_buffer(device, "test-values", data, f64);
        EXPECT_TRUE(b) << (b ? "" : b.error());
        return b ? *b : Buffer{};
    }
    // On a packing error this records the message and returns no vertices, so the size assertion
    // in the test stops it before anything is indexed.
    std::vector<Vertex> read(const PackResult& packed) {
        EXPECT_TRUE(packed) << (packed ? "" : packed.error());
        return packed ? testing::read_vertices(*packed) : std::vector<Vertex>{};
    }
    // The grid of Z (rows along Y, column-major) packed whole.
    SurfacePackInput whole(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                           float lo, float hi) {
        // The length of `z` is not compared with x times y here, which lets the refusal test hand
        // over a grid that is too short.
        SurfacePackInput in{values(x), values(y), values(z), static_cast<std::uint32_t>(x.size()),
                            static_cast<std::uint32_t>(y.size())};
        // At full detail the sampled lengths equal the axis lengths; the stride test replaces
        // both, together with the strides.
        in.lod_x_len = in.x_len;
        in.lod_y_len = in.y_len;
        in.color_table = color_table(ColorMap(ColorMapKind::Parula));
        in.min_z = lo;
        in.max_z = hi;
        return in;
    }
};

::testing::AssertionResult near_vertex(const Vertex& got, const Vertex& want, float color_tolerance) {
    // Positions and normals must match exactly. Colours get a tolerance because the packer reads
    // them from a sampled table, and texture coordinates get 1e-6 for rounding.
    for (int k = 0; k < 3; ++k)
        if (got.position[k] != want.position[k])
            return ::testing::AssertionFailure() << "position " << k << ": " << got.position[k] << " != " << want.position[k];
    // Written as "not within tolerance", so that a NaN colour fails; a plain "greater than" test
    // would be false for NaN and let it pass.
    for (int k = 0; k < 4; ++k)
        if (!(std::fabs(got.color[k] - want.color[k]) <= color_tolerance))
            return ::testing::AssertionFailure() << "colour " << k << ": " << got.color[k] << " != " << want.color[k];
    if (got.normal != want.normal) return ::testing::AssertionFailure() << "normal";
    for (int k = 0; k < 2; ++k)
        if (std::fabs(got.tex_coords[k] - want.tex_coords[k]) > 1e-6f) return ::testing::AssertionFailure() << "uv " << k;
    return ::testing::AssertionSuccess();
}

TEST_P(SurfacePackTest, GridPacksAsTheHostSurfaceStoresItsVertices) {
    // Z of 4 rows (Y) by 3 columns (X), column-major; the host surface takes one grid row per X value.
    const std::vector<double> x{-1, 0.5, 2}, y{10, 11, 12, 13.5};
    std::vector<double> z(12);
    // A sine gives heights without a regular pattern, so swapped rows and columns cannot match by
    // chance.
    for (int k = 0; k < 12; ++k) z[k] = std::sin(k * 0.7) * 3;
    std::vector<std::vector<double>> grid(3, std::vector<double>(4));
    // The first index is X for the host and the second is Y: column 2, row 1 is z[1 + 4 x 2] =
    // z[9].
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) grid[j][i] = z[i + 4 * j];
    auto host = *plots::SurfacePlot::create(x, y, grid);
    host.with_colormap(ColorMap(ColorMapKind::Parula));
    host.alpha = 0.5f;
    const auto want = host.render_data().vertices;
    // The packer is told its colour range, so the true extremes of Z are passed to put its colours
    // on the same scale as the host's.
    const auto [lo, hi] = std::minmax_element(z.begin(), z.end());
    SurfacePackInput in = whole(x, y, z, static_cast<float>(*lo), static_cast<float>(*hi));
    in.alpha = 0.5f;
    const auto got = read(pack_surface_vertices_gpu(device, queue, in, f64));
    ASSERT_EQ(got.size(), want.size());
    // The table holds 512 samples of the map: colours agree to its interpolation.
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(near_vertex(got[k], want[k], 2e-3f)) << "vertex " << k;

    // The same grid stored with one row per X value (an image's C).
    std::vector<double> zt(12);
    // The same sample, column 2 and row 1, now lies at zt[2 + 3 x 1] = zt[5].
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) zt[j + 3 * i] = z[i + 4 * j];
    in.z = values(zt);
    // Only the storage order of Z changes; axes, range and alpha are kept from the first packing,
    // so the output must be the same.
    in.z_rows_along_x = true;
    const auto image = read(pack_surface_vertices_gpu(device, queue, in, f64));
    ASSERT_EQ(image.size(), got.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(image[k].position, got[k].position) << k;
}

TEST_P(SurfacePackTest, StridesSampleEveryStepAlongEachAxis) {
    // 5 X by 7 Y positions at strides 2 and 3: X indices 0, 2, 4 and Y indices 0, 3, 6.
    std::vector<double> x(5), y(7), z(35);
    for (int i = 0; i < 5; ++i) x[i] = i * 10;
    for (int j = 0; j < 7; ++j) y[j] = j;
    for (int k = 0; k < 35; ++k) z[k] = k;  // Z(j, i) = j + 7 i
    SurfacePackInput in = whole(x, y, z, 0, 34);
    // The sampled lengths count the positions that are visited: (5 - 1) / 2 + 1 = 3 along X and (7
    // - 1) / 3 + 1 = 3 along Y.
    in.x_stride = 2, in.y_stride = 3, in.lod_x_len = 3, in.lod_y_len = 3;
    const auto got = read(pack_surface_vertices_gpu(device, queue, in, f64));
    ASSERT_EQ(got.size(), 9u);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            // Y runs fastest in the output, in steps of the sampled length 3 rather than the full
            // 7.
            const Vertex& v = got[a * 3 + b];
            // For a = 1, b = 2 the X index is 2 and the Y index 6, so x = 20, y = 6 and z = 6 + 7
            // x 2 = 20.
            EXPECT_EQ(v.position, (core::Vec3{a * 20.0f, b * 3.0f, static_cast<float>(3 * b + 14 * a)})) << a << b;
            // Texture coordinates span 0 to 1 over the sampled points, so the last one is 1
            // whatever the stride.
            EXPECT_EQ(v.tex_coords, (std::array<float, 2>{a / 2.0f, b / 2.0f}));
        }
}

TEST_P(SurfacePackTest, HeightsOutsideTheRangeAndFlattening) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<double> x{0, 1}, y{0, 1};
    const Rgba first = color_table(ColorMap(ColorMapKind::Parula)).front();
    const Rgba last = color_table(ColorMap(ColorMapKind::Parula)).back();
    // NaN and -Inf heights sit at the range's low end with its colour; +Inf too; 9 is clamped to the top.
    SurfacePackInput in = whole(x, y, {std::nan(""), -INFINITY, 9, INFINITY}, 1, 3);
    auto got = read(pack_surface_vertices_gpu(device, queue, in, f64));
    ASSERT_EQ(got.size(), 4u);
    // Output and input both run along Y first, so vertex k belongs to the k-th height in the list.
    EXPECT_EQ(got[0].position[2], 1.0f);
    EXPECT_EQ(got[1].position[2], 1.0f);
    EXPECT_EQ(got[3].position[2], 1.0f);
    // Only the colour is limited to the range; the vertex keeps its real height of 9.
    EXPECT_EQ(got[2].position[2], 9.0f);
    EXPECT_EQ(got[0].color, first);
    EXPECT_EQ(got[2].color, last);
    // A constant grid (bounds equal) takes the first colour; flattened, every z is 0.
    in = whole(x, y, {5, 5, 5, 5}, 5, 5);
    // Flattening changes the position alone; the colour still comes from the height.
    in.flatten = true;
    got = read(pack_surface_vertices_gpu(device, queue, in, f64));
    for (const Vertex& v : got) {
        EXPECT_EQ(v.position[2], 0.0f);
        EXPECT_EQ(v.color, first);
    }
    // Bounds that are not finite: 0 to 1.
    in = whole(x, y, {0, 0.5, 1, 2}, nan, inf);
    got = read(pack_surface_vertices_gpu(device, queue, in, f64));
    // In the range 0 to 1, height 0 takes the first table entry and height 1, at vertex 2, the
    // last.
    EXPECT_EQ(got[0].color, first);
    EXPECT_EQ(got[2].color, last);
}

TEST_P(SurfacePackTest, GridsThatCannotBePackedAreRefused) {
    const std::vector<double> two{0, 1};
    // A single X value forms no grid cell, so the axis check refuses it although Z has all its 2
    // values.
    SurfacePackInput in = whole({0}, two, {1, 2}, 0, 1);
    EXPECT_EQ(pack_surface_vertices_gpu(device, queue, in, f64).error(),
              "surface: axis vectors must contain at least two elements");
    in = whole(two, two, {1, 2, 3}, 0, 1);
    // A 2 x 2 grid needs 4 values and only 3 are given.
    EXPECT_EQ(pack_surface_vertices_gpu(device, queue, in, f64).error(),
              "surface: input buffers hold fewer than the 2 x 2 grid's values");
}

TEST_P(SurfacePackTest, ImagePixelsTakeTheirPlanesInHostOrder) {
    // 2 rows by 3 columns: channel k of pixel (i, j) is 100 k + 10 i + j.
    for (std::uint32_t channels : {3u, 4u}) {
        std::vector<double> c(6 * channels);
        // One plane of 6 values follows another, each column-major. Channel 1 of pixel (1, 2) is
        // at 1 + 4 + 6 = 11 and holds 112 / 1000 = 0.112.
        for (std::uint32_t k = 0; k < channels; ++k)
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 2; ++i) c[i + 2 * j + 6 * k] = (100 * k + 10 * i + j) / 1000.0;
        const auto got = read(pack_image_vertices_gpu(device, queue, values({5, 7}), values({1, 2, 3}), values(c),
                                                      {2, 3, channels, 0}, f64));
        ASSERT_EQ(got.size(), 6u);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j) {
                // Vertices run along each row, unlike the input: pixel (1, 0) is vertex 3 but
                // value 1 of its plane.
                const Vertex& v = got[i * 3 + j];
                EXPECT_EQ(v.position, (core::Vec3{i == 0 ? 5.0f : 7.0f, j + 1.0f, 0}));
                for (std::uint32_t k = 0; k < 3; ++k)
                    EXPECT_FLOAT_EQ(v.color[k], static_cast<float>((100 * k + 10 * i + j) / 1000.0)) << i << j << k;
                // Alpha comes from the fourth plane when there is one and is 1 otherwise.
                EXPECT_FLOAT_EQ(v.color[3], channels == 4 ? static_cast<float>((300 + 10 * i + j) / 1000.0) : 1.0f);
                EXPECT_EQ(v.normal, (core::Vec3{0, 0, 1}));
            }
    }
    // An image of several partial tiles: every pixel once, in its place.
    const std::uint32_t rows = 37, cols = 21;
    std::vector<double> c(rows * cols * 3), xs(rows), ys(cols);
    // Each value is its own index, so a misplaced read shows where it came from. The largest is
    // 2330, which a float holds exactly, so the comparison below can be exact.
    for (std::size_t k = 0; k < c.size(); ++k) c[k] = static_cast<double>(k);
    for (std::uint32_t i = 0; i < rows; ++i) xs[i] = i;
    for (std::uint32_t j = 0; j < cols; ++j) ys[j] = j;
    const auto tiled = read(pack_image_vertices_gpu(device, queue, values(xs), values(ys), values(c), {rows, cols, 3, 0}, f64));
    ASSERT_EQ(tiled.size(), rows * cols);
    for (std::uint32_t i = 0; i < rows; ++i)
        for (std::uint32_t j = 0; j < cols; ++j) {
            const Vertex& v = tiled[i * cols + j];
            ASSERT_EQ(v.position, (core::Vec3{static_cast<float>(i), static_cast<float>(j), 0})) << i << " " << j;
            // The third plane starts after 2 x 37 x 21 = 1554 values, so pixel (0, 0) must hold
            // 1554.
            ASSERT_EQ(v.color[2], static_cast<float>(i + rows * j + 2 * rows * cols)) << i << " " << j;
        }
    // 17 values are one short of the 2 x 3 x 3 = 18 needed.
    EXPECT_EQ(pack_image_vertices_gpu(device, queue, values({1, 2}), values({1, 2, 3}), values(std::vector<double>(17)),
                                      {2, 3, 3, 0}, f64)
                  .error(),
              "image: input buffers hold fewer than the 2 x 3 x 3 image's values");
}

// Runs each test above in both precisions and names them F32 and F64 in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Precisions, SurfacePackTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("F64") : std::string("F32"); });

}  // namespace
}  // namespace marvex_plot::gpu
