// nnz called by name: counts over every counted kind, along dimensions, the errors of its rows, and
// the device path with the logging test provider.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/statistics_test_support.hpp"

namespace marvex_runtime::testing::nnz_test {
namespace {

using namespace statistics;

// Used in the device data, where NaN has to count as nonzero.
const double kNaN = std::nan("");

// Parsed arguments and the expected count, either a scalar or an array of counts.
struct CountsEveryCountedKindCase {
    std::vector<Value> args;
    Value expected;
};

// Text form of a case, which can sit in a constexpr table and is parsed inside the test.
struct CountsEveryCountedKindCaseRow {
    const char* args;
    const char* expected;
};

// Some rows pin less obvious rules. A dimension of 1.0000001 is read as 1, and true also works as
// dimension 1. Along an empty dimension the counts are zeros, so zeros(0, 3) gives [0 0 0] along
// 1, but along 2 there are no rows left to count and the result is 0x1.
constexpr CountsEveryCountedKindCaseRow kCountsEveryCountedKind[] = {
    {"[1 0 2]", "2"},
    {"[0 0]", "0"},
    {"[]", "0"},
    {"NaN", "1"},
    {"[NaN 0 Inf]", "2"},
    {"0+3i", "1"},
    {"[complex(0, NaN) 0+0i]", "1"},
    {"'a b'", "3"},
    {"true", "1"},
    {"int8(0)", "0"},
    {"[1 0; 0 1], 1", "[1 1]"},
    {"[1 0; 2 3], 2", "[1; 2]"},
    {"5, 2", "1"},
    {"[1 2 NaN; 0 0 3], 3", "[1 1 1; 0 0 1]"},
    {"[1 2 NaN; 0 0 3], 2", "[3; 1]"},
    {"zeros(0, 3), 1", "[0 0 0]"},
    {"zeros(0, 3), 2", "zeros(0, 1)"},
    {"[1 0; 0 1], 1.0000001", "[1 1]"},
    {"[1 0; 0 1], true", "[1 1]"},
    {"[1; 0; 4], 1", "2"},
};

TEST(NnzTest, CountsEveryCountedKind) {
    // A char array holding a zero character is built by hand. Its data is stored row by row, so
    // the rows are (a, 0) and (b, c). The counts are [2 1] by column and [1; 2] by row; reading
    // the data in column order would swap the numbers.
    CharArray two_rows = make_char_row("a");
    two_rows.data = CowVec<char32_t>(std::vector<char32_t>{U'a', 0, U'b', U'c'});
    two_rows.rows = 2;
    two_rows.cols = 2;
    std::vector<CountsEveryCountedKindCase> cases{
        {{Value(two_rows), num(1)}, mat({2, 1}, {1, 2})},
        {{Value(two_rows), num(2)}, mat({1, 2}, {2, 1})},
    };
    for (const CountsEveryCountedKindCaseRow& text_row : kCountsEveryCountedKind)
        cases.push_back(CountsEveryCountedKindCase{values_of(text_row.args), value_of(text_row.expected)});
    for (const CountsEveryCountedKindCase& c : cases) {
        auto r = call("nnz", c.args);
        ASSERT_TRUE(r) << c.args[0].fmt_debug() << ": " << r.error().message;
        // Plain equality is enough here, because a count is never NaN.
        EXPECT_EQ(*r, c.expected) << c.args[0].fmt_debug() << " -> " << r->fmt_debug();
    }
}

// Parsed arguments and the complete failure they must produce.
struct ErrorsNameTheirRowsCase {
    std::vector<Value> args;
    Failure expected;
};

struct ErrorsNameTheirRowsCaseRow {
    const char* args;
    FailureText expected;
};

// Some messages carry "nnz:" twice and some once. The doubled ones are texts of the shared
// dimension reader passed through unchanged, the others are worded by nnz itself.
constexpr ErrorsNameTheirRowsCaseRow kErrorsNameTheirRows[] = {
    {"", {"expected at least 1 args, got 0"}},
    {"[1 2; 0 3], 1, 2", {"nnz: invalid argument: too many input arguments", "Marvex:nnz:InvalidArgument"}},
    {"[1 2; 0 3], 0", {"nnz: invalid argument: nnz: dimension must be >= 1", "Marvex:nnz:InvalidArgument"}},
    {"[1 2; 0 3], -2", {"nnz: invalid argument: nnz: dimension must be >= 1", "Marvex:nnz:InvalidArgument"}},
    {"[1 2; 0 3], 1.5", {"nnz: invalid argument: dimension must be an integer", "Marvex:nnz:InvalidArgument"}},
    {"[1 2; 0 3], Inf", {"nnz: invalid argument: dimension must be finite", "Marvex:nnz:InvalidArgument"}},
    {R"([1 2; 0 3], "x")",
     {R"(nnz: invalid argument: dimension must be numeric, got String("x"))", "Marvex:nnz:InvalidArgument"}},
    {R"("abc")",
     {"nnz: invalid input: expected numeric, logical, complex, or char array, got string scalar",
      "Marvex:nnz:InvalidInput"}},
    {"{1}",
     {"nnz: invalid input: expected numeric, logical, complex, or char array, got cell array",
      "Marvex:nnz:InvalidInput"}},
};

TEST(NnzTest, ErrorsNameTheirRows) {
    // Column-major data for [1 2; 0 3], the same matrix that the dimension rows of the table use.
    const Value m = mat({1, 0, 2, 3}, {2, 2});
    const std::string arg = "Marvex:nnz:InvalidArgument", input = "Marvex:nnz:InvalidInput";
    std::vector<ErrorsNameTheirRowsCase> cases;
    for (const ErrorsNameTheirRowsCaseRow& text_row : kErrorsNameTheirRows)
        cases.push_back(ErrorsNameTheirRowsCase{values_of(text_row.args), failure_from(text_row.expected)});
    for (const ErrorsNameTheirRowsCase& c : cases) {
        EXPECT_EQ(failure_of(call("nnz", c.args)), c.expected);
    }
    // An array of two elements gets the reader's own message.
    const Failure two = failure_of(call("nnz", {m, mat({1, 2}, {1, 2})}));
    EXPECT_EQ(two.identifier, arg);
    // A search with rfind from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the message open.
    EXPECT_EQ(two.message.rfind("nnz: invalid argument: ", 0), 0u) << two.message;
}

// One device scenario: the options after the input, the hooks that fail, the exact provider log
// and the expected counts.
struct DeviceCountsDownloadReleaseAndFallBackCase {
    std::vector<Value> options;
    std::map<std::string, int> fail_on;
    std::vector<std::string> calls;
    Value expected;
};

struct DeviceCountsDownloadReleaseAndFallBackCaseRow {
    const char* options;
    const char* fail_on;
    const char* calls;
    const char* expected;
};

// Successful hooks are followed by a free of the count buffer #1000. Dimension 3 exceeds the rank
// of the 2x3 input, so no hook is logged. In the failing rows the hook is logged without a free,
// since it produced no buffer, and the host supplies the same counts.
constexpr DeviceCountsDownloadReleaseAndFallBackCaseRow kDeviceCountsDownloadReleaseAndFallBack[] = {
    {"", "", "reduce_nnz #1; free #1000", "4"},
    {"2", "", "reduce_nnz_dim #1 1; free #1000", "[3; 1]"},
    {"1", "", "reduce_nnz_dim #1 0; free #1000", "[1 1 2]"},
    {"3", "", "", "[1 1 1; 0 0 1]"},
    {"", "reduce_nnz=0", "reduce_nnz #1", "4"},
    {"2", "reduce_nnz_dim=0", "reduce_nnz_dim #1 1", "[3; 1]"},
};

TEST(NnzTest, DeviceCountsDownloadReleaseAndFallBack) {
    // In column-major order this is [1 NaN 5; 0 0 6]: four nonzeros in all, [1 1 2] by column and
    // [3; 1] by row.
    const std::vector<double> data{1, 0, kNaN, 0, 5, 6};
    std::vector<DeviceCountsDownloadReleaseAndFallBackCase> cases;
    for (const DeviceCountsDownloadReleaseAndFallBackCaseRow& text_row : kDeviceCountsDownloadReleaseAndFallBack)
        cases.push_back(
            DeviceCountsDownloadReleaseAndFallBackCase{values_of(text_row.options), counts_of(text_row.fail_on),
                                                       texts_of(text_row.calls), value_of(text_row.expected)});
    for (const DeviceCountsDownloadReleaseAndFallBackCase& c : cases) {
        // A new provider for each case, so the log and the buffer numbering start over.
        ThreadFakeProvider p;
        p.fail_on = c.fail_on;
        std::vector<Value> args{Value(p.upload(1, HostTensor{data, {2, 3}}, {2, 3}))};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto r = call("nnz", args);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, c.expected) << r->fmt_debug();
        EXPECT_EQ(p.calls, c.calls);
        // Holds for the device path and the fallback alike: the count buffer is gone and the input
        // is still there.
        EXPECT_EQ(p.buffers.size(), 1u) << "only the caller's input stays";
    }
}

// Covers a hook listed in declined instead of fail_on. The outcome is the same: the call is
// logged, nothing has to be released, and the host counts both elements of [1 2].
TEST(NnzTest, ADeclinedHookCountsOnTheHost) {
    ThreadFakeProvider p;
    const GpuTensorHandle h = p.upload(1, HostTensor{{1, 2}, {1, 2}}, {1, 2});
    p.declined.insert("reduce_nnz");
    auto r = call("nnz", {Value(h)});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, num(2));
    EXPECT_EQ(p.calls, std::vector<std::string>{"reduce_nnz #1"});
}

}  // namespace
}  // namespace marvex_runtime::testing::nnz_test
