/*
 * Checks how a figure keeps its per-axes settings, its elements and its own top-level fields in
 * step. The top-level fields mirror the current axes: a setter writes to the axes it is given,
 * growing the list if needed, and copies the value up when that axes is the current one. Elements
 * sit in a list of their own, with a parallel list naming the axes each belongs to, and colour
 * settings are passed on to the surfaces of their axes. Tests clear the dirty flag before a call
 * to see whether that call sets it.
 */
#include <gtest/gtest.h>

#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::plots {
namespace {

LinePlot line() { return LinePlot::create({0, 1}, {0, 1}).value(); }

SurfacePlot surface() { return SurfacePlot::create({0, 1}, {0, 1}, {{0, 1}, {2, 3}}).value(); }

// The colormap exists twice from the start, once on the figure and once on its axes, and both have
// to agree.
TEST(Figure, StartsWithOneDefaultAxes) {
    const Figure f;
    EXPECT_TRUE(f.plots.empty());
    ASSERT_EQ(f.axes_metadata.size(), 1u);
    EXPECT_EQ(f.subplot_rows, 1u);
    EXPECT_EQ(f.subplot_cols, 1u);
    EXPECT_EQ(f.colormap.variant, core::ColorMapKind::Parula);
    EXPECT_EQ(f.axes_metadata[0].colormap.variant, core::ColorMapKind::Parula);
    EXPECT_TRUE(f.legend_enabled && f.grid_enabled && f.box_enabled);
    EXPECT_FALSE(f.x_log || f.axis_equal || f.colorbar_enabled);
    EXPECT_EQ(f.background_color, (Rgba{1, 1, 1, 1}));
    EXPECT_TRUE(f.dirty);
}

TEST(Figure, SettersGrowTheAxesAndSyncOnlyTheCurrentOne) {
    Figure f;
    f.dirty = false;
    // Index 5 grows the list from one axes to six. The current axes is still 0, so the figure's
    // own title stays unset.
    f.set_axes_title(5, "t");
    EXPECT_EQ(f.axes_metadata.size(), 6u);
    EXPECT_EQ(f.axes_metadata[5].title, "t");
    EXPECT_FALSE(f.title.has_value());
    EXPECT_TRUE(f.dirty);

    f.set_axes_title(0, "main");
    f.set_axes_labels(0, "x", "y");
    f.set_axes_limits(0, Limits{0, 2}, std::nullopt);
    f.set_axes_grid(0, false);
    EXPECT_EQ(f.title, "main");
    EXPECT_EQ(f.x_label, "x");
    EXPECT_EQ(f.y_label, "y");
    EXPECT_EQ(f.x_limits, (Limits{0, 2}));
    EXPECT_FALSE(f.grid_enabled);

    // Switching replaces the mirrored fields with those of axes 5, including the unset ones: the x
    // label of axes 0 disappears and the grid is on again.
    f.set_current_axes(5);
    EXPECT_EQ(f.current_axes, 5u);
    EXPECT_EQ(f.title, "t");
    EXPECT_FALSE(f.x_label.has_value());
    EXPECT_TRUE(f.grid_enabled);
}

TEST(Figure, StyleAndViewSettersNeverSync) {
    Figure f;
    TextStyle style;
    style.font_size = 14.0f;
    f.set_axes_title_style(0, style);
    EXPECT_EQ(f.axes_metadata[0].title_style.font_size, 14.0f);
    f.set_axes_view(0, 30.0f, 45.0f);
    f.set_axes_view(0, 10.0f, 20.0f);
    // The revision counts calls of the setter, so it is 2 after two views.
    EXPECT_EQ(f.axes_metadata[0].view_revision, 2u);
    EXPECT_EQ(f.axes_metadata[0].view_azimuth, 10.0f);
    EXPECT_FALSE(f.title.has_value());
    f.set_axes_tick_labels(2, std::vector<std::string>{"a", "b"}, std::nullopt);
    EXPECT_EQ(f.axes_metadata.size(), 3u);
    EXPECT_EQ(f.axes_metadata[2].x_tick_labels->size(), 2u);
}

// A grid side of 0 counts as 1 and the index is capped at the last cell: 0 by 2 has cells 0 and 1,
// so index 7 is stored as 1. In a 2 by 3 grid index 4 is in range and stays.
TEST(Figure, AddPlotClampsTheAxesIndexToTheGrid) {
    struct Case {
        std::uint64_t rows, cols, index, stored;
    };
    for (const Case c : {Case{2, 2, 7, 3}, Case{0, 2, 7, 1}, Case{0, 0, 7, 0}, Case{2, 3, 4, 4}}) {
        Figure f;
        f.subplot_rows = c.rows;
        f.subplot_cols = c.cols;
        EXPECT_EQ(f.add_plot(line(), c.index), 0u);
        EXPECT_EQ(f.plot_axes_indices.back(), c.stored) << c.rows << "x" << c.cols;
        EXPECT_EQ(f.axes_metadata.size(), 1u);  // no metadata made here
    }
}

TEST(Figure, ClearAxesRemovesOnlyThatAxesElementsAndAnnotations) {
    Figure f;
    f.subplot_rows = 2;
    f.subplot_cols = 2;
    // Two neighbouring elements belong to axes 1, so a removal that skips the element after an
    // erased one would be caught.
    for (std::uint64_t axes : {0, 1, 1, 2}) {
        LinePlot l = line();
        l.label = std::to_string(axes);
        f.add_plot(l, axes);
    }
    f.set_axes_title(1, "kept");
    f.axes_metadata[1].annotations.push_back({{0, 0, 0}, "note", {}});
    f.dirty = false;
    f.clear_axes(1);
    ASSERT_EQ(f.plots.size(), 2u);
    EXPECT_EQ(f.plots[0].label(), "0");
    EXPECT_EQ(f.plots[1].label(), "2");
    // The axes indices must be removed together with their elements, or the remaining ones would
    // point to the wrong axes.
    EXPECT_EQ(f.plot_axes_indices, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_TRUE(f.axes_metadata[1].annotations.empty());
    EXPECT_EQ(f.axes_metadata[1].title, "kept");
    EXPECT_TRUE(f.dirty);
}

TEST(Figure, ColormapAndColorLimitsReachOnlySurfacesOfThatAxes) {
    Figure f;
    f.subplot_cols = 2;
    SurfacePlot gpu_only;  // no z data: keeps its GPU vertices
    // A new colormap makes GPU vertices outdated. They can be dropped where z data is there to
    // rebuild them from, but this surface would have nothing left to draw.
    gpu_only.gpu_vertices = GpuVertexBuffer{std::make_shared<core::GpuBuffer>(), 6, {}};
    SurfacePlot cpu = surface();
    cpu.gpu_vertices = GpuVertexBuffer{std::make_shared<core::GpuBuffer>(), 6, {}};
    cpu.gpu_bounds = Bounds3::zero();
    f.add_plot(cpu, 0);
    f.add_plot(line(), 0);
    f.add_plot(surface(), 1);
    f.add_plot(gpu_only, 0);
    // Clears the flag on the surfaces so that a true value below can come only from the colormap
    // call.
    for (auto& p : f.plots)
        if (auto* s = p.as<SurfacePlot>()) s->dirty = false;

    f.set_axes_colormap(0, core::ColorMapKind::Hot);
    EXPECT_EQ(f.colormap.variant, core::ColorMapKind::Hot);
    const auto* s0 = f.plots[0].as<SurfacePlot>();
    EXPECT_EQ(s0->colormap.variant, core::ColorMapKind::Hot);
    EXPECT_TRUE(s0->dirty);
    EXPECT_FALSE(s0->gpu_vertices.has_value());
    EXPECT_FALSE(s0->gpu_bounds.has_value());
    EXPECT_EQ(f.plots[2].as<SurfacePlot>()->colormap.variant, core::ColorMapKind::Viridis);
    EXPECT_TRUE(f.plots[3].as<SurfacePlot>()->gpu_vertices.has_value());

    f.set_axes_color_limits(1, Limits{-1, 1});
    EXPECT_EQ(f.plots[2].as<SurfacePlot>()->color_limits, (Limits{-1, 1}));
    EXPECT_FALSE(f.plots[0].as<SurfacePlot>()->color_limits.has_value());
    EXPECT_FALSE(f.color_limits.has_value());  // axes 1 is not current
}

// Unlike the other setters, this one does not grow anything: annotation 3 of two and axes 4 of one
// are both ignored, and the figure is not marked dirty.
TEST(Figure, AnnotationStyleOutOfRangeChangesNothing) {
    Figure f;
    f.axes_metadata[0].annotations.resize(2);
    f.dirty = false;
    TextStyle style;
    style.visible = false;
    f.set_text_annotation_style(0, 3, style);
    f.set_text_annotation_style(4, 0, style);
    EXPECT_FALSE(f.dirty);
    EXPECT_EQ(f.axes_metadata.size(), 1u);
    f.set_text_annotation_style(0, 1, style);
    EXPECT_TRUE(f.dirty);
    EXPECT_FALSE(f.axes_metadata[0].annotations[1].style.visible);
}

TEST(Figure, EnsureAxesMakesAtLeastOne) {
    Figure f;
    f.axes_metadata.clear();
    f.ensure_axes(0);
    EXPECT_EQ(f.axes_metadata.size(), 1u);
    f.ensure_axes(4);
    EXPECT_EQ(f.axes_metadata.size(), 4u);
    // Asking for fewer axes than there are never shrinks the list, so existing settings survive.
    f.ensure_axes(2);
    EXPECT_EQ(f.axes_metadata.size(), 4u);
}

TEST(Figure, CloneSharesGpuHandlesOfItsElements) {
    Figure f;
    LinePlot l = line();
    l.gpu_vertices = GpuVertexBuffer{std::make_shared<core::GpuBuffer>(), 4, {}};
    f.add_plot(l, 0);
    const Figure copy = f;
    // The copy holds the same buffer through its shared pointer, so no GPU data is duplicated.
    EXPECT_EQ(copy.plots[0].as<LinePlot>()->gpu_vertices->buffer.get(),
              f.plots[0].as<LinePlot>()->gpu_vertices->buffer.get());
    f.plots[0].as<LinePlot>()->x_data.mut()[0] = 9;
    EXPECT_EQ(copy.plots[0].as<LinePlot>()->x_data[0], 0);  // a write leaves the copy's data as it was
}

}  // namespace
}  // namespace marvex_plot::plots
