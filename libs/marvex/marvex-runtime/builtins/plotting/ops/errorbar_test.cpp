// errorbar: positional forms, CapSize, style clamps, hold, axes handles and errors.
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::plots::ErrorBarOrientation;
using marvex_plot::plots::ErrorBarPlot;
using ErrorbarTest = FreshRegistry;
using Rgba = std::array<float, 4>;

constexpr const char* kId = "Marvex:errorbar:InvalidArgument";

// Collects the error bar series of the current figure in plot order and skips other plot kinds,
// for which as() gives null. The loop may iterate a member of the temporary figure because binding
// the reference to it keeps the whole figure alive.
std::vector<ErrorBarPlot> bars() {
    std::vector<ErrorBarPlot> out;
    for (const auto& e : figure_copy(current_figure()).plots)
        if (auto* b = e.as<ErrorBarPlot>()) out.push_back(*b);
    return out;
}

// The name appears twice since the outer message wraps an inner one that has its own prefix, as in
// "errorbar: invalid argument: errorbar: CapSize must be numeric".
std::string invalid(std::string_view inner) { return "errorbar: invalid argument: errorbar: " + std::string(inner); }

// The calls build on each other: hold stays off until the last step, so each call before it
// replaces the series of the one before.
TEST_F(ErrorbarTest, PositionalForms) {
    const Value x = row({1, 2, 3}), y = row({4, 5, 6}), lo = row({0.1, 0.2, 0.3}), hi = row({1, 2, 3});
    const double h = number_of(call("errorbar", {y, lo}));
    EXPECT_EQ(text_of(get_of(h, "Type")), "errorbar");
    auto b = bars();
    ASSERT_EQ(b.size(), 1u);
    // No X was given, so the positions count from 1. The single error array serves both
    // directions, which the next check confirms.
    EXPECT_EQ(b[0].x_data, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(b[0].y_neg_error, b[0].y_pos_error);
    EXPECT_EQ(b[0].color, (Rgba{0, 0.4f, 0.8f, 1}));
    EXPECT_EQ(b[0].line_width, 2.0f);
    EXPECT_EQ(b[0].cap_size, 6.0f);
    EXPECT_EQ(b[0].label, "Data");
    const auto fig = figure_copy(1);
    EXPECT_EQ(axes_of(fig, 0).title, "Error Bars");

    ASSERT_TRUE(call("errorbar", {y, lo, chars("r")}));
    EXPECT_EQ(bars()[0].color, (Rgba{1, 0, 0, 1}));
    ASSERT_TRUE(call("errorbar", {x, y, lo, hi}));
    b = bars();
    ASSERT_EQ(b.size(), 1u);  // hold off: the earlier series went
    EXPECT_EQ(b[0].y_neg_error, (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_EQ(b[0].y_pos_error, (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(plot_handle_live(h));
    // After X and Y the arrays are read as lower Y, upper Y, lower X and upper X, so `hi` becomes
    // the negative X error. The width 0.1 is raised to 0.5 and the cap size -3 to 0.
    ASSERT_TRUE(call("errorbar", {x, y, lo, hi, hi, lo, chars("LineWidth"), num(0.1), chars("CapSize"), num(-3)}));
    b = bars();
    EXPECT_EQ(b[0].orientation, ErrorBarOrientation::Both);
    EXPECT_EQ(b[0].x_neg_error, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(b[0].line_width, 0.5f);
    EXPECT_EQ(b[0].cap_size, 0.0f);
    // The property name is matched without regard to case or the trailing space.
    ASSERT_TRUE(call("errorbar", {x, y, lo, chars("capsize "), num(10), chars("DisplayName"), chars("run")}));
    b = bars();
    EXPECT_EQ(b[0].cap_size, 10.0f);
    EXPECT_EQ(b[0].label, "run");

    ASSERT_TRUE(call("hold", {chars("on")}));
    ASSERT_TRUE(call("errorbar", {x, y, lo}));
    EXPECT_EQ(bars().size(), 2u);
}

// The second subplot call makes axes 1 current. Passing the first handle must place the series in
// axes 0 and also make those axes current.
TEST_F(ErrorbarTest, LeadingAxesHandle) {
    const double first = number_of(call("subplot", {num(1), num(2), num(1)}));
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(2)}));
    ASSERT_TRUE(call("errorbar", {num(first), row({1, 2}), row({1, 1})}));
    EXPECT_EQ(current_axes_of(1), 0u);
    const auto fig = figure_copy(1);
    ASSERT_EQ(fig.plot_axes_indices.size(), 1u);
    EXPECT_EQ(fig.plot_axes_indices[0], 0u);
}

// Each malformed call has to fail before a figure is created, which the last check proves for the
// whole list.
TEST_F(ErrorbarTest, Errors) {
    const Value x = row({1, 2, 3});
    expect_failure("one", "errorbar", {x}, invalid("expected at least y and error inputs"), kId);
    // Five arrays fill X, Y and both Y errors, which leaves one X error without its partner.
    expect_failure("x errors", "errorbar", {x, x, x, x, x}, invalid("expected positive X error data after negative X error data"),
                   kId);
    expect_failure("scalar y", "errorbar", {num(1), num(1)}, invalid("cannot convert Num(1.0) to Tensor"), kId);
    expect_failure("cap size", "errorbar", {x, x, x, chars("CapSize"), chars("big")}, invalid("CapSize must be numeric"),
                   kId);
    expect_failure("pair", "errorbar", {x, row({1, 2}), row({1, 2})},
                   invalid("X and Y inputs must have the same number of elements"), kId);
    // The two error arrays differ in length (3 and 2), and the failure is worded like an X and Y
    // mismatch.
    expect_failure("error pair", "errorbar", {x, x, x, row({1, 2})},
                   invalid("X and Y inputs must have the same number of elements"), kId);
    expect_failure("scalar error", "errorbar", {x, x, num(1)}, invalid("input vectors must have equal non-zero length"),
                   kId);
    expect_failure("empty", "errorbar", {row({}), row({}), row({})},
                   invalid("input vectors must have equal non-zero length"), kId);
    EXPECT_FALSE(figure_open(1));
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
