// issorted called by name: directions and their candidates, missing placement, 'rows', the value
// domains, and the errors in their order of checks.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/sorting_test_support.hpp"

namespace marvex_runtime::testing::sorting {
namespace {

TEST(Issorted, AnswersByTable) {
    struct Case {
        std::string name;
        std::vector<Value> args;
        bool expected;
    };
    const Value m = tensor({1, 0, 2, 3}, {2, 2});  // [1 2; 0 3]
    const Value ones3 = tensor(std::vector<double>(8, 1.0), {2, 2, 2});
    const std::vector<Case> cases = {
        {"empty", {tensor({}, {0, 0})}, true},
        {"scalar", {Value(5.0)}, true},
        {"empty char", {chars("")}, true},
        {"empty strings", {Value(*make_string_array({}, {0, 0}))}, true},
        {"empty 3-D with rows", {tensor({}, {0, 2, 2}), str("rows"), str("strictdescend")}, true},
        {"ties", {row({1, 2, 2, 3})}, true},
        {"ties strict", {row({1, 2, 2, 3}), str("strictascend")}, false},
        {"descending data", {row({3, 2, 1})}, false},
        {"descend", {row({3, 2, 1}), str("descend")}, true},
        {"monotonic", {row({3, 2, 1}), str("monotonic")}, true},
        {"strictmonotonic", {row({3, 2, 1}), str("strictmonotonic")}, true},
        {"nan last", {row({1, kNaN})}, true},
        {"nan first", {row({kNaN, 1})}, false},
        {"nan first descend", {row({kNaN, 1}), str("descend")}, true},
        {"placement first", {row({kNaN, 1}), str("MissingPlacement"), str("first")}, true},
        {"placement last descend", {row({1, kNaN}), str("descend"), str("MissingPlacement"), str("last")}, true},
        {"placement last descend refuses nan first", {row({kNaN, 1}), str("descend"), str("MissingPlacement"), str("last")}, false},
        {"two nan", {row({kNaN, kNaN})}, true},
        {"two nan strict", {row({kNaN, kNaN}), str("strictascend")}, false},
        {"strict with trailing nan", {row({1, 2, kNaN}), str("strictascend")}, false},
        {"columns by default", {m}, false},
        {"dimension 2", {m, Value(2.0)}, true},
        {"dimension 3", {m, Value(3.0)}, true},
        {"row vector", {row({3, 1, 2})}, false},
        {"monotonic per slice", {tensor({1, 2, 3, 1}, {2, 2}), str("monotonic")}, true},
        {"rows monotonic", {tensor({1, 1, 2, 2, 3, 0}, {3, 2}), str("rows"), str("monotonic")}, true},
        {"rows monotonic mixed", {tensor({1, 2, 1, 2, 0, 3}, {3, 2}), str("rows"), str("monotonic")}, false},
        {"rows equal", {tensor({1, 1, 2, 2}, {2, 2}), str("rows")}, true},
        {"rows equal strict", {tensor({1, 1, 2, 2}, {2, 2}), str("rows"), str("strictascend")}, false},
        {"3-D slices", {ones3}, true},
        {"abs", {row({-1, 2, -3}), str("ComparisonMethod"), str("abs")}, true},
        {"no abs", {row({-1, 2, -3})}, false},
        {"complex equal magnitude", {crow({{1, 1}, {-1, 1}})}, false},
        {"complex equal magnitude ordered", {crow({{-1, 1}, {1, 1}})}, true},
        {"complex magnitude", {crow({{1, 0}, {0, 2}})}, true},
        {"complex real part", {crow({{1, 0}, {0, 2}}), str("ComparisonMethod"), str("real")}, false},
        {"complex scalar", {Value(C(1, 1))}, true},
        {"text", {strings({"a", "b", "b"})}, true},
        {"text strict", {strings({"a", "b", "b"}), str("strictascend")}, false},
        {"text code points", {strings({"B", "a"})}, true},
        {"text missing last", {strings({"a", "<missing>"})}, true},
        {"text missing first", {strings({"<missing>", "a"})}, false},
        {"text missing upper case", {strings({"<MISSING>", "a"})}, false},
        {"text missing placed first", {strings({"<missing>", "a"}), str("MissingPlacement"), str("first")}, true},
        {"text method auto", {strings({"a", "b"}), str("ComparisonMethod"), str("auto")}, true},
        {"string scalar", {str("z")}, true},
        {"chars", {chars("abc")}, true},
        {"chars descending", {chars("cba")}, false},
        {"char columns", {char_matrix({"ab", "ac"})}, true},
        {"logical", {Value(true)}, true},
        {"logical array", {Value(*make_logical_array({1, 0}, {1, 2}))}, false},
        {"integer", {Value(IntValue::u8(7))}, true},
        {"trimmed words", {row({1, 2, 3}), chars(" STRICTASCEND "), chars("comparisonMETHOD"), str("auto")}, true},
    };
    for (const Case& c : cases) {
        auto r = call("issorted", c.args);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_EQ(*r, Value(c.expected)) << c.name;
    }
}

TEST(Issorted, ErrorsByTable) {
    struct Case {
        std::vector<Value> args;
        Failure expected;
    };
    const std::optional<std::string> invalid = "Marvex:issorted:InvalidArgument";
    const Value a = tensor({1, 2, 3, 4}, {2, 2});
    const Value cell = Value(*make_cell_array_handles({chars("a"), chars("b")}, {1, 2}));
    const std::vector<Case> cases = {
        {{}, {"expected at least 1 args, got 0", std::nullopt}},
        {{a, Value(1.0), str("rows")}, {"issorted: cannot combine 'rows' with a dimension argument", invalid}},
        {{a, str("rows"), Value(1.0)}, {"issorted: unrecognised argument " + Value(1.0).fmt_debug(), invalid}},
        {{a, str("rows"), str("rows")}, {"issorted: 'rows' specified more than once", invalid}},
        {{a, str("ascend"), str("ascend")},
         {"issorted: sorting direction specified more than once", "Marvex:issorted:DuplicateDirection"}},
        {{a, str("ascending")}, {"issorted: unrecognised argument " + str("ascending").fmt_debug(), invalid}},
        {{a, Value(0.0)}, {"issorted: unrecognised argument " + Value(0.0).fmt_debug(), invalid}},
        {{a, str("legacy")}, {"issorted: unrecognised argument " + str("legacy").fmt_debug(), invalid}},
        {{a, str("ComparisonMethod")}, {"issorted: expected a value for 'ComparisonMethod'", invalid}},
        {{a, str("ComparisonMethod"), row({1, 2})}, {"issorted: 'ComparisonMethod' expects a string value", invalid}},
        {{a, str("ComparisonMethod"), str("Bogus")}, {"issorted: unsupported ComparisonMethod 'bogus'", invalid}},
        {{a, str("MissingPlacement")}, {"issorted: expected a value for 'MissingPlacement'", invalid}},
        {{a, str("MissingPlacement"), cell}, {"issorted: 'MissingPlacement' expects a string value", invalid}},
        {{a, str("MissingPlacement"), Value(2.0)}, {"issorted: unsupported MissingPlacement '2'", invalid}},
        {{strings({"a", "b"}), str("ComparisonMethod"), str("real")},
         {"issorted: 'ComparisonMethod' is not supported for string arrays",
          "Marvex:issorted:StringComparisonMethodUnsupported"}},
        {{tensor(std::vector<double>(8, 1.0), {2, 2, 2}), str("rows")},
         {"issorted: 'rows' expects a 2-D matrix", "Marvex:issorted:RowsRequiresTwoDimensionalInput"}},
        {{cell, str("bogus")},
         {"issorted: unsupported input type " + cell.fmt_debug() +
              "; expected numeric, logical, complex, char, or string arrays",
          "Marvex:issorted:InvalidInput"}},
    };
    for (const Case& c : cases) EXPECT_EQ(failure_of(call("issorted", c.args)), c.expected);
}

}  // namespace
}  // namespace marvex_runtime::testing::sorting
