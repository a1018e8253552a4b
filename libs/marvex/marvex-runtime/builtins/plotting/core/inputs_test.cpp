// Data inputs, argument readers, property keys, flags and the text style options.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/core/plot_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"

namespace marvex_runtime::builtins::plotting {
namespace {

using namespace testing;
using marvex_builtins::IntValue;

// The characters are stored in the order given, with no transposing, so a later read of the 2 by 3
// array shows the storage order directly. The result is unwrapped without a check, so the text
// should hold rows times cols characters.
Value char_rows(std::u32string text, std::uint64_t rows, std::uint64_t cols) {
    return Value(marvex_builtins::make_char_array({text.begin(), text.end()}, rows, cols).value());
}

TEST(PlotInputsTest, ConversionsAndChecks) {
    // The expected literal rounds to 2^63 as a double. A plain conversion of the largest unsigned
    // value would give 2^64, so this pins a clamp to the signed 64-bit maximum before the
    // conversion.
    auto big = value_to_plot_vector(Value(IntValue::u64(18446744073709551615ull)), "plot");
    ASSERT_TRUE(big);
    EXPECT_EQ(std::get<Tensor>(*big).data[0], 9223372036854775807.0);
    EXPECT_EQ(std::get<Tensor>(*value_to_plot_vector(Value(true), "plot")).data[0], 1.0);
    // A scalar becomes a tensor with one dimension, {1}, not a 1 by 1 matrix.
    EXPECT_EQ(std::get<Tensor>(*value_to_plot_vector(Value(true), "plot")).shape, marvex_builtins::Shape{1});
    EXPECT_EQ(error_of(value_to_plot_vector(chars("abc"), "plot")),
              "plot: cannot convert " + chars("abc").fmt_debug() + " to Tensor");
    // A device handle comes back as the other alternative of the result with its fields intact: it
    // is not read into a Tensor here.
    const GpuTensorHandle device{{2, 2}, 0, 9};
    EXPECT_EQ(std::get<GpuTensorHandle>(*value_to_plot_vector(Value(device), "plot")), device);

    // This reader differs from value_to_plot_vector above: an empty matrix gives nothing, a larger
    // one gives its first element, and a logical is refused rather than read as 1.
    EXPECT_EQ(value_as_f64(matrix({}, 0, 0)), std::nullopt);
    EXPECT_EQ(value_as_f64(matrix({7, 9, 8, 10}, 2, 2)), 7.0);
    EXPECT_EQ(value_as_f64(Value(true)), std::nullopt);

    // A row and a column go together, since the element counts are compared and not the shapes: 3
    // against 3 passes, 3 against 4 fails.
    auto xy = xy_input_tensors(tensor({1, 2, 3}, 1, 3),
                               tensor({4, 5, 6}, 3, 1), "stairs");
    ASSERT_TRUE(xy);
    EXPECT_EQ(xy->second, (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(error_of(xy_input_tensors(tensor({1, 2, 3}, 1, 3),
                                        tensor({1, 2, 3, 4}, 1, 4), "stairs")),
              "stairs: X and Y inputs must have the same number of elements");

    // Z is stored by columns, so the 2 by 3 matrix becomes three inner vectors of two values. The
    // outer index runs along X and the inner one along Y.
    const Tensor z = tensor({1, 2, 3, 4, 5, 6}, 2, 3);
    auto grid = check_grid_dimensions(z, 2, 3, "surf");
    ASSERT_TRUE(grid);
    EXPECT_EQ(*grid, (std::vector<std::vector<double>>{{1, 2}, {3, 4}, {5, 6}}));
    // The same six values as 3 by 2 are refused, so a matching element count is not enough.
    EXPECT_EQ(error_of(check_grid_dimensions(tensor({1, 2, 3, 4, 5, 6}, 3, 2), 2, 3,
                                             "surf")),
              "surf: Z must have shape 2x3 to match X(3) and Y(2)");
    // 2^33 times 2^33 is 2^66, beyond 64 bits. The overflow is reported ahead of the shape
    // mismatch that Z also has.
    EXPECT_EQ(error_of(check_grid_dimensions(z, 1ull << 33, 1ull << 33, "surf")), "surf: grid dimensions overflowed");
}

// With no provider the device gate is closed and device data cannot be read.
TEST(PlotInputsTest, DeviceGateWithoutProvider) {
    auto ctx = plotting_gpu_context("plot3");
    ASSERT_FALSE(ctx);
    EXPECT_EQ(ctx.error().message, "plot3: plotting context unavailable (GPU provider did not export a shared device)");
    // The closed gate gives a message without an identifier, while the failed gather below must
    // carry one.
    EXPECT_FALSE(ctx.error().identifier);
    auto gathered = plot_input_tensor(GpuTensorHandle{{3}, 0, 1}, "plot");
    ASSERT_FALSE(gathered);
    EXPECT_EQ(gathered.error().context.builtin, "plot");
    EXPECT_TRUE(gathered.error().identifier);
    auto bounds = gpu_xy_bounds(GpuTensorHandle{{3}, 0, 1}, GpuTensorHandle{{3}, 0, 2}, "stem");
    ASSERT_FALSE(bounds);
    EXPECT_EQ(bounds.error().context.builtin, "stem");
    // An empty result and a text result fail with different messages, so a caller can tell a
    // missing value from a wrong type.
    EXPECT_EQ(error_of(gpu_scalar_value(matrix({}, 0, 0), "hist")), "hist: expected scalar result");
    EXPECT_EQ(error_of(gpu_scalar_value(chars("x"), "hist")), "hist: expected numeric scalar result");
    EXPECT_EQ(*gpu_scalar_value(Value(IntValue::i8(-4)), "hist"), -4.0);
}

TEST(ChartArgumentsTest, TextAndNumberReaders) {
    // A string array stays an array here even with a single element, and is refused where the
    // string scalar is accepted.
    const Value one_string = Value(marvex_builtins::make_string_array({"count"}, {1, 1}).value());
    EXPECT_EQ(char_or_string_to_string(one_string), std::nullopt);
    EXPECT_EQ(char_or_string_to_string(str("count")), "count");
    // The two rows are joined in storage order with no break between them.
    EXPECT_EQ(char_or_string_to_string(char_rows(U"abcdef", 2, 3)), "abcdef");

    auto check = [&](const Value& value, const std::optional<double>& number) {
        EXPECT_EQ(value_to_bin_spec(value), number) << value.fmt_debug();
    };
    // Text is trimmed and parsed as a decimal number, exponents included. The hexadecimal form
    // below is refused.
    check(str(" 12 "), 12.0);
    check(str("1e2"), 100.0);
    check(str("bins"), std::nullopt);
    // The reader lets negative and infinite values through, so range checks are left to whoever
    // uses the number.
    check(chars("-Inf"), -INFINITY);
    check(matrix({}, 0, 0), std::nullopt);
    check(matrix({7, 8, 9}, 1, 3), 7.0);
    // A logical scalar counts as 1, but a logical array gives nothing, even with one element.
    check(Value(true), 1.0);
    check(Value(marvex_builtins::make_logical_array({1}, {1, 1}).value()), std::nullopt);
    check(str("0x10"), std::nullopt);

    auto area = [](std::vector<double> d, marvex_builtins::Shape s) {
        return validate_area_x(marvex_builtins::make_tensor(std::move(d), std::move(s)).value());
    };
    EXPECT_EQ(area({1, 2, 3, 4, 5}, {5, 1})->size(), 5u);
    // A leading dimension of 1 passes even with three dimensions, and the ten elements are kept.
    // The 3 by 2 input below is refused.
    EXPECT_EQ(area(std::vector<double>(10, 1.0), {1, 5, 2})->size(), 10u);
    auto bad = area(std::vector<double>(6, 1.0), {3, 2});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "area: invalid argument: X input must be a vector matching the row count of Y");
    EXPECT_EQ(bad.error().identifier, "Marvex:area:InvalidArgument");
}

TEST(TextValuesTest, TextFromValue) {
    auto check = [&](const Value& value, const std::optional<std::string>& text) {
        EXPECT_EQ(text_from_value(value), text) << value.fmt_debug();
    };
    // The elements of a 2 by 2 cell are joined in storage order, one per line.
    check(cell({chars("a"), chars("b"), chars("c"), chars("d")}, 2, 2), "a\nb\nc\nd");
    check(cell({str("x"), chars("y")}, 1, 2), "x\ny");
    // An empty cell is valid empty text, which differs from the nullopt given for values that are
    // not text.
    check(cell({}, 0, 0), "");
    check(cell({Value(5.0)}, 1, 1), std::nullopt);
    // A string array inside a cell makes the whole cell fail, although the last check accepts a
    // string array on its own.
    check(cell({Value(marvex_builtins::make_string_array({"s"}, {1, 1}).value())}, 1, 1), std::nullopt);
    check(Value(5.0), std::nullopt);
    check(char_rows(U"abcd", 2, 2), "abcd");
    check(Value(marvex_builtins::make_string_array({"p", "q"}, {2, 1}).value()), "p\nq");
}

TEST(PropertyKeysTest, KeysAndFlags) {
    EXPECT_EQ(canonical_property_key("XLim"), "xlim");
    // The key function lowers case but does not trim. Trimming belongs to parse_property_name, so
    // code that calls the key function directly must pass a trimmed name.
    EXPECT_EQ(canonical_property_key(" XLim"), " xlim");
    EXPECT_EQ(*parse_property_name(chars(" XLim"), "set"), "xlim");
    // Case is lowered before the alias lookup, so each spelling reaches the same key.
    for (const char* alias : {"CData", "cdata", "CDATA"}) EXPECT_EQ(canonical_property_key(alias), "colordata");
    EXPECT_EQ(canonical_property_key("CAxis"), "clim");
    EXPECT_EQ(canonical_property_key("superTitle"), "sgtitle");
    EXPECT_EQ(canonical_property_key("LineWidth"), "linewidth");
    EXPECT_EQ(error_of(parse_property_name(Value(42.0), "set")), "set: property names must be strings");

    auto check = [&](const Value& value, const std::optional<bool>& flag) {
        EXPECT_EQ(value_to_flag(value), flag) << value.fmt_debug();
    };
    check(Value(true), true);
    check(Value(1.0), true);
    check(Value(-3.0), true);
    // A number is false when it equals zero and true otherwise. NaN equals nothing and so is true,
    // while -0.0 equals zero and is false.
    check(Value(double(NAN)), true);
    check(Value(IntValue::i8(4)), true);
    check(chars("on"), true);
    check(chars("Yes"), true);
    check(chars(" TRUE "), true);
    check(Value(false), false);
    check(Value(0.0), false);
    check(Value(-0.0), false);
    check(chars("off"), false);
    check(str("n"), false);
    check(matrix({1, 1}, 1, 2), std::nullopt);
    check(chars("maybe"), std::nullopt);
    // Empty text is neither on nor off, so it must not be taken for false.
    check(chars(""), std::nullopt);
    check(cell({}, 0, 0), std::nullopt);
    // A matrix is refused even at 1 by 1, where the scalar 1.0 is accepted.
    check(matrix({1}, 1, 1), std::nullopt);
    EXPECT_EQ(parse_flag_word(" ON "), FlagWord::On);
    // Words and numbers follow separate rules: the text "1" is invalid although the number 1.0 is
    // true.
    EXPECT_EQ(parse_flag_word("1"), FlagWord::Invalid);
    // An empty vector keeps its row form, 1 by 0 rather than 0 by 0.
    EXPECT_EQ(row_vector_value({}).get_if<Tensor>()->shape, (marvex_builtins::Shape{1, 0}));
}

TEST(TextStyleTest, OptionPairs) {
    auto parse = [](std::vector<Value> v) { return parse_text_style_options("title", v); };
    // Names ignore case and a later pair overrides an earlier one, so 20 wins over 14.
    EXPECT_EQ(parse({chars("FontSize"), Value(14.0), chars("fontsize"), Value(20.0)})->font_size, 20.0f);
    EXPECT_EQ(parse({chars("FontSize"), matrix({12, 18}, 1, 2)})->font_size, 12.0f);
    // The weight is kept as given, without a check against known names.
    EXPECT_EQ(parse({chars("FontWeight"), chars("heavy")})->font_weight, "heavy");
    // The spaces around " tex " survive, unlike those around flag words, which are trimmed.
    auto styled = parse({chars("Color"), chars("r"), chars("Visible"), chars("off"), chars("Interpreter"), str(" tex ")});
    ASSERT_TRUE(styled);
    EXPECT_EQ(styled->color, (marvex_plot::core::Rgba{1, 0, 0, 1}));
    EXPECT_FALSE(styled->visible);
    EXPECT_EQ(styled->interpreter, " tex ");
    // String is accepted but leaves the style at its defaults, since the text is not part of
    // TextStyle. A String that is not text still fails, as checked below.
    EXPECT_EQ(*parse({chars("String"), chars("other")}), TextStyle{});

    auto check = [&](std::initializer_list<Value> args, std::string_view error) {
        EXPECT_EQ(error_of(parse(args)), error);
    };
    check({chars("FontSize")}, "title: property/value arguments must come in pairs");
    check({chars("FontSize"), Value(true)}, "title: FontSize must be numeric");
    check({chars("FontWeight"), Value(3.0)}, "title: FontWeight must be a string");
    check({chars("FontAngle"), Value(3.0)}, "title: FontAngle must be a string");
    check({chars("String"), Value(7.0)}, "title: String must be text");
    check({chars("Visible"), chars("maybe")}, "title: Visible must be logical");
    // The message quotes the canonical lower-case key and not the spelling that was passed in.
    check({chars("LineWidth"), Value(2.0)}, "title: unsupported property `linewidth`");
    check({Value(1.0), Value(2.0)}, "title: property names must be strings");
    // Pairs are handled in order and the first failure ends the parse, so the bad Color is not
    // reported.
    check({chars("FontSize"), chars("x"), chars("Color"), Value(5.0)}, "title: FontSize must be numeric");
    check({chars("Color"), chars("orange")}, "title: unsupported color specification `orange`");

    TextStyle style;
    std::optional<std::string> text = "old";
    // Text goes out through its own parameter, replacing the old value, because the style has no
    // place for it.
    ASSERT_TRUE(apply_text_style_option("set", "string", cell({chars("a"), chars("b")}, 1, 2), style, text));
    EXPECT_EQ(text, "a\nb");
    // A failed option leaves both outputs as they were: the text keeps its last value and the font
    // size stays unset.
    EXPECT_FALSE(apply_text_style_option("set", "fontsize", chars("x"), style, text));
    EXPECT_EQ(text, "a\nb");
    EXPECT_FALSE(style.font_size);
}

}  // namespace
}  // namespace marvex_runtime::builtins::plotting
