// histogram and quiver: handles, stored bin data under every normalisation, field shapes and options,
// and the error rows.
#include "marvex/marvex-plot/plots/bar.hpp"
#include "marvex/marvex-plot/plots/quiver.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/charts_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::plots::BarChart;
using marvex_plot::plots::QuiverPlot;
using Doubles = std::vector<double>;
using Rgba = std::array<float, 4>;
using HistogramTest = FreshRegistry;
using QuiverTest = FreshRegistry;

// Checks histogram and quiver by making charts through the runtime, then reading back handle
// properties, stored plot records, axes labels and, for one quiver, the generated vertices.
// Histogram results are compared with histcounts on the same inputs, so the two must stay in step.
// These shared samples, ten finite values and a NaN, feed most histogram cases. With hold off each
// new chart replaces the last, which is why many checks read record 0 right after a call.
const Value& samples() {
    static const Value v = row({0.3, 1.2, 1.9, 2.5, 2.5, 3.7, 4.1, 4.4, 4.9, 7.5, std::nan("")});
    return v;
}

TEST_F(HistogramTest, ChartAndHandle) {
    const double h = number_of(call("histogram", {row({1, 2, 2, 3})}));
    EXPECT_EQ(text_of(get_of(h, "Type")), "histogram");
    const auto bars = records_of<BarChart>();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].labels.size(), 10u);  // the engine's default: ten uniform bins
    // The data spans 1 to 3, so ten bins are 0.2 wide and the first runs from 1 to 1.2.
    EXPECT_EQ(bars[0].labels[0], "[1.000, 1.200)");
    EXPECT_EQ(bars[0].label, "Frequency");
    const auto fig = figure_copy(1);
    EXPECT_EQ(axes_of(fig, 0).title, "Histogram");
    EXPECT_EQ(axes_of(fig, 0).x_label, "Bin");
    EXPECT_EQ(axes_of(fig, 0).y_label, "Count");
    EXPECT_TRUE(axes_of(fig, 0).grid_enabled);
    EXPECT_FALSE(axes_of(fig, 0).axis_equal);
    // Comparing with the engine, not with literal counts, keeps the chart and histcounts tied to
    // the same default binning.
    EXPECT_EQ(elements_of(get_of(h, "BinCounts")), elements_of(call("histcounts", {row({1, 2, 2, 3})})));

    // The bin count is recognised even after a style pair: the edges checked below must equal
    // those of histcounts with 5 bins.
    const double second = number_of(call("histogram", {samples(), chars("FaceColor"), chars("r"), num(5)}));
    // Handles are handed out in sequence, so the replacement gets a new number and does not reuse
    // the old one.
    EXPECT_EQ(second, h + 1);
    EXPECT_FALSE(plot_handle_live(h));  // hold off: replaced
    EXPECT_EQ(records_of<BarChart>()[0].color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(elements_of(get_of(second, "BinEdges")), numbers_of(call("histcounts", {samples(), num(5)}, 2), 1));
    EXPECT_EQ(records_of<BarChart>()[0].labels.size(), 5u);
    ASSERT_TRUE(call("hold", {chars("on")}));
    ASSERT_TRUE(call("histogram", {samples()}));
    EXPECT_EQ(records_of<BarChart>().size(), 2u);
}

// The handle keeps raw counts; get reads them normalised as the engine would, also after set.
TEST_F(HistogramTest, NormalisationsMatchHistcounts) {
    struct Case {
        const char* word;
        const char* label;
    };
    // Most words have an axis label of their own; cumcount shows "Frequency".
    const Case cases[] = {{"count", "Count"},       {"probability", "Probability"}, {"countdensity", "CountDensity"},
                          {"pdf", "PDF"},           {"cumcount", "Frequency"},      {"cdf", "CDF"}};
    for (const Case& c : cases) {
        const double h = number_of(call("histogram", {samples(), num(4), chars("Normalization"), chars(c.word)}));
        const auto expected = elements_of(call("histcounts", {samples(), num(4), chars("Normalization"), chars(c.word)}));
        EXPECT_EQ(elements_of(get_of(h, "BinCounts")), expected) << c.word;
        // The drawn bars must carry the normalised values too, not just the property read through
        // the handle.
        EXPECT_EQ(*records_of<BarChart>()[0].values, expected) << c.word;
        EXPECT_EQ(text_of(get_of(h, "Normalization")), c.word);
        const auto fig = figure_copy(1);
        EXPECT_EQ(axes_of(fig, 0).y_label, c.label) << c.word;
        // Each starting mode is switched through all six, so a value derived from an already
        // normalised one would show up. Raw counts 1, 2, 3 read 1, 3, 6 as cumcount; had those
        // been stored, asking again would give 1, 4, 10.
        for (const Case& other : cases) {
            ASSERT_TRUE(set_of(h, "Normalization", chars(other.word))) << other.word;
            EXPECT_EQ(elements_of(get_of(h, "BinCounts")),
                      elements_of(call("histcounts", {samples(), num(4), chars("Normalization"), chars(other.word)})))
                << c.word << " then " << other.word;
        }
    }
    // Option names and values are matched without regard to case, and the value is read back in
    // lower case.
    const double h = number_of(call("histogram", {samples(), chars("normalization"), chars("PDF")}));
    EXPECT_EQ(text_of(get_of(h, "Normalization")), "pdf");
}

TEST_F(HistogramTest, Errors) {
    const UnchangedFigure fig;
    const char* kId = "Marvex:histogram:InvalidArgument";
    fig.expect("none", "histogram", {}, "histogram: invalid argument: expected data input", kId);
    const double ax = number_of(call("gca", {}));
    // A number that is a live axes handle is taken as the target, so the complaint is about
    // missing data and not about a scalar sample.
    fig.expect("lone handle", "histogram", {num(ax)}, "histogram: invalid argument: expected data after axes handle",
               kId);
    fig.expect("style", "histogram", {samples(), chars("BarWidth"), num(-1)},
               "histogram: invalid argument: histogram: BarWidth must be positive", kId);
    const Failure engine = failure_of(call("histogram", {samples(), num(10), chars("FaceColor"), chars("r")}));
    // The failure may carry the engine's own message or histogram's, so either prefix is accepted,
    // but an identifier must be present.
    EXPECT_TRUE(engine.message.starts_with("histcounts:") || engine.message.starts_with("histogram: invalid argument"))
        << engine;
    EXPECT_TRUE(engine.identifier) << engine;
    // An option name without its value must fail; the wording is left open.
    EXPECT_FALSE(call("histogram", {samples(), chars("FaceColor")}));
}

TEST_F(QuiverTest, ImplicitGridAndDefaults) {
    // With only U and V the positions come from the matrix indices, column by column: x is the
    // column number and y the row number, both starting at 1. U keeps its storage order, so its
    // second value belongs to row 2 of column 1.
    const double h = number_of(call("quiver", {matrix_of({1, 2, 3, 4, 5, 6}, 2, 3), matrix_of({0, 0, 0, 0, 0, 1}, 2, 3)}));
    EXPECT_EQ(text_of(get_of(h, "Type")), "quiver");
    const auto q = records_of<QuiverPlot>();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].x_data, (Doubles{1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(q[0].y_data, (Doubles{1, 2, 1, 2, 1, 2}));
    EXPECT_EQ(q[0].u_data, (Doubles{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(q[0].color, (Rgba{0.0f, 0.4f, 0.8f, 1.0f}));
    EXPECT_EQ(q[0].line_width, 2.0f);
    EXPECT_EQ(q[0].scale, 1.0f);
    EXPECT_EQ(q[0].head_size, 0.1f);
    EXPECT_EQ(q[0].label, "Data");
    const auto fig = figure_copy(1);
    EXPECT_EQ(axes_of(fig, 0).title, "Quiver");
    EXPECT_FALSE(axes_of(fig, 0).axis_equal);
    const auto rd = render_data_of(1);
    ASSERT_EQ(rd.size(), 1u);
    // The first arrow: a shaft from (1, 1) along (1, 0), then the two strokes of its head.
    ASSERT_EQ(rd[0].vertices.size(), 36u);
    EXPECT_EQ(rd[0].vertices[0].position, (marvex_plot::core::Vec3{1, 1, 0}));
    EXPECT_EQ(rd[0].vertices[1].position, (marvex_plot::core::Vec3{2, 1, 0}));
    // The head stroke ends 0.1 behind the tip at (2, 1) and 0.05 to either side of the shaft,
    // which follows from the default head size of 0.1.
    EXPECT_FLOAT_EQ(rd[0].vertices[3].position[0], 1.9f);
    EXPECT_FLOAT_EQ(rd[0].vertices[3].position[1], 1.05f);
    EXPECT_FLOAT_EQ(rd[0].vertices[5].position[1], 0.95f);
}

TEST_F(QuiverTest, FieldShapesAndOptions) {
    const Value u23 = matrix_of({1, 1, 1, 1, 1, 1}, 2, 3);
    // For a 2-by-3 field, X needs one entry per column and Y one per row; they are expanded to the
    // same six positions as the implicit grid.
    ASSERT_TRUE(call("quiver", {row({1, 2, 3}), row({1, 2}), u23, u23}));
    auto q = records_of<QuiverPlot>();
    EXPECT_EQ(q[0].x_data, (Doubles{1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(q[0].y_data, (Doubles{1, 2, 1, 2, 1, 2}));
    const Value u33 = matrix_of(Doubles(9, 1.0), 3, 3);
    // X and Y with as many elements as U are taken point by point, without expansion, so the nine
    // values are stored unchanged.
    ASSERT_TRUE(call("quiver", {ramp(9), ramp(9), u33, u33}));
    EXPECT_EQ(records_of<QuiverPlot>()[0].x_data, (Doubles{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Three entries each for a 3-by-3 field are axis vectors again, so Y repeats 1, 2, 3 for every
    // column.
    ASSERT_TRUE(call("quiver", {row({10, 20, 30}), row({1, 2, 3}), u33, u33}));
    EXPECT_EQ(records_of<QuiverPlot>()[0].y_data, (Doubles{1, 2, 3, 1, 2, 3, 1, 2, 3}));
    const Value u14 = row({1, 1, 1, 1});
    // Only the element counts have to agree here: 2-by-2 positions go with 1-by-4 components.
    ASSERT_TRUE(call("quiver", {matrix_of({1, 2, 3, 4}, 2, 2), matrix_of({1, 2, 3, 4}, 2, 2), u14, u14}));

    const Value x = row({1, 2}), u = row({1, 0});
    ASSERT_TRUE(call("quiver", {x, x, u, u, chars("AutoScaleFactor"), num(0.5), chars("MaxHeadSize"), num(0.2)}));
    q = records_of<QuiverPlot>();
    EXPECT_EQ(q[0].scale, 0.5f);
    EXPECT_EQ(q[0].head_size, 0.2f);
    // Scale sets the same field as AutoScaleFactor, and the name is trimmed and matched without
    // case. A bare colour word may stand between the pairs.
    ASSERT_TRUE(call("quiver", {x, x, u, u, chars(" SCALE "), num(2), chars("r"), chars("LineWidth"), num(3)}));
    q = records_of<QuiverPlot>();
    EXPECT_EQ(q[0].scale, 2.0f);
    EXPECT_EQ(q[0].color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(q[0].line_width, 3.0f);
    // Out-of-range numbers are clamped, not rejected: negative scale and head size become 0, and a
    // line width of 0.2 is raised to 0.5.
    ASSERT_TRUE(call("quiver", {x, x, u, u, chars("Scale"), num(-1), chars("HeadSize"), num(-2), chars("LineWidth"),
                                num(0.2), chars("DisplayName"), chars("flow")}));
    q = records_of<QuiverPlot>();
    EXPECT_EQ(q[0].scale, 0.0f);
    EXPECT_EQ(q[0].head_size, 0.0f);
    EXPECT_EQ(q[0].line_width, 0.5f);
    EXPECT_EQ(q[0].label, "flow");
    // Scalars are accepted when all four inputs are given, but the two-input form refuses a scalar
    // U, as the Errors test shows.
    ASSERT_TRUE(call("quiver", {num(1), num(2), num(3), num(4)}));  // scalars in the X,Y,U,V form
}

TEST_F(QuiverTest, Errors) {
    const UnchangedFigure fig;
    const char* kId = "Marvex:quiver:InvalidArgument";
    // One text serves every wrong input count: one array, three arrays, or an axes handle followed
    // by a single array.
    const std::string inputs = "quiver: invalid argument: quiver: expected U,V or X,Y,U,V inputs";
    const Value u = row({1, 2}), u23 = matrix_of(Doubles(6, 1.0), 2, 3);
    fig.expect("one", "quiver", {u}, inputs, kId);
    fig.expect("three", "quiver", {u, u, u}, inputs, kId);
    const double ax = number_of(call("gca", {}));
    fig.expect("axes and one", "quiver", {num(ax), u}, inputs, kId);
    fig.expect("lone handle", "quiver", {num(ax)}, "quiver: invalid argument: quiver: expected data after axes handle",
               kId);
    // Both matrices hold six elements, but 2-by-3 and 3-by-2 are different shapes, and the
    // implicit grid depends on the shape.
    fig.expect("u v sizes", "quiver", {u23, matrix_of(Doubles(6, 1.0), 3, 2)},
               "quiver: invalid argument: quiver: U and V inputs must have identical size", kId);
    // The message names AutoScaleFactor even though the caller wrote Scale, because both names
    // lead to the same option.
    fig.expect("scale", "quiver", {u, u, u, u, chars("Scale"), chars("x")},
               "quiver: invalid argument: quiver: AutoScaleFactor must be numeric", kId);
    // X has six elements and would fit point by point, but Y has three, which matches neither the
    // six elements nor the two rows.
    fig.expect("meshgrid", "quiver", {ramp(6), row({1, 2, 3}), u23, u23},
               "quiver: invalid argument: quiver: X and Y must match U/V as vectors or meshgrid-style matrices", kId);
    fig.expect("vector lengths", "quiver", {row({1, 2, 3}), row({1, 2, 3}), u, u},
               "quiver: invalid argument: quiver: X, Y, U, and V vectors must have the same length", kId);
    // Four empty inputs agree in length, so what refuses them is the non-zero rule, which reports
    // a different identifier from the argument errors.
    fig.expect("empty", "quiver", {row({}), row({}), row({}), row({})},
               "quiver: quiver: X,Y,U,V must have same non-zero length", "Marvex:quiver:Error");
    fig.expect("empty implicit grid", "quiver", {row({}), row({})},
               "quiver: invalid argument: quiver: X, Y, U, and V vectors must have the same length", kId);
    fig.expect("scalar U", "quiver", {num(1), num(2)},
               "quiver: invalid argument: quiver: cannot convert Num(1.0) to Tensor", kId);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
