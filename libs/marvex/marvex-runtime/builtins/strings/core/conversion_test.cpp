// char, strings, string, compose and sprintf by name.
#include "marvex/marvex-runtime/builtins/common/datetime_values.hpp"
#include "marvex/marvex-runtime/builtins/common/duration_values.hpp"
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

Value empty_chars() {
    return char_block(0, 0, U"");
}

TEST(CharTest, RowsPaddingAndErrors) {
    const std::string cp = "Marvex:char:InvalidCodePoint";
    const std::string bad = "Marvex:char:InvalidInput";
    expect_calls(
        "char",
        {
            {"no argument", {}, empty_chars()},
            {"empty text", {empty_chars()}, empty_chars()},
            {"1x0 row is one empty row", {char_block(1, 0, U"")}, char_block(1, 0, U"")},
            {"no rows at all", {filled({0, 3}, 0)}, empty_chars()},
            {"empty argument adds nothing", {chars("a"), empty_chars(), chars("bcd")}, char_rows({U"a  ", U"bcd"})},
            {"empty string is a blank row", {str(""), str("bcd")}, char_rows({U"   ", U"bcd"})},
            {"codes", {row({72, 105})}, chars("Hi")},
            {"column of codes", {tensor({2, 1}, {72, 105})}, char_rows({U"H", U"i"})},
            {"near integer", {num(65.0000000001)}, chars("A")},
            {"true", {Value(true)}, char_block(1, 1, U"\u0001")},
            {"2-D with trailing 1", {filled({2, 3, 1}, 0)}, char_block(2, 3, std::u32string(6, U'\0'))},
            {"string array", {strs({1, 2}, {"a", "bcd"})}, char_rows({U"a  ", U"bcd"})},
            {"2x2 string array column-major",
             {strs({2, 2}, {"a", "c", "b", "d"})},
             char_rows({U"a", U"c", U"b", U"d"})},
            {"2x2 cell row by row",
             {cell_of({2, 2}, {chars("a"), chars("b"), chars("c"), chars("d")})},
             char_rows({U"a", U"b", U"c", U"d"})},
            {"cell of text and code", {cell_of({1, 2}, {chars("ab"), num(72)})}, char_rows({U"ab", U"H "})},
            {"cell with empty element", {cell_of({1, 2}, {chars(""), chars("x")})}, char_rows({U" ", U"x"})},
            {"missing string is text", {str("<missing>")}, chars("<missing>")},
            {"65.5", {num(65.5)}, Failure{"char: numeric inputs must be integers in the Unicode range (got 65.5)", cp}},
            {"-0.4", {num(-0.4)}, Failure{"char: numeric inputs must be integers in the Unicode range (got -0.4)", cp}},
            {"-65", {num(-65)}, Failure{"char: negative code points are invalid (got -65)", cp}},
            {"1114112", {num(1114112)}, Failure{"char: code point 1114112 exceeds Unicode range", cp}},
            {"1e30", {num(1e30)}, Failure{"char: code point 18446744073709551615 exceeds Unicode range", cp}},
            {"surrogate", {num(55296)}, Failure{"char: invalid code point 55296", cp}},
            {"NaN", {num(kNaN)}, Failure{"char: numeric inputs must be finite", cp}},
            {"int8(-1)", {Value(IntValue::i8(-1))}, Failure{"char: negative code points are invalid (got -1)", cp}},
            {"row by row",
             {tensor({2, 2}, {65, -2, -1, 66})},
             Failure{"char: negative code points are invalid (got -1)", cp}},
            {"3-D", {filled({2, 2, 2}, 65)}, Failure{"char: inputs must be 2-D", "Marvex:char:InvalidDimension"}},
            {"cell of matrix",
             {cell_of({1, 1}, {char_rows({U"ab", U"cd"})})},
             Failure{"char: cell elements must be character vectors or string scalars", bad}},
            {"complex", {Value::complex(1, 2)}, Failure{"char: complex inputs are not supported", bad}},
            {"struct", {a_struct()}, Failure{"char: unsupported input type " + a_struct().fmt_debug(), bad}},
        });
}

TEST(StringsTest, ShapesFillAndErrors) {
    const std::string size_id = "Marvex:strings:InvalidSize";
    auto empties = [](Shape s) { return strs(s, std::vector<std::string>(element_count(s))); };
    expect_calls(
        "strings",
        {
            {"default", {}, empties({1, 1})},
            {"missing", {str("missing")}, strs({1, 1}, {"<missing>"})},
            {"3", {num(3)}, empties({3, 3})},
            {"2, 3", {num(2), num(3)}, empties({2, 3})},
            {"[2 3]", {row({2, 3})}, empties({2, 3})},
            {"2, 3, 1", {num(2), num(3), num(1)}, empties({2, 3, 1})},
            {"[]", {tensor({0, 0}, {})}, empties({0, 0})},
            {"0", {num(0)}, empties({0, 0})},
            {"true", {Value(true)}, empties({1, 1})},
            {"false", {Value(false)}, empties({0, 0})},
            {"like zeros", {chars("like"), filled({2, 5}, 0)}, empties({2, 5})},
            {"like string array", {chars("like"), strs({1, 3}, {"a", "b", "c"})}, empties({1, 3})},
            {"like char", {chars("like"), chars("abcd")}, empties({1, 4})},
            {"like scalar", {chars("like"), num(7)}, empties({1, 1})},
            {"prototype ignored", {num(4), chars("like"), a_struct()}, empties({4, 4})},
            {"keyword after like is the prototype", {chars("like"), chars("missing")}, empties({1, 7})},
            {"last fill wins", {num(2), chars("Missing"), chars("empty")}, empties({2, 2})},
            {"-1", {num(-1)}, Failure{"strings: size inputs must be nonnegative integers", size_id}},
            {"int8(-1)",
             {Value(IntValue::i8(-1))},
             Failure{"strings: size inputs must be nonnegative integers", size_id}},
            {"-0.5", {num(-0.5)}, Failure{"strings: size inputs must be integers", size_id}},
            {"2.5", {num(2.5)}, Failure{"strings: size inputs must be integers", size_id}},
            {"Inf", {num(kInf)}, Failure{"strings: size inputs must be finite", size_id}},
            {"matrix", {filled({2, 2}, 1)}, Failure{"strings: size vector must be a row or column vector", size_id}},
            {"vector among several", {num(2), row({3, 4})}, Failure{"strings: size inputs must be scalar", size_id}},
            {"text", {chars("abc")}, Failure{"strings: size arguments must be numeric scalars or vectors", size_id}},
            {"cell",
             {cell_of({1, 1}, {num(2)})},
             Failure{"strings: size arguments must be numeric scalars or vectors", size_id}},
            {"1e20",
             {num(1e20)},
             Failure{"strings: requested dimension exceeds platform limits", "Marvex:strings:SizeOverflow"}},
            {"1e10",
             {num(1e10)},
             Failure{"strings: requested size exceeds platform limits", "Marvex:strings:SizeOverflow"}},
            {"like struct",
             {chars("like"), a_struct()},
             Failure{"strings: size arguments must be numeric scalars or vectors", size_id}},
            {"like alone",
             {chars("like")},
             Failure{"strings: expected prototype after 'like'", "Marvex:strings:LikeMissingPrototype"}},
            {"like twice",
             {chars("like"), num(1), chars("like"), num(2)},
             Failure{"strings: multiple 'like' specifications are not supported", "Marvex:strings:LikeDuplicate"}},
            {"keyword fault first",
             {chars("foo"), chars("like")},
             Failure{"strings: expected prototype after 'like'", "Marvex:strings:LikeMissingPrototype"}},
        });
}

TEST(StringTest, ConversionOfValues) {
    const std::string id = "Marvex:string:InvalidInput";
    ObjectInstance obj = make_object_instance("Widget");
    expect_calls(
        "string",
        {
            {"0.1", {num(0.1)}, strs({1, 1}, {"0.1"})},
            {"1/3", {num(1.0 / 3)}, strs({1, 1}, {"0." + std::string(16, '3')})},
            {"1e21", {num(1e21)}, strs({1, 1}, {"1" + std::string(21, '0')})},
            {"1e-7", {num(1e-7)}, strs({1, 1}, {"0.0000001"})},
            {"-0", {num(-0.0)}, strs({1, 1}, {"0"})},
            {"-Inf", {num(-kInf)}, strs({1, 1}, {"-Inf"})},
            {"complex", {complex_filled({1, 4}, {3, 4})}, strs({1, 4}, {"3+4i", "3+4i", "3+4i", "3+4i"})},
            {"complex scalars", {Value::complex(0, -2)}, strs({1, 1}, {"-2i"})},
            {"complex NaN part", {Value::complex(1, kNaN)}, strs({1, 1}, {"1+NaNi"})},
            {"int8", {Value(IntValue::i8(-5))}, strs({1, 1}, {"-5"})},
            {"uint64", {Value(IntValue::u64(UINT64_MAX))}, strs({1, 1}, {"18446744073709551615"})},
            {"logical matrix", {flags({2, 2}, {1, 0, 0, 1})}, strs({2, 2}, {"true", "false", "false", "true"})},
            {"3-D", {tensor({1, 2, 2}, {1, 2, 3, 4})}, strs({1, 2, 2}, {"1", "2", "3", "4"})},
            {"char rows", {char_rows({U"ab", U"cd"})}, strs({2, 1}, {"ab", "cd"})},
            {"1x0 char", {char_block(1, 0, U"")}, strs({1, 1}, {""})},
            {"0x0 char", {empty_chars()}, strs({0, 1}, {})},
            {"string array unchanged", {strs({1, 2}, {"a", "b"})}, strs({1, 2}, {"a", "b"})},
            {"cell",
             {cell_of({2, 2}, {num(1), chars("x"), Value(true), str("y")})},
             strs({2, 2}, {"1", "true", "x", "y"})},
            {"cell 1x0 char", {cell_of({1, 1}, {char_block(1, 0, U"")})}, strs({1, 1}, {""})},
            {"cell vector",
             {cell_of({1, 1}, {row({1, 2})})},
             Failure{"string: cell numeric values must be scalar", id}},
            {"nested cell",
             {cell_of({1, 1}, {cell_of({1, 1}, {num(1)})})},
             Failure{"string: unsupported cell element type " + cell_of({1, 1}, {num(1)}).fmt_debug() +
                         "; expected text or scalar values",
                     id}},
            {"cell char matrix",
             {cell_of({1, 1}, {char_rows({U"ab", U"cd"})})},
             Failure{"string: cell character arrays must be row vectors", id}},
            {"cell 0x0 char",
             {cell_of({1, 1}, {empty_chars()})},
             Failure{"string: cell character arrays must be row vectors", id}},
            {"struct", {a_struct()}, Failure{"string: structs are not supported for automatic conversion", id}},
            {"function",
             {Value(FunctionHandle{"sin"})},
             Failure{"string: unsupported conversion for function or exception handles", id}},
            {"object",
             {Value(obj)},
             Failure{"string: unsupported conversion from handle-based objects. Use class-specific formatters.", id}},
            {"no argument", {}, Failure{"expected at least 1 args, got 0", std::nullopt}},
        });
}

TEST(StringTest, EncodingAndFormatForms) {
    const std::string id = "Marvex:string:InvalidInput";
    const std::string mismatch = "string: format data arguments must be scalars or match formatSpec size";
    expect_calls(
        "string",
        {
            {"UTF-8", {chars("abc"), chars("UTF-8")}, strs({1, 1}, {"abc"})},
            {"Utf8 with blanks", {str("abc"), chars(" Utf8 ")}, strs({1, 1}, {"abc"})},
            {"system", {str("abc"), str("system")}, strs({1, 1}, {"abc"})},
            {"UNICODE", {str("abc"), str("UNICODE")}, strs({1, 1}, {"abc"})},
            {"UTF-16",
             {str("abc"), str("UTF-16")},
             Failure{"string: unsupported character encoding 'UTF-16'; only UTF-8 is available", id}},
            {"latin1 trimmed",
             {str("abc"), str(" latin1 ")},
             Failure{"string: unsupported character encoding 'latin1'; only UTF-8 is available", id}},
            {"empty name",
             {str("abc"), str("")},
             Failure{"string: unsupported character encoding ''; only UTF-8 is available", id}},
            {"numeric formatSpec",
             {num(5), str("UTF-8")},
             Failure{"string: formatSpec must be text (string, char, or cellstr)", id}},
            {"space is no flag",
             {str("% d"), str("x")},
             Failure{"string: unsupported character encoding 'x'; only UTF-8 is available", id}},
            {"doubled percent", {str("100%%"), str("UTF-8")}, strs({1, 1}, {"100%%"})},
            {"text then number", {str("abc"), num(5)}, strs({1, 1}, {"abc"})},
            {"cell with encoding", {cell_of({1, 2}, {chars("a"), str("b")}), str("utf-8")}, strs({1, 2}, {"a", "b"})},
            {"cell of numbers",
             {cell_of({1, 2}, {num(1), num(2)}), str("UTF-8")},
             Failure{"string: formatSpec cell elements must be text scalars", id}},
            {"vector data", {str("Value: %d"), row({1, 2, 3})}, strs({1, 3}, {"Value: 1", "Value: 2", "Value: 3"})},
            {"two scalars", {str("%d-%d"), num(1), num(2)}, strs({1, 1}, {"1-2"})},
            {"two formats", {strs({2, 1}, {"A%d", "B%d"}), num(10)}, strs({2, 1}, {"A10", "B10"})},
            {"size mismatch", {strs({1, 2}, {"%d", "%d"}), row({1, 2, 3})}, Failure{mismatch, id}},
            {"empty data", {str("%d"), tensor({0, 0}, {})}, Failure{mismatch, id}},
            {"empty cell formatSpec",
             {cell_of({0, 0}, {}), num(5)},
             Failure{"string: formatSpec must contain at least one element when formatting with data", id}},
            {"empty cell, empty data", {cell_of({0, 0}, {}), tensor({0, 0}, {})}, strs({0, 0}, {})},
            {"logical data", {str("%d"), Value(true)}, strs({1, 1}, {"1"})},
            {"complex data", {str("%s"), Value::complex(3, 4)}, strs({1, 1}, {"3+4i"})},
            {"cell of rows", {str("%s"), cell_of({2, 1}, {chars("ab"), chars("cd")})}, strs({2, 1}, {"ab", "cd"})},
            {"cell vector element",
             {str("%d"), cell_of({1, 1}, {row({1, 2})})},
             Failure{"string: cell format arguments must contain scalar values", id}},
            {"cell string array element",
             {str("%s"), cell_of({1, 1}, {strs({1, 2}, {"a", "b"})})},
             Failure{"string: unsupported cell format argument " + strs({1, 2}, {"a", "b"}).fmt_debug() +
                         "; expected scalar text or numeric values",
                     id}},
            {"struct data", {str("%d"), a_struct()}, Failure{"string: unsupported format argument type", id}},
        });
    auto engine = call("string", {str("%d %d"), num(1)});
    EXPECT_EQ(failure_of(engine).identifier, "Marvex:string:Error");
    EXPECT_EQ(builtin_of(engine), "string");
}

TEST(ComposeTest, FormsAndMessages) {
    const std::string id = "Marvex:string:InvalidInput";
    expect_calls(
        "compose",
        {
            {"string alone", {str("abc")}, strs({1, 1}, {"abc"})},
            {"no formatting without data", {chars("a%db")}, strs({1, 1}, {"a%db"})},
            {"no escapes", {chars("a\\nb")}, strs({1, 1}, {"a\\nb"})},
            {"no escapes with data", {chars("a\\n%d"), num(1)}, strs({1, 1}, {"a\\n1"})},
            {"string array alone",
             {strs({2, 3}, {"a", "b", "c", "d", "e", "f"})},
             strs({2, 3}, {"a", "b", "c", "d", "e", "f"})},
            {"cell alone", {cell_of({1, 2}, {chars("x"), str("y")})}, strs({1, 2}, {"x", "y"})},
            {"char matrix alone", {char_rows({U"ab", U"cd"})}, strs({2, 1}, {"ab", "cd"})},
            {"no rows alone", {char_block(0, 3, U"")}, strs({0, 1}, {})},
            {"number alone", {num(5)}, Failure{"compose: formatSpec must be text (string, char, or cellstr)", id}},
            {"vector data", {str("%d"), row({1, 2, 3})}, strs({1, 3}, {"1", "2", "3"})},
            {"two formats", {strs({2, 1}, {"A%d", "B%d"}), num(10)}, strs({2, 1}, {"A10", "B10"})},
            {"mismatch",
             {strs({1, 2}, {"%d", "%d"}), row({1, 2, 3})},
             Failure{"compose: format data arguments must be scalars or match formatSpec size", id}},
            {"engine message",
             {str("%d %d"), num(1)},
             Failure{"compose: sprintf: not enough input arguments for format specifier", "Marvex:string:Error"}},
            {"no argument", {}, Failure{"expected at least 1 args, got 0", std::nullopt}},
        });
    auto r = call("compose", {strs({1, 2}, {"%d", "%d"}), row({1, 2, 3})});
    EXPECT_EQ(builtin_of(r), "string");
    auto gather = call("compose", {str("%d"), Value(GpuTensorHandle{{1, 1}, 0, 3})});
    EXPECT_EQ(failure_of(gather),
              (Failure{"compose: gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable"}));
}

TEST(SprintfTest, CyclingEscapesAndErrors) {
    const std::string spec_message = "sprintf: formatSpec must be a character row vector or string scalar";
    const Failure bad_spec{spec_message, "Marvex:sprintf:Error"};
    expect_calls(
        "sprintf",
        {
            {"string format", {str("abc")}, chars("abc")},
            {"escape in char", {chars("a\\nb")}, chars("a\nb")},
            {"escape in string", {str("a\\tb")}, chars("a\tb")},
            {"cycling", {chars("%d,"), row({1, 2, 3})}, chars("1,2,3,")},
            {"column-major", {chars("%d"), tensor({2, 2}, {1, 3, 2, 4})}, chars("1324")},
            {"char matrix rows", {chars("%s|"), char_rows({U"ab", U"cd"})}, chars("ab|cd|")},
            {"char row is one text", {chars("%s|"), chars("ab")}, chars("ab|")},
            {"nested cells", {chars("%d"), cell_of({1, 2}, {num(1), cell_of({1, 2}, {num(2), num(3)})})}, chars("123")},
            {"fixed", {chars("%8.3f\\n"), num(3.14159)}, chars("   3.142\n")},
            {"doubled percent", {chars("100%%")}, chars("100%")},
            {"empty row", {char_block(1, 0, U"")}, char_block(1, 0, U"")},
            {"non-ASCII", {chars("%s!"), str(u8(U"\u00E9"))}, char_block(1, 2, U"\u00E9!")},
            {"no conversion with data",
             {chars("abc"), num(1)},
             Failure{"sprintf: formatSpec contains no conversion specifiers but additional arguments were supplied",
                     "Marvex:sprintf:ArgumentMismatch"}},
            {"char matrix format", {char_rows({U"abc", U"def"})}, bad_spec},
            {"string array format", {strs({1, 2}, {"a", "b"})}, bad_spec},
            {"0x0 format", {char_block(0, 0, U"")}, bad_spec},
            {"cell format", {cell_of({1, 1}, {chars("a")})}, bad_spec},
            {"number format", {num(1)}, bad_spec},
            {"struct data",
             {chars("%d"), a_struct()},
             Failure{"sprintf: unsupported argument type", "Marvex:sprintf:Error"}},
            {"bad width",
             {chars("%*d"), num(kNaN), num(1)},
             Failure{"sprintf: width/precision specifier must be finite", "Marvex:sprintf:Error"}},
            {"width bound",
             {chars("%999999999d"), num(1)},
             Failure{"sprintf: width or precision too large", "Marvex:sprintf:Error"}},
            {"no argument", {}, Failure{"expected at least 1 args, got 0", std::nullopt}},
        });
    // Long data: passes run across the windows in which arguments reach the engine.
    std::vector<double> pairs;
    std::string expected;
    for (int i = 0; i < 9000; ++i) {
        pairs.push_back(i % 4);
        pairs.push_back(i);
        const std::string digits = std::to_string(i);
        expected += std::string(static_cast<size_t>(std::max<int>(0, i % 4 - static_cast<int>(digits.size()))), ' ') +
                    digits + ",";
    }
    EXPECT_EQ(*call("sprintf", {chars("%*d,"), row(pairs), num(3), cell_of({1, 1}, {num(7)})}),
              chars(expected + "  7,"));
    // An argument that cannot be flattened is refused before any pass runs.
    EXPECT_EQ(failure_of(call("sprintf", {chars("%q"), num(1), a_struct()})),
              (Failure{"sprintf: unsupported argument type", "Marvex:sprintf:Error"}));
    ThreadFakeProvider provider;
    const Value g(provider.upload(1, {{1, 2}, {1, 2}, false}, {1, 2}));
    EXPECT_EQ(*call("sprintf", {chars("%d;"), g}), chars("1;2;"));
}

TEST(TimeTextTest, DatetimeAndDurationTexts) {
    namespace time = builtins::common::time;
    // Serial day numbers: 2020-01-02 and 2020-01-02 12:00.
    const Value dt = time::make_datetime_object(make_tensor({737792, 737792.5}, {1, 2}).value(), "yyyy-MM-dd HH:mm");
    const Value texts = Value(**time::datetime_to_strings(dt));
    const StringArray& sa = texts.as<StringArray>();
    ASSERT_EQ(sa.data.size(), 2u);
    EXPECT_EQ(*call("string", {dt}), texts);
    const std::u32string first(sa.data[0].begin(), sa.data[0].end()), second(sa.data[1].begin(), sa.data[1].end());
    EXPECT_EQ(*call("char", {dt}), char_rows({first, second}));

    const Value one = time::make_duration_object(make_tensor({90.0 / 86400}, {1, 1}).value(), "hh:mm:ss");
    const Value two = time::make_duration_object(make_tensor({1, 2}, {1, 2}).value(), "hh:mm:ss");
    EXPECT_EQ(*call("string", {cell_of({1, 2}, {one, chars("x")})}), strs({1, 2}, {"00:01:30", "x"}));
    const std::string id = "Marvex:string:InvalidInput";
    expect_calls(
        "string",
        {
            {"cell of duration array",
             {cell_of({1, 1}, {two})},
             Failure{"string: cell duration values must be scalar", id}},
            {"duration as format data", {str("%d"), one}, Failure{"string: unsupported format argument type", id}},
            {"bad Format",
             {time::make_duration_object(make_tensor({1}, {1, 1}).value(), "HH:MM:SS")},
             Failure{"string: invalid input: duration: unsupported Format value 'HH:MM:SS'", id}},
        });
    auto bad = call("char", {time::make_duration_object(make_tensor({kNaN}, {1, 1}).value(), "s")});
    EXPECT_EQ(failure_of(bad), (Failure{"duration: values must be finite", "Marvex:char:InternalError"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
