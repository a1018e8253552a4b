// The value forms of get and the label readers of set.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/core/handle_properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/plot_test_support.hpp"

namespace marvex_runtime::builtins::plotting {
namespace {

using testing::cell;
using testing::chars;
using testing::matrix;
using testing::str;
using Texts = std::vector<std::string>;

// Checks the texts, rows and normalised heights that property reads produce, the label lists that
// property writes accept, and the element snapshots. Most cases call a conversion directly and
// compare with exact values, without a figure. The last test fills the shared registry itself and
// resets it before and after, so that its figure does not reach other tests.
TEST(PropertyValuesTest, ColourTexts) {
    struct Case {
        Rgba colour;
        const char* text;
    };
    const Case cases[] = {
        {{1, 0, 0, 1}, "r"},
        {{1, 0, 0, 0.5f}, "[1.000,0.000,0.000]"},  // alpha other than 1 never gives a letter
        {{0, 0.5f, 1, 1}, "[0.000,0.500,1.000]"},
        {{0, 0.447f, 0.741f, 1}, "[0.000,0.447,0.741]"},
        {{1, 1, 0, 1}, "y"},
        {{0, 1, 1, 1}, "c"},
        {{0.9999999f, 0, 0, 1}, "r"},
    };
    for (const Case& c : cases) EXPECT_EQ(color_to_text(c.colour), c.text);
}

TEST(PropertyValuesTest, TextsAndRows) {
    EXPECT_EQ(text_or_lines_value(std::nullopt), Value(std::string()));
    EXPECT_EQ(text_or_lines_value(std::string("ab")), Value(std::string("ab")));
    // The trailing newline must produce a second, empty line and so a 1-by-2 array, not the plain
    // string of the case above.
    auto lines = text_or_lines_value(std::string("a\n"));
    auto* a = lines.get_if<marvex_builtins::StringArray>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->shape, (marvex_builtins::Shape{1, 2}));
    EXPECT_EQ(Texts(a->data.begin(), a->data.end()), (Texts{"a", ""}));
    // No texts still give a string array, of shape 1-by-0.
    EXPECT_EQ(string_row_value({}).get_if<marvex_builtins::StringArray>()->shape, (marvex_builtins::Shape{1, 0}));
    auto p = point_to_row_vector({1.5f, -2.0f, 0.1f});
    auto* t = p.get_if<marvex_builtins::Tensor>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->shape, (marvex_builtins::Shape{1, 3}));
    // The coordinate is widened from float to double, so comparing with the double 0.1 would fail.
    EXPECT_EQ(t->data[2], 0.10000000149011612);  // the exact widening of the single-precision 0.1
}

TEST(PropertyValuesTest, NormalizedBinCounts) {
    using V = std::vector<double>;
    // The counts sum to 8 and edges4 has widths 1, 2, 1, so the expected fractions are exact in
    // binary and can be compared with ==. edges3 is one edge short on purpose.
    const V counts{1, 3, 4}, edges3{0, 1, 3}, edges4{0, 1, 3, 4};
    EXPECT_EQ(normalized_bin_counts(counts, edges4, "probability"), (V{0.125, 0.375, 0.5}));
    EXPECT_EQ(normalized_bin_counts(counts, edges4, "pdf"), (V{0.125, 0.1875, 0.5}));
    EXPECT_EQ(normalized_bin_counts(counts, edges3, "pdf").size(), 2u);  // fewer widths than counts
    EXPECT_EQ(normalized_bin_counts(counts, edges3, "countdensity"), (V{1, 1.5}));
    EXPECT_EQ(normalized_bin_counts(counts, edges4, "cumcount"), (V{1, 4, 8}));
    EXPECT_EQ(normalized_bin_counts(counts, edges4, "cdf"), (V{0.125, 0.5, 1}));
    EXPECT_EQ(normalized_bin_counts(counts, edges4, "Count"), counts);  // compared as stored
    // A zero total gives zeros instead of the NaN of 0 / 0.
    EXPECT_EQ(normalized_bin_counts({0, 0}, {0, 1, 2}, "pdf"), (V{0, 0}));
    EXPECT_EQ(normalized_bin_counts({0, 0}, {0, 1, 2}, "cdf"), (V{0, 0}));
    EXPECT_EQ(histogram_bin_labels({0, 0.5, 1}), (Texts{"[0.000, 0.500)", "[0.500, 1.000)"}));
    // A single edge bounds no bin, so there are no labels.
    EXPECT_EQ(histogram_bin_labels({1}), Texts{});
}

TEST(PropertyValuesTest, LabelsFromValues) {
    // Folds success and failure into one list: an error becomes a single entry in angle brackets,
    // so both kinds of case compare the same way.
    auto labels = [](const Value& v) {
        auto r = labels_from_value(v, "set", "labels");
        return r ? *r : Texts{"<" + r.error().message + ">"};
    };
    EXPECT_EQ(labels(Value(1.0)), Texts{"1"});
    EXPECT_EQ(labels(Value(0.5)), Texts{"0.5"});
    // Large numbers are written out in full, without an exponent.
    EXPECT_EQ(labels(Value(1e21)), Texts{"1000000000000000000000"});
    EXPECT_EQ(labels(matrix({NAN, INFINITY, -INFINITY}, 1, 3)), (Texts{"NaN", "inf", "-inf"}));
    EXPECT_EQ(labels(matrix({}, 0, 0)), Texts{});
    EXPECT_EQ(labels(chars("ab")), Texts{"ab"});
    EXPECT_EQ(labels(str("x")), Texts{"x"});
    EXPECT_EQ(labels(cell({chars("a"), str("b"), chars("c"), str("d")}, 2, 2)), (Texts{"a", "b", "c", "d"}));
    // One number among the cells fails the whole list, although a number passed alone is accepted
    // as a label.
    EXPECT_EQ(labels(cell({chars("a"), Value(2.0)}, 1, 2)), Texts{"<set: labels must contain text values>"});
    // Compares the start of the message only, because the rest is the debug form of the value.
    EXPECT_EQ(labels(Value(true)).at(0).rfind("<set: unsupported labels value ", 0), 0u);
}

TEST(PropertyValuesTest, ElementSnapshots) {
    {
        // The inner block ends reg's lifetime before plot_object_snapshot asks for the registry
        // itself.
        auto reg = plot_registry();
        *reg = PlotRegistry{};
        auto line = marvex_plot::plots::LinePlot::create({1, 2}, {3, 4}).value();
        auto& fig = reg->figure_mut(3).figure;
        fig.add_plot(PlotElement(std::move(line)), 0);
    }
    auto copy = plot_object_snapshot(3, 0);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->label());  // an absent label stays absent
    EXPECT_EQ(copy->as<marvex_plot::plots::LinePlot>()->y_data, (std::vector<double>{3, 4}));
    // Figure 3 exists but has one element, so index 1 reports the handle; figure 4 was not
    // created, so the figure is reported first.
    EXPECT_EQ(testing::error_of(plot_object_snapshot(3, 1)), "get: invalid plot handle");
    EXPECT_EQ(testing::error_of(plot_object_snapshot(4, 0)), "get: invalid plot figure");
    EXPECT_FALSE(figure_exists(4));
    EXPECT_FALSE(plot_element_snapshot(nullptr));
    *plot_registry() = PlotRegistry{};
}

}  // namespace
}  // namespace marvex_runtime::builtins::plotting
