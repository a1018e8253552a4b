// xlim, ylim, zlim, clim, caxis and view called by name, and xlim/ylim from two threads.
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

#include <cmath>
#include <thread>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::plots::Limits;
using AxesLimitsTest = FreshRegistry;

// Checks the limit commands and view through the values they return, then through a copy of the
// figure and its revision. An axis with no limits set answers with two NaNs, which all_nan
// recognises since NaN never compares equal to itself. The tests cover queries, sets, clearing and
// exact error texts, then two threads working on one figure, then view with its presets and axes
// handles. Calls within a test share one registry, so later expectations depend on earlier calls.
bool all_nan(const std::vector<double>& v) {
    return v.size() == 2 && std::isnan(v[0]) && std::isnan(v[1]);
}

TEST_F(AxesLimitsTest, QueryAndSetEachAxis) {
    EXPECT_TRUE(all_nan(elements_of(call("xlim", {}))));
    // Even a plain query opens figure 1, in contrast to a rejected call, which opens nothing.
    EXPECT_TRUE(figure_open(1));
    EXPECT_EQ(elements_of(call("xlim", {row({0, 10})})), (std::vector<double>{0, 10}));
    // A 2 by 1 column is as good as a row; only the element count matters.
    EXPECT_EQ(elements_of(call("ylim", {Value(make_tensor_2d({1, 2}, 2, 1).value())})), (std::vector<double>{1, 2}));
    // Equal bounds are accepted; only a decreasing pair is an error.
    EXPECT_EQ(elements_of(call("zlim", {row({5, 5})})), (std::vector<double>{5, 5}));
    EXPECT_EQ(elements_of(call("xlim", {chars("manual")})), (std::vector<double>{0, 10}));
    auto figure = figure_copy(1);
    const auto a = axes_of(figure, 0);
    EXPECT_EQ(a.x_limits, (Limits{0, 10}));
    EXPECT_EQ(a.y_limits, (Limits{1, 2}));
    EXPECT_EQ(a.z_limits, (Limits{5, 5}));
    // Three sets, three revisions: the empty query and "manual" add none.
    EXPECT_EQ(revision_of(1), 3u);
    EXPECT_TRUE(all_nan(elements_of(call("xlim", {str("Tight")}))));
    EXPECT_TRUE(all_nan(elements_of(call("zlim", {chars("auto")}))));
    figure = figure_copy(1);
    const auto b = axes_of(figure, 0);
    EXPECT_FALSE(b.x_limits);
    // Clearing x and z must leave y at its earlier limits.
    EXPECT_EQ(b.y_limits, (Limits{1, 2}));
    EXPECT_FALSE(b.z_limits);
}

TEST_F(AxesLimitsTest, ColorLimitsUnderBothNames) {
    EXPECT_EQ(elements_of(call("caxis", {row({0, 1})})), (std::vector<double>{0, 1}));
    // Set through caxis and read through clim, which shows that both names work on one stored
    // pair.
    EXPECT_EQ(elements_of(call("clim", {})), (std::vector<double>{0, 1}));
    const auto figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 0).color_limits, (Limits{0, 1}));
    EXPECT_TRUE(all_nan(elements_of(call("clim", {chars("auto")}))));
    EXPECT_TRUE(all_nan(elements_of(call("caxis", {}))));
}

TEST_F(AxesLimitsTest, LimitErrorsNameTheBuiltin) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const char* name : {"xlim", "ylim", "zlim", "clim", "caxis"}) {
        const std::string n(name);
        expect_failure(n + " decreasing", name, {row({5, 4})}, n + ": limits must be increasing", nullptr);
        expect_failure(n + " inf", name, {row({0, inf})}, n + ": limits must be finite", nullptr);
        expect_failure(n + " three", name, {row({1, 2, 3})}, n + ": expected a 2-element numeric vector", nullptr);
        expect_failure(n + " scalar", name, {num(5)}, n + ": cannot convert " + Value(5.0).fmt_debug() + " to Tensor",
                       nullptr);
        // The message quotes the lowercased word, so "Fill" comes back as "fill".
        expect_failure(n + " word", name, {str("Fill")}, n + ": unsupported mode `fill`", nullptr);
        expect_failure(n + " empty", name, {chars("")}, n + ": unsupported mode ``", nullptr);
        expect_failure(n + " two", name, {row({0, 1}), chars("auto")}, n + ": expected at most one argument", nullptr);
    }
    EXPECT_FALSE(figure_open(1));  // arguments are checked before the registry is touched
}

// Both threads change the same axes, one its x limits and the other its y limits. If an update
// were built on a stale copy, it could put back the other thread's older limits or lose a
// revision.
TEST_F(AxesLimitsTest, XlimAndYlimFromTwoThreadsKeepBothChanges) {
    constexpr int kRounds = 2000;
    std::thread xs([] {
        for (int i = 0; i < kRounds; ++i) (void)call("xlim", {row({0, static_cast<double>(i + 1)})});
    });
    std::thread ys([] {
        for (int i = 0; i < kRounds; ++i) (void)call("ylim", {row({-static_cast<double>(i + 1), 0})});
    });
    xs.join();
    ys.join();
    const auto figure = figure_copy(1);
    const auto a = axes_of(figure, 0);
    EXPECT_EQ(a.x_limits, (Limits{0, kRounds}));
    EXPECT_EQ(a.y_limits, (Limits{-kRounds, 0}));
    // 2000 calls from each thread make 4000 revisions; a lower count would mean that an update was
    // lost.
    EXPECT_EQ(revision_of(1), 2u * kRounds);
}

TEST_F(AxesLimitsTest, ViewAnglesAndPresets) {
    EXPECT_EQ(elements_of(call("view", {})), (std::vector<double>{-37.5, 30}));
    EXPECT_EQ(elements_of(call("view", {num(2)})), (std::vector<double>{0, 90}));
    EXPECT_EQ(elements_of(call("view", {num(3)})), (std::vector<double>{-37.5, 30}));
    // The preset is cut down to a whole number and not rounded: 2.7 selects view 2, where rounding
    // would give view 3.
    EXPECT_EQ(elements_of(call("view", {num(2.7)})), (std::vector<double>{0, 90}));
    EXPECT_EQ(elements_of(call("view", {row({45, 20})})), (std::vector<double>{45, 20}));
    EXPECT_EQ(elements_of(call("view", {num(45), Value(IntValue::i16(20))})), (std::vector<double>{45, 20}));
    // Angles are kept in single precision, so 0.1 returns as the float nearest to it, widened to
    // double. The expected values have to go through float as well.
    EXPECT_EQ(elements_of(call("view", {num(0.1), num(0.2)})),
              (std::vector<double>{static_cast<double>(0.1f), static_cast<double>(0.2f)}));
    EXPECT_EQ(elements_of(call("view", {})), (std::vector<double>{static_cast<double>(0.1f), static_cast<double>(0.2f)}));
    const double inf = std::numeric_limits<double>::infinity();
    // Infinite angles are accepted in the two-argument form.
    EXPECT_EQ(elements_of(call("view", {num(inf), num(30)})), (std::vector<double>{inf, 30}));
    const std::uint64_t before = revision_of(1);

    const char* bad = "view: invalid argument";
    const char* id = "Marvex:view:InvalidArgument";
    expect_failure("preset 4", "view", {num(4)}, bad, id);
    expect_failure("nan", "view", {num(std::numeric_limits<double>::quiet_NaN())}, bad, id);
    expect_failure("preset -2", "view", {num(-2)}, bad, id);
    expect_failure("pair second", "view", {num(45), row({1, 2})}, bad, id);
    expect_failure("three", "view", {num(1), num(2), num(3)}, bad, id);
    expect_failure("word", "view", {chars("top")}, bad, id);
    expect_failure("triple", "view", {row({1, 2, 3})}, bad, id);
    // None of the seven rejected calls may count as an update.
    EXPECT_EQ(revision_of(1), before);
}

TEST_F(AxesLimitsTest, ViewWithAxesHandle) {
    ASSERT_TRUE(call("subplot", {num(1), num(3), num(1)}));
    // 2^20 + 1, the handle for figure 1, axes index 1. After subplot(1, 3, 1) the current axes is
    // index 0, so the target differs from it.
    const Value right(1048577.0);
    EXPECT_EQ(elements_of(call("view", {right, num(2)})), (std::vector<double>{0, 90}));
    // Setting a view through a handle also makes that axes current within its figure.
    EXPECT_EQ(current_axes_of(1), 1u);
    EXPECT_EQ(elements_of(call("view", {right})), (std::vector<double>{0, 90}));
    EXPECT_EQ(elements_of(call("view", {})), (std::vector<double>{0, 90}));  // now the current axes
    ASSERT_TRUE(call("figure", {num(2)}));
    EXPECT_EQ(elements_of(call("view", {right, num(3)})), (std::vector<double>{-37.5, 30}));
    EXPECT_EQ(current_figure(), 2u);  // the target's figure is not made current
    // An axes inside the grid of a figure without its record: querying fails, setting creates it.
    {
        // The inner block ends the life of reg before the calls below go to the registry
        // themselves.
        auto reg = builtins::plotting::plot_registry();
        // Two columns put index 1 inside the grid, so the handle is in range although no record
        // for that axes exists yet.
        reg->figure_mut(3).figure.subplot_cols = 2;
    }
    // 3145729, which stands for figure 3, axes index 1.
    const Value missing(3.0 * 1048576 + 1);
    expect_failure("no record", "view", {missing}, "view: invalid axes target", "Marvex:view:InvalidAxes");
    EXPECT_EQ(elements_of(call("view", {missing, num(3)})), (std::vector<double>{-37.5, 30}));
    // The set has extended the records to cover indexes 0 and 1.
    EXPECT_EQ(figure_copy(3).axes_metadata.size(), 2u);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
