// get and set on figures, axes, titles, legends and lines, called by name.
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

namespace plotting = builtins::plotting;
using marvex_plot::plots::Limits;
using GetSetTest = FreshRegistry;

// Drives get and set by name and checks values, field lists, error texts and what a failing call
// leaves behind. Handles are written out as numbers: axes a of figure f are f * 1048576 + a, and
// the texts of those axes start at f * 16777216 + 16 * a, plus 1 for the title and 5 for the
// legend, while a figure's super title adds 6. Some tests change the registry directly to reach
// states the builtins do not leave, then go back to calling by name.
constexpr double kAxes0 = 1048576;  // figure 1, axes 0
constexpr const char* kGetId = "Marvex:get:InvalidArgument";
constexpr const char* kSetId = "Marvex:set:InvalidArgument";

// Makes real strings of the literals, so comparisons go by content and not by pointer. Field order
// counts too.
std::vector<std::string> names(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// The struct of a plain line leaves out its marker and display name, yet those names can still be
// read one by one.
TEST_F(GetSetTest, LineStructAndSingleReads) {
    const double h = place_test_line();
    EXPECT_EQ(field_names(call("get", {num(h)})),
              names({"Type", "Parent", "Children", "XData", "YData", "Color", "LineWidth", "LineStyle"}));
    EXPECT_EQ(field_names(call("get", {num(h), num(5)})), field_names(call("get", {num(h)})));  // not a name
    EXPECT_EQ(text_of(get_of(h, "Type")), "line");
    EXPECT_EQ(number_of(get_of(h, "PARENT")), kAxes0);
    EXPECT_EQ(elements_of(get_of(h, "xdata")), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(text_of(get_of(h, "Color")), "[0.000,0.500,1.000]");
    EXPECT_EQ(text_of(get_of(h, "Marker")), "none");
    EXPECT_EQ(number_of(get_of(h, "MarkerSize")), 0);
    EXPECT_EQ(text_of(get_of(h, "MarkerFaceColor")), "none");
    EXPECT_EQ(value_of(get_of(h, "Filled")), Value(false));
    EXPECT_EQ(text_of(get_of(h, "DisplayName")), "");
    // The name comes back in lower case in the message, since it is folded before the look-up.
    EXPECT_EQ(failure_of(get_of(h, "Foo")),
              (Failure{"get: invalid argument: get: unsupported line property `foo`", kGetId}));
    // An empty name is still a name: it fails instead of giving the whole struct.
    EXPECT_EQ(failure_of(get_of(h, "")).message, "get: invalid argument: get: unsupported line property ``");
    EXPECT_EQ(failure_of(get_of(h, " Color")).message,
              "get: invalid argument: get: unsupported line property ` color`");  // get does not trim

    // Once a marker and a display name are set, the struct grows from eight fields to fourteen.
    ASSERT_TRUE(call("set", {num(h), chars("Marker"), chars("s"), chars("DisplayName"), chars("a")}));
    EXPECT_EQ(field_names(call("get", {num(h)})),
              names({"Type", "Parent", "Children", "XData", "YData", "Color", "LineWidth", "LineStyle", "DisplayName",
                     "Marker", "MarkerSize", "MarkerFaceColor", "MarkerEdgeColor", "Filled"}));
    EXPECT_EQ(text_of(get_of(h, "Marker")), "s");
    // Only the marker's shape was given, so size 6 and the edge colour below are defaults.
    EXPECT_EQ(number_of(get_of(h, "MarkerSize")), 6);
    EXPECT_EQ(text_of(get_of(h, "MarkerEdgeColor")), "[0.000,0.447,0.741]");
}

// Follows a write past the property store into the vertices to be drawn, then tries values that
// set accepts without an effect.
TEST_F(GetSetTest, LineWritesReachTheRenderData) {
    const double h = place_test_line();
    EXPECT_EQ(text_of(call("set", {num(h), chars("LineWidth"), num(0.5), chars("Color"), row({1, 0, 0})})), "ok");
    // A colour given as numbers reads back as its letter where it has one: [1 0 0] is "r".
    EXPECT_EQ(text_of(get_of(h, "Color")), "r");
    EXPECT_EQ(number_of(get_of(h, "LineWidth")), 0.5);
    auto rd = render_data_of(1);
    ASSERT_EQ(rd.size(), 1u);
    ASSERT_FALSE(rd[0].vertices.empty());
    EXPECT_EQ(rd[0].vertices[0].color, (marvex_plot::core::Rgba{1, 0, 0, 1}));

    // Lenient: unknown keys, unreadable values and marker keys without a marker change nothing.
    for (auto [key, value] : std::initializer_list<std::pair<const char*, Value>>{
             {"LineWidth", chars("thick")}, {"Colour", chars("g")}, {"Color", chars("notacolour")},
             {"MarkerSize", num(10)}, {"MarkerFaceColor", chars("g")}, {"Filled", Value(true)}})
        EXPECT_EQ(text_of(set_of(h, key, value)), "ok") << key;
    // Red and 0.5 come from the first set, so a lenient write that had got through would show
    // here.
    EXPECT_EQ(text_of(get_of(h, "Color")), "r");
    EXPECT_EQ(number_of(get_of(h, "LineWidth")), 0.5);
    EXPECT_EQ(text_of(get_of(h, "Marker")), "none");

    struct Case {
        const char* style;
        const char* reads;
    };
    // "-." stands before "Dashed" on purpose: the "-" read afterwards must come from the unknown
    // word falling back to solid, not from a value left over.
    for (auto [style, reads] : {Case{" -- ", "--"}, Case{"dotted", ":"}, Case{"-.", "-."}, Case{"Dashed", "-"},
                                Case{"none", "-"}}) {
        ASSERT_TRUE(set_of(h, "LineStyle", chars(style)));
        EXPECT_EQ(text_of(get_of(h, "LineStyle")), reads) << style;
    }
    ASSERT_TRUE(set_of(h, "Marker", chars("circle")));  // any text but "none" gives a marker
    EXPECT_EQ(text_of(get_of(h, "Marker")), "o");
    ASSERT_TRUE(set_of(h, "Marker", chars("O")));
    EXPECT_EQ(text_of(get_of(h, "Marker")), "o");
    // The word that removes a marker is matched with its case: "None" still gives a circle, while
    // " none " is trimmed and takes the marker away.
    ASSERT_TRUE(set_of(h, "Marker", chars("None")));
    EXPECT_EQ(text_of(get_of(h, "Marker")), "o");
    ASSERT_TRUE(set_of(h, "Marker", chars(" none ")));
    EXPECT_EQ(text_of(get_of(h, "Marker")), "none");
    ASSERT_TRUE(set_of(h, "DisplayName", chars("abc")));
    // A number as display name is no error but clears the name, hence the "abc" set just before.
    ASSERT_TRUE(set_of(h, "DisplayName", num(5)));
    EXPECT_EQ(text_of(get_of(h, "DisplayName")), "");
}

// Covers the axes names that read and write differently: some appear only in the struct, some only
// by name, and some values are folded to a known one.
TEST_F(GetSetTest, AxesReadsAndWrites) {
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(1)}));
    EXPECT_EQ(field_names(call("get", {num(kAxes0)})),
              names({"Handle", "Figure", "Rows", "Cols", "Index", "Title", "XLabel", "YLabel", "ZLabel", "Legend",
                     "LegendVisible", "Type", "Parent", "Children", "Grid", "Box", "AxisEqual", "Colorbar",
                     "Colormap", "XLim", "YLim", "ZLim", "CLim", "XScale", "YScale"}));
    // View is missing from the field list above but can be read by name; Handle, a little further
    // down, is the reverse.
    EXPECT_EQ(elements_of(get_of(kAxes0, "View")), (std::vector<double>{-37.5, 30}));
    // Limits that were not set read as NaN.
    EXPECT_TRUE(std::isnan(elements_of(get_of(kAxes0, "XLIM"))[0]));
    EXPECT_EQ(failure_of(get_of(kAxes0, "Handle")).message,
              "get: invalid argument: get: unsupported axes property `handle`");
    // The axes have an x and a y scale only.
    EXPECT_EQ(failure_of(get_of(kAxes0, "ZScale")).message,
              "get: invalid argument: get: unsupported axes property `zscale`");
    // The title has a handle even before a title is set.
    EXPECT_EQ(number_of(get_of(kAxes0, "Title")), 16777216 + 1);

    // set trims the property name, which get does not. Equal limits such as [2 2] are allowed;
    // only a decreasing pair is refused.
    ASSERT_TRUE(call("set", {num(kAxes0), chars(" XLim"), row({0, 1}), chars("YLim"), row({2, 2})}));
    ASSERT_TRUE(set_of(kAxes0, "View", row({33.3, 10})));
    ASSERT_TRUE(set_of(kAxes0, "XScale", chars("LOG ")));
    // An unknown scale word is accepted and gives linear, while an unknown colormap is an error.
    ASSERT_TRUE(set_of(kAxes0, "YScale", chars("banana")));
    ASSERT_TRUE(set_of(kAxes0, "Colormap", chars(" Grey")));
    ASSERT_TRUE(set_of(kAxes0, "Grid", chars("off")));
    ASSERT_TRUE(set_of(kAxes0, "Title", str("T")));
    EXPECT_EQ(elements_of(get_of(kAxes0, "xlim")), (std::vector<double>{0, 1}));
    EXPECT_EQ(elements_of(get_of(kAxes0, "YLim")), (std::vector<double>{2, 2}));
    // The view is kept in single precision, so 33.3 comes back as the nearest float widened to
    // double, which is not the double 33.3.
    EXPECT_EQ(elements_of(get_of(kAxes0, "View"))[0], static_cast<double>(33.3f));
    EXPECT_EQ(text_of(get_of(kAxes0, "XScale")), "log");
    EXPECT_EQ(text_of(get_of(kAxes0, "YScale")), "linear");
    EXPECT_EQ(text_of(get_of(kAxes0, "Colormap")), "gray");
    EXPECT_EQ(value_of(get_of(kAxes0, "grid")), Value(false));
    // CAxis is a second name for CLim, so the write under one is read under the other.
    ASSERT_TRUE(set_of(kAxes0, "CAxis", row({0, 2})));
    EXPECT_EQ(elements_of(get_of(kAxes0, "CLim")), (std::vector<double>{0, 2}));
    EXPECT_EQ(text_of(get_of(16777217, "String")), "T");
    // "auto" drops the stored limits altogether, so x_limits is empty afterwards while y_limits
    // keeps its pair.
    ASSERT_TRUE(set_of(kAxes0, "XLim", chars("auto")));
    const auto figure = figure_copy(1);
    EXPECT_FALSE(axes_of(figure, 0).x_limits);
    EXPECT_EQ(axes_of(figure, 0).y_limits, (Limits{2, 2}));

    // A third axes of a 1-by-3 grid without a record yet.
    {
        // Widening the grid by hand makes axes 2 a valid position while the metadata still has two
        // entries. The braces end reg before the next builtin is called.
        auto reg = plotting::plot_registry();
        reg->figures.at(1).figure.subplot_cols = 3;
    }
    ASSERT_EQ(figure_copy(1).axes_metadata.size(), 2u);
    const std::string no_axes = "set: invalid argument: set: invalid axes handle";
    // Limits, scale and reads need an existing record and fail without one. The Grid write comes
    // last because it succeeds on the same axes.
    EXPECT_EQ(failure_of(set_of(kAxes0 + 2, "XLim", row({0, 1}))).message, no_axes);
    EXPECT_EQ(failure_of(set_of(kAxes0 + 2, "YScale", chars("log"))).message, no_axes);
    EXPECT_EQ(failure_of(get_of(kAxes0 + 2, "Grid")).message, "get: invalid argument: get: invalid axes handle");
    ASSERT_TRUE(set_of(kAxes0 + 2, "Grid", Value(true)));
    EXPECT_EQ(current_axes_of(1), 2u);  // a write selects its axes
}

// Each row is one refused write; inner is the text that follows the common prefix.
TEST_F(GetSetTest, AxesRejects) {
    // Called for its effect: the test starts from an empty registry, and figure 1 must exist
    // before its revision is read.
    ASSERT_TRUE(call("gca", {}));
    const std::uint64_t before = revision_of(1);
    struct Case {
        const char* key;
        Value value;
        const char* inner;
    };
    // The two Title rows fail for different reasons: 16777218 is a text handle in another slot
    // than the title's 16777217, while -1 is no handle at all.
    const Case cases[] = {
        {"XLim", row({3, 1}), "set: limits must be increasing"},
        {"XLim", row({0, INFINITY}), "set: limits must be finite"},
        {"XLim", row({0, 1, 2}), "set: expected a 2-element numeric vector"},
        {"XLim", num(5), "set: cannot convert Num(5.0) to Tensor"},
        {"XScale", num(1), "set: XScale must be a string"},
        {"ZScale", chars("log"), "set: unsupported axes property `zscale`"},
        {"Colormap", chars("rainbow"), "set: unknown colormap 'rainbow'"},
        {"Colormap", num(1), "set: Colormap must be a string"},
        {"Box", chars("maybe"), "set: Box must be logical"},
        {"View", row({1, NAN}), "set: View must be a 2-element finite numeric vector"},
        {"Type", chars("x"), "set: unsupported axes property `type`"},
        {"Title", num(16777218), "set: expected a matching text handle for `Title`"},
        {"Title", num(-1), "set: invalid plot object handle"},
    };
    for (const Case& c : cases) {
        auto r = set_of(kAxes0, c.key, c.value);
        EXPECT_EQ(failure_of(r), (Failure{std::string("set: invalid argument: ") + c.inner, kSetId})) << c.key;
    }
    // Equal after the whole table, so none of the refused writes counted as a change to the
    // figure.
    EXPECT_EQ(revision_of(1), before);
    // Pairs before a failing one stay applied.
    EXPECT_FALSE(call("set", {num(kAxes0), chars("Grid"), chars("off"), chars("Box"), chars("maybe")}));
    const auto figure = figure_copy(1);
    // Grid went off although Box failed after it, so a caller cannot take a failed set on axes as
    // having done nothing.
    EXPECT_FALSE(axes_of(figure, 0).grid_enabled);
}

// Walks through the other handle kinds in one figure: the figure itself, its super title, a title
// and a legend.
TEST_F(GetSetTest, FigureTextAndLegendHandles) {
    ASSERT_TRUE(call("subplot", {num(2), num(2), num(1)}));
    EXPECT_EQ(field_names(call("get", {num(1)})),
              names({"Handle", "Number", "Type", "CurrentAxes", "Children", "Parent", "Name", "SGTitle"}));
    // A 2-by-2 grid counts four children, though only one subplot was asked for. The super title
    // set next makes five.
    EXPECT_EQ(elements_of(get_of(1, "Children")).size(), 4u);
    EXPECT_EQ(text_of(get_of(1, "Name")), "Figure 1");
    ASSERT_TRUE(set_of(1, "SuperTitle", chars("x")));
    EXPECT_EQ(elements_of(get_of(1, "Children")).size(), 5u);
    // 16777222 is 16777216 + 6, the super title's slot in figure 1.
    EXPECT_EQ(text_of(get_of(16777222, "String")), "x");
    // 1 is a figure handle, so it fails as the wrong kind before ownership comes into question.
    EXPECT_EQ(failure_of(set_of(1, "CurrentAxes", num(1))).message,
              "set: invalid argument: set: CurrentAxes must be an axes handle");
    // Opens figure 2 so that its axes handle is a real one, and the refusal can only be about
    // belonging to the wrong figure.
    ASSERT_TRUE(call("figure", {num(2)}));
    EXPECT_EQ(failure_of(set_of(1, "CurrentAxes", num(2 * 1048576.0))).message,
              "set: invalid argument: set: CurrentAxes must belong to the target figure");
    // Index 3 is the last position in the 2-by-2 grid.
    ASSERT_TRUE(set_of(1, "CurrentAxes", num(kAxes0 + 3)));
    EXPECT_EQ(number_of(get_of(1, "CurrentAxes")), kAxes0 + 3);

    // A title: all pairs or none.
    ASSERT_TRUE(call("title", {num(kAxes0), chars("T")}));
    EXPECT_EQ(field_names(call("get", {num(16777217)})), names({"Type", "Parent", "Children", "String", "Visible"}));
    // The good pair stands before the bad one, so a partly applied set would leave a font size of
    // 14 instead of NaN.
    EXPECT_FALSE(call("set", {num(16777217), chars("FontSize"), num(14), chars("Bogus"), num(1)}));
    EXPECT_TRUE(std::isnan(number_of(get_of(16777217, "FontSize"))));
    ASSERT_TRUE(call("set", {num(16777217), chars("FontSize"), num(14), chars("String"), chars("a\nb")}));
    EXPECT_EQ(number_of(get_of(16777217, "FontSize")), 14);
    // A line break splits the text: "a\nb" reads back as a row of two strings.
    EXPECT_EQ(value_of(get_of(16777217, "String")), string_row({"a", "b"}));

    // A legend of two labelled lines.
    ASSERT_TRUE(call("hold", {chars("on")}));
    // The lines and the legend must land in axes 0 of figure 1, which the title call named last;
    // the legend handle below is worked out from that.
    place_test_line();
    place_test_line();
    ASSERT_TRUE(call("legend", {chars("one"), chars("two")}));
    const double legend = 16777216 + 5;
    EXPECT_EQ(value_of(get_of(legend, "String")), string_row({"one", "two"}));
    EXPECT_EQ(value_of(get_of(legend, "Box")), Value(true));
    // Location and Box are left out of the struct, though both can be read by name.
    EXPECT_EQ(field_names(call("get", {num(legend)})), names({"Type", "Parent", "Children", "Visible", "String"}));
    ASSERT_TRUE(call("set", {num(legend), chars("Location"), chars("north"), chars("Visible"), chars("off")}));
    EXPECT_EQ(text_of(get_of(legend, "Location")), "north");
    EXPECT_EQ(value_of(get_of(legend, "Visible")), Value(false));
}

// Assigning a text handle copies the text and its font size into another slot, provided that both
// slots are of the same kind.
TEST_F(GetSetTest, TextsCopiedFromHandles) {
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(1)}));
    ASSERT_TRUE(call("title", {chars("First"), chars("FontSize"), num(14)}));
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(2)}));
    ASSERT_TRUE(set_of(kAxes0 + 1, "Title", num(16777217)));  // the title handle of axes 0
    // Moving on by one axes adds 16, so the title of axes 1 is 16777216 + 16 + 1 = 16777233.
    EXPECT_EQ(text_of(get_of(16777216 + 16 + 1, "String")), "First");
    EXPECT_EQ(number_of(get_of(16777216 + 16 + 1, "FontSize")), 14);
    ASSERT_TRUE(call("sgtitle", {chars("Top")}));
    ASSERT_TRUE(call("figure", {num(2)}));
    // Copies across figures: slot 6 of figure 1 goes to slot 6 of figure 2, which is 33554438.
    ASSERT_TRUE(set_of(2, "SGTitle", num(16777216 + 6)));
    EXPECT_EQ(text_of(get_of(2 * 16777216.0 + 6, "String")), "Top");
    EXPECT_EQ(failure_of(set_of(2, "SGTitle", num(16777217))).message,
              "set: invalid argument: set: expected a matching text handle for `SGTitle`");

    // A legend: all pairs or none.
    const double legend = 16777216 + 16 + 5;
    EXPECT_FALSE(call("set", {num(legend), chars("Location"), chars("north"), chars("Bogus"), num(1)}));
    // The valid Location came first in the failed call, so "north" here would mean that half of it
    // was applied.
    EXPECT_EQ(text_of(get_of(legend, "Location")), "");
}

// Messages that repeat "get:" or "set:" after the prefix had it in the inner text already; the
// others come from the argument count checks.
TEST_F(GetSetTest, ArgumentErrors) {
    const double h = place_test_line();
    expect_failure("no args", "get", {}, "get: invalid argument: expected a plotting handle", kGetId);
    expect_failure("two args", "set", {num(h), chars("Color")},
                   "set: invalid argument: expected a plotting handle followed by property/value pairs", kSetId);
    // Three arguments after the handle are enough to pass the count check, so the missing value is
    // caught as an odd pair.
    expect_failure("odd", "set", {num(h), chars("A"), num(1), chars("B")},
                   "set: invalid argument: set: property/value arguments must come in pairs", kSetId);
    expect_failure("name", "set", {num(h), num(42), num(1)},
                   "set: invalid argument: set: property names must be strings", kSetId);
    expect_failure("bad handle", "get", {chars("x")}, "get: invalid argument: get: expected plotting handle", kGetId);
    // 7 is a well-formed figure number, but no such figure is open.
    expect_failure("no figure", "get", {num(7)}, "get: invalid argument: get: unsupported or invalid plotting handle",
                   kGetId);
}

TEST_F(GetSetTest, DeletedPlotHandlesAreInvalid) {
    const double h = place_test_line();
    // Clearing the figure takes the line away while the test still holds its number.
    ASSERT_TRUE(call("clf", {}));
    EXPECT_FALSE(plot_handle_live(h));
    EXPECT_EQ(value_of(call("isgraphics", {num(h)})), Value(false));
    EXPECT_EQ(failure_of(get_of(h, "Color")).message,
              "get: invalid argument: get: unsupported or invalid plotting handle");
    EXPECT_FALSE(set_of(h, "Color", chars("r")));
    EXPECT_FALSE(figure_open(1048576));  // no figure made up from the number's bits
}

// Here the plot vanishes without its handle being told, unlike clf, so the handle is still known
// and the failure comes from the missing element or figure.
TEST_F(GetSetTest, StaleElementIndex) {
    const double h = place_test_line();
    {
        auto reg = plotting::plot_registry();
        // Both lists are emptied together because an entry in one names the axes of the plot at
        // the same place in the other.
        reg->figures.at(1).figure.plots.clear();
        reg->figures.at(1).figure.plot_axes_indices.clear();
        // Reset so that the check after the failing set shows who made the figure dirty again.
        reg->figures.at(1).figure.dirty = false;
    }
    EXPECT_EQ(failure_of(get_of(h, "Color")).message, "get: invalid argument: get: invalid plot handle");
    EXPECT_EQ(failure_of(call("set", {num(h), chars("LineWidth"), num(2), chars("Color"), chars("r")})).message,
              "set: invalid argument: set: invalid plot object handle");
    // A set that fails on the missing element still marks its figure dirty.
    EXPECT_TRUE(figure_copy(1).dirty);
    {
        auto reg = plotting::plot_registry();
        reg->figures.erase(1);
    }
    // With the figure erased too, the text changes from a bad plot handle to a bad figure, so the
    // figure is looked up first.
    EXPECT_EQ(failure_of(get_of(h, "Color")).message, "get: invalid argument: get: invalid plot figure");
}

// Colours read one after another from lines whose colours differ, change and come back; a handle
// given as a 1-by-1 array reads the same.
TEST_F(GetSetTest, ColourReadsFollowEachLine) {
    const double a = place_test_line();
    // Without hold, placing the second line would replace the first and leave its handle dead.
    ASSERT_TRUE(call("hold", {chars("on")}));
    const double b = place_test_line();
    ASSERT_TRUE(set_of(b, "Color", row({0.25, 0.5, 0.75})));
    // Reads alternate, so a colour text carried over from the previous line would show at once.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(text_of(get_of(a, "Color")), "[0.000,0.500,1.000]");
        EXPECT_EQ(text_of(get_of(b, "Color")), "[0.250,0.500,0.750]");
    }
    // Gives both lines the same colour for a moment; when the first then turns green, the second
    // must not follow.
    ASSERT_TRUE(set_of(a, "Color", row({0.25, 0.5, 0.75})));
    EXPECT_EQ(text_of(get_of(a, "Color")), "[0.250,0.500,0.750]");
    ASSERT_TRUE(set_of(a, "Color", chars("g")));
    EXPECT_EQ(text_of(get_of(a, "Color")), "g");
    EXPECT_EQ(text_of(get_of(b, "Color")), "[0.250,0.500,0.750]");
    EXPECT_EQ(value_of(call("get", {row({b}), chars("color")})), value_of(get_of(b, "Color")));
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
