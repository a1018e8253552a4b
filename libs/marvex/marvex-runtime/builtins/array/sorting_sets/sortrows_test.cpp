// sortrows called by name: signed column lists, direction words, missing placement, the kinds it
// takes, output counts, the device download and the errors.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/sorting_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing::sorting {
namespace {

const Value kA = tensor({3, 1, 3, 1, 2, 0}, {3, 2});  // [3 1; 1 2; 3 0]

struct Case {
    std::string name;
    std::vector<Value> args;
    Value b;
    Value i;
};

TEST(Sortrows, RowsAndPositionsByTable) {
    const Value nan_col = col({kNaN, 1, 2});
    const Value x = char_matrix({"ba", "ab", "aa"});
    const std::vector<Case> cases = {
        {"default", {kA}, tensor({1, 3, 3, 2, 0, 1}, {3, 2}), col({2, 3, 1})},
        {"descending first column keeps ties", {kA, Value(-1.0)}, tensor({3, 3, 1, 1, 0, 2}, {3, 2}), col({1, 3, 2})},
        {"signed list", {kA, row({1, -2})}, tensor({1, 3, 3, 2, 1, 0}, {3, 2}), col({2, 1, 3})},
        {"word overrides signs", {kA, row({1, -2}), str("ascend")}, tensor({1, 3, 3, 2, 0, 1}, {3, 2}), col({2, 3, 1})},
        {"descend word", {kA, str("descend")}, tensor({3, 3, 1, 1, 0, 2}, {3, 2}), col({1, 3, 2})},
        {"second column", {kA, Value(IntValue::i32(2))}, tensor({3, 3, 1, 0, 1, 2}, {3, 2}), col({3, 1, 2})},
        {"repeated column", {kA, row({2, 2})}, tensor({3, 3, 1, 0, 1, 2}, {3, 2}), col({3, 1, 2})},
        {"empty list", {kA, tensor({}, {1, 0})}, kA, col({1, 2, 3})},
        {"nan last", {nan_col}, col({1, 2, kNaN}), col({2, 3, 1})},
        {"nan first descending", {nan_col, str("descend")}, col({kNaN, 2, 1}), col({1, 3, 2})},
        {"nan last descending",
         {nan_col, str("descend"), str("MissingPlacement"), str("last")},
         col({2, 1, kNaN}),
         col({3, 2, 1})},
        {"nan placed first", {nan_col, chars(" MISSINGPLACEMENT "), str("first")}, col({kNaN, 1, 2}), col({1, 2, 3})},
        {"nan ties then next column",
         {tensor({kNaN, kNaN, 1, 2, 1, 0}, {3, 2})},
         tensor({1, kNaN, kNaN, 0, 1, 2}, {3, 2}),
         col({3, 2, 1})},
        {"abs", {col({-2, 1, 2}), str("ComparisonMethod"), str("abs")}, col({1, -2, 2}), col({2, 1, 3})},
        {"abs descend",
         {col({-2, 1, 2}), str("ComparisonMethod"), str("abs"), chars(" Descend ")},
         col({2, -2, 1}),
         col({3, 1, 2})},
        {"complex", {Value(*make_complex_tensor({{1, 1}, {-1, 1}, {1, -1}}, {3, 1}))},
         Value(*make_complex_tensor({{-1, 1}, {1, -1}, {1, 1}}, {3, 1})),
         col({2, 3, 1})},
        {"complex real part",
         {Value(*make_complex_tensor({{1, 1}, {-1, 1}, {1, -1}}, {3, 1})), str("ComparisonMethod"), str("real")},
         Value(*make_complex_tensor({{-1, 1}, {1, -1}, {1, 1}}, {3, 1})),
         col({2, 3, 1})},
        {"complex scalar", {Value(C(1, 2))}, Value(C(1, 2)), Value(1.0)},
        {"chars", {x}, char_matrix({"aa", "ab", "ba"}), col({3, 2, 1})},
        {"chars second column", {x, Value(2.0)}, char_matrix({"ba", "aa", "ab"}), col({1, 3, 2})},
        {"one char", {chars("z")}, chars("z"), Value(1.0)},
        {"logical scalar", {Value(true)}, Value(1.0), Value(1.0)},
        {"logical matrix", {Value(*make_logical_array({1, 0}, {2, 1}))}, col({0, 1}), col({2, 1})},
        {"no rows", {tensor({}, {0, 3})}, tensor({}, {0, 3}), tensor({}, {0, 1})},
        {"no columns", {tensor({}, {3, 0})}, tensor({}, {3, 0}), col({1, 2, 3})},
    };
    for (const Case& c : cases) {
        auto r = call("sortrows", c.args, 2);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_TRUE(same(*r, Value(OutputList{{c.b, c.i}}))) << c.name << ": " << r->fmt_debug();
    }
}

TEST(Sortrows, OutputCounts) {
    const Value b = tensor({1, 3, 3, 2, 0, 1}, {3, 2});
    EXPECT_TRUE(same(*call("sortrows", {kA}), b));
    EXPECT_TRUE(same(*call("sortrows", {kA}, 0), Value(OutputList{})));
    EXPECT_TRUE(same(*call("sortrows", {kA}, 1), Value(OutputList{{b}})));
    EXPECT_TRUE(same(*call("sortrows", {kA}, 3), Value(OutputList{{b, col({2, 3, 1}), Value(0.0)}})));
}

TEST(Sortrows, DeviceArraysAskTheProviderUnlessMissingPlacementIsGiven) {
    ThreadFakeProvider p;
    const Shape shape{3, 2};
    const GpuTensorHandle h = p.upload(3, HostTensor{{3, 1, 3, 1, 2, 0}, shape}, shape);
    const Value sorted_b = tensor({3, 3, 1, 1, 0, 2}, shape);
    auto declined = call("sortrows", {Value(h), Value(-1.0)}, 2);
    ASSERT_TRUE(declined) << declined.error().message;
    EXPECT_TRUE(same(*declined, Value(OutputList{{sorted_b, col({1, 3, 2})}})));
    EXPECT_EQ(failure_of(call("sortrows", {Value(h), Value(3.0)})),
              (Failure{"sortrows: column index 3 exceeds matrix with 2 columns", "Marvex:sortrows:InvalidColumnIndex"}));

    p.sorted = SortedHost{{{7}, {1, 1}}, {{4}, {1, 1}}};
    auto answered = call("sortrows", {Value(h), row({2, -1}), str("ComparisonMethod"), str("real")}, 2);
    ASSERT_TRUE(answered && same(*answered, Value(OutputList{{Value(7.0), Value(4.0)}}))) << shown(answered);
    auto placed = call("sortrows", {Value(h), Value(-1.0), str("MissingPlacement"), str("last")}, 2);
    ASSERT_TRUE(placed && same(*placed, Value(OutputList{{sorted_b, col({1, 3, 2})}}))) << shown(placed);

    EXPECT_EQ(p.calls, (std::vector<std::string>{"sortrows #3 -0 0", "sortrows #3 1,-0 1"}));
}

TEST(Sortrows, ErrorsByTable) {
    struct ErrorCase {
        std::vector<Value> args;
        Failure expected;
    };
    const std::optional<std::string> column = "Marvex:sortrows:InvalidColumnIndex";
    const std::optional<std::string> invalid = "Marvex:sortrows:InvalidArgument";
    const Value cell = Value(*make_cell_array_handles({chars("a")}, {1, 1}));
    const std::vector<ErrorCase> cases = {
        {{}, {"expected at least 1 args, got 0", std::nullopt}},
        {{kA, Value(1.0), Value(2.0)}, {"sortrows: unexpected argument '2'", invalid}},
        {{kA, Value(0.0)}, {"sortrows: column indices must be non-zero", column}},
        {{kA, Value(-3.0)}, {"sortrows: column index 3 exceeds matrix with 2 columns", column}},
        {{kA, Value(IntValue::i64(INT64_MIN))}, {"sortrows: column index 9223372036854775808 exceeds matrix with 2 columns", column}},
        {{kA, Value(1.5)}, {"sortrows: column indices must be integers", column}},
        {{kA, Value(kNaN)}, {"sortrows: column indices must be finite", column}},
        {{kA, tensor({1, 1, 2, 2}, {2, 2})}, {"sortrows: column specification must be a vector", invalid}},
        {{kA, tensor({}, {0, 0})}, {"sortrows: column specification must be a vector", invalid}},
        {{tensor({}, {3, 0}), Value(1.0)}, {"sortrows: column index exceeds matrix with 0 columns", column}},
        {{kA, str("desc")}, {"sortrows: unexpected argument 'desc'", invalid}},
        {{kA, str("legacy")}, {"sortrows: unexpected argument 'legacy'", invalid}},
        {{kA, cell}, {"sortrows: invalid argument " + cell.fmt_debug(), invalid}},
        {{kA, str("ComparisonMethod")}, {"sortrows: expected a value for 'ComparisonMethod'", invalid}},
        {{kA, str("ComparisonMethod"), cell}, {"sortrows: 'ComparisonMethod' expects a string value", invalid}},
        {{kA, str("ComparisonMethod"), Value(1.0)},
         {"sortrows: unsupported ComparisonMethod '1'", "Marvex:sortrows:ComparisonMethodUnknown"}},
        {{kA, str("MissingPlacement")}, {"sortrows: expected a value for 'MissingPlacement'", invalid}},
        {{kA, str("MissingPlacement"), row({1, 2})}, {"sortrows: 'MissingPlacement' expects a string value", invalid}},
        {{kA, str("MissingPlacement"), str(" Middle ")},
         {"sortrows: unsupported MissingPlacement 'middle'", "Marvex:sortrows:MissingPlacementUnknown"}},
        {{tensor(std::vector<double>(8, 1.0), {2, 2, 2}), str("bogus")},
         {"sortrows: input must be a 2-D matrix", "Marvex:sortrows:MatrixRequired"}},
        {{str("abc")},
         {"sortrows: unsupported input type " + str("abc").fmt_debug() +
              "; expected numeric, logical, complex, or char arrays",
          "Marvex:sortrows:UnsupportedInputType"}},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(failure_of(call("sortrows", c.args)), c.expected);
}

}  // namespace
}  // namespace marvex_runtime::testing::sorting
