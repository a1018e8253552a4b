// hist: counting, bins and options, normalisations, weights, outputs and the drawn chart.
#include <cmath>
#include <numeric>

#include "marvex/marvex-plot/plots/bar.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/charts_test_support.hpp"

namespace marvex_runtime::testing::plot_ops::hist_test {
namespace {

using marvex_plot::plots::BarChart;
using Doubles = std::vector<double>;
using HistTest = FreshRegistry;

// Exercises hist through the runtime's call interface, comparing exact counts where the arithmetic
// allows it and using tolerances elsewhere. Two small helpers separate the outputs: one asks for
// counts, the other requests two outputs and keeps the centres. The early tests cover binning,
// normalisation and option parsing without drawing, then a table checks the error texts. The last
// test requests zero outputs and inspects the chart left in the figure, where the hold state
// carries over from one call to the next.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const char* kId = "Marvex:hist:InvalidArgument";

Doubles counts_of(std::initializer_list<Value> args) { return numbers_of(call("hist", args)); }
// Centres exist only as the second output, so two outputs are requested and index 1 is read.
Doubles centers_of(std::initializer_list<Value> args) { return numbers_of(call("hist", args, 2), 1); }

TEST_F(HistTest, CountsAndCentres) {
    // The six samples fall into two bins with edges 1, 2, 3: only the 1 lies in [1, 2), while both
    // 2s and all three 3s land in the last bin, which includes its right edge.
    EXPECT_EQ(counts_of({row({1, 2, 2, 3, 3, 3})}), (Doubles{1, 5}));
    EXPECT_EQ(centers_of({row({1, 2, 2, 3, 3, 3})}), (Doubles{1.5, 2.5}));
    // A matrix is binned as one set of samples, not column by column: the values 1 to 16 split
    // into four bins of width 3.75, with four values each.
    const auto r = call("hist", {matrix_of({16, 5, 9, 4, 2, 11, 7, 14, 3, 10, 6, 15, 13, 8, 12, 1}, 4, 4)}, 2);
    EXPECT_EQ(numbers_of(r, 0), (Doubles{4, 4, 4, 4}));
    EXPECT_EQ(numbers_of(r, 1).size(), 4u);
    // A NaN sample lies in no bin.
    EXPECT_EQ(counts_of({row({1, kNaN, 5}), num(2)}), (Doubles{1, 1}));
    // Samples beyond the limits are counted in the end bins, not dropped. The edges are 0, 0.5, 1,
    // so -3 goes to the first bin, and 0.5 and 7 go to the second.
    EXPECT_EQ(counts_of({row({-3, 0.5, 7}), num(2), chars("BinLimits"), row({0, 1})}), (Doubles{1, 2}));
    // Empty data still yields one bin, with count 0 and centre 0, so callers never get an empty
    // result here.
    EXPECT_EQ(counts_of({row({})}), (Doubles{0}));
    EXPECT_EQ(centers_of({row({})}), (Doubles{0}));
    EXPECT_EQ(counts_of({row({5, 5, 5})}), (Doubles{3}));
    // Every sample on an interior edge goes to the bin that starts there.
    EXPECT_EQ(counts_of({row({0, 1, 2, 3, 4}), chars("BinEdges"), row({0, 1, 2, 3, 4})}), (Doubles{1, 1, 1, 2}));
    // Uneven edges follow the same clamping: -1, 0 and 0.5 fill the first bin, 1 and 2.9 the
    // second, and 3, 10 and 11 the third.
    EXPECT_EQ(counts_of({row({-1, 0, 0.5, 1, 2.9, 3, 10, 11}), chars("BinEdges"), row({0, 1, 3, 10})}),
              (Doubles{3, 2, 3}));
    // Samples on the computed edges of a uniform layout land where the edges put them.
    EXPECT_EQ(counts_of({ramp(11, 0.1), num(10)}), (Doubles{1, 1, 1, 1, 1, 1, 1, 1, 1, 2}));
}

TEST_F(HistTest, Normalisations) {
    // Six of the seven samples are finite. Over 0.1 to 0.95 three bins are about 0.283 wide, which
    // gives raw counts 3, 0, 3.
    const Value x = row({0.1, 0.2, 0.25, 0.7, kNaN, 0.9, 0.95});
    Doubles p = counts_of({x, num(3), chars("Normalization"), chars("probability")});
    EXPECT_NEAR(std::accumulate(p.begin(), p.end(), 0.0), 1.0, 1e-12);
    // The divisor is 6, not 7: the NaN sample counts neither in a bin nor in the total.
    EXPECT_NEAR(p[0], 3.0 / 6.0, 1e-12);
    // The normalisation may be a bare word without its option name, and case and surrounding
    // spaces do not matter.
    const Doubles pdf = counts_of({x, num(3), chars(" PDF ")});
    const Doubles centres = centers_of({x, num(3)});
    // Uniform bins let the distance between neighbouring centres stand in for the width, which
    // hist does not return.
    const double width = (centres[1] - centres[0]);
    double area = 0;
    for (double v : pdf) area += v * width;
    EXPECT_NEAR(area, 1.0, 1e-12);

    // Weights need one entry per sample, including the NaN. That entry has no effect: three
    // samples of weight 2 give 6 at each end, and probability divides by 12, so equal weights
    // reproduce p exactly.
    const Value w = row({2, 2, 2, 2, 2, 2, 2});
    EXPECT_EQ(counts_of({x, num(3), chars("Weights"), w}), (Doubles{6, 0, 6}));
    EXPECT_EQ(counts_of({x, num(3), chars("Weights"), w, chars("prob")}), p);
}

TEST_F(HistTest, BinOptions) {
    // One hundred samples from 0 to 0.99, so the rule-based counts are easy to work out: sqrt
    // gives 10 and Sturges gives ceil(log2(100) + 1) = 8.
    const Value hundred = ramp(100, 0.01);
    struct Case {
        std::string label;
        std::vector<Value> args;
        std::size_t bins;
    };
    // A count of 0.3 rounds to 0 and gives the same ten bins as the sqrt rule, whereas an exact 0
    // is an error in OptionErrors. Elsewhere counts round to the nearest integer, so 2.6 becomes
    // 3, and centres may deviate slightly from even spacing.
    const Case cases[] = {
        {"count rounding to 0", {hundred, num(0.3)}, 10},
        {"fractional count", {hundred, num(2.6)}, 3},
        {"logical count", {hundred, Value(true)}, 1},
        {"sturges", {hundred, chars("BinMethod"), chars("sturges")}, 8},
        {"sqrt", {hundred, chars("BinMethod"), chars("sqrt")}, 10},
        {"numbins", {hundred, chars("NumBins"), num(4)}, 4},
        {"centres within tolerance", {hundred, row({1, 2, 3.0000001})}, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(numbers_of(call("hist", c.args)).size(), c.bins) << c.label;

    EXPECT_EQ(centers_of({row({0, 1}), num(4), chars("BinLimits"), row({0, 1})}), (Doubles{0.125, 0.375, 0.625, 0.875}));
    // Explicit centres come back as given, even though the data lies at 1 and 4.
    EXPECT_EQ(centers_of({row({1, 4}), row({2, 5})}), (Doubles{2, 5}));
    // Width 0.3 over 0 to 1 puts edges at 0, 0.3, 0.6, 0.9 and 1, so the fourth bin is only 0.1
    // wide and centred on 0.95.
    const Doubles widths = centers_of({row({0, 1}), chars("BinWidth"), num(0.3)});
    ASSERT_EQ(widths.size(), 4u);
    EXPECT_NEAR(widths[3], 0.95, 1e-12);  // the last bin is narrower
    // Edges lie on whole numbers around the data: 0.2 rounds down to 0 and 2.7 up to 3, giving
    // three unit bins.
    EXPECT_EQ(centers_of({row({0.2, 2.7}), chars("BinMethod"), chars("integers")}), (Doubles{0.5, 1.5, 2.5}));
    // Constant integer data is widened by one on both sides to edges 4, 5, 6. The 5s belong to the
    // bin that starts at 5, hence the counts 0 and 2.
    EXPECT_EQ(centers_of({row({5, 5}), chars("BinMethod"), chars("integers")}), (Doubles{4.5, 5.5}));
    EXPECT_EQ(counts_of({row({5, 5}), chars("BinMethod"), chars("integers")}), (Doubles{0, 2}));
    // Edges beyond 2^53 are counted, not stepped.
    EXPECT_EQ(counts_of({row({1e17, 1e17}), chars("BinMethod"), chars("integers")}).size(), 1u);
}

TEST_F(HistTest, OptionErrors) {
    const Value x = ramp(10);
    struct Case {
        std::string label;
        std::vector<Value> args;
        std::string detail;
    };
    // Several conflicts are listed in both orders to pin down which option the message names.
    // BinWidth against a bin count names BinWidth either way, and BinWidth against BinMethod names
    // BinMethod either way.
    const Case cases[] = {
        {"zero count", {x, num(0)}, "bin count must be positive"},
        {"negative count", {x, num(-1)}, "bin count must be positive"},
        {"uneven centres", {x, row({1, 2, 4})}, "bin centers must be evenly spaced"},
        {"decreasing centres", {x, row({3, 1})}, "values must be strictly increasing"},
        {"empty centres", {x, row({})}, "bin center array cannot be empty"},
        {"second word", {x, chars("pdf"), chars("pdf")}, "missing value for 'pdf' option"},
        {"numbins fraction", {x, chars("NumBins"), num(2.5)}, "NumBins must be an integer"},
        {"numbins after count", {x, num(10), chars("NumBins"), num(4)}, "NumBins cannot be combined with explicit bins"},
        {"width then numbins", {x, chars("BinWidth"), num(1), chars("NumBins"), num(4)},
         "BinWidth cannot be combined with explicit bins"},
        {"numbins then width", {x, chars("NumBins"), num(4), chars("BinWidth"), num(1)},
         "BinWidth cannot be combined with explicit bins"},
        {"count then width", {x, num(10), chars("BinWidth"), num(1)}, "BinWidth cannot be combined with explicit bins"},
        {"width then count", {x, chars("BinWidth"), num(1), num(10)}, "BinWidth cannot be combined with explicit bins"},
        {"width then method", {x, chars("BinWidth"), num(1), chars("BinMethod"), chars("sqrt")},
         "BinMethod cannot be combined with BinWidth"},
        {"method then width", {x, chars("BinMethod"), chars("sqrt"), chars("BinWidth"), num(1)},
         "BinMethod cannot be combined with BinWidth"},
        {"equal limits", {x, chars("BinLimits"), row({1, 1})}, "BinLimits must be increasing"},
        {"infinite limit", {x, chars("BinLimits"), row({0, INFINITY})}, "BinLimits must be finite"},
        {"edges and limits", {x, chars("BinEdges"), row({0, 1}), chars("BinLimits"), row({0, 1})},
         "BinLimits cannot be combined with explicit bin centers or edges"},
        {"unknown method", {x, chars("BinMethod"), chars("scott")},
         "BinMethod 'scott' is not supported yet (supported: 'sqrt', 'sturges', 'integers')"},
        {"normalization value", {x, chars("Normalization"), num(1)},
         "normalization must be 'count', 'probability', or 'pdf'"},
        {"normalization word", {x, chars("Normalization"), chars("cdf")},
         "unsupported normalization 'cdf' (expected 'count', 'probability', or 'pdf')"},
        {"weights length", {x, chars("Weights"), ramp(9)}, "Weights must contain 10 elements (got 9)"},
        {"weights twice", {x, chars("Weights"), ramp(10), chars("Weights"), ramp(10)}, "Weights specified more than once"},
        {"too many bins", {x, num(1e12)}, "too many bins (at most 100000000)"},
        {"scalar data", {num(5)}, "cannot convert Num(5.0) to Tensor"},
    };
    for (const Case& c : cases) {
        // The whole message and the identifier are compared, so the table holds only the part
        // after the common prefix.
        const Failure f = failure_of(call("hist", c.args));
        EXPECT_EQ(f, (Failure{"hist: invalid argument: " + c.detail, kId})) << c.label;
    }
    // These two failures do not use the "invalid argument" prefix of the table, so they are
    // checked on their own, with nullptr in place of kId.
    expect_failure("style", "hist", {x, chars("pdf"), chars("count"), num(5)},
                   "hist: name-value arguments must come in pairs", nullptr);
    expect_failure("none", "hist", {}, "expected at least 1 args, got 0", nullptr);
}

TEST_F(HistTest, DrawsWithoutOutputs) {
    const auto before = plotting_handles();
    // The trailing 0 requests no outputs, which makes hist draw; the normalised counts are still
    // returned and can be checked.
    const auto r = call("hist", {row({1, 2, 2, 3, 3, 3}), chars("probability"), chars("FaceColor"), chars("r")}, 0);
    EXPECT_EQ(numbers_of(r), (Doubles{1.0 / 6, 5.0 / 6}));
    auto bars = records_of<BarChart>();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].labels, (std::vector<std::string>{"[1.000, 2.000)", "[2.000, 3.000)"}));
    EXPECT_EQ(bars[0].label, "Frequency");
    EXPECT_EQ(bars[0].color, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(bars[0].bar_width, 0.95f);
    const auto fig = figure_copy(1);
    EXPECT_EQ(axes_of(fig, 0).title, "Histogram");
    EXPECT_EQ(axes_of(fig, 0).x_label, "Bin");
    // The y label follows the normalisation, while the chart's own label stays "Frequency".
    EXPECT_EQ(axes_of(fig, 0).y_label, "Probability");
    EXPECT_EQ(plotting_handles(), before);  // hist registers no handle
    EXPECT_FALSE(render_data_of(1).empty());

    // With hold off the new chart replaces the old one, so the count stays at 1; after hold is
    // switched on, the next chart is added.
    ASSERT_TRUE(call("hist", {row({1, 2})}, 0));
    EXPECT_EQ(records_of<BarChart>().size(), 1u);
    ASSERT_TRUE(call("hold", {chars("on")}));
    ASSERT_TRUE(call("hist", {row({1, 2})}, 0));
    EXPECT_EQ(records_of<BarChart>().size(), 2u);
    ASSERT_TRUE(call("hist", {row({1, 2})}));  // one output: no drawing
    EXPECT_EQ(records_of<BarChart>().size(), 2u);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops::hist_test
