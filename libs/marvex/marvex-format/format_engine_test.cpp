/*
 * Runs the format engine one pass at a time and pins the exact text, argument count, error message
 * and error identifier that come back. Format rows start from a fresh cursor at index 0, so no row
 * depends on what an earlier one consumed; one test shares a cursor across passes on purpose. A
 * cursor only views its arguments, so the values must be held somewhere that outlives the pass.
 * The steps around a pass, which are escape decoding, argument flattening and the shortest number
 * text, are tested directly without a format string.
 */
#include "marvex/marvex-format/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/nested_test_support.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common::format {
namespace {

using namespace marvex_builtins;

const double kInf = std::numeric_limits<double>::infinity();

Value num(double x) { return Value(x); }
Value str(const char* s) { return Value::from_str(s); }

TEST(FormatEngineTest, ConversionsFollowTheRules) {
    // The cursor views the initializer list, whose values live until this call returns.
    // ASSERT_TRUE leaves just the lambda, so a failing row does not stop the rows after it.
    auto check = [&](std::string_view format, std::initializer_list<Value> args, std::string_view text,
                     size_t consumed) {
        ArgCursor cursor{args, 0};
        auto pass = format_with_spec(format, cursor);
        ASSERT_TRUE(pass) << format << ": " << pass.error().message;
        EXPECT_EQ(pass->text, text) << format;
        EXPECT_EQ(pass->consumed, consumed) << format;
        // The cursor started at 0, so its index must match the reported count; a caller that
        // cycles the format relies on both.
        EXPECT_EQ(cursor.index, consumed) << format;
    };
    check("plain text", {num(1)}, "plain text", 0);
    check("%%", {}, "%", 0);
    // Each '*' takes an argument before the value does: width 8, precision 2, then 3.14159, which
    // gives four spaces and "3.14".
    check("%*.*f", {num(8), num(2), num(3.14159)}, "    3.14", 3);
    // A negative '*' width means left alignment at its absolute value, so -6 pads "42" on the
    // right to six bytes.
    check("%*d|", {num(-6), num(42)}, "42    |", 2);
    // Precision 0 prints no digits for the value zero, though an explicit plus sign still appears
    // in the next row.
    check("%.0d", {num(0)}, "", 1);
    check("%+.0d", {num(0)}, "+", 1);
    check("%5.3d", {num(7)}, "  007", 1);
    // A precision switches off the zero flag: 7 becomes "007" by precision, then spaces fill the
    // width of 5.
    check("%05.3d", {num(7)}, "  007", 1);
    check("%05d", {num(-7)}, "-0007", 1);
    check("%-5d|", {num(7)}, "7    |", 1);
    check("% d", {num(7)}, " 7", 1);
    check("%d %d", {num(2.7), num(-2.7)}, "2 -2", 2);
    // The unsigned maximum keeps all its digits, which a trip through double would round up to
    // 18446744073709551616.
    check("%d", {Value(IntValue::u64(UINT64_MAX))}, "18446744073709551615", 1);
    check("%d", {Value(true)}, "1", 1);
    // The digits are those of the exact binary value of 1e30, well past the 64-bit range.
    check("%d", {num(1e30)}, "1000000000000000019884624838656", 1);
    // Negative zero counts as zero here, while -0.5 is refused in the failure table.
    check("%u", {num(-0.0)}, "0", 1);
    // The '#' prefix is dropped for zero, so the last conversion gives "0" and not "0x0".
    check("%#x %#X %#o %#b %#x", {num(255), num(255), num(8), num(5), num(0)}, "0xff 0XFF 010 0b101 0", 5);
    // The prefix counts towards the width and zeros go after it: two bytes of prefix, four zeros,
    // two digits.
    check("%#08x", {num(255)}, "0x0000ff", 1);
    check("%+u", {num(3)}, "3", 1);
    check("%'d", {num(1234567)}, "1,234,567", 1);
    check("%'x", {num(1234567)}, "12d687", 1);
    check("%'u", {num(1000)}, "1,000", 1);
    // Text given to %c yields its first character and still uses up one whole argument.
    check("%c%c%c", {num(65), str("hello"), Value(make_char_row("xy"))}, "Ahx", 3);
    check("%c", {num(1.9)}, std::string(1, '\x01'), 1);
    check("%3c|", {num(66)}, "  B|", 1);
    check("%c", {Value(IntValue::u32(0x1F600))}, "\xF0\x9F\x98\x80", 1);
    check("%s %s %s", {Value(true), num(0.1), Value::complex(1, -2)}, "true 0.1 1-2i", 3);
    // The 2 by 3 array is written row after row, "abc" then "def", as one argument.
    check("%s", {Value(*make_char_array({U'a', U'b', U'c', U'd', U'e', U'f'}, 2, 3))}, "abcdef", 1);
    // Under %s the unsigned value is capped at the signed 64-bit maximum, unlike %d above. The %f
    // row further down shows the same cap rounded to the nearest double, 9223372036854775808.
    check("%s", {Value(IntValue::u64(UINT64_MAX))}, "9223372036854775807", 1);
    check("%s", {Value(*make_string_array({"one"}, {1, 1}))}, "one", 1);
    check("%s %s", {num(1e21), num(-1.5e-7)}, "1000000000000000000000 -0.00000015", 2);
    // Two accented letters take four bytes, so width 5 adds a single space.
    check("%5s|", {str("\xC3\xA9\xC3\xA9")}, " \xC3\xA9\xC3\xA9|", 1);  // widths count bytes
    // Two characters, "h" and the accented letter, make three bytes of output; a cut by bytes
    // would split the letter.
    check("%.2s", {str("h\xC3\xA9llo")}, "h\xC3\xA9", 1);               // precision counts characters
    check("%f", {num(-0.0)}, "-0.000000", 1);
    check("%+f", {num(kInf)}, "+Inf", 1);
    // The zero flag does not apply to NaN or it would print "00NaN"; spaces fill the field.
    check("%05f|", {num(std::nan(""))}, "  NaN|", 1);
    check("%F %E", {num(-kInf), num(std::nan(""))}, "-Inf NaN", 2);
    // 0.25 is exact, so the tie goes to the even digit 2; 1.005 is stored slightly below its
    // decimal form and rounds down.
    check("%.1f %.2f", {num(0.25), num(1.005)}, "0.2 1.00", 2);  // exact binary value, ties to even
    // Exponents carry no plus sign and no padding zero, unlike the "e+00" of C printf.
    check("%e", {num(0)}, "0.000000e0", 1);
    check("%E", {num(12345)}, "1.234500E4", 1);
    check("%.0e", {num(12345)}, "1e4", 1);
    check("%.1e %.2e", {num(0.00015), num(1234.5)}, "1.5e-4 1.23e3", 2);
    // With the default precision of 6, %g turns to exponent form once the decimal exponent reaches
    // 6 or falls below -4, so 100000 and 0.0001 stay positional.
    check("%g %g %g %g", {num(100000), num(1000000), num(0.0001), num(0.00001)}, "100000 1e6 0.0001 1e-5", 4);
    check("%g %g %g", {num(0), num(123.456789), num(100)}, "0 123.457 100", 3);
    check("%G", {num(0.00001)}, "1E-5", 1);
    // With '#', %g keeps the decimal point but not the trailing zeros, where C would print
    // "100.000".
    check("%#g %#.0f %#e", {num(100), num(3), num(2)}, "100. 3. 2.000000e0", 3);
    check("%'.2f", {num(1234567.891)}, "1,234,567.89", 1);
    check("%'g", {num(1234567)}, "1.23457e6", 1);
    check("%010.3f", {num(-3.14159)}, "-00003.142", 1);
    check("%-8.2f|", {num(3.14159)}, "3.14    |", 1);
    check("%hhd %lld %Lf %zd %Id", {num(1), num(2), num(3), num(4), num(5)}, "1 2 3.000000 4 5", 5);
    check("%f", {Value(IntValue::u64(UINT64_MAX))}, "9223372036854775808.000000", 1);
    check("%d%%", {num(50)}, "50%", 1);
    // The expected text is split into two literals because a hex escape takes every hex digit that
    // follows, so the "1" would otherwise join "\xA9".
    check("\xC3\xA9%d\xE2\x82\xAC", {num(1)},
          "\xC3\xA9"
          "1\xE2\x82\xAC",
          1);
}

TEST(FormatEngineTest, FailuresCarryTheirMessages) {
    struct Failure {
        std::string format;
        std::vector<Value> args;
        std::string message;
    };
    // The rows also fix which check wins. A lone "%" is incomplete even with no arguments, and
    // -0.5 is refused before truncation could turn it into 0. 0xD800 is a surrogate and therefore
    // not a character, while 1e10 lies past the last code point. Rejected values are quoted in
    // their debug form.
    const std::vector<Failure> cases = {
        {"%d", {}, "sprintf: not enough input arguments for format specifier"},
        {"%", {}, "sprintf: incomplete format specifier"},
        {"abc %-5", {num(1)}, "sprintf: incomplete format specifier"},
        {"%5.", {num(1)}, "sprintf: incomplete format specifier"},
        {"%*d", {num(kInf), num(1)}, "sprintf: width/precision specifier must be finite"},
        {"%*d", {str("x"), num(1)}, "sprintf: width/precision specifier expects numeric value, got String(\"x\")"},
        {"%d", {num(std::nan(""))}, "sprintf: numeric conversion requires finite input"},
        {"%x", {num(kInf)}, "sprintf: numeric conversion requires finite input"},
        {"%d", {str("x")}, "sprintf: expected numeric argument, got String(\"x\")"},
        {"%u", {num(-0.5)}, "sprintf: expected non-negative value"},
        {"%x", {Value(IntValue::i8(-1))}, "sprintf: expected non-negative value"},
        {"%o", {Value::complex(1, 1)}, "sprintf: expected non-negative numeric value, got Complex(1.0, 1.0)"},
        {"%c", {num(-1)}, "sprintf: negative value for %c conversion"},
        {"%c", {Value(IntValue::i32(-3))}, "sprintf: negative value for %c conversion"},
        {"%c", {num(0xD800)}, "sprintf: numeric value outside valid character range"},
        {"%c", {num(1e10)}, "sprintf: numeric value outside valid character range"},
        {"%c", {num(kInf)}, "sprintf: %c conversion needs finite numeric value"},
        {"%c", {str("")}, "sprintf: %c conversion requires non-empty character input"},
        {"%c", {Value(*make_char_array({}, 0, 0))}, "sprintf: %c conversion requires non-empty char input"},
        {"%c", {Value(true)}, "sprintf: %c conversion expects character data, got Bool(true)"},
        {"%s", {Value(*make_string_array({"a", "b"}, {1, 2}))},
         "sprintf: expected text or scalar value for %s conversion, got StringArray(StringArray { data: [\"a\", "
         "\"b\"], shape: [1, 2], rows: 1, cols: 2 })"},
        {"%f", {Value::complex(1, 2)}, "sprintf: expected numeric value, got Complex(1.0, 2.0)"},
        {"%f", {str("1")}, "sprintf: expected numeric value, got String(\"1\")"},
    };
    for (const Failure& c : cases) {
        ArgCursor cursor{c.args, 0};
        auto pass = format_with_spec(c.format, cursor);
        ASSERT_FALSE(pass) << c.format;
        EXPECT_EQ(pass.error().message, c.message) << c.format;
        // These failures carry no identifier, which sets them apart from unsupported conversions.
        EXPECT_FALSE(pass.error().identifier) << c.format;
    }
}

TEST(FormatEngineTest, UnsupportedConversions) {
    // A percent sign is literal only directly after the first one; with a width or precision
    // between them it is read as a conversion and refused.
    for (const char* fmt : {"%q", "%5%", "%.2%", "%k"}) {
        // With no arguments at all the error is still about the conversion, so its letter is
        // checked before an argument is taken.
        ArgCursor cursor{{}, 0};
        auto pass = format_with_spec(fmt, cursor);
        ASSERT_FALSE(pass) << fmt;
        EXPECT_EQ(pass.error().message, std::string("sprintf: unsupported format %") + fmt[std::string(fmt).size() - 1]);
        EXPECT_EQ(pass.error().identifier, "Marvex:format:UnsupportedSpecifier");
    }
}

TEST(FormatEngineTest, FieldsAreBounded) {
    const std::vector<Value> huge_width = {num(1e18), num(1)};
    // The absolute value of INT64_MIN does not fit in a signed 64-bit integer, so turning it into
    // a left-aligned width must not overflow.
    const std::vector<Value> min_width = {Value(IntValue::i64(INT64_MIN)), num(1)};
    for (auto [fmt, args] : std::vector<std::pair<std::string, std::vector<Value>>>{
             {"%9223372036854775807d", {num(1)}},
             {"%*d", huge_width},
             {"%*d", min_width},
             {"%.400000000d", {num(1)}},
             {"%268435457s", {str("x")}},
         }) {
        ArgCursor cursor{args, 0};
        auto pass = format_with_spec(fmt, cursor);
        ASSERT_FALSE(pass) << fmt;
        EXPECT_EQ(pass.error().message, "sprintf: width or precision too large") << fmt;
    }
    // A field that fits alone may not take the text of the pass past the bound.
    std::vector<Value> one_arg = {num(1)};
    // The text takes 20 bytes, and 20 + 268435440 is 268435460, four more than the bound of
    // 268435456.
    ArgCursor cursor{one_arg, 0};
    EXPECT_EQ(format_with_spec("twenty bytes of text%268435440d", cursor).error().message,
              "sprintf: width or precision too large");
    // Nor may a precision, unpadded: the bound holds for the running total of the pass, and the
    // field is refused before its digits are made.
    for (std::string fmt : {"twenty bytes of text%.268435440d", "twenty bytes of text%.268435440x", "%%%%%.268435455u"}) {
        // In the last format the two "%%" pairs write 2 bytes, and with 268435455 digits the total
        // is one past the bound.
        ArgCursor again{one_arg, 0};
        auto pass = format_with_spec(fmt, again);
        ASSERT_FALSE(pass) << fmt;
        EXPECT_EQ(pass.error().message, "sprintf: width or precision too large") << fmt;
    }

    std::vector<Value> one = {num(1)};
    ArgCursor f{one, 0};
    EXPECT_EQ(format_with_spec("%.65536f", f).error().message,
              "sprintf: precision too large for floating-point conversion");
    // %g accepts the precision that %f refuses; trailing zeros are dropped, so the text is just
    // "1".
    ArgCursor g{one, 0};
    auto ok = format_with_spec("%.65536g", g);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text, "1");
    ArgCursor e{one, 0};
    // 65535 is the largest precision accepted here. The four extra bytes are the leading digit,
    // the point, "e" and the exponent digit 0.
    EXPECT_EQ(format_with_spec("%.65535e", e)->text.size(), 65535u + 4);
}

TEST(FormatEngineTest, PassesContinueOnOneCursor) {
    const std::vector<Value> args = {num(1), num(2), num(3)};
    ArgCursor cursor{args, 0};
    EXPECT_EQ(format_with_spec("%d,", cursor)->text, "1,");
    EXPECT_EQ(format_with_spec("%d,", cursor)->text, "2,");
    EXPECT_EQ(format_with_spec("%d,", cursor)->text, "3,");
    EXPECT_TRUE(cursor.exhausted());
    // This call takes the arguments and not the cursor, so it begins at the first value again and
    // fails at the fourth conversion.
    EXPECT_EQ(format_to_string("%d %d %d %d", args).error().message,
              "sprintf: not enough input arguments for format specifier");
    EXPECT_EQ(format_to_string("only %d", args).value(), "only 1");
}

TEST(FormatEngineTest, EscapeDecoding) {
    struct Esc {
        // The doubled backslashes in the rows leave one for the decoder to see.
        std::string in, out;
    };
    // Hex escapes take at most two digits and octal ones at most three, so "\x414" is "A" then
    // "4". Octal 777 is 511, written as the two UTF-8 bytes C7 BF. An escape that is not
    // recognised keeps its backslash, as does one that ends the text.
    for (const Esc& c : std::vector<Esc>{{"\\x41", "A"},
                                         {"\\x414", "A4"},
                                         {"\\101", "A"},
                                         {"\\1012", "A2"},
                                         {"\\xg", "\\xg"},
                                         {"\\q", "\\q"},
                                         {"a\\", "a\\"},
                                         {"\\n\\t\\\\", "\n\t\\"},
                                         {"\\a\\b\\f\\r\\v", "\a\b\f\r\v"},
                                         {"\\0", std::string(1, '\0')},
                                         {"\\777", "\xC7\xBF"},
                                         {"%d\\%", "%d\\%"}}) {
        EXPECT_EQ(decode_escape_sequences("sprintf", c.in), c.out) << c.in;
    }
}

TEST(FormatEngineTest, ShortestForms) {
    EXPECT_EQ(format_real_shortest(0.1), "0.1");
    EXPECT_EQ(format_real_shortest(3), "3");
    // The sign of negative zero is dropped here, while %f keeps it.
    EXPECT_EQ(format_real_shortest(-0.0), "0");
    EXPECT_EQ(format_real_shortest(-kInf), "-Inf");
    EXPECT_EQ(format_real_shortest(1e21), "1000000000000000000000");
    EXPECT_EQ(format_complex_shortest(1, 2), "1+2i");
    EXPECT_EQ(format_complex_shortest(1, -2), "1-2i");
    EXPECT_EQ(format_complex_shortest(std::nan(""), 1), "NaN+1i");
    // A zero real part is left out when there is an imaginary part to show.
    EXPECT_EQ(format_complex_shortest(0, -2), "-2i");
    EXPECT_EQ(format_complex_shortest(5, -0.0), "5");
}

TEST(FormatEngineTest, ArgumentPreparation) {
    // Char arrays give one string per row, so the 1 by 0 array yields an empty string and the 0 by
    // 0 array yields nothing.
    auto flat = flatten_format_arguments(
        "sprintf", {Value(*make_tensor({1, 2, 3, 4}, {2, 2})), Value(*make_char_array({}, 1, 0)),
                    Value(*make_char_array({}, 0, 0)), Value(*make_char_array({U'a', U'b', U'c', U'd'}, 2, 2)),
                    Value(*make_logical_array({1, 0}, {2})), Value(OutputList{{Value(IntValue::i8(7))}})});
    ASSERT_TRUE(flat);
    std::vector<std::string> debug;
    // The debug form shows the type too, so a logical turned into a number or an int8 widened to
    // double would fail the comparison.
    for (const Value& v : *flat) debug.push_back(v.fmt_debug());
    EXPECT_EQ(debug, (std::vector<std::string>{"Num(1.0)", "Num(2.0)", "Num(3.0)", "Num(4.0)", R"(String(""))",
                                               R"(String("ab"))", R"(String("cd"))", "Bool(true)", "Bool(false)",
                                               "Int(I8(7))"}));

    // Cells are read down the first column, then the next.
    auto cell = make_cell_array_handles_2d({num(1), num(2), num(3), num(4), num(5), num(6)}, 2, 3);
    // The handles are given row by row, 1 2 3 above 4 5 6, so reading down the columns yields 1,
    // 4, 2, 5, 3, 6.
    auto from_cell = flatten_format_arguments("sprintf", {Value(*cell)});
    ASSERT_TRUE(from_cell);
    std::vector<double> order;
    for (const Value& v : *from_cell) order.push_back(v.as<double>());
    EXPECT_EQ(order, (std::vector<double>{1, 4, 2, 5, 3, 6}));

    // The message starts with the builtin name passed in, unlike the fixed prefix of
    // format_with_spec.
    auto bad = flatten_format_arguments("fprintf", {Value(*make_cell_array_handles_2d({Value(StructValue{})}, 1, 1))});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "fprintf: unsupported argument type");

    // Cells and output lists nested 100,000 deep flatten to what they hold at the bottom; the
    // argument is gathered once, not again at every level.
    using marvex_builtins::testing::nested;
    // A walk that called itself once per level could run out of stack at this depth.
    auto deep = flatten_format_arguments("sprintf", {nested(100000, "cl", Value(*make_tensor({8, 9}, {1, 2}))),
                                                     nested(100000, "c", str("x"))});
    ASSERT_TRUE(deep);
    EXPECT_EQ(*deep, (std::vector<Value>{num(8), num(9), str("x")}));
    auto deep_struct = flatten_format_arguments("sprintf", {nested(100000, "cs", num(1))});
    ASSERT_FALSE(deep_struct);
    EXPECT_EQ(deep_struct.error().message, "sprintf: unsupported argument type");

    auto device = flatten_format_arguments("sprintf", {Value(GpuTensorHandle{{1}, 0, 1})});
    ASSERT_FALSE(device);
    // The gather failure keeps its own message and identifier; the calling builtin is recorded in
    // the error context instead of a prefix.
    EXPECT_EQ(device.error().message, "gather: no acceleration provider registered");
    EXPECT_EQ(device.error().identifier, "Marvex:gather:ProviderUnavailable");
    EXPECT_EQ(device.error().context.builtin, "sprintf");
}

}  // namespace
}  // namespace marvex_runtime::builtins::common::format
