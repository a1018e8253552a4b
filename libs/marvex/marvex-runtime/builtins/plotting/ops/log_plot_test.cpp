// loglog, semilogx and semilogy: the plot body, then the two log-scale flags of the target axes.
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using LogPlotTest = FreshRegistry;

// The defaulted comparison lets one EXPECT_EQ check both axes at once, so a flag that should have
// been cleared is noticed as well as one that should be set.
struct Flags {
    bool x, y;
    bool operator==(const Flags&) const = default;
};
// The argument is the zero-based position of the axes within figure 1. The figure is held in a
// local because a refers into it; the flags are copied out before it goes away.
Flags flags_of(std::uint64_t axes) {
    const auto fig = figure_copy(1);
    const auto& a = axes_of(fig, axes);
    return {a.x_log, a.y_log};
}

TEST_F(LogPlotTest, FlagsFollowTheBuiltin) {
    // The zero and negative Y values do not make the call fail, even though they have no
    // logarithm.
    EXPECT_EQ(number_of(call("loglog", {row({1, 10, 100}), row({-1, 0, 1})})), 1099511627776.0);
    EXPECT_EQ(revision_of(1), 2u);  // a new figure: once for the lines, once for the flags
    EXPECT_EQ(flags_of(0), (Flags{true, true}));
    EXPECT_EQ(text_of(get_of(1048576, "XScale")), "log");

    // Hold keeps the earlier lines, which is why three plots are counted at the end. The flags are
    // replaced, not merged: semilogy turns off the x flag that loglog had set, and semilogx then
    // swaps the pair.
    ASSERT_TRUE(call("hold", {chars("on")}));
    ASSERT_TRUE(call("semilogy", {row({1, 2})}));
    EXPECT_EQ(flags_of(0), (Flags{false, true}));
    ASSERT_TRUE(call("semilogx", {row({1, 2})}));
    EXPECT_EQ(flags_of(0), (Flags{true, false}));
    EXPECT_EQ(figure_copy(1).plots.size(), 3u);
}

TEST_F(LogPlotTest, LeadingAxesHandleGetsLinesAndFlags) {
    const double first = number_of(call("subplot", {num(1), num(2), num(1)}));
    // This second subplot call makes axes 1 current, so the handle passed to loglog has to
    // override the current axes.
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(2)}));
    ASSERT_TRUE(call("loglog", {num(first), row({1, 2}), row({3, 4})}));
    EXPECT_EQ(current_axes_of(1), 0u);
    EXPECT_EQ(flags_of(0), (Flags{true, true}));
    EXPECT_EQ(flags_of(1), (Flags{false, false}));
}

TEST_F(LogPlotTest, PlotFailuresAreWrapped) {
    const auto r = call("semilogx", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "semilogx: plot operation failed: plot: invalid argument: plot: expected at least one data series");
    EXPECT_EQ(r.error().identifier, "Marvex:semilogx:PlotFailed");
    ASSERT_NE(r.error().cause(), nullptr);
    expect_failure("loglog", "loglog", {chars("r")},
                   "loglog: plot operation failed: plot: invalid argument: plot: expected numeric X data before style "
                   "arguments or options",
                   "Marvex:loglog:PlotFailed");
    // Checked after both failing calls, so neither of them may leave a figure open.
    EXPECT_FALSE(figure_open(1));  // nothing was placed
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
