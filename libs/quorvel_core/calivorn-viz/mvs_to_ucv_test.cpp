/*
 * Feeds small JSON figures through the reader, the converter and the chart writer, and compares
 * the resulting text byte for byte. The helpers at the top stack on each other: one wraps a bare
 * figure into a full scene, the next converts it to text or an error line, and the last cuts that
 * text down to its list of traces. Most of the tests are tables of input and expected text, so a
 * changed default, key order or number format shows up there. Later tests check the reduced view
 * that reads charts back, and the conversion of real files in a temporary folder, where a log
 * listener collects the warnings for comparison.
 */
#include "quorvel_core/calivorn-viz/mvs_to_ucv.hpp"

#include "common/logging/log.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace calivorn_viz::mvs_to_ucv {
namespace {

// Puts the figure inside the outer scene object that the reader expects. A figure that fails to
// parse is recorded as a failure without stopping the test, and the empty figure returned lets the
// remaining table rows run.
MvsFigure figure_of(std::string_view figure_json) {
    auto r = read_mvs_figure_scene(R"({"schemaVersion":1,"kind":"figure","figure":)" + std::string(figure_json) + "}");
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? std::move(r->figure) : MvsFigure{};
}

// Folds success and refusal into one string, so a test can compare a chart or its error message
// with the same kind of expectation.
std::string convert(std::string_view figure_json) {
    auto chart = mvs_figure_to_ucv(figure_of(figure_json));
    return chart ? ucv_text(*chart) : "error: " + chart.error().message;
}

// The traces of a figure of the given plots, without the root and axes around them.
std::string traces_of(std::string_view plots) {
    // The input holds plots alone, with no layout or metadata, so the chart has one axes at the
    // default position and its text starts with the fixed head below. That is what makes cutting
    // it by length possible.
    std::string text = convert(R"({"schemaVersion":1,"plots":)" + std::string(plots) + "}");
    const std::string head = R"({"version":"ucv-v1","axes":[{"position":[0.1,0.1,0.8,0.8],"traces":)";
    // Text with another beginning, such as an error line, is returned whole, so the failed
    // comparison shows what was really produced.
    if (text.rfind(head, 0) != 0) return text;
    // The three characters dropped at the end are "}]}", which close the axes object, the axes
    // list and the root. The brackets of the trace list itself stay, so no traces at all reads as
    // "[]".
    return text.substr(head.size(), text.size() - head.size() - 3);
}

// The last row pins the rounding rule: 0.5, 1.5 and 2.5 after scaling give 1, 2 and 3, where
// rounding half to even would give 0, 2 and 2. It also shows that a fifth component is ignored.
// The opacity is neither scaled nor clamped, so -2.5 passes through, and 1e-7 and 1e20 are written
// out without an exponent.
TEST(RgbaCssString, ChannelsRoundAndClampTheOpacityStaysAsGiven) {
    struct Case {
        std::vector<double> c;
        const char* text;
    } cases[] = {
        {{1, 0.5, 0}, "rgba(255,128,0,1)"},
        {{0.2, 0.4, 0.6, 0.25}, "rgba(51,102,153,0.25)"},
        {{1.2, -0.1, 0.5}, "rgba(255,0,128,1)"},
        {{std::nan(""), INFINITY, -INFINITY}, "rgba(0,255,0,1)"},
        {{0, 0, 0, 1.0}, "rgba(0,0,0,1)"},
        {{0, 0, 0, 1e-7}, "rgba(0,0,0,0.0000001)"},
        {{0, 0, 0, 1e20}, "rgba(0,0,0,100000000000000000000)"},
        {{0, 0, 0, -2.5}, "rgba(0,0,0,-2.5)"},
        {{0.5 / 255, 1.5 / 255, 2.5 / 255, 0.5, 9}, "rgba(1,2,3,0.5)"},
    };
    for (const auto& c : cases) EXPECT_EQ(rgba_css_string(c.c), c.text) << c.text;
}

// In the grid rows each cell is 0.8 divided by the number of columns or rows, with 0.05 between
// cells, filling from left 0.1 and downward from top 0.9. With two rows the height is 0.4, so the
// bottoms are 0.9 - 0.4 = 0.5 and 0.5 - 0.05 - 0.4 = 0.05. The long decimals are the exact
// doubles, so a formula that is equal on paper but orders its operations differently can fail
// here. A lone axes prints a plain 0.1 because it does not go through that arithmetic.
TEST(MvsToUcv, FiguresGiveTheirRootAndAxes) {
    // Some rows differ only in what must be absent: a background of two components is dropped, and
    // figure labels are not lent once there are two axes. Limits keep their given order, so [2,1]
    // is not sorted.
    struct Case {
        const char* figure;
        const char* ucv;
    } cases[] = {
        {R"({"schemaVersion":1,"plots":[{"kind":"line","x":[1,2],"y":[3,4]}]})",
         R"({"version":"ucv-v1","axes":[{"position":[0.1,0.1,0.8,0.8],"traces":[{"chartType":"line","x":[1.0,2.0],"y":[3.0,4.0],"lineWidth":1.5,"markerSize":6.0}]}]})"},
        {R"({"schemaVersion":1})", R"({"version":"ucv-v1","axes":[{"position":[0.1,0.1,0.8,0.8],"traces":[]}]})"},
        {R"({"schemaVersion":1,"metadata":{"title":"T","legendEnabled":true,"backgroundRgba":[1,1,1],"gridEnabled":false}})",
         R"j({"version":"ucv-v1","title":"T","background":"rgba(255,255,255,1)","showLegend":true,"grid":false,"axes":[{"grid":false,"position":[0.1,0.1,0.8,0.8],"traces":[]}]})j"},
        {R"({"schemaVersion":1,"metadata":{"backgroundRgba":[1,1]}})",
         R"({"version":"ucv-v1","axes":[{"position":[0.1,0.1,0.8,0.8],"traces":[]}]})"},
        // Every axes key, in table order; the axes' own legend switch is not used.
        {R"({"schemaVersion":1,"metadata":{"axesMetadata":[{"axisEqual":true,"boxEnabled":false,"gridEnabled":true,
            "zLimits":[0,1],"yLimits":[-1,1e300],"xLimits":[2,1],"yLog":false,"xLog":true,"zLabel":"z","yLabel":"y",
            "xLabel":"x","title":"t","legendEnabled":true}]}})",
         R"({"version":"ucv-v1","axes":[{"title":"t","xLabel":"x","yLabel":"y","zLabel":"z","xLog":true,"yLog":false,"xLimits":[2.0,1.0],"yLimits":[-1.0,1e300],"zLimits":[0.0,1.0],"grid":true,"box":false,"axisEqual":true,"position":[0.1,0.1,0.8,0.8],"traces":[]}]})"},
        // One axes: absent labels and grid fall back to the figure's; the title never does.
        {R"({"schemaVersion":1,"metadata":{"title":"F","xLabel":"t","yLabel":"u","gridEnabled":true,
            "axesMetadata":[{"xLabel":"s"}]}})",
         R"({"version":"ucv-v1","title":"F","grid":true,"axes":[{"xLabel":"s","yLabel":"u","grid":true,"position":[0.1,0.1,0.8,0.8],"traces":[]}]})"},
        {R"({"schemaVersion":1,"metadata":{"xLabel":"t","axesMetadata":[{}]}})",
         R"({"version":"ucv-v1","axes":[{"xLabel":"t","position":[0.1,0.1,0.8,0.8],"traces":[]}]})"},
        {R"({"schemaVersion":1,"metadata":{"xLabel":"t","axesMetadata":[{},{}]}})",
         R"({"version":"ucv-v1","axes":[{"position":[0.1,0.1,0.8,0.8],"traces":[]},{"position":[0.1,0.1,0.8,0.8],"traces":[]}]})"},
        {R"({"schemaVersion":1,"layout":{"axesRows":2,"axesCols":1},"metadata":{"axesMetadata":[{},{}]}})",
         R"({"version":"ucv-v1","axes":[{"position":[0.1,0.5,0.8,0.4],"traces":[]},{"position":[0.1,0.049999999999999975,0.8,0.4],"traces":[]}]})"},
        {R"({"schemaVersion":1,"layout":{"axesRows":1,"axesCols":2,"axesIndices":[0,1]}})",
         R"({"version":"ucv-v1","axes":[{"position":[0.1,0.09999999999999998,0.4,0.8],"traces":[]},{"position":[0.55,0.09999999999999998,0.4,0.8],"traces":[]}]})"},
        {R"({"schemaVersion":1,"layout":{"axesRows":2,"axesCols":2,"axesIndices":[0,1,2,3]}})",
         R"({"version":"ucv-v1","axes":[{"position":[0.1,0.5,0.4,0.4],"traces":[]},{"position":[0.55,0.5,0.4,0.4],"traces":[]},{"position":[0.1,0.049999999999999975,0.4,0.4],"traces":[]},{"position":[0.55,0.049999999999999975,0.4,0.4],"traces":[]}]})"},
        // Zero rows and columns count as one; axes beyond the rows continue downward.
        {R"({"schemaVersion":1,"layout":{"axesRows":0,"axesCols":0,"axesIndices":[1]}})",
         R"({"version":"ucv-v1","axes":[{"position":[0.1,0.09999999999999998,0.8,0.8],"traces":[]},{"position":[0.1,-0.7500000000000001,0.8,0.8],"traces":[]}]})"},
        // The layout only places axes once there are two.
        {R"({"schemaVersion":1,"layout":{"axesRows":3,"axesCols":3,"axesIndices":[0]}})",
         R"({"version":"ucv-v1","axes":[{"position":[0.1,0.1,0.8,0.8],"traces":[]}]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(convert(c.figure), c.ucv) << c.figure;
}

// The layout is looked up by a plot's position in the whole list, counting plots swallowed by a
// bar group. In the last figure, g takes plots 0 and 1 and goes to axes 0 although the layout says
// 1; a is plot 2, so it reads the layout's third entry and goes to axes 2; h names axes 2 itself.
TEST(MvsToUcv, PlotsGoToTheirAxes) {
    // Writes each axes as a pair of brackets around the names of its traces, so one short string
    // shows both the placement and the order. A trace without a name would appear as "?".
    auto placement = [](std::string_view figure) {
        auto chart = mvs_figure_to_ucv(figure_of(figure));
        std::string out;
        for (const UcvAxes& axes : chart->axes) {
            out += '[';
            for (const UcvTrace& t : axes.traces) out += t.name.value_or("?");
            out += ']';
        }
        return out;
    };
    EXPECT_EQ(placement(R"({"schemaVersion":1,"layout":{"axesIndices":[0,1,1]},
        "plots":[{"kind":"line","label":"a"},{"kind":"line","label":"b"},{"kind":"line","label":"c"}]})"),
              "[a][bc]");
    // Index 2 in the layout creates three axes, leaving the middle one empty. Plot c asks for axes
    // 7, which does not exist, and lands on axes 0 instead of making the chart grow.
    EXPECT_EQ(placement(R"({"schemaVersion":1,"layout":{"axesIndices":[0,2]},
        "plots":[{"kind":"line","label":"a"},{"kind":"line","label":"b"},{"kind":"line","label":"c","axes_index":7}]})"),
              "[ac][][b]");
    // A plot's own index wins over the layout: b names axes 1 while the layout's second entry says
    // 2.
    EXPECT_EQ(placement(R"({"schemaVersion":1,"layout":{"axesIndices":[0,2]},
        "plots":[{"kind":"line","label":"a"},{"kind":"line","label":"b","axes_index":1}]})"),
              "[a][b][]");
    // Without a layout the two metadata items alone create the axes. The pie has no chart type, so
    // it leaves nothing behind, and the index is read under both spellings of its key.
    EXPECT_EQ(placement(R"({"schemaVersion":1,"metadata":{"axesMetadata":[{},{}]},
        "plots":[{"kind":"line","label":"a","axes_index":5},{"kind":"pie","label":"p"},{"kind":"line","label":"b","axesIndex":1}]})"),
              "[a][b]");
    // A bar group goes to its first plot's axes, never to the layout's; the walk continues after it.
    EXPECT_EQ(placement(R"({"schemaVersion":1,"layout":{"axesIndices":[1,2,2,1]},
        "plots":[{"kind":"bar","label":"g","group_count":2},{"kind":"line","label":"x"},{"kind":"line","label":"a"},
                 {"kind":"bar","label":"h","group_count":2,"axes_index":2},{"kind":"bar"}]})"),
              "[g][][ah]");
}

// Covers the defaults and the shape rules of each kind. The z of line3 must be a non-empty flat
// list and that of surface and contour a list of rows, otherwise it is left out; its numbers keep
// their JSON form, so 3 stays 3 while x gives 1.0. A filled line becomes an area without line or
// marker keys, whereas a plot of kind area keeps them. Kind names are case-sensitive, so "Line"
// gives no trace.
TEST(MvsToUcv, EveryPlotKindGivesItsTrace) {
    // For histograms x holds the bin centres: edges 0, 1, 2 give 0.5 and 1.5. When the values do
    // not match the number of bins, as with one value for two bins, each bin gets 1.0. Edges 1e308
    // and 1.7e308 add up to more than a double can hold, so that centre is written as null. For
    // plain bars, labels take precedence over x and values over y.
    struct Case {
        const char* plots;
        const char* traces;
    } cases[] = {
        {R"([{"kind":"line","x":[0,1],"y":[0,1],"color_rgba":[0,0,1]}])",
         R"j([{"chartType":"line","color":"rgba(0,0,255,1)","x":[0.0,1.0],"y":[0.0,1.0],"lineWidth":1.5,"markerSize":6.0}])j"},
        {R"([{"kind":"line","label":"L","colorRgba":[1,0,0,0.25],"line_style":"solid","marker_style":"circle","line_width":2,"marker_size":3}])",
         R"j([{"chartType":"line","name":"L","color":"rgba(255,0,0,0.25)","lineWidth":2.0,"marker":"o","markerSize":3.0}])j"},
        {R"([{"kind":"line","line_style":"--","marker_style":"pentagram"},{"kind":"line","line_style":"","marker_style":""}])",
         R"([{"chartType":"line","lineWidth":1.5,"lineStyle":"--","marker":"pentagram","markerSize":6.0},{"chartType":"line","lineWidth":1.5,"markerSize":6.0}])"},
        {R"([{"kind":"line","marker_style":"square"},{"kind":"line","marker_style":"diamond"},{"kind":"line","marker_style":"triangle"},{"kind":"line","marker_style":"cross"},{"kind":"line","marker_style":"+"}])",
         R"([{"chartType":"line","lineWidth":1.5,"marker":"s","markerSize":6.0},{"chartType":"line","lineWidth":1.5,"marker":"d","markerSize":6.0},{"chartType":"line","lineWidth":1.5,"marker":"^","markerSize":6.0},{"chartType":"line","lineWidth":1.5,"marker":"x","markerSize":6.0},{"chartType":"line","lineWidth":1.5,"marker":"+","markerSize":6.0}])"},
        // The legend colour map lends its colour to a plot without one; a later entry wins.
        {R"([{"kind":"line","label":"sin","legend_entries":[{"label":"sin","color_rgba":[1,0,0]},{"label":"sin","color_rgba":[0,0.5,0]},{"label":"cos","color_rgba":[1]}]},
             {"kind":"scatter","label":"cos"}])",
         R"j([{"chartType":"line","name":"sin","color":"rgba(0,128,0,1)","lineWidth":1.5,"markerSize":6.0},{"chartType":"scatter","name":"cos","markerSize":8.0,"alpha":1.0}])j"},
        {R"([{"kind":"line","fill":true,"x":[1],"y":[2],"line_width":3,"marker_style":"o","color_rgba":[0,0,0]}])",
         R"j([{"chartType":"area","color":"rgba(0,0,0,1)","x":[1.0],"y":[2.0],"opacity":0.5}])j"},
        {R"([{"kind":"line3","x":[1],"y":[2],"z":[3],"fill":true},{"kind":"line3","z":[[3]]},{"kind":"line3","z":[]}])",
         R"([{"chartType":"line3","x":[1.0],"y":[2.0],"z":[3],"lineWidth":1.5,"markerSize":6.0},{"chartType":"line3","lineWidth":1.5,"markerSize":6.0},{"chartType":"line3","lineWidth":1.5,"markerSize":6.0}])"},
        {R"([{"kind":"error_bar","y":[1]},{"kind":"stairs","x":[1]},{"kind":"area","line_style":":"}])",
         R"([{"chartType":"line","y":[1.0],"lineWidth":1.5,"markerSize":6.0},{"chartType":"stairs","x":[1.0],"lineWidth":1.5,"markerSize":6.0},{"chartType":"area","lineWidth":1.5,"lineStyle":":","markerSize":6.0,"opacity":0.5}])"},
        {R"([{"kind":"stem","x":[1],"y":[2],"line_width":4},{"kind":"stem","marker_style":"square","marker_size":2}])",
         R"([{"chartType":"stem","x":[1.0],"y":[2.0],"marker":"o","markerSize":6.0},{"chartType":"stem","marker":"s","markerSize":2.0}])"},
        {R"([{"kind":"scatter","marker_style":"circle"},{"kind":"scatter3","x":[1],"y":[2],"z":[3.5,1],"marker_size":2}])",
         R"([{"chartType":"scatter","marker":"o","markerSize":8.0,"alpha":1.0},{"chartType":"scatter3","x":[1.0],"y":[2.0],"z":[3.5,1],"markerSize":2.0,"alpha":1.0}])"},
        {R"([{"kind":"bar","x":[1,2],"y":[3,4],"color_rgba":[0,0,0]},{"kind":"bar","labels":["a",null,2],"values":[5],"y":[9]},{"kind":"bar"}])",
         R"j([{"chartType":"bar","color":"rgba(0,0,0,1)","x":[1.0,2.0],"y":[3.0,4.0],"barWidth":0.8,"horizontal":false},{"chartType":"bar","x":["a",null,2],"y":[5.0],"barWidth":0.8,"horizontal":false},{"chartType":"bar","x":[],"y":[],"barWidth":0.8,"horizontal":false}])j"},
        {R"([{"kind":"bar","histogram_bin_edges":[0,1,2],"values":[5,7],"color_rgba":[1,1,1]}])",
         R"j([{"chartType":"histogram","color":"rgba(255,255,255,1)","x":[0.5,1.5],"y":[5.0,7.0],"binEdges":[0.0,1.0,2.0]}])j"},
        {R"([{"kind":"bar","histogramBinEdges":[0,1,2],"values":[5]},{"kind":"bar","histogram_bin_edges":[0],"y":[]},{"kind":"bar","histogram_bin_edges":[0,2],"y":[4]}])",
         R"([{"chartType":"histogram","x":[0.5,1.5],"y":[1.0,1.0],"binEdges":[0.0,1.0,2.0]},{"chartType":"histogram","x":[],"y":[],"binEdges":[0.0]},{"chartType":"histogram","x":[1.0],"y":[4.0],"binEdges":[0.0,2.0]}])"},
        {R"([{"kind":"bar","histogram_bin_edges":[1e308,1.7e308]}])",
         R"([{"chartType":"histogram","x":[null],"y":[1.0],"binEdges":[1e308,1.7e308]}])"},
        {R"([{"kind":"surface","x":[0,1],"y":[0],"z":[[1,2.5]],"color_rgba":[1,0,0],"label":"s"},{"kind":"surface","z":[1,2]}])",
         R"([{"chartType":"surface","name":"s","x":[0.0,1.0],"y":[0.0],"z":[[1,2.5]],"colorMap":"Viridis"},{"chartType":"surface","colorMap":"Viridis"}])"},
        {R"([{"kind":"contour","z":[[1]],"vertices":[]},{"kind":"contour","z":[1]}])",
         R"([{"chartType":"contour","z":[[1]],"colorMap":"Viridis","filled":false},{"chartType":"contour","colorMap":"Viridis","filled":false}])"},
        {R"([{"kind":"quiver","x":[0],"y":[0],"u":[1],"v":[-1],"scale":0.5,"headSize":2,"color_rgba":[0,1,0]},{"kind":"quiver","line_width":1}])",
         R"j([{"chartType":"quiver","color":"rgba(0,255,0,1)","x":[0.0],"y":[0.0],"lineWidth":1.5,"u":[1.0],"v":[-1.0],"scale":0.5,"headSize":2.0},{"chartType":"quiver","lineWidth":1.0}])j"},
        {R"([{"kind":"pie","label":"p"},{"kind":"Line"},{"kind":"patch"},{"kind":"text"}])", "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(traces_of(c.plots), c.traces) << c.plots;
}

// Vertices are taken two at a time, and each segment is followed by null so that separate segments
// are not joined. Segments are gathered by colour, with groups in the order of the colour text,
// and the trace's own colour is the first group's. That is why blue comes before red even when red
// was given first.
TEST(MvsToUcv, ContourVerticesBecomeSegmentsGroupedByColour) {
    // In the third row, vertices 2 and 3 become dark blue although vertex 3 is green: a colour on
    // the first vertex, even one too short to use, keeps the second from lending its own. In the
    // last row the vertex list is not empty but yields no segment, so the plot gives no trace and
    // does not fall back to its z.
    struct Case {
        const char* plots;
        const char* traces;
    } cases[] = {
        {R"([{"kind":"contour","label":"c","line_width":2,"vertices":[
              {"position":[0,0],"colorRgba":[1,0,0]},{"position":[1,1]},
              {"position":[2,2,9],"color_rgba":[0,0,1]},{"position":[3,3]}]}])",
         R"j([{"chartType":"contour","name":"c","color":"rgba(0,0,255,1)","x":[2.0,3.0,null,0.0,1.0,null],"y":[2.0,3.0,null,0.0,1.0,null],"lineWidth":2.0,"colors":["rgba(0,0,255,1)","rgba(255,0,0,1)"],"filled":false}])j"},
        // Red, blue, red: the red segments stay in their order within their group.
        {R"([{"kind":"contour","vertices":[[[0,0],[1,0,0]],[[1,1]],[[2,2],[0,0,1]],[[3,3]],[[4,4],[1,0,0]],[[5,5]]]}])",
         R"j([{"chartType":"contour","color":"rgba(0,0,255,1)","x":[2.0,3.0,null,0.0,1.0,null,4.0,5.0,null],"y":[2.0,3.0,null,0.0,1.0,null,4.0,5.0,null],"lineWidth":1.0,"colors":["rgba(0,0,255,1)","rgba(255,0,0,1)"],"filled":false}])j"},
        // The second vertex lends its colour; a short colour and none give dark blue; an odd last
        // vertex and pairs with a short position are left out.
        {R"([{"kind":"contour","vertices":[[[0,0]],[[1,1],[0,1,0]],[[2,2],[1]],[[3,3],[0,1,0]],[[4]],[[5,5]],[[6,6]],[[7,7]],[[8,8]]]}])",
         R"j([{"chartType":"contour","color":"rgba(0,0,139,1)","x":[2.0,3.0,null,6.0,7.0,null,0.0,1.0,null],"y":[2.0,3.0,null,6.0,7.0,null,0.0,1.0,null],"lineWidth":1.0,"colors":["rgba(0,0,139,1)","rgba(0,255,0,1)"],"filled":false}])j"},
        {R"([{"kind":"contour","z":[[1]],"vertices":[[[0]],[[1,1]],[[2,2]]]}])", "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(traces_of(c.plots), c.traces) << c.plots;
}

// Each plot adds one bar, made from its first label and its first value, with 0.0 for a missing
// value. A label that is absent, blank or 1 is replaced by the group index plus one, or by the
// position in the group plus one when there is no index. So the label "1" with group index 9 gives
// 10, and a fourth plot with an empty label gives 4.
TEST(MvsToUcv, BarGroupsMergeIntoOneTrace) {
    // The name comes from the first plot only, so the label "L" on a second plot is not used. The
    // colour list holds only colours that were given, which is why three bars can have two
    // entries. An empty list of values falls through to y, giving 2.0 in the second row.
    struct Case {
        const char* plots;
        const char* traces;
    } cases[] = {
        {R"([{"kind":"bar","group_count":3,"labels":["a"],"values":[5],"label":"first"},
             {"kind":"bar","group_count":3,"labels":[1],"y":[6,7]},{"kind":"bar","group_count":3}])",
         R"([{"chartType":"bar","name":"first","x":["a",2,3],"y":[5.0,6.0,0.0],"barWidth":0.8,"horizontal":false}])"},
        {R"([{"kind":"bar","group_count":3,"group_index":0,"labels":["A"],"color_rgba":[1,0,0]},
             {"kind":"bar","group_index":1,"labels":[1.0],"label":"L"},
             {"kind":"bar","group_index":2,"labels":[" \u3000"],"color_rgba":[0,0,1],"values":[],"y":[2]}])",
         R"j([{"chartType":"bar","x":["A",2,3],"y":[0.0,0.0,2.0],"barWidth":0.8,"colors":["rgba(255,0,0,1)","rgba(0,0,255,1)"],"horizontal":false}])j"},
        // Any kind joins the group; labels that are not 1 or blank are kept as they are.
        {R"([{"kind":"bar","groupCount":4,"labels":["1"],"group_index":9},{"kind":"pie","labels":[null]},
             {"kind":"line","labels":[[1]]},{"kind":"bar","labels":[""]},{"kind":"line"}])",
         R"([{"chartType":"bar","x":[10,null,[1],4],"y":[0.0,0.0,0.0,0.0],"barWidth":0.8,"horizontal":false},{"chartType":"line","lineWidth":1.5,"markerSize":6.0}])"},
        // Four bars in pairs give two traces; a count of one converts the bar alone.
        {R"([{"kind":"bar","group_count":2,"label":"p"},{"kind":"bar","group_count":2},{"kind":"bar","group_count":2,"label":"q"},
             {"kind":"bar","group_count":2},{"kind":"bar","group_count":1,"values":[1]}])",
         R"([{"chartType":"bar","name":"p","x":[1,2],"y":[0.0,0.0],"barWidth":0.8,"horizontal":false},{"chartType":"bar","name":"q","x":[1,2],"y":[0.0,0.0],"barWidth":0.8,"horizontal":false},{"chartType":"bar","x":[],"y":[1.0],"barWidth":0.8,"horizontal":false}])"},
        // A group that reaches past the end takes the plots that remain.
        {R"([{"kind":"line"},{"kind":"bar","group_count":4294967295,"values":[1]},{"kind":"bar","values":[2]}])",
         R"([{"chartType":"line","lineWidth":1.5,"markerSize":6.0},{"chartType":"bar","x":[1,2],"y":[1.0,2.0],"barWidth":0.8,"horizontal":false}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(traces_of(c.plots), c.traces) << c.plots;
    // Called directly, because in a walk over plots a group holds at least the bar that starts it.
    EXPECT_FALSE(merge_grouped_bars({}, {}));
}

TEST(MvsToUcv, TheAxesCountIsBounded) {
    // The largest 32-bit index plus one is 4294967296, which would wrap to 0 in 32 bits and slip
    // under the cap. Only the count is computed here; no axes are created.
    EXPECT_EQ(axes_count(figure_of(R"({"schemaVersion":1,"layout":{"axesIndices":[4294967295]}})")), 4294967296u);
    EXPECT_EQ(convert(R"({"schemaVersion":1,"layout":{"axesIndices":[0,4294967295]}})"),
              "error: the figure asks for 4294967296 axes, more than the 4096 allowed");
    EXPECT_EQ(convert(R"({"schemaVersion":1,"layout":{"axesIndices":[4096]}})"),
              "error: the figure asks for 4097 axes, more than the 4096 allowed");
    // Index 4095 asks for exactly 4096 axes, the largest count accepted, while the row above with
    // index 4096 is one too many.
    auto at_cap = mvs_figure_to_ucv(figure_of(R"({"schemaVersion":1,"layout":{"axesIndices":[4095]},
        "plots":[{"kind":"line","axes_index":4095}]})"));
    ASSERT_TRUE(at_cap);
    ASSERT_EQ(at_cap->axes.size(), 4096u);
    // The last axes can be reached by a plot's own index, so the range check on that index must
    // include 4095.
    EXPECT_EQ(at_cap->axes.back().traces.size(), 1u);

    // One item is already in the text and the loop adds 4096, giving 4097. With no layout present,
    // this shows that metadata items alone are held to the cap too.
    std::string many = R"({"schemaVersion":1,"metadata":{"axesMetadata":[{})";
    for (int k = 0; k < 4096; ++k) many += ",{}";
    EXPECT_EQ(convert(many + "]}}"), "error: the figure asks for 4097 axes, more than the 4096 allowed");
}

// The view reads titles, axis labels and chart types and skips other keys. Objects may also come
// as arrays with fields by position, as in the fourth row, where the trace list is the fourth
// element of its axes. Null is accepted for a title but not for a list, and a root without axes
// reads as having none. A missing chart type is reported at the closing brace of its trace, since
// only there is it known to be absent.
TEST(UcvFile, TheChartChecksViewReadsItsOwnKeys) {
    struct Case {
        const char* text;
        const char* outcome;
    } cases[] = {
        {R"({"axes":[{"traces":[{"chartType":"bar","x":[1]}]}]})", "|-,-,-:bar"},
        {R"({"version":"ucv-v1","title":"T","grid":true,"axes":[{"title":null,"xLabel":"x","yLabel":"y","position":[1],"traces":[]},{}]})",
         "T|-,x,y:|-,-,-:"},
        {R"({})", ""},
        {R"(["T",[[null,null,null,[["line"]]]]])", "T|-,-,-:line"},
        {R"({"axes":[{"traces":[{"x":[1]}]}]})", "missing field `chartType` at line 1 column 29"},
        {R"({"axes":null})", "invalid type: null, expected a sequence at line 1 column 12"},
        {R"({"axes":[{"traces":null}]})", "invalid type: null, expected a sequence at line 1 column 23"},
        {R"({"axes":[5]})", "invalid type: integer `5`, expected struct UcvFileAxes at line 1 column 10"},
        {R"({"title":1})", "invalid type: integer `1`, expected a string at line 1 column 10"},
        {R"({"axes":[],"axes":[]})", "duplicate field `axes` at line 1 column 18"},
        {R"({"axes":[]} [])", "trailing characters at line 1 column 13"},
    };
    for (const auto& c : cases) {
        auto r = read_ucv_file(c.text);
        std::string got;
        if (r) {
            // The result is written as the title, then for each axes a bar, its title and two
            // labels with "-" for an absent one, a colon and its chart types. An error takes the
            // same string, so both outcomes fit one table.
            got = r->title.value_or("");
            for (const UcvFileAxes& a : r->axes) {
                got += "|" + a.title.value_or("-") + "," + a.x_label.value_or("-") + "," + a.y_label.value_or("-") + ":";
                for (const UcvFileTrace& t : a.traces) got += t.chart_type;
            }
        } else {
            got = r.error().to_string();
        }
        EXPECT_EQ(got, c.outcome) << c.text;
    }
    // A million levels: skipped where the view has no key, an error where it reads one.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    // Skipping has to cope with nesting of any depth in the input: code that called itself once
    // per level would risk running out of stack here.
    auto skipped = read_ucv_file(R"({"axes":[{"traces":[{"chartType":"bar","x":)" + deep + "}]}]}");
    // Stops the test on a failed read, since the next line looks inside the result.
    ASSERT_TRUE(skipped) << skipped.error().to_string();
    EXPECT_EQ(skipped->axes.at(0).traces.at(0).chart_type, "bar");
    const std::pair<std::string, const char*> refused[] = {
        {R"({"title":)" + deep + "}", "invalid type: sequence, expected a string at line 1 column 9"},
        // An axes in the array form: its title, first, is no string.
        {R"({"axes":)" + deep + "}", "invalid type: sequence, expected a string at line 1 column 10"},
    };
    // Both inputs are refused as soon as a list stands where a string is due, before the depth
    // matters. In the second, the first bracket opens the axes list, the next an axes in array
    // form, and the third stands in the place of its title.
    for (const auto& [text, error] : refused) {
        auto r = read_ucv_file(text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), error);
    }
}

// Files in a temporary folder, and the warnings logged while converting them.
class ConvertFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the template must be a writable string, and it
        // holds the real folder name only after the call.
        std::string tmpl = (std::filesystem::temp_directory_path() / "calivorn-viz-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(tmpl.data()));
        dir_ = tmpl;
        // The listener captures this fixture, so TearDown has to remove it before the object goes
        // away.
        listener_ = qv::log::add_listener([this](qv::log::Level level, std::string_view target, std::string_view msg) {
            // Keeps only warnings logged under this exact target. A change of target in the
            // converter would leave the list empty and fail the test of failing files.
            if (level == qv::log::Level::warn && target == "calivorn_course_execution::code_runner") {
                warnings_.emplace_back(msg);
            }
        });
    }
    void TearDown() override {
        qv::log::remove_listener(listener_);
        // With an error code the removal reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // The stream is a temporary that closes at the end of its statement, so the bytes are on file
    // before the path is returned. A name with a folder in it needs that folder to exist already.
    std::filesystem::path put(const std::string& name, std::string_view bytes) {
        std::filesystem::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // A file that cannot be opened reads as an empty string, so a chart that was never written
    // shows up as a mismatch.
    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::filesystem::path dir_;
    std::vector<std::string> warnings_;
    int listener_ = 0;
};

constexpr std::string_view kScene =
    R"({"schemaVersion":1,"kind":"figure","figure":{"schemaVersion":1,"plots":[{"kind":"line","x":[1,2],"y":[3,4]}]}})";
// The exact text expected for kScene, with no newline at the end. The two must be changed
// together.
constexpr std::string_view kChart =
    R"({"version":"ucv-v1","axes":[{"position":[0.1,0.1,0.8,0.8],"traces":[{"chartType":"line","x":[1.0,2.0],"y":[3.0,4.0],"lineWidth":1.5,"markerSize":6.0}]}]})";

// The result keeps the order of the input list, with each chart in its scene's place. The
// upper-case extension is not a match, so that file stays untouched in the list and on disk.
TEST_F(ConvertFiles, EachSceneIsReplacedByItsChart) {
    auto fig = put("figure_1_1.mvs", kScene);
    auto csv = put("data.csv", "1,2\n");
    auto upper = put("fig.MVS", kScene);
    auto second = put("second.mvs", kScene);
    // A chart already at the output path is replaced, not kept and not treated as an error.
    put("second.ucv", "old chart");

    auto out = convert_mvs_to_ucv({fig, csv, upper, second});
    ASSERT_EQ(out, (std::vector<std::filesystem::path>{dir_ / "figure_1_1.ucv", csv, upper, dir_ / "second.ucv"}));
    EXPECT_EQ(slurp(dir_ / "figure_1_1.ucv"), kChart);
    EXPECT_EQ(slurp(dir_ / "second.ucv"), kChart);
    EXPECT_FALSE(std::filesystem::exists(fig));
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_EQ(slurp(upper), kScene);
    EXPECT_TRUE(warnings_.empty());
}

// Each file fails in its own way, and the one good file comes last to show that earlier failures
// do not end the walk.
TEST_F(ConvertFiles, AFileThatFailsIsLoggedAndLeftOutWithItsSceneKept) {
    auto bad = put("bad.mvs", R"({"schemaVersion":1,"kind":"figure","figure":{"schemaVersion":1,"plots":[{}]}})");
    // This one parses as a scene and is refused by the axes cap during conversion, yet it is
    // logged with the same "failed to parse" wording.
    auto huge = put("huge.mvs", R"({"schemaVersion":1,"kind":"f","figure":{"schemaVersion":1,"layout":{"axesIndices":[4294967295]}}})");
    auto missing = dir_ / "missing.mvs";
    auto blocked = put("blocked.mvs", kScene);
    // A folder at the output path makes the write fail after a successful conversion. The scene
    // must survive this, so it may be deleted only once its chart is written.
    std::filesystem::create_directory(dir_ / "blocked.ucv");
    std::filesystem::create_directory(dir_ / "other");
    auto target = put("other/target.mvs", kScene);
    auto link = dir_ / "link.mvs";
    // The link points to a valid scene, so its refusal shows that the type check looks at the link
    // itself and does not follow it.
    std::filesystem::create_symlink(target, link);
    auto pipe = dir_ / "pipe.mvs";
    // Nothing writes to this pipe, so an ordinary blocking open for reading would hang the test.
    // The file type has to be checked without waiting on it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Past the bound, whatever it holds (sparse: nothing is written).
    auto oversize = put("oversize.mvs", "");
    // One byte past the limit, the smallest size that must be refused.
    std::filesystem::resize_file(oversize, kMaxSceneFileBytes + 1);
    auto good = put("good.mvs", kScene);

    auto out = convert_mvs_to_ucv({bad, huge, missing, blocked, link, pipe, oversize, good});
    EXPECT_EQ(out, (std::vector<std::filesystem::path>{dir_ / "good.ucv"}));
    // The link's target is checked as well, since neither the link nor the file behind it may be
    // removed.
    for (const auto& p : {bad, huge, blocked, target}) EXPECT_TRUE(std::filesystem::is_regular_file(p)) << p;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.ucv"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "link.ucv"));
    EXPECT_EQ(slurp(dir_ / "good.ucv"), kChart);

    // Seven of the eight files fail. The count must hold before the entries are read by index, and
    // they follow the order of the input list.
    ASSERT_EQ(warnings_.size(), 7u);
    EXPECT_EQ(warnings_[0], "convert_mvs_to_ucv: failed to parse " + bad.string() +
                                ": missing field `kind` at line 1 column 74");
    EXPECT_EQ(warnings_[1], "convert_mvs_to_ucv: failed to parse " + huge.string() +
                                ": the figure asks for 4294967296 axes, more than the 4096 allowed");
    EXPECT_EQ(warnings_[2], "convert_mvs_to_ucv: failed to read " + missing.string() + ": No such file or directory");
    // Only the beginning is compared, because the reason after the path depends on how the write
    // failed on this system.
    EXPECT_EQ(warnings_[3].rfind("convert_mvs_to_ucv: failed to write " + (dir_ / "blocked.ucv").string() + ": ", 0), 0u)
        << warnings_[3];
    EXPECT_EQ(warnings_[4], "convert_mvs_to_ucv: failed to read " + link.string() + ": not a regular file");
    EXPECT_EQ(warnings_[5], "convert_mvs_to_ucv: failed to read " + pipe.string() + ": not a regular file");
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_EQ(warnings_[6], "convert_mvs_to_ucv: failed to read " + oversize.string() + ": file too large");
}

}  // namespace
}  // namespace calivorn_viz::mvs_to_ucv
