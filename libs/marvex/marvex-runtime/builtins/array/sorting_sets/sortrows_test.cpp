// sortrows called by name: signed column lists, direction words, missing placement, the kinds it
// takes, output counts, the device download and the errors.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/sorting_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing::sorting::sortrows_test {
namespace {

// Tensor data is column-major: the first three numbers are the first column.
const Value kA = tensor({3, 1, 3, 1, 2, 0}, {3, 2});  // [3 1; 1 2; 3 0]

// A parsed case: the call's arguments, the expected rows b and the expected one-based positions i.
struct Case {
    std::string name;
    std::vector<Value> args;
    Value b;
    Value i;
};

// The same case as source text. Plain character pointers let the table be constexpr, and values
// are built from them only when the test runs.
struct CaseRow {
    const char* name;
    const char* args;
    const char* b;
    const char* i;
};

// Each row gives the arguments, the sorted rows and their old positions. Some pin finer rules: two
// NaN compare equal, so the next column decides; "abs descend" puts 2 before -2 although it comes
// later in the input, so equal magnitudes are not left as ties; the empty list differs from a list
// not given.
constexpr CaseRow kRowsAndPositionsByTable[] = {
    {"default", "[3 1; 1 2; 3 0]", "[1 2; 3 0; 3 1]", "[2; 3; 1]"},
    {"descending first column keeps ties", "[3 1; 1 2; 3 0], -1", "[3 1; 3 0; 1 2]", "[1; 3; 2]"},
    {"signed list", "[3 1; 1 2; 3 0], [1 -2]", "[1 2; 3 1; 3 0]", "[2; 1; 3]"},
    {"word overrides signs", R"([3 1; 1 2; 3 0], [1 -2], "ascend")", "[1 2; 3 0; 3 1]", "[2; 3; 1]"},
    {"descend word", R"([3 1; 1 2; 3 0], "descend")", "[3 1; 3 0; 1 2]", "[1; 3; 2]"},
    {"second column", "[3 1; 1 2; 3 0], int32(2)", "[3 0; 3 1; 1 2]", "[3; 1; 2]"},
    {"repeated column", "[3 1; 1 2; 3 0], [2 2]", "[3 0; 3 1; 1 2]", "[3; 1; 2]"},
    {"empty list", "[3 1; 1 2; 3 0], zeros(1, 0)", "[3 1; 1 2; 3 0]", "[1; 2; 3]"},
    {"nan last", "[NaN; 1; 2]", "[1; 2; NaN]", "[2; 3; 1]"},
    {"nan first descending", R"([NaN; 1; 2], "descend")", "[NaN; 2; 1]", "[1; 3; 2]"},
    {"nan last descending", R"([NaN; 1; 2], "descend", "MissingPlacement", "last")", "[2; 1; NaN]", "[3; 2; 1]"},
    {"nan placed first", R"([NaN; 1; 2], ' MISSINGPLACEMENT ', "first")", "[NaN; 1; 2]", "[1; 2; 3]"},
    {"nan ties then next column", "[NaN 2; NaN 1; 1 0]", "[1 0; NaN 1; NaN 2]", "[3; 2; 1]"},
    {"abs", R"([-2; 1; 2], "ComparisonMethod", "abs")", "[1; -2; 2]", "[2; 1; 3]"},
    {"abs descend", R"([-2; 1; 2], "ComparisonMethod", "abs", ' Descend ')", "[2; -2; 1]", "[3; 1; 2]"},
    {"complex", "[1+1i; -1+1i; 1-1i]", "[-1+1i; 1-1i; 1+1i]", "[2; 3; 1]"},
    {"complex real part", R"([1+1i; -1+1i; 1-1i], "ComparisonMethod", "real")", "[-1+1i; 1-1i; 1+1i]", "[2; 3; 1]"},
    {"complex scalar", "1+2i", "1+2i", "1"},
    {"chars", "['ba'; 'ab'; 'aa']", "['aa'; 'ab'; 'ba']", "[3; 2; 1]"},
    {"chars second column", "['ba'; 'ab'; 'aa'], 2", "['ba'; 'aa'; 'ab']", "[1; 3; 2]"},
    {"one char", "'z'", "'z'", "1"},
    {"logical scalar", "true", "1", "1"},
    {"logical matrix", "[true; false]", "[0; 1]", "[2; 1]"},
    {"no rows", "zeros(0, 3)", "zeros(0, 3)", "zeros(0, 1)"},
    {"no columns", "zeros(3, 0)", "zeros(3, 0)", "[1; 2; 3]"},
};

// Runs every table row through the builtin by name and compares both outputs at once.
TEST(Sortrows, RowsAndPositionsByTable) {
    std::vector<Case> cases;
    // All texts are parsed before the first sort is called, so a case holds finished values only.
    for (const CaseRow& text_row : kRowsAndPositionsByTable)
        cases.push_back(Case{text_row.name, values_of(text_row.args), value_of(text_row.b), value_of(text_row.i)});
    for (const Case& c : cases) {
        // Asking for two outputs yields a list of the rows and the positions, the form the
        // comparison expects.
        auto r = call("sortrows", c.args, 2);
        // Stops at the first failed call, since the result is dereferenced below; a wrong value
        // only marks its case and the loop goes on.
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_TRUE(same(*r, Value(OutputList{{c.b, c.i}}))) << c.name << ": " << r->fmt_debug();
    }
}

// The requested count shapes the result: no count gives the bare matrix, 0 an empty list, 1 a list
// of one, and 3 pads the list with 0.0 after the two real outputs.
TEST(Sortrows, OutputCounts) {
    // The rows [1 2; 3 0; 3 1], written column by column.
    const Value b = tensor({1, 3, 3, 2, 0, 1}, {3, 2});
    EXPECT_TRUE(same(*call("sortrows", {kA}), b));
    EXPECT_TRUE(same(*call("sortrows", {kA}, 0), Value(OutputList{})));
    EXPECT_TRUE(same(*call("sortrows", {kA}, 1), Value(OutputList{{b}})));
    EXPECT_TRUE(same(*call("sortrows", {kA}, 3), Value(OutputList{{b, col({2, 3, 1}), Value(0.0)}})));
}

// Follows one uploaded matrix through a provider that declines, a column error, a provider that
// answers, and a call with MissingPlacement. The order matters, because the provider's answer is
// set halfway and its call log is checked at the end.
TEST(Sortrows, DeviceArraysAskTheProviderUnlessMissingPlacementIsGiven) {
    ThreadFakeProvider p;
    const Shape shape{3, 2};
    const GpuTensorHandle h = p.upload(3, HostTensor{{3, 1, 3, 1, 2, 0}, shape}, shape);
    // The host's answer for column -1, [3 1; 3 0; 1 2]: the two rows starting with 3 keep their
    // input order.
    const Value sorted_b = tensor({3, 3, 1, 1, 0, 2}, shape);
    // No answer has been set yet, so the provider declines and the result must come from the
    // downloaded data.
    auto declined = call("sortrows", {Value(h), Value(-1.0)}, 2);
    ASSERT_TRUE(declined) << declined.error().message;
    EXPECT_TRUE(same(*declined, Value(OutputList{{sorted_b, col({1, 3, 2})}})));
    EXPECT_EQ(
        failure_of(call("sortrows", {Value(h), Value(3.0)})),
        (Failure{"sortrows: column index 3 exceeds matrix with 2 columns", "Marvex:sortrows:InvalidColumnIndex"}));

    // The values 7 and 4 occur neither in the matrix nor among its positions, so seeing them
    // proves that the provider's answer was used. Being 1 by 1, both come back as scalars.
    p.sorted = SortedHost{{{7}, {1, 1}}, {{4}, {1, 1}}};
    auto answered = call("sortrows", {Value(h), row({2, -1}), str("ComparisonMethod"), str("real")}, 2);
    ASSERT_TRUE(answered && same(*answered, Value(OutputList{{Value(7.0), Value(4.0)}}))) << shown(answered);
    // The fake answer is still set, yet the true sort is expected: with MissingPlacement given,
    // the host does the work.
    auto placed = call("sortrows", {Value(h), Value(-1.0), str("MissingPlacement"), str("last")}, 2);
    ASSERT_TRUE(placed && same(*placed, Value(OutputList{{sorted_b, col({1, 3, 2})}}))) << shown(placed);

    // Two calls for four requests: neither the bad column nor the MissingPlacement call reached
    // the provider. Columns are logged zero-based with a minus for descending, so [2 -1] reads as
    // 1,-0; the last number is 0 without a ComparisonMethod and 1 for "real".
    EXPECT_EQ(p.calls, (std::vector<std::string>{"sortrows #3 -0 0", "sortrows #3 1,-0 1"}));
}

// A parsed error case: the arguments and the message with its identifier.
struct ErrorsByTableErrorCase {
    std::vector<Value> args;
    Failure expected;
};

// The text form of an error case, kept constexpr like the rows of the other table.
struct ErrorsByTableErrorCaseRow {
    const char* args;
    FailureText expected;
};

// Rows worth knowing before changing the checks: the lowest int64 must print its full magnitude;
// [] is refused where zeros(1, 0) is accepted; " Middle " is reported trimmed and in lower case;
// and ones(2, 2, 2) with a bogus word fails on its rank, so the rank is checked before the
// options. The first row expects no identifier.
constexpr ErrorsByTableErrorCaseRow kErrorsByTable[] = {
    {"", {"expected at least 1 args, got 0"}},
    {"[3 1; 1 2; 3 0], 1, 2", {"sortrows: unexpected argument '2'", "Marvex:sortrows:InvalidArgument"}},
    {"[3 1; 1 2; 3 0], 0", {"sortrows: column indices must be non-zero", "Marvex:sortrows:InvalidColumnIndex"}},
    {"[3 1; 1 2; 3 0], -3",
     {"sortrows: column index 3 exceeds matrix with 2 columns", "Marvex:sortrows:InvalidColumnIndex"}},
    {"[3 1; 1 2; 3 0], int64(-9223372036854775808)",
     {"sortrows: column index 9223372036854775808 exceeds matrix with 2 columns",
      "Marvex:sortrows:InvalidColumnIndex"}},
    {"[3 1; 1 2; 3 0], 1.5", {"sortrows: column indices must be integers", "Marvex:sortrows:InvalidColumnIndex"}},
    {"[3 1; 1 2; 3 0], NaN", {"sortrows: column indices must be finite", "Marvex:sortrows:InvalidColumnIndex"}},
    {"[3 1; 1 2; 3 0], [1 2; 1 2]",
     {"sortrows: column specification must be a vector", "Marvex:sortrows:InvalidArgument"}},
    {"[3 1; 1 2; 3 0], []", {"sortrows: column specification must be a vector", "Marvex:sortrows:InvalidArgument"}},
    {"zeros(3, 0), 1", {"sortrows: column index exceeds matrix with 0 columns", "Marvex:sortrows:InvalidColumnIndex"}},
    {R"([3 1; 1 2; 3 0], "desc")", {"sortrows: unexpected argument 'desc'", "Marvex:sortrows:InvalidArgument"}},
    {R"([3 1; 1 2; 3 0], "legacy")", {"sortrows: unexpected argument 'legacy'", "Marvex:sortrows:InvalidArgument"}},
    {"[3 1; 1 2; 3 0], {'a'}", {"sortrows: invalid argument $({'a'})", "Marvex:sortrows:InvalidArgument"}},
    {R"([3 1; 1 2; 3 0], "ComparisonMethod")",
     {"sortrows: expected a value for 'ComparisonMethod'", "Marvex:sortrows:InvalidArgument"}},
    {R"([3 1; 1 2; 3 0], "ComparisonMethod", {'a'})",
     {"sortrows: 'ComparisonMethod' expects a string value", "Marvex:sortrows:InvalidArgument"}},
    {R"([3 1; 1 2; 3 0], "ComparisonMethod", 1)",
     {"sortrows: unsupported ComparisonMethod '1'", "Marvex:sortrows:ComparisonMethodUnknown"}},
    {R"([3 1; 1 2; 3 0], "MissingPlacement")",
     {"sortrows: expected a value for 'MissingPlacement'", "Marvex:sortrows:InvalidArgument"}},
    {R"([3 1; 1 2; 3 0], "MissingPlacement", [1 2])",
     {"sortrows: 'MissingPlacement' expects a string value", "Marvex:sortrows:InvalidArgument"}},
    {R"([3 1; 1 2; 3 0], "MissingPlacement", " Middle ")",
     {"sortrows: unsupported MissingPlacement 'middle'", "Marvex:sortrows:MissingPlacementUnknown"}},
    {R"(ones(2, 2, 2), "bogus")", {"sortrows: input must be a 2-D matrix", "Marvex:sortrows:MatrixRequired"}},
    {R"("abc")",
     {R"(sortrows: unsupported input type $("abc"); expected numeric, logical, complex, or char arrays)",
      "Marvex:sortrows:UnsupportedInputType"}},
};

TEST(Sortrows, ErrorsByTable) {
    const std::optional<std::string> column = "Marvex:sortrows:InvalidColumnIndex";
    const std::optional<std::string> invalid = "Marvex:sortrows:InvalidArgument";
    std::vector<ErrorsByTableErrorCase> cases;
    for (const ErrorsByTableErrorCaseRow& text_row : kErrorsByTable)
        cases.push_back(ErrorsByTableErrorCase{values_of(text_row.args), failure_from(text_row.expected)});
    // Compares message and identifier together, so a change in the wording of an error also needs
    // a change in the table.
    for (const ErrorsByTableErrorCase& c : cases) EXPECT_EQ(failure_of(call("sortrows", c.args)), c.expected);
}

}  // namespace
}  // namespace marvex_runtime::testing::sorting::sortrows_test
