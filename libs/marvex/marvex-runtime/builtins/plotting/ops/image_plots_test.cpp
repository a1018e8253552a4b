// image, imagesc and heatmap by name: pixel centres and extents, truecolour scaling, colormaps
// and colour limits, heatmap labels and properties, and their errors.
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/contour_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/surface_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using ImagePlotsTest = FreshRegistry;
using marvex_plot::core::ColorMap;
using marvex_plot::core::ColorMapKind;
using marvex_plot::core::Rgba;
using Doubles = std::vector<double>;
namespace plotting = builtins::plotting;

// The data is in column-major order, plane after plane, and dtype sets the numeric class that
// decides how colours are scaled. For example {2, 0.5, 0, 1, 1, 1} with shape {2, 1, 3} holds the
// pixels (2, 0, 1) and (0.5, 1, 1).
Value typed(std::vector<double> data, Shape shape, NumericDType dtype) {
    return Value(make_tensor_with_dtype(std::move(data), std::move(shape), dtype).value());
}

// Handles come back from the builtins as doubles, while the registry is keyed by integers, hence
// the cast.
plotting::PlotObjectKind kind_of(double handle) {
    return plotting::plot_registry()->handles.entries.at(static_cast<std::uint64_t>(handle)).kind;
}

// X runs along the rows of C and Y along its columns. Two extents are spread evenly over the
// count: 10 to 20 over 3 rows gives 10, 15, 20. A single row has no spacing, so it sits at the
// midpoint, and 5 to 7 gives 6.
TEST_F(ImagePlotsTest, ImageCentresFollowTheRowsOfC) {
    const struct {
        const char* label;
        std::vector<Value> args;
        Doubles x, y;
    } cases[] = {
        {"C alone", {plane(2, 3)}, {1, 2}, {1, 2, 3}},
        {"extents", {row({10, 20}), row({1, 5}), plane(3, 5)}, {10, 15, 20}, {1, 2, 3, 4, 5}},
        {"one row", {row({5, 7}), row({1, 2}), plane(1, 2)}, {6}, {1, 2}},
    };
    for (const auto& c : cases) {
        // Runs the fixture's setup again for each case, so that the surface counted in figure 1
        // comes from this call.
        SetUp();
        const double h = number_of(call("image", c.args));
        EXPECT_EQ(kind_of(h), plotting::PlotObjectKind::Image) << c.label;
        const auto s = surfaces_of(1);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].x_data, c.x) << c.label;
        EXPECT_EQ(s[0].y_data, c.y) << c.label;
        EXPECT_TRUE(s[0].image_mode && s[0].flatten_z);
        EXPECT_EQ(s[0].shading, 3);
        ASSERT_TRUE(s[0].z_data);
        EXPECT_EQ(s[0].z_data->size(), c.x.size()) << "one grid row per row of C";
    }
    // Looks at the figure left by the last case; title, label and equal axes do not depend on
    // which form was used.
    const auto figure = figure_copy(1);
    const auto axes = axes_of(figure, 0);
    EXPECT_EQ(axes.title, "Image");
    EXPECT_EQ(axes.x_label, "X");
    EXPECT_TRUE(axes.axis_equal);
}

// Integer classes are scaled by their full range, while doubles pass through as they are, even
// above 1.
TEST_F(ImagePlotsTest, ImageTruecolourScalesByClass) {
    // One pixel per class: (255, 128, 0) in uint8, the same over 65535 in uint16, a double 2.
    ASSERT_TRUE(call("image", {typed({255, 128, 0}, {1, 1, 3}, NumericDType::U8)}));
    auto s = surfaces_of(1);
    ASSERT_TRUE(s[0].color_grid);
    // The expected colour multiplies by the rounded float factor, because dividing 255 by 255 need
    // not give the same bits and EXPECT_EQ has no tolerance.
    EXPECT_EQ((*s[0].color_grid)[0][0], (Rgba{255 * 0.003921569f, 128 * 0.003921569f, 0, 1}));
    // A fourth plane supplies alpha; here it is full scale and goes through the same factor as the
    // colours.
    ASSERT_TRUE(call("image", {typed({65535, 0, 0, 65535}, {1, 1, 4}, NumericDType::U16)}));
    s = surfaces_of(1);
    EXPECT_EQ((*s[0].color_grid)[0][0], (Rgba{65535 * 0.000015259022f, 0, 0, 65535 * 0.000015259022f}));
    ASSERT_TRUE(call("image", {typed({2, 0.5, 0, 1, 1, 1}, {2, 1, 3}, NumericDType::F64)}));
    s = surfaces_of(1);
    ASSERT_EQ(s[0].color_grid->size(), 2u) << "one vector per row";
    EXPECT_EQ((*s[0].color_grid)[0][0], (Rgba{2, 0, 1, 1})) << "not clamped";
    EXPECT_EQ((*s[0].color_grid)[1][0], (Rgba{0.5f, 1, 1, 1}));
}

// One good imagesc call comes first, so that there is a figure whose revision and surface count
// can be compared after the failures.
TEST_F(ImagePlotsTest, ImageAndImagescErrors) {
    const std::string img = "Marvex:image:InvalidArgument", sc = "Marvex:imagesc:InvalidArgument";
    ASSERT_TRUE(call("imagesc", {plane(2, 2)}));
    const auto before = revision_of(1);
    // C has 4 rows, so X needs 4 values or 2 extents. The 3 values given match the columns
    // instead, which also catches X and Y being swapped.
    expect_failure("x length", "image", {row({1, 2, 3}), row({1, 2, 3, 4}), plane(4, 3)},
                   "image: invalid argument: image: X axis must have length 4 or 2 for image extents", img);
    expect_failure("two planes", "image", {typed(std::vector<double>(8, 0), {2, 2, 2}, NumericDType::F64)},
                   "image: invalid argument: image: truecolor image data must be MxNx3 or MxNx4", img);
    expect_failure("two args", "image", {plane(2, 2), plane(2, 2)},
                   "image: invalid argument: image: expected Z or X,Y,Z input", img);
    // The option name comes back in lower case in the message.
    expect_failure("option", "image", {row({1, 2}), row({1, 2}), plane(2, 2), str("Bogus"), num(1)},
                   "image: invalid argument: image: unsupported surface option `bogus`", img);
    expect_failure("two args", "imagesc", {plane(2, 2), plane(2, 2)},
                   "imagesc: invalid argument: imagesc: expected Z or X,Y,Z input", sc);
    expect_failure("empty", "imagesc", {grid({}, 0, 3)},
                   "imagesc: invalid argument: imagesc: Z must contain at least a 2-D grid", sc);
    // Y is matched with the 4 columns of this C, so 3 values are neither a full axis nor a pair of
    // extents.
    expect_failure("y length", "imagesc", {row({1, 2}), row({1, 2, 3}), plane(2, 4)},
                   "imagesc: invalid argument: imagesc: Y axis must have length 4 or 2 for image extents", sc);
    expect_failure("pairs", "imagesc", {row({1, 2}), row({1, 2}), plane(2, 2), str("Colormap")},
                   "imagesc: invalid argument: imagesc: name-value arguments must come in pairs for surface plots", sc);
    // A scalar is refused as image data. Only the start of the message is compared, as the rest
    // comes from the conversion.
    const auto number = failure_of(call("image", {num(5)}));
    EXPECT_TRUE(number.message.starts_with("image: invalid argument: image: cannot convert")) << number.message;
    // C followed by one pair is read as X, Y, C.
    const auto pair = failure_of(call("imagesc", {plane(2, 2), str("Colormap"), str("hot")}));
    EXPECT_TRUE(pair.message.starts_with("imagesc: invalid argument: imagesc: ")) << pair.message;
    // An unchanged revision shows that the bad arguments were refused before the figure was
    // modified.
    EXPECT_EQ(revision_of(1), before);
    EXPECT_EQ(surfaces_of(1).size(), 1u);
}

// Extents 0 to 1 over 5 rows give steps of 0.25, and over 2 columns just the ends 0 and 1.
TEST_F(ImagePlotsTest, ImagescExtentsColormapsAndLimits) {
    ASSERT_TRUE(call("imagesc", {row({0, 1}), row({0, 1}), plane(5, 2), str("Colormap"), str("hot"),
                                 str("FaceAlpha"), num(0.5)}));
    auto s = surfaces_of(1);
    EXPECT_EQ(s[0].x_data, (Doubles{0, 0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(s[0].y_data, (Doubles{0, 1}));
    EXPECT_EQ(s[0].colormap, ColorMap(ColorMapKind::Hot));
    EXPECT_EQ(s[0].alpha, 1.0f) << "options other than the colormap are checked only";
    // No limits were set on the axes yet, so the surface stores none.
    EXPECT_FALSE(s[0].color_limits);
    const auto figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 0).title, "Image");

    // The limits must be set before the second imagesc, which copies them from the axes. Hold must
    // be on too, or the first surface would be replaced and the count of 2 would fail.
    ASSERT_TRUE(call("caxis", {row({0, 10})}));
    ASSERT_TRUE(call("hold", {str("on")}));
    ASSERT_TRUE(call("imagesc", {plane(3, 4)}));
    s = surfaces_of(1);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].color_limits, (std::pair<double, double>{0, 10}));
    // The hot colormap was an option of the first call and does not carry over to the next one.
    EXPECT_EQ(s[1].colormap, ColorMap(ColorMapKind::Parula));
}

// In a heatmap X follows the columns and Y the rows, the other way round from image. The 2 by 3
// grid has the rows 1 2 3 and 4 5 6, and z_data holds one vector per column, starting with {1, 4}.
TEST_F(ImagePlotsTest, HeatmapLabelsGridAndAxes) {
    const double h = number_of(call("heatmap", {grid({1, 4, 2, 5, 3, 6}, 2, 3)}));
    EXPECT_EQ(kind_of(h), plotting::PlotObjectKind::Heatmap);
    const auto s = surfaces_of(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(*s[0].z_data, (std::vector<Doubles>{{1, 4}, {2, 5}, {3, 6}}));
    EXPECT_EQ(s[0].x_data, (Doubles{1, 2, 3}));
    EXPECT_EQ(s[0].y_data, (Doubles{1, 2}));
    auto figure = figure_copy(1);
    const auto axes = axes_of(figure, 0);
    EXPECT_TRUE(axes.colorbar_enabled);
    EXPECT_TRUE(axes.axis_equal);
    // Without labels of their own, columns and rows are numbered from 1.
    EXPECT_EQ(axes.x_tick_labels, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(axes.y_tick_labels, (std::vector<std::string>{"1", "2"}));

    SetUp();
    // Labels may be numbers or strings: 10 becomes the text "10", and the string labels are used
    // as given.
    ASSERT_TRUE(call("heatmap", {row({10, 20, 30}), string_row({"a", "b"}), grid({1, 4, 2, 5, 3, 6}, 2, 3),
                                 str("Colormap"), str("jet"), str("Title"), str("T")}));
    figure = figure_copy(1);
    const auto labelled = axes_of(figure, 0);
    EXPECT_EQ(labelled.x_tick_labels, (std::vector<std::string>{"10", "20", "30"}));
    EXPECT_EQ(labelled.y_tick_labels, (std::vector<std::string>{"a", "b"}));
}

// Nothing valid is drawn in this test, so the empty handle table at the end covers all the calls
// together.
TEST_F(ImagePlotsTest, HeatmapErrors) {
    const std::string inv = "Marvex:heatmap:InvalidArgument";
    const Value c = grid({1, 4, 2, 5, 3, 6}, 2, 3), xs = row({1, 2, 3}), ys = row({1, 2});
    expect_failure("two", "heatmap", {c, c}, "heatmap: invalid argument: expected CData or XValues,YValues,CData input", inv);
    expect_failure("empty", "heatmap", {grid({}, 0, 3)}, "heatmap: invalid argument: CData must contain at least a 2-D grid", inv);
    // Labels are counted against the columns of CData: two names cannot label three columns.
    expect_failure("labels", "heatmap", {string_row({"a", "b"}), ys, c}, "heatmap: invalid argument: XValues must have 3 labels", inv);
    expect_failure("odd", "heatmap", {xs, ys, c, str("Title"), str("t"), str("XLabel")},
                   "heatmap: invalid argument: heatmap: property/value arguments must come in pairs", inv);
    expect_failure("colormap", "heatmap", {xs, ys, c, str("Colormap"), num(5)},
                   "heatmap: invalid argument: heatmap: Colormap must be a string", inv);
    expect_failure("display labels", "heatmap", {xs, ys, c, str("XDisplayLabels"), string_row({"p"})},
                   "heatmap: invalid argument: heatmap: XDisplayLabels length must match heatmap columns", inv);
    expect_failure("unsupported", "heatmap", {xs, ys, c, str("FontSize"), num(3)},
                   "heatmap: invalid argument: heatmap: unsupported heatmap property `fontsize`", inv);
    // A number given for Title is taken as a text handle, and this one does not belong to a title.
    expect_failure("text handle", "heatmap", {xs, ys, c, str("Title"), num(plotting::text_handle_number(1, 0, 2))},
                   "heatmap: invalid argument: heatmap: expected a matching text handle for `Title`", inv);
    EXPECT_TRUE(plotting::plot_registry()->handles.entries.empty()) << "nothing drawn";
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
