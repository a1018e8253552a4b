// disp and clc by name: what reaches the console capture, under each display format chosen with
// format; the layout rules themselves are tested with the display library.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/console.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;

// The console capture and the display format outlive a single test, so each test starts with an
// empty capture and puts both back afterwards.
class DispTest : public ::testing::Test {
protected:
    void SetUp() override { (void)take_console_output(); }
    // The format is reset first and the capture emptied last, so anything the format call writes
    // is dropped as well.
    void TearDown() override {
        (void)call("format", {});
        (void)take_console_output();
    }
};

// The console entries since the last take: stream and text.
std::vector<std::pair<ConsoleStream, std::string>> entries() {
    // Taking the output empties the capture: a second call returns just what was written in
    // between.
    std::vector<std::pair<ConsoleStream, std::string>> out;
    for (ConsoleEntry& e : take_console_output().records) out.emplace_back(e.stream, std::move(e.text));
    return out;
}

// disp of the value, which must succeed and leave exactly one standard-output entry.
std::string shown(const Value& v) {
    auto r = call("disp", {v});
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a string.
    EXPECT_TRUE(r) << failure_of(r);
    if (r) {
        EXPECT_EQ(*r, empty_matrix_value());
    }
    auto e = entries();
    // Guards the access to e[0] below. On a wrong count or stream the failure is recorded and an
    // empty string goes back to the caller.
    if (e.size() != 1 || e[0].first != ConsoleStream::Stdout) {
        ADD_FAILURE() << "expected one standard-output entry, got " << e.size();
        return {};
    }
    return e[0].second;
}

// One case of the table: `value` is evaluated by value_of, and `text` is the complete console
// entry with its last line feed.
struct DispRow {
    const char* format;  // the format keyword, empty for the default
    const char* value;   // literal
    const char* text;
};

// Some rows pin down exact rules. Under hex the 64-bit pattern is printed, so -0 shows just its
// sign bit, 8000000000000000. The largest uint64 must keep all its digits, which a detour through
// double would round to 18446744073709551616. Pages fill by columns: reshape([1 2 3 4 5 6 7 8], 2,
// 2, 2) puts 1 and 2 down the first column. A string scalar prints bare, while a string array or a
// cell keeps the quotes.
constexpr DispRow kRows[] = {
    {"", "5", "5\n"},
    {"", "3.141592653589793", "3.1416\n"},
    {"long", "3.141592653589793", "3.141592653589793\n"},
    {"shortE", "3.141592653589793", "3.1416e+00\n"},
    {"shortG", "3.141592653589793", "3.1416\n"},
    {"rat", "3.141592653589793", "355/113\n"},
    {"hex", "3.141592653589793", "400921fb54442d18\n"},
    {"longE", "0", "0.00000000000000e+00\n"},
    {"hex", "-0", "8000000000000000\n"},
    {"", "[1 2; 3 4]", "     1       2\n     3       4\n"},
    {"", "[1.5 -2]", "1.5000      -2\n"},
    {"long", "[1.5 -2]", "1.500000000000000      -2\n"},
    {"", "[]", "[]\n"},
    {"", "zeros(0, 3)", "Empty matrix: 0-by-3\n"},
    {"", "complex(zeros(0, 3))", "[]\n"},
    {"", "logical(zeros(2, 0))", "[]\n"},
    {"", "[true false]", "     1       0\n"},
    {"", "int8(-7)", "-7\n"},
    {"", "uint64(18446744073709551615)", "18446744073709551615\n"},
    {"", "uint8([200 7])", "   200       7\n"},
    {"", "[1+2i 3-0.5i]", "  1+2i  3-0.5000i\n"},
    {"", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2)",
     "(:,:,1) =\n     1       3\n     2       4\n\n(:,:,2) =\n     5       7\n     6       8\n"},
    {"", "reshape([1 2 3 4], 2, 2, 1)", "(:,:,1) =\n     1       3\n     2       4\n"},
    {"", "reshape([1 2 3 4], 1, 1, 2, 2)",
     "(:,:,[1,1]) =\n     1\n\n(:,:,[2,1]) =\n     2\n\n(:,:,[1,2]) =\n     3\n\n(:,:,[2,2]) =\n     4\n"},
    {"", "''", "\n"},
    {"", "\"\"", "\n"},
    {"", "'hello'", "hello\n"},
    {"", "\"hello\"", "hello\n"},
    {"", "[\"hello\"]", "\"hello\"\n"},
    {"", "['abc'; 'def']", "abc\ndef\n"},
    {"", "[\"a\"; \"bcd\"]", "\"a\"  \n\"bcd\"\n"},
    {"", "{1, 'abc'}", "    [1]  'abc'\n"},
    {"", "{[1 2 3]; \"x\"}", "    [1x3 double]\n    \"x\"         \n"},
    {"long", "{3.141592653589793}", "    [3.141592653589793]\n"},
    {"", "{}", "0x0 cell\n"},
    {"", "struct('a', 1, 'b', 'hi')", "    a: 1\n    b: 'hi'\n"},
    {"", "struct('m', [1 2; 3 4], 's', struct('x', 1))", "    m: [2x2 double]\n    s: [1x1 struct]\n"},
    {"", "struct('c', ['abc'; 'def'])", "    c: 'abc'\n        'def'\n"},
    {"shortE", "struct('n', 2)", "    n: 2.0000e+00\n"},
    {"", "struct()", "struct with no fields.\n"},
    {"", "@sin", "@sin\n"},
    {"", "object('Point')", "Point(props=0)\n"},
};

TEST_F(DispTest, WritesTheLinesOfEachKindUnderEachFormat) {
    for (const DispRow& row : kRows) {
        // The format is set for every row, with "short" standing for the empty keyword, because
        // the previous row may have left another one active. What this call writes is then
        // discarded, as shown() expects a single entry.
        ASSERT_TRUE(call("format", {str(*row.format ? row.format : "short")})) << row.format;
        (void)take_console_output();
        EXPECT_EQ(shown(value_of(row.value)), row.text) << row.format << " " << row.value;
    }
}

TEST_F(DispTest, LineEndsOfTexts) {
    // The carriage return disappears, and the line feed already at the end is not doubled.
    EXPECT_EQ(shown(str("a\r\nb\n")), "a\nb\n");
    EXPECT_EQ(shown(chars("ends\n")), "ends\n");  // no second line feed
    // An empty text still produces one empty line.
    EXPECT_EQ(shown(chars("")), "\n");
}

TEST_F(DispTest, DatetimeAndDurationTexts) {
    auto when = call("datetime", {Value(2024.0), Value(3.0), Value(5.0)});
    ASSERT_TRUE(when) << failure_of(when);
    auto length = call("duration", {Value(1.0), Value(30.0), Value(0.0)});
    ASSERT_TRUE(length) << failure_of(length);
    // Kept for the struct case below, where the same text must follow the field name.
    const std::string date = shown(*when);
    // Compares the 11 characters of the date part and leaves the rest of the text open.
    EXPECT_EQ(date.substr(0, 11), "05-Mar-2024");
    EXPECT_EQ(shown(*length), "01:30:00\n");

    // In a struct field the date text, in a cell the object's display text.
    StructValue s;
    s.insert("t", *when);
    // `date` already ends in a line feed, so this sum is the complete entry.
    EXPECT_EQ(shown(Value(s)), "    t: " + date);
    const std::string in_cell = shown(Value(*make_cell_array_handles_2d({*when}, 1, 1)));
    // rfind with start position 0 tests for a prefix; the property count after it is not fixed.
    EXPECT_EQ(in_cell.rfind("    datetime(props=", 0), 0u) << in_cell;
}

TEST_F(DispTest, FailuresWriteNothing) {
    EXPECT_EQ(failure_of(call("disp", {})), (Failure{"expected at least 1 args, got 0", std::nullopt}));
    auto two = call("disp", {Value(1.0), Value(2.0)});
    EXPECT_EQ(failure_of(two), (Failure{"disp: too many input arguments", std::nullopt}));
    EXPECT_EQ(two.error().context.builtin, "disp");
    // No provider is registered in this test, so the handle nested in the cell makes the gather
    // fail.
    EXPECT_EQ(failure_of(call("disp", {value_of("{1, gpuhandle([2 3], 0, 7)}")})),
              (Failure{"disp: gather: no acceleration provider registered", std::nullopt}));
    // Looks at the capture once after all the failed calls, so output from any of them would show
    // up here.
    EXPECT_TRUE(entries().empty());
}

TEST_F(DispTest, DeviceArraysAreGatheredFirst) {
    ThreadFakeProvider provider;
    // The data is in column-major order: 1 and 2 form the first column, hence the printed rows 1 3
    // and 2 4. The provider stays in scope because disp gathers through it.
    const GpuTensorHandle h = provider.upload(7, {{1, 2, 3, 4}, {2, 2}}, {2, 2});
    EXPECT_EQ(shown(Value(h)), "     1       3\n     2       4\n");
}

TEST_F(DispTest, ClcLeavesOneClearScreenEntry) {
    EXPECT_EQ(*call("clc", {}), empty_matrix_value());
    auto e = entries();
    ASSERT_EQ(e.size(), 1u);
    // Clearing is marked by the stream alone; the entry's text is empty.
    EXPECT_EQ(e[0].first, ConsoleStream::ClearScreen);
    EXPECT_EQ(e[0].second, "");
    auto bad = call("clc", {Value(1.0)});
    EXPECT_EQ(failure_of(bad), (Failure{"clc: expected no input arguments", std::nullopt}));
    EXPECT_EQ(bad.error().context.builtin, "clc");
    // The rejected call must not leave a clear-screen entry behind.
    EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace marvex_runtime
