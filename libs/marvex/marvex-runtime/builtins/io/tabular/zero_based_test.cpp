// csvread and dlmread by name on real files: offsets, ranges, delimiters and their errors.
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/io/tabular/tabular_test_support.hpp"

namespace marvex_runtime::testing::tabular {
namespace {

// A row holds the case name, the builtin, the file's text, the arguments after the file name and
// the expected value; a leading "!" marks an expected error message instead. Blank lines yield no
// row here, and a short row is padded with zeros. Quotes come off a field but spaces inside them
// stay, so "7" reads as 7 and " 7 " is refused. The byte-order mark literal is split before the 1
// because a hex escape takes in as many hex digits as follow it.
constexpr FileCase kCsvread[] = {
    {"empty file", "csvread", "", "", "[]"},
    {"blank lines", "csvread", "\n \n", "", "[]"},
    {"LF", "csvread", "1,2\n3,4\n", "", "[1 2; 3 4]"},
    {"CR LF without final break", "csvread", "1,2\r\n3,4", "", "[1 2; 3 4]"},
    {"ragged", "csvread", "1,2,3\n4\n", "", "[1 2 3; 4 0 0]"},
    {"trailing comma", "csvread", "1,2,\n", "", "[1 2 0]"},
    {"leading comma", "csvread", ",5\n", "", "[0 5]"},
    {"blank field", "csvread", "1, ,3\n", "", "[1 0 3]"},
    {"quoted number", "csvread", "\"7\",8\n", "", "[7 8]"},
    {"quoted spaces", "csvread", "\" 7 \",8\n", "", "!csvread: nonnumeric token ' 7 ' at row 1 column 1"},
    {"empty quotes", "csvread", "\"\",8\n", "", "!csvread: nonnumeric token '' at row 1 column 1"},
    {"number words", "csvread", "NaN,Inf,-inf,+INF,Infinity,1e3,.5,5.\n", "", "[NaN Inf -Inf Inf Inf 1000 0.5 5]"},
    {"header refused", "csvread", "a,b\n1,2\n", "", "!csvread: nonnumeric token 'a' at row 1 column 1"},
    {"header skipped", "csvread", "a,b\n1,2\n", "1, 0", "[1 2]"},
    {"first column never parsed", "csvread", "x,1,2\ny,3,4\n", "0, 1", "[1 2; 3 4]"},
    {"offsets beyond rows", "csvread", "1\n2\n3\n", "5, 0", "[]"},
    {"offsets beyond columns", "csvread", "1,2\n", "0, 2", "[]"},
    {"blank among skipped lines parsed", "csvread", "h\n\nx\n1,2\n", "2, 0", "!csvread: nonnumeric token 'x' at row 3 column 1"},
    {"blank among skipped lines", "csvread", "h\n\n7\n1,2\n", "2, 0", "[1 2]"},
    {"range parses every line", "csvread", "a,b\n1,2\n", "1, 0, [1 0 1 1]", "!csvread: nonnumeric token 'a' at row 1 column 1"},
    {"range selects", "csvread", "1,2\n3,4\n", "0, 0, [1 0 1 1]", "[3 4]"},
    {"range alone decides", "csvread", "1,2\n3,4\n", "9, 9, 'A1'", "[1 2; 3 4]"},
    {"range end before start", "csvread", "1,2\n3,4\n", "0, 0, [1 1 0 0]", "[]"},
    {"range clamped", "csvread", "1,2\n3,4\n", "0, 0, 'A1:Z99'", "[1 2; 3 4]"},
    {"range pieces trimmed", "csvread", "1\n", "0, 0, ' A1:B2:C3 '", "!csvread: invalid Range specification 'A1:B2:C3'"},
    {"negative range index", "csvread", "1\n", "0, 0, [-1 0]", "!csvread: Range indices must be non-negative"},
    {"negative row", "csvread", "1\n", "-1, 0", "!csvread: row must be a non-negative integer"},
    {"fractional col", "csvread", "1\n", "0, 1.5", "!csvread: col must be an integer"},
    {"NaN row", "csvread", "1\n", "NaN, 0", "!csvread: row must be a finite integer"},
    {"logical row", "csvread", "1\n", "true, 0", "!csvread: expected row as a numeric scalar, got $(true)"},
    {"one argument", "csvread", "1\n", "1", "!csvread: expected csvread(filename[, row, col[, range]])"},
    {"four arguments", "csvread", "1\n", "1, 2, 3, 4", "!csvread: expected csvread(filename[, row, col[, range]])"},
    {"byte-order mark kept", "csvread", "\xEF\xBB\xBF" "1\n", "", "!csvread: nonnumeric token '\xEF\xBB\xBF" "1' at row 1 column 1"},
};

// The argument after the file name has several readings. A lone 9 is a delimiter code, the pair 1,
// 0 is a row and column offset, and [1 0] is a range corner. Text that looks like a range is taken
// as one, so '1' and ':' alone fail as ranges while 'x' splits fields; ':' does become the
// delimiter once a range or offsets follow it. Code 55296 is 0xD800, the first surrogate, hence
// its own message.
constexpr FileCase kDlmread[] = {
    {"comma by default", "dlmread", "1;2\n", "", "!dlmread: nonnumeric token '1;2' at row 1, column 1"},
    {"semicolon", "dlmread", "1;2\n3;4\n", "';'", "[1 2; 3 4]"},
    {"backslash t", "dlmread", "1\t2\n", "'\\t'", "[1 2]"},
    {"code 9", "dlmread", "1\t2\n", "9", "[1 2]"},
    {"text 1 is a range", "dlmread", "1\n", "'1'", "!dlmread: Range must specify a starting column"},
    {"code 9 with offsets", "dlmread", "1\t2\n", "9, 0, 0", "[1 2]"},
    {"two bars", "dlmread", "1||2|3\n", "'||'", "!dlmread: nonnumeric token '2|3' at row 1, column 2"},
    {"space delimiter", "dlmread", "1  2\n", "' '", "[1 0 2]"},
    {"leading space", "dlmread", " 1 2\n", "' '", "[0 1 2]"},
    {"blank line is a row", "dlmread", "1,2\n\n3,4\n", "", "[1 2; 0 0; 3 4]"},
    {"final break adds nothing", "dlmread", "1,2\n", "", "[1 2]"},
    {"byte-order mark dropped", "dlmread", "\xEF\xBB\xBF" "1,2\n", "", "[1 2]"},
    {"quotes stay", "dlmread", "\"7\"\n", "", "!dlmread: nonnumeric token '\"7\"' at row 1, column 1"},
    {"A1 corner", "dlmread", "1,2\n3,4\n", "'A2'", "[3 4]"},
    {"numeric corner", "dlmread", "1,2\n3,4\n", "[1 0]", "[3 4]"},
    {"x is a delimiter", "dlmread", "1x2\n", "'x'", "[1 2]"},
    {"lone colon is a range", "dlmread", "1\n", "':'", "!dlmread: Range references cannot be empty"},
    {"colon then range", "dlmread", "1:2\n3:4\n", "':', 'A2'", "[3 4]"},
    {"colon then offsets", "dlmread", "1:2\n3:4\n", "':', 0, 1", "[2; 4]"},
    {"header skipped", "dlmread", "a,b\n1,2\n", "1, 0", "[1 2]"},
    {"header refused", "dlmread", "a,b\n1,2\n", "0, 0", "!dlmread: nonnumeric token 'a' at row 1, column 1"},
    {"lines after the range parsed", "dlmread", "a,b\n1,2\nx,y\n", "',', 'A2:B2'", "!dlmread: nonnumeric token 'x' at row 3, column 1"},
    {"range block", "dlmread", "a,b\n1,2\n3,4\n", "',', 'A2:B2'", "[1 2]"},
    {"range order numeric", "dlmread", "1\n", "',', [1 1 0 0]", "!dlmread: Range must satisfy R1 <= R2 and C1 <= C2"},
    {"range order text", "dlmread", "1\n", "',', 'B2:A1'", "!dlmread: Range must satisfy R1 <= R2 and C1 <= C2"},
    {"offsets then range", "dlmread", "1,2\n3,4\n", "1, 2, 'A1'", "[1 2; 3 4]"},
    {"logical delimiter", "dlmread", "1\n", "true, 1, 2", "!dlmread: expected dlmread(filename[, delimiter][, row, col][, range])"},
    {"no final range", "dlmread", "1\n", "',', 1, 2, 3", "!dlmread: expected Range as final argument"},
    {"five arguments", "dlmread", "1\n", "',', 1, 2, 'A1', 5", "!dlmread: expected dlmread(filename[, delimiter][, row, col][, range])"},
    {"empty delimiter", "dlmread", "1\n", "\"\"", "!dlmread: delimiter must not be empty"},
    {"1-by-0 delimiter", "dlmread", "1\n", "''", "!dlmread: delimiter must not be empty"},
    {"negative code", "dlmread", "1\n", "-1, 0, 0", "!dlmread: delimiter code must be within Unicode range"},
    {"surrogate code", "dlmread", "1\n", "55296, 0, 0", "!dlmread: delimiter code does not map to a Unicode scalar"},
    {"fractional code", "dlmread", "1\n", "44.5, 0, 0", "!dlmread: delimiter code must be an integer"},
    {"code 44", "dlmread", "1,2\n", "44, 0, 0", "[1 2]"},
    {"negative row", "dlmread", "1\n", "',', -1, 0", "!dlmread: row must be a non-negative integer"},
    {"infinite row", "dlmread", "1\n", "',', Inf, 0", "!dlmread: row must be finite"},
    {"text row", "dlmread", "1\n", "',', 'a', 0", "!dlmread: expected numeric scalar for row, got $('a')"},
    {"empty file", "dlmread", "", "", "[]"},
};

// The two "blank among skipped lines" cases pin how offsets count. In the lines h, empty, 7 and
// 1,2 an offset of 2 leaves the first two physical lines unparsed, yet the empty one is no row, so
// 7 is the second row and is cut too, leaving [1 2]. Putting x in place of 7 shows that this cut
// line is still parsed.
TEST(Csvread, ReadsOffsetsAndRanges) { expect_file_cases(kCsvread); }
// Several results differ from csvread on purpose: a blank line becomes a row of zeros, a leading
// byte-order mark is dropped, quotes stay part of the token, and a range whose end precedes its
// start is an error instead of an empty matrix. 'A2:B2' passes over a text header because reading
// starts at the range, but text below the range still fails.
TEST(Dlmread, ReadsDelimitersOffsetsAndRanges) { expect_file_cases(kDlmread); }

// The loop holds both builtins to the same messages apart from their name prefix; the places where
// their wording differs are spelled out separately.
TEST(Csvread, FileNamesAndFileErrors) {
    TempDir dir;
    for (const char* builtin : {"csvread", "dlmread"}) {
        const std::string b = builtin;
        const std::string missing = (dir / "missing.csv").string();
        // Only the start is compared, because the reason after the last colon comes from the
        // system and varies by platform.
        EXPECT_TRUE(failure_of(call(b, {chars(missing)})).message.starts_with(b + ": unable to open '" + missing + "': "));
        // The byte C3 opens a two-byte UTF-8 sequence, and the line break after it cannot complete
        // one, so the second line is invalid.
        put(dir / "bad.csv", "1\n\xC3\n");
        EXPECT_EQ(failure_of(call(b, {chars((dir / "bad.csv").string())})).message,
                  b + ": failed to read '" + (dir / "bad.csv").string() + "': stream did not contain valid UTF-8");
        put(dir / "late.csv", "x\n\xC3\n");
        EXPECT_EQ(failure_of(call(b, {chars((dir / "late.csv").string())})).message,
                  b + ": nonnumeric token 'x' at row 1" + (b == "csvread" ? " " : ", ") + "column 1");
        // The argument count failure carries no builtin prefix, unlike the messages around it.
        EXPECT_EQ(failure_of(call(b, {})).message, "expected at least 1 args, got 0");
        // A name of spaces alone counts as empty, just like the zero-length char array below.
        EXPECT_EQ(failure_of(call(b, {str("  ")})).message, b + ": filename must not be empty");
        EXPECT_EQ(failure_of(call(b, {chars("")})).message, b + ": filename must not be empty");
        // Two rows of characters are not one name, so the call is refused before a file is opened.
        EXPECT_EQ(failure_of(call(b, {value_of("['ab'; 'cd']")})).message,
                  b + ": expected a 1-by-N character vector for the file name");
    }
    // The two builtins word this failure differently, which is why the shared reader takes the
    // text from its caller.
    EXPECT_EQ(failure_of(call("csvread", {value_of("[\"a\" \"b\"]")})).message, "csvread: string array inputs must be scalar");
    EXPECT_EQ(failure_of(call("dlmread", {value_of("[\"a\" \"b\"]")})).message,
              "dlmread: string array filename inputs must be scalar");
}

}  // namespace
}  // namespace marvex_runtime::testing::tabular

namespace marvex_runtime::testing::tabular {
namespace {

// Device arrays: a Like prototype uploads the result; device arguments are gathered first, and a
// failed gather keeps its message.
TEST(Tabular, DeviceArrays) {
    TempDir dir;
    const std::string f = (dir / "m.csv").string();
    put(dir / "m.csv", "1,2\n3,4\n");
    ThreadFakeProvider provider;
    // The prototype is a 1-by-1 array and the file holds a 2-by-2 matrix, so the shape checked
    // below can only come from the file.
    const Value proto(provider.upload(1, {{0}, {1, 1}, false}, {1, 1}));
    auto r = call("readmatrix", {chars(f), chars("Like"), proto});
    ASSERT_TRUE(r && r->get_if<GpuTensorHandle>()) << failure_of(r);
    EXPECT_EQ(r->get_if<GpuTensorHandle>()->shape, (Shape{2, 2}));
    // From here the upload is set to fail. The same call must still succeed and deliver the
    // numbers, so a device failure may not turn into a read error.
    provider.fail_on["upload"] = 0;
    r = call("readmatrix", {chars(f), chars("Like"), proto});
    EXPECT_TRUE(r && same_array(*r, value_of("[1 2; 3 4]"))) << failure_of(r);

    // Elements are stored column by column: 1, 3, 2, 4 with shape 2 by 2 is the matrix [1 2; 3 4].
    const Value data(provider.upload(2, {{1, 3, 2, 4}, {2, 2}, false}, {2, 2}));
    r = call("dlmwrite", {chars(f), data});
    ASSERT_TRUE(r) << failure_of(r);
    // The input file was written with bare line feeds, so the CR LF pairs prove that dlmwrite
    // replaced it.
    EXPECT_EQ(slurp(dir / "m.csv"), "1,2\r\n3,4\r\n");
    // The device matrix stands where a row offset belongs. The expected text shows the gathered
    // numbers and not a device handle, so gathering has to come before the argument check.
    r = call("csvread", {chars(f), data, data});
    EXPECT_EQ(failure_of(r).message, "csvread: expected row as a numeric scalar, got " + value_of("[1 2; 3 4]").fmt_debug());
    provider.fail_on["download"] = 0;
    const Failure gathered = failure_of(call("writematrix", {data, chars(f)}));
    // The failed download must surface in its own words: no writematrix prefix is added, and the
    // message may not be lost.
    EXPECT_FALSE(gathered.message.starts_with("writematrix: ")) << gathered;
    EXPECT_FALSE(gathered.message.empty());
}

}  // namespace
}  // namespace marvex_runtime::testing::tabular
