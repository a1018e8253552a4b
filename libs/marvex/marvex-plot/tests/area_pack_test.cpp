// The area packer on lavapipe in its 32- and 64-bit variants: the triangles and the box of each
// stacked series against the host geometry of the same records.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu_test_support.hpp"
#include "marvex/marvex-plot/gpu/packers.hpp"
#include "marvex/marvex-plot/plots/area.hpp"

namespace marvex_plot::gpu {
namespace {

using core::Vertex;

struct AreaPackTest : ::testing::TestWithParam<bool> {
    Device& device = testing::shared_lavapipe();
    Queue queue = export_::shared_gpu_context()->queue;
    bool f64 = GetParam();

    Buffer values(const std::vector<double>& v) {
        AxisData data = std::vector<float>(v.begin(), v.end());
        if (f64) data = v;
        return *axis_data_buffer(device, "area-test-values", data, f64);
    }
};

// The host records of a stacked area: series s over x with the running column sums as its edges.
std::vector<plots::AreaPlot> host_series(const std::vector<double>& x, const std::vector<double>& y, std::size_t cols,
                                         double baseline) {
    const std::size_t rows = x.size();
    std::vector<plots::AreaPlot> out;
    std::vector<double> sum(rows, 0.0);
    for (std::size_t s = 0; s < cols; ++s) {
        plots::AreaPlot a;
        if (s > 0) a.lower_data = sum;
        for (std::size_t i = 0; i < rows; ++i) sum[i] += y[s * rows + i];
        a.x_data = x;
        a.y_data = sum;
        a.baseline = baseline;
        a.color = {0.2f, 0.4f, 0.6f, 0.4f};
        out.push_back(std::move(a));
    }
    return out;
}

// The host triangles of a record: its indexed vertices in draw order.
std::vector<Vertex> host_triangles(plots::AreaPlot& a) {
    const core::RenderData rd = a.render_data();
    std::vector<Vertex> out;
    for (std::uint32_t k : *rd.indices) out.push_back(rd.vertices[k]);
    return out;
}

TEST_P(AreaPackTest, StackedSeriesMatchTheHostTrianglesAndBoxes) {
    const std::vector<double> x{1, 2, 4, 3};  // not sorted: the box is not first to last
    const std::vector<double> y{1, -2, 3, 0.5, 2, 2, -1, 1};
    const double baseline = 5;
    auto host = host_series(x, y, 2, baseline);
    const Buffer xb = values(x), yb = values(y);
    std::vector<Buffer> boxes;
    for (std::uint32_t s = 0; s < 2; ++s) {
        auto packed = pack_area_vertices_gpu(device, queue, xb, yb, f64, {host[s].color, 4, 2, s, 5.0f});
        ASSERT_TRUE(packed) << packed.error();
        EXPECT_EQ(packed->vertices.vertex_count, 18u);
        const auto got = testing::read_vertices(packed->vertices);
        const auto want = host_triangles(host[s]);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].position, want[k].position) << "series " << s << " vertex " << k;
            EXPECT_EQ(got[k].color, host[s].color);
            EXPECT_EQ(got[k].normal, (core::Vec3{0, 0, 1}));
        }
        boxes.push_back(packed->box);
    }
    const auto read = read_area_boxes(device, queue, boxes);
    ASSERT_TRUE(read) << read.error();
    for (std::size_t s = 0; s < 2; ++s) EXPECT_EQ((*read)[s], host[s].bounds()) << "series " << s;
}

TEST_P(AreaPackTest, NonFinitePointsStayOutOfTheBox) {
    const std::vector<double> x{0, 1, 2, 3}, y{1, std::nan(""), -4, 2};
    auto host = host_series(x, y, 1, 0);
    auto packed = pack_area_vertices_gpu(device, queue, values(x), values(y), f64, {{1, 0, 0, 1}, 4, 1, 0, 0.0f});
    ASSERT_TRUE(packed) << packed.error();
    const auto box = read_area_boxes(device, queue, {packed->box});
    ASSERT_TRUE(box) << box.error();
    EXPECT_EQ(box->at(0), host[0].bounds());
    EXPECT_EQ(box->at(0), (core::Bounds3{{0, -4, 0}, {3, 2, 0}}));
    // No finite point at all: the zero box, as the host gives.
    auto none = pack_area_vertices_gpu(device, queue, values({0, 1}), values({std::nan(""), std::nan("")}), f64,
                                       {{1, 0, 0, 1}, 2, 1, 0, 0.0f});
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(read_area_boxes(device, queue, {none->box})->at(0), core::Bounds3::zero());
    // A single point has no segment.
    auto one = pack_area_vertices_gpu(device, queue, values({0}), values({1}), f64, {{1, 0, 0, 1}, 1, 1, 0, 0.0f});
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error(), "area: GPU path requires at least two points");
}

INSTANTIATE_TEST_SUITE_P(Precisions, AreaPackTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "F64" : "F32"; });

}  // namespace
}  // namespace marvex_plot::gpu
