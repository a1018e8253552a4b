// readmatrix by name on real files: detection, quoting, missing values, separators, ranges, output kinds.
#include "marvex/marvex-runtime/builtins/io/tabular/tabular_test_support.hpp"

namespace marvex_runtime::testing::tabular {
namespace {

// A row holds a case name, the builtin, the file's text, the arguments as source text and the
// expected value, where a leading ! marks an expected error message. In '1,2;3' both delimiters
// occur once, the comma wins, and so '2;3' is refused as column 2. Missing entries match by text:
// with -999 listed, '-999' reads as NaN but '-999.0' stays a number, and EmptyValue does not
// replace those NaNs. Carriage returns before a line feed go with the line ending, while one
// inside a field stays in the refused token.
constexpr FileCase kReading[] = {
    {"empty file", "readmatrix", "", "", "[]"},
    {"blank lines only", "readmatrix", "\n  \n\t\n", "", "[]"},
    {"ragged row padded with NaN", "readmatrix", "1,2,3\n4,5\n", "", "[1 2 3; 4 5 NaN]"},
    {"ragged row padded with EmptyValue", "readmatrix", "1,2,3\n4,5\n", "'EmptyValue', -1", "[1 2 3; 4 5 -1]"},
    {"trailing delimiter", "readmatrix", "1,2,\n", "", "[1 2 NaN]"},
    {"only delimiters", "readmatrix", ",,\n", "", "[NaN NaN NaN]"},
    {"semicolon detected", "readmatrix", "1;2;3\n", "", "[1 2 3]"},
    {"spaces are whitespace mode", "readmatrix", "1  2\n", "", "[1 2]"},
    {"two tabs are an empty field", "readmatrix", "1\t\t2\n", "", "[1 NaN 2]"},
    {"tie goes to the comma", "readmatrix", "1,2;3\n", "", "!readmatrix: unable to parse numeric value '2;3' on line 1 column 2"},
    {"quoted thousands", "readmatrix", "\"1,000\",2\n", "'ThousandsSeparator', ','", "[1000 2]"},
    {"quoted thousands refused", "readmatrix", "\"1,000\",2\n", "", "!readmatrix: unable to parse numeric value '1,000' on line 1 column 1"},
    {"doubled quote inside quotes", "readmatrix", "\"1\"\"\",2\n", "", "!readmatrix: unable to parse numeric value '1\"' on line 1 column 1"},
    {"single and double quotes", "readmatrix", "'7' \"7\"\n", "", "[7 7]"},
    {"empty quotes", "readmatrix", "\"\",1\n", "'EmptyValue', 4", "[4 1]"},
    {"decimal comma", "readmatrix", "1.234,5;2\n", "'DecimalSeparator', ',', 'Delimiter', ';'", "!readmatrix: unable to parse numeric value '1.234,5' on line 1 column 1"},
    {"decimal comma with thousands", "readmatrix", "1.234,5;2\n", "'DecimalSeparator', ',', 'Delimiter', ';', 'ThousandsSeparator', '.'", "[1234.5 2]"},
    {"number words", "readmatrix", "NaN,nan,Inf,-Infinity,+inf,1e3,.5,5.,-0\n", "", "[NaN NaN Inf -Inf Inf 1000 0.5 5 -0]"},
    {"hex refused", "readmatrix", "0x10\n", "", "!readmatrix: unable to parse numeric value '0x10' on line 1 column 1"},
    {"d exponent refused", "readmatrix", "1,1d3\n", "", "!readmatrix: unable to parse numeric value '1d3' on line 1 column 2"},
    {"inner space refused", "readmatrix", "1 000,2\n", "", "!readmatrix: unable to parse numeric value '1 000' on line 1 column 1"},
    {"lone point refused", "readmatrix", "1,.\n", "", "!readmatrix: unable to parse numeric value '.' on line 1 column 2"},
    {"missing words and numbers", "readmatrix", "na, NA ,-999,-999.0\n",
     "'TreatAsMissing', 'NA', 'TreatAsMissing', -999, 'EmptyValue', 0", "[NaN NaN NaN -999]"},
    {"missing read as NaN", "readmatrix", "na, NA ,-999,5\n",
     "'TreatAsMissing', {'NA', -999}, 'EmptyValue', 0", "[NaN NaN NaN 5]"},
    {"byte-order mark", "readmatrix", "\xEF\xBB\xBF" "1,2\n", "", "[1 2]"},
    {"lone CR inside a field", "readmatrix", "1\r2,3\n", "", "!readmatrix: unable to parse numeric value '1\r2' on line 1 column 1"},
    {"line endings", "readmatrix", "1,2\r\n3,4\r\r\n5,6", "", "[1 2; 3 4; 5 6]"},
    {"header lines are physical", "readmatrix", "\nheader\n1,2\n", "'NumHeaderLines', 2", "[1 2]"},
    {"more header lines than lines", "readmatrix", "a\nb\n", "'numheaderlines', 5", "[]"},
    {"misspelt names ignored", "readmatrix", "h\n1,2\n", "'NumHeaderLine', 1, ' NumHeaderLines', 1", "!readmatrix: unable to parse numeric value 'h' on line 1 column 1"},
    {"struct then pair", "readmatrix", "1,2\n", "struct('NumHeaderLines', 1), 'NumHeaderLines', 0", "[1 2]"},
    {"struct standing last", "readmatrix", "1,2\n", "'NumHeaderLines', 0, struct('NumHeaderLines', 1)", "!readmatrix: name/value inputs must appear in pairs"},
    {"struct as a name", "readmatrix", "1,2\n", "'NumHeaderLines', 0, struct('NumHeaderLines', 1), 2", "!readmatrix: invalid option name"},
    {"backslash t is text", "readmatrix", "1\\t2\t3\n", "'Delimiter', '\\t'", "!readmatrix: unable to parse numeric value '2\t3' on line 1 column 2"},
    {"keyword space collapses", "readmatrix", "1 \t 2\n", "'Delimiter', 'space'", "[1 2]"},
    {"keyword tab", "readmatrix", "1\t2\n", "'Delimiter', ' TAB '", "[1 2]"},
    {"text delimiter", "readmatrix", "1::2::::3\n", "'Delimiter', \"::\"", "[1 2 NaN 3]"},
    {"logical output", "readmatrix", "0,2\nNaN,0\n", "'OutputType', 'LOGICAL'", "logical([0 1; 1 0])"},
    {"like logical", "readmatrix", "0,2\n", "'Like', true", "[false true]"},
    {"like int is double", "readmatrix", "0,2\n", "' Like ', int8(1)", "[0 2]"},
    {"like device without provider", "readmatrix", "0,2\n", "'Like', gpuhandle([1 2], 0, 7)", "[0 2]"},
    {"double then like", "readmatrix", "0,2\n", "'OutputType', 'double', 'Like', true", "[false true]"},
    {"logical then like", "readmatrix", "0\n", "'OutputType', 'logical', 'Like', 1", "!readmatrix: cannot combine 'Like' with OutputType overrides"},
    {"like then output type", "readmatrix", "0\n", "'Like', 1, 'OutputType', 'double'", "!readmatrix: cannot combine 'Like' with OutputType"},
    {"two likes", "readmatrix", "0\n", "'Like', 1, 'Like', 1", "!readmatrix: multiple 'Like' specifications are not supported"},
    {"single unsupported", "readmatrix", "0\n", "'OutputType', 'single'", "!readmatrix: unsupported OutputType 'single'"},
    {"logical empty", "readmatrix", "", "'OutputType', 'logical'", "logical(zeros(0, 0))"},
};

// Letters name columns and digits rows, both counted from one, so 'b2:c3' picks rows 2 to 3 and
// columns B to C. A lone corner is not a single cell: it runs to the end of the data, so [2 2] on
// a 2-by-3 file gives [5 6]. Numbers are taken in column-major order: [1 2; 3 4] is read as 1 3 2
// 4, meaning rows 1 to 2 and columns 3 to 4. An end past the data is clamped, but a start past it
// gives an empty matrix. Reversed ends are refused, not swapped.
constexpr FileCase kRanges[] = {
    {"closed block", "readmatrix", "1,2,3\n4,5,6\n7,8,9\n", "'Range', 'b2:c3'", "[5 6; 8 9]"},
    {"dollars and spaces", "readmatrix", "1,2,3\n4,5,6\n7,8,9\n", "'Range', ' $B$2 : $C$3 '", "[5 6; 8 9]"},
    {"whole columns", "readmatrix", "1,2,3\n4,5,6\n", "'Range', 'B:C'", "[2 3; 5 6]"},
    {"one corner", "readmatrix", "1,2,3\n4,5,6\n", "'Range', \"C2\"", "[6]"},
    {"rows to the end", "readmatrix", "1,2,3\n4,5,6\n7,8,9\n", "'Range', 'A2:B'", "[4 5; 7 8]"},
    {"clamped", "readmatrix", "1,2\n3,4\n5,6\n", "'Range', 'A1:Z100'", "[1 2; 3 4; 5 6]"},
    {"starts beyond rows", "readmatrix", "1,2\n3,4\n5,6\n", "'Range', 'A10'", "[]"},
    {"starts beyond columns", "readmatrix", "1,2\n", "'Range', 'E1'", "[]"},
    {"ragged crop filled", "readmatrix", "1,2,3\n4\n", "'Range', 'B1:C2'", "[2 3; NaN NaN]"},
    {"numeric corner", "readmatrix", "1,2,3\n4,5,6\n", "'Range', [2 2]", "[5 6]"},
    {"numeric block", "readmatrix", "1,2,3\n4,5,6\n", "'Range', [1 1 2 2]", "[1 2; 4 5]"},
    {"matrix read column-major", "readmatrix", "1,2,3,4\n5,6,7,8\n", "'Range', [1 2; 3 4]", "[3 4; 7 8]"},
    {"three numbers", "readmatrix", "1\n", "'Range', [1 1 2]", "!readmatrix: numeric Range must contain exactly 2 or 4 elements"},
    {"zero index", "readmatrix", "1\n", "'Range', [0 1]", "!readmatrix: Range indices must be >= 1"},
    {"fractional index", "readmatrix", "1\n", "'Range', [1.5 1]", "!readmatrix: Range indices must be integers"},
    {"NaN index", "readmatrix", "1\n", "'Range', [NaN 1]", "!readmatrix: Range indices must be finite"},
    {"inner space", "readmatrix", "1\n", "'Range', 'B2 D3'", "!readmatrix: invalid Range component 'B2 D3'"},
    {"three pieces", "readmatrix", "1\n", "'Range', ' A1:B2:C3'", "!readmatrix: invalid Range specification ' A1:B2:C3'"},
    {"empty first piece", "readmatrix", "1\n", "'Range', ':B2'", "!readmatrix: Range references cannot be empty"},
    {"empty last piece", "readmatrix", "1\n", "'Range', 'B2:'", "!readmatrix: Range references cannot be empty"},
    {"row zero", "readmatrix", "1\n", "'Range', 'A0'", "!readmatrix: Range rows must be >= 1"},
    {"rows only", "readmatrix", "1\n", "'Range', '2:5'", "!readmatrix: Range must specify a starting column"},
    {"end without column", "readmatrix", "1\n", "'Range', 'A2:5'", "!readmatrix: Range end must include a column reference"},
    {"end column first", "readmatrix", "1\n", "'Range', 'D1:B3'", "!readmatrix: Range end column must be >= start column"},
    {"end row first", "readmatrix", "1\n", "'Range', 'B5:D2'", "!readmatrix: Range end row must be >= start row"},
    {"blank text", "readmatrix", "1\n", "'Range', '  '", "!readmatrix: Range string cannot be empty"},
    {"row overflow", "readmatrix", "1\n", "'Range', 'A99999999999999999999'", "!readmatrix: invalid row index '99999999999999999999' in Range component 'A99999999999999999999'"},
    {"column overflow", "readmatrix", "1\n", "'Range', 'ZZZZZZZZZZZZZZZZ1'", "!readmatrix: Range column index overflowed"},
    {"logical range", "readmatrix", "1\n", "'Range', true", "!readmatrix: Range must be provided as a string or numeric vector"},
    {"two strings", "readmatrix", "1\n", "'Range', [\"A1\" \"B2\"]", "!readmatrix: Range string array inputs must be scalar"},
};

// The file is a plain 1 that reads without error, so the expected message can only come from the
// options. NumHeaderLines words negative, infinite, fractional and non-scalar values differently,
// and an int8 of -1 must fail just as the double does. A point as ThousandsSeparator fails
// although DecimalSeparator is not given, because it collides with the default. TreatAsMissing
// takes several entries as a cell or as repeated pairs, but not as a numeric vector. EmptyValue
// refuses NaN even though NaN is what an empty field reads as when the option is left out.
constexpr FileCase kOptionErrors[] = {
    {"no value", "readmatrix", "1\n", "'Delimiter'", "!readmatrix: name/value inputs must appear in pairs"},
    {"numeric name", "readmatrix", "1\n", "3, 4", "!readmatrix: invalid option name"},
    {"empty delimiter", "readmatrix", "1\n", "'Delimiter', ''", "!readmatrix: Delimiter cannot be empty"},
    {"numeric delimiter", "readmatrix", "1\n", "'Delimiter', 4", "!readmatrix: expected Delimiter as a string scalar or character vector"},
    {"string array delimiter", "readmatrix", "1\n", "'Delimiter', [\"a\" \"b\"]", "!readmatrix: Delimiter must be a scalar string array"},
    {"negative header", "readmatrix", "1\n", "'NumHeaderLines', -1", "!readmatrix: NumHeaderLines must be a non-negative integer"},
    {"infinite header", "readmatrix", "1\n", "'NumHeaderLines', Inf", "!readmatrix: NumHeaderLines must be a finite non-negative integer"},
    {"fractional header", "readmatrix", "1\n", "'NumHeaderLines', 1.5", "!readmatrix: NumHeaderLines must be an integer value"},
    {"array header", "readmatrix", "1\n", "'NumHeaderLines', [1 2]", "!readmatrix: NumHeaderLines must be provided as a numeric scalar"},
    {"negative int header", "readmatrix", "1\n", "'NumHeaderLines', int8(-1)", "!readmatrix: NumHeaderLines must be a non-negative integer"},
    {"logical missing", "readmatrix", "1\n", "'TreatAsMissing', true", "!readmatrix: TreatAsMissing values must be strings or numeric scalars"},
    {"vector missing", "readmatrix", "1\n", "'TreatAsMissing', [1 2]", "!readmatrix: TreatAsMissing entries must be scalar values"},
    {"long separator", "readmatrix", "1\n", "'DecimalSeparator', 'ab'", "!readmatrix: DecimalSeparator must be a single character"},
    {"newline separator", "readmatrix", "1\n", "'ThousandsSeparator', char([10])", "!readmatrix: ThousandsSeparator cannot be a newline character"},
    {"equal separators", "readmatrix", "1\n", "'ThousandsSeparator', '.'", "!readmatrix: DecimalSeparator and ThousandsSeparator must differ"},
    {"text empty value", "readmatrix", "1\n", "'EmptyValue', 'x'", "!readmatrix: EmptyValue must be a numeric scalar"},
    {"NaN empty value", "readmatrix", "1\n", "'EmptyValue', NaN", "!readmatrix: EmptyValue must be a finite numeric scalar"},
};

// This table mixes values with errors, because a refusal names the token and its position and so
// shows how the line was split. Lines and columns in these messages count from one: in '1,1d3' the
// bad field is column 2.
TEST(Readmatrix, ReadsFilesByItsRules) { expect_file_cases(kReading); }
// The error rows here use a file with the single cell 1, so a bad range that slipped through would
// give a matrix instead of the expected message.
TEST(Readmatrix, SelectsRanges) { expect_file_cases(kRanges); }
// A known name with a bad value must fail the call. Unknown names are skipped instead, which the
// misspelt names in kReading cover.
TEST(Readmatrix, RefusesBadOptions) { expect_file_cases(kOptionErrors); }

// These cases stay out of the tables because the file name itself is under test: the messages
// carry a path in the temporary directory, or the call has no usable name at all. A new message
// that quotes a path belongs here.
TEST(Readmatrix, FileNamesAndFileErrors) {
    TempDir dir;
    // Nothing is written under this name, so the failure comes from opening the file and not from
    // reading it.
    const std::string missing = (dir / "missing.csv").string();
    auto r = call("readmatrix", {chars(missing)});
    // Only the start is compared, because what follows the path is the system's own reason, whose
    // wording differs between platforms.
    EXPECT_TRUE(failure_of(r).message.starts_with("readmatrix: unable to read '" + missing + "': ")) << failure_of(r);
    // The byte FF cannot occur in UTF-8. It stands on the second line, after a good row, so the
    // test also shows that rows already parsed are not returned when a later line is bad.
    put(dir / "bad.csv", "1,2\n\xFF\n");
    r = call("readmatrix", {chars((dir / "bad.csv").string())});
    // Here the whole message can be compared, since its tail is a fixed text, the one
    // utf8_read_error in tabular_io.cpp builds, and not a system error.
    EXPECT_EQ(failure_of(r).message,
              "readmatrix: error reading '" + (dir / "bad.csv").string() + "': stream did not contain valid UTF-8");
    // A missing argument is reported without the 'readmatrix: ' prefix that the other messages in
    // this test carry.
    EXPECT_EQ(failure_of(call("readmatrix", {})).message, "expected at least 1 args, got 0");
    EXPECT_EQ(failure_of(call("readmatrix", {str("")})).message, "readmatrix: filename must not be empty");
    // Two names are refused as a whole; the first one is not picked.
    EXPECT_EQ(failure_of(call("readmatrix", {value_of("[\"a\" \"b\"]")})).message,
              "readmatrix: string array inputs must be scalar");
    // A 2-by-2 character matrix has no single row to use as a name, so it is refused and not
    // flattened into one text.
    EXPECT_EQ(failure_of(call("readmatrix", {value_of("['ab'; 'cd']")})).message,
              "readmatrix: expected a 1-by-N character vector for the file name");
    // The message quotes the offending value, so message_of builds the expected text from the 3
    // and the value's printed form is not spelled out here.
    EXPECT_EQ(failure_of(call("readmatrix", {Value(3.0)})).message,
              message_of("readmatrix: expected filename as string scalar or character vector, got $(3)"));
}

}  // namespace
}  // namespace marvex_runtime::testing::tabular
