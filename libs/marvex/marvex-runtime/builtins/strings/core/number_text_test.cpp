// num2str and str2double by name: layouts, number formats, separators and the strict grammar.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

#include "marvex/marvex-runtime/builtins/strings/core/num2str_format.hpp"
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

namespace nf = builtins::strings::core::num2str_format;

// Calls num2str and str2double by name and compares whole results, errors and exact doubles; the
// separator lookup and the general number rule are called directly. The num2str tests turn a
// result into one string with text_of, which joins rows with '|' and turns a failure into "<error:
// ...>", so a failed call shows up as a readable mismatch. The str2double tests compare values,
// using isnan or debug texts where NaN is expected. The last test feeds num2str output back into
// str2double. Only the separator test changes the process environment, and it removes its variable
// at the end.
std::string text_of(const BuiltinResult& r) {
    if (!r) return "<error: " + r.error().message + ">";
    const CharArray& c = r->as<CharArray>();
    std::string out;
    for (uint64_t i = 0; i < c.rows; ++i) out += (i ? "|" : "") + c.row_text(i);
    return out;
}

TEST(Num2strTest, LayoutAndDefaultPrecision) {
    // text: rows joined by '|'
    auto check = [&](const char* label, std::initializer_list<Value> args, std::string_view text) {
        EXPECT_EQ(text_of(call("num2str", args)), text) << label;
    };
    // Columns are joined by two blanks, and each column is padded on the left to its widest entry.
    check("row", {row({1, 2, 3})}, "1  2  3");
    check("column", {tensor({3, 1}, {1, 22, 333})}, "  1| 22|333");
    // Tensor data is listed column by column, so the rows are 1, 10 and 100, 1000. The columns are
    // 3 and 4 wide, which gives "  1", two blanks, then "  10".
    check("matrix widths", {tensor({2, 2}, {1, 100, 10, 1000})}, "  1    10|100  1000");
    check("pi", {num(M_PI)}, "3.14159265358979");
    check("true", {Value(true)}, "1");
    check("int8", {Value(IntValue::i8(-5))}, "-5");
    check("complex", {Value::complex(1, 2)}, "1 + 2i");
    check("complex negative", {Value::complex(3, -4)}, "3 - 4i");
    // A real part of +0 is left out when there is an imaginary part, and a zero imaginary part is
    // dropped too. The -0 case below differs: its real part stays and is written as 0.
    check("complex pure", {Value::complex(0, -2)}, "-2i");
    check("complex real", {Value::complex(3, 0)}, "3");
    check("complex -0 real", {Value::complex(-0.0, 1)}, "0 + 1i");
    check("complex row", {Value(make_complex_tensor({{1, 2}, {3, -4}}, {1, 2}).value())}, "1 + 2i  3 - 4i");
    check("123456789", {num(123456789)}, "123456789");
    // With 15 digits the exponent form starts where the decimal exponent reaches the precision:
    // 123456789 has exponent 8 and stays plain, 1e15 has 15 and does not. The exponent carries no
    // '+' and no leading zero.
    check("1e15", {num(1e15)}, "1e15");
    check("1e16", {num(1e16)}, "1e16");
    check("1e-5", {num(1e-5)}, "1e-5");
    // The sum is 0.30000000000000004; at 15 significant digits it rounds to 0.300000000000000, and
    // the trailing zeros are trimmed.
    check("0.1 + 0.2", {num(0.1 + 0.2)}, "0.3");
    check("-0", {num(-0.0)}, "0");
    check("NaN", {num(kNaN)}, "NaN");
    check("-Inf", {num(-kInf)}, "-Inf");
    check("subnormal", {num(4.9406564584124654e-324)}, "4.94065645841247e-324");
    // Precision 0 still yields one significant digit.
    check("pi, 0", {num(M_PI), num(0)}, "3");
    check("123456, 4", {num(123456), num(4)}, "1.235e5");
    // The form follows the exponent before rounding: 99999.6 has exponent 4, below 5, so it stays
    // plain although it rounds up to 100000. Choosing after rounding would give 1e5.
    check("99999.6, 5", {num(99999.6), num(5)}, "100000");
    check("%8.3f", {num(M_PI), chars("%8.3f")}, "   3.142");
    check("%-8.3f", {num(M_PI), chars("%-8.3f")}, "3.142   ");
    check("%+.2f", {num(2), chars("%+.2f")}, "+2.00");
    check("-2 %+.2f", {num(-2), chars("%+.2f")}, "-2.00");
    // Zero padding goes between the sign and the digits: "-3.142" has six characters, so two zeros
    // follow the minus to reach width 8.
    check("%08.3f negative", {num(-3.14159), chars("%08.3f")}, "-003.142");
    check("%08.3f", {num(3.14159), chars("%08.3f")}, "0003.142");
    check("%+08.3f", {num(3.14159), chars("%+08.3f")}, "+003.142");
    check("%.3e", {num(12346), chars("%.3e")}, "1.235e4");
    // The e conversion trims zeros from the fraction, so 1.500e3 becomes 1.5e3, while the f
    // conversion keeps the decimals asked for.
    check("%.3e trimmed", {num(1500), chars("%.3e")}, "1.5e3");
    check("%e", {num(1e10), chars("%e")}, "1e10");
    check("%e zero", {num(0), chars("%e")}, "0e0");
    check("%E", {num(1e-10), chars("%E")}, "1E-10");
    // A custom format keeps the minus of a value that rounds to zero, unlike the plain -0 above,
    // which prints as 0.
    check("%.2f -0.001", {num(-0.001), chars("%.2f")}, "-0.00");
    check("%f 1e20", {num(1e20), chars("%f")}, "1" + std::string(20, '0') + ".000000");
    check("%g", {num(0.1), chars("%g")}, "0.1");
    check("%.0g", {num(2.6), chars("%.0g")}, "3");
    check("%G", {num(1e20), chars("%G")}, "1E20");
    // NaN and Inf ignore the sign flag, the zero padding and the width.
    check("NaN custom", {num(kNaN), chars("%+08.2f")}, "NaN");
    check("Inf custom", {num(kInf), chars("%+08.2f")}, "Inf");
    check("%.52f accepted", {num(0.5), chars("%.52f")}, "0." + std::string("5") + std::string(51, '0'));
    // 52 is the largest precision accepted. The digits are those of the stored binary value of
    // 0.1, rounded at the 52nd, not zeros filled in after the 1.
    check("precision 52", {num(0.1), num(52)}, "0.1000000000000000055511151231257827021181583404541016");
    check("logical precision", {num(M_PI), logical({1, 1}, {1})}, "3");
    check("int precision", {num(M_PI), Value(IntValue::i8(7))}, "3.141593");
    check("LOCAL", {num(1.5), chars("LOCAL")}, "1.5");
    // Empty inputs are compared as whole values, because text_of gives the same empty string for a
    // 0x0 and a 1x0 block. A 2x0 input keeps its two rows, whereas 0x3 becomes 0x0.
    expect_call("[]", "num2str", {tensor({0, 0}, {})}, char_block(0, 0, U""));
    expect_call("2x0", "num2str", {tensor({2, 0}, {})}, char_block(2, 0, U""));
    expect_call("0x3", "num2str", {tensor({0, 3}, {})}, char_block(0, 0, U""));
}

// The general rule gives the correctly rounded p-digit value: the C++ library's %.{p}g text of the
// same double reads back as the same number.
TEST(Num2strTest, GeneralRuleRoundsCorrectly) {
    // Hand-picked values near rounding edges: 2.5 is an exact tie at one digit, and
    // 999999999999999.5 is a tie at 15 digits that carries into a longer number.
    std::vector<double> xs = {
        0.5,       1.5,     2.5,     0.125, 1e15 - 1,          1e15 + 1, 999999999999999.5,      9999999999999995.0,
        0.1 + 0.2, 1.0 / 3, 2.0 / 3, 1e-5,  123456.7890123456, 4.35,     0.000123456789012345678};
    // A fixed seed makes each run test the same numbers; the unsigned multiplication wraps by
    // definition.
    uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits fit a double exactly and give a fraction in [0, 1). Subtracting 0.5
        // below yields both signs.
        const double mantissa = static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
        // The remainder is cast to int before 20 is taken off, since unsigned arithmetic would
        // wrap. The powers of ten run from -20 to 19.
        xs.push_back((mantissa - 0.5) * std::pow(10.0, static_cast<int>(state % 40) - 20));
    }
    for (uint32_t p : {15u, 10u, 5u, 1u}) {
        for (double x : xs) {
            const std::string ours = nf::format_general_number(x, p, false);
            char ref[64];
            // to_chars writes no terminating zero, so the returned end pointer is the only mark of
            // where the text stops.
            auto end = std::to_chars(ref, ref + sizeof ref, x, std::chars_format::general, static_cast<int>(p)).ptr;
            double a = 0, b = 0;
            std::from_chars(ours.data(), ours.data() + ours.size(), a);
            std::from_chars(ref, end, b);
            // The two texts may differ in layout, such as 1e5 against 1e+05, so the numbers read
            // back are compared. The assertion ends the test at the first mismatch instead of
            // reporting thousands.
            ASSERT_EQ(a, b) << ours << " against " << std::string(ref, end) << " for p = " << p;
        }
    }
}

TEST(Num2strTest, Errors) {
    const char* const input_id = "Marvex:num2str:InvalidInput";
    const char* const option_id = "Marvex:num2str:InvalidOption";
    const char* const precision_id = "Marvex:num2str:InvalidPrecision";
    const char* const format_id = "Marvex:num2str:InvalidFormat";
    const std::string unsupported = "num2str: unsupported format string; expected variants like '%0.3f' or '%.5g'";
    const std::string range = "num2str: precision must satisfy 0 <= p <= 52";
    const Value x = num(1);
    expect_failure(
        "char", "num2str", {chars("abc")},
        "num2str: unsupported input type " + chars("abc").fmt_debug() + "; expected numeric or logical values",
        input_id);
    expect_failure("3-D", "num2str", {filled({2, 2, 2}, 1)}, "num2str: input must be scalar, vector, or 2-D matrix",
                   input_id);
    // The option 'local' closes the argument list, so anything after it is one argument too many.
    // After a precision, a third argument is allowed but has to be 'local', hence the different
    // message in the next case.
    expect_failure("local then more", "num2str", {x, chars("local"), num(3)}, "num2str: too many input arguments",
                   option_id);
    expect_failure("two precisions", "num2str", {x, num(3), num(4)}, "num2str: expected 'local' as the third argument",
                   option_id);
    expect_failure("cell option", "num2str", {x, cell_of({1, 1}, {num(1)})},
                   "num2str: second argument must be a precision or format string", option_id);
    expect_failure("vector option", "num2str", {x, row({1, 2})},
                   "num2str: second argument must be a precision or format string", option_id);
    expect_failure("four arguments", "num2str", {x, num(3), chars("local"), num(1)},
                   "num2str: too many input arguments", option_id);
    expect_failure("%%", "num2str", {x, chars("%%")}, "num2str: '%' escape is not supported for numeric conversion",
                   format_id);
    expect_failure("no percent", "num2str", {x, chars("5.2f")}, "num2str: format must start with '%'", format_id);
    expect_failure("empty format", "num2str", {x, chars("")}, "num2str: format must start with '%'", format_id);
    expect_failure("%5.2d", "num2str", {x, chars("%5.2d")}, unsupported, format_id);
    // The format has to match to its last character: one blank or a second conversion after a
    // valid specifier rejects the whole text.
    expect_failure("trailing blank", "num2str", {x, chars("%5.2f ")}, unsupported, format_id);
    expect_failure("two conversions", "num2str", {x, chars("%5.2f%d")}, unsupported, format_id);
    // The bound of 52 also holds for digits inside a format string, and the failure then carries
    // the precision identifier, not the format one.
    expect_failure("%.53f", "num2str", {x, chars("%.53f")}, range, precision_id);
    expect_failure("53", "num2str", {x, num(53)}, range, precision_id);
    expect_failure("-1", "num2str", {x, num(-1)}, range, precision_id);
    expect_failure("2.5", "num2str", {x, num(2.5)}, "num2str: precision must be an integer", precision_id);
    // Values that are not finite get their own message instead of the one about integers.
    expect_failure("NaN", "num2str", {x, num(kNaN)}, "num2str: precision must be finite", precision_id);
    expect_failure("Inf", "num2str", {x, num(kInf)}, "num2str: precision must be finite", precision_id);
    expect_failure("width bound", "num2str", {x, chars("%999999999999f")}, "num2str: width too large", format_id);
    expect_failure("no argument", "num2str", {}, "expected at least 1 args, got 0", nullptr);
}

TEST(Num2strTest, DecimalSeparator) {
    using Env = std::map<std::string, std::string>;
    auto check = [&](const Env& env, char32_t separator) {
        // The reader looks names up in the map, so these cases do not depend on the environment of
        // the test process.
        auto reader = [&](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(nf::decimal_separator_from_env(reader), separator) << ::testing::PrintToString(env);
    };
    check({}, U'.');
    check({{"MARVEX_DECIMAL_SEPARATOR", " ; "}}, U';');
    // A blank separator counts as not set, and the lookup goes on to the locale variables.
    check({{"MARVEX_DECIMAL_SEPARATOR", "   "}, {"LANG", "de_DE"}}, U',');
    check({{"MARVEX_DECIMAL_SEPARATOR", "\xFF"}, {"LANG", "C"}}, U'.');
    // An empty LC_NUMERIC still counts as set: it ends the search with '.', and the German
    // MARVEX_LOCALE after it is not consulted.
    check({{"LC_NUMERIC", ""}, {"MARVEX_LOCALE", "de_DE"}}, U'.');
    check({{"MARVEX_LOCALE", "de_DE"}, {"LANG", "en_US.UTF-8"}}, U',');
    // Text that is not valid UTF-8 is passed over as if the variable were not set, so LANG decides
    // here.
    check({{"LC_NUMERIC", "\xFF"}, {"LANG", "fr_FR"}}, U',');
    check({{"LANG", "fr_FR.UTF-8"}}, U',');
    check({{"LANG", "C"}}, U'.');
    check({{"LANG", "PT_BR"}}, U',');
    check({{"LANG", "pt-BR"}}, U',');
    check({{"LANG", "deutsch"}}, U',');
    check({{"LANG", "et_EE"}}, U'.');
    ::setenv("MARVEX_DECIMAL_SEPARATOR", ",", 1);
    // From here on num2str reads the real process environment, which is why the variable is set
    // just before and removed after the last check. Without 'local' the variable has no effect, as
    // the last of these calls shows.
    EXPECT_EQ(text_of(call("num2str", {num(1.5), chars("%.2f"), chars("local")})), "1,50");
    EXPECT_EQ(text_of(call("num2str", {num(1.5e-5), str(" local ")})), "1,5e-5");
    // The text has no decimal point, so there is nothing for the separator to replace.
    EXPECT_EQ(text_of(call("num2str", {num(1e-5), chars("local")})), "1e-5");
    EXPECT_EQ(text_of(call("num2str", {num(1.5), chars("%.2f")})), "1.50");
    ::unsetenv("MARVEX_DECIMAL_SEPARATOR");
}

TEST(Str2doubleTest, Grammar) {
    // The comparison is exact, with no tolerance, because the grammar promises the nearest double.
    auto check = [&](const char* text, double value) {
        auto r = call("str2double", {chars(text)});
        ASSERT_TRUE(r) << text;
        EXPECT_EQ(r->as<double>(), value) << text;
    };
    check("3.14", 3.14);
    check(" 42 ", 42);
    check("1e3", 1000);
    check("1E3", 1000);
    check("1d3", 1000);
    check("1D3", 1000);
    check(".5", 0.5);
    check("5.", 5);
    check("+7", 7);
    check("Inf", kInf);
    check("-inf", -kInf);
    check("INFINITY", kInf);
    check("+Infinity", kInf);
    // Numbers beyond the range of a double are not errors: too large gives a signed infinity, too
    // small gives zero.
    check("1e400", kInf);
    check("-1e400", -kInf);
    check("1e-400", 0);
    check("1.5D-3", 1.5e-3);
    // The text is wrapped in a no-break space, a tab and a line separator, so trimming has to know
    // Unicode white space and not only ASCII blanks.
    check("\xC2\xA0\t2\xE2\x80\xA8", 2);
    check("4.9406564584124654e-324", 4.9406564584124654e-324);
    check("2.2250738585072011e-308", 2.2250738585072011e-308);
    check("1.7976931348623157e308", 1.7976931348623157e308);
    check("1.7976931348623159e308", kInf);
    // The tiny mantissa and the large exponent cancel: the first non-zero digit stands at 10^-39,
    // and e39 brings it back to 1.
    check("0.000000000000000000000000000000000000001e39", 1);
    // 2^53 + 1 lies halfway between two doubles and goes to the even one, 2^53.
    check("9007199254740993", 9007199254740992);
    check("1000000000000000", 1e15);
    check("9999999999999999", 1e16);
    // -0 equals 0 in a comparison, so the sign bit is checked separately.
    auto minus_zero = call("str2double", {str("-0")});
    EXPECT_TRUE(minus_zero->as<double>() == 0 && std::signbit(minus_zero->as<double>()));
    // Rejected texts still give a successful call whose value is NaN; isnan is needed because NaN
    // equals nothing.
    for (const char* text : {"NaN", "nan", "-NaN", "",  "   ",   "abc",    "1,000", "1 000", "0x10", "3+4i", "1e",
                             "e5",  "--1", "1..2", "+", "1_000", "nan(1)", "1d3d",  "-",     ".",    "1e+"}) {
        auto r = call("str2double", {str(text)});
        ASSERT_TRUE(r) << text;
        EXPECT_TRUE(std::isnan(r->as<double>())) << text;
    }
}

TEST(Str2doubleTest, ContainersAndRoundTrip) {
    const std::string input =
        "str2double: input must be a string array, character array, or cell array of character vectors";
    const std::string cell = "str2double: cell array elements must be character vectors or string scalars";
    const Failure bad_input{input, "Marvex:str2double:InvalidInput"};
    const Failure bad_cell{cell, "Marvex:str2double:InvalidCellElement"};
    expect_call("one-element string array", "str2double", {strs({1, 1}, {"7"})}, num(7));
    expect_call("empty string array", "str2double", {strs({0, 0}, {})}, tensor({0, 0}, {}));
    expect_call("no rows", "str2double", {char_block(0, 2, U"")}, tensor({0, 1}, {}));
    // The cell is listed by rows and the tensor by columns, so 1, 2, 3, 4 comes back as 1, 3, 2, 4
    // with each number at its old position.
    expect_call("cell", "str2double", {cell_of({2, 2}, {chars("1"), str("2"), chars("3"), chars("4")})},
                tensor({2, 2}, {1, 3, 2, 4}));
    expect_call("empty cell", "str2double", {cell_of({0, 0}, {})}, tensor({0, 0}, {}));
    expect_call("cell with number", "str2double", {cell_of({1, 2}, {chars("1"), num(2)})}, bad_cell);
    expect_call("cell with char matrix", "str2double", {cell_of({1, 1}, {char_rows({U"1", U"2"})})}, bad_cell);
    expect_call("cell with string array", "str2double", {cell_of({1, 1}, {strs({1, 2}, {"1", "2"})})}, bad_cell);
    expect_call("nested cell", "str2double", {cell_of({1, 1}, {cell_of({1, 1}, {chars("1")})})}, bad_cell);
    expect_call("number", "str2double", {num(5)}, bad_input);
    expect_call("logical", "str2double", {Value(true)}, bad_input);
    expect_call("matrix", "str2double", {filled({2, 2}, 1)}, bad_input);
    expect_call("struct", "str2double", {a_struct()}, bad_input);
    expect_failure("no argument", "str2double", {}, "expected 1 args, got 0", nullptr);
    expect_failure("two arguments", "str2double", {chars("1"), chars("2")}, "expected 1 args, got 2", nullptr);
    // NaN is unequal to itself: these compare by their debug texts.
    EXPECT_EQ(call("str2double", {strs({2, 2}, {"1", "2.5", "x", "4"})})->fmt_debug(),
              tensor({2, 2}, {1, 2.5, kNaN, 4}).fmt_debug());
    EXPECT_EQ(call("str2double", {char_rows({U"12", U"3x"})})->fmt_debug(), tensor({2, 1}, {12, kNaN}).fmt_debug());
    // A 1x0 block has one row holding an empty text, hence one NaN. The block without rows above
    // gives an empty 0x1 result instead.
    auto empty_row = call("str2double", {char_block(1, 0, U"")});
    EXPECT_TRUE(std::isnan(empty_row->as<double>()));
    // Seventeen significant digits read back as the same double.
    for (double x : {M_PI, 0.1, -1.0 / 3, 1e15, 1e16, 123456789.123, 4.9406564584124654e-324, 2.2250738585072014e-308,
                     1.7976931348623157e308, -0.0, 1e-300, 6.02214076e23}) {
        auto text = call("num2str", {num(x), num(17)});
        ASSERT_TRUE(text);
        auto back = call("str2double", {*text});
        ASSERT_TRUE(back);
        EXPECT_EQ(back->as<double>(), x) << text_of(text);
        // num2str writes -0 as 0, so the sign is expected to survive only for values other than
        // zero.
        EXPECT_EQ(std::signbit(back->as<double>()), std::signbit(x) && x != 0) << text_of(text);
    }
}

}  // namespace
}  // namespace marvex_runtime::testing
