// The per-axes update family and the writers beside it, on figures of their own.
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"

#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/plotting/core/plot_test_support.hpp"

namespace marvex_runtime::builtins::plotting {
namespace {

using testing::chars;

// A fresh figure f with a rows x cols grid.
FigureHandle fresh_figure(FigureHandle f, std::uint64_t rows, std::uint64_t cols) {
    // The registry handle lives to the end of the function, so removal and rebuild happen as one
    // step. Erasing the figure and its handles first makes figure_mut build a new state, which is
    // why the tests can count revisions from zero. Writing the grid straight into the state does
    // not bump the revision.
    auto reg = plot_registry();
    reg->figures.erase(f);
    reg->handles.remove_figure(f);
    FigureState& st = reg->figure_mut(f);
    st.figure.subplot_rows = rows;
    st.figure.subplot_cols = cols;
    return f;
}

// Returns a copy, so the checks read it after the registry has been let go and the next update can
// lock again.
Figure copy_of(FigureHandle f) { return plot_registry()->figures.at(f).figure; }
FigureState state_of(FigureHandle f) { return plot_registry()->figures.at(f); }

TEST(AxesUpdateTest, EachUpdateSelectsTheAxesAndBumpsTheRevisionOnce) {
    const FigureHandle f = fresh_figure(701, 2, 2);
    ASSERT_TRUE(update_axes_grid(f, 3, false));
    ASSERT_TRUE(update_axes_view(f, 2, 10.0f, 20.0f));
    ASSERT_TRUE(update_axes_limits(f, 1, Limits{0, 1}, std::nullopt));
    ASSERT_TRUE(update_axes_colormap(f, 1, ColorMap(marvex_plot::core::ColorMapKind::Hot)));
    const FigureState st = state_of(f);
    // Four accepted updates, one bump each. They touched axes 3, 2, 1 and 1, so the last one
    // leaves axes 1 current.
    EXPECT_EQ(st.revision, 4u);
    EXPECT_EQ(st.current_axes, 1u);
    EXPECT_EQ(st.figure.current_axes, 1u);
    EXPECT_FALSE(st.figure.axes_metadata.at(3).grid_enabled);
    EXPECT_EQ(st.figure.axes_metadata.at(2).view_azimuth, 10.0f);
    EXPECT_EQ(st.figure.x_limits, (Limits{0, 1}));  // the figure-level copy of the current axes
    EXPECT_NE(current_figure_handle(), f);  // the registry's current figure stays

    // A 2x2 grid has indices 0 to 3, so 4 is the first one outside. The refused update must leave
    // the revision at 4.
    auto beyond = update_axes_grid(f, 4, true);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().text(), "subplot index 4 is out of range for a 2x2 grid");
    EXPECT_EQ(state_of(f).revision, 4u);

    // A 0x0 grid counts as one axes: index 0 is accepted and index 1 refused.
    const FigureHandle zero = fresh_figure(702, 0, 0);
    EXPECT_TRUE(update_axes_box(zero, 0, false));
    EXPECT_FALSE(update_axes_box(zero, 1, false));
}

TEST(AxesUpdateTest, LogScaleWritesBothFlags) {
    const FigureHandle f = fresh_figure(703, 1, 1);
    ASSERT_TRUE(set_axes_log_scale(f, 0, false, true));
    // Passing false for y clears the flag that the first call set. A caller that means to change
    // one axis must therefore pass the other's present value.
    ASSERT_TRUE(set_axes_log_scale(f, 0, true, false));
    const Figure fig = copy_of(f);
    EXPECT_TRUE(fig.axes_metadata.at(0).x_log);
    EXPECT_FALSE(fig.axes_metadata.at(0).y_log);
    EXPECT_TRUE(fig.x_log);
    EXPECT_EQ(state_of(f).revision, 2u);
}

TEST(AxesUpdateTest, TextsAndFigureTitle) {
    const FigureHandle f = fresh_figure(704, 1, 2);
    TextStyle bold;
    bold.font_weight = "bold";
    auto h = update_axes_text(f, 1, 3, std::string("volts"), bold);
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, text_handle_number(f, 1, 3));
    // Kind 6 belongs to the figure, so its handle carries axes 0 even though axes 1 was passed.
    EXPECT_EQ(update_axes_text(f, 1, 6, std::string("top"), std::nullopt).value(), text_handle_number(f, 0, 6));
    EXPECT_TRUE(update_axes_text(f, 0, 5, std::string("dropped"), bold));
    // For figure 704 this is 704 * 16777216 + 6 = 11811160070. With nothing given the title stays
    // "top", but the call still counts as the fourth revision.
    EXPECT_EQ(set_figure_title(f, std::nullopt, std::nullopt), (std::uint64_t{f} << 24) + 6);
    const FigureState st = state_of(f);
    EXPECT_EQ(st.revision, 4u);
    EXPECT_EQ(st.figure.axes_metadata.at(1).y_label, "volts");
    EXPECT_EQ(axes_text_style(st.figure.axes_metadata.at(1), 3).font_weight, "bold");
    EXPECT_EQ(axes_text_style(st.figure.axes_metadata.at(1), 5), TextStyle{});
    EXPECT_EQ(st.figure.sg_title, "top");
    EXPECT_FALSE(update_axes_text(f, 2, 1, std::string("x"), std::nullopt));
}

TEST(AxesUpdateTest, HeatmapLabelsCheckTheBoundBeforeChanging) {
    const FigureHandle f = fresh_figure(705, 1, 2);
    {
        // The block ends the hold on the registry before the update below takes the lock itself.
        auto reg = plot_registry();
        PlotObjectEntry entry;
        entry.kind = PlotObjectKind::Heatmap;
        entry.figure = f;
        entry.axes_index = 1;
        entry.element_index = 0;
        entry.data = HeatmapData{{"a", "b"}, {"c"}, {}};
        reg->register_plot_handle(std::move(entry));
    }
    // Only x labels are given, so the y tick labels come from the entry's stored {"c"}.
    ASSERT_TRUE(set_heatmap_display_labels(f, 1, 0, std::vector<std::string>{"p", "q"}, std::nullopt));
    Figure fig = copy_of(f);
    EXPECT_EQ(fig.axes_metadata.at(1).x_tick_labels, (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(fig.axes_metadata.at(1).y_tick_labels, (std::vector<std::string>{"c"}));
    EXPECT_FALSE(set_heatmap_display_labels(f, 0, 0, std::nullopt, std::nullopt));  // no such entry

    {
        auto reg = plot_registry();
        reg->figure_mut(f).figure.subplot_cols = 1;  // the heatmap's axes now lies outside the grid
    }
    ASSERT_FALSE(set_heatmap_display_labels(f, 1, 0, std::vector<std::string>{"z"}, std::nullopt));
    // The entry must still read "p", "q" and not "z": the grid check has to fail before the entry
    // is written.
    auto reg = plot_registry();
    for (const auto& [number, entry] : reg->handles.entries) {
        if (entry.figure == f) {
            EXPECT_EQ(std::get<HeatmapData>(entry.data).x_labels, (std::vector<std::string>{"p", "q"}));
        }
    }
}

TEST(AxesUpdateTest, AnnotationHandlesAndTexts) {
    const FigureHandle f = fresh_figure(706, 1, 1);
    const double a = register_text_annotation_handle(f, 0, 0);
    const double b = register_text_annotation_handle(f, 0, 1);
    EXPECT_EQ(b, a + 1);
    // A local figure is enough because the function works on the reference it gets, without the
    // registry. A new Figure already has the record of axes 0, otherwise at(0) would throw.
    Figure fig;
    fig.axes_metadata.at(0).annotations.push_back({});
    set_text_annotation_string(fig, 0, 0, "note");
    set_text_annotation_string(fig, 0, 1, "ignored");
    set_text_annotation_string(fig, 3, 0, "ignored");
    EXPECT_EQ(fig.axes_metadata.at(0).annotations.at(0).text, "note");
    EXPECT_EQ(fig.axes_metadata.at(0).annotations.size(), 1u);

    // The cell counts as one value, so its two texts become the single label "b\nc" and not two
    // labels.
    const Value texts[] = {chars("a"), testing::cell({chars("b"), chars("c")}, 1, 2)};
    EXPECT_EQ(texts_from_values(texts, "set", "XDisplayLabels").value(), (std::vector<std::string>{"a", "b\nc"}));
    const Value bad[] = {chars("a"), Value(1.0)};
    EXPECT_EQ(testing::error_of(texts_from_values(bad, "set", "XDisplayLabels")),
              "set: XDisplayLabels must contain text values");
}

}  // namespace
}  // namespace marvex_runtime::builtins::plotting
