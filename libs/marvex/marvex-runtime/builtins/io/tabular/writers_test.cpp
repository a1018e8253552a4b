// writematrix, csvwrite and dlmwrite by name: exact bytes, options, errors and read-back.
#include <cmath>

#include "marvex/marvex-runtime/builtins/io/tabular/tabular_test_support.hpp"

namespace marvex_runtime::testing::tabular {
namespace {

// The number texts pin fixed notation with at most 15 decimals, so 123.456 becomes
// 123.456000000000003 and 1/3 keeps fifteen 3s. Exponents start below 0.0001 and at 1e15, without
// a plus sign or padding, and -0 loses its sign. The decimal mark is replaced without regard to
// the delimiter, so with ',' for both, 1.5 and 2.5 give 1,5,2,5. Reshaped data shows the column
// order: 1 2 3 4 as 2-by-2 is written as rows 1,3 and 2,4. A backslash and t stay two characters
// here, unlike in dlmwrite.
constexpr WriteCase kWritematrix[] = {
    {"matrix", "writematrix", "[1 2; 3 4]", "", "1,2\n3,4\n"},
    {"number texts", "writematrix",
     "[42 -2.5 0.1 0.3333333333333333 0.6666666666666666 123.456 0.000123456789012345678 0.0001 0.00001 1.5e-7 1e15 "
     "9007199254740992 -0 NaN Inf -Inf 99999.5 9.99e-5 1e20]",
     "",
     "42,-2.5,0.1,0.333333333333333,0.666666666666667,123.456000000000003,0.000123456789012,0.0001,1e-5,1.5e-7,1e15,"
     "9.007199254740992e15,0,NaN,Inf,-Inf,99999.5,9.99e-5,1e20\n"},
    {"decimal comma", "writematrix", "[1.5 2.5 1.5e-7]", "'DecimalSeparator', ','", "1,5,2,5,1,5e-7\n"},
    {"decimal comma with semicolon", "writematrix", "[1.5 2.5]", "'DecimalSeparator', ',', 'Delimiter', ';'", "1,5;2,5\n"},
    {"logical", "writematrix", "[true false]", "", "1,0\n"},
    {"quoted strings", "writematrix", "[\"a\" \"b,c\"; \"say \"\"hi\"\"\" \"\"]", "",
     "\"a\",\"b,c\"\n\"say \"\"hi\"\"\",\"\"\n"},
    {"unquoted strings", "writematrix", "[\"a\" \"b,c\"; \"say \"\"hi\"\"\" \"\"]", "'QuoteStrings', false",
     "a,b,c\nsay \"hi\",\n"},
    {"string scalar", "writematrix", "\"x\"", "'QuoteStrings', 'off'", "x\n"},
    {"rows without columns", "writematrix", "zeros(3, 0)", "", "\n\n\n"},
    {"no rows", "writematrix", "zeros(0, 3)", "", ""},
    {"pc", "writematrix", "[1 2]", "'LineEnding', 'pc'", "1,2\r\n"},
    {"windows", "writematrix", "[1 2]", "'LineEnding', ' Windows'", "1,2\r\n"},
    {"mac", "writematrix", "[1; 2]", "'LineEnding', 'mac'", "1\r2\r"},
    {"unix", "writematrix", "[1 2]", "'LineEnding', 'unix'", "1,2\n"},
    {"semicolon word", "writematrix", "[1 2]", "'Delimiter', 'Semicolon'", "1;2\n"},
    {"semicolon trimmed", "writematrix", "[1 2]", "'Delimiter', ' ; '", "1;2\n"},
    {"tab word", "writematrix", "[1 2]", "'Delimiter', 'TAB'", "1\t2\n"},
    {"tab character", "writematrix", "[1 2]", "'Delimiter', char([9])", "1\t2\n"},
    {"two colons", "writematrix", "[1 2]", "'Delimiter', '::'", "1::2\n"},
    {"no escapes", "writematrix", "[1 2]", "'Delimiter', '\\t'", "1\\t2\n"},
    {"text file type", "writematrix", "[1 2]", "'FileType', 'text'", "1 2\n"},
    {"unknown option ignored", "writematrix", "[1 2]", "'Encoding', 'UTF-8'", "1,2\n"},
    {"3-D with trailing one", "writematrix", "reshape([1 2 3 4], 2, 2, 1)", "", "1,3\n2,4\n"},
    {"3-D", "writematrix", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2)", "",
     "!writematrix: numeric input must be 2-D; reshape or use writecell for higher dimensions"},
    {"empty delimiter", "writematrix", "1", "'Delimiter', ''", "!writematrix: Delimiter cannot be empty"},
    {"write mode", "writematrix", "1", "'WriteMode', 'replace'", "!writematrix: WriteMode must be 'overwrite' or 'append'"},
    {"quote two", "writematrix", "[\"a\"]", "'QuoteStrings', 2", "!writematrix: QuoteStrings must be logical (0 or 1)"},
    {"quote half", "writematrix", "[\"a\"]", "'QuoteStrings', 0.5", "!writematrix: QuoteStrings must be logical (0 or 1)"},
    {"quote maybe", "writematrix", "[\"a\"]", "'QuoteStrings', 'maybe'",
     "!writematrix: QuoteStrings must be logical (true/on or false/off)"},
    {"quote tensor", "writematrix", "[\"a\"]", "'QuoteStrings', [1 0]",
     "!writematrix: expected QuoteStrings as a string scalar or character vector"},
    {"line ending", "writematrix", "1", "'LineEnding', 'dos'", "!writematrix: LineEnding must be 'auto', 'unix', 'pc', or 'mac'"},
    {"spreadsheet", "writematrix", "1", "'FileType', 'spreadsheet'",
     "!writematrix: FileType 'spreadsheet' is not supported; export delimited text instead"},
    {"file type", "writematrix", "1", "'FileType', ''", "!writematrix: unsupported FileType"},
    {"long separator", "writematrix", "1", "'DecimalSeparator', 'ab'", "!writematrix: DecimalSeparator must be a single character"},
    {"newline separator", "writematrix", "1", "'DecimalSeparator', char([13])",
     "!writematrix: DecimalSeparator cannot be a newline character"},
    {"complex", "writematrix", "[1+2i 3]", "",
     "!writematrix: complex values are not supported; write real and imaginary parts separately"},
    {"chars", "writematrix", "'ab'", "", "!writematrix: character arrays are not supported; convert to string arrays or use writecell"},
    {"cell", "writematrix", "{1}", "", "!writematrix: cell arrays are not supported; use writecell for heterogeneous content"},
    {"struct", "writematrix", "struct('a', 1)", "",
     "!writematrix: unsupported input type $(struct('a', 1)); expected numeric or logical values"},
    {"odd options", "writematrix", "1", "'Delimiter'", "!writematrix: invalid argument configuration"},
    {"numeric option name", "writematrix", "1", "3, 4", "!writematrix: expected option name as a string scalar or character vector"},
};

constexpr WriteCase kCsvwrite[] = {
    {"matrix", "csvwrite", "[1 2; 3 4]", "", "1,2\r\n3,4\r\n"},
    {"offsets", "csvwrite", "[1 2; 3 4]", "1, 2", "\r\n,,1,2\r\n,,3,4\r\n"},
    {"number texts", "csvwrite",
     "[0.3333333333333333 0.6666666666666666 123.456 12345.6 10000 99999.5 100000 123456 1.234567890123e12 0.0001 "
     "0.00012345678 0.00001 1e100 5e-324 -2.5 -0 NaN -Inf]",
     "",
     "0.33333,0.66667,123.46,12346,10000,100000,1e+05,1.2346e+05,1.2346e+12,0.0001,0.00012346,1e-05,1e+100,"
     "4.9407e-324,-2.5,0,NaN,-Inf\r\n"},
    {"logical", "csvwrite", "true", "", "1\r\n"},
    {"column", "csvwrite", "[1; 2]", "", "1\r\n2\r\n"},
    {"no rows with offsets", "csvwrite", "zeros(0, 3)", "2, 5", "\r\n\r\n"},
    {"no rows", "csvwrite", "zeros(0, 3)", "", ""},
    {"trailing one", "csvwrite", "reshape([1 2 3 4 5 6], 2, 3, 1)", "", "1,3,5\r\n2,4,6\r\n"},
    {"3-D", "csvwrite", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2)", "", "!csvwrite: input must be 2-D; reshape before writing"},
    {"odd offsets", "csvwrite", "[1 2]", "true, int8(3)", "\r\n,,,1,2\r\n"},
    {"near integer offsets", "csvwrite", "[1 2]", "2.0000000001, [1]", "\r\n\r\n,1,2\r\n"},
    {"negative offset", "csvwrite", "1", "-1, 0", "!csvwrite: row offset must be >= 0"},
    {"fractional offset", "csvwrite", "1", "0, 1.5", "!csvwrite: column offset must be an integer"},
    {"NaN offset", "csvwrite", "1", "NaN, 0", "!csvwrite: row offset must be finite"},
    {"vector offset", "csvwrite", "1", "[1 2], 0", "!csvwrite: row offset must be a scalar, got 2 elements"},
    {"text offset", "csvwrite", "1", "\"1\", 0", "!csvwrite: row offset must be numeric, got $(\"1\")"},
    {"one offset", "csvwrite", "1", "1", "!csvwrite: offsets must be provided as two numeric arguments (row, column)"},
    {"chars", "csvwrite", "'ab'", "", "!csvwrite: unsupported input type $('ab'); expected numeric or logical values"},
};

// Unlike csvwrite, the lines skipped by a row offset carry delimiters: offsets 2, 1 on a
// two-column matrix make three fields, hence ";;" twice before ";1;2". An empty 0-by-3 matrix
// still gives ",," per skipped line, and [] gives bare line endings. Positional offsets are taken
// only as a pair, so a lone 2 after the delimiter is read as a name without a value. A format
// applies to finite values only: '%d' is refused for 1, yet NaN and Inf pass with it. -0 drops its
// sign before formatting and gives 0.00.
constexpr WriteCase kDlmwrite[] = {
    {"matrix", "dlmwrite", "[1 2; 3 4]", "", "1,2\r\n3,4\r\n"},
    {"default digits", "dlmwrite", "[0.3333333333333333 123456 100000 99999 1e-5 -2.5 -0 NaN Inf -Inf]", "",
     "0.33333,1.2346e+05,1e+05,99999,1e-05,-2.5,0,NaN,Inf,-Inf\r\n"},
    {"digits", "dlmwrite", "3.141592653589793", "'precision', 3", "3.14\r\n"},
    {"format", "dlmwrite", "[3.141592653589793 -0]", "'precision', '%.2f'", "3.14,0.00\r\n"},
    {"percent", "dlmwrite", "0.5", "'precision', '%.2f%%'", "0.50%\r\n"},
    {"flags", "dlmwrite", "[3.14159 -2]", "'precision', '%+08.3f'", "+003.142,-002.000\r\n"},
    {"left", "dlmwrite", "3.14159", "'precision', '[%-9.2e]'", "[3.14e+00 ]\r\n"},
    {"alternate", "dlmwrite", "[1 3]", "'precision', '%#.0f'", "1.,3.\r\n"},
    {"alternate g", "dlmwrite", "1", "'precision', '%#g'", "1.00000\r\n"},
    {"upper", "dlmwrite", "1e-10", "'precision', '%G'", "1E-10\r\n"},
    {"hex", "dlmwrite", "[1 -0.5]", "'precision', '%a'", "0x1p+0,-0x1p-1\r\n"},
    {"space and width", "dlmwrite", "3.14159", "'precision', '% 8.4g'", "   3.142\r\n"},
    {"int format refused", "dlmwrite", "1", "'precision', '%d'", "!dlmwrite: failed to apply precision format string"},
    {"string format refused", "dlmwrite", "1", "'precision', '%s'", "!dlmwrite: failed to apply precision format string"},
    {"two conversions refused", "dlmwrite", "1", "'precision', '%f %f'", "!dlmwrite: failed to apply precision format string"},
    {"star refused", "dlmwrite", "1", "'precision', '%*f'", "!dlmwrite: failed to apply precision format string"},
    {"length modifier refused", "dlmwrite", "1", "'precision', '%lf'", "!dlmwrite: failed to apply precision format string"},
    {"huge width refused", "dlmwrite", "1", "'precision', '%5000f'", "!dlmwrite: failed to apply precision format string"},
    {"huge precision refused", "dlmwrite", "1", "'precision', '%.99999999999f'", "!dlmwrite: failed to apply precision format string"},
    {"NUL refused", "dlmwrite", "1", "'precision', char([37 102 0])",
     "!dlmwrite: precision format must not contain embedded null bytes"},
    {"non-finite need no format", "dlmwrite", "[NaN Inf]", "'precision', '%d'", "NaN,Inf\r\n"},
    {"semicolon", "dlmwrite", "[1 2; 3 4]", "';'", "1;2\r\n3;4\r\n"},
    {"backslash t", "dlmwrite", "[1 2]", "'\\t'", "1\t2\r\n"},
    {"tab word is text", "dlmwrite", "[1 2]", "'tab'", "1tab2\r\n"},
    {"offsets", "dlmwrite", "[1 2; 3 4]", "';', 2, 1", ";;\r\n;;\r\n;1;2\r\n;3;4\r\n"},
    {"one offset is a name", "dlmwrite", "[1 2]", "';', 2", "!dlmwrite: name-value arguments must appear in pairs"},
    {"number as name", "dlmwrite", "[1 2]", "1, 2", "!dlmwrite: unsupported name-value pair '1'"},
    {"delimiter pair", "dlmwrite", "[1 2]", "'Delimiter', ';'", "1;2\r\n"},
    {"delimiter pair trimmed", "dlmwrite", "[1 2]", "' DELIMITER ', ';'", "1;2\r\n"},
    {"pair replaces positional", "dlmwrite", "[1 2]", "';', 'delimiter', '|'", "1|2\r\n"},
    {"delimiter without value", "dlmwrite", "[1 2]", "'Delimiter'", "!dlmwrite: name-value arguments must appear in pairs"},
    {"struct as name", "dlmwrite", "[1 2]", "struct('a', 1), 2", "!dlmwrite: invalid argument configuration"},
    {"no rows with row offset", "dlmwrite", "zeros(0, 3)", "'roffset', 2", ",,\r\n,,\r\n"},
    {"empty with row offset", "dlmwrite", "[]", "'roffset', 2", "\r\n\r\n"},
    {"3-D", "dlmwrite", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2)", "", "!dlmwrite: input must be 2-D; reshape before writing"},
    {"unix", "dlmwrite", "[1 2]", "'newline', 'unix'", "1,2\n"},
    {"mac", "dlmwrite", "[1; 2]", "'newline', 'mac'", "1\r2\r"},
    {"PC", "dlmwrite", "[1 2]", "'newline', 'PC'", "1,2\r\n"},
    {"auto refused", "dlmwrite", "[1 2]", "'newline', 'auto'",
     "!dlmwrite: unsupported newline setting 'auto' (expected 'pc' or 'unix')"},
    {"near integer offset", "dlmwrite", "1", "'roffset', 1.0000000001", "\r\n1\r\n"},
    {"fractional offset", "dlmwrite", "1", "'roffset', 1.5", "!dlmwrite: row offset must be an integer, got 1.5"},
    {"negative offset", "dlmwrite", "1", "'roffset', -1", "!dlmwrite: row offset must be >= 0"},
    {"text offset", "dlmwrite", "1", "'coffset', 'a'", "!dlmwrite: column offset must be numeric scalar"},
    {"zero precision", "dlmwrite", "1", "'precision', 0", "!dlmwrite: precision must be a positive integer"},
    {"fractional precision", "dlmwrite", "1", "'precision', 2.5", "!dlmwrite: precision scalar must be an integer"},
    {"empty precision", "dlmwrite", "1", "'precision', ''", "!dlmwrite: precision format string must not be empty"},
    {"cell precision", "dlmwrite", "1", "'precision', {1}", "!dlmwrite: precision must be numeric or a format string"},
    {"append value", "dlmwrite", "1", "'append', [1 1]", "!dlmwrite: append value must be logical"},
    {"logical matrix", "dlmwrite", "[true false]", "", "1,0\r\n"},
    {"chars", "dlmwrite", "'ab'", "", "!dlmwrite: unsupported input type $('ab'); expected numeric or logical values"},
};

// The table relies on the default file name out.csv: its extension makes the comma writematrix's
// delimiter, so another name could change the expected bytes.
TEST(Writematrix, WritesExactBytes) { expect_write_cases(kWritematrix); }
TEST(Csvwrite, WritesExactBytes) { expect_write_cases(kCsvwrite); }
TEST(Dlmwrite, WritesExactBytes) { expect_write_cases(kDlmwrite); }

// Goes through default_delimiter with no option set, so the extension alone decides between comma,
// space and tab.
TEST(Writematrix, DelimiterFollowsTheExtension) {
    TempDir dir;
    // An unknown extension and a missing one both fall back to the comma. '.dat' does too, since
    // its only dot is the first character and does not start an extension. 'M.CSV' gives the same
    // bytes as 'm.csv'; should both names reach one file, the default overwrite mode still leaves
    // a single row in it.
    const std::pair<const char*, const char*> kFiles[] = {
        {"m.csv", "1,2\n"}, {"m.txt", "1 2\n"}, {"m.tsv", "1\t2\n"}, {"m", "1,2\n"}, {"m.xyz", "1,2\n"}, {"M.CSV", "1,2\n"},
        {".dat", "1,2\n"}};
    for (const auto& [name, bytes] : kFiles) {
        auto r = call("writematrix", {value_of("[1 2]"), chars((dir / name).string())});
        ASSERT_TRUE(r) << failure_of(r);
        EXPECT_EQ(slurp(dir / name), bytes) << name;
    }
}

// Follows one file through several calls, so the order of the steps matters: each expected content
// builds on what the call before it left. The second half checks the failures that come before or
// at the opening of the file.
TEST(Writers, AppendAndFileErrors) {
    TempDir dir;
    const std::string f = (dir / "a.csv").string();
    // Append mode on a missing file creates it. The leading space and the capital show that the
    // mode word is trimmed and case-folded before it is compared.
    ASSERT_TRUE(call("writematrix", {value_of("[1 2]"), chars(f), chars("WriteMode"), chars(" Append")}));
    auto r = call("writematrix", {value_of("[3 4]"), chars(f), chars("WriteMode"), chars("append")});
    // The file now holds eight bytes, but the count is that of this call: "3,4\n" is four.
    EXPECT_TRUE(r && *r == Value(4.0));
    EXPECT_EQ(slurp(dir / "a.csv"), "1,2\n3,4\n");
    // A rejected call leaves the file alone.
    EXPECT_FALSE(call("writematrix", {value_of("{1}"), chars(f)}));
    // The cell is refused in data_of, before OutputFile::open runs, so even the default overwrite
    // mode has not emptied the file.
    EXPECT_EQ(slurp(dir / "a.csv"), "1,2\n3,4\n");

    const std::string g = (dir / "b.txt").string();
    // Each pair is the content before and after appending 5. A line break is added first only when
    // neither of the last two bytes is LF or CR: "29" and "9" get one, but in "1\n9" the LF is
    // next to last, so the 5 joins the 9 as "95". An empty file and one ending in LF need none.
    const std::pair<const char*, const char*> kTails[] = {
        {"", "5\r\n"}, {"29", "29\r\n5\r\n"}, {"9", "9\r\n5\r\n"}, {"1\n9", "1\n95\r\n"}, {"9\n", "9\n5\r\n"}};
    for (const auto& [before, after] : kTails) {
        put(dir / "b.txt", before);
        // The flag is trimmed and case-folded like an option name, and it stands alone without a
        // value.
        r = call("dlmwrite", {chars(g), Value(5.0), chars(" -APPEND ")});
        ASSERT_TRUE(r) << failure_of(r);
        EXPECT_EQ(slurp(dir / "b.txt"), after) << before;
        // The count includes an added line break: "29" has 2 bytes and "29\r\n5\r\n" has 7, so 5
        // is returned.
        EXPECT_TRUE(*r == Value(static_cast<double>(std::string(after).size() - std::string(before).size())));
    }
    // With the file gone, appending creates it and puts no line break before the first row.
    std::filesystem::remove(dir / "b.txt");
    ASSERT_TRUE(call("dlmwrite", {chars(g), Value(5.0), chars("-append")}));
    EXPECT_EQ(slurp(dir / "b.txt"), "5\r\n");
    // The later pair 'append', 0 overrides the flag before it, so the old "5\r\n" is replaced and
    // not extended.
    ASSERT_TRUE(call("dlmwrite", {chars(g), Value(6.0), chars("-append"), chars("append"), Value(0.0)}));
    EXPECT_EQ(slurp(dir / "b.txt"), "6\r\n");

    // The folder "no" is never made, so opening fails for each writer. The text in the parentheses
    // comes from the filesystem, which is why the messages are compared only up to that point.
    const std::string nowhere = (dir / "no" / "x.csv").string();
    for (const char* builtin : {"csvwrite", "dlmwrite"}) {
        r = call(builtin, {chars(nowhere), Value(1.0)});
        EXPECT_TRUE(failure_of(r).message.starts_with(std::string(builtin) + ": unable to open \"" + nowhere + "\" for writing ("))
            << failure_of(r);
        // A name of blanks counts as empty and is refused before a file is opened.
        EXPECT_EQ(failure_of(call(builtin, {chars("  "), Value(1.0)})).message, std::string(builtin) + ": filename must not be empty");
        // These two builtins refuse a single argument by count, whereas writematrix reports only
        // an empty call that way and answers one argument with its own configuration message, as
        // checked below.
        EXPECT_EQ(failure_of(call(builtin, {chars("a")})).message, "expected at least 2 args, got 1");
    }
    r = call("writematrix", {Value(1.0), chars(nowhere)});
    EXPECT_TRUE(failure_of(r).message.starts_with("writematrix: unable to open \"" + nowhere + "\" for writing (")) << failure_of(r);
    EXPECT_EQ(failure_of(call("writematrix", {Value(1.0)})).message, "writematrix: invalid argument configuration");
    EXPECT_EQ(failure_of(call("writematrix", {Value(1.0), str(" ")})).message, "writematrix: filename must not be empty");
    EXPECT_EQ(failure_of(call("writematrix", {})).message, "expected at least 1 args, got 0");
}

// What each writer wrote reads back as the matrix, within the writer's digits.
TEST(Writers, ReadBackWithinPrecision) {
    TempDir dir;
    // The matrix mixes signs, a zero, small and large magnitudes and both kinds of non-finite
    // value, so that plain and exponent notation are both written and read back.
    const Value m = value_of("[1.5 -2 0; 1e-7 3.141592653589793 -1e10; 123456.789 NaN Inf]");
    struct Pair {
        const char* writer;
        const char* reader;
        double rel;
    };
    // Five significant digits err by at most 5 parts in 100000, within the 1e-4 allowed:
    // 123456.789 is written as 1.2346e+05, off by about 3.2 where 12.3 is permitted. writematrix
    // keeps far more digits and is held to 1e-14.
    const Pair kPairs[] = {{"writematrix", "readmatrix", 1e-14}, {"csvwrite", "csvread", 1e-4}, {"dlmwrite", "dlmread", 1e-4}};
    // Refers into m, which has to outlive the loop; the calls below are given copies of it.
    const auto& want = m.get_if<Tensor>()->data.vec();
    for (const Pair& p : kPairs) {
        const std::string f = (dir / (std::string(p.writer) + ".csv")).string();
        // writematrix takes the data first, the other two take the file name first.
        auto w = std::string(p.writer) == "writematrix" ? call(p.writer, {m, chars(f)}) : call(p.writer, {chars(f), m});
        ASSERT_TRUE(w) << failure_of(w);
        auto r = call(p.reader, {chars(f)});
        ASSERT_TRUE(r) << p.reader << ": " << failure_of(r);
        const Tensor* t = r->get_if<Tensor>();
        // The shape is asserted before the loop because the elements are read by the index of the
        // wanted matrix, and a smaller result would be read past its end.
        ASSERT_TRUE(t && t->shape == (Shape{3, 3})) << r->fmt_debug();
        // Both matrices are stored column by column, so equal indices mean equal positions. The
        // index in a failure text counts down the columns: 2 is row 3, column 1, the 123456.789.
        for (size_t i = 0; i < want.size(); ++i) {
            const double a = t->data[i], b = want[i];
            // Non-finite values need their own test: the difference of two equal infinities is
            // NaN, and NaN is never within a tolerance.
            if (std::isnan(b) || std::isinf(b)) {
                EXPECT_TRUE(std::isnan(b) ? std::isnan(a) : a == b) << p.writer << " " << i;
            } else {
                // The tolerance is relative, so it shrinks to nothing for the zero in the matrix,
                // which must come back as exactly zero.
                EXPECT_LE(std::fabs(a - b), p.rel * std::fabs(b)) << p.writer << " " << i << ": " << a;
            }
        }
    }
}

}  // namespace
}  // namespace marvex_runtime::testing::tabular
