/*
 * Checks the scene reader from outside, through read_mvs_figure_scene alone. Small builders wrap a
 * plot or a figure in a valid scene and put it on its own line, so the line in an error shows
 * whether reading stopped inside the part under test. Tables of cases then compare the message and
 * line in full, and further reads look at the values that were kept. The expected texts hold
 * record names, field spellings and field counts from the tables in json_tables.hpp, so a change
 * there shows up here.
 */
#include "quorvel_core/calivorn-viz/mvs_scene.hpp"

#include "common/json/testing.hpp"

#include <gtest/gtest.h>

namespace calivorn_viz {
namespace {

// A scene whose figure holds one plot, the plot alone on the second line.
std::string scene_with_plot(std::string_view plot) {
    return "{\"schemaVersion\":1,\"kind\":\"figure\",\"figure\":{\"schemaVersion\":1,\"plots\":[\n" + std::string(plot) +
           "\n]}}";
}

std::string scene_with_figure(std::string_view figure) {
    return "{\"schemaVersion\":1,\"kind\":\"figure\",\"figure\":\n" + std::string(figure) + "\n}";
}

// "ok", or the error's message and line.
std::string outcome(const std::string& text) {
    // The column is left out of the result, so the cases do not depend on exact positions within a
    // line.
    auto r = read_mvs_figure_scene(text);
    if (r) return "ok";
    return r.error().message + " @" + std::to_string(r.error().line);
}

// Covers the rules of one plot: `kind` is required and case matters, unknown keys are skipped with
// whatever they hold, and the two spellings of a key count as one field. Integer fields take 0 to
// 4294967295 and refuse 1.0 and 1e2, whereas f64 fields take integers as well. Null stands for no
// value in an optional field but is refused as an item of a number list. In array form 27 elements
// are the most a plot takes, and a 28th is "trailing characters".
TEST(MvsScene, PlotsReadOrFailByTheirFieldRules) {
    struct Case {
        const char* plot;
        const char* outcome;
    } cases[] = {
        {R"({"kind":"line"})", "ok"},
        {R"({"x":[1]})", "missing field `kind` @2"},
        {R"({"Kind":"line"})", "missing field `kind` @2"},
        {R"({"kind":"l","w":{"deep":[[{"any":null}]]},"Label":[1,2]})", "ok"},
        {R"({"kind":"l","line_width":2,"lineWidth":2})", "duplicate field `line_width` @2"},
        {R"({"kind":"l","lineWidth":2,"lineWidth":2})", "duplicate field `line_width` @2"},
        {R"({"kind":"l","color_rgba":[1,0,0],"colorRgba":[1,0,0]})", "duplicate field `color_rgba` @2"},
        {R"({"kind":"l","groupIndex":1,"groupCount":2,"axesIndex":0,"histogramBinEdges":[],"legendEntries":[],
             "boundsMin":[],"boundsMax":[],"baseZ":0,"force3d":true,"headSize":1,"markerSize":1,"markerStyle":"o",
             "lineStyle":"-"})",
         "ok"},
        {R"({"kind":"l","kind":"m"})", "duplicate field `kind` @2"},
        {R"({"kind":"l","axes_index":1.0})", "invalid type: floating point `1.0`, expected u32 @2"},
        {R"({"kind":"l","axesIndex":-1})", "invalid value: integer `-1`, expected u32 @2"},
        {R"({"kind":"l","axes_index":4294967296})", "invalid value: integer `4294967296`, expected u32 @2"},
        {R"({"kind":"l","axes_index":4294967295})", "ok"},
        {R"({"kind":"l","group_count":1e2})", "invalid type: floating point `100.0`, expected u32 @2"},
        {R"({"kind":"l","values":[1,null]})", "invalid type: null, expected f64 @2"},
        {R"({"kind":"l","x":{}})", "invalid type: map, expected a sequence @2"},
        {R"({"kind":"l","labels":["a",1,null,[],{}]})", "ok"},
        {R"({"kind":"l","labels":null,"z":null,"x":null})", "ok"},
        {R"({"kind":"l","z":"anything"})", "ok"},
        {R"({"kind":"l","fill":1})", "invalid type: integer `1`, expected a boolean @2"},
        {R"({"kind":"l","fill":"true"})", "invalid type: string \"true\", expected a boolean @2"},
        {R"({"kind":"l","label":5})", "invalid type: integer `5`, expected a string @2"},
        {R"({"kind":"l","line_width":"2"})", "invalid type: string \"2\", expected f64 @2"},
        {R"({"kind":"l","legend_entries":[{"color_rgba":[1,0,0]}]})", "missing field `label` @2"},
        {R"({"kind":"l","legend_entries":[{"label":"a","colorRgba":[1],"color_rgba":[1]}]})",
         "duplicate field `color_rgba` @2"},
        {R"({"kind":"l","legend_entries":[["a",[1,0,0],"-","o"]]})", "ok"},
        {R"({"kind":"l","legend_entries":[["a",null,null,null,null]]})", "trailing characters @2"},
        {R"({"kind":"l","legend_entries":[[]]})", "invalid length 0, expected struct MvsLegendEntry with 4 elements @2"},
        {R"({"kind":"contour","vertices":[{"colorRgba":[1,0,0]}]})", "missing field `position` @2"},
        {R"({"kind":"contour","vertices":[{"position":null}]})", "invalid type: null, expected a sequence @2"},
        {R"({"kind":"contour","vertices":[{"position":[0,0],"colorRgba":[1],"color_rgba":[1]}]})",
         "duplicate field `colorRgba` @2"},
        {R"({"kind":"contour","vertices":[[[0,0]],[[1,1],null]]})", "ok"},
        {R"({"kind":"contour","vertices":[[]]})",
         "invalid length 0, expected struct MvsContourVertex with 2 elements @2"},
        {R"({"kind":"contour","vertices":[true]})",
         "invalid type: boolean `true`, expected struct MvsContourVertex @2"},
        {R"(["bar"])", "ok"},
        {R"([])", "invalid length 0, expected struct MvsPlot with 27 elements @2"},
        {R"(["bar",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,
            null,null,null,null,null,null,null])",
         "ok"},
        {R"(["bar",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,
            null,null,null,null,null,null,null,null])",
         "trailing characters @3"},
        {R"(["bar",])", "trailing comma @2"},
        {R"({"kind":"l",})", "trailing comma @2"},
        {R"(5)", "invalid type: integer `5`, expected struct MvsPlot @2"},
        {R"(null)", "invalid type: null, expected struct MvsPlot @2"},
        {"{\"kind\":\"l\xff\"}", "invalid unicode code point @2"},
        {R"({"kind":"\u00e9\ud83d\ude00"})", "ok"},
        {R"({"kind":"l)", "control character (\\u0000-\\u001F) found while parsing a string @3"},
    };
    // The plot text is printed on failure, since the loop alone would not tell which case went
    // wrong.
    for (const auto& c : cases) EXPECT_EQ(outcome(scene_with_plot(c.plot)), c.outcome) << c.plot;
}

// A read that ends in "ok" could still have dropped or mixed up values, so this looks at the
// members themselves, with both spellings of keys in one plot.
TEST(MvsScene, PlotValuesAreHeldAsGiven) {
    auto r = read_mvs_figure_scene(scene_with_plot(
        R"({"kind":"bar","line_width":2,"z":[[1,2],[3,4]],"labels":["a",1,null],"lineStyle":"--","axesIndex":4294967295,
            "vertices":[{"position":[0,1],"color_rgba":[1,0,0]}],"Kind":"x"})"));
    ASSERT_TRUE(r) << r.error().to_string();
    const MvsPlot& p = r->figure.plots.at(0);
    // The plot also has a `Kind` of "x". It is an unknown key and must not replace the value of
    // `kind`.
    EXPECT_EQ(p.kind, "bar");
    // Written as the integer 2 in the text and held as a double.
    EXPECT_EQ(p.line_width, 2.0);
    // `z` keeps its nested shape; whether it is points or rows is decided only on conversion.
    EXPECT_EQ(*p.z, JsonValue::parse("[[1,2],[3,4]]"));
    ASSERT_TRUE(p.labels);
    // The null inside the list stays an item, unlike a null given for the whole field.
    EXPECT_EQ(JsonValue(*p.labels), JsonValue::parse(R"(["a",1,null])"));
    EXPECT_EQ(p.line_style, "--");
    // The largest value the field can hold, read through the camel-case spelling without wrapping.
    EXPECT_EQ(p.axes_index, 4294967295u);
    ASSERT_TRUE(p.vertices);
    EXPECT_EQ(p.vertices->at(0).color_rgba, (std::vector<double>{1, 0, 0}));
    // Fields the text leaves out have no value, so a converter can tell them from an empty list or
    // from false.
    EXPECT_FALSE(p.x);
    EXPECT_FALSE(p.fill);

    auto only_kind = read_mvs_figure_scene(scene_with_plot(R"({"kind":"line","z":null})"));
    ASSERT_TRUE(only_kind);
    EXPECT_FALSE(only_kind->figure.plots[0].z);  // null is no value, not a JSON null

    auto text_z = read_mvs_figure_scene(scene_with_plot(R"({"kind":"line","z":"s"})"));
    ASSERT_TRUE(text_z);
    // Text is kept as well, though no trace can use it: the reader takes `z` of any shape.
    EXPECT_EQ(*text_z->figure.plots[0].z, JsonValue("s"));
}

// Covers the text around the figure. White space may follow the scene, but nothing else may; empty
// text, blank text and a leading byte order mark each have their own message. The three scene
// fields are required, and the array forms of scene and figure have to keep to their lengths. The
// figure's `plots` refuses null, whereas `layout` and `metadata` accept it.
TEST(MvsScene, DocumentsAndFiguresReadOrFail) {
    // The smallest scene that reads. The cases add text before or after it to test the edges of
    // the document.
    const std::string valid = scene_with_figure(R"({"schemaVersion":1})");
    struct Case {
        std::string text;
        const char* outcome;
    } cases[] = {
        {valid, "ok"},
        {valid + "\n \t\r\n", "ok"},
        {valid + " {}", "trailing characters @3"},
        {valid + "x", "trailing characters @3"},
        {"", "EOF while parsing a value @1"},
        {" \n\t", "EOF while parsing a value @2"},
        {"\xEF\xBB\xBF" + valid, "expected value @1"},
        {R"({"kind":"figure","figure":{"schemaVersion":1}})", "missing field `schemaVersion` @1"},
        {R"({"schemaVersion":1,"figure":{"schemaVersion":1}})", "missing field `kind` @1"},
        {R"({"schemaVersion":1,"kind":"figure"})", "missing field `figure` @1"},
        {R"({"schemaVersion":1,"kind":"k","figure":{"schemaVersion":1},"extra":[{"a":[1,{}]}]})", "ok"},
        {R"({"schemaVersion":-1,"kind":"k","figure":{"schemaVersion":1}})", "invalid value: integer `-1`, expected u32 @1"},
        {R"({"schemaVersion":1,"kind":null,"figure":{"schemaVersion":1}})", "invalid type: null, expected a string @1"},
        {R"([1,"k",{"schemaVersion":1}])", "ok"},
        {R"([1,"k"])", "invalid length 2, expected struct MvsFigureScene with 3 elements @1"},
        {R"([1,"k",{"schemaVersion":1},null])", "trailing characters @1"},
        {R"("scene")", "invalid type: string \"scene\", expected struct MvsFigureScene @1"},
        {scene_with_figure(R"({"schemaVersion":1,"plots":null})"), "invalid type: null, expected a sequence @2"},
        {scene_with_figure(R"({"schemaVersion":1,"layout":null,"metadata":null,"plots":[]})"), "ok"},
        {scene_with_figure(R"({"plots":[]})"), "missing field `schemaVersion` @2"},
        {scene_with_figure(R"({"schemaVersion":1,"schemaVersion":1})"), "duplicate field `schemaVersion` @2"},
        {scene_with_figure(R"("x")"), "invalid type: string \"x\", expected struct MvsFigure @2"},
        {scene_with_figure(R"([1,null,null,[]])"), "ok"},
        {scene_with_figure(R"([1])"), "ok"},
        {scene_with_figure(R"([])"), "invalid length 0, expected struct MvsFigure with 4 elements @2"},
        {scene_with_figure(R"([1,null,null,[],5])"), "trailing characters @2"},
        {scene_with_figure(R"([1,null,null,null])"), "invalid type: null, expected a sequence @2"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.text;
}

// Covers the two optional parts of a figure. Their keys exist in camel case only, so an `x_label`
// holding a number is skipped as unknown and does not fail as a wrong type. A limit must have
// exactly two numbers, and its message gives the length that was found.
TEST(MvsScene, MetadataAndLayoutReadOrFail) {
    struct Case {
        const char* figure_members;
        const char* outcome;
    } cases[] = {
        {R"("metadata":{})", "ok"},
        {R"("metadata":{"title":"T","extra":{"a":[1,null,{"b":[]}]},"x_label":5})", "ok"},
        {R"("metadata":{"title":"A","title":"B"})", "duplicate field `title` @2"},
        {R"("metadata":{"backgroundRgba":[1,0,0]})", "ok"},
        {R"("metadata":{"backgroundRgba":[1,null,0]})", "invalid type: null, expected f64 @2"},
        {R"("metadata":{"backgroundRgba":null,"axesMetadata":null})", "ok"},
        {R"("metadata":{"activeAxesIndex":2})", "ok"},
        {R"("metadata":{"activeAxesIndex":2.0})", "invalid type: floating point `2.0`, expected u32 @2"},
        {R"("metadata":{"activeAxesIndex":-1})", "invalid value: integer `-1`, expected u32 @2"},
        {R"("metadata":{"activeAxesIndex":4294967296})", "invalid value: integer `4294967296`, expected u32 @2"},
        {R"("metadata":{"axesMetadata":[null]})", "invalid type: null, expected struct MvsAxesMetadata @2"},
        {R"("metadata":{"axesMetadata":[{"xLimits":[0,10]}]})", "ok"},
        {R"("metadata":{"axesMetadata":[{"xLimits":[0]}]})", "invalid length 1, expected an array of length 2 @2"},
        {R"("metadata":{"axesMetadata":[{"yLimits":[]}]})", "invalid length 0, expected an array of length 2 @2"},
        {R"("metadata":{"axesMetadata":[{"zLimits":[0,10,20]}]})", "trailing characters @2"},
        {R"("metadata":{"axesMetadata":[{"xLimits":null}]})", "ok"},
        {R"("metadata":{"axesMetadata":[{"xLimits":"0,1"}]})",
         "invalid type: string \"0,1\", expected an array of length 2 @2"},
        {R"("metadata":{"gridEnabled":1})", "invalid type: integer `1`, expected a boolean @2"},
        {R"("metadata":{"gridEnabled":"true"})", "invalid type: string \"true\", expected a boolean @2"},
        {R"("metadata":["T",null,"y"])", "ok"},
        {R"("metadata":[null,null,null,null,null,null,null,null,null,null])", "trailing characters @2"},
        {R"("metadata":5)", "invalid type: integer `5`, expected struct MvsFigureMetadata @2"},
        {R"("layout":{"axesRows":2,"axesCols":1,"axesIndices":[0,1,1]})", "ok"},
        {R"("layout":{"axesIndices":[0,-1]})", "invalid value: integer `-1`, expected u32 @2"},
        {R"("layout":{"axesIndices":[0,null]})", "invalid type: null, expected u32 @2"},
        {R"("layout":[1,2,[0]])", "ok"},
        {R"("layout":[1,2,[0],null])", "trailing characters @2"},
        {R"("layout":[1,2,])", "trailing comma @2"},
        {R"("layout":true)", "invalid type: boolean `true`, expected struct MvsLayout @2"},
    };
    for (const auto& c : cases) {
        // The members are put behind `schemaVersion`, so each case is a complete figure and can
        // fail only for the part it names.
        std::string figure = std::string("{\"schemaVersion\":1,") + c.figure_members + "}";
        EXPECT_EQ(outcome(scene_with_figure(figure)), c.outcome) << c.figure_members;
    }

    // The metadata is in array form with all nine elements, so the empty list at the end lands in
    // `axes_metadata`; one null more or less would shift it to another field.
    auto r = read_mvs_figure_scene(scene_with_figure(
        R"({"schemaVersion":1,"metadata":["T",null,"y",null,null,null,null,null,[]],"layout":{"axesIndices":[]}})"));
    ASSERT_TRUE(r) << r.error().to_string();
    const MvsFigureMetadata& m = *r->figure.metadata;
    EXPECT_EQ(m.title, "T");
    // Null in the array form holds the place of a field without giving it a value.
    EXPECT_FALSE(m.x_label);
    EXPECT_EQ(m.y_label, "y");
    ASSERT_TRUE(m.axes_metadata);  // present and empty, unlike a missing list
    EXPECT_TRUE(m.axes_metadata->empty());
    EXPECT_TRUE(r->figure.layout->axes_indices->empty());

    // The table above shows only that this key does no harm. This read shows that its text is not
    // taken for the x label either.
    auto snake = read_mvs_figure_scene(scene_with_figure(R"({"schemaVersion":1,"metadata":{"x_label":"s"}})"));
    ASSERT_TRUE(snake);
    EXPECT_FALSE(snake->figure.metadata->x_label);
}

// Arrays and objects that are read nest at most 127 levels; skipped values nest without limit. Only
// `z` and the items of `labels` hold values of any shape, so only they can reach the limit.
TEST(MvsScene, NestingIsBoundedWhereValuesAreRead) {
    using qv::json::testing::nested_text;
    // The plot's `z` stands at level 5: the root, the figure, the plot list, the plot.
    EXPECT_EQ(outcome(scene_with_plot("{\"kind\":\"l\",\"z\":" + nested_text(123) + "}")), "ok");
    // Four levels lie above `z`, so 123 more make 127 and pass, while 124 make 128 and fail.
    EXPECT_EQ(outcome(scene_with_plot("{\"kind\":\"l\",\"z\":" + nested_text(124) + "}")),
              "recursion limit exceeded @2");
    // At this depth a reader that checked the limit only after descending would run out of stack,
    // so the error has to come on the way down.
    EXPECT_EQ(outcome(scene_with_plot("{\"kind\":\"l\",\"z\":" + nested_text(1000000) + "}")),
              "recursion limit exceeded @2");
    // The value of an unknown key is skipped, and its depth does not count towards the limit.
    EXPECT_EQ(outcome(scene_with_plot("{\"kind\":\"l\",\"unknown\":" + nested_text(100000) + "}")), "ok");
    // The `labels` list is itself level 5, so its items start at level 6: 122 levels end at 127,
    // and 123 are one too many.
    EXPECT_EQ(outcome(scene_with_plot("{\"kind\":\"l\",\"labels\":[1," + nested_text(122) + "]}")), "ok");
    EXPECT_EQ(outcome(scene_with_plot("{\"kind\":\"l\",\"labels\":[1," + nested_text(123) + "]}")),
              "recursion limit exceeded @2");
}

}  // namespace
}  // namespace calivorn_viz
