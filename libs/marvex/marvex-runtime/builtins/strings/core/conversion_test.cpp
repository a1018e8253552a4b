// char, strings, string, compose and sprintf by name.
#include "marvex/marvex-runtime/builtins/common/datetime_values.hpp"
#include "marvex/marvex-runtime/builtins/common/duration_values.hpp"
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Checks by name the builtins that turn values into char arrays, string arrays or formatted text,
// comparing whole results or exact failure messages and identifiers. Several cases come in pairs
// that differ in one detail, such as 1x0 against 0x0 text or a cell against a string array, so the
// expected values make sense when read together. Tensors and string arrays are listed column by
// column, cells row by row. Most tests use plain host values; the last ones also cover device
// tensors, datetimes and durations. This helper builds the 0x0 char array, which has no rows at
// all.
Value empty_chars() {
    return char_block(0, 0, U"");
}

TEST(CharTest, RowsPaddingAndErrors) {
    const char* const cp = "Marvex:char:InvalidCodePoint";
    const char* const bad = "Marvex:char:InvalidInput";
    expect_call("no argument", "char", {}, empty_chars());
    expect_call("empty text", "char", {empty_chars()}, empty_chars());
    // A 1x0 char is one row of width zero and keeps that shape, while 0x0 has no row. The next
    // case shows that a numeric input without rows also gives 0x0, its three columns being
    // dropped.
    expect_call("1x0 row is one empty row", "char", {char_block(1, 0, U"")}, char_block(1, 0, U""));
    expect_call("no rows at all", "char", {filled({0, 3}, 0)}, empty_chars());
    // The 0x0 argument adds no row, so two rows remain, and "a" is padded to the width of "bcd".
    expect_call("empty argument adds nothing", "char", {chars("a"), empty_chars(), chars("bcd")},
                char_rows({U"a  ", U"bcd"}));
    // An empty string scalar, unlike an empty char array, still takes a row, here three blanks
    // wide.
    expect_call("empty string is a blank row", "char", {str(""), str("bcd")}, char_rows({U"   ", U"bcd"}));
    // Each numeric row becomes one text, so [72 105] gives the single row "Hi". The same codes as
    // a column give two rows of one character.
    expect_call("codes", "char", {row({72, 105})}, chars("Hi"));
    expect_call("column of codes", "char", {tensor({2, 1}, {72, 105})}, char_rows({U"H", U"i"}));
    // A value within a small tolerance of an integer is rounded to it; 65.5 further down is too
    // far away and is refused.
    expect_call("near integer", "char", {num(65.0000000001)}, chars("A"));
    expect_call("true", "char", {Value(true)}, char_block(1, 1, U"\u0001"));
    // A trailing dimension of 1 still counts as 2-D. Code 0 is a valid character and stays in the
    // result.
    expect_call("2-D with trailing 1", "char", {filled({2, 3, 1}, 0)}, char_block(2, 3, std::u32string(6, U'\0')));
    expect_call("string array", "char", {strs({1, 2}, {"a", "bcd"})}, char_rows({U"a  ", U"bcd"}));
    // The array is a, b over c, d, stored by columns, and its rows come out in storage order: a,
    // c, b, d. The cell below has the same layout but is walked row by row, giving a, b, c, d.
    expect_call("2x2 string array column-major", "char", {strs({2, 2}, {"a", "c", "b", "d"})},
                char_rows({U"a", U"c", U"b", U"d"}));
    expect_call("2x2 cell row by row", "char", {cell_of({2, 2}, {chars("a"), chars("b"), chars("c"), chars("d")})},
                char_rows({U"a", U"b", U"c", U"d"}));
    expect_call("cell of text and code", "char", {cell_of({1, 2}, {chars("ab"), num(72)})}, char_rows({U"ab", U"H "}));
    // Inside a cell an empty text keeps its row and is padded, although an empty char array passed
    // directly adds none.
    expect_call("cell with empty element", "char", {cell_of({1, 2}, {chars(""), chars("x")})}, char_rows({U" ", U"x"}));
    expect_call("missing string is text", "char", {str("<missing>")}, chars("<missing>"));
    expect_failure("65.5", "char", {num(65.5)}, "char: numeric inputs must be integers in the Unicode range (got 65.5)",
                   cp);
    // The integer test comes before the sign test, so -0.4 is reported as a non-integer, while -65
    // below is reported as negative.
    expect_failure("-0.4", "char", {num(-0.4)}, "char: numeric inputs must be integers in the Unicode range (got -0.4)",
                   cp);
    expect_failure("-65", "char", {num(-65)}, "char: negative code points are invalid (got -65)", cp);
    // 1114112 is 0x110000, one past the last Unicode code point 0x10FFFF.
    expect_failure("1114112", "char", {num(1114112)}, "char: code point 1114112 exceeds Unicode range", cp);
    // The value is far beyond 64 bits, so the message shows it clamped to the largest unsigned
    // 64-bit number.
    expect_failure("1e30", "char", {num(1e30)}, "char: code point 18446744073709551615 exceeds Unicode range", cp);
    // 55296 is 0xD800, the first surrogate. It lies within the Unicode range but is not a
    // character by itself.
    expect_failure("surrogate", "char", {num(55296)}, "char: invalid code point 55296", cp);
    expect_failure("NaN", "char", {num(kNaN)}, "char: numeric inputs must be finite", cp);
    expect_failure("int8(-1)", "char", {Value(IntValue::i8(-1))}, "char: negative code points are invalid (got -1)",
                   cp);
    // Stored by columns, the matrix has rows 65, -1 and -2, 66. Reading by rows meets -1 first;
    // reading in storage order would report -2.
    expect_failure("row by row", "char", {tensor({2, 2}, {65, -2, -1, 66})},
                   "char: negative code points are invalid (got -1)", cp);
    expect_failure("3-D", "char", {filled({2, 2, 2}, 65)}, "char: inputs must be 2-D", "Marvex:char:InvalidDimension");
    expect_failure("cell of matrix", "char", {cell_of({1, 1}, {char_rows({U"ab", U"cd"})})},
                   "char: cell elements must be character vectors or string scalars", bad);
    expect_failure("complex", "char", {Value::complex(1, 2)}, "char: complex inputs are not supported", bad);
    expect_failure("struct", "char", {a_struct()}, "char: unsupported input type " + a_struct().fmt_debug(), bad);
}

TEST(StringsTest, ShapesFillAndErrors) {
    const char* const size_id = "Marvex:strings:InvalidSize";
    // Builds the expected array of empty strings, sized from the shape so that zero dimensions and
    // 3-D shapes work too.
    auto empties = [](Shape s) { return strs(s, std::vector<std::string>(element_count(s))); };
    expect_call("default", "strings", {}, empties({1, 1}));
    expect_call("missing", "strings", {str("missing")}, strs({1, 1}, {"<missing>"}));
    // One scalar n means n by n, as for 0 and the logical values below. Several scalars give one
    // dimension each, and a trailing 1 is kept.
    expect_call("3", "strings", {num(3)}, empties({3, 3}));
    expect_call("2, 3", "strings", {num(2), num(3)}, empties({2, 3}));
    expect_call("[2 3]", "strings", {row({2, 3})}, empties({2, 3}));
    expect_call("2, 3, 1", "strings", {num(2), num(3), num(1)}, empties({2, 3, 1}));
    expect_call("[]", "strings", {tensor({0, 0}, {})}, empties({0, 0}));
    expect_call("0", "strings", {num(0)}, empties({0, 0}));
    expect_call("true", "strings", {Value(true)}, empties({1, 1}));
    expect_call("false", "strings", {Value(false)}, empties({0, 0}));
    // The prototype supplies just its shape: a 2x5 tensor gives 2x5, the text "abcd" gives 1x4 and
    // a scalar gives 1x1.
    expect_call("like zeros", "strings", {chars("like"), filled({2, 5}, 0)}, empties({2, 5}));
    expect_call("like string array", "strings", {chars("like"), strs({1, 3}, {"a", "b", "c"})}, empties({1, 3}));
    expect_call("like char", "strings", {chars("like"), chars("abcd")}, empties({1, 4}));
    expect_call("like scalar", "strings", {chars("like"), num(7)}, empties({1, 1}));
    // With an explicit size the prototype's shape is not needed, so even a struct passes. Without
    // one, the same struct fails below.
    expect_call("prototype ignored", "strings", {num(4), chars("like"), a_struct()}, empties({4, 4}));
    // The argument right after 'like' is taken as the prototype whatever it spells. "missing" has
    // seven characters, so the result is 1x7 and filled with empty strings.
    expect_call("keyword after like is the prototype", "strings", {chars("like"), chars("missing")}, empties({1, 7}));
    expect_call("last fill wins", "strings", {num(2), chars("Missing"), chars("empty")}, empties({2, 2}));
    expect_failure("-1", "strings", {num(-1)}, "strings: size inputs must be nonnegative integers", size_id);
    expect_failure("int8(-1)", "strings", {Value(IntValue::i8(-1))},
                   "strings: size inputs must be nonnegative integers", size_id);
    // As in char, the integer test precedes the sign test, so -0.5 gets a different message from
    // -1.
    expect_failure("-0.5", "strings", {num(-0.5)}, "strings: size inputs must be integers", size_id);
    expect_failure("2.5", "strings", {num(2.5)}, "strings: size inputs must be integers", size_id);
    expect_failure("Inf", "strings", {num(kInf)}, "strings: size inputs must be finite", size_id);
    expect_failure("matrix", "strings", {filled({2, 2}, 1)}, "strings: size vector must be a row or column vector",
                   size_id);
    // A size vector is accepted only as the sole size argument; next to another size, each one
    // must be a scalar.
    expect_failure("vector among several", "strings", {num(2), row({3, 4})}, "strings: size inputs must be scalar",
                   size_id);
    expect_failure("text", "strings", {chars("abc")}, "strings: size arguments must be numeric scalars or vectors",
                   size_id);
    expect_failure("cell", "strings", {cell_of({1, 1}, {num(2)})},
                   "strings: size arguments must be numeric scalars or vectors", size_id);
    // 1e20 does not fit a 64-bit dimension at all. In the next case 1e10 does fit, but the square
    // shape needs 1e10 times 1e10 elements, and that product is too large.
    expect_failure("1e20", "strings", {num(1e20)}, "strings: requested dimension exceeds platform limits",
                   "Marvex:strings:SizeOverflow");
    expect_failure("1e10", "strings", {num(1e10)}, "strings: requested size exceeds platform limits",
                   "Marvex:strings:SizeOverflow");
    expect_failure("like struct", "strings", {chars("like"), a_struct()},
                   "strings: size arguments must be numeric scalars or vectors", size_id);
    expect_failure("like alone", "strings", {chars("like")}, "strings: expected prototype after 'like'",
                   "Marvex:strings:LikeMissingPrototype");
    expect_failure("like twice", "strings", {chars("like"), num(1), chars("like"), num(2)},
                   "strings: multiple 'like' specifications are not supported", "Marvex:strings:LikeDuplicate");
    // "foo" would be refused as a size, but the dangling 'like' is reported, so keywords are
    // parsed before sizes are judged.
    expect_failure("keyword fault first", "strings", {chars("foo"), chars("like")},
                   "strings: expected prototype after 'like'", "Marvex:strings:LikeMissingPrototype");
}

TEST(StringTest, ConversionOfValues) {
    const char* const id = "Marvex:string:InvalidInput";
    ObjectInstance obj = make_object_instance("Widget");
    expect_call("0.1", "string", {num(0.1)}, strs({1, 1}, {"0.1"}));
    // Numbers print with the fewest digits that read back to the same double, which for 1/3 is
    // sixteen threes.
    expect_call("1/3", "string", {num(1.0 / 3)}, strs({1, 1}, {"0." + std::string(16, '3')}));
    // Large and small magnitudes are written out in full without an exponent, and negative zero
    // loses its sign.
    expect_call("1e21", "string", {num(1e21)}, strs({1, 1}, {"1" + std::string(21, '0')}));
    expect_call("1e-7", "string", {num(1e-7)}, strs({1, 1}, {"0.0000001"}));
    expect_call("-0", "string", {num(-0.0)}, strs({1, 1}, {"0"}));
    expect_call("-Inf", "string", {num(-kInf)}, strs({1, 1}, {"-Inf"}));
    expect_call("complex", "string", {complex_filled({1, 4}, {3, 4})}, strs({1, 4}, {"3+4i", "3+4i", "3+4i", "3+4i"}));
    // A zero real part is left out, giving "-2i". A NaN imaginary part still gets a plus sign and
    // the trailing i.
    expect_call("complex scalars", "string", {Value::complex(0, -2)}, strs({1, 1}, {"-2i"}));
    expect_call("complex NaN part", "string", {Value::complex(1, kNaN)}, strs({1, 1}, {"1+NaNi"}));
    expect_call("int8", "string", {Value(IntValue::i8(-5))}, strs({1, 1}, {"-5"}));
    // This value must not pass through a double, which would round it up to 18446744073709551616.
    expect_call("uint64", "string", {Value(IntValue::u64(UINT64_MAX))}, strs({1, 1}, {"18446744073709551615"}));
    expect_call("logical matrix", "string", {flags({2, 2}, {1, 0, 0, 1})},
                strs({2, 2}, {"true", "false", "false", "true"}));
    expect_call("3-D", "string", {tensor({1, 2, 2}, {1, 2, 3, 4})}, strs({1, 2, 2}, {"1", "2", "3", "4"}));
    expect_call("char rows", "string", {char_rows({U"ab", U"cd"})}, strs({2, 1}, {"ab", "cd"}));
    // One row of width zero is one empty string, while 0x0 has no rows and gives a 0x1 array.
    expect_call("1x0 char", "string", {char_block(1, 0, U"")}, strs({1, 1}, {""}));
    expect_call("0x0 char", "string", {empty_chars()}, strs({0, 1}, {}));
    expect_call("string array unchanged", "string", {strs({1, 2}, {"a", "b"})}, strs({1, 2}, {"a", "b"}));
    // The cell holds 1, x over true, y. The result keeps that layout, and its column-by-column
    // listing is 1, true, x, y.
    expect_call("cell", "string", {cell_of({2, 2}, {num(1), chars("x"), Value(true), str("y")})},
                strs({2, 2}, {"1", "true", "x", "y"}));
    expect_call("cell 1x0 char", "string", {cell_of({1, 1}, {char_block(1, 0, U"")})}, strs({1, 1}, {""}));
    expect_failure("cell vector", "string", {cell_of({1, 1}, {row({1, 2})})},
                   "string: cell numeric values must be scalar", id);
    // The message contains the element's own debug text, so the expectation is built from an equal
    // value instead of a fixed literal.
    expect_failure("nested cell", "string", {cell_of({1, 1}, {cell_of({1, 1}, {num(1)})})},
                   "string: unsupported cell element type " + cell_of({1, 1}, {num(1)}).fmt_debug() +
                       "; expected text or scalar values",
                   id);
    expect_failure("cell char matrix", "string", {cell_of({1, 1}, {char_rows({U"ab", U"cd"})})},
                   "string: cell character arrays must be row vectors", id);
    // A 0x0 char is refused inside a cell, although 1x0 is accepted there and a 0x0 argument
    // passed directly is converted.
    expect_failure("cell 0x0 char", "string", {cell_of({1, 1}, {empty_chars()})},
                   "string: cell character arrays must be row vectors", id);
    expect_failure("struct", "string", {a_struct()}, "string: structs are not supported for automatic conversion", id);
    expect_failure("function", "string", {Value(FunctionHandle{"sin"})},
                   "string: unsupported conversion for function or exception handles", id);
    expect_failure("object", "string", {Value(obj)},
                   "string: unsupported conversion from handle-based objects. Use class-specific formatters.", id);
    expect_failure("no argument", "string", {}, "expected at least 1 args, got 0", nullptr);
}

TEST(StringTest, EncodingAndFormatForms) {
    const char* const id = "Marvex:string:InvalidInput";
    const std::string mismatch = "string: format data arguments must be scalars or match formatSpec size";
    // With two text arguments and no conversion in the first, the second is read as an encoding
    // name. Case and surrounding blanks are ignored, and the failure message for " latin1 " quotes
    // the trimmed name.
    expect_call("UTF-8", "string", {chars("abc"), chars("UTF-8")}, strs({1, 1}, {"abc"}));
    expect_call("Utf8 with blanks", "string", {str("abc"), chars(" Utf8 ")}, strs({1, 1}, {"abc"}));
    expect_call("system", "string", {str("abc"), str("system")}, strs({1, 1}, {"abc"}));
    expect_call("UNICODE", "string", {str("abc"), str("UNICODE")}, strs({1, 1}, {"abc"}));
    expect_failure("UTF-16", "string", {str("abc"), str("UTF-16")},
                   "string: unsupported character encoding 'UTF-16'; only UTF-8 is available", id);
    expect_failure("latin1 trimmed", "string", {str("abc"), str(" latin1 ")},
                   "string: unsupported character encoding 'latin1'; only UTF-8 is available", id);
    expect_failure("empty name", "string", {str("abc"), str("")},
                   "string: unsupported character encoding ''; only UTF-8 is available", id);
    expect_failure("numeric formatSpec", "string", {num(5), str("UTF-8")},
                   "string: formatSpec must be text (string, char, or cellstr)", id);
    // A blank after the percent sign does not form a conversion here, so "% d" is plain text and
    // "x" is taken as an encoding name.
    expect_failure("space is no flag", "string", {str("% d"), str("x")},
                   "string: unsupported character encoding 'x'; only UTF-8 is available", id);
    // A doubled percent is not a conversion either. The encoding form runs no formatting, so both
    // signs stay, whereas sprintf reduces them to one.
    expect_call("doubled percent", "string", {str("100%%"), str("UTF-8")}, strs({1, 1}, {"100%%"}));
    // A number cannot be an encoding name, so this is the format form. Data without a matching
    // conversion is ignored here; sprintf refuses the same call.
    expect_call("text then number", "string", {str("abc"), num(5)}, strs({1, 1}, {"abc"}));
    expect_call("cell with encoding", "string", {cell_of({1, 2}, {chars("a"), str("b")}), str("utf-8")},
                strs({1, 2}, {"a", "b"}));
    expect_failure("cell of numbers", "string", {cell_of({1, 2}, {num(1), num(2)}), str("UTF-8")},
                   "string: formatSpec cell elements must be text scalars", id);
    // A single format is repeated over the data's shape, and scalar data is repeated over several
    // formats. Two non-scalar sizes, such as 1x2 and 1x3, must agree.
    expect_call("vector data", "string", {str("Value: %d"), row({1, 2, 3})},
                strs({1, 3}, {"Value: 1", "Value: 2", "Value: 3"}));
    expect_call("two scalars", "string", {str("%d-%d"), num(1), num(2)}, strs({1, 1}, {"1-2"}));
    expect_call("two formats", "string", {strs({2, 1}, {"A%d", "B%d"}), num(10)}, strs({2, 1}, {"A10", "B10"}));
    expect_failure("size mismatch", "string", {strs({1, 2}, {"%d", "%d"}), row({1, 2, 3})}, mismatch, id);
    // Empty data is neither a scalar nor the size of the 1x1 format, so it counts as a mismatch.
    expect_failure("empty data", "string", {str("%d"), tensor({0, 0}, {})}, mismatch, id);
    expect_failure("empty cell formatSpec", "string", {cell_of({0, 0}, {}), num(5)},
                   "string: formatSpec must contain at least one element when formatting with data", id);
    // An empty format is accepted when the data is empty too and gives 0x0. With scalar data, as
    // in the case before, it is an error.
    expect_call("empty cell, empty data", "string", {cell_of({0, 0}, {}), tensor({0, 0}, {})}, strs({0, 0}, {}));
    // Under %d a logical becomes 1, while direct conversion of a logical gives the word "true".
    expect_call("logical data", "string", {str("%d"), Value(true)}, strs({1, 1}, {"1"}));
    expect_call("complex data", "string", {str("%s"), Value::complex(3, 4)}, strs({1, 1}, {"3+4i"}));
    expect_call("cell of rows", "string", {str("%s"), cell_of({2, 1}, {chars("ab"), chars("cd")})},
                strs({2, 1}, {"ab", "cd"}));
    expect_failure("cell vector element", "string", {str("%d"), cell_of({1, 1}, {row({1, 2})})},
                   "string: cell format arguments must contain scalar values", id);
    expect_failure("cell string array element", "string", {str("%s"), cell_of({1, 1}, {strs({1, 2}, {"a", "b"})})},
                   "string: unsupported cell format argument " + strs({1, 2}, {"a", "b"}).fmt_debug() +
                       "; expected scalar text or numeric values",
                   id);
    expect_failure("struct data", "string", {str("%d"), a_struct()}, "string: unsupported format argument type", id);
    // Failures raised while the format itself runs carry the general Error identifier, unlike the
    // InvalidInput of the argument checks above.
    auto engine = call("string", {str("%d %d"), num(1)});
    EXPECT_EQ(failure_of(engine).identifier, "Marvex:string:Error");
    EXPECT_EQ(builtin_of(engine), "string");
}

TEST(ComposeTest, FormsAndMessages) {
    // compose changes the message prefix but keeps the identifier it received, so its failures are
    // expected under string's identifier.
    const char* const id = "Marvex:string:InvalidInput";
    expect_call("string alone", "compose", {str("abc")}, strs({1, 1}, {"abc"}));
    expect_call("no formatting without data", "compose", {chars("a%db")}, strs({1, 1}, {"a%db"}));
    expect_call("no escapes", "compose", {chars("a\\nb")}, strs({1, 1}, {"a\\nb"}));
    // The format holds a backslash and an n as two characters, and they stay that way even with
    // data. sprintf turns the same pair into a line break.
    expect_call("no escapes with data", "compose", {chars("a\\n%d"), num(1)}, strs({1, 1}, {"a\\n1"}));
    expect_call("string array alone", "compose", {strs({2, 3}, {"a", "b", "c", "d", "e", "f"})},
                strs({2, 3}, {"a", "b", "c", "d", "e", "f"}));
    expect_call("cell alone", "compose", {cell_of({1, 2}, {chars("x"), str("y")})}, strs({1, 2}, {"x", "y"}));
    expect_call("char matrix alone", "compose", {char_rows({U"ab", U"cd"})}, strs({2, 1}, {"ab", "cd"}));
    expect_call("no rows alone", "compose", {char_block(0, 3, U"")}, strs({0, 1}, {}));
    expect_failure("number alone", "compose", {num(5)}, "compose: formatSpec must be text (string, char, or cellstr)",
                   id);
    expect_call("vector data", "compose", {str("%d"), row({1, 2, 3})}, strs({1, 3}, {"1", "2", "3"}));
    expect_call("two formats", "compose", {strs({2, 1}, {"A%d", "B%d"}), num(10)}, strs({2, 1}, {"A10", "B10"}));
    expect_failure("mismatch", "compose", {strs({1, 2}, {"%d", "%d"}), row({1, 2, 3})},
                   "compose: format data arguments must be scalars or match formatSpec size", id);
    // The engine's message already starts with "sprintf: ", which is not the prefix that gets
    // replaced, so "compose: " goes in front of it.
    expect_failure("engine message", "compose", {str("%d %d"), num(1)},
                   "compose: sprintf: not enough input arguments for format specifier", "Marvex:string:Error");
    expect_failure("no argument", "compose", {}, "expected at least 1 args, got 0", nullptr);
    // A failure raised in string's format code keeps "string" as its builtin name, even though the
    // message now begins with "compose: ".
    auto r = call("compose", {strs({1, 2}, {"%d", "%d"}), row({1, 2, 3})});
    EXPECT_EQ(builtin_of(r), "string");
    // This case needs no provider registered. The gather step fails before any formatting, and its
    // message gains the prefix while its identifier stays.
    auto gather = call("compose", {str("%d"), Value(GpuTensorHandle{{1, 1}, 0, 3})});
    EXPECT_EQ(failure_of(gather),
              (Failure{"compose: gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable"}));
}

TEST(SprintfTest, CyclingEscapesAndErrors) {
    const std::string spec_message = "sprintf: formatSpec must be a character row vector or string scalar";
    // Passed to expect_call as the expected outcome, since five different bad formats share the
    // same failure.
    const Failure bad_spec{spec_message, "Marvex:sprintf:Error"};
    expect_call("string format", "sprintf", {str("abc")}, chars("abc"));
    expect_call("escape in char", "sprintf", {chars("a\\nb")}, chars("a\nb"));
    expect_call("escape in string", "sprintf", {str("a\\tb")}, chars("a\tb"));
    // The format is run again until the data is used up: three values and one %d make three
    // passes.
    expect_call("cycling", "sprintf", {chars("%d,"), row({1, 2, 3})}, chars("1,2,3,"));
    expect_call("column-major", "sprintf", {chars("%d"), tensor({2, 2}, {1, 3, 2, 4})}, chars("1324"));
    // Each row of a char matrix is one argument for %s, so two rows give two passes. A plain char
    // row is a single argument, not one per letter.
    expect_call("char matrix rows", "sprintf", {chars("%s|"), char_rows({U"ab", U"cd"})}, chars("ab|cd|"));
    expect_call("char row is one text", "sprintf", {chars("%s|"), chars("ab")}, chars("ab|"));
    // Nested cells are flattened in place, so 1 is followed by the 2 and 3 of the inner cell.
    expect_call("nested cells", "sprintf", {chars("%d"), cell_of({1, 2}, {num(1), cell_of({1, 2}, {num(2), num(3)})})},
                chars("123"));
    expect_call("fixed", "sprintf", {chars("%8.3f\\n"), num(3.14159)}, chars("   3.142\n"));
    expect_call("doubled percent", "sprintf", {chars("100%%")}, chars("100%"));
    // A 1x0 format is a valid empty row and gives an empty row back; the 0x0 format below is not a
    // row and is refused.
    expect_call("empty row", "sprintf", {char_block(1, 0, U"")}, char_block(1, 0, U""));
    expect_call("non-ASCII", "sprintf", {chars("%s!"), str(u8(U"\u00E9"))}, char_block(1, 2, U"\u00E9!"));
    expect_failure("no conversion with data", "sprintf", {chars("abc"), num(1)},
                   "sprintf: formatSpec contains no conversion specifiers but additional arguments were supplied",
                   "Marvex:sprintf:ArgumentMismatch");
    expect_call("char matrix format", "sprintf", {char_rows({U"abc", U"def"})}, bad_spec);
    expect_call("string array format", "sprintf", {strs({1, 2}, {"a", "b"})}, bad_spec);
    expect_call("0x0 format", "sprintf", {char_block(0, 0, U"")}, bad_spec);
    expect_call("cell format", "sprintf", {cell_of({1, 1}, {chars("a")})}, bad_spec);
    expect_call("number format", "sprintf", {num(1)}, bad_spec);
    expect_failure("struct data", "sprintf", {chars("%d"), a_struct()}, "sprintf: unsupported argument type",
                   "Marvex:sprintf:Error");
    // The star takes its width from the data before the value itself, so NaN is read as the width
    // here.
    expect_failure("bad width", "sprintf", {chars("%*d"), num(kNaN), num(1)},
                   "sprintf: width/precision specifier must be finite", "Marvex:sprintf:Error");
    expect_failure("width bound", "sprintf", {chars("%999999999d"), num(1)}, "sprintf: width or precision too large",
                   "Marvex:sprintf:Error");
    expect_failure("no argument", "sprintf", {}, "expected at least 1 args, got 0", nullptr);
    // Long data: passes run across the windows in which arguments reach the engine.
    std::vector<double> pairs;
    std::string expected;
    for (int i = 0; i < 9000; ++i) {
        // Each pass of "%*d," uses two values, a width from 0 to 3 and then the number. For i = 3
        // the width is 3 and the output is two blanks, "3" and a comma; for i = 5 the width 1 adds
        // no blank.
        pairs.push_back(i % 4);
        pairs.push_back(i);
        const std::string digits = std::to_string(i);
        // The padding is limited to zero before the cast, because a negative difference would
        // become a huge size_t.
        expected += std::string(static_cast<size_t>(std::max<int>(0, i % 4 - static_cast<int>(digits.size()))), ' ') +
                    digits + ",";
    }
    // The final pass takes its width from a scalar and its number from a cell, so one pass spans
    // two arguments and prints "  7,".
    EXPECT_EQ(*call("sprintf", {chars("%*d,"), row(pairs), num(3), cell_of({1, 1}, {num(7)})}),
              chars(expected + "  7,"));
    // An argument that cannot be flattened is refused before any pass runs.
    EXPECT_EQ(failure_of(call("sprintf", {chars("%q"), num(1), a_struct()})),
              (Failure{"sprintf: unsupported argument type", "Marvex:sprintf:Error"}));
    // With a provider in place, the uploaded tensor is gathered and cycles like host data. It is
    // registered late in the test, after the host cases have run.
    ThreadFakeProvider provider;
    const Value g(provider.upload(1, {{1, 2}, {1, 2}, false}, {1, 2}));
    EXPECT_EQ(*call("sprintf", {chars("%d;"), g}), chars("1;2;"));
}

TEST(TimeTextTest, DatetimeAndDurationTexts) {
    namespace time = builtins::common::time;
    // Serial day numbers: 2020-01-02 and 2020-01-02 12:00.
    const Value dt = time::make_datetime_object(make_tensor({737792, 737792.5}, {1, 2}).value(), "yyyy-MM-dd HH:mm");
    // The expected texts come from the datetime formatter itself, so these cases check that string
    // and char agree with it, not the exact wording.
    const Value texts = Value(**time::datetime_to_strings(dt));
    const StringArray& sa = texts.as<StringArray>();
    // An ASSERT, since the elements are indexed below and a shorter array would be read out of
    // bounds.
    ASSERT_EQ(sa.data.size(), 2u);
    EXPECT_EQ(*call("string", {dt}), texts);
    // Widens byte by byte, which is right only because this format produces plain ASCII digits and
    // punctuation.
    const std::u32string first(sa.data[0].begin(), sa.data[0].end()), second(sa.data[1].begin(), sa.data[1].end());
    EXPECT_EQ(*call("char", {dt}), char_rows({first, second}));

    // Durations are stored in days: 90 / 86400 is ninety seconds and prints as 00:01:30.
    const Value one = time::make_duration_object(make_tensor({90.0 / 86400}, {1, 1}).value(), "hh:mm:ss");
    const Value two = time::make_duration_object(make_tensor({1, 2}, {1, 2}).value(), "hh:mm:ss");
    EXPECT_EQ(*call("string", {cell_of({1, 2}, {one, chars("x")})}), strs({1, 2}, {"00:01:30", "x"}));
    const char* const id = "Marvex:string:InvalidInput";
    expect_failure("cell of duration array", "string", {cell_of({1, 1}, {two})},
                   "string: cell duration values must be scalar", id);
    // A duration can be converted directly or from a cell, but it is not accepted as data for a
    // conversion.
    expect_failure("duration as format data", "string", {str("%d"), one}, "string: unsupported format argument type",
                   id);
    // The object can be built with this Format; the upper-case spelling is refused only when the
    // value is turned into text.
    expect_failure("bad Format", "string", {time::make_duration_object(make_tensor({1}, {1, 1}).value(), "HH:MM:SS")},
                   "string: invalid input: duration: unsupported Format value 'HH:MM:SS'", id);
    auto bad = call("char", {time::make_duration_object(make_tensor({kNaN}, {1, 1}).value(), "s")});
    // The duration message reaches the caller without a "char: " prefix, while the identifier is
    // char's own.
    EXPECT_EQ(failure_of(bad), (Failure{"duration: values must be finite", "Marvex:char:InternalError"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
