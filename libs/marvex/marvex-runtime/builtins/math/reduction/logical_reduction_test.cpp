// all and any called by name: truth over every input kind and dimension form, NaN modes, the
// errors of their option grammar, and the device chains with the logging test provider.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/statistics_test_support.hpp"

namespace marvex_runtime::testing::logical_reduction_test {
namespace {

using statistics::expect_cases;
using statistics::expect_rows;
using statistics::mat;
using statistics::num;
using statistics::row;

const double kNaN = std::nan("");

Value yes(bool b) {
    return Value(b);
}
// Builds an expected array from column-major bytes, one per element, so {1, 0, 1} with shape {1,
// 3} reads as true, false, true.
Value logical(std::vector<uint8_t> bytes, Shape shape) {
    return Value(*make_logical_array(std::move(bytes), std::move(shape)));
}

// Each row holds the builtin, its argument text and the expected value. The empty inputs differ by
// slicing: [] reduced by default leaves no slices and gives a 1x0 result, with "all" it is one
// empty slice and so true, and zeros(0, 3) has three empty columns, each true. Dimension 3 of a
// matrix lies beyond its rank, so each element is judged alone.
constexpr ValueRow kAllValues[] = {
    {"all", "[]", "logical(zeros(1, 0))"},
    {"all", R"([], "all")", "true"},
    {"all", "zeros(0, 3)", "[true true true]"},
    {"all", "NaN", "true"},
    {"all", "[NaN 0]", "false"},
    {"all", R"([NaN 0], "omitnan")", "false"},
    {"all", R"([NaN 1], "OmitNaN")", "true"},
    {"all", "complex(0, NaN)", "true"},
    {"all", "0+0i", "false"},
    {"all", "[1 2 NaN; 0 3 4]", "[false true true]"},
    {"all", "[1 2 NaN; 0 3 4], 2", "[true; false]"},
    {"all", "[1 2 NaN; 0 3 4], 3", "[true true true; false true true]"},
    {"all", "[1 2 NaN; 0 3 4], [2 2 1]", "false"},
    {"all", "[1 2 NaN; 0 3 4], []", "[false true true]"},
    {"all", R"(ones(2, 2, 2), "all")", "true"},
    {"all", "char([97 98; 99 0]), 1", "[true false]"},
    {"all", "char([97 98; 99 0]), 2", "[true; false]"},
    {"all", "int16(-3)", "true"},
    {"all", "[true true; false true]", "[false true]"},
};

TEST(TruthReductionTest, AllValues) {
    expect_rows(kAllValues);
}

// The NaN mode depends on the slicing: with dimension 3 and "omitnan", the NaN inside a matrix
// still gives true because every element passes through unreduced, while a scalar NaN is still
// reduced and gives false. The cell {2} is ignored as a dimension, so its result equals the
// default one; read as dimension 2 it would have given a column.
constexpr ValueRow kAnyValues[] = {
    {"any", "5", "true"},
    {"any", "0", "false"},
    {"any", "NaN", "true"},
    {"any", R"(NaN, "omitnan")", "false"},
    {"any", "[0 0 3]", "true"},
    {"any", "[0 2 NaN; 0 0 0]", "[false true true]"},
    {"any", "[0 2 NaN; 0 0 0], 2", "[true; false]"},
    {"any", R"([0 2 NaN; 0 0 0], 2, "omitnan")", "[true; false]"},
    {"any", "[0 NaN]", "true"},
    {"any", R"([0 NaN], "omitnan")", "false"},
    {"any", R"([NaN 1], "omitnan")", "true"},
    {"any", "[complex(0, NaN) 0+0i]", "true"},
    {"any", R"([complex(0, NaN) 0+0i], "omitnan")", "false"},
    {"any", "[]", "logical(zeros(1, 0))"},
    {"any", "zeros(0, 3)", "[false false false]"},
    {"any", "zeros(1, 0)", "false"},
    {"any", "[0 2 NaN; 0 0 0], 3", "[false true true; false false false]"},
    {"any", R"([0 2 NaN; 0 0 0], 3, "omitnan")", "[false true true; false false false]"},
    {"any", R"(NaN, 3, "omitnan")", "false"},
    {"any", "[0 2 NaN; 0 0 0], [2 1 2]", "true"},
    {"any", R"([0 2 NaN; 0 0 0], "ALL")", "true"},
    {"any", "[0 2 NaN; 0 0 0], []", "[false true true]"},
    {"any", "[0 2 NaN; 0 0 0], {2}", "[false true true]"},
    {"any", "[0 2 NaN; 0 0 0], true", "[false true true]"},
    {"any", "'abc'", "true"},
    {"any", "char([97 0; 98 0]), 1", "[true false]"},
    {"any", "char([97 0; 98 0]), 2", "[true; true]"},
    {"any", "uint8(0)", "false"},
};

TEST(TruthReductionTest, AnyValues) {
    // Reducing the last dimension of a 2x3x4 array collects elements that lie 6 apart in memory,
    // so this case cannot use the contiguous scan. The trailing 1 stays in the expected shape.
    expect_cases({
        {"any", {mat(std::vector<double>(24, 0.0), {2, 3, 4}), num(3)}, logical(std::vector<uint8_t>(6, 0), {2, 3, 1})},
    });
    expect_rows(kAnyValues);
}

// Slices that are contiguous runs (the reduced dimensions lead) longer than one scan block, with
// the deciding element late in its run, a NaN, and leading extents of 1.
TEST(TruthReductionTest, LeadingDimensionsScannedInRuns) {
    // With blocks of 4096, a run of 9000 is scanned as 4096, 4096 and 808 elements, so the third
    // block starts at row offset 8192 and is a partial one.
    const size_t rows = 9000;
    std::vector<double> ones(rows * 3, 1.0);
    // The zero sits at offset 8999 of its column, so "all" gives the right answer only if the
    // short last block is scanned too.
    ones[2 * rows - 1] = 0.0;       // column 2, last row
    // A NaN counts as nonzero, so column 3 must stay true for "all".
    ones[2 * rows + 8500] = kNaN;  // column 3, in the third block
    std::vector<double> zeros(rows * 3, 0.0);
    // This NaN is the only nonzero element of its column, so "any" gives true by default and false
    // with "omitnan".
    zeros[rows + 4096] = kNaN;     // column 2, first element of the second block
    zeros[2 * rows + 8999] = -2.0;  // column 3, last row
    // Column-major pages of four: 1 1 1 1, then 1 1 0 1, then 0 0 0 0. Reduced over dimensions 1
    // and 2, "all" gives 1, 0, 0.
    const Value pages = mat({1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0}, {2, 2, 3});
    // The NaN at index 6 falls in the second page (indices 4 to 7), so only that page changes with
    // the NaN mode.
    const Value zero_pages = mat({0, 0, 0, 0, 0, 0, kNaN, 0, 0, 0, 0, 0}, {2, 2, 3});
    // Shape 1x3x2 reduced along dimension 2: the leading extent of 1 leaves each slice a
    // contiguous run of three, 0 0 0 and then 0 0 3.
    const Value lone_row = mat({0, 0, 0, 0, 0, 3}, {1, 3, 2});
    // The vectors [1 2] and [2 1] must agree, since the order of dimensions has no effect on the
    // result. In the 0x3 case each run has length zero, so no block is scanned and "all" keeps its
    // starting answer, true.
    expect_cases({
        {"all", {mat(ones, {rows, 3})}, logical({1, 0, 1}, {1, 3})},
        {"any", {mat(zeros, {rows, 3})}, logical({0, 1, 1}, {1, 3})},
        {"any", {mat(zeros, {rows, 3}), str("omitnan")}, logical({0, 0, 1}, {1, 3})},
        {"all", {pages, mat({1, 2}, {1, 2})}, logical({1, 0, 0}, {1, 1, 3})},
        {"all", {pages, mat({2, 1}, {1, 2})}, logical({1, 0, 0}, {1, 1, 3})},
        {"any", {zero_pages, mat({1, 2}, {1, 2})}, logical({0, 1, 0}, {1, 1, 3})},
        {"any", {zero_pages, mat({1, 2}, {1, 2}), str("omitnan")}, logical({0, 0, 0}, {1, 1, 3})},
        {"any", {lone_row, num(2)}, logical({0, 1}, {1, 1, 2})},
        {"all", {mat({1, 2, 0, 4, 5, 6}, {3, 2})}, logical({0, 1}, {1, 2})},
        {"all", {mat({}, {0, 3})}, logical({1, 1, 1}, {1, 3})},
    });
}

TEST(TruthReductionTest, ErrorsOfTheGrammarAndTheInput) {
    const Value m = mat({1, 2, 3, 4}, {2, 2});
    for (const char* name : {"all", "any"}) {
        const std::string n = name;
        const std::string prefix = n + ": invalid reduction argument specification: ";
        const std::string arg = "Marvex:" + n + ":InvalidArgument";
        const std::string input = "Marvex:" + n + ":InvalidInput";
        struct ErrorCase {
            std::vector<Value> args;
            Failure expected;
        };
        // The order of the options decides the message: 'all' after a dimension or after another
        // 'all' names the combination, while a dimension after 'all' reports multiple
        // specifications. The dimension false keeps the inner text with the builtin's name, unlike
        // 0, which gets the common wording. "abc" with "foo" shows that the grammar is checked
        // before the input kind.
        for (const ErrorCase& c : std::vector<ErrorCase>{
                 {{}, {"expected at least 1 args, got 0", std::nullopt}},
                 {{m, num(1), str("all")}, {prefix + "'all' cannot be combined with dimension arguments", arg}},
                 {{m, str("all"), str("all")}, {prefix + "'all' cannot be combined with dimension arguments", arg}},
                 {{m, str("all"), num(1)}, {prefix + "multiple dimension specifications are not supported", arg}},
                 {{m, num(1), num(2)}, {prefix + "multiple dimension specifications are not supported", arg}},
                 {{m, str("omitnan"), str("includenan")}, {prefix + "multiple NaN handling options specified", arg}},
                 {{m, str("includenan"), str("includenan")}, {prefix + "multiple NaN handling options specified", arg}},
                 {{m, str("Native")}, {prefix + "unknown option 'native'", arg}},
                 {{m, num(0)}, {prefix + "dimension values must be >= 1", arg}},
                 {{m, num(-1)}, {prefix + "dimension values must be >= 1", arg}},
                 {{m, num(1.5)}, {prefix + "dimension values must be integers", arg}},
                 {{m, num(kNaN)}, {prefix + "dimension values must be finite", arg}},
                 {{m, yes(false)}, {prefix + n + ": dimension must be >= 1", arg}},
                 {{str("abc"), str("foo")}, {prefix + "unknown option 'foo'", arg}},
                 {{str("abc")},
                  {n + ": unsupported input type: unsupported input type String(\"abc\"); expected numeric, logical, "
                       "complex, or char data",
                   input}},
             }) {
            // The message and the identifier are compared together; the call without arguments
            // expects no identifier at all.
            EXPECT_EQ(failure_of(call(name, c.args)), c.expected) << name << " #" << c.args.size();
        }
    }
}

// ---- Device chains

struct DeviceCase {
    std::string name;
    std::vector<Value> options;
    // Maps a hook's name to a number that selects which of its calls fails; an empty map lets
    // every hook succeed.
    std::map<std::string, int> fail_on;
    std::vector<std::string> calls;  // the input is buffer 1; new buffers count from 1000
};

// The same four fields as plain text, so that the table can be constexpr; the test parses each row
// into a DeviceCase.
struct DeviceCaseRow {
    const char* name;
    const char* options;
    const char* fail_on;
    const char* calls;
};

// An empty call list means that no hook may be tried: dimensions 3 and 4 exceed the rank of the
// 2x3 input, and "any" keeps "omitnan" away from the provider. In the row with reduce_all_dim=2,
// the second dimension call fails, so only #1000 from the first is left to free.
constexpr DeviceCaseRow kHooksRunInOrderReleaseTheirResultsAndFallBack[] = {
    {"any", R"("all")", "", "reduce_any #1; free #1000"},
    {"any", R"("all")", "reduce_any=0",
     "reduce_any #1; reduce_any_dim #1 0; reduce_any_dim #1000 1; free #1001; free #1000"},
    {"any", "[2 1 2]", "", "reduce_any_dim #1 0; reduce_any_dim #1000 1; free #1001; free #1000"},
    {"any", "3", "", ""},
    {"any", "[1 3]", "", "reduce_any_dim #1 0; free #1000"},
    {"any", "2", "reduce_any_dim=0", "reduce_any_dim #1 1"},
    {"any", R"("omitnan")", "", ""},
    {"any", "", "", "reduce_any_dim #1 0; free #1000"},
    {"all", "", "", "reduce_all_dim #1 0; free #1000"},
    {"all", R"("omitnan")", "", "reduce_all_dim #1 0 omitnan; free #1000"},
    {"all", R"("all", "omitnan")", "", "reduce_all #1 omitnan; free #1000"},
    {"all", R"("all")", "reduce_all=0; reduce_all_dim=2",
     "reduce_all #1; reduce_all_dim #1 0; reduce_all_dim #1000 1; free #1000"},
    {"all", "4", "", ""},
};

TEST(TruthReductionDeviceTest, HooksRunInOrderReleaseTheirResultsAndFallBack) {
    // Column by column the data is (1, 0), (NaN, 3), (0, 0), so the default "any" gives true,
    // true, false and "all" gives false, true, false.
    const std::vector<double> data{1, 0, kNaN, 3, 0, 0};  // [1 NaN 0; 0 3 0]
    std::vector<DeviceCase> cases;
    for (const DeviceCaseRow& text_row : kHooksRunInOrderReleaseTheirResultsAndFallBack)
        cases.push_back(DeviceCase{text_row.name, values_of(text_row.options), counts_of(text_row.fail_on),
                                   texts_of(text_row.calls)});
    for (const DeviceCase& c : cases) {
        ThreadFakeProvider p;
        p.fail_on = c.fail_on;
        std::vector<Value> args{Value(p.upload(1, HostTensor{data, {2, 3}}, {2, 3}))};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::string where =
            c.name + " with " + std::to_string(c.options.size()) + " options, calls " + std::to_string(c.calls.size());
        auto r = call(c.name, args);
        ASSERT_TRUE(r) << where << ": " << r.error().message;
        EXPECT_EQ(p.calls, c.calls) << where;
        // The expected value is the same call on a host matrix, so each row also proves that a
        // fallback or a device chain does not change the answer.
        std::vector<Value> host_args{mat(data, {2, 3})};
        host_args.insert(host_args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(*r, *call(c.name, host_args)) << where << ": " << r->fmt_debug();
        // The count shows a leaked intermediate, and the next check shows that the one buffer left
        // is the caller's own and was not freed by the chain.
        EXPECT_EQ(p.buffers.size(), 1u) << where << ": only the caller's input stays";
        EXPECT_TRUE(p.buffers.count(p.buffer_id(1))) << where;
    }
}

TEST(TruthReductionDeviceTest, ADecliningProviderLeavesTheHostToAnswer) {
    ThreadFakeProvider p;
    const GpuTensorHandle h = p.upload(1, HostTensor{{0, 2}, {1, 2}}, {1, 2});
    p.declined = {"reduce_any", "reduce_any_dim"};
    EXPECT_EQ(*call("any", {Value(h)}), yes(true));
    // For a 1x2 input the default dimension is 2, passed as axis 1. The declined call is logged,
    // and no free follows because nothing was made.
    EXPECT_EQ(p.calls, std::vector<std::string>{"reduce_any_dim #1 1"});
}

}  // namespace
}  // namespace marvex_runtime::testing::logical_reduction_test
