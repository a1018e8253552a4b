/*
 * Pins the plain records shared with the renderer: the byte layout of a vertex, the integer codes
 * of the enums, the empty box that bounds grow from, and the shared ownership of GPU buffers. The
 * tests don't depend on one another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_plot::core {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PlotRecords, VertexIsTwelvePackedFloatsInShaderOrder) {
    // Twelve 4-byte floats: 3 position, 4 color, 3 normal, 2 texture coordinates, so the offsets
    // run 0, 12, 28, 40 and the end is 48.
    EXPECT_EQ(sizeof(Vertex), 48u);
    EXPECT_EQ(offsetof(Vertex, position), 0u);
    EXPECT_EQ(offsetof(Vertex, color), 12u);
    EXPECT_EQ(offsetof(Vertex, normal), 28u);
    EXPECT_EQ(offsetof(Vertex, tex_coords), 40u);
}

TEST(PlotRecords, CodesFollowTheirTables) {
    EXPECT_EQ(static_cast<int>(PipelineType::Points), 0);
    EXPECT_EQ(static_cast<int>(PipelineType::Textured), 4);
    EXPECT_EQ(static_cast<int>(LineStyle::DashDot), 3);
    EXPECT_EQ(static_cast<int>(LineJoin::Round), 2);
    EXPECT_EQ(static_cast<int>(LineCap::Square), 1);
    EXPECT_EQ(static_cast<int>(ColorMapKind::Bone), 8);
    EXPECT_EQ(static_cast<int>(ColorMapKind::Parula), 17);
    EXPECT_EQ(static_cast<int>(ColorMapKind::Custom), 18);
    EXPECT_EQ(ColorMap().variant, ColorMapKind::Parula);
}

TEST(PlotRecords, DefaultBoundsAreTheEmptyBox) {
    const Bounds3 b;
    EXPECT_EQ(b, Bounds3::empty());
    // The inverted box is a neutral start: a finite coordinate is below +inf and above -inf, so it
    // replaces both ends.
    EXPECT_EQ(b.min, (Vec3{kInf, kInf, kInf}));
    EXPECT_EQ(b.max, (Vec3{-kInf, -kInf, -kInf}));
    EXPECT_EQ(Bounds3::zero().max, (Vec3{0, 0, 0}));
}

TEST(PlotRecords, PointsBoundsIgnoresNaN) {
    EXPECT_EQ(points_bounds({}), Bounds3::empty());
    const Bounds3 b = points_bounds({{kNaN, 2, 0}, {1, kNaN, -1}, {3, -2, kNaN}});
    // Axes are handled separately, so a point with one NaN still counts on the others: x sees 1
    // and 3, y sees 2 and -2.
    EXPECT_EQ(b.min, (Vec3{1, -2, -1}));
    EXPECT_EQ(b.max, (Vec3{3, 2, 0}));
    // A box of no finite points stays empty when used as a running start.
    Bounds3 running;
    extend_bounds(running, {kNaN, kNaN, kNaN});
    EXPECT_EQ(running, Bounds3::empty());
}

TEST(PlotRecords, ClonedRenderDataSharesItsGpuBuffer) {
    auto buffer = std::make_shared<GpuBuffer>(GpuBuffer{"Vertex Buffer", 480});
    // Watches without owning, so use_count counts just the RenderData holders once the local
    // pointer is moved away.
    std::weak_ptr<GpuBuffer> watch = buffer;
    auto data = std::make_unique<RenderData>();
    data->gpu_vertices = GpuVertexBuffer{std::move(buffer), 10, GpuIndirectArgs{std::make_shared<GpuBuffer>(), 16}};
    {
        RenderData copy = *data;
        EXPECT_EQ(copy.gpu_vertices->buffer.get(), data->gpu_vertices->buffer.get());
        EXPECT_EQ(copy.gpu_vertices->indirect->buffer.get(), data->gpu_vertices->indirect->buffer.get());
        EXPECT_EQ(watch.use_count(), 2);
    }
    EXPECT_FALSE(watch.expired());  // the clone's drop keeps the first holder's buffer
    data.reset();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace marvex_plot::core
