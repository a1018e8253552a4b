/*
 * Pins the exact text disp writes for a value, at top level, in a struct field and in a cell.
 * Small builders turn literal data and a shape into a Value, and the tests compare its text with a
 * literal, mostly from tables whose label names the failing row. The display format belongs to the
 * calling thread, so the literals hold only while that thread is in Short; a test that switches
 * format does so through FormatScope. Objects take a second path, through a callback whose refusal
 * leads back to the plain display text.
 */
#include "marvex/marvex-builtins/display_lines.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-builtins/display.hpp"

namespace marvex_builtins::display_lines_test {
namespace {

const double kPi = 3.141592653589793;

// Data runs down the columns: {1, 3, 2, 4} with shape {2, 2} is the matrix 1 2 over 3 4. The
// result is dereferenced without a check, so the element count has to fit the shape.
Value num_array(std::vector<double> data, Shape shape) { return Value(*make_tensor(std::move(data), std::move(shape))); }
Value complex_array(std::vector<std::complex<double>> data, Shape shape) {
    return Value(*make_complex_tensor(std::move(data), std::move(shape)));
}
Value logical(std::vector<uint8_t> data, Shape shape) { return Value(*make_logical_array(std::move(data), std::move(shape))); }
Value strings(std::vector<std::string> data, Shape shape) { return Value(*make_string_array(std::move(data), std::move(shape))); }
// Unlike the numeric builders this takes its text row by row: "abcdef" as 2 by 3 gives the rows
// abc and def.
Value char_rows(std::u32string text, uint64_t rows, uint64_t cols) {
    return Value(*make_char_array(std::vector<char32_t>(text.begin(), text.end()), rows, cols));
}
// Builds a char row, which summaries put in single quotes; Value::from_str builds a string, which
// they put in double quotes.
Value chars(std::string_view s) { return Value(make_char_row(s)); }
// Values are given row by row, so the second value of a 2-by-2 cell lands in row one, column two.
Value cell(std::vector<Value> values, uint64_t rows, uint64_t cols) {
    return Value(*make_cell_array_handles_2d(std::move(values), rows, cols));
}
// Insertion order matters, since the expected texts list the fields in that order.
Value fields(std::vector<std::pair<std::string, Value>> named) {
    StructValue s;
    for (auto& [name, v] : named) s.insert(name, std::move(v));
    return Value(std::move(s));
}
Value object(std::string class_name) { return Value(make_object_instance(std::move(class_name))); }

// Passes no object callback, so objects come out as their display text.
std::string text_of(const Value& v) { return format_value_text(v); }

// Restores Short on every way out of a test that switches the format.
struct FormatScope {
    // The earlier format is not saved: the destructor sets Short whatever was active before, so an
    // inner scope would end an outer one's format early.
    explicit FormatScope(DisplayFormat f) { set_display_format(f); }
    ~FormatScope() { set_display_format(DisplayFormat::Short); }
};

// Grid columns are right-aligned, at least six wide and two spaces apart, and widen to their
// longest text. With 123456789 in column one, that column is nine wide while the next stays at
// six. Widths are worked out afresh for each page, and a trailing extent of 1 still produces a
// page header.
TEST(DisplayLinesTest, ScalarsAndNumericGrids) {
    const struct {
        const char* label;
        Value v;
        std::string text;
    } cases[] = {
        {"num", Value(5.0), "5"},
        {"pi", Value(kPi), "3.1416"},
        {"int8", Value(IntValue::i8(-5)), "-5"},
        {"uint64", Value(IntValue::u64(UINT64_MAX)), "18446744073709551615"},
        {"bool", Value(false), "0"},
        {"complex", Value::complex(1, -2), "1-2i"},
        {"2x2", num_array({1, 3, 2, 4}, {2, 2}), "     1       2\n     3       4"},
        {"row", num_array({1.5, -2}, {1, 2}), "1.5000      -2"},
        {"wide column", num_array({1, 123456789, 2, 3}, {2, 2}), "        1       2\n123456789       3"},
        {"mixed texts", num_array({1e-5, 7}, {2, 1}), "1.0000e-05\n         7"},
        {"one element", num_array({7}, {1, 1}), "7"},
        {"1-d shape", num_array({1, 2}, {2}), "     1       2"},
        {"0x0", num_array({}, {0, 0}), "[]"},
        {"0x3", num_array({}, {0, 3}), "Empty matrix: 0-by-3"},
        {"2x0x4", num_array({}, {2, 0, 4}), "Empty matrix: 2-by-0-by-4"},
        {"complex empty", complex_array({}, {0, 3}), "[]"},
        {"logical empty", logical({}, {3, 0}), "[]"},
        {"logical grid", logical({1, 0, 0, 1}, {2, 2}), "     1       0\n     0       1"},
        {"logical one", logical({1}, {1, 1}), "1"},
        {"uint8 class", Value(*make_tensor_with_dtype({200, 7}, {1, 2}, NumericDType::U8)), "   200       7"},
        {"complex one", complex_array({{0, 2}}, {1, 1}), "2i"},
        {"complex grid", complex_array({{1, 2}, {3, 0}}, {1, 2}), "  1+2i       3"},
        {"pages", num_array({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2}),
         "(:,:,1) =\n     1       3\n     2       4\n\n(:,:,2) =\n     5       7\n     6       8"},
        {"one page", num_array({1, 2, 3, 4}, {2, 2, 1}), "(:,:,1) =\n     1       3\n     2       4"},
        {"4-d pages", num_array({1, 2, 3, 4}, {1, 1, 2, 2}),
         "(:,:,[1,1]) =\n     1\n\n(:,:,[2,1]) =\n     2\n\n(:,:,[1,2]) =\n     3\n\n(:,:,[2,2]) =\n     4"},
        {"widths per page", num_array({1, 1000000}, {1, 1, 2}), "(:,:,1) =\n     1\n\n(:,:,2) =\n1000000"},
        {"complex pages", complex_array({{1, 1}, {2, 0}}, {1, 1, 2}), "(:,:,1) =\n  1+1i\n\n(:,:,2) =\n     2"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.v), c.text) << c.label;
}

// Zero has its own column because the formats disagree on it: the E formats write all their
// decimals, Hex writes sixteen digits and the others a bare 0.
TEST(DisplayLinesTest, NumbersFollowTheThreadsFormat) {
    const struct {
        DisplayFormat format;
        const char* pi;
        const char* zero;
    } cases[] = {
        {DisplayFormat::Short, "3.1416", "0"},
        {DisplayFormat::Long, "3.141592653589793", "0"},
        {DisplayFormat::ShortE, "3.1416e+00", "0.0000e+00"},
        {DisplayFormat::LongE, "3.14159265358979e+00", "0.00000000000000e+00"},
        {DisplayFormat::ShortG, "3.1416", "0"},
        {DisplayFormat::LongG, "3.14159265358979", "0"},
        {DisplayFormat::Rat, "355/113", "0"},
        {DisplayFormat::Hex, "400921fb54442d18", "0000000000000000"},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so Short is back before the next row sets its format.
        FormatScope scope(c.format);
        EXPECT_EQ(text_of(Value(kPi)), c.pi);
        EXPECT_EQ(text_of(Value(0.0)), c.zero);
        // Columns are as wide as their longest text under the format.
        const std::string pi(c.pi);
        // Taking the maximum first keeps the unsigned subtraction from wrapping: the Long text has
        // 17 characters, and 6 - 17 would ask for an enormous pad.
        const std::string pad(std::max<size_t>(pi.size(), 6) - pi.size(), ' ');
        EXPECT_EQ(text_of(num_array({kPi, kPi}, {2, 1})), pad + pi + "\n" + pad + pi) << c.pi;
        EXPECT_EQ(cell_element_summary(Value(kPi)), "[" + pi + "]");
    }
    FormatScope hex(DisplayFormat::Hex);
    // Negative zero compares equal to zero, so a shortcut for zero would lose the sign bit, the
    // one bit set in this pattern.
    EXPECT_EQ(text_of(Value(-0.0)), "8000000000000000");
}

// At top level a char row or string is written bare, while string array elements are quoted and
// padded on the right. Width counts characters, not UTF-8 bytes: "é" takes two bytes, yet "d"
// below it gets no padding.
TEST(DisplayLinesTest, TextValues) {
    const struct {
        const char* label;
        Value v;
        std::string text;
    } cases[] = {
        {"empty char", chars(""), ""},
        {"empty string", Value::from_str(""), ""},
        {"char row", chars("hello"), "hello"},
        {"string", Value::from_str("hello"), "hello"},
        {"string lines", Value::from_str("a\r\nb\n"), "a\nb"},
        {"char row keeps its line feed", chars("ab\n"), "ab\n"},
        {"char matrix", char_rows(U"abcdef", 2, 3), "abc\ndef"},
        {"char 0x3", char_rows(U"", 0, 3), ""},
        {"string array one", strings({"hello"}, {1, 1}), "\"hello\""},
        {"string array column", strings({"a", "bcd"}, {2, 1}), "\"a\"  \n\"bcd\""},
        {"string array grid", strings({"a", "b\"", "é", "d"}, {2, 2}), "\"a\"    \"é\"\n\"b\"\"\"  \"d\""},
        {"string array empty", strings({}, {0, 3}), "0x3 string array"},
        {"string array 3-d", strings({"a", "b"}, {1, 1, 2}), "1x1x2 string array"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.v), c.text) << c.label;
    // The joined text cannot tell no lines from one empty line, nor one line ending in a line feed
    // from two lines, so these two checks look at the vector itself.
    EXPECT_EQ(format_value_lines(chars(""), false), std::vector<std::string>{""});
    EXPECT_EQ(format_value_lines(chars("ab\n"), false), std::vector<std::string>{"ab\n"});
}

// Cell rows are indented by four spaces and their summaries padded on the right to the column
// width.
TEST(DisplayLinesTest, CellsAndTheirSummaries) {
    EXPECT_EQ(text_of(cell({Value(1.0), chars("abc")}, 1, 2)), "    [1]  'abc'");
    // The summary [1x3 double] is 12 characters wide, so the three characters of "x" are followed
    // by nine spaces.
    EXPECT_EQ(text_of(cell({num_array({1, 2, 3}, {1, 3}), Value::from_str("x")}, 2, 1)),
              "    [1x3 double]\n    \"x\"         ");
    EXPECT_EQ(text_of(cell({Value(1.0), chars("abc"), Value(2.0), Value(true)}, 2, 2)),
              "    [1]  'abc'\n    [2]  [1]  ");
    EXPECT_EQ(text_of(Value(*make_cell_array_handles({}, {0, 0}))), "0x0 cell");
    // Past two dimensions the text is the size alone, so the default handles used as elements do
    // not show in it.
    EXPECT_EQ(text_of(Value(*make_cell_array({GcPtr(), GcPtr()}, {1, 1, 2}))), "1x1x2 cell");

    // Numbers and sizes go in square brackets, text in quotes with the inner quote doubled. An
    // empty tensor or logical array is [] whatever its shape, but an empty string array keeps its
    // size, without brackets.
    const struct {
        const char* label;
        Value v;
        std::string summary;
    } cases[] = {
        {"int", Value(IntValue::i32(7)), "[7]"},
        {"num", Value(kPi), "[3.1416]"},
        {"complex", Value::complex(1, 2), "[1+2i]"},
        {"bool", Value(true), "[1]"},
        {"logical empty", logical({}, {0, 0}), "[]"},
        {"logical one", logical({0}, {1, 1}), "[0]"},
        {"logical many", logical({1, 0, 1, 1}, {2, 2}), "[2x2 logical]"},
        {"string", Value::from_str("a\"b"), "\"a\"\"b\""},
        {"string array one", strings({"x"}, {1, 1}), "\"x\""},
        {"string array none", strings({}, {0, 0}), "0x0 string"},
        {"string array many", strings({"x", "y"}, {1, 2}), "[1x2 string]"},
        {"char empty", chars(""), "''"},
        {"char row", chars("it's"), "'it''s'"},
        {"char matrix", char_rows(U"abcdefghijkl", 3, 4), "[3x4 char]"},
        {"tensor empty", num_array({}, {0, 3}), "[]"},
        {"tensor one", num_array({2.5}, {1, 1}), "[2.5000]"},
        {"tensor many", num_array({1, 2, 3}, {3}), "[1x3 double]"},
        {"complex tensor one", complex_array({{0, -1}}, {1, 1}), "[-1i]"},
        {"complex tensor many", complex_array({{1, 1}, {2, 2}}, {2, 1}), "[2x1 complex double]"},
        {"cell", cell({Value(1.0), Value(2.0)}, 1, 2), "[1x2 cell]"},
        {"struct", fields({}), "[1x1 struct]"},
        {"datetime object", object("datetime"), "datetime(props=0)"},
        {"handle", Value(FunctionHandle{"sin"}), "@sin"},
    };
    for (const auto& c : cases) EXPECT_EQ(cell_element_summary(c.v), c.summary) << c.label;
}

// Field values follow rules close to the cell summaries but not equal to them: a scalar tensor is
// 4 rather than [4], and a cell is 1x3 cell without brackets.
TEST(DisplayLinesTest, StructFields) {
    EXPECT_EQ(text_of(fields({{"a", Value(1.0)}, {"b", chars("hi")}})), "    a: 1\n    b: 'hi'");
    EXPECT_EQ(text_of(fields({})), "struct with no fields.");
    const struct {
        const char* label;
        Value v;
        std::string line;
    } cases[] = {
        {"matrix", num_array({1, 2, 3, 4}, {2, 2}), "[2x2 double]"},
        {"scalar tensor", num_array({4}, {1, 1}), "4"},
        {"empty tensor", num_array({}, {0, 0}), "[]"},
        {"struct", fields({{"x", Value(1.0)}}), "[1x1 struct]"},
        {"cell", cell({Value(1.0), Value(2.0), Value(3.0)}, 1, 3), "1x3 cell"},
        {"string", Value::from_str("s"), "\"s\""},
        {"string array none", strings({}, {0, 1}), "0x1 string array"},
        {"string array many", strings({"a", "b"}, {2, 1}), "[2x1 string]"},
        {"logical one", logical({1}, {1, 1}), "1"},
        {"logical many", logical({1, 0}, {1, 2}), "[1x2 logical]"},
        {"empty char", chars(""), "''"},
        {"complex many", complex_array({{1, 1}, {1, 1}}, {1, 2}), "[1x2 complex double]"},
        {"function handle", Value(FunctionHandle{"f"}), "@f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(fields({{"f", c.v}})), "    f: " + c.line) << c.label;
    // A char matrix is the field value here that spans lines. Its second row starts after eight
    // spaces, one column past the first row's opening quote.
    EXPECT_EQ(text_of(fields({{"c", char_rows(U"abcdef", 2, 3)}, {"d", Value(2.0)}})),
              "    c: 'abc'\n        'def'\n    d: 2");
    // Nested rows are quoted one by one, so the row ab' becomes 'ab''' once its own quote is
    // doubled.
    EXPECT_EQ(format_value_lines(char_rows(U"ab'cd'", 2, 3), true), (std::vector<std::string>{"'ab'''", "'cd'''"}));
}

// Stands in for the callback that knows the object classes. The answers differ by place, so the
// result shows which place was passed, and the top-level one has two lines to show that line
// breaks survive.
std::optional<std::string> fake_object_text(const Value& v, ObjectPlace place) {
    if (v.as<ObjectInstance>().class_name == "duration") return std::nullopt;  // stands for a failure
    return place == ObjectPlace::TopLevel ? "1-Jan-2000\n2-Jan-2000" : "[1x2 datetime]";
}

TEST(DisplayLinesTest, ObjectsAndOtherKinds) {
    const Value dt = object("datetime");
    EXPECT_EQ(format_value_text(dt, fake_object_text), "1-Jan-2000\n2-Jan-2000");
    EXPECT_EQ(format_value_text(fields({{"t", dt}}), fake_object_text), "    t: [1x2 datetime]");
    // Cell elements never reach the callback, since their summary function takes none; the
    // object's display text appears instead.
    EXPECT_EQ(format_value_text(cell({dt}, 1, 1), fake_object_text), "    datetime(props=0)");
    // The callback returns nullopt for this class, which selects the display text rather than an
    // empty line.
    EXPECT_EQ(format_value_text(object("duration"), fake_object_text), "duration(props=0)");
    EXPECT_EQ(format_value_text(dt), "datetime(props=0)");
    EXPECT_EQ(text_of(object("Point")), "Point(props=0)");
    EXPECT_EQ(text_of(Value(FunctionHandle{"sin"})), "@sin");
    EXPECT_EQ(text_of(Value(ClassRef{"Point"})), "<class Point>");
}

// Page indices are 0-based on input and 1-based in the text, so {0, 2} reads [1,3].
TEST(DisplayLinesTest, SizeTextsAndPageHeaders) {
    EXPECT_EQ(normalize_shape_2d(Shape{}), (Shape{1, 1}));
    EXPECT_EQ(normalize_shape_2d(Shape{4}), (Shape{1, 4}));
    EXPECT_EQ(normalize_shape_2d(Shape{2, 2, 1}), (Shape{2, 2, 1}));
    EXPECT_EQ(shape_text(Shape{}), "0x0");
    EXPECT_EQ(shape_text(Shape{2, 3, 4}), "2x3x4");
    EXPECT_EQ(shape_text_by(Shape{0, 3}), "0-by-3");
    EXPECT_EQ(shape_text_by(Shape{}), "0-by-0");
    EXPECT_EQ(page_header(Shape{1}), "(:,:,2) =");
    EXPECT_EQ(page_header(Shape{0, 2}), "(:,:,[1,3]) =");
    EXPECT_EQ(text_lines(""), std::vector<std::string>{""});
    // The final line feed ends the one empty line and opens no second, which makes this result
    // equal to that of an empty text.
    EXPECT_EQ(text_lines("\n"), std::vector<std::string>{""});
    EXPECT_EQ(text_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    // Just one carriage return belongs to the line end; the one before it stays in the line.
    EXPECT_EQ(text_lines("a\r\r\n"), std::vector<std::string>{"a\r"});
}

}  // namespace
}  // namespace marvex_builtins::display_lines_test
