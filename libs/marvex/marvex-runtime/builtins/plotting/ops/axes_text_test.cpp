// title, xlabel, ylabel, zlabel, sgtitle and suptitle called by name.
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using AxesTextTest = FreshRegistry;

// The four calls share one axes, so their handles run on from one another: 16777217 for the title,
// then one more for each of xlabel, ylabel and zlabel.
TEST_F(AxesTextTest, LabelsReturnTheirTextHandles) {
    EXPECT_EQ(number_of(call("title", {chars("Results")})), 16777217);
    // Each successful text call raises the figure's revision by one, so it stands at 1 after the
    // title and at 4 after all four labels.
    EXPECT_EQ(revision_of(1), 1u);
    EXPECT_EQ(number_of(call("xlabel", {str("x")})), 16777218);
    EXPECT_EQ(number_of(call("ylabel", {chars("y")})), 16777219);
    EXPECT_EQ(number_of(call("zlabel", {chars("z")})), 16777220);
    EXPECT_EQ(revision_of(1), 4u);
    // The copy is taken after the last call, and the reference to its axes is valid only while f
    // lives.
    const auto f = figure_copy(1);
    const auto& a = axes_of(f, 0);
    EXPECT_EQ(a.title, "Results");
    EXPECT_EQ(a.x_label, "x");
    EXPECT_EQ(a.y_label, "y");
    EXPECT_EQ(a.z_label, "z");
    EXPECT_EQ(f.title, "Results");  // the figure-level copy follows
    EXPECT_EQ(f.z_label, "z");
}

TEST_F(AxesTextTest, MultiLineTextsAndStyles) {
    // A cell row and a string array give the same stored title, with the lines joined by a
    // newline.
    ASSERT_TRUE(call("title", {cell_row({chars("Line 1"), chars("Line 2")})}));
    auto figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 0).title, "Line 1\nLine 2");
    ASSERT_TRUE(call("title", {string_row({"Line 1", "Line 2"})}));
    figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 0).title, "Line 1\nLine 2");

    ASSERT_TRUE(call("title", {chars("A"), chars("FontSize"), num(20), chars("FontWeight"), chars("bold")}));
    figure = figure_copy(1);
    auto style = axes_of(figure, 0).title_style;
    EXPECT_EQ(style.font_size, 20.0f);
    EXPECT_EQ(style.font_weight, "bold");
    ASSERT_TRUE(call("title", {chars("B")}));  // replaced, not merged
    figure = figure_copy(1);
    style = axes_of(figure, 0).title_style;
    // Both style fields are optional: after a call without options they are empty again, and the
    // size 20 and bold of the call before are gone.
    EXPECT_FALSE(style.font_size);
    EXPECT_FALSE(style.font_weight);
}

TEST_F(AxesTextTest, LeadingAxesHandle) {
    // Until subplot runs, figure 1 has no second axes, so 1048577 is refused; the same call
    // succeeds two lines below.
    expect_failure("unsplit", "title", {num(1048577), chars("Right")}, "title: invalid axes handle", nullptr);
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(1)}));
    // The title handle of the second axes lies 16 above that of the first: 16777217 + 16 =
    // 16777233.
    EXPECT_EQ(number_of(call("title", {num(1048577), chars("Right")})), 16777233);
    // subplot left the first axes current; naming the second by its handle makes it current, index
    // 1.
    EXPECT_EQ(current_axes_of(1), 1u);
    auto figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 1).title, "Right");
    // An int32 handle works as a double does, and it reaches the first axes while the second is
    // current.
    EXPECT_EQ(number_of(call("xlabel", {Value(IntValue::i32(1048576)), chars("left x")})), 16777218);
    figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 0).x_label, "left x");
    // Axes of another figure: its figure is not made current.
    ASSERT_TRUE(call("figure", {num(2)}));
    EXPECT_EQ(number_of(call("ylabel", {num(1048576), chars("back")})), 16777219);
    EXPECT_EQ(current_figure(), 2u);
}

TEST_F(AxesTextTest, BadInputChangesNothing) {
    const char* not_text = ": expected text as char array, string, string array, or cell array of strings";
    for (const char* name : {"title", "xlabel", "ylabel", "zlabel"}) {
        const std::string n(name);
        expect_failure(n + " number", name, {num(5)}, n + not_text, nullptr);
        expect_failure(n + " none", name, {}, n + ": expected text input", nullptr);
        // A lone axes handle is consumed as the target, which leaves no text; the 5 above is no
        // handle and so fails as text of the wrong type.
        expect_failure(n + " handle only", name, {num(1048576)}, n + ": expected text input", nullptr);
        expect_failure(n + " odd options", name, {chars("t"), chars("FontSize")},
                       n + ": property/value arguments must come in pairs", nullptr);
    }
    // Had one of the sixteen failing calls touched the figure, the revision would no longer be 0
    // or the default title would be gone.
    EXPECT_EQ(revision_of(1), 0u);
    const auto figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 0).title, "Figure 1");
}

TEST_F(AxesTextTest, FigureTitles) {
    for (const char* name : {"sgtitle", "suptitle"}) {
        // Each name starts from a fresh registry; otherwise the revision of 4 expected below would
        // not hold for the second name.
        SetUp();
        const std::string n(name);
        // A number standing alone is the text itself, not a figure handle, and a whole number is
        // written without decimals.
        EXPECT_EQ(number_of(call(name, {num(7)})), 16777222) << n;
        EXPECT_EQ(figure_copy(1).sg_title, "7");
        ASSERT_TRUE(call(name, {num(2.5)}));
        EXPECT_EQ(figure_copy(1).sg_title, "2.5");
        ASSERT_TRUE(call(name, {num(1e-3)}));
        EXPECT_EQ(figure_copy(1).sg_title, "0.001");
        // With text after it, the leading 1 is read as the figure handle and no longer as the
        // title.
        ASSERT_TRUE(call(name, {num(1), chars("Top"), chars("Color"), chars("r")}));
        EXPECT_EQ(figure_copy(1).sg_title, "Top");
        EXPECT_TRUE(figure_copy(1).sg_title_style.color);
        EXPECT_EQ(revision_of(1), 4u);
        // Only a double is turned into text here; an int8 of the same value is refused.
        expect_failure(n + " int", name, {Value(IntValue::i8(7))},
                       n + ": expected text as char array, string, string array, or cell array of strings", nullptr);
        expect_failure(n + " missing figure", name, {num(9), chars("Top")}, n + ": invalid figure handle", nullptr);
        // 0.5 cannot be a figure handle, so it becomes the title and "Top" is left as a property
        // name without a value. The whole number 9 above is taken as a handle and fails because
        // there is no such figure.
        expect_failure(n + " fraction", name, {num(0.5), chars("Top")},
                       n + ": property/value arguments must come in pairs", nullptr);
        expect_failure(n + " none", name, {}, n + ": expected text input", nullptr);
        // Naming a missing figure must not create it.
        EXPECT_FALSE(figure_open(9));
        EXPECT_EQ(figure_copy(1).sg_title, "Top");
    }
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
