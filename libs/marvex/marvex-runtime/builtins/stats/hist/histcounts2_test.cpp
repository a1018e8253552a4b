// histcounts2 by name: the grid and its edges, per-axis options, normalisations, outputs, errors,
// and counts against a plain reference on random pairs.
#include <gtest/gtest.h>

#include <random>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/stats/hist/hist_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Exercises the builtin through its registered name, so parsing, binning and output packing are
// tested together. One table pairs argument text with the expected grid and another with the
// expected error; separate tests look at edges, output counts and shapes. A final test compares
// the grid with a simple reference built column by column. Expected grids are written with X bins
// as rows and Y bins as columns.
constexpr ValueRow kGrids[] = {
    {"empty data", "[], []", "zeros(10, 10)"},
    {"constant Y, one Y bin", "[1 2 3], [1 1 1]", "[1; 0; 0; 0; 0; 1; 0; 0; 0; 1]"},
    {"pairs with NaN skipped", "[1 2 NaN], [5 NaN 7], 2", "[1 0; 0 0]"},
    {"cumcount is a running sum", "[0 1], [1 0], 'NumBins', 2, 'Normalization', 'cumcount'", "[0 2; 1 2]"},
    {"cdf", "[0 1], [1 0], 'NumBins', 2, 'Normalization', 'cdf'", "[0 1; 0.5 1]"},
    {"probability with nothing counted", "[5 6], [5 6], 'XBinLimits', [0 1], 'Normalization', 'probability'",
     "zeros(10, 10)"},
    {"countdensity and pdf", "[0.5 1.5], [0.5 2], [0 1 2], [0 1 3], 'Normalization', 'countdensity'",
     "[1 0; 0 0.5]"},
    {"pdf", "[0.5 1.5], [0.5 2], [0 1 2], [0 1 3], 'Normalization', 'PDF'", "[0.5 0; 0 0.25]"},
    {"edges as pairs, values on edges", "[0 1 2 2], [0 0 1 2], 'XBinEdges', [0 1 2], 'YBinEdges', [0 1 2]",
     "[1 0; 1 2]"},
    {"value above the last edge dropped", "[0 2.5], [0 0], [0 1 2], [0 1]", "[1; 0]"},
    {"two counts", "[1 2 3 4], [1 2 3 4], 2, 1", "[2; 2]"},
    {"count vector", "[1 2 3 4], [1 2 3 4], [2 1]", "[2; 2]"},
    {"name trimmed", "[1 2 3 4], [1 2 3 4], ' NUMBINS ', [1 2]", "[2 2]"},
    {"integers per axis", "[1 2 3], [1 1 2], 'XBinMethod', 'integers', 'YBinMethod', 'integers'",
     "[1; 2]"},
    {"logical and integer data", "true, int8(1), 2", "[0 0; 0 1]"},
};

TEST(Histcounts2Test, Grids) { expect_values("histcounts2", kGrids); }

TEST(Histcounts2Test, EdgesAndOutputs) {
    using hist::output;
    const std::vector<Value> empty = values_of("[], []");
    // With no data and no settings, each axis falls back to ten equal bins over 0 to 1.
    hist::expect_near_row(output("histcounts2", empty, 3, 1), "[0 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1]");
    EXPECT_EQ(hist::numbers(output("histcounts2", empty, 3, 2)).back(), 1.0);
    // A constant axis gets a single bin one unit wide around its value, here 1 - 0.5 to 1 + 0.5.
    hist::expect_near_row(output("histcounts2", values_of("[1 2 3], [1 1 1]"), 3, 2), "[0.5 1.5]");
    // Constant X with an explicit count keeps the unit-wide range around 5 and divides it: four
    // bins of 0.25 from 4.5 to 5.5. Y varies, which must not affect the X edges.
    hist::expect_near_row(output("histcounts2", values_of("[5 5 5], [0 4 10], 'NumBins', 4"), 2, 1),
                          "[4.5 4.75 5 5.25 5.5]");
    // Ten is not a multiple of 3, so the last bin is cut short at the data maximum and spans only
    // 9 to 10.
    hist::expect_near_row(output("histcounts2", values_of("[0 10], [0 10], 'XBinWidth', 3"), 2, 1), "[0 3 6 9 10]");
    // The integers method on a constant integer gives a bin on either side of 5 rather than one
    // bin centred on it.
    hist::expect_near_row(output("histcounts2", values_of("[5 5], [5 5], 'BinMethod', 'integers'"), 2, 1), "[4 5 6]");
    // Fractional limits stay as the outer edges and whole numbers fill the inside, so the first
    // and last bins are half a unit wide.
    hist::expect_near_row(output("histcounts2", values_of("[1 2], [1 2], 'BinMethod', 'integers', 'BinLimits', [0.5 3.5]"), 2, 1),
                          "[0.5 1 2 3 3.5]");
    // Equal limits are accepted with the integers method and widen to one unit. Without a method
    // the same limits are an error, as the failure table shows.
    hist::expect_near_row(output("histcounts2", values_of("[2 3], [1 2], 'XBinMethod', 'integers', 'XBinLimits', [2 2]"), 2, 1),
                          "[2 3]");
    // Six X edges and five Y edges give a 5-by-4 grid. Asking for four outputs, one more than
    // exist, also takes the path through make_output_list.
    const Value n = output("histcounts2", values_of("[1 2], [1 2], [0 2 4 6 8 10], [0 5 10 15 20]"), 4, 0);
    EXPECT_EQ(n.as<Tensor>().shape, (Shape{5, 4}));
    // The output beyond the three real ones is filled with 0.
    EXPECT_EQ(output("histcounts2", values_of("[1 2], [1 2]"), 4, 3), Value(0.0));
    // Zero requested outputs must give an empty list, not the bare grid.
    EXPECT_EQ(call("histcounts2", values_of("[1 2], [1 2]"), 0).value(), Value(OutputList{}));
    // 100 values over 0..1: sturges gives 8 bins, sqrt 10.
    std::vector<double> v(100);
    // Dividing by 99 rather than 100 makes the last value exactly 1, so the data covers the whole
    // range.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i) / 99;
    // Element 1 of the outputs is the X edge vector, which holds one value more than there are
    // bins.
    const auto bins = [&](const char* method) {
        return hist::numbers(output("histcounts2", {hist::row(v), hist::row(v), str("BinMethod"), str(method)}, 2, 1)).size() - 1;
    };
    // Sturges' rule for 100 values gives log2(100) + 1, about 7.64, rounded up to 8; the square
    // root rule gives exactly 10.
    EXPECT_EQ(bins("sturges"), 8u);
    EXPECT_EQ(bins("sqrt"), 10u);
}

// Each row holds a label, the arguments and the expected message, with the error identifier added
// where a specific row of the error table must be chosen. Several inputs pair closely related
// failures, such as mismatched lengths and mismatched orientation, to pin which check answers
// first.
constexpr FailureRow kFailures[] = {
    {"one argument", "[1 2]", "expected at least 2 args, got 1"},
    {"mixed positional", "[1 2], [1 2], [1 2], 5",
     "histcounts2: positional bin arguments must either specify two edge vectors or two scalar bin counts"},
    {"three counts", "[1 2], [1 2], [1 2 3]", "histcounts2: NumBins must be a scalar or two-element vector"},
    {"fractional count", "[1 2], [1 2], 'NumBins', 2.5", "histcounts2: NumBins must be an integer"},
    {"zero count", "[1 2], [1 2], 'NumBins', 0", "histcounts2: NumBins must be a positive finite scalar",
     "Marvex:histcounts2:NumBinsInvalid"},
    {"tiny count", "[1 2], [1 2], 'NumBins', 1e-300", "histcounts2: NumBins must be a positive integer"},
    {"abbreviated name", "[1 2], [1 2], 'NumBin', 2", "histcounts2: unrecognised option 'numbin'"},
    {"missing value", "[1 2], [1 2], 'XBinEdges'", "histcounts2: missing value for option 'XBinEdges'"},
    {"unknown normalisation", "[1 2], [1 2], 'Normalization', 'density'",
     "histcounts2: unrecognised Normalization value 'density'"},
    {"method number", "[1 2], [1 2], 'XBinMethod', 3", "histcounts2: unrecognised BinMethod value '3'"},
    {"method cell", "[1 2], [1 2], 'YBinMethod', {1}", "histcounts2: YBinMethod must be a string"},
    {"width", "[1 2], [1 2], 'BinWidth', [1 -1]", "histcounts2: BinWidth must be a positive finite scalar"},
    {"axis width", "[1 2], [1 2], 'YBinWidth', 0", "histcounts2: YBinWidth must be a positive finite scalar"},
    {"axis width vector", "[1 2], [1 2], 'XBinWidth', [1 2]", "histcounts2: XBinWidth must be a scalar"},
    {"limits of three", "[1 2], [1 2], 'BinLimits', [1 2 3]", "histcounts2: BinLimits must contain two or four elements"},
    {"limits reversed", "[1 2], [1 2], 'BinLimits', [0 1 3 2]", "histcounts2: BinLimits must be increasing"},
    {"limits NaN", "[1 2], [1 2], 'YBinLimits', [0 NaN]", "histcounts2: YBinLimits must be finite"},
    {"axis limits equal", "[1 2], [1 2], 'XBinLimits', [2 2]", "histcounts2: XBinLimits must specify a non-zero width"},
    {"decreasing edges", "[1 2], [1 2], 'XBinEdges', [0 1 1 2]", "histcounts2: XBinEdges must be strictly increasing"},
    {"infinite edge", "[1 2], [1 2], 'YBinEdges', [0 1 Inf]", "histcounts2: YBinEdges must contain finite numbers"},
    {"one edge", "[1 2], [1 2], 'XBinEdges', 5", "histcounts2: XBinEdges must contain at least two elements"},
    {"edges and count", "[1 2], [1 2], 'XBinEdges', [0 1], 'NumBins', 5",
     "histcounts2: XBinEdges cannot be combined with NumBins, XBinWidth, or XBinLimits"},
    {"edges and method", "[1 2], [1 2], 'XBinEdges', [0 1], 'XBinMethod', 'auto'",
     "histcounts2: BinMethod cannot be combined with BinEdges, NumBins, or BinWidth",
     "Marvex:histcounts2:BinMethodConflict"},
    {"count and width", "[1 2], [1 2], 'NumBins', 3, 'YBinWidth', 1", "histcounts2: specify only one of NumBins or YBinWidth"},
    {"orientation", "[1 2 3], [1; 2; 3]", "histcounts2: X and Y must be the same size"},
    {"lengths", "[1 2 3], [1 2 3 4]", "histcounts2: X and Y must contain the same number of elements"},
    {"complex X after options", "complex([1 2]), [1 2], 2",
     "histcounts2: unsupported input type $(complex([1 2])); expected numeric or logical values"},
    {"grid too large", "[1 2], [1 2], 'NumBins', [1e5 1e5]",
     "histcounts2: a grid of 100000-by-100000 bins exceeds the limit of 100000000"},
};

TEST(Histcounts2Test, Errors) { expect_failures("histcounts2", kFailures); }

TEST(Histcounts2Test, CountsMatchReferenceOnRandomPairs) {
    // The fixed seed gives the engine the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 gen(662);
    std::uniform_int_distribution<int> pick(-12, 12);
    std::vector<double> x(3000), y(3000);
    for (size_t k = 0; k < x.size(); ++k) {
        // Halves and quarters are exact in binary, so many values land precisely on an edge and
        // test which side owns it. X covers -6 to 6 and Y -3 to 3, matching the outer edges, so
        // values on the closed last edge occur too.
        x[k] = pick(gen) * 0.5;
        y[k] = pick(gen) * 0.25;
    }
    // The spacing is deliberately uneven, and five X bins against four Y bins would expose a
    // swapped axis or a wrong stride.
    const std::vector<double> xe = {-6, -2.5, 0, 0.5, 4, 6}, ye = {-3, -1, 0, 2.75, 3};
    const Value n = call("histcounts2", {hist::row(x), hist::row(y), hist::row(xe), hist::row(ye)}).value();
    const std::vector<double> got = hist::numbers(n);
    for (size_t j = 0; j + 1 < ye.size(); ++j) {
        std::vector<double> xs;
        for (size_t k = 0; k < x.size(); ++k) {
            // Counting a single y against the Y edges tells whether it belongs to bin j, so `xs`
            // collects the x values of exactly the pairs in that column.
            if (hist::reference_counts({y[k]}, ye)[j] == 1) xs.push_back(x[k]);
        }
        const std::vector<double> column = hist::reference_counts(xs, xe);
        // Column j starts at j times the number of X bins, so X bin 2 of column 1 is element 2 + 1
        // * 5 = 7. Exact comparison is fine because the counts are small whole numbers.
        for (size_t i = 0; i < column.size(); ++i) EXPECT_EQ(got[i + j * column.size()], column[i]) << i << "," << j;
    }
}

}  // namespace
}  // namespace marvex_runtime::testing
