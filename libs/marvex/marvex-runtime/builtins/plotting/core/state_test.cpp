// The plot registry and the placement frame: clearing and hold, handles, switches, observers,
// and handles that keep naming their own objects under concurrent plotting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::builtins::plotting::state_test {
namespace {

using marvex_plot::plots::LinePlot;

// A line whose x data names it: (tag, serial).
PlotElement tagged_line(double tag, double serial) {
    LinePlot line;
    // The serial sits beside the tag in the x data, so a lookup through a handle can tell which
    // call made the line.
    line.x_data = {tag, serial};
    line.y_data = {0.0, 1.0};
    return line;
}

PlotPlacement line_placement(double tag, double serial = 0) {
    PlotPlacement p;
    p.builtin = "plot";
    p.kind = PlotObjectKind::Line;
    p.elements.push_back(tagged_line(tag, serial));
    return p;
}

// A fresh figure of its own for each test, made current with the given grid.
FigureHandle fresh_figure(FigureHandle f, std::uint64_t rows = 1, std::uint64_t cols = 1) {
    {
        auto reg = plot_registry();
        // The figure and its handles go together: an entry left behind would make figures.at in
        // object_of throw.
        reg->figures.erase(f);
        reg->handles.remove_figure(f);
        FigureState& st = reg->figure_mut(f);
        st.figure.subplot_rows = rows;
        st.figure.subplot_cols = cols;
    }
    // The block above has released the guard by now; locking the registry a second time on the
    // same thread would deadlock. Tests then plot into this figure because it is the current one.
    EXPECT_TRUE(select_subplot_axes(f, 0));
    return f;
}

void set_hold(FigureHandle f, std::uint64_t axes, bool on) { plot_registry()->figure_mut(f).hold_flags[axes] = on; }

// The tag of the element a handle names, when the handle is in the table.
std::optional<std::pair<double, double>> object_of(double handle) {
    // Takes the registry lock, so a caller must not hold a guard when it calls this.
    auto reg = plot_registry();
    // Plot-object numbers start at 2^40, far below 2^53, so the double converts back exactly.
    auto it = reg->handles.entries.find(static_cast<std::uint64_t>(handle));
    if (it == reg->handles.entries.end()) return std::nullopt;
    const PlotObjectEntry& e = it->second;
    const Figure& fig = reg->figures.at(e.figure).figure;
    EXPECT_LT(e.element_index, fig.plots.size());
    // A bad index has already failed the expectation; the early return keeps the lines below from
    // reading past the end. No test places a line tagged -1, so the caller's comparison fails too.
    if (e.element_index >= fig.plots.size()) return std::pair{-1.0, -1.0};
    EXPECT_EQ(fig.plot_axes_indices[e.element_index], e.axes_index);
    const LinePlot* line = fig.plots[e.element_index].as<LinePlot>();
    EXPECT_NE(line, nullptr);
    return line ? std::pair{line->x_data[0], line->x_data[1]} : std::pair{-1.0, -1.0};
}

// Sets each switch or removes it, and on leaving scope removes both instead of restoring earlier
// values. The values "" and "0" are chosen to show that presence alone counts.
struct ScopedEnv {
    ScopedEnv(bool host, bool disabled) {
        host ? setenv("MARVEX_HOST_MANAGED_PLOTS", "", 1) : unsetenv("MARVEX_HOST_MANAGED_PLOTS");
        disabled ? setenv("MARVEX_DISABLE_INTERACTIVE_PLOTS", "0", 1) : unsetenv("MARVEX_DISABLE_INTERACTIVE_PLOTS");
    }
    ~ScopedEnv() {
        unsetenv("MARVEX_HOST_MANAGED_PLOTS");
        unsetenv("MARVEX_DISABLE_INTERACTIVE_PLOTS");
    }
};

// In a process whose registry is untouched: figure 1 is current and has no revision, the first plot
// object is 2^40 on a figure 1 with the default axes texts. Exits 0 when so, else says what differs.
[[noreturn]] void first_figure_and_handle() {
    const auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        // Ends the child at once, without static destructors; the parent judges it by its exit
        // code.
        std::_Exit(1);
    };
    if (current_figure_handle() != 1u) fail("the current figure is not 1");
    // figure_revision does not open a figure, so this query leaves the registry empty for the
    // check that follows.
    if (figure_revision(1)) fail("figure 1 has a revision");
    if (!plot_registry()->figures.empty()) fail("a figure is open");
    auto first = finish_plot(place_plot(line_placement(1)));
    if (!first || *first != 1099511627776.0) fail("the first handle is not 2^40");
    // Locked only after place_plot and finish_plot have returned, since the frame takes the same
    // lock.
    auto reg = plot_registry();
    const auto& axes = reg->figures.at(1).figure.axes_metadata[0];
    if (axes.title != "Figure 1" || axes.x_label != "X" || axes.y_label != "Y") fail("other axes texts");
    if (!axes.grid_enabled) fail("no grid");
    std::_Exit(0);
}

// The registry belongs to the process and every test below uses it: the check runs in a child started
// afresh, whatever ran before.
TEST(PlotRegistryDeathTest, FreshProcessStartsAtFigureOneAndHandleTwoToTheForty) {
    // This style runs the test binary again for the child. A plain fork would inherit a registry
    // that earlier tests had already changed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(first_figure_and_handle(), ::testing::ExitedWithCode(0), "");
}

TEST(PlotRegistryTest, WithoutHoldTheAxesAreReplacedWithHoldBothStay) {
    const FigureHandle f = fresh_figure(101);
    const double a = *finish_plot(place_plot(line_placement(1)));
    // The figure has no hold flag, so this placement clears the axes first and the handle in a
    // leaves the table with its element.
    const double b = *finish_plot(place_plot(line_placement(2)));
    EXPECT_EQ(b, a + 1);
    EXPECT_FALSE(object_of(a));
    EXPECT_EQ(object_of(b), std::pair(2.0, 0.0));

    set_hold(f, 0, true);
    plot_registry()->figure_mut(f).axes_entry(0).set_order({LineStyle::Dashed, LineStyle::Dotted});
    // Plays the part of a builtin's style step: one line style for each element, but one colour
    // index for the whole call.
    auto cycle_step = [](ActivePlotSlot& slot, std::span<PlotElement> elements) {
        for (PlotElement& e : elements) e.as<LinePlot>()->line_style = slot.cycle->next();
        take_series_color_index(*slot.color_counter);
    };
    PlotPlacement p = line_placement(3);
    p.style_step = cycle_step;
    const double c = *finish_plot(place_plot(std::move(p)));
    p = line_placement(4);
    p.style_step = cycle_step;
    const double d = *finish_plot(place_plot(std::move(p)));
    EXPECT_EQ(object_of(b), std::pair(2.0, 0.0));
    EXPECT_EQ(object_of(c), std::pair(3.0, 0.0));
    EXPECT_EQ(object_of(d), std::pair(4.0, 0.0));
    // Taken after the last object_of call, which locks the registry itself.
    auto reg = plot_registry();
    FigureState& st = reg->figures.at(f);
    // Position 0 is the line of b, placed before the hold; c and d follow at 1 and 2 and took the
    // two styles in turn.
    EXPECT_EQ(st.figure.plots[1].as<LinePlot>()->line_style, LineStyle::Dashed);
    EXPECT_EQ(st.figure.plots[2].as<LinePlot>()->line_style, LineStyle::Dotted);
    // Two calls ran the style step, moving the counter from 0 to 2.
    EXPECT_EQ(st.color_counters.at(0), 2u);
    // One revision for each of the four placements; selecting the axes and setting the hold flag
    // added none.
    EXPECT_EQ(st.revision, 4u);
    // The frame empties this thread's slot before it returns, so no pointer into the figure's maps
    // is left behind.
    EXPECT_FALSE(active_plot_slot());
}

// Clearing one axes moves the elements of the others; their handles follow them.
TEST(PlotRegistryTest, ClearingAnAxesRenumbersTheOtherAxesHandles) {
    const FigureHandle f = fresh_figure(102, 1, 2);
    const double a = *finish_plot(place_plot(line_placement(1)));
    ASSERT_TRUE(select_subplot_axes(f, 1));
    const double b = *finish_plot(place_plot(line_placement(2)));
    ASSERT_TRUE(select_subplot_axes(f, 0));
    // Before this call a is element 0 and b element 1. Clearing axes 0 removes a, moves b to 0 and
    // puts c at 1, so the handle of b is right only if its entry was renumbered.
    const double c = *finish_plot(place_plot(line_placement(3)));
    EXPECT_FALSE(object_of(a));
    EXPECT_EQ(object_of(b), std::pair(2.0, 0.0));
    EXPECT_EQ(object_of(c), std::pair(3.0, 0.0));
}

// Form B: the element goes to the target index, clamped to the grid; the entry names where it is.
TEST(PlotRegistryTest, TargetAxesBeyondTheGridGoesToTheLastCell) {
    const FigureHandle f = fresh_figure(103, 1, 2);
    PlotPlacement p = line_placement(1);
    // A 1x2 grid has cells 0 and 1, so 7 is clamped to 1.
    p.target_axes = 7;
    p.defaults = AxesDefaults{.title = "T", .x_label = "", .y_label = "yy", .grid = false, .axis_equal = true};
    const double h = *finish_plot(place_plot(std::move(p)));
    EXPECT_EQ(object_of(h), std::pair(1.0, 0.0));
    auto reg = plot_registry();
    const Figure& fig = reg->figures.at(f).figure;
    EXPECT_EQ(fig.plot_axes_indices, std::vector<std::uint64_t>{1});
    EXPECT_EQ(reg->handles.entries.at(static_cast<std::uint64_t>(h)).axes_index, 1u);
    // The defaults went to axes 0, the selected one, although the element itself was redirected to
    // axes 1.
    const auto& ax0 = fig.axes_metadata[0];
    EXPECT_EQ(ax0.title, "T");
    // The two labels are applied as a pair: since y is not empty, the empty x replaces the "X" a
    // new figure starts with.
    EXPECT_EQ(ax0.x_label, "");
    EXPECT_EQ(ax0.y_label, "yy");
    EXPECT_FALSE(ax0.grid_enabled);
    EXPECT_TRUE(ax0.axis_equal);
}

TEST(PlotRegistryTest, EverySwitchCombinationReturnsTheHandle) {
    const FigureHandle f = fresh_figure(104);
    // identifier: of the swallowed outcome
    auto check = [&](bool host, bool disabled, const std::optional<std::string>& identifier) {
        // Lives to the end of the lambda, so finish_plot runs under the same switches as
        // place_plot.
        ScopedEnv env(host, disabled);
        PlacedPlot placed = place_plot(line_placement(1));
        if (host) {
            ASSERT_TRUE(placed.outcome);
            EXPECT_EQ(*placed.outcome, "Figure " + std::to_string(f) + " updated");
        } else {
            ASSERT_FALSE(placed.outcome);
            EXPECT_EQ(placed.outcome.error().message, kPlottingUnavailable);
            // Both unavailable outcomes have the same message; only the one with neither switch
            // set carries the identifier.
            EXPECT_EQ(placed.outcome.error().identifier, identifier);
            EXPECT_EQ(placed.outcome.error().context.builtin, "plot");
        }
        auto h = finish_plot(std::move(placed));
        // The element was placed before the outcome was decided, so the unavailable error is
        // swallowed and the caller still gets the handle.
        ASSERT_TRUE(h) << host << disabled;
        EXPECT_TRUE(object_of(*h));
    };
    check(false, false, "Marvex:plot:EngineError");
    check(false, true, std::nullopt);
    check(true, false, std::nullopt);
    // With both switches set the host switch wins: the outcome is the "updated" text, not an
    // error.
    check(true, true, std::nullopt);
}

TEST(PlotRegistryTest, OutcomesWithoutAnElementAndTheSwallowTest) {
    fresh_figure(105);
    PlotPlacement empty;
    empty.builtin = "hist";
    auto nan = finish_plot(place_plot(std::move(empty)));
    ASSERT_FALSE(nan);  // nothing added: the unavailable error is returned unchanged
    EXPECT_EQ(nan.error().identifier, "Marvex:plot:EngineError");
    {
        ScopedEnv env(true, false);
        auto ok = finish_plot(place_plot(PlotPlacement{.builtin = "hist"}));
        ASSERT_TRUE(ok);
        // A success without any element has no handle to give, so the result is NaN.
        EXPECT_TRUE(std::isnan(*ok));
    }
    EXPECT_TRUE(swallowed_plot_error(marvex_builtins::new_runtime_error("window on a NON-MAIN THREAD")));
    EXPECT_FALSE(swallowed_plot_error(marvex_builtins::new_runtime_error("plot: render failed")));
    // Has a handle, yet its error is not one of the unavailable ones, so the error is returned in
    // place of the handle.
    PlacedPlot other{105, 1099511627776.0, qv::fail(marvex_builtins::new_runtime_error("plot: render failed"))};
    EXPECT_EQ(finish_plot(std::move(other)).error().message, "plot: render failed");
}

TEST(PlotRegistryTest, ObserversRunOutsideTheLockWithASnapshot) {
    const FigureHandle f = fresh_figure(106);
    // The set belongs to the thread and still holds figures of earlier tests; emptying it makes
    // the check at the end speak for this test alone.
    pending_figure_updates().clear();
    std::vector<FigureEvent> events;
    // The callback captures the local vector by reference while the observer list lives as long as
    // the process, so it has to be removed before the test returns.
    const auto id = figure_observers().add([&](const FigureEvent& e) {
        EXPECT_TRUE(figure_exists(e.handle));  // takes the registry lock
        events.push_back(e);
    });
    const double h = *finish_plot(place_plot(line_placement(5)));
    set_current_axes_grid(false);
    figure_observers().remove(id);
    // One event from the placement and one from the grid change, with revisions 1 and 2 on the
    // fresh figure.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].handle, f);
    EXPECT_EQ(events[0].kind, FigureEventKind::Updated);
    EXPECT_EQ(events[0].revision, 1u);
    ASSERT_TRUE(events[0].figure);
    EXPECT_EQ(events[0].figure->plots.size(), 1u);
    EXPECT_EQ(events[1].revision, 2u);
    // The copy is made after the change and under the same lock, so the event already shows the
    // grid switched off.
    EXPECT_FALSE(events[1].figure->axes_metadata[0].grid_enabled);
    EXPECT_TRUE(pending_figure_updates().contains(f));
    EXPECT_TRUE(object_of(h));
}

TEST(PlotRegistryTest, StateErrorTexts) {
    auto check = [&](const PlotStateError& error, const std::string& text) {
        RuntimeError e = plot_state_error("subplot", error);
        EXPECT_EQ(e.message, "subplot: " + text);
        EXPECT_EQ(e.context.builtin, "subplot");
        EXPECT_FALSE(e.identifier);
        ASSERT_NE(e.cause(), nullptr);
        // The cause has the bare text; the builtin's name stands only in the outer message.
        EXPECT_EQ(e.cause()->display(), text);
    };
    check({PlotStateError::InvalidHandle{3}}, "figure handle 3 does not exist");
    check({PlotStateError::InvalidSubplotGrid{0, 2}}, "subplot grid dimensions must be positive (rows=0, cols=2)");
    // A 2x3 grid has the indices 0 to 5, so 6 is the first one out of range.
    check({PlotStateError::InvalidSubplotIndex{2, 3, 6}}, "subplot index 6 is out of range for a 2x3 grid");
    check({PlotStateError::InvalidAxesHandle{}}, "invalid axes handle");
    check({PlotStateError::InvalidPlotObjectHandle{}}, "invalid plot object handle");
    EXPECT_EQ(PlotStateError{PlotStateError::InvalidHandle{3}}.debug(), "InvalidHandle(3)");
}

TEST(PlotRegistryTest, ErrorMappingKeepsIdentifiedErrors) {
    // An axes handle with no data after it is refused, which yields an error without an identifier
    // for the mapping to rewrite.
    auto split = split_axes_handle_argument({Value(axes_handle_number(current_figure_handle(), 0))}, "plot");
    ASSERT_FALSE(split);
    RuntimeError mapped =
        map_plot_error(std::move(split).error(), "plot", "plot: invalid argument", "Marvex:plot:InvalidArgument");
    // The builtin's name appears twice because the original message, which already starts with it,
    // is appended whole to the row's message.
    EXPECT_EQ(mapped.message, "plot: invalid argument: plot: expected data after axes handle");
    EXPECT_EQ(mapped.identifier, "Marvex:plot:InvalidArgument");
    EXPECT_EQ(mapped.context.builtin, "plot");
    RuntimeError engine = plotting_unavailable_error(nullptr);
    // This error already has an identifier, so neither the row's message nor its identifier is
    // applied.
    EXPECT_EQ(map_plot_error(engine, "plot", "plot: internal operation failed", "Marvex:plot:Internal").message,
              kPlottingUnavailable);
    RuntimeError verbatim = plot_error_with_message("quiver", "quiver: GPU X/Y inputs must match");
    EXPECT_EQ(verbatim.message, "quiver: GPU X/Y inputs must match");
    EXPECT_EQ(verbatim.context.builtin, "quiver");
}

// A holder that leaves by an exception poisons the registry; the next lock ends the process.
TEST(PlotRegistryDeathTest, AnUpdateLeftByAnExceptionPoisonsTheRegistry) {
    EXPECT_DEATH(
        {
            try {
                // Declared inside the try block, so unwinding destroys the guard and sets the flag
                // before the handler runs. Catching the exception does not undo the poisoning, and
                // the next lock aborts.
                auto reg = plot_registry();
                reg->figure_mut(1).revision += 1;
                throw std::runtime_error("mid-update");
            } catch (const std::runtime_error&) {
            }
            (void)current_figure_handle();
        },
        "plot registry poisoned");
    (void)current_figure_handle();  // the poisoning stayed in the child
}

TEST(PlotRegistryTest, RemoveAxesKeepsOtherAxesAndFigures) {
    PlotHandleTable table;
    table.entries[1] = {PlotObjectKind::Line, 1, 0, 0, {}};
    table.entries[2] = {PlotObjectKind::Line, 1, 1, 1, {}};
    table.entries[3] = {PlotObjectKind::Line, 2, 0, 0, {}};
    // Entry 2 differs in the axes and entry 3 in the figure; only entry 1 matches both. The table
    // is a local one, so no lock is needed.
    table.remove_axes(1, 0);
    EXPECT_EQ(table.entries.size(), 2u);
    EXPECT_TRUE(table.entries.contains(2) && table.entries.contains(3));
}

// Threads select their own figure and subplot, then place; some with hold, some without, some
// failing before the frame. Every handle that survives names the object its call added, and the
// failed calls leave nothing behind.
TEST(PlotRegistryTest, ConcurrentPlottingKeepsEveryHandleOnItsObject) {
    constexpr int kThreads = 8, kCalls = 300;
    const FigureHandle figures[] = {201, 202, 203};
    for (FigureHandle f : figures) {
        // A 2x2 grid has axes 0 to 3. Lines pile up on the held axes 0 and 3, while each placement
        // on 1 or 2 replaces what was there, so both paths run side by side.
        fresh_figure(f, 2, 2);
        set_hold(f, 0, true);
        set_hold(f, 3, true);
    }
    const std::uint64_t start = plot_registry()->next_plot_handle;
    std::vector<std::vector<std::pair<double, double>>> made(kThreads);  // (handle, serial)
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                const FigureHandle f = figures[(t + i) % 3];
                // The current figure is shared by the process, so another thread may select a
                // different one before this call places. The test therefore never asserts which
                // figure got the line. A failed ASSERT here ends only this thread's function.
                ASSERT_TRUE(select_subplot_axes(f, static_cast<std::uint64_t>(i % 4)));
                if (i % 7 == 3) continue;  // a call whose parsing failed: it never reaches the frame
                PlotPlacement p = line_placement(t, i);
                // Every fifth call redirects its element: i = 5 goes to axes 1, i = 15 to axes 3,
                // i = 20 back to axes 0.
                if (i % 5 == 0) p.target_axes = (i / 5) % 4;
                auto h = finish_plot(place_plot(std::move(p)));
                ASSERT_TRUE(h);
                // Each thread appends only to its own vector, and the outer one was sized
                // beforehand, so no lock is needed.
                made[t].emplace_back(*h, i);
                auto now = object_of(*h);
                // Another thread may have cleared the axes since, so a missing handle is fine; one
                // that is found must name this call's line.
                if (now) {
                    EXPECT_EQ(*now, std::pair(double(t), double(i)));
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    std::size_t placed = 0;
    for (int t = 0; t < kThreads; ++t) {
        placed += made[t].size();
        // Asked again once all threads have ended, since later clears may have renumbered the
        // elements many times.
        for (auto [h, serial] : made[t]) {
            auto now = object_of(h);
            if (now) {
                EXPECT_EQ(*now, std::pair(double(t), serial));
            }
        }
    }
    // Locked after the last object_of call, which would otherwise wait for this guard for ever.
    auto reg = plot_registry();
    // Each placement takes exactly one number and the skipped calls none. Of 300 calls a thread
    // skips 43, so a full run places 8 * 257 = 2056 lines.
    EXPECT_EQ(reg->next_plot_handle - start, placed);
    // Every element left in the figures has exactly one handle.
    std::map<std::pair<FigureHandle, std::uint64_t>, int> named;
    // Counts the handles for each element over the whole table; entries of other tests' figures
    // are counted too but not looked up.
    for (const auto& [n, e] : reg->handles.entries) ++named[{e.figure, e.element_index}];
    for (FigureHandle f : figures) {
        const Figure& fig = reg->figures.at(f).figure;
        for (std::uint64_t k = 0; k < fig.plots.size(); ++k) {
            // An element without a handle reads as 0 through operator[], so a missing handle fails
            // here just as a doubled one does.
            EXPECT_EQ((named[{f, k}]), 1) << f << " " << k;
            // Serials that leave 3 when divided by 7 belong to the skipped calls, so no such line
            // may be in a figure.
            EXPECT_NE(static_cast<int>(fig.plots[k].as<LinePlot>()->x_data[1]) % 7, 3);
        }
    }
}

}  // namespace
}  // namespace marvex_runtime::builtins::plotting::state_test
