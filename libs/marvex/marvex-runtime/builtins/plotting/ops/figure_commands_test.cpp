// figure, gcf, gca, subplot, hold, drawnow, clf and cla called by name on a fresh registry.
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using FigureCommandsTest = FreshRegistry;

// The expected numbers form one sequence on a shared registry, so inserting or moving a call
// changes the results after it.
TEST_F(FigureCommandsTest, FigureNumbersAndSelection) {
    EXPECT_EQ(number_of(call("gcf", {})), 1);
    EXPECT_FALSE(figure_open(1));  // gcf creates nothing
    // gca needs axes and therefore creates figure 1, where gcf only reported its number. The
    // figure() call that follows then yields 2.
    EXPECT_EQ(number_of(call("gca", {})), 1048576);
    EXPECT_TRUE(figure_open(1));
    EXPECT_EQ(number_of(call("figure", {})), 2);
    EXPECT_EQ(current_figure(), 2u);
    EXPECT_EQ(number_of(call("figure", {})), 3);
    EXPECT_EQ(number_of(call("figure", {num(5)})), 5);
    // The counter stood at 3 before figure(5), so the next number is 4. The call after this one
    // reaches 5, which already exists and is selected again.
    EXPECT_EQ(number_of(call("figure", {})), 4);  // figure(h) leaves the counter alone
    EXPECT_EQ(number_of(call("figure", {chars("  NEXT ")})), 5);  // an existing figure is reused
    EXPECT_EQ(number_of(call("figure", {chars("7")})), 7);
    // A leading plus sign is accepted in text, and the second argument is ignored.
    EXPECT_EQ(number_of(call("figure", {str("+8"), str("ignored")})), 8);
    // A half goes up here: 2.5 gives 3, where rounding to even would give 2.
    EXPECT_EQ(number_of(call("figure", {num(2.5)})), 3);
    EXPECT_EQ(number_of(call("figure", {row({9})})), 9);
    EXPECT_EQ(number_of(call("gcf", {})), 9);
    expect_failure("gcf arg", "gcf", {num(1)}, "expected 0 args, got 1", nullptr);
}

// None of these calls may open or select a figure, so the state at the end is that of a fresh
// registry.
TEST_F(FigureCommandsTest, FigureRejectsBadHandles) {
    const double inf = std::numeric_limits<double>::infinity();
    expect_failure("zero", "figure", {num(0)}, "figure: figure handle must be positive", nullptr);
    expect_failure("negative", "figure", {num(-3)}, "figure: figure handle must be positive", nullptr);
    expect_failure("inf", "figure", {num(inf)}, "figure: figure handle must be finite", nullptr);
    // A minus sign makes the text unreadable as a handle, so the message differs from the one for
    // the number -3.
    expect_failure("minus text", "figure", {chars("-7")},
                   "figure: expected numeric figure handle text, got `-7`", nullptr);
    expect_failure("empty text", "figure", {chars("  ")}, "figure: handle text cannot be empty", nullptr);
    expect_failure("zero text", "figure", {chars("0")}, "figure: figure handle must be positive", nullptr);
    expect_failure("logical", "figure", {Value(true)}, "figure: unsupported handle type", nullptr);
    expect_failure("pair", "figure", {row({1, 2})}, "figure: unsupported handle type", nullptr);
    EXPECT_FALSE(figure_open(1));
    EXPECT_EQ(current_figure(), 1u);
}

// The word is accepted with surrounding spaces and in mixed case. The struct's field order is
// checked as well as its values.
TEST_F(FigureCommandsTest, GcaStruct) {
    auto r = call("gca", {chars(" Struct ")});
    ASSERT_TRUE(r) << failure_of(r);
    const auto* s = r->get_if<StructValue>();
    ASSERT_NE(s, nullptr);
    const char* names[] = {"handle", "figure", "rows", "cols", "index"};
    const double values[] = {1048576, 1, 1, 1, 1};
    std::size_t k = 0;
    for (const auto& [name, value] : s->fields) {
        // Stops before a sixth field would index past the two arrays. The count after the loop
        // catches missing fields.
        ASSERT_LT(k, 5u);
        EXPECT_EQ(name, names[k]);
        EXPECT_EQ(value, Value(values[k]));
        ++k;
    }
    EXPECT_EQ(k, 5u);
    const char* message = "gca: unsupported arguments (pass no inputs or 'struct')";
    expect_failure("two args", "gca", {chars("struct"), num(1)}, message, nullptr);
    expect_failure("other word", "gca", {chars("handle")}, message, nullptr);
    expect_failure("number", "gca", {num(1)}, message, nullptr);
}

TEST_F(FigureCommandsTest, SubplotGridsAndIndices) {
    // The subplot index counts from 1 and the stored axes from 0, so index 4 is axes 3. The handle
    // is the first axes' 1048576 plus 3.
    EXPECT_EQ(number_of(call("subplot", {num(2), num(2), num(4)})), 1048579);
    EXPECT_EQ(current_axes_of(1), 3u);
    const auto f = figure_copy(1);
    EXPECT_EQ(f.subplot_rows, 2u);
    EXPECT_EQ(f.subplot_cols, 2u);
    EXPECT_EQ(f.axes_metadata.size(), 4u);
    EXPECT_EQ(revision_of(1), 0u);  // selection is no update
    // A grid size need not be whole: 2.4 counts as 2, so the grid stays at 2 x 2 and index 1
    // selects its first axes.
    EXPECT_EQ(number_of(call("subplot", {num(2.4), num(2), num(1)})), 1048576);
    EXPECT_EQ(figure_copy(1).subplot_rows, 2u);
    // A logical, a 32-bit integer and a one-element row each serve as the number 1.
    EXPECT_EQ(number_of(call("subplot", {Value(true), Value(IntValue::i32(1)), row({1})})), 1048576);
    EXPECT_EQ(figure_copy(1).subplot_rows, 1u);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char* invalid = "subplot: invalid argument";
    const char* invalid_id = "Marvex:subplot:InvalidArgument";
    expect_failure("zero cols", "subplot", {num(2), num(0), num(1)}, invalid, invalid_id);
    expect_failure("nan", "subplot", {num(2), num(2), num(nan)}, invalid, invalid_id);
    expect_failure("text", "subplot", {num(2), chars("2"), num(1)}, invalid, invalid_id);
    expect_failure("vector", "subplot", {num(2), row({2, 2}), num(1)}, invalid, invalid_id);
    // The grid would have 1025 * 1024 = 1049600 cells, more than 1024 * 1024 = 1048576.
    expect_failure("beyond handle range", "subplot", {num(1025), num(1024), num(1)}, invalid, invalid_id);
    // A false counts as zero rows, so it is refused like a zero column count.
    expect_failure("false", "subplot", {Value(false), num(2), num(1)}, invalid, invalid_id);
    // A 2 x 2 grid ends at index 4. Index 5 is a valid number in the wrong place, so it has an
    // identifier of its own.
    expect_failure("beyond", "subplot", {num(2), num(2), num(5)},
                   "subplot: subplot index is out of range for the grid", "Marvex:subplot:IndexOutOfRange");
    expect_failure("count", "subplot", {num(2), num(2)}, "expected 3 args, got 2", nullptr);
    // The last successful call left a 1 x 1 grid, and the refused ones must not have replaced it.
    EXPECT_EQ(figure_copy(1).subplot_rows, 1u);  // failures change nothing
}

// Each call returns the new hold state, and the toggles depend on the state before them, so the
// order of the lines matters.
TEST_F(FigureCommandsTest, HoldPerAxes) {
    const Value t(true), f(false);
    expect_call("on", "hold", {chars("on")}, t);
    expect_call("toggle", "hold", {}, f);
    expect_call("one", "hold", {num(1)}, t);
    expect_call("zero", "hold", {num(0)}, f);
    // NaN is not equal to zero and so turns hold on, as other nonzero numbers do.
    expect_call("nan", "hold", {num(std::numeric_limits<double>::quiet_NaN())}, t);
    expect_call("ALL", "hold", {str("ALL")}, t);
    expect_call("empty toggles", "hold", {chars("")}, f);
    expect_call("logical", "hold", {Value(true)}, t);
    expect_call("1x1 array", "hold", {row({0})}, f);
    // Hold compares its text without trimming, unlike figure and gca, so a leading space is an
    // error.
    expect_failure("spaced", "hold", {chars(" on")}, "hold: expected 'on' or 'off'", nullptr);
    expect_failure("int", "hold", {Value(IntValue::i8(1))}, "hold: unsupported argument type", nullptr);
    expect_failure("array", "hold", {row({1, 1})}, "hold: logical scalar expected", nullptr);

    // Hold belongs to one axes.
    expect_call("on again", "hold", {chars("on")}, t);
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(2)}));
    // The second axes start with hold off, so the toggle gives true. Back on the first axes the
    // same call gives false, because hold was left on there.
    expect_call("other axes toggles from off", "hold", {}, t);
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(1)}));
    expect_call("first axes toggles from on", "hold", {}, f);
}

TEST_F(FigureCommandsTest, Drawnow) {
    expect_call("plain", "drawnow", {}, Value(true));
    expect_failure("arg", "drawnow", {num(1)}, "expected 0 args, got 1", nullptr);
    // Neither the successful call nor the refused one opens a figure.
    EXPECT_FALSE(figure_open(1));
}

// The result of clf depends on its target: one figure returns its handle, while a list or "all"
// returns how many distinct figures were cleared.
TEST_F(FigureCommandsTest, ClfTargets) {
    // Clearing fails when the figure does not exist, whereas the cla call that follows creates it
    // and accepts arguments without using them.
    expect_failure("fresh", "clf", {}, "clf: figure handle 1 does not exist", nullptr);
    expect_call("cla creates", "cla", {num(1), chars("x")}, Value(true));
    const double line = place_test_line();
    ASSERT_TRUE(call("title", {chars("kept?")}));
    EXPECT_EQ(number_of(call("clf", {})), 1);
    const auto figure = figure_copy(1);
    EXPECT_TRUE(figure.plots.empty());
    // The title set above is gone and the default is back. The line's handle is dead and the
    // revision starts again from 0.
    EXPECT_EQ(axes_of(figure, 0).title, "Figure 1");
    EXPECT_FALSE(plot_handle_live(line));
    EXPECT_EQ(revision_of(1), 0u);

    ASSERT_TRUE(call("figure", {num(3)}));
    // Figure 3 is listed twice but counted once, so the result is 2.
    EXPECT_EQ(number_of(call("clf", {row({3, 1, 3})})), 2);
    EXPECT_EQ(number_of(call("clf", {num(3)})), 3);
    EXPECT_EQ(number_of(call("clf", {chars(" 3 ")})), 3);
    // The current figure is 3, selected above, so the word "reset" returns 3 and not a count.
    EXPECT_EQ(number_of(call("clf", {chars("reset")})), 3);  // the current figure
    EXPECT_EQ(number_of(call("clf", {chars("ALL")})), 2);
    // Figures 1 and 3 exist, which makes 2. The word "all" overrides the 7, so the absence of
    // figure 7 is no error.
    EXPECT_EQ(number_of(call("clf", {chars("all"), num(7)})), 2);

    // A missing figure in the list: the ones before it are cleared.
    ASSERT_TRUE(call("figure", {num(1)}));
    place_test_line();
    // The list is worked through in order: figure 1 is cleared before figure 5 is found missing,
    // and that clear is not undone.
    expect_failure("missing", "clf", {row({1, 5})}, "clf: figure handle 5 does not exist", nullptr);
    EXPECT_TRUE(figure_copy(1).plots.empty());

    place_test_line();
    // A bad word fails even after "all". The message shows it in lower case.
    expect_failure("bad word", "clf", {chars("all"), chars("X")}, "clf: expected numeric figure handle text, got `x`",
                   nullptr);
    expect_failure("inf", "clf", {num(std::numeric_limits<double>::infinity())}, "clf: figure handle must be finite",
                   nullptr);
    expect_failure("zero", "clf", {chars("0")}, "clf: figure handle must be positive", nullptr);
    expect_failure("empty", "clf", {Value(make_tensor_2d({}, 0, 0).value())}, "clf: handle array cannot be empty",
                   nullptr);
    expect_failure("logical", "clf", {Value(true)}, "clf: unsupported argument type", nullptr);
    // Arguments are checked before clearing starts, so the line placed above survives these
    // failures, unlike the missing-figure case.
    EXPECT_EQ(figure_copy(1).plots.size(), 1u);  // argument errors clear nothing
}

// Two axes with a line each show that cla acts on the current axes only and removes plots, not the
// title, limits or hold state.
TEST_F(FigureCommandsTest, ClaKeepsAxesSettings) {
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(1)}));
    const double left = place_test_line();
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(2)}));
    ASSERT_TRUE(call("hold", {chars("on")}));
    const double right = place_test_line();
    ASSERT_TRUE(call("title", {chars("Right")}));
    ASSERT_TRUE(call("xlim", {row({0, 4})}));
    const std::uint64_t before = revision_of(1);
    expect_call("cla", "cla", {}, Value(true));
    // Clearing the axes counts as one update of the figure and does not reset the revision, as clf
    // does.
    EXPECT_EQ(revision_of(1), before + 1);
    const auto f = figure_copy(1);
    ASSERT_EQ(f.plots.size(), 1u);  // the left axes' line stays
    EXPECT_EQ(f.plot_axes_indices.at(0), 0u);
    EXPECT_EQ(axes_of(f, 1).title, "Right");
    EXPECT_EQ(axes_of(f, 1).x_limits, (marvex_plot::plots::Limits{0, 4}));
    EXPECT_FALSE(plot_handle_live(right));
    EXPECT_TRUE(plot_handle_live(left));
    // The toggle returns false only if hold was still on after cla.
    expect_call("hold stays", "hold", {}, Value(false));  // toggled from on
}

// Each update notifies once, outside the lock (the observer reads the registry), with a copy.
TEST_F(FigureCommandsTest, ObserversSeeOneEventPerUpdate) {
    namespace plotting = builtins::plotting;
    std::vector<std::pair<plotting::FigureEventKind, std::optional<std::uint64_t>>> events;
    // The observer holds `events` by reference, so it has to be removed before the vector goes out
    // of scope.
    const std::uint64_t id = plotting::figure_observers().add([&](const plotting::FigureEvent& e) {
        ASSERT_TRUE(e.figure);
        events.emplace_back(e.kind, plotting::figure_revision(e.handle));
    });
    ASSERT_TRUE(call("figure", {}));                              // Created
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(2)}));        // selection: none
    ASSERT_TRUE(call("hold", {chars("on")}));                      // none
    ASSERT_TRUE(call("title", {chars("T")}));                      // Updated, revision 1
    // This single call accounts for revisions 2 and 3 in the expected list, and the grid call for
    // revision 4.
    ASSERT_TRUE(call("axis", {chars("auto")}));                    // two updates
    ASSERT_TRUE(call("grid", {}));                                 // one
    ASSERT_TRUE(call("clf", {}));                                  // Cleared, revision 0
    plotting::figure_observers().remove(id);
    using K = plotting::FigureEventKind;
    // Six events for seven calls: subplot and hold add none, axis adds two. The clear reports
    // revision 0 because clf restarts the count.
    const std::vector<std::pair<K, std::optional<std::uint64_t>>> expected = {
        {K::Created, 0}, {K::Updated, 1}, {K::Updated, 2}, {K::Updated, 3}, {K::Updated, 4}, {K::Cleared, 0}};
    EXPECT_EQ(events, expected);
}

// A session of subplots, holds, plots, titles and clears.
TEST_F(FigureCommandsTest, ScriptedSession) {
    // Handles, hold states and plots carry through the whole session, so each expected value
    // depends on the calls before it.
    ASSERT_EQ(number_of(call("subplot", {num(2), num(1), num(1)})), 1048576);
    place_test_line();
    ASSERT_TRUE(call("hold", {chars("on")}));
    place_test_line();
    EXPECT_EQ(number_of(call("title", {chars("Top")})), 16777217);
    ASSERT_EQ(number_of(call("subplot", {num(2), num(1), num(2)})), 1048577);
    place_test_line();
    // Hold was turned on for the first axes only, so this line replaces the one before it and the
    // second axes end with a single plot.
    place_test_line();  // no hold here: replaces
    EXPECT_EQ(number_of(call("ylabel", {chars("y")})), 16777219 + 16);
    EXPECT_EQ(number_of(call("sgtitle", {chars("Both")})), 16777222);
    ASSERT_EQ(number_of(call("figure", {})), 2);
    place_test_line();

    auto f = figure_copy(1);
    EXPECT_EQ(f.plots.size(), 3u);
    // Two held lines in axes 0 and one in axes 1, listed in the order they were added.
    EXPECT_EQ(f.plot_axes_indices, (std::vector<std::uint64_t>{0, 0, 1}));
    EXPECT_EQ(axes_of(f, 0).title, "Top");
    EXPECT_EQ(axes_of(f, 1).y_label, "y");
    EXPECT_EQ(f.sg_title, "Both");
    // Creating figure 2 does not disturb the axes selected in figure 1.
    EXPECT_EQ(f.current_axes, 1u);
    EXPECT_EQ(figure_copy(2).plots.size(), 1u);

    ASSERT_TRUE(call("figure", {num(1)}));
    ASSERT_TRUE(call("subplot", {num(2), num(1), num(1)}));
    ASSERT_TRUE(call("cla", {}));
    f = figure_copy(1);
    // Only the two lines of the first axes are removed; the remaining entry still refers to axes
    // 1.
    EXPECT_EQ(f.plot_axes_indices, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(number_of(call("clf", {chars("all")})), 2);
    EXPECT_TRUE(figure_copy(1).plots.empty());
    EXPECT_TRUE(figure_copy(2).plots.empty());
    EXPECT_FALSE(figure_copy(1).sg_title);
    // Clearing both figures leaves the selection on figure 1, and the shared title of its subplots
    // is gone too.
    EXPECT_EQ(current_figure(), 1u);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
