// scatter, scatter3 and scatterplot: marker appearance, sizes and colours, device inputs, render
// data, decimation and limits, and the error rows.
#include <complex>

#include "marvex/marvex-plot/plots/scatter.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/charts_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::plots::Scatter3Plot;
using marvex_plot::plots::ScatterPlot;
using Rgba = std::array<float, 4>;
using Doubles = std::vector<double>;
using ScatterTest = FreshRegistry;

// Runs scatter, scatter3 and scatterplot through the builtin call path and reads back the records,
// axes and handles they leave in the figure. Small helpers fetch the one scatter record, compute
// expected colour map entries and build complex input. With hold off a new plot replaces the last
// one, so one test can make many calls and look at a single record after each. The error tests pin
// the full message of each failure, and one test feeds device arrays through a fake provider. This
// blue is the expected default marker colour.
const Rgba kBlue{0.0f, 0.4f, 0.8f, 1.0f};

// Expected colour at position t of the default colour map, where 0 is the low end and 1 the high
// end, with alpha fixed at 1.
Rgba parula(float t) {
    const auto rgb = marvex_plot::core::ColorMap{}.map_value(t);
    return {rgb[0], rgb[1], rgb[2], 1.0f};
}

// Also checks that the last call replaced earlier scatters instead of adding to them. With no
// record it returns a default one, so the test goes on without indexing an empty vector.
ScatterPlot only_scatter() {
    const auto s = records_of<ScatterPlot>();
    EXPECT_EQ(s.size(), 1u);
    return s.empty() ? ScatterPlot{} : s[0];
}

TEST_F(ScatterTest, Defaults) {
    const double h = number_of(call("scatter", {row({1, 2, 3}), row({4, 5, 6})}));
    EXPECT_EQ(text_of(get_of(h, "Type")), "scatter");
    const ScatterPlot s = only_scatter();
    EXPECT_EQ(s.x_data, (Doubles{1, 2, 3}));
    EXPECT_EQ(s.y_data, (Doubles{4, 5, 6}));
    EXPECT_EQ(s.label, "Data");
    EXPECT_EQ(s.face_color, kBlue);
    EXPECT_EQ(s.edge_color, kBlue);
    EXPECT_EQ(s.edge_width, 2.0f);
    EXPECT_EQ(s.point_size, 8.0f);
    EXPECT_EQ(s.marker_shape, 0);
    EXPECT_EQ(s.uniform_face, 0);
    const auto fig = figure_copy(1);
    EXPECT_EQ(axes_of(fig, 0).title, "Scatter Plot");
    EXPECT_EQ(axes_of(fig, 0).x_label, "X");
    EXPECT_TRUE(axes_of(fig, 0).grid_enabled);
    const auto rd = render_data_of(1);
    ASSERT_EQ(rd.size(), 1u);
    ASSERT_EQ(rd[0].vertices.size(), 3u);
    EXPECT_EQ(rd[0].vertices[2].position[1], 6.0f);
    // The vertex carries the marker size in the third component of its normal, so this must match
    // the point_size of 8 checked above.
    EXPECT_EQ(rd[0].vertices[2].normal[2], 8.0f);
}

TEST_F(ScatterTest, SizesColoursAndMarkers) {
    struct SizeCase {
        double s;
        float pixels;
    };
    // S is an area, and the marker size is its square root times 4/3: 36 gives 6 * 4/3 = 8 pixels.
    // Zero, negative and NaN areas all end at the minimum of 1 pixel.
    for (const SizeCase c : {SizeCase{36, 8.0f}, SizeCase{0, 1.0f}, SizeCase{-5, 1.0f}, SizeCase{std::nan(""), 1.0f}}) {
        ASSERT_TRUE(call("scatter", {row({1, 2}), row({1, 2}), num(c.s)})) << c.s;
        EXPECT_EQ(only_scatter().point_size, c.pixels) << c.s;
    }
    // With one area per point the same rule applies to each: the second area, 4, gives 2 * 4/3
    // pixels.
    ASSERT_TRUE(call("scatter", {row({1, 2, 3}), row({1, 2, 3}), row({1, 4, 9})}));
    const auto sizes = *only_scatter().sizes;
    EXPECT_FLOAT_EQ(sizes[1], 2.0f * 1.3333334f);

    // The empty S only holds the place, so that C can be given. A column of three values is one
    // scalar per point: the limits become 1 and 3, and the first and last points take the two ends
    // of the colour map.
    ASSERT_TRUE(call("scatter", {row({1, 2, 3}), row({1, 2, 3}), row({}), column({1, 2, 3})}));
    ScatterPlot s = only_scatter();
    EXPECT_EQ(s.color_limits, (std::pair<double, double>{1, 3}));
    EXPECT_EQ((*s.colors)[0], parula(0));
    EXPECT_EQ((*s.colors)[2], parula(1));
    EXPECT_EQ(s.uniform_face, 1);
    // Equal values span no range, so the limits fall back to 0 and 1 instead of 5 and 5.
    ASSERT_TRUE(call("scatter", {row({1, 2}), row({1, 2}), num(9), row({5, 5})}));
    EXPECT_EQ(only_scatter().color_limits, (std::pair<double, double>{0, 1}));
    // The same three numbers as a row are read as RGB, not as one scalar per point. They are
    // stored unscaled even above 1, and no per-point colours are made.
    ASSERT_TRUE(call("scatter", {row({1, 2, 3}), row({1, 2, 3}), num(9), row({1, 2, 3})}));
    s = only_scatter();
    EXPECT_EQ(s.face_color, (Rgba{1, 2, 3, 1}));  // a row of three is one colour
    EXPECT_FALSE(s.colors);

    // The matrix is filled column by column, so its rows are (1, 0, 0) and (0, 1, 0): one RGB
    // colour per point, with alpha 1 added. 'flat' needs such per-point colours.
    ASSERT_TRUE(call("scatter", {row({1, 2}), row({1, 2}), num(9), matrix_of({1, 0, 0, 1, 0, 0}, 2, 3), chars("o"),
                                 chars("MarkerFaceColor"), chars("flat")}));
    s = only_scatter();
    EXPECT_EQ(s.uniform_face, 1);
    EXPECT_EQ((*s.colors)[1], (Rgba{0, 1, 0, 1}));
    ASSERT_TRUE(call("scatter", {row({1, 2}), row({1, 2}), chars("MarkerFaceColor"), chars("r")}));
    EXPECT_EQ(only_scatter().face_color, kBlue);  // no marker kind: no effect
    // An edge of "none" keeps the blue and sets only its alpha to 0, so the edge colour still
    // holds usable RGB values.
    ASSERT_TRUE(call("scatter", {row({1, 2}), row({1, 2}), chars("o"), chars("MarkerEdgeColor"), chars("none"),
                                 chars("MarkerFaceColor"), chars("r")}));
    s = only_scatter();
    EXPECT_EQ(s.edge_color, (Rgba{0.0f, 0.4f, 0.8f, 0.0f}));
    EXPECT_EQ(s.face_color, (Rgba{1, 0, 0, 1}));
    struct ShapeCase {
        const char* spec;
        std::uint8_t shape;
    };
    // Some markers share a shape: "p" and "h" both give 6, and "." gives the same 0 as the default
    // marker.
    for (const ShapeCase c : {ShapeCase{"p", 6}, ShapeCase{"h", 6}, ShapeCase{".", 0}, ShapeCase{"x", 5},
                              ShapeCase{"v", 2}, ShapeCase{"s", 1}, ShapeCase{"d", 3}, ShapeCase{"+", 4}}) {
        ASSERT_TRUE(call("scatter", {row({1}), row({1}), chars(c.spec)})) << c.spec;
        EXPECT_EQ(only_scatter().marker_shape, c.shape) << c.spec;
    }
    ASSERT_TRUE(call("scatter", {row({1}), row({1}), chars("filled"), chars("DisplayName"), chars("pts")}));
    EXPECT_EQ(only_scatter().uniform_face, 1);
    EXPECT_EQ(only_scatter().label, "pts");
}

TEST_F(ScatterTest, ScatterErrors) {
    const UnchangedFigure fig;
    // One argument is stopped by the count check in scatter_builtin, before any scatter code sees
    // it, which is why the message has no "scatter: " prefix.
    expect_failure("one", "scatter", {row({1})}, "expected at least 2 args, got 1", nullptr);
    const char* kDefault = "Marvex:scatter:Error";
    fig.expect("lengths", "scatter", {row({1, 2}), row({1})},
               "scatter: X and Y inputs must have the same number of elements", kDefault);
    fig.expect("empty", "scatter", {row({}), row({})}, "scatter: inputs cannot be empty", kDefault);
    fig.expect("sizes", "scatter", {row({1, 2, 3, 4}), row({1, 2, 3, 4}), row({1, 2, 3})},
               "scatter: marker size array must have 4 elements or be scalar", kDefault);
    fig.expect("flat", "scatter", {row({1, 2}), row({1, 2}), chars("o"), chars("MarkerFaceColor"), chars("flat")},
               "scatter: MarkerFaceColor 'flat' requires per-point color data (C argument)", kDefault);
    // Once a style has been read, a further number cannot be data any more, so the order of
    // arguments is part of the grammar.
    fig.expect("trailing data", "scatter", {row({1, 2}), row({1, 2}), num(3), chars("r"), num(4)},
               "scatter: additional data series must precede style arguments", nullptr);
    const double ax = number_of(call("gca", {}));
    // Two arguments pass the count check, but the first is an axes handle, which leaves only one
    // data array.
    fig.expect("axes and one", "scatter", {num(ax), row({1})},
               "scatter: invalid argument: expected X and Y data after axes handle", "Marvex:scatter:InvalidArgument");
}

// Device X and Y take the host road (no shared plotting context) and draw every point.
TEST_F(ScatterTest, DeviceInputsDrawOnTheHost) {
    ThreadFakeProvider p;
    std::vector<double> xs(300), ys(300);
    for (int i = 0; i < 300; ++i) xs[i] = i, ys[i] = 2.0 * i;
    // Each upload gets its own number, 1 to 3, and a 300-by-1 shape. The values differ between x
    // and y so that a mix-up of the two would show.
    const Value x(p.upload(1, {xs, {300, 1}}, {300, 1}));
    const Value y(p.upload(2, {ys, {300, 1}}, {300, 1}));
    const Value sizes(p.upload(3, {std::vector<double>(300, 36.0), {300, 1}}, {300, 1}));
    ASSERT_TRUE(call("scatter", {x, y, sizes}));
    const ScatterPlot s = only_scatter();
    EXPECT_EQ(s.x_data, xs);
    EXPECT_EQ(s.y_data, ys);
    ASSERT_TRUE(s.sizes);
    EXPECT_EQ(s.sizes->size(), 300u);
    // Sizes read back from the device follow the same area rule as host input: 36 becomes 8
    // pixels.
    EXPECT_EQ((*s.sizes)[7], 8.0f);
    ASSERT_TRUE(call("scatter3", {x, y, x}));
    EXPECT_EQ(records_of<Scatter3Plot>()[0].points.size(), 300u);
}

TEST_F(ScatterTest, Scatter3Clouds) {
    const double h = number_of(call("scatter3", {row({1, 2, 3}), row({4, 5, 6}), row({7, 8, 9})}));
    EXPECT_TRUE(plot_handle_live(h));
    auto clouds = records_of<Scatter3Plot>();
    ASSERT_EQ(clouds.size(), 1u);
    EXPECT_EQ(clouds[0].points[2], (marvex_plot::core::Vec3{3, 6, 9}));
    EXPECT_EQ(clouds[0].colors, std::vector<Rgba>(3, kBlue));
    EXPECT_EQ(clouds[0].point_size, 8.0f);
    EXPECT_EQ(clouds[0].label, "Data");
    const auto fig = figure_copy(1);
    EXPECT_EQ(axes_of(fig, 0).title, "3-D Scatter");
    EXPECT_TRUE(axes_of(fig, 0).axis_equal);

    const Value x = row({1, 2, 3});
    // The areas give 0.1, 2 and 3 times 4/3 pixels, and the first result, about 0.13, is raised to
    // the minimum of 1.
    ASSERT_TRUE(call("scatter3", {x, x, x, row({0.01, 4, 9})}));
    EXPECT_EQ(records_of<Scatter3Plot>()[0].sizes, (std::vector<float>{1.0f, 2.0f * 1.3333334f, 3.0f * 1.3333334f}));
    EXPECT_FALSE(plot_handle_live(h));  // hold off: the first cloud and its handle went
    ASSERT_TRUE(call("scatter3", {x, x, x, num(0)}));
    EXPECT_EQ(records_of<Scatter3Plot>()[0].point_size, 1.0f);
    // Each matrix row colours one point, so the second point is green. The area 9 gives 3 * 4/3 =
    // 4 pixels.
    ASSERT_TRUE(call("scatter3", {x, x, x, num(9), matrix_of({1, 0, 0, 0, 1, 0, 0, 0, 1}, 3, 3)}));
    clouds = records_of<Scatter3Plot>();
    EXPECT_EQ(clouds[0].colors[1], (Rgba{0, 1, 0, 1}));
    EXPECT_EQ(clouds[0].uniform_face, 1);
    EXPECT_EQ(clouds[0].point_size, 4.0f);
    ASSERT_TRUE(call("scatter3", {x, x, x, num(9), column({std::numeric_limits<double>::infinity(), 1, 2})}));
    clouds = records_of<Scatter3Plot>();
    EXPECT_EQ(clouds[0].colors[0], parula(1));  // +Inf maps to the end; the range is 1..2
    EXPECT_EQ(clouds[0].colors[1], parula(0));
    // Empty input is valid here and leaves a cloud without points, while scatter fails on it with
    // "inputs cannot be empty".
    ASSERT_TRUE(call("scatter3", {row({}), row({}), row({})}));
    EXPECT_TRUE(records_of<Scatter3Plot>()[0].points.empty());
    // With hold on the next cloud is added after the empty one, so there are two records and the
    // new one is at index 1.
    ASSERT_TRUE(call("hold", {chars("on")}));
    ASSERT_TRUE(call("scatter3", {x, x, x, chars("o"), chars("MarkerEdgeColor"), chars("none")}));
    clouds = records_of<Scatter3Plot>();
    EXPECT_EQ(clouds.size(), 2u);
    EXPECT_EQ(clouds[1].edge_color, (Rgba{0.0f, 0.4f, 0.8f, 0.0f}));
}

TEST_F(ScatterTest, Scatter3Errors) {
    const UnchangedFigure fig;
    const char* kId = "Marvex:scatter3:InvalidArgument";
    const Value x = row({1, 2, 3});
    fig.expect("two", "scatter3", {x, x}, "expected at least 3 args, got 2", nullptr);
    const double ax = number_of(call("gca", {}));
    // Three arguments are enough by count, but after the handle only two data arrays remain.
    fig.expect("axes", "scatter3", {num(ax), x, x},
               "scatter3: invalid argument: expected X, Y, and Z data after axes handle", kId);
    fig.expect("sizes", "scatter3", {x, x, x, row({1, 2})},
               "scatter3: invalid argument: scatter3: marker size array must have 3 elements or be scalar", kId);
    fig.expect("rgb rows", "scatter3", {row({1, 2}), row({1, 2}), row({1, 2}), num(9), matrix_of({1, 0, 0, 0, 1, 0, 0, 0, 1}, 3, 3)},
               "scatter3: invalid argument: scatter3: RGB color matrix must have 2 rows or be a single color", kId);
    // With no points the colours are not reported through the row message of the case above; the
    // failure is the mismatch between 2 colours and 0 points.
    fig.expect("empty with colours", "scatter3", {row({}), row({}), row({}), num(9), matrix_of({1, 0, 0, 1, 0, 0}, 2, 3)},
               "scatter3: invalid argument: scatter3: Point cloud color count (2) must match point count (0)", kId);
    fig.expect("lengths", "scatter3", {x, x, row({1, 2, 3, 4})},
               "scatter3: invalid argument: scatter3: X, Y, and Z inputs must have the same number of elements", kId);
    fig.expect("flat", "scatter3", {x, x, x, chars("o"), chars("MarkerFaceColor"), chars("flat")},
               "scatter3: invalid argument: scatter3: MarkerFaceColor 'flat' requires per-point color data (C argument)",
               kId);
}

// The length is taken before the vector is moved; read afterwards, it could no longer be relied
// on.
Value complex_row(std::vector<std::complex<double>> z) {
    const std::uint64_t n = z.size();
    return Value(make_complex_tensor_2d(std::move(z), 1, n).value());
}

// Real parts become x and imaginary parts y, so a constellation is drawn as a plain scatter with
// equal axes.
TEST_F(ScatterTest, ScatterplotConstellation) {
    using C = std::complex<double>;
    ASSERT_TRUE(call("scatterplot", {complex_row({C(1, 1), C(-2, 0.5), C(0, 3)})}));
    ScatterPlot s = only_scatter();
    EXPECT_EQ(s.x_data, (Doubles{1, -2, 0}));
    EXPECT_EQ(s.y_data, (Doubles{1, 0.5, 3}));
    EXPECT_EQ(s.face_color, (Rgba{0, 0, 1, 1}));
    EXPECT_EQ(s.marker_shape, 0);
    auto fig = figure_copy(1);
    EXPECT_TRUE(axes_of(fig, 0).axis_equal);
    EXPECT_TRUE(axes_of(fig, 0).grid_enabled);
    // Both axes get the same symmetric limits: the largest absolute coordinate, here 3 from the
    // imaginary part of the last sample, times 1.05.
    EXPECT_NEAR(axes_of(fig, 0).x_limits->second, 3.15, 1e-12);
    EXPECT_NEAR(axes_of(fig, 0).y_limits->first, -3.15, 1e-12);

    // n = 4 and offset 1 keep every fourth sample from index 1 on: indexes 1, 5 and 9, whose
    // values equal their indexes.
    ASSERT_TRUE(call("scatterplot", {row({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), num(4), num(1), chars("rx")}));
    s = only_scatter();
    EXPECT_EQ(s.x_data, (Doubles{1, 5, 9}));
    EXPECT_EQ(s.face_color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(s.marker_shape, 5);
    // With all samples at zero the scaled limit would be 0, so the axes fall back to -1 and 1.
    ASSERT_TRUE(call("scatterplot", {row({0, 0})}));
    fig = figure_copy(1);
    EXPECT_EQ(axes_of(fig, 0).x_limits, (std::pair<double, double>{-1, 1}));
    // An infinite sample is left out of the limits, which then come from the 2 alone: 2 * 1.05 =
    // 2.1.
    ASSERT_TRUE(call("scatterplot", {row({std::numeric_limits<double>::infinity(), -2})}));
    fig = figure_copy(1);
    EXPECT_NEAR(axes_of(fig, 0).x_limits->second, 2.1, 1e-12);

    // The second subplot is made first and the first one selected again, so only the handle passed
    // at the end can move the plot. Drawing there also makes those axes current, index 1.
    const double second = number_of(call("subplot", {num(1), num(2), num(2)}));
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(1)}));
    ASSERT_TRUE(call("scatterplot", {row({1, 2}), num(1), num(0), chars("o"), num(second)}));
    EXPECT_EQ(current_axes_of(1), 1u);
}

TEST_F(ScatterTest, ScatterplotErrors) {
    const UnchangedFigure fig;
    const char* kId = "Marvex:scatterplot:InvalidArgument";
    const Value x = row({1, 2});
    // The offset must be below n, so 2 with n = 2 already fails.
    fig.expect("offset", "scatterplot", {x, num(2), num(2)}, "scatterplot: offset must be less than n", kId);
    // An offset of 2 is allowed for n = 3, but the input has only the indexes 0 and 1, so nothing
    // is left to draw.
    fig.expect("no samples", "scatterplot", {x, num(3), num(2)}, "scatterplot: decimation selects no samples", kId);
    // Zero has a message of its own, while fractions, negative numbers and NaN in the loop below
    // share another.
    fig.expect("zero", "scatterplot", {x, num(0)}, "scatterplot: n must be a positive integer", kId);
    for (double n : {1.5, -1.0, std::nan("")})
        fig.expect("n", "scatterplot", {x, num(n)}, "scatterplot: n must be a nonnegative integer scalar", kId);
    fig.expect("text n", "scatterplot", {x, chars("a")},
               "scatterplot: n must be a numeric scalar, got " + chars("a").fmt_debug(), kId);
    fig.expect("marker", "scatterplot", {x, num(1), num(0), num(1)},
               "scatterplot: marker must be a LineSpec string, got Num(1.0)", kId);
    // Two characters stacked in a column form a char array but not a row, so they are no marker
    // text.
    fig.expect("two rows", "scatterplot", {x, num(1), num(0), Value(make_char_array({'o', 'x'}, 2, 1).value())},
               "scatterplot: marker must be a character row vector or string scalar", kId);
    fig.expect("figure handle", "scatterplot", {x, num(1), num(0), chars("o"), num(1)},
               "scatterplot: invalid axes handle: invalid axes handle", kId);
    fig.expect("missing figure", "scatterplot", {x, num(1), num(0), chars("o"), num(7.0 * 1048576)},
               "scatterplot: ax must be an existing axes handle", kId);
    // Five arguments are the most that scatterplot takes; a sixth gives the general message
    // without a specific cause.
    fig.expect("six", "scatterplot", {x, num(1), num(0), chars("o"), num(1), num(1)}, "scatterplot: invalid argument", kId);
    fig.expect("empty", "scatterplot", {row({})}, "scatterplot: input samples cannot be empty", kId);
    fig.expect("text", "scatterplot", {cell_row({num(1)})},
               "scatterplot: expected numeric or complex samples, got " + cell_row({num(1)}).fmt_debug(), kId);
    expect_failure("none", "scatterplot", {}, "expected at least 1 args, got 0", nullptr);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
