// The style parsers: colours, line specifications and options, point and bar styles.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/core/plot_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/point.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"

namespace marvex_runtime::builtins::plotting {
namespace {

using namespace testing;

// Covers the three ways to give a colour: a letter, a word, or a vector of three numbers. Text is
// matched after trimming and without regard to case.
TEST(ColorSpecTest, LettersWordsAndVectors) {
    // Passing a colour means success is expected and the error text is ignored; passing nullopt
    // means the message must match and the error must name the builtin.
    auto check = [&](const Value& value, const std::optional<Rgba>& color, std::string_view error) {
        auto r = parse_color_spec("plot", value);
        if (color) {
            // A failed ASSERT leaves only the lambda, so the result is not dereferenced and the
            // checks after this one still run.
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, *color) << value.fmt_debug();
        } else {
            EXPECT_EQ(error_of(r), error);
            EXPECT_EQ(r.error().context.builtin, "plot");
        }
    };
    check(chars("R"), Rgba{1, 0, 0, 1}, "");
    check(chars(" r "), Rgba{1, 0, 0, 1}, "");
    check(str("red"), Rgba{1, 0, 0, 1}, "");
    // More than one letter is accepted here and gives red, whereas "orange" below is refused.
    check(chars("rgb"), Rgba{1, 0, 0, 1}, "");
    check(chars("Black"), Rgba{0, 0, 0, 1}, "");
    check(chars("blue"), Rgba{0, 0, 1, 1}, "");
    check(chars("k"), Rgba{0, 0, 0, 1}, "");
    check(chars("orange"), std::nullopt, "plot: unsupported color specification `orange`");
    // The message quotes the text as it was passed, blanks included.
    check(chars("  "), std::nullopt, "plot: unsupported color specification `  `");
    // A column of three is as good as a row of three.
    check(matrix({1, 0.5, 0}, 3, 1), Rgba{1, 0.5f, 0, 1}, "");
    // Components are not clamped to the range 0 to 1.
    check(matrix({2, -1, 0}, 1, 3), Rgba{2, -1, 0, 1}, "");
    check(matrix({1, 0, 0, 1}, 1, 4), std::nullopt, "plot: color vectors must contain three elements");
    // A plain number fails on conversion, before its element count is looked at, hence the
    // different message.
    check(Value(5.0), std::nullopt, "plot: cannot convert Num(5.0) to Tensor");
}

TEST(ColorSpecTest, MatricesValuesAndDeviceShapes) {
    // A single row is repeated for all four points.
    auto four = colors_from_rgb_matrix(matrix({1, 0, 0}, 1, 3), 4, "scatter");
    ASSERT_TRUE(four);
    EXPECT_EQ(four->size(), 4u);
    EXPECT_EQ((*four)[3], (Rgba{1, 0, 0, 1}));
    // With a count of 0 the number of rows is free. The data is stored by columns, so the second
    // row collects the second value of each pair: 0, 1, 0.25 and 0.2.
    auto rgba = colors_from_rgb_matrix(matrix({1, 0, 0, 1, 0.5, 0.25, 0.1, 0.2}, 2, 4), 0, "scatter");
    ASSERT_TRUE(rgba);
    EXPECT_EQ((*rgba)[1], (Rgba{0, 1, 0.25f, 0.2f}));
    // Two rows are neither one shared colour nor one colour for each of the four points.
    EXPECT_EQ(error_of(colors_from_rgb_matrix(matrix({1, 0, 0, 1, 0, 0}, 2, 3), 4, "scatter")),
              "scatter: RGB color matrix must have 4 rows or be a single color");
    EXPECT_EQ(error_of(colors_from_rgb_matrix(matrix({}, 0, 3), 4, "scatter")),
              "scatter: RGB color matrices cannot be empty");
    // The column count is checked before emptiness: 0 by 2 complains about columns, while 0 by 3
    // above complains about being empty.
    EXPECT_EQ(error_of(colors_from_rgb_matrix(matrix({}, 0, 2), 4, "scatter")),
              "scatter: color matrices must have three (RGB) or four (RGBA) columns");

    // A single value is spread over the requested count.
    EXPECT_EQ(*expand_per_point_values(Value(matrix({3}, 1, 1)), 3, "s"), (std::vector<double>{3, 3, 3}));
    EXPECT_EQ(error_of(expand_per_point_values(matrix({1, 2}, 1, 2), 3, "s")),
              "s: color array must have 3 elements or be scalar");
    EXPECT_EQ(error_of(expand_per_point_values(matrix({}, 0, 0), 3, "s")), "s: color array cannot be empty");

    const ColorMap gray(marvex_plot::core::ColorMapKind::Gray);
    // Equal values span no range, so the limits fall back to 0 and 1. The value 5 lies above them
    // and takes the top colour of the map.
    auto same = colors_from_colormap(std::vector<double>{5, 5, 5}, gray);
    EXPECT_EQ(same.limits, std::pair(0.0, 1.0));
    const auto top = gray.map_value(1.0f);
    EXPECT_EQ(same.colors[0], (Rgba{top[0], top[1], top[2], 1}));
    // NaN is left out when the limits are worked out, which leaves 1 and 3.
    auto spread = colors_from_colormap(std::vector<double>{NAN, 1, 3}, gray);
    EXPECT_EQ(spread.limits, std::pair(1.0, 3.0));

    // Plain shapes are enough here, since these checks look at dimensions and never at device
    // data.
    const std::uint64_t s43[] = {4, 3}, s13[] = {1, 3}, s5[] = {5};
    EXPECT_EQ(*gpu_color_input_shape(s43, 4, "s"), false);
    // A single row is not spread over the points here, unlike the matrix in host memory above.
    EXPECT_EQ(error_of(gpu_color_input_shape(s13, 4, "s")), "s: color gpuArray inputs must have 4 rows (got 1)");
    EXPECT_EQ(error_of(gpu_color_input_shape(s5, 5, "s")), "s: color gpuArray inputs must be at least 2-D");
    EXPECT_TRUE(check_per_point_count(s5, 5, "s"));
    // The count is the product of the dimensions: 4 times 3 gives 12.
    EXPECT_EQ(check_per_point_count(s43, 5, "s").error().message, "s: gpuArray inputs must contain exactly 5 elements (got 12)");
}

// Each row lists the arguments and the colour, style, marker and width that must come out of them.
TEST(LineStyleTest, SpecificationsAndOptions) {
    const StyleParseContext ctx{"plot"};
    // color: the given colour
    auto check = [&](std::initializer_list<Value> args, const std::optional<Rgba>& color,
                     const std::optional<LineStyle>& style, const std::optional<MarkerKind>& marker, float width) {
        auto r = parse_line_style_options(args, ctx);
        ASSERT_TRUE(r) << r.error().message;
        // The given flags are checked apart from the values, because a default and an explicit
        // choice can have the same value: both "-" and no argument yield Solid.
        EXPECT_EQ(r->color_given, color.has_value());
        EXPECT_EQ(r->color, color.value_or(Rgba{0.0f, 0.4f, 0.8f, 1.0f}));
        EXPECT_EQ(r->line_style_given, style.has_value());
        EXPECT_EQ(r->line_style, style.value_or(LineStyle::Solid));
        EXPECT_EQ(r->marker ? std::optional(r->marker->kind) : std::nullopt, marker);
        EXPECT_EQ(r->line_width, width);
    };
    // No arguments at all give the defaults, with a width of 2.
    check({}, std::nullopt, std::nullopt, std::nullopt, 2.0f);
    check({chars("r--o")}, Rgba{1, 0, 0, 1}, LineStyle::Dashed, MarkerKind::Circle, 2.0f);
    check({chars("-.")}, std::nullopt, LineStyle::DashDot, std::nullopt, 2.0f);
    check({chars("--")}, std::nullopt, LineStyle::Dashed, std::nullopt, 2.0f);
    // The dash looks ahead, finds no second half, and leaves the `o` to be read as a marker.
    check({chars("-o")}, std::nullopt, LineStyle::Solid, MarkerKind::Circle, 2.0f);
    check({chars(":")}, std::nullopt, LineStyle::Dotted, std::nullopt, 2.0f);
    check({chars("R")}, Rgba{1, 0, 0, 1}, std::nullopt, std::nullopt, 2.0f);
    check({chars("hk")}, Rgba{0, 0, 0, 1}, std::nullopt, MarkerKind::Hexagram, 2.0f);
    // The padded name is still recognised as an option and so is not parsed as a line
    // specification. Of a value with several elements the first one counts, here 3.
    check({str(" LineWidth "), matrix({3, 4}, 1, 2)}, std::nullopt, std::nullopt, std::nullopt, 3.0f);
    // An explicit "none" in the options removes the marker set by the leading specification.
    check({chars("o"), chars("Marker"), chars("none")}, std::nullopt, std::nullopt, std::nullopt, 2.0f);
    check({chars("Marker"), chars("square")}, std::nullopt, std::nullopt, MarkerKind::Square, 2.0f);
    // A size alone does not switch a marker on.
    check({chars("MarkerSize"), Value(8.0)}, std::nullopt, std::nullopt, std::nullopt, 2.0f);
    // Named options win over the leading specification, so blue replaces red.
    check({chars("r"), chars("Color"), chars("b"), chars("LineStyle"), chars(" -- ")}, Rgba{0, 0, 1, 1},
          LineStyle::Dashed, std::nullopt, 2.0f);
    // Marker colour words are trimmed and matched in any case, while the display name must keep
    // its blanks.
    std::vector<Value> marked{chars("s"), chars("MarkerSize"), Value(6.0), chars("MarkerFaceColor"), chars(" FLAT "),
                              chars("MarkerEdgeColor"), chars("red"), chars("DisplayName"), chars(" a ")};
    auto m = parse_line_style_options(marked, ctx);
    ASSERT_TRUE(m);
    // The edge colour comes before the face colour in ParsedMarker, the reverse of the order in
    // the arguments above.
    EXPECT_EQ(m->marker, (ParsedMarker{MarkerKind::Square, 6.0f, {MarkerColor::Kind::Rgba, {1, 0, 0, 1}},
                                       {MarkerColor::Kind::Flat, {}}}));
    EXPECT_EQ(m->label, " a ");
    // The 2 by 2 cell yields a flat list of four styles.
    std::vector<Value> order{chars("LineStyleOrder"), cell({chars("-"), chars("--"), chars(":"), chars("-.")}, 2, 2)};
    EXPECT_EQ(parse_line_style_options(order, ctx)->line_style_order,
              (std::vector<LineStyle>{LineStyle::Solid, LineStyle::Dashed, LineStyle::Dotted, LineStyle::DashDot}));
}

TEST(LineStyleTest, Errors) {
    auto check = [&](std::initializer_list<Value> args, std::string_view error, bool refuse_leading = false,
                     bool refuse_interleaved = false) {
        // Both refusal flags are off by default; only the last two checks switch one on.
        const StyleParseContext ctx{"stairs", refuse_leading, refuse_interleaved};
        EXPECT_EQ(error_of(parse_line_style_options(args, ctx)), error);
    };
    // Marker letters in a line specification are matched in lower case only, although the colour
    // letter "R" is accepted.
    check({chars("O")}, "stairs: unrecognised style token `O`");
    // A line specification is not trimmed, so the closing blank counts as a token.
    check({chars("r- ")}, "stairs: unrecognised style token ` `");
    check({chars("LineWidth"), Value(0.0)}, "stairs: LineWidth must be positive");
    // Digits in a text are not converted to a number.
    check({chars("LineWidth"), chars("2")}, "stairs: LineWidth must be numeric");
    // The first letter is looked up as a marker, and `c` is none.
    check({chars("Marker"), chars("circle")}, "stairs: unsupported Marker `circle`");
    check({chars("Marker"), chars(" ")}, "stairs: Marker cannot be empty");
    check({chars("Marker"), Value(1.0)}, "stairs: Marker must be a string");
    check({chars("MarkerSize"), Value(-1.0)}, "stairs: MarkerSize must be positive");
    check({chars("LineStyle"), chars("none")}, "stairs: unsupported LineStyle `none`");
    check({chars("LineStyle"), Value(1.0)}, "stairs: LineStyle must be a string");
    check({chars("LineStyleOrder"), cell({}, 0, 0)}, "stairs: LineStyleOrder cannot be empty");
    // The reported position counts from zero, so the second cell of the row is (0, 1).
    check({chars("LineStyleOrder"), cell({chars("-"), Value(3.0)}, 1, 2)},
          "stairs: LineStyleOrder: cell entry at (0, 1) is not a char array or string");
    check({chars("LineStyleOrder"), Value(1.0)},
          "stairs: LineStyleOrder must be a string, string array, or cell array of strings");
    // "Color" is an option name, so nothing is taken off as a specification and three arguments
    // remain.
    check({chars("Color"), chars("r"), chars("LineWidth")}, "stairs: name-value arguments must come in pairs");
    check({chars("r"), chars(" FooBar "), Value(1.0)}, "stairs: unsupported option `foobar`");
    // With both flags off a leading number gets as far as the option loop. Two arguments make a
    // full pair, so the complaint is about the name.
    check({Value(3.0), chars("r")}, "stairs: option names must be char arrays or strings");
    check({chars("DisplayName"), Value(1.0)}, "stairs: DisplayName must be a char array or string");
    check({chars("MarkerEdgeColor"), chars("autos")}, "stairs: unsupported color specification `autos`");
    check({Value(3.0)}, "stairs: additional data series must precede style arguments", true);
    // The single leftover number would also break the pairing rule; the check for data has to come
    // first to give this message.
    check({chars("r"), Value(3.0)}, "stairs: per-series styles interleaved with data are not supported yet", false,
          true);
}

TEST(LineStyleTest, MarkerCharactersMergeAndCycle) {
    // Only some letters are accepted in upper case: `D` is a marker, `V` is not.
    EXPECT_EQ(parse_marker_char(U'D'), MarkerKind::Diamond);
    EXPECT_EQ(parse_marker_char(U'v'), MarkerKind::TriangleDown);
    EXPECT_EQ(parse_marker_char(U'V'), MarkerKind::None);
    EXPECT_EQ(*parse_line_style_token({"plot"}, " -- "), LineStyle::Dashed);
    // Here the message quotes the trimmed text, unlike the error for colours, which keeps the
    // blanks.
    EXPECT_EQ(error_of(parse_line_style_token({"plot"}, "  ")), "plot: unsupported LineStyle ``");
    EXPECT_EQ(parse_marker_color_value({"plot"}, chars(" AUTO "))->kind, MarkerColor::Kind::Auto);
    EXPECT_EQ(parse_marker_color_value({"plot"}, chars("None"))->kind, MarkerColor::Kind::None);
    EXPECT_EQ(*parse_marker_color_value({"plot"}, chars("cyan")), (MarkerColor{MarkerColor::Kind::Rgba, {0, 1, 1, 1}}));

    // Merging treats a marker as one of three things: set, switched off, or not mentioned. The
    // steps below go through all of them on one target.
    LineStyleSpec with_marker;
    with_marker.marker = MarkerKind::Star;
    LineStyleSpec off;
    off.marker_none = true;
    LineStyleSpec target = with_marker;
    // Switching off must also clear the kind that was there before.
    target.merge(off);
    EXPECT_TRUE(target.marker_none);
    EXPECT_FALSE(target.marker);
    // A marker merged later lifts the earlier "none".
    target.merge(with_marker);
    EXPECT_FALSE(target.marker_none);
    EXPECT_EQ(target.marker, MarkerKind::Star);
    // An empty specification mentions nothing, so the target keeps what it has.
    target.merge(LineStyleSpec{});
    EXPECT_EQ(target.marker, MarkerKind::Star);

    LineStyleCycle cycle;
    // After the last of the two styles the cycle starts over, so the third call returns Dashed
    // again.
    cycle.set_order({LineStyle::Dashed, LineStyle::Dotted});
    EXPECT_EQ(cycle.next(), LineStyle::Dashed);
    EXPECT_EQ(cycle.next(), LineStyle::Dotted);
    EXPECT_EQ(cycle.next(), LineStyle::Dashed);
    // With an empty order each call falls back to Solid.
    cycle.set_order({});
    EXPECT_EQ(cycle.next(), LineStyle::Solid);
    EXPECT_EQ(cycle.next(), LineStyle::Solid);
    EXPECT_TRUE(is_style_option_name(" MarkerFaceColor "));
    // This is an option for bars, so the line parser must not take it for one of its names.
    EXPECT_FALSE(is_style_option_name("facecolor"));
}

TEST(PointStyleTest, SizeColourFilledAndTail) {
    const StyleParseContext ctx{"scatter"};
    // The span looks into the parameter v, which lives until the parser has returned.
    auto parse = [&](std::vector<Value> v) { return parse_point_style_args({v.begin(), v.end()}, ctx); };
    auto none = parse({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(std::holds_alternative<PointSizeArg::Default>(none->size.size));
    EXPECT_TRUE(std::holds_alternative<PointColorArg::Default>(none->color.color));
    EXPECT_FALSE(none->filled);

    EXPECT_EQ(std::get<PointSizeArg::Scalar>(parse({Value(36.0)})->size.size).size, 36.0f);
    // Negative sizes are raised to 0 instead of being refused.
    EXPECT_EQ(std::get<PointSizeArg::Scalar>(parse({Value(-5.0)})->size.size).size, 0.0f);
    // An empty matrix holds the place of the size, so that a colour can follow without setting
    // one.
    EXPECT_TRUE(std::holds_alternative<PointSizeArg::Default>(parse({matrix({}, 0, 0)})->size.size));
    EXPECT_TRUE(std::holds_alternative<PointSizeArg::PerPoint>(parse({matrix({10, 20, 30}, 1, 3)})->size.size));
    // A logical value does not count as a number here.
    EXPECT_EQ(error_of(parse({Value(true)})), "scatter: marker sizes must be numeric");

    auto red = parse({matrix({}, 0, 0), chars("r")});
    EXPECT_EQ(std::get<PointColorArg::Fixed>(red->color.color).color, (Rgba{1, 0, 0, 1}));
    // The size may be left out altogether: text in first place is tried as the colour.
    EXPECT_EQ(std::get<PointColorArg::Fixed>(parse({chars("Red")})->color.color).color, (Rgba{1, 0, 0, 1}));
    EXPECT_TRUE(std::holds_alternative<PointColorArg::Default>(parse({chars("auto")})->color.color));
    // "o" is no colour, so it is handed on to the line style and becomes the marker.
    auto circle = parse({chars("o")});
    EXPECT_TRUE(std::holds_alternative<PointColorArg::Default>(circle->color.color));
    EXPECT_EQ(circle->line_style.marker->kind, MarkerKind::Circle);
    // One row of four values is a single colour with its own alpha.
    EXPECT_EQ(std::get<PointColorArg::Fixed>(parse({Value(1.0), matrix({1, 0, 0, 0.5}, 1, 4)})->color.color).color,
              (Rgba{1, 0, 0, 0.5f}));
    // Five rows of three columns are read as a matrix of colours.
    EXPECT_TRUE(std::holds_alternative<PointColorArg::RgbMatrix>(
        parse({Value(1.0), matrix(std::vector<double>(15, 0.5), 5, 3)})->color.color));
    EXPECT_TRUE(std::holds_alternative<PointColorArg::Values>(
        parse({Value(1.0), matrix({1, 2, 3, 4, 5}, 1, 5)})->color.color));
    // Two columns cannot be RGB or RGBA, so the ten numbers are kept as plain values.
    EXPECT_TRUE(std::holds_alternative<PointColorArg::Values>(
        parse({Value(1.0), matrix(std::vector<double>(10, 0.5), 5, 2)})->color.color));

    // The word may be repeated and padded. A colour that comes after it belongs to the line style
    // and no longer to the point colour, which stays at its default.
    auto filled = parse({chars("filled"), chars(" FILLED "), chars("r")});
    ASSERT_TRUE(filled);
    EXPECT_TRUE(filled->filled);
    EXPECT_TRUE(std::holds_alternative<PointColorArg::Default>(filled->color.color));
    EXPECT_TRUE(filled->line_style.color_given);
}

TEST(PointStyleTest, MarkerSizes) {
    // The expected sizes fit the square root times 4/3: 36 gives 6 and then 8, and 100 below gives
    // 10 and then 13.3333.
    EXPECT_EQ(*marker_sizes_from_value(Value(matrix({36}, 1, 1)), 3, "s"), (std::vector<float>{8, 8, 8}));
    // Results have a floor of 1, which also catches NaN. A count of 0 accepts an array of any
    // length.
    EXPECT_EQ(*marker_sizes_from_value(matrix({0, NAN}, 1, 2), 0, "s"), (std::vector<float>{1, 1}));
    EXPECT_NEAR((*marker_sizes_from_value(matrix({100}, 1, 1), 1, "s"))[0], 13.3333f, 1e-3);
    EXPECT_EQ(error_of(marker_sizes_from_value(matrix({1, 2}, 1, 2), 3, "s")),
              "s: marker size array must have 3 elements or be scalar");
    EXPECT_EQ(error_of(marker_sizes_from_value(matrix({}, 0, 0), 3, "s")), "s: marker size array cannot be empty");
}

TEST(BarStyleTest, OptionsAndLayoutWords) {
    const Rgba bar{0.2f, 0.6f, 0.9f, 0.95f};
    // The last argument is the default bar width, used when no BarWidth option is given.
    auto parse = [&](std::vector<Value> v, float width = 0.75f) { return parse_bar_style_args("bar", v, bar, width); };
    // The default width is held between 0.1 and 1, so 1.5 becomes 1 and 0.05 becomes 0.1.
    EXPECT_EQ(parse({}, 1.5f)->bar_width, 1.0f);
    EXPECT_EQ(parse({}, 0.05f)->bar_width, 0.1f);
    // Layout words may be repeated, and the last one decides.
    EXPECT_TRUE(parse({chars(" Stacked "), chars("grouped"), chars("STACKED")})->stacked);
    // A layout word in the place of an option value is that value and must not change the layout.
    auto named = parse({chars("DisplayName"), chars("stacked")});
    EXPECT_FALSE(named->stacked);
    EXPECT_EQ(named->display_name, "stacked");

    auto leading = parse({chars("r"), chars("FaceAlpha"), Value(0.5)});
    // The alpha option is kept in its own field and does not touch the colour.
    EXPECT_EQ(leading->face_color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(leading->face_alpha, 0.5f);
    // Order matters: a face colour sets the alpha anew, so an alpha given before it is lost, and
    // one given after it, as in the next check, stays.
    EXPECT_EQ(parse({chars("FaceAlpha"), Value(0.5), chars("FaceColor"), chars("r")})->face_alpha, 1.0f);
    EXPECT_EQ(parse({chars("FaceColor"), chars("r"), chars("FaceAlpha"), Value(0.5)})->face_alpha, 0.5f);
    // "none" is expressed as a fully transparent face.
    EXPECT_EQ(parse({chars("FaceColor"), chars("none")})->face_alpha, 0.0f);
    // "Color" acts on the face here, and "flat" resets the alpha to 1 just as a colour does.
    auto flat = parse({chars("FaceAlpha"), Value(0.3), chars("Color"), chars("flat")});
    EXPECT_TRUE(flat->face_color_flat);
    EXPECT_EQ(flat->face_alpha, 1.0f);
    // Each of these words must take back the edge colour set earlier in the same call.
    for (const char* word : {"none", "auto", "flat"})
        EXPECT_FALSE(parse({chars("EdgeColor"), chars("k"), chars("EdgeColor"), chars(word)})->edge_color);
    EXPECT_EQ(parse({chars("EdgeColor"), matrix({0, 0, 1}, 1, 3)})->edge_color, (Rgba{0, 0, 1, 1}));
    // Alphas are clamped to the range 0 to 1.
    EXPECT_EQ(parse({chars("FaceAlpha"), Value(2.0), chars("EdgeAlpha"), Value(-1.0)})->face_alpha, 1.0f);
    EXPECT_EQ(parse({chars("EdgeAlpha"), Value(-1.0)})->edge_alpha, 0.0f);
    // An explicit width is stored unclamped; apply_bar_style limits it when the chart is styled.
    EXPECT_EQ(parse({chars("BarWidth"), Value(3.0)})->bar_width, 3.0f);

    auto check = [&](std::initializer_list<Value> args, std::string_view error) {
        EXPECT_EQ(error_of(parse(args)), error);
    };
    // The leading "r" is taken as the colour, which leaves one complete pair whose name is then
    // refused.
    check({chars("r"), chars("BarColor"), Value(1.0)}, "bar: unsupported option `barcolor`");
    check({chars("Color")}, "bar: name-value arguments must come in pairs");
    check({chars("BarWidth"), Value(0.0)}, "bar: BarWidth must be positive");
    check({chars("LineWidth"), chars("x")}, "bar: LineWidth must be numeric");
    check({chars("FaceAlpha"), chars("x")}, "bar: FaceAlpha must be numeric");
    // "Label" is handled as the display name, and the message uses that name.
    check({chars("Label"), Value(2.0)}, "bar: DisplayName must be a char array or string");
    // A leading text that is neither an option nor a layout word has to be a colour.
    check({chars("q")}, "bar: unsupported color specification `q`");
    check({chars("FaceColor"), matrix({1, 0}, 1, 2)}, "bar: color vectors must contain three elements");
    check({Value(1.0), Value(2.0)}, "bar: option names must be char arrays or strings");
}

TEST(BarStyleTest, AppliedToAChart) {
    const Rgba bar{0.2f, 0.6f, 0.9f, 0.95f};
    // Ten bars are more than the seven palette entries, so the colours have to wrap around.
    auto chart = *marvex_plot::plots::BarChart::create(
        {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});

    // Flat colours: bar i takes palette entry i mod 7 with the face alpha.
    auto flat = *parse_bar_style_args("bar", std::vector<Value>{chars("FaceColor"), chars("flat")}, bar, 0.75f);
    // Set by hand after parsing; the chart must take its alpha from this field.
    flat.face_alpha = 0.5f;
    apply_bar_style(chart, flat, "Series 1");
    ASSERT_TRUE(chart.per_bar_colors);
    // Bar 7 takes entry 7 mod 7, which is 0, the same as the first bar.
    EXPECT_EQ((*chart.per_bar_colors)[7], (*chart.per_bar_colors)[0]);
    EXPECT_EQ((*chart.per_bar_colors)[3][3], 0.5f);
    // The style names no label, so the one passed as the default is used.
    EXPECT_EQ(chart.label, "Series 1");
    EXPECT_FALSE(chart.outline_color);

    // One colour, clamped width, outline with its alpha and a floor on its width; the name wins.
    auto plain = *parse_bar_style_args(
        "bar",
        std::vector<Value>{chars("r"), chars("FaceAlpha"), Value(0.5), chars("EdgeColor"), chars("k"),
                           chars("EdgeAlpha"), Value(0.25), chars("LineWidth"), Value(0.01), chars("BarWidth"),
                           Value(3.0), chars("DisplayName"), chars("mine")},
        bar, 0.75f);
    // Cleared first, so that the check below proves that applying a style sets it.
    chart.dirty = false;
    apply_bar_style(chart, plain, "Series 2");
    // Going back to one colour must remove the colours left by the flat style.
    EXPECT_FALSE(chart.per_bar_colors);
    EXPECT_TRUE(chart.dirty);
    EXPECT_EQ(chart.color, (Rgba{1, 0, 0, 0.5f}));
    // The width of 3 is cut to 1 here, and the outline width of 0.01 is raised to 0.1.
    EXPECT_EQ(chart.bar_width, 1.0f);
    EXPECT_EQ(chart.outline_color, (Rgba{0, 0, 0, 0.25f}));
    EXPECT_EQ(chart.outline_width, 0.1f);
    EXPECT_EQ(chart.label, "mine");

    // A label already there stays when the style names none.
    apply_bar_style(chart, *parse_bar_style_args("bar", std::vector<Value>{}, bar, 0.75f), "Series 3");
    EXPECT_EQ(chart.label, "mine");
    // The outline does not persist as the label does: a style without an edge colour removes it.
    EXPECT_FALSE(chart.outline_color);
}

}  // namespace
}  // namespace marvex_runtime::builtins::plotting
