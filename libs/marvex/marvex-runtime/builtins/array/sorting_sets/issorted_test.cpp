// issorted called by name: directions and their candidates, missing placement, 'rows', the value
// domains, and the errors in their order of checks.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/sorting_test_support.hpp"

namespace marvex_runtime::testing::sorting {
namespace {

// Runs issorted by name over two tables of literal argument lists, one of answers and one of
// refusals. Each table row is plain text; the tests first turn every row of their table into
// runtime values, then call the builtin case by case and compare. The answer table covers
// direction, missing placement, 'rows', dimension and the value domains, while the error table
// fixes message and identifier as well as which refusal wins when several could apply.
struct AnswersByTableCase {
    // Printed with a mismatch, since the values alone would not tell which row failed.
    std::string name;
    std::vector<Value> args;
    bool expected;
};

// Holds only literals so that the table can be constexpr; a vector of Value could not be stored in
// one, hence the second struct with built arguments.
struct AnswersByTableCaseRow {
    const char* name;
    // Source text of the whole argument list, options included, which values_of turns into the
    // vector passed to the call.
    const char* args;
    bool expected;
};

// Without a dimension, [1 2; 0 3] is read down its columns, where 1, 0 falls; along dimension 2
// the rows 1, 2 and 0, 3 rise. Under "monotonic" each slice may pick its own direction: in [1 3; 2
// 1] column one rises and column two falls. [1+1i -1+1i] ties on magnitude, so real parts 1 and -1
// decide against it. Strict directions refuse ties and the NaN rows given here. "<MISSING>" before
// "a" is false although '<' precedes 'a' by code point, so the word counts as missing in upper
// case too.
constexpr AnswersByTableCaseRow kAnswersByTable[] = {
    {"empty", "[]", true},
    {"scalar", "5", true},
    {"empty char", "''", true},
    {"empty strings", "strings(0, 0)", true},
    {"empty 3-D with rows", R"(zeros(0, 2, 2), "rows", "strictdescend")", true},
    {"ties", "[1 2 2 3]", true},
    {"ties strict", R"([1 2 2 3], "strictascend")", false},
    {"descending data", "[3 2 1]", false},
    {"descend", R"([3 2 1], "descend")", true},
    {"monotonic", R"([3 2 1], "monotonic")", true},
    {"strictmonotonic", R"([3 2 1], "strictmonotonic")", true},
    {"nan last", "[1 NaN]", true},
    {"nan first", "[NaN 1]", false},
    {"nan first descend", R"([NaN 1], "descend")", true},
    {"placement first", R"([NaN 1], "MissingPlacement", "first")", true},
    {"placement last descend", R"([1 NaN], "descend", "MissingPlacement", "last")", true},
    {"placement last descend refuses nan first", R"([NaN 1], "descend", "MissingPlacement", "last")", false},
    {"two nan", "[NaN NaN]", true},
    {"two nan strict", R"([NaN NaN], "strictascend")", false},
    {"strict with trailing nan", R"([1 2 NaN], "strictascend")", false},
    {"columns by default", "[1 2; 0 3]", false},
    {"dimension 2", "[1 2; 0 3], 2", true},
    {"dimension 3", "[1 2; 0 3], 3", true},
    {"row vector", "[3 1 2]", false},
    {"monotonic per slice", R"([1 3; 2 1], "monotonic")", true},
    {"rows monotonic", R"([1 2; 1 3; 2 0], "rows", "monotonic")", true},
    {"rows monotonic mixed", R"([1 2; 2 0; 1 3], "rows", "monotonic")", false},
    {"rows equal", R"([1 2; 1 2], "rows")", true},
    {"rows equal strict", R"([1 2; 1 2], "rows", "strictascend")", false},
    {"3-D slices", "ones(2, 2, 2)", true},
    {"abs", R"([-1 2 -3], "ComparisonMethod", "abs")", true},
    {"no abs", "[-1 2 -3]", false},
    {"complex equal magnitude", "[1+1i -1+1i]", false},
    {"complex equal magnitude ordered", "[-1+1i 1+1i]", true},
    {"complex magnitude", "[1+0i 0+2i]", true},
    {"complex real part", R"([1+0i 0+2i], "ComparisonMethod", "real")", false},
    {"complex scalar", "1+1i", true},
    {"text", R"(["a" "b" "b"])", true},
    {"text strict", R"(["a" "b" "b"], "strictascend")", false},
    {"text code points", R"(["B" "a"])", true},
    {"text missing last", R"(["a" "<missing>"])", true},
    {"text missing first", R"(["<missing>" "a"])", false},
    {"text missing upper case", R"(["<MISSING>" "a"])", false},
    {"text missing placed first", R"(["<missing>" "a"], "MissingPlacement", "first")", true},
    {"text method auto", R"(["a" "b"], "ComparisonMethod", "auto")", true},
    {"string scalar", R"("z")", true},
    {"chars", "'abc'", true},
    {"chars descending", "'cba'", false},
    {"char columns", "['ab'; 'ac']", true},
    {"logical", "true", true},
    {"logical array", "[true false]", false},
    {"integer", "uint8(7)", true},
    {"trimmed words", R"([1 2 3], ' STRICTASCEND ', 'comparisonMETHOD', "auto")", true},
};

TEST(Issorted, AnswersByTable) {
    std::vector<AnswersByTableCase> cases;
    // All rows are converted before the first call, so a problem in building arguments shows up
    // apart from the builtin's own answers.
    for (const AnswersByTableCaseRow& text_row : kAnswersByTable)
        cases.push_back(AnswersByTableCase{text_row.name, values_of(text_row.args), text_row.expected});
    for (const AnswersByTableCase& c : cases) {
        auto r = call("issorted", c.args);
        // An unexpected error ends the whole test here, because reading the answer below needs a
        // successful result.
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        // A wrong answer is recorded and the loop goes on, so one run lists every differing row.
        EXPECT_EQ(*r, Value(c.expected)) << c.name;
    }
}

// Has no name field; a failing case is recognised by the expected failure that the comparison
// reports.
struct ErrorsByTableCase {
    std::vector<Value> args;
    Failure expected;
};

struct ErrorsByTableCaseRow {
    const char* args;
    FailureText expected;
};

// Argument order matters: a dimension before 'rows' is a forbidden combination, but a number after
// 'rows' is merely unrecognised, as is dimension 0. An option value such as "Bogus" is echoed in
// lower case. For MissingPlacement the number 2 is read as the text '2' and refused as
// unsupported, whereas a cell is refused as not being a string. In the last row both input and
// option are bad and the input type is reported, so that check must stay ahead of option parsing.
constexpr ErrorsByTableCaseRow kErrorsByTable[] = {
    {"", {"expected at least 1 args, got 0"}},
    {R"([1 3; 2 4], 1, "rows")",
     {"issorted: cannot combine 'rows' with a dimension argument", "Marvex:issorted:InvalidArgument"}},
    {R"([1 3; 2 4], "rows", 1)", {"issorted: unrecognised argument $(1)", "Marvex:issorted:InvalidArgument"}},
    {R"([1 3; 2 4], "rows", "rows")", {"issorted: 'rows' specified more than once", "Marvex:issorted:InvalidArgument"}},
    {R"([1 3; 2 4], "ascend", "ascend")",
     {"issorted: sorting direction specified more than once", "Marvex:issorted:DuplicateDirection"}},
    {R"([1 3; 2 4], "ascending")",
     {R"(issorted: unrecognised argument $("ascending"))", "Marvex:issorted:InvalidArgument"}},
    {"[1 3; 2 4], 0", {"issorted: unrecognised argument $(0)", "Marvex:issorted:InvalidArgument"}},
    {R"([1 3; 2 4], "legacy")", {R"(issorted: unrecognised argument $("legacy"))", "Marvex:issorted:InvalidArgument"}},
    {R"([1 3; 2 4], "ComparisonMethod")",
     {"issorted: expected a value for 'ComparisonMethod'", "Marvex:issorted:InvalidArgument"}},
    {R"([1 3; 2 4], "ComparisonMethod", [1 2])",
     {"issorted: 'ComparisonMethod' expects a string value", "Marvex:issorted:InvalidArgument"}},
    {R"([1 3; 2 4], "ComparisonMethod", "Bogus")",
     {"issorted: unsupported ComparisonMethod 'bogus'", "Marvex:issorted:InvalidArgument"}},
    {R"([1 3; 2 4], "MissingPlacement")",
     {"issorted: expected a value for 'MissingPlacement'", "Marvex:issorted:InvalidArgument"}},
    {R"([1 3; 2 4], "MissingPlacement", {'a', 'b'})",
     {"issorted: 'MissingPlacement' expects a string value", "Marvex:issorted:InvalidArgument"}},
    {R"([1 3; 2 4], "MissingPlacement", 2)",
     {"issorted: unsupported MissingPlacement '2'", "Marvex:issorted:InvalidArgument"}},
    {R"(["a" "b"], "ComparisonMethod", "real")",
     {"issorted: 'ComparisonMethod' is not supported for string arrays",
      "Marvex:issorted:StringComparisonMethodUnsupported"}},
    {R"(ones(2, 2, 2), "rows")",
     {"issorted: 'rows' expects a 2-D matrix", "Marvex:issorted:RowsRequiresTwoDimensionalInput"}},
    {R"({'a', 'b'}, "bogus")",
     {"issorted: unsupported input type $({'a', 'b'}); expected numeric, logical, complex, char, or string arrays",
      "Marvex:issorted:InvalidInput"}},
};

TEST(Issorted, ErrorsByTable) {
    const std::optional<std::string> invalid = "Marvex:issorted:InvalidArgument";
    std::vector<ErrorsByTableCase> cases;
    // The expected side is converted as well, so that both sides of the comparison below are of
    // the same Failure form.
    for (const ErrorsByTableCaseRow& text_row : kErrorsByTable)
        cases.push_back(ErrorsByTableCase{values_of(text_row.args), failure_from(text_row.expected)});
    // Uses a non-fatal check, so each row is tried even after an earlier one differs.
    for (const ErrorsByTableCase& c : cases) EXPECT_EQ(failure_of(call("issorted", c.args)), c.expected);
}

}  // namespace
}  // namespace marvex_runtime::testing::sorting
