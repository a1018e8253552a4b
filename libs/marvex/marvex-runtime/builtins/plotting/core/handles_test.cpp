// Graphics handle numbers: decoding, figure handle reading and the leading axes-handle argument.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::builtins::plotting {
namespace {

using marvex_builtins::IntValue;
using marvex_builtins::Tensor;

// Checks how handle numbers decode, how figure numbers are read, and how a leading axes handle is
// split off and applied. The tests work on the plot registry that the library code itself uses, so
// they first put the figures they depend on into a known state with reset_figure or by erasing
// them. Decoding results are compared as short texts made by decoded, which lets one table cover
// both handles and error messages.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

void reset_figure(FigureHandle f, std::uint64_t rows = 1, std::uint64_t cols = 1) {
    auto reg = plot_registry();
    // Erasing first makes figure_mut build a fresh figure, so nothing from an earlier test
    // survives. The grid size set below decides which axes indices are valid.
    reg->figures.erase(f);
    FigureState& st = reg->figure_mut(f);
    st.figure.subplot_rows = rows;
    st.figure.subplot_cols = cols;
}

Value row(std::vector<double> v) {
    const std::uint64_t n = v.size();
    return Value(marvex_builtins::make_tensor(std::move(v), {1, n}).value());
}

// Turns either outcome into text: the kind with its numbers, such as "axes 1,0", or the bare error
// message.
std::string decoded(const Value& v) {
    auto d = decode_graphics_handle(v, "get");
    if (!d) return d.error().message;
    struct Text {
        std::string operator()(const PlotObjectEntry& e) const { return "object " + std::to_string(e.element_index); }
        std::string operator()(const GraphicsHandle::Figure& f) const { return "figure " + std::to_string(f.handle); }
        std::string operator()(const GraphicsHandle::Axes& a) const {
            return "axes " + std::to_string(a.figure) + "," + std::to_string(a.axes);
        }
        std::string operator()(const GraphicsHandle::Text& t) const {
            return "text " + std::to_string(t.figure) + "," + std::to_string(t.axes) + "," + std::to_string(t.kind);
        }
        std::string operator()(const GraphicsHandle::Legend& l) const {
            return "legend " + std::to_string(l.figure) + "," + std::to_string(l.axes);
        }
    };
    // The visitor needs an overload for each handle alternative; a new kind does not compile until
    // one is added.
    return std::visit(Text{}, d->handle);
}

TEST(GraphicsHandleTest, DecodingAndIsGraphics) {
    reset_figure(1);
    {
        // Figure 2 must be absent for its check to fail, and figure 5 so that its later appearance
        // can be put down to decoding. The block releases the registry before the checks use it.
        auto reg = plot_registry();
        reg->figures.erase(2);
        reg->figures.erase(5);
        reg->figures.erase(16);
    }
    // Runs both functions on the same value, since they are meant to disagree for non-positive and
    // NaN doubles.
    auto check = [&](const Value& value, bool is_graphics, std::string_view decoded_want) {
        const Value args[] = {value};
        EXPECT_EQ(is_graphics_handle(args, "isgraphics"), is_graphics) << value.fmt_debug();
        EXPECT_EQ(decoded(value), decoded_want) << value.fmt_debug();
    };
    check(Value(1.0), true, "figure 1");
    check(Value(1048576.0), true, "axes 1,0");
    // Axes 1 of figure 1, which a 1-by-1 grid does not have.
    check(Value(1048577.0), false, "get: invalid axes handle");
    check(Value(2.0), false, "get: unsupported or invalid plotting handle");
    check(Value(0.0), false, "figure 1");  // isgraphics refuses a non-positive double before decoding
    check(Value(-1.0), false, "figure 1");
    check(Value(kNaN), false, "figure 1");
    // Clamped to figure 4294967295, which does not exist, so decoding fails too.
    check(Value(kInf), false, "get: unsupported or invalid plotting handle");
    // The early refusal looks only at doubles, so an integer zero reaches decoding and reads as
    // figure 1.
    check(Value(IntValue::i32(0)), true, "figure 1");
    // Positive, so it passes the early refusal; it then rounds to 0, which means figure 1.
    check(Value(0.4), true, "figure 1");
    // 2^24 + 1: figure 1, axes 0, kind 1.
    check(Value(16777217.0), true, "text 1,0,1");
    check(Value(row({1})), true, "figure 1");
    check(Value::from_str("1"), false, "get: expected plotting handle");
    check(Value(true), false, "get: expected plotting handle");
    check(Value(row({1, 2})), false, "get: expected plotting handle");
    EXPECT_FALSE(is_graphics_handle({}, "ishandle"));
    // An axes number makes its figure exist.
    EXPECT_EQ(decoded(Value(5.0 * 1048576)), "axes 5,0");
    // Figure 5 was erased at the start, so only the decoding just above can have made it.
    EXPECT_TRUE(figure_exists(5));
    EXPECT_EQ(text_handle_number(1, 0, 1), 16777217.0);
    EXPECT_EQ(axes_handle_number(5, 0), 5.0 * 1048576);
}

TEST(GraphicsHandleTest, TextReadingComesFirstAndNeedsTheAxesInTheGrid) {
    // The legend number of axes 2 in figure 1, 16777253. Read as an axes number it is 16 * 2^20 +
    // 37.
    const double legend = 16777216.0 + 2 * 16 + 5;
    reset_figure(1);
    // Erased so that the check on figure 16 below shows the axes reading making it, even though
    // that reading ends in an error.
    plot_registry()->figures.erase(16);
    EXPECT_EQ(decoded(Value(legend)), "get: invalid axes handle");  // axes 37 of figure 16
    EXPECT_TRUE(figure_exists(16));
    // With three columns axes 2 exists, so the text layout now matches and the axes layout is not
    // tried.
    reset_figure(1, 1, 3);
    EXPECT_EQ(decoded(Value(legend)), "legend 1,2");
    reset_figure(1);
}

TEST(GraphicsHandleTest, PlotObjectNumbersAreRounded) {
    reset_figure(1);
    // The 7 is the element index, which decoded prints for a plot object.
    const double n = static_cast<double>(plot_registry()->register_plot_handle({PlotObjectKind::Line, 1, 0, 7, {}}));
    // The lookup uses the rounded number, so a small fraction still finds the entry.
    EXPECT_EQ(decoded(Value(n + 0.4)), "object 7");
}

TEST(GraphicsHandleTest, FigureHandleFromNumber) {
    auto check = [&](double x, std::string_view expected) {
        auto h = figure_handle_from_f64(x, "figure");
        EXPECT_EQ(h ? std::to_string(*h) : h.error().message, expected) << x;
    };
    // Halves round away from zero.
    check(2.5, "3");
    check(0.4, "figure: figure handle must be positive");
    check(-3, "figure: figure handle must be positive");
    check(kNaN, "figure: figure handle must be finite");
    // Only the low 32 bits count; here they are zero, which stands for figure 1.
    check(4294967296.0, "1");
    check(4294967297.0, "1");
    check(7, "7");
}

TEST(GraphicsHandleTest, LeadingAxesHandle) {
    reset_figure(7, 1, 2);
    const Value axes1 = Value(axes_handle_number(7, 1));
    auto split = split_axes_handle_argument({axes1, Value(3.0)}, "plot");
    ASSERT_TRUE(split);
    ASSERT_TRUE(split->target);
    EXPECT_EQ(split->target->figure, 7u);
    EXPECT_EQ(split->target->axes, 1u);
    EXPECT_EQ(split->rest.size(), 1u);
    // Splitting only names the target; this call makes figure 7 and its axes 1 current, as the
    // next two checks confirm.
    ASSERT_TRUE(resolve_axes_target(split->target, "plot"));
    EXPECT_EQ(current_figure_handle(), 7u);
    EXPECT_EQ(plot_registry()->figures.at(7).current_axes, 1u);

    auto alone = split_axes_handle_argument({axes1}, "plot");
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().message, "plot: expected data after axes handle");
    auto data = split_axes_handle_argument({Value(3.0), Value(4.0)}, "plot");
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->target);
    EXPECT_EQ(data->rest.size(), 2u);

    // A target built by hand gets past decoding, so the range check in select_subplot_axes is what
    // refuses it.
    auto outside = resolve_axes_target(AxesTarget{7, 4}, "plot");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message, "plot: subplot index 4 is out of range for a 1x2 grid");
    EXPECT_FALSE(outside.error().identifier);

    std::vector<Value> form_b{axes1, Value(3.0)};
    EXPECT_EQ(take_target_axes_index(form_b, "bar"), 1u);
    EXPECT_EQ(form_b.size(), 1u);
    // The handle is already gone and 3.0 does not decode to axes, so a second call takes nothing
    // and leaves the list alone.
    EXPECT_EQ(take_target_axes_index(form_b, "bar"), std::nullopt);
    EXPECT_EQ(form_b.size(), 1u);
}

}  // namespace
}  // namespace marvex_runtime::builtins::plotting
