// histcounts by name: bin rules, options, normalisations, outputs, errors, and counts against a
// plain reference on random data with values on the edges.
#include <gtest/gtest.h>

#include <random>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/stats/hist/hist_test_support.hpp"

namespace marvex_runtime::testing::histcounts_test {
namespace {

// Each row holds a label, the argument text and the expected result. The last bin includes its
// right edge: over edges [0 1 2 4] the value 0 lands in the first bin, both 1s in the second, 3
// and 4 in the third, and 5 is dropped, giving [1 2 2]. Normalised rows divide by the number of
// counted values, so an Inf does not weigh in. For pdf, counts [1 2 1] over a total of 4 and
// widths 1, 1 and 2 give 0.25, 0.5 and 0.125. With nothing counted, cdf must give zeros instead of
// 0/0.
constexpr ValueRow kCounts[] = {
    {"default ten bins", "[1 2 3]", "[1 0 0 0 0 1 0 0 0 1]"},
    {"empty data", "[]", "zeros(1, 10)"},
    {"NaN only, method ignored", "[NaN NaN], 'BinMethod', 'sturges'", "zeros(1, 10)"},
    {"constant data, one bin as Num", "[5 5 5]", "3"},
    {"constant data, three bins", "[5 5 5], 3", "[0 3 0]"},
    {"matrix shape plays no part", "ones(3, 4)", "12"},
    {"integers", "[1 2 3], 'BinMethod', 'integers'", "[1 2]"},
    {"integers, constant", "[5 5 5], 'BinMethod', 'Integers'", "[0 3]"},
    {"width 0.3, last bin narrower", "[0 1], 'BinWidth', 0.3", "[1 0 0 1]"},
    {"name trimmed and lowered", "[0 1], ' BINWIDTH ', 0.5", "[1 1]"},
    {"sturges", "[1 2 3 4 5 6 7 8 9 10], 'BinMethod', 'sturges'", "[2 2 2 2 2]"},
    {"auto takes fd", "[1 2 3 4 5 6 7 8 9 10], 'BinMethod', 'auto'", "[5 4 1]"},
    {"auto falls to scott", "[1 1 1 1 5], 'BinMethod', 'auto'", "[4 1]"},
    {"fd falls to ten bins", "[1 1 1 1 5], 'BinMethod', 'fd'", "[4 0 0 0 0 0 0 0 0 1]"},
    {"scott width 0 on limits", "5, 'BinMethod', 'scott', 'BinLimits', [0 10]", "[0 0 0 0 0 1 0 0 0 0]"},
    {"limits drop outside values", "[0 1 2 3], 'BinLimits', [1 2], 'NumBins', 2", "[1 1]"},
    {"positional edges", "[0 1 1 3 4 5], [0 1 2 4]", "[1 2 2]"},
    {"logical data", "[true false true], 2", "[1 2]"},
    {"integer scalar data", "int8(3), 'BinMethod', 'integers'", "[0 1]"},
    {"probability of counted values only", "[1 2 Inf], 'Normalization', 'probability'",
     "[0.5 0 0 0 0 0 0 0 0 0.5]"},
    {"probability", "[0 1 1 3], [0 1 2 4], 'Normalization', 'probability'", "[0.25 0.5 0.25]"},
    {"countdensity", "[0 1 1 3], [0 1 2 4], 'Normalization', 'countdensity'", "[1 2 0.5]"},
    {"pdf", "[0 1 1 3], [0 1 2 4], 'Normalization', 'PDF'", "[0.25 0.5 0.125]"},
    {"cumcount", "[0 1 1 3], [0 1 2 4], 'Normalization', 'cumcount'", "[1 3 4]"},
    {"cdf", "[0 1 1 3], [0 1 2 4], 'Normalization', 'cdf'", "[0.25 0.75 1]"},
    {"cdf with nothing counted", "[9 9], [0 1 2], 'Normalization', 'cdf'", "[0 0]"},
};

TEST(HistcountsTest, Counts) { expect_values("histcounts", kCounts); }

// The last two arguments of output are how many outputs the call asks for and the zero-based one
// to look at, so 2, 1 picks the bin edges and 2, 0 would pick the counts.
TEST(HistcountsTest, EdgesAndOutputs) {
    using hist::output;
    // Ten default bins over the range 1 to 3 give a width of 0.2 and eleven edges.
    hist::expect_near_row(output("histcounts", values_of("[1 2 3]"), 2, 1),
                          "[1 1.2 1.4 1.6 1.8 2 2.2 2.4 2.6 2.8 3]");
    // Constant data has no range to divide, so the bins cover 4.5 to 5.5, half a unit on each side
    // of 5, in three steps of 1/3.
    hist::expect_near_row(output("histcounts", values_of("[5 5 5], 3"), 2, 1), "[4.5 4.833333333333333 5.166666666666667 5.5]");
    // With a given width the single bin is centred on the constant: 5 - 1 to 5 + 1.
    hist::expect_near_row(output("histcounts", values_of("[5 5 5], 'BinWidth', 2"), 2, 1), "[4 6]");
    // Three full steps reach 0.9; the last edge is the data maximum itself, which leaves a final
    // bin of width 0.1.
    hist::expect_near_row(output("histcounts", values_of("[0 1], 'BinWidth', 0.3"), 2, 1), "[0 0.3 0.6 0.9 1]");
    // Explicit limits stay as the outer edges even when they are not whole, while the inner edges
    // sit on the integers between them.
    hist::expect_near_row(output("histcounts", values_of("[1 2 3], 'BinMethod', 'integers', 'BinLimits', [0.5 3.5]"), 2, 1),
                          "[0.5 1 2 3 3.5]");
    // Sturges gives ceil(log2(10)) + 1 = 5 bins for ten values, each 9 / 5 = 1.8 wide.
    hist::expect_near_row(output("histcounts", values_of("[1 2 3 4 5 6 7 8 9 10], 'BinMethod', 'sturges'"), 2, 1),
                          "[1 2.8 4.6 6.4 8.2 10]");
    // The fd width 9 / 10^(1/3) over 1:10.
    const double w = 9 / std::pow(10.0, 1.0 / 3.0);
    // The comparison is exact, so the inner edges must equal 1 + i * w to the last bit. With w
    // near 4.177 they are about 5.177 and 9.354, and the last one is cut back to the maximum, 10.
    EXPECT_EQ(hist::numbers(output("histcounts", values_of("[1 2 3 4 5 6 7 8 9 10], 'BinMethod', 'auto'"), 2, 1)),
              (std::vector<double>{1, 1 + w, 1 + 2 * w, 10}));
    // A third output is filled with 0 instead of raising an error.
    EXPECT_EQ(output("histcounts", values_of("[1 2 3]"), 3, 2), Value(0.0));
    // Asking for no outputs must give an empty list, and asking for one gives a list holding just
    // the counts, which differs from the bare value an ordinary call returns.
    EXPECT_EQ(call("histcounts", values_of("[1 2 3]"), 0).value(), Value(OutputList{}));
    EXPECT_EQ(call("histcounts", values_of("[5 5 5]"), 1).value(), Value(OutputList{{Value(3.0)}}));
}

// Columns are label, arguments and message, with the error identifier as a fourth where it is
// checked too. Some rows also pin the order of checks: limits [Inf 0] are both reversed and
// infinite, and must be reported as not increasing. A count of 1e-300 is positive but rounds to
// zero, so its message differs from those for 0 and 2.5. Option and method names are reported
// trimmed and lowered, as ' Foo ' becoming 'foo' shows.
constexpr FailureRow kFailures[] = {
    {"no arguments", "", "expected at least 1 args, got 0"},
    {"missing value", "[1 2], 'NumBins'", "histcounts: missing value for option 'NumBins'"},
    {"pairs expected", "[1 2], 3, {1}, 2", "histcounts: expected name/value pair arguments"},
    {"unknown option", "[1 2], 3, 'Bins', 2", "histcounts: unrecognised option 'bins'"},
    {"text as bins", "[1 2], 'auto'", "histcounts: unsupported bin specification $('auto')"},
    {"cell as bins", "[1 2], {1}", "histcounts: unsupported bin specification $({1})"},
    {"fractional count", "[1 2], 'NumBins', 2.5", "histcounts: NumBins must be an integer"},
    {"zero count", "[1 2], 0", "histcounts: NumBins must be a positive finite scalar"},
    {"tiny count", "[1 2], 'NumBins', 1e-300", "histcounts: NumBins must be a positive integer"},
    {"count of two numbers", "[1 2], 'NumBins', [1 2]", "histcounts: NumBins must be a scalar"},
    {"count as text", "[1 2], 'NumBins', {2}", "histcounts: NumBins must be numeric, got $({2})"},
    {"width zero", "[1 2], 'BinWidth', 0", "histcounts: BinWidth must be a positive finite scalar",
     "Marvex:histcounts:BinWidthInvalid"},
    {"width infinite", "[1 2], 'BinWidth', Inf", "histcounts: BinWidth must be a positive finite scalar",
     "Marvex:histcounts:BinWidthInvalid"},
    {"decreasing edges", "[1 2], [1 1 2]", "histcounts: bin edges must be strictly increasing"},
    {"infinite edge", "[1 2], 'BinEdges', [0 Inf]", "histcounts: bin edges must be finite numbers"},
    {"NaN edge", "[1 2], 'BinEdges', [0 NaN 1]", "histcounts: bin edges must be finite numbers"},
    {"one edge", "[1 2], 'BinEdges', 3", "histcounts: bin edges must contain at least two elements"},
    {"edges as text", "[1 2], 'BinEdges', {1}", "histcounts: BinEdges must be numeric"},
    {"limits of three", "[1 2], 'BinLimits', [1 2 3]", "histcounts: BinLimits must contain exactly two elements"},
    {"limits reversed", "[1 2], 'BinLimits', [Inf 0]", "histcounts: BinLimits must be increasing"},
    {"limits infinite", "[1 2], 'BinLimits', [0 Inf]", "histcounts: BinLimits must be finite"},
    {"limits equal", "[1 2], 'BinLimits', [2 2]", "histcounts: BinLimits must specify a non-zero width"},
    {"limits equal with method", "[1 2], 'BinLimits', [2 2], 'BinMethod', 'scott'",
     "histcounts: BinLimits must specify a non-zero width"},
    {"method as number", "[1 2], 'BinMethod', {1}", "histcounts: BinMethod must be a string"},
    {"unknown method", "[1 2], 'BinMethod', ' Foo '", "histcounts: unrecognised BinMethod value 'foo'"},
    {"unknown normalisation", "[1 2], 'Normalization', 'density'", "histcounts: unrecognised Normalization value 'density'"},
    {"edges and count", "[1 2], [0 1 2], 'NumBins', 3",
     "histcounts: BinEdges cannot be combined with NumBins, BinWidth, or BinLimits"},
    {"edges and method", "[1 2], [0 1 2], 'BinMethod', 'auto'",
     "histcounts: BinMethod cannot be combined with BinEdges, NumBins, or BinWidth", "Marvex:histcounts:BinMethodConflict"},
    {"count and method", "[1 2], 3, 'BinMethod', 'auto'",
     "histcounts: BinMethod cannot be combined with BinEdges, NumBins, or BinWidth", "Marvex:histcounts:BinMethodConflict"},
    {"count and width", "[1 2], 3, 'BinWidth', 1", "histcounts: specify only one of NumBins or BinWidth"},
    {"complex data after options", "complex([1 2])", "histcounts: unsupported input type $(complex([1 2])); expected numeric or logical values"},
    {"too many bins", "[0 1], 'NumBins', 1e9", "histcounts: 1000000000 bins exceed the limit of 100000000"},
};

// Invoked directly: the call path would download the device array first.
constexpr FailureRow kDirectFailures[] = {
    {"histcounts", "[1 2], gpuhandle([1 2], 0, 7)", "histcounts: bin specification cannot be a gpuArray"},
};

TEST(HistcountsTest, Errors) {
    expect_failures("histcounts", kFailures);
    expect_direct_failures(kDirectFailures);
}

// Random data on a grid of quarters, so that many values sit exactly on edges.
TEST(HistcountsTest, CountsMatchReferenceOnRandomData) {
    // The fixed seed repeats the same data on each run with a given standard library, so a failure
    // can be reproduced.
    std::mt19937_64 gen(66);
    std::uniform_int_distribution<int> pick(-40, 40);
    std::vector<double> data(5000);
    // Multiples of 0.25 from -10 to 10 are exact in binary, so a value meant to lie on an edge
    // equals it exactly.
    for (double& v : data) v = pick(gen) * 0.25;
    // The sets cover uneven widths, limits that leave data out on both sides, a single bin, and a
    // lower edge below the data with an upper edge just short of 10, which drops the tens.
    const std::vector<std::vector<double>> edge_sets = {
        {-10, -7.5, -1, 0, 0.25, 3, 9.75, 10}, {-3, -2, -1, 0, 1, 2, 3}, {-10, 10}, {-20, -9.75, 2.125, 9.999}};
    for (const auto& e : edge_sets) {
        const Value n = call("histcounts", {hist::row(data), hist::row(e)}).value();
        EXPECT_EQ(hist::numbers(n), hist::reference_counts(data, e));
    }
    // Here the edges are chosen by histcounts, so they are fetched first and handed to the
    // reference. Widths such as a seventh of the range are not exact in binary, and the counts
    // must agree with the very edges that were reported.
    for (double bins : {7.0, 10.0, 33.0}) {
        const Value edges = hist::output("histcounts", {hist::row(data), Value(bins)}, 2, 1);
        const Value n = hist::output("histcounts", {hist::row(data), Value(bins)}, 2, 0);
        EXPECT_EQ(hist::numbers(n), hist::reference_counts(data, hist::numbers(edges))) << bins;
    }
}

}  // namespace
}  // namespace marvex_runtime::testing::histcounts_test
