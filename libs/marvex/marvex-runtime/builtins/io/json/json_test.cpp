// jsondecode and jsonencode by name: value kinds, stacking, options, the writer's text and the errors.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Data is in column-major order: the rows 1,2,3 and 4,5,6 are passed as {1, 4, 2, 5, 3, 6} with
// shape {2, 3}.
Value tensor(std::vector<double> data, Shape shape) {
    return Value(*make_tensor(std::move(data), std::move(shape)));
}
Value logical(std::vector<uint8_t> data, Shape shape) {
    return Value(*make_logical_array(std::move(data), std::move(shape)));
}
// Column-major like tensor, so the rows a,b and c,d are passed as a, c, b, d.
Value strings(std::vector<std::string> data, Shape shape) {
    return Value(*make_string_array(std::move(data), std::move(shape)));
}
// Unlike the array helpers above, the elements are given row by row.
Value cell(std::vector<Value> row_major, uint64_t rows, uint64_t cols) {
    return Value(*make_cell_array_handles_2d(std::move(row_major), rows, cols));
}
// Characters also go row by row: a, b, c, d as 2-by-2 reads "ab" and "cd".
Value char_rows(std::vector<char32_t> data, uint64_t rows, uint64_t cols) {
    return Value(*make_char_array(std::move(data), rows, cols));
}
// The list is taken by value, so its values can be moved into the struct. The order given here
// does not matter to the tests, as fields come out sorted by name.
Value structure(std::vector<std::pair<std::string, Value>> fields) {
    StructValue s = make_struct_value();
    for (auto& [k, v] : fields) s.insert(k, std::move(v));
    return Value(std::move(s));
}
// Both null and [] decode to this 0-by-0 tensor.
Value empty() {
    return tensor({}, {0, 0});
}

// A failed decode is recorded as a test failure and a default Value returned, so the remaining
// checks of the test still run. The error is read only when the expectation fails.
Value decode(std::string_view text) {
    BuiltinResult r = call("jsondecode", {chars(text)});
    EXPECT_TRUE(r) << text << ": " << r.error().message;
    return r ? *r : Value();
}

// The value goes in front of the options to form the argument list. A failure comes back as
// "<error: ...>" text, which lets the tables below expect errors and JSON through one string
// comparison.
std::string encode(Value v, std::vector<Value> options = {}) {
    options.insert(options.begin(), std::move(v));
    BuiltinResult r = call("jsonencode", options);
    if (!r) return "<error: " + r.error().message + ">";
    return r->as<CharArray>().row_text(0);
}

// Names come in the struct's own iteration order, which is what the ordering checks are about.
std::vector<std::string> field_names(const Value& v) {
    std::vector<std::string> names;
    for (const auto& [k, x] : v.as<StructValue>().fields) names.push_back(k);
    return names;
}

TEST(Jsondecode, ValuesAndStacking) {
    // 18446744073709551615 is 2^64 - 1, which a double cannot hold; the nearest double is 2^64.
    // The lower bound, -2^63, is exact.
    const double big = std::ldexp(1.0, 64);
    auto check = [&](std::string_view text, const Value& expected) { EXPECT_EQ(decode(text), expected) << text; };
    check("5", Value(5.0));
    check("true", Value(true));
    check("\"\"", char_rows({}, 1, 0));
    check("\"a\xF0\x9F\x98\x80\"", char_rows({U'a', U'\U0001F600'}, 1, 2));
    check("18446744073709551615", Value(big));
    check("-9223372036854775808", Value(-std::ldexp(1.0, 63)));
    check("null", empty());
    check("[]", empty());
    // A flat array gets a single dimension, {1} here, and is not unwrapped to a scalar;
    // [[1],[2],[3]] gets two, {3, 1}.
    check("[5]", tensor({5}, {1}));
    check("[1,2,3]", tensor({1, 2, 3}, {3}));
    check("[[1],[2],[3]]", tensor({1, 2, 3}, {3, 1}));
    check("[[1,2,3],[4,5,6]]", tensor({1, 4, 2, 5, 3, 6}, {2, 3}));
    check("[[[1,2],[3,4]],[[5,6],[7,8]]]", tensor({1, 5, 3, 7, 2, 6, 4, 8}, {2, 2, 2}));
    check("[true,false]", logical({1, 0}, {2}));
    check("[[true],[false]]", logical({1, 0}, {2, 1}));
    check("[\"a\",\"bc\"]", strings({"a", "bc"}, {2}));
    check("[[\"a\",\"b\"],[\"c\",\"d\"]]", strings({"a", "c", "b", "d"}, {2, 2}));
    // Empty rows stack into a cell with no columns, so [[],[]] is 2-by-0, while a plain [] is the
    // empty tensor.
    check("[[],[]]", cell({}, 2, 0));
    check("[[]]", cell({}, 1, 0));
    check("[1,null,3]", cell({Value(1.0), empty(), Value(3.0)}, 1, 3));
    check("[1,true]", cell({Value(1.0), Value(true)}, 1, 2));
    check("[1,\"a\"]", cell({Value(1.0), chars("a")}, 1, 2));
    check("[[1,\"a\"],[2,\"b\"]]", cell({Value(1.0), chars("a"), Value(2.0), chars("b")}, 2, 2));
    // Rows of unequal length cannot form a grid, so each stays a tensor of its own in a 1-by-2
    // cell. In the next check the lengths agree but the kinds differ, which gives a 2-by-2 cell of
    // single elements.
    check("[[1,2],[3]]", cell({tensor({1, 2}, {2}), tensor({3}, {1})}, 1, 2));
    check("[[1,2],[\"a\",\"b\"]]", cell({Value(1.0), Value(2.0), chars("a"), chars("b")}, 2, 2));
    check("[{\"a\":1},{\"a\":2}]", cell({structure({{"a", Value(1.0)}}), structure({{"a", Value(2.0)}})}, 1, 2));
    check("{}", structure({}));
    check("{\"a\":1,\"a\":2}", structure({{"a", Value(2.0)}}));
    check("{\"my key\":1,\"1x\":2,\"\":3}", structure({{"my key", Value(1.0)}, {"1x", Value(2.0)}, {"", Value(3.0)}}));

    // Names sort by character code, upper case first: B, a, b. A repeated key appears once.
    EXPECT_EQ(field_names(decode("{\"b\":1,\"a\":2,\"B\":3}")), (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(field_names(decode("{\"b\":1,\"a\":2,\"b\":3}")), (std::vector<std::string>{"a", "b"}));
    // One object of 80,000 keys, one of them twice: every key once, with its last value.
    std::string wide = "{";
    // Each entry ends in a comma, so the repeated "k5" can follow directly and close the object.
    for (int i = 0; i < 80000; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    wide += "\"k5\":-5}";
    const Value keys = decode(wide);
    // The text holds 80,001 entries, but k5 is there twice. The size is asserted before the loop
    // looks up and dereferences each key.
    ASSERT_EQ(keys.as<StructValue>().fields.size(), 80000u);
    for (int i = 0; i < 80000; ++i)
        ASSERT_EQ(*keys.as<StructValue>().fields.find("k" + std::to_string(i)), Value(i == 5 ? -5.0 : i));
    // A string scalar and a one-element string array are texts too.
    EXPECT_EQ(*call("jsondecode", {str("[1,2]")}), tensor({1, 2}, {2}));
    EXPECT_EQ(*call("jsondecode", {strings({"7"}, {1, 1})}), Value(7.0));
}

// Arrays whose kind is known only when they close: a run of one kind broken part way, arrays of
// arrays that stack, form rows or neither at every depth, and arrays inside objects.
TEST(Jsondecode, ArraysOfMixedAndNestedElements) {
    auto check = [&](std::string_view text, const Value& expected) { EXPECT_EQ(decode(text), expected) << text; };
    const Value s1 = structure({{"a", Value(1.0)}});
    // The run of numbers breaks at the object, and the numbers already read must come back as
    // separate cell elements.
    check("[1,2,{\"a\":1}]", cell({Value(1.0), Value(2.0), s1}, 1, 3));
    check("[\"a\",\"b\",3]", cell({chars("a"), chars("b"), Value(3.0)}, 1, 3));
    check("[true,null]", cell({Value(true), empty()}, 1, 2));
    // The rows have lengths 1 and 0, so they form no grid; here the inner [] becomes the 0-by-0
    // tensor, whichever side it stands on.
    check("[[1],[]]", cell({tensor({1}, {1}), empty()}, 1, 2));
    check("[[],[1]]", cell({empty(), tensor({1}, {1})}, 1, 2));
    check("[[1,2],[3,{\"a\":1}]]", cell({Value(1.0), Value(2.0), Value(3.0), s1}, 2, 2));
    check("[[1,[2]],[3,[4]]]", cell({Value(1.0), tensor({2}, {1}), Value(3.0), tensor({4}, {1})}, 2, 2));
    check("[[\"a\",\"b\"],[\"c\",1]]", cell({chars("a"), chars("b"), chars("c"), Value(1.0)}, 2, 2));
    // Rows whose elements are stacked arrays of their own.
    check("[[[1,2],[3,4]],[[5,6],\"x\"]]",
          cell({tensor({1, 2}, {2}), tensor({3, 4}, {2}), tensor({5, 6}, {2}), chars("x")}, 2, 2));
    // The first row would stack to 2-by-1 and the second to 2-by-2. These shapes differ, so the
    // result is a 2-by-2 cell whose elements are the innermost arrays.
    check("[[[1],[2]],[[1,2],[3,4]]]",
          cell({tensor({1}, {1}), tensor({2}, {1}), tensor({1, 2}, {2}), tensor({3, 4}, {2})}, 2, 2));
    // Equal shapes stack at every depth, and the innermost length of one stays as the third
    // dimension, {2, 2, 1}.
    check("[[[true],[false]],[[false],[true]]]", logical({1, 0, 0, 1}, {2, 2, 1}));
    // Rows inside rows, and rows as one element of a cell.
    const Value r1 = cell({Value(1.0), chars("a"), Value(2.0), chars("b")}, 2, 2);
    // Beside the 5, the inner array is one element and keeps its own 2-by-2 cell form.
    check("[[[1,\"a\"],[2,\"b\"]],5]", cell({r1, Value(5.0)}, 1, 2));
    // The same inner array beside another of its length is split instead: each of its rows becomes
    // a 1-by-2 cell inside a 2-by-2 outer cell.
    check("[[[1,\"a\"],[2,\"b\"]],[[3,\"c\"],[4,\"d\"]]]",
          cell({cell({Value(1.0), chars("a")}, 1, 2), cell({Value(2.0), chars("b")}, 1, 2),
                cell({Value(3.0), chars("c")}, 1, 2), cell({Value(4.0), chars("d")}, 1, 2)},
               2, 2));
    check("{\"m\":[[1,2],[3,4]],\"s\":[\"x\"],\"c\":[[1,\"a\"],[2,\"b\"]]}",
          structure({{"c", r1}, {"m", tensor({1, 3, 2, 4}, {2, 2})}, {"s", strings({"x"}, {1})}}));
    // Sorting and the last-value rule for repeated keys hold inside nested objects too, and an
    // array of one object is a 1-by-1 cell, not the bare struct.
    const Value nested = decode("{\"b\":{\"y\":1,\"x\":2},\"a\":[{\"k\":1,\"k\":2}]}");
    EXPECT_EQ(field_names(nested), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(field_names(nested.as<StructValue>().fields.find("b")->clone()), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(*nested.as<StructValue>().fields.find("a"), cell({structure({{"k", Value(2.0)}})}, 1, 1));
}

TEST(Jsondecode, ParseErrorsNameTheFailureAndItsPosition) {
    // The nesting limit lies between these two: 127 open brackets parse, and the 128th fails at
    // its own column, 128.
    const std::string deep_ok = std::string(127, '[') + "1" + std::string(127, ']');
    const std::string too_deep = std::string(128, '[') + "1" + std::string(128, ']');
    // String scalars, which may hold invalid UTF-8 (char arrays cannot).
    auto check = [&](std::string_view text, const std::string& description) {
        BuiltinResult r = call("jsondecode", {str(text)});
        ASSERT_FALSE(r) << text;
        // The parser's description appears in parentheses in the message and alone in the cause,
        // and no identifier is set.
        EXPECT_EQ(r.error().message, "jsondecode: invalid JSON text (" + description + ")") << text;
        EXPECT_EQ(r.error().context.builtin, "jsondecode");
        EXPECT_FALSE(r.error().identifier);
        ASSERT_TRUE(r.error().cause());
        EXPECT_EQ(r.error().cause()->display(), description);
    };
    // Lines and columns count from 1, but an empty text ends at column 0, before any character.
    check("", "EOF while parsing a value at line 1 column 0");
    check("[1,2,]", "trailing comma at line 1 column 6");
    check("{\"a\":1,}", "trailing comma at line 1 column 8");
    check("{} x", "trailing characters at line 1 column 4");
    check("NaN", "expected value at line 1 column 1");
    check("Infinity", "expected value at line 1 column 1");
    check("// c\n1", "expected value at line 1 column 1");
    check("\xEF\xBB\xBF{}", "expected value at line 1 column 1");
    check("['a']", "expected value at line 1 column 2");
    check("1e400", "number out of range at line 1 column 5");
    check("[\"\xFF\"]", "invalid unicode code point at line 1 column 3");
    // The column restarts after the newline: in "  tru]" the bracket that breaks the word is
    // character 6.
    check("[\"\xC3\xA9\xC3\xA9\",\n  tru]", "expected ident at line 2 column 6");
    // Columns count characters, not bytes: the 1 is the seventh character but the ninth byte, as
    // each accented letter takes two.
    check("[\"\xC3\xA9\xC3\xA9\" 1]", "expected `,` or `]` at line 1 column 7");
    check("{\"a\" 1}", "expected `:` at line 1 column 6");
    check("{1:2}", "key must be a string at line 1 column 2");
    check("\"\\x\"", "invalid escape at line 1 column 3");
    // The column is that of the last hex digit, after the quote and the six characters of the
    // escape.
    check("\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7");
    check("\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3");
    check("[1", "EOF while parsing a list at line 1 column 2");
    check("{\"a\":1", "EOF while parsing an object at line 1 column 6");
    check("\"ab", "EOF while parsing a string at line 1 column 3");
    check(too_deep, "recursion limit exceeded at line 1 column 128");
    EXPECT_TRUE(call("jsondecode", {chars(deep_ok)}));
    // A char array with no rows counts as empty text, even with five columns.
    EXPECT_EQ(failure_of(call("jsondecode", {Value(*make_char_array({}, 0, 5))})).message,
              "jsondecode: invalid JSON text (EOF while parsing a value at line 1 column 0)");
}

TEST(Jsondecode, ArgumentErrors) {
    // One message covers every argument of the wrong kind; a cell holding a single text is not
    // unwrapped.
    const std::string kind = "jsondecode: JSON text must be a character vector or string scalar";
    EXPECT_EQ(failure_of(call("jsondecode", {char_rows({U'a', U'b', U'c', U'd', U'e', U'f'}, 2, 3)})),
              (Failure{kind, {}}));
    EXPECT_EQ(failure_of(call("jsondecode", {Value(1.0)})), (Failure{kind, {}}));
    EXPECT_EQ(failure_of(call("jsondecode", {cell({chars("1")}, 1, 1)})), (Failure{kind, {}}));
    EXPECT_EQ(failure_of(call("jsondecode", {strings({"1", "2"}, {1, 2})})), (Failure{kind, {}}));
    // A wrong argument count is reported without the "jsondecode: " prefix.
    EXPECT_EQ(failure_of(call("jsondecode", {})), (Failure{"expected 1 args, got 0", {}}));
    EXPECT_EQ(failure_of(call("jsondecode", {chars("1"), chars("2")})), (Failure{"expected 1 args, got 2", {}}));
}

TEST(Jsonencode, ValueKinds) {
    auto check = [&](const Value& value, std::string_view text) {
        EXPECT_EQ(encode(value), text) << value.fmt_debug();
    };
    check(Value(5.0), "5");
    check(Value(IntValue::i8(-3)), "-3");
    // The 64-bit extremes must be written as integers: by way of a double, UINT64_MAX would end in
    // 616 instead of 615.
    check(Value(IntValue::u64(UINT64_MAX)), "18446744073709551615");
    check(Value(IntValue::i64(INT64_MIN)), "-9223372036854775808");
    check(Value(true), "true");
    check(tensor({1, 2, 3}, {1, 3}), "[1,2,3]");
    // Row and column vectors give the same text, so encoding does not keep their orientation. A
    // 1-by-1-by-3 array also becomes a flat list.
    check(tensor({1, 2, 3}, {3, 1}), "[1,2,3]");
    check(tensor({1, 3, 2, 4}, {2, 2}), "[[1,2],[3,4]]");
    check(tensor({1, 2, 3}, {1, 1, 3}), "[1,2,3]");
    // The outermost brackets follow the first dimension. The first pair is 1 and 7 because, in
    // column-major order, the second page starts six elements after the first.
    check(tensor({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {2, 3, 2}), "[[[1,7],[3,9],[5,11]],[[2,8],[4,10],[6,12]]]");
    check(tensor({7}, {1, 1}), "7");
    check(empty(), "[]");
    check(tensor({}, {0, 3}), "[]");
    // By default NaN and the infinities are written as null.
    check(Value(kNaN), "null");
    check(tensor({1, NAN, INFINITY}, {1, 3}), "[1,null,null]");
    check(Value::complex(1, 2), "{\"real\":1,\"imag\":2}");
    check(Value(*make_complex_tensor({{1, 2}, {3, 0}}, {1, 2})), "[{\"real\":1,\"imag\":2},{\"real\":3,\"imag\":0}]");
    check(logical({1, 0, 1}, {1, 3}), "[true,false,true]");
    check(logical({1}, {1, 1}), "true");
    check(logical({}, {0, 0}), "[]");
    check(chars("abc"), "\"abc\"");
    // The number of rows decides for empty char arrays: none gives [], one gives an empty string,
    // and three give a list of three.
    check(char_rows({}, 0, 0), "[]");
    check(char_rows({}, 1, 0), "\"\"");
    check(char_rows({U'a', U'b', U'c', U'd'}, 2, 2), "[\"ab\",\"cd\"]");
    check(char_rows({}, 3, 0), "[\"\",\"\",\"\"]");
    check(str("x"), "\"x\"");
    check(strings({"a", "b"}, {1, 2}), "[\"a\",\"b\"]");
    check(strings({}, {0, 0}), "[]");
    check(cell({}, 0, 0), "[]");
    // A 1-by-1 cell keeps its brackets, while a 1-by-1 tensor is written as a bare scalar.
    check(cell({Value(1.0)}, 1, 1), "[1]");
    check(cell({Value(1.0), chars("a")}, 1, 2), "[1,\"a\"]");
    check(cell({Value(1.0), chars("a")}, 2, 1), "[1,\"a\"]");
    check(cell({Value(1.0), Value(2.0), Value(3.0), Value(4.0)}, 2, 2), "[[1,2],[3,4]]");
    check(structure({{"b", Value(1.0)}, {"a", Value(2.0)}}), "{\"a\":2,\"b\":1}");
    check(structure({{"a", Value(1.0)}, {"B", Value(2.0)}}), "{\"B\":2,\"a\":1}");
    check(structure({}), "{}");
    check(structure({{"q\"k", chars("x")}}), "{\"q\\\"k\":\"x\"}");

    // Object properties are written like struct fields, in name order: y is inserted first but x
    // comes out first.
    ObjectInstance obj = make_object_instance("Point");
    obj.properties.insert("y", Value(2.0));
    obj.properties.insert("x", Value(1.0));
    EXPECT_EQ(encode(Value(obj)), "{\"x\":1,\"y\":2}");

    const std::string unsupported =
        "<error: jsonencode: unsupported input type; expected numeric, logical, string, struct, cell, or object data>";
    EXPECT_EQ(encode(Value(FunctionHandle{"sin"})), unsupported);
    EXPECT_EQ(encode(Value(MException{"a:b", "m", {}})), unsupported);
    // An element that cannot be written fails the whole call, with the same message as at the top
    // level.
    EXPECT_EQ(encode(cell({Value(FunctionHandle{"sin"})}, 1, 1)), unsupported);
}

TEST(Jsonencode, NumbersAndEscapes) {
    auto check = [&](double x, std::string_view text) { EXPECT_EQ(encode(Value(x)), text); };
    check(0.1, "0.1");
    check(1.0 / 3, "0.3333333333333333");
    // Numbers are written without an exponent, however small or large.
    check(1e-7, "0.0000001");
    check(3.0, "3");
    check(-0.0, "-0");
    check(-2.5, "-2.5");
    check(1e21, "1000000000000000000000");
    // No double equals 1e23, and the text gives the exact value of the nearest one.
    check(1e23, "99999999999999991611392");
    // The literal is 2^53 + 1, which rounds to 2^53 before it is encoded.
    check(9007199254740993.0, "9007199254740992");
    // A subnormal keeps its place value: the digit 2 stands at the 320th decimal, after 319 zeros.
    check(2.5e-320, "0." + std::string(319, '0') + "25");
    const std::string e300 = encode(Value(1e300));
    // Length, leading digits and the value read back are checked instead of spelling out all 301
    // digits.
    EXPECT_EQ(e300.size(), 301u);
    EXPECT_EQ(e300.substr(0, 17), "10000000000000000");
    EXPECT_EQ(std::strtod(e300.c_str(), nullptr), 1e300) << "the digits read back as the same double";

    // Only quotes, backslashes and control characters below 0x20 are escaped, with upper-case hex
    // digits; the slash, 0x7F and non-ASCII text pass through unchanged.
    EXPECT_EQ(encode(str("t\tn\nq\"b\\ s/ \x01\x1B\x7F \xC3\xA9\xF0\x9F\x98\x80")),
              "\"t\\tn\\nq\\\"b\\\\ s/ \\u0001\\u001B\x7F \xC3\xA9\xF0\x9F\x98\x80\"");
    // The characters are listed singly because a plain string literal would end at the null.
    EXPECT_EQ(encode(char_rows({U'\0', U'\x1F', U'\b', U'\f', U'\r'}, 1, 5)), "\"\\u0000\\u001F\\b\\f\\r\"");
}

TEST(Jsonencode, PrettyPrint) {
    const Value v =
        structure({{"a", Value(1.0)}, {"b", tensor({1, 2}, {1, 2})}, {"c", structure({{"d", Value(true)}})}});
    // Each level indents by four spaces, but an array of plain numbers stays on one line.
    EXPECT_EQ(encode(v, {chars("PrettyPrint"), Value(true)}),
              "{\n    \"a\": 1,\n    \"b\": [1,2],\n    \"c\": {\n        \"d\": true\n    }\n}");
    // Only the innermost rows of a matrix stay on one line; the cell in the next check breaks
    // after each element.
    EXPECT_EQ(encode(tensor({1, 3, 2, 4}, {2, 2}), {chars("PrettyPrint"), Value(true)}), "[\n    [1,2],\n    [3,4]\n]");
    EXPECT_EQ(encode(cell({Value(1.0), structure({{"a", Value(1.0)}})}, 1, 2), {chars("PrettyPrint"), Value(true)}),
              "[\n    1,\n    {\n        \"a\": 1\n    }\n]");
    // Empty containers stay closed, with no line break inside.
    EXPECT_EQ(encode(cell({}, 0, 0), {chars("PrettyPrint"), Value(true)}), "[]");
    EXPECT_EQ(encode(structure({}), {chars("PrettyPrint"), Value(true)}), "{}");
    EXPECT_EQ(encode(structure({{"a", Value(1.0)}, {"b", chars("x")}})), "{\"a\":1,\"b\":\"x\"}");
}

TEST(Jsonencode, Options) {
    const Value nan = Value(kNaN);
    const std::string inf_nan = "<error: jsonencode: ConvertInfAndNaN must be true to encode NaN or Inf values>";
    const std::string bad_value = "<error: jsonencode: option value must be scalar logical or numeric>";
    // This value prints differently with and without PrettyPrint, so each accepted spelling of the
    // option shows in the text.
    const Value pretty_target = cell({Value(1.0), structure({})}, 1, 2);
    const std::string pretty = "[\n    1,\n    {}\n]";
    auto check = [&](const Value& value, std::initializer_list<Value> options, std::string_view text) {
        EXPECT_EQ(encode(value, options), text) << options.size();
    };
    check(nan, {chars("ConvertInfAndNaN"), Value(false)}, inf_nan);
    check(tensor({1, NAN}, {1, 2}), {str("convertinfandnan"), Value(0.0)}, inf_nan);
    // Options apply in order and the last one wins: off followed by on writes null again.
    check(nan, {chars("ConvertInfAndNaN"), chars("off"), chars("ConvertInfAndNaN"), chars("on")}, "null");
    // Option names and words such as "yes" and "On" ignore case, and blanks around the word are
    // trimmed.
    check(pretty_target, {chars("PRETTYPRINT"), chars("yes")}, pretty);
    check(pretty_target, {chars("PrettyPrint"), str(" On ")}, pretty);
    check(pretty_target, {chars("PrettyPrint"), Value(IntValue::u8(1))}, pretty);
    check(pretty_target, {chars("PrettyPrint"), tensor({1}, {1, 1})}, pretty);
    check(pretty_target, {structure({{"PrettyPrint", Value(true)}})}, pretty);
    check(pretty_target, {structure({})}, "[1,{}]");
    // Without the bad option this input would encode to "null", so the error can come only from
    // the option. Even a complex value with a zero imaginary part is refused.
    check(nan, {chars("PrettyPrint"), chars("maybe")}, bad_value);
    check(nan, {chars("PrettyPrint"), tensor({1, 1}, {1, 2})}, bad_value);
    check(nan, {chars("PrettyPrint"), Value(kInf)}, bad_value);
    check(nan, {chars("PrettyPrint"), Value::complex(1, 0)}, bad_value);
    // A shortened name is not completed, and the message shows the name in lower case.
    check(nan, {chars("Pretty"), Value(true)}, "<error: jsonencode: unknown option name ('pretty')>");
    check(nan, {structure({{"Indent", Value(true)}})}, "<error: jsonencode: unknown option name ('indent')>");
    // A single extra argument must be an options struct; three extra arguments get the message
    // about pairs instead.
    check(nan, {chars("PrettyPrint")}, "<error: jsonencode: expected name/value pairs or options struct>");
    check(nan, {chars("PrettyPrint"), Value(true), chars("ConvertInfAndNaN")},
          "<error: jsonencode: name/value pairs must come in pairs>");
    check(nan, {Value(5.0), Value(true)}, "<error: jsonencode: option names must be character vectors or strings>");
    EXPECT_EQ(failure_of(call("jsonencode", {})), (Failure{"expected at least 1 args, got 0", {}}));
    BuiltinResult r = call("jsonencode", {Value(FunctionHandle{"f"})});
    EXPECT_EQ(r.error().context.builtin, "jsonencode");
}

// Every kind that decoding produces encodes back to text that decodes to the same value.
TEST(Json, DecodeOfEncodeRoundTrips) {
    // The shapes are those that decoding produces, or the comparison would fail: [1,2] decodes to
    // the one-dimensional {2}, so the inner tensor uses {2} and not {1, 2}. NaN and integer kinds
    // would not return unchanged, since NaN becomes null and numbers decode to doubles.
    const Value values[] = {
        Value(2.5),
        Value(true),
        chars("h\xC3\xA9llo \"q\" \\ \t"),
        tensor({1, 4, 2, 5, 3, 6}, {2, 3}),
        tensor({1, 5, 3, 7, 2, 6, 4, 8}, {2, 2, 2}),
        logical({1, 0, 0, 1}, {2, 2}),
        strings({"a", "c", "b", "d"}, {2, 2}),
        cell({Value(1.0), chars("a"), Value(2.0), chars("b")}, 2, 2),
        cell({tensor({1, 2}, {2}), structure({{"k", Value(false)}})}, 1, 2),
        structure({{"B", Value(1.0)}, {"a", structure({{"x", tensor({0.1, 1e-300, 1e300}, {3})}})}}),
        empty(),
    };
    for (const Value& v : values) {
        // Both layouts must decode alike, so the added line breaks and indents cannot change a
        // value.
        for (bool pretty : {false, true}) {
            const std::string text = encode(v, {chars("PrettyPrint"), Value(pretty)});
            EXPECT_EQ(decode(text), v) << text;
        }
    }
}

}  // namespace
}  // namespace marvex_runtime::testing
