// plot: the series grammar, default styles with and without hold, markers, axes targeting and the
// error rows, called by name.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_inputs.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops::plot_test {
namespace {

namespace plotting = builtins::plotting;
using marvex_plot::core::LineStyle;
using marvex_plot::plots::LinePlot;
using PlotTest = FreshRegistry;

// 2 to the power 40, the handle of the first line placed in a fresh registry. A double holds it
// exactly, so the tests may compare it with ==.
constexpr double kFirstLine = 1099511627776.0;
constexpr const char* kPlotId = "Marvex:plot:InvalidArgument";
// The first three default colours in the order in which series take them. They are compared
// exactly, so they must be the same float values as the palette's.
const plotting::Rgba kPalette0{0.35f, 0.78f, 0.48f, 1.0f};
const plotting::Rgba kPalette1{0.25f, 0.65f, 0.85f, 1.0f};
const plotting::Rgba kPalette2{0.95f, 0.55f, 0.25f, 1.0f};

// The lines of figure 1, in figure order.
std::vector<LinePlot> lines() {
    std::vector<LinePlot> out;
    // The loop's reference to the plots member keeps the whole temporary figure alive until the
    // loop ends.
    for (const auto& e : figure_copy(1).plots)
        if (auto* l = e.as<LinePlot>()) out.push_back(*l);
    return out;
}

// The prefix appears twice in the full message, so the tests pass only the part that differs.
std::string invalid(std::string_view inner) { return std::string("plot: invalid argument: plot: ") + std::string(inner); }

// With Y alone, X becomes 1 to n: three values give 1, 2, 3. The remaining checks fix the defaults
// of a lone series and of its axes, then read the same line back through its properties.
TEST_F(PlotTest, SingleSeriesDefaults) {
    EXPECT_EQ(number_of(call("plot", {row({3, 1, 2})})), kFirstLine);
    const auto ls = lines();
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_EQ(ls[0].x_data, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(ls[0].y_data, (std::vector<double>{3, 1, 2}));
    EXPECT_EQ(ls[0].color, kPalette0);
    EXPECT_EQ(ls[0].line_width, 2.0f);
    EXPECT_EQ(ls[0].line_style, LineStyle::Solid);
    EXPECT_FALSE(ls[0].marker.has_value());
    EXPECT_EQ(ls[0].label, "Data");
    const auto fig = figure_copy(1);
    const auto& ax = axes_of(fig, 0);
    EXPECT_EQ(ax.title, "Plot");
    EXPECT_EQ(ax.x_label, "X");
    EXPECT_EQ(ax.y_label, "Y");
    EXPECT_TRUE(ax.grid_enabled);
    EXPECT_EQ(text_of(get_of(kFirstLine, "Type")), "line");
    EXPECT_EQ(text_of(get_of(kFirstLine, "Color")), "[0.350,0.780,0.480]");
    EXPECT_EQ(text_of(get_of(kFirstLine, "DisplayName")), "Data");
}

TEST_F(PlotTest, SeriesPairsStylesAndLabels) {
    // Matrices are one series each, column-major; X and Y need only equal element counts.
    const Value x23(make_tensor_2d({1, 2, 3, 4, 5, 6}, 2, 3).value());
    // A 2-by-3 X with a 3-by-2 Y is accepted since both hold six elements; the shapes are not
    // compared.
    const Value y32(make_tensor_2d({6, 5, 4, 3, 2, 1}, 3, 2).value());
    // Two series are placed but the call returns one handle, that of the first. The spaces around
    // the option name are ignored.
    EXPECT_EQ(number_of(call("plot", {x23, y32, row({1, 2}), row({3, 4}), chars(" LineWidth "), num(3)})), kFirstLine);
    auto ls = lines();
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_EQ(ls[0].x_data, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ls[0].label, "Series 1");
    EXPECT_EQ(ls[1].label, "Series 2");
    EXPECT_EQ(ls[0].color, kPalette0);
    EXPECT_EQ(ls[1].color, kPalette1);
    EXPECT_EQ(ls[0].line_width, 2.0f);  // style tokens apply to the series they follow
    EXPECT_EQ(ls[1].line_width, 3.0f);

    // One token sets three things: r the red colour, -- the dashed style and o the round marker,
    // whose face takes the line's colour. The named options after it add width and label.
    EXPECT_TRUE(call("plot", {row({1, 2, 3}), chars("r--o"), chars("LineWidth"), num(3), chars("DisplayName"),
                              str("speed")}));
    ls = lines();
    ASSERT_EQ(ls.size(), 1u);  // hold off: the axes were cleared
    EXPECT_EQ(ls[0].color, (plotting::Rgba{1, 0, 0, 1}));
    EXPECT_EQ(ls[0].line_style, LineStyle::Dashed);
    EXPECT_EQ(ls[0].line_width, 3.0f);
    EXPECT_EQ(ls[0].label, "speed");
    ASSERT_TRUE(ls[0].marker.has_value());
    EXPECT_EQ(ls[0].marker->shape, 0);
    EXPECT_TRUE(ls[0].marker->filled);
    EXPECT_EQ(ls[0].marker->face_color, (plotting::Rgba{1, 0, 0, 1}));

    // As the value of Marker, D is accepted, while ArgumentErrors shows the same letter refused as
    // a bare style token.
    EXPECT_TRUE(call("plot", {row({1, 2}), row({1, 2}), chars("Marker"), chars("D"), chars("Color"), row({0, 0, 1})}));
    ls = lines();
    ASSERT_TRUE(ls[0].marker.has_value());
    EXPECT_EQ(ls[0].marker->shape, 3);  // diamond
    EXPECT_EQ(ls[0].color, (plotting::Rgba{0, 0, 1, 1}));
}

// Two plain numbers form one point. A line through a single point would show nothing, so the
// series gets a marker in the line's colour though none was asked for.
TEST_F(PlotTest, SinglePointGetsPointMarker) {
    EXPECT_TRUE(call("plot", {num(7), num(3)}));
    const auto ls = lines();
    ASSERT_EQ(ls.size(), 1u);
    ASSERT_TRUE(ls[0].marker.has_value());
    EXPECT_EQ(ls[0].marker->size, 6.0f);
    EXPECT_EQ(ls[0].marker->shape, 0);
    EXPECT_EQ(ls[0].marker->edge_color, kPalette0);
}

TEST_F(PlotTest, HoldContinuesPaletteAndStyleCycle) {
    ASSERT_TRUE(call("hold", {chars("on")}));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(call("plot", {row({1, 2})}));
    // Had this call used up a palette entry, the fourth line would take the entry after kPalette2.
    ASSERT_TRUE(call("plot", {row({1, 2}), chars("r")}));  // a given colour leaves the counter alone
    ASSERT_TRUE(call("plot", {row({1, 2})}));
    auto ls = lines();
    ASSERT_EQ(ls.size(), 4u);
    EXPECT_EQ(ls[0].color, kPalette0);
    EXPECT_EQ(ls[1].color, kPalette1);
    EXPECT_EQ(ls[3].color, kPalette2);

    ASSERT_TRUE(call("hold", {chars("off")}));
    // Without hold the axes are cleared and the palette starts again, so this line has the first
    // colour and not the fourth.
    ASSERT_TRUE(call("plot", {row({1, 2})}));
    ls = lines();
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_EQ(ls[0].color, kPalette0);
}

TEST_F(PlotTest, LineStyleOrderWithAndWithoutHold) {
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold);
        ASSERT_TRUE(call("hold", {chars(hold ? "on" : "off")}));
        // Needed for the second pass: with hold on, the three lines of the first pass would
        // otherwise stay and make six.
        ASSERT_TRUE(call("cla", {}));
        // The order serves only series without a style of their own: the first takes --, the
        // second keeps its solid r-, and the third takes the next entry, the dotted one, so the
        // explicit style uses up none.
        ASSERT_TRUE(call("plot", {row({1, 2}), row({1, 2}), chars("LineStyleOrder"), cell_row({chars("--"), chars(":")}),
                                  row({1, 2}), row({2, 3}), chars("r-"), row({1, 2}), row({3, 4})}));
        const auto ls = lines();
        ASSERT_EQ(ls.size(), 3u);
        EXPECT_EQ(ls[0].line_style, LineStyle::Dashed);
        EXPECT_EQ(ls[1].line_style, LineStyle::Solid);
        EXPECT_EQ(ls[2].line_style, LineStyle::Dotted);
    }
}

TEST_F(PlotTest, LeadingAxesHandleTargetsThatAxes) {
    const double first = number_of(call("subplot", {num(2), num(1), num(1)}));
    // Makes the second axes current, so that the plot call below has to switch back to the first
    // by its handle.
    ASSERT_TRUE(call("subplot", {num(2), num(1), num(2)}));
    ASSERT_TRUE(call("plot", {num(first), row({1, 2, 3})}));
    // Naming an axes also makes it the current one, index 0 here, besides receiving the line.
    EXPECT_EQ(current_axes_of(1), 0u);
    const auto fig = figure_copy(1);
    ASSERT_EQ(fig.plot_axes_indices.size(), 1u);
    EXPECT_EQ(fig.plot_axes_indices[0], 0u);
}

// Each row expects the exact message and the same identifier. The cases differ in where reading
// the arguments stops: before any data, at a style token, at an incomplete name-value pair or at
// unequal element counts.
TEST_F(PlotTest, ArgumentErrors) {
    const Value x = row({1, 2, 3});
    expect_failure("no arguments", "plot", {}, invalid("expected at least one data series"), kPlotId);
    // A lone number is refused here, although two numbers make a valid point.
    expect_failure("lone number", "plot", {num(5)},
                   "plot: invalid argument: plot: cannot convert Num(5.0) to Tensor", kPlotId);
    expect_failure("logical array", "plot", {Value(make_logical_array({1, 1, 1}, Shape{1, 3}).value())},
                   invalid("expected numeric X data before style arguments or options"), kPlotId);
    expect_failure("text first", "plot", {chars("r")},
                   invalid("expected numeric X data before style arguments or options"), kPlotId);
    // After the first line spec the second is read as an option name, and it has no value to go
    // with it.
    expect_failure("two line specs", "plot", {x, x, chars("r"), chars("--")},
                   invalid("name-value arguments must come in pairs"), kPlotId);
    expect_failure("name without value", "plot", {x, x, chars("LineWidth")},
                   invalid("name-value arguments must come in pairs"), kPlotId);
    expect_failure("upper-case marker", "plot", {x, x, chars("D")}, invalid("unrecognised style token `D`"), kPlotId);
    // Empty Y data ends in the unequal count message, not in one of its own.
    expect_failure("empty", "plot", {row({})}, invalid("X and Y inputs must have the same number of elements"),
                   kPlotId);
    expect_failure("lengths", "plot", {x, row({1, 2})}, invalid("X and Y inputs must have the same number of elements"),
                   kPlotId);
    // Option names match in any case and with a trailing space.
    EXPECT_TRUE(call("plot", {x, x, chars("Linewidth "), num(2)}));
}

TEST_F(PlotTest, FailedCallLeavesFigureUnchanged) {
    ASSERT_TRUE(call("plot", {row({1, 2, 3})}));
    const std::uint64_t revision = revision_of(1);
    // The first pair is valid and the second has 2 against 1 elements. With hold off, a plot call
    // clears the axes, so all series must be checked before that or the old line would be lost.
    EXPECT_FALSE(call("plot", {row({1, 2}), row({1, 2}), row({1, 2}), row({1})}));
    EXPECT_FALSE(call("plot", {num(99 * 1048576.0 + 3), row({1, 2})}));
    // An equal revision also reveals changes that leave the number of lines alone.
    EXPECT_EQ(revision_of(1), revision);
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_TRUE(plot_handle_live(kFirstLine));
}

// Uses no registry, so it is a plain TEST. The second argument is the colour of the line, which
// fills in marker colours that were not given.
TEST(MarkerStyleFromSpec, Cases) {
    using plotting::MarkerColor;
    using plotting::MarkerKind;
    const plotting::Rgba blue{0, 0.4f, 0.8f, 1};
    // No parsed marker means no marker style, unlike the default marker below, which does give
    // one.
    EXPECT_FALSE(plotting::marker_style_from_spec(std::nullopt, blue).has_value());

    auto plain = plotting::marker_style_from_spec(plotting::ParsedMarker{}, blue);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->edge_color, blue);
    EXPECT_EQ(plain->face_color, blue);
    EXPECT_EQ(plain->size, 6.0f);
    EXPECT_TRUE(plain->filled);

    plotting::ParsedMarker hollow{.kind = MarkerKind::Square};
    hollow.edge_color = {MarkerColor::Kind::Rgba, {1, 0, 0, 1}};
    // A face of None takes the edge's red with alpha 0 and clears the filled flag, so the expected
    // face is {1, 0, 0, 0} and not the line's blue.
    hollow.face_color = {MarkerColor::Kind::None, {}};
    auto h = plotting::marker_style_from_spec(hollow, blue);
    EXPECT_EQ(h->edge_color, (plotting::Rgba{1, 0, 0, 1}));
    EXPECT_EQ(h->face_color, (plotting::Rgba{1, 0, 0, 0}));
    EXPECT_FALSE(h->filled);
    EXPECT_EQ(h->shape, 1);

    // Several kinds may share one shape number: both star kinds give 6. The value cast from 14
    // gives 0, the same as Point.
    const std::pair<MarkerKind, int> shapes[] = {
        {MarkerKind::Point, 0},        {MarkerKind::TriangleLeft, 2}, {MarkerKind::Plus, 4},
        {MarkerKind::Cross, 5},        {MarkerKind::Pentagram, 6},    {MarkerKind::Hexagram, 6},
        {static_cast<MarkerKind>(14), 0},
    };
    for (auto [kind, shape] : shapes)
        EXPECT_EQ(plotting::marker_style_from_spec(plotting::ParsedMarker{.kind = kind}, blue)->shape, shape)
            << static_cast<int>(kind);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops::plot_test
