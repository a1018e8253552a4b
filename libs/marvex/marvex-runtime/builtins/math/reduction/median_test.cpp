// median called by name: values along dimensions, the pooled median over several, NaN modes,
// the middle pair without overflow, errors, and the device hooks with the logging test provider.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/statistics_test_support.hpp"

namespace marvex_runtime::testing::median_test {
namespace {

using statistics::mat;
using statistics::num;
using statistics::row;
using statistics::same;

// The parsed form of one kValues row: the full argument list for the call and the value it must
// return.
struct ValuesCase {
    std::vector<Value> args;
    Value expected;
};

// Rows hold source text because a constexpr table cannot keep heap-backed vectors of Value. The
// Values test parses them when it runs.
struct ValuesCaseRow {
    const char* args;
    const char* expected;
};

// The args text is a whole argument list, so "[1 2; 3 4], 2" passes two arguments. In the last row
// column 1 pools 1, 2, 7 and 8 from both pages, and its middle pair 2 and 7 gives 4.5. In the row
// above it the pooled pair 3 and 4 gives 3.5, while the column medians 2, 3 and 52.5 would give 3.
// The 1e308 rows need a mean formed without adding the pair first, since 2.5e308 exceeds the
// double range.
constexpr ValuesCaseRow kValues[] = {
    {"[3 1 2]", "2"},
    {"[4 1 3 2]", "2.5"},
    {"[1 2; 3 4]", "[2 3]"},
    {"[1 2; 3 4], 2", "[1.5; 3.5]"},
    {"5", "5"},
    {"true", "1"},
    {"int16(-4)", "-4"},
    {"[1 NaN 3]", "NaN"},
    {R"([1 NaN 3], "omitnan")", "2"},
    {R"([NaN NaN], "OmitNaN")", "NaN"},
    {"[NaN 1; 2 3]", "[NaN 2]"},
    {R"([1 NaN 3], "omitnan", "includenan")", "NaN"},
    {"zeros(0, 3)", "[NaN NaN NaN]"},
    {"[]", "zeros(1, 0)"},
    {"zeros(3, 0)", "zeros(1, 0)"},
    {"zeros(1, 0)", "NaN"},
    {"[1 3 5; 2 4 6], 3", "[1 3 5; 2 4 6]"},
    {"single([1 3 5; 2 4 6]), 3", "single([1 3 5; 2 4 6])"},
    {"[1e308 1.5e308]", "1.25e308"},
    {"[-1e308 -1.5e308]", "-1.25e308"},
    {"[-Inf Inf]", "NaN"},
    {"[1 3 5; 2 4 6], [2 1 2]", "3.5"},
    {"[1 3 5; 2 4 6], [], 2", "[3; 4]"},
    {R"([1 3 5; 2 4 6], [], "ALL")", "3.5"},
    // Several dimensions: the median of each pooled slice, not a median of medians.
    {R"([1 2 100; 3 4 5], "all")", "3.5"},
    {"reshape([1 2 3 4 5 6 7 8 9 10 11 100], 2, 3, 2), [1 3]", "reshape([4.5 6.5 8.5], 1, 3, 1)"},
};

// Parses the whole table before the first call, then runs each case by name through call.
TEST(MedianTest, Values) {
    std::vector<ValuesCase> cases;
    for (const ValuesCaseRow& text_row : kValues)
        cases.push_back(ValuesCase{values_of(text_row.args), value_of(text_row.expected)});
    for (const ValuesCase& c : cases) {
        auto r = call("median", c.args);
        // Stops the test on a failed call, because the next line dereferences the result. The
        // message prints args[0], so a row needs at least one argument.
        ASSERT_TRUE(r) << c.args[0].fmt_debug() << ": " << r.error().message;
        // Several rows expect NaN, so the comparison must accept NaN against NaN, which a plain ==
        // on doubles rejects.
        EXPECT_TRUE(same(*r, c.expected)) << "got " << r->fmt_debug() << ", expected " << c.expected.fmt_debug();
    }
}

// The pooled median over random shapes and dimension sets equals a sort of each gathered slice.
TEST(MedianTest, SeveralDimensionsEqualTheMedianOfThePooledSlice) {
    // The fixed seed repeats the same data on each run with a given standard library, so a failure
    // can be reproduced.
    std::mt19937_64 gen(11);
    // Small integers keep the reference exact: the sum of two of them and its half are both
    // representable in a double.
    std::uniform_int_distribution<int> dist(-50, 50);
    // The extents multiply to the 60 elements of data, and the index arithmetic below hard-codes
    // 3, 4 and 12 = 3 * 4. A change of shape has to be carried into all of these.
    const Shape shape{3, 4, 5};
    std::vector<double> data(60);
    for (double& x : data) x = dist(gen);
    // Dimensions are 1-based here, as in a call. The four sets pool 12, 15, 20 and 60 elements per
    // slice, so both the odd and the even rule for the middle are exercised.
    for (const std::vector<double>& dims : std::vector<std::vector<double>>{{1, 2}, {1, 3}, {2, 3}, {1, 2, 3}}) {
        Shape out = shape;
        // A reduced dimension keeps its place with extent 1, so {1, 3} turns 3x4x5 into 1x4x1.
        for (double d : dims) out[size_t(d) - 1] = 1;
        std::vector<std::vector<double>> slices(element_count(out));
        for (uint64_t k = 0; k < data.size(); ++k) {
            // Splits a column-major offset into row, column and page: k = 17 gives i = 2, j = 1, p
            // = 1, and 2 + 3 * 1 + 12 * 1 is 17 again.
            const uint64_t i = k % 3, j = (k / 3) % 4, p = k / 12;
            // A reduced dimension contributes coordinate 0, which sends all its elements to the
            // same slice.
            const uint64_t oi = out[0] == 1 ? 0 : i, oj = out[1] == 1 ? 0 : j, op = out[2] == 1 ? 0 : p;
            // Column-major offset in the reduced shape. With dims {1, 3}, the element at k = 17
            // goes to slice 0 + 1 * (1 + 4 * 0) = 1.
            slices[oi + out[0] * (oj + out[1] * op)].push_back(data[k]);
        }
        std::vector<double> expected;
        for (std::vector<double>& s : slices) {
            std::sort(s.begin(), s.end());
            // For 15 sorted values m is 7, the middle one. For 12 values m is 6, and the mean of
            // s[5] and s[6] is taken.
            const size_t m = s.size() / 2;
            expected.push_back(s.size() % 2 ? s[m] : (s[m - 1] + s[m]) * 0.5);
        }
        // Reducing all three dimensions is expected to yield a scalar, not a 1x1x1 array.
        const Value want = expected.size() == 1 ? num(expected[0]) : mat(expected, out);
        auto r = call("median", {mat(data, shape), row(dims)});
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_TRUE(same(*r, want)) << dims.size() << " dims: " << r->fmt_debug();
    }
}

// The parsed form of one kErrors row, with the failure in the type that failure_of returns.
struct ErrorsCase {
    std::vector<Value> args;
    Failure expected;
};

// Text form of an error case, turned into an ErrorsCase inside the test.
struct ErrorsCaseRow {
    const char* args;
    FailureText expected;
};

// Scalar and vector selectors have their own wording: 1.5 "must be an integer", [1 1.5] has
// "entries must be integers". Argument order matters too: "all" followed by 1 reports multiple
// specifications, while 1 followed by "all" reports that they cannot be combined. An empty []
// after 2 counts as a second specification, although kValues accepts it in front of the dimension.
constexpr ErrorsCaseRow kErrors[] = {
    {"", {"expected at least 1 args, got 0"}},
    {R"([1 3; 2 4], "Double")",
     {"median: invalid argument: median: unrecognised argument 'Double'", "Marvex:median:InvalidArgument"}},
    {R"([1 3; 2 4], "")",
     {"median: invalid argument: median: keyword arguments must not be empty strings",
      "Marvex:median:InvalidArgument"}},
    {"[1 3; 2 4], true",
     {"median: invalid argument: median: dimension must be numeric", "Marvex:median:InvalidArgument"}},
    {"[1 3; 2 4], {1}",
     {"median: invalid argument: median: unrecognised argument $({1})", "Marvex:median:InvalidArgument"}},
    {"[1 3; 2 4], [1 1; 1 1]",
     {"median: invalid argument: median: unrecognised argument $([1 1; 1 1])", "Marvex:median:InvalidArgument"}},
    {"[1 3; 2 4], 0", {"median: invalid argument: median: dimension must be >= 1", "Marvex:median:InvalidArgument"}},
    {"[1 3; 2 4], -1", {"median: invalid argument: median: dimension must be >= 1", "Marvex:median:InvalidArgument"}},
    {"[1 3; 2 4], [1 0]",
     {"median: invalid argument: median: dimension entries must be >= 1", "Marvex:median:InvalidArgument"}},
    {"[1 3; 2 4], [1 -1]",
     {"median: invalid argument: median: dimension entries must be >= 1", "Marvex:median:InvalidArgument"}},
    {"[1 3; 2 4], 1.5",
     {"median: invalid argument: median: dimension must be an integer", "Marvex:median:InvalidArgument"}},
    {"[1 3; 2 4], [1 1.5]",
     {"median: invalid argument: median: dimension entries must be integers", "Marvex:median:InvalidArgument"}},
    {"[1 3; 2 4], Inf",
     {"median: invalid argument: median: dimension must be finite", "Marvex:median:InvalidArgument"}},
    {"[1 3; 2 4], [1 NaN]",
     {"median: invalid argument: median: dimension entries must be finite integers", "Marvex:median:InvalidArgument"}},
    {"[1 3; 2 4], 1, 2",
     {"median: invalid argument: median: multiple dimension specifications provided", "Marvex:median:InvalidArgument"}},
    {"[1 3; 2 4], 2, []",
     {"median: invalid argument: median: multiple dimension specifications provided", "Marvex:median:InvalidArgument"}},
    {R"([1 3; 2 4], "all", 1)",
     {"median: invalid argument: median: multiple dimension specifications provided", "Marvex:median:InvalidArgument"}},
    {R"([1 3; 2 4], 1, "all")",
     {"median: invalid argument: median: 'all' cannot be combined with an explicit dimension",
      "Marvex:median:InvalidArgument"}},
    {R"([1 3; 2 4], "all", "all")",
     {"median: invalid argument: median: 'all' cannot be combined with an explicit dimension",
      "Marvex:median:InvalidArgument"}},
    {"1+2i",
     {"median: invalid input: median: unsupported input type $(1+2i); expected numeric or logical values",
      "Marvex:median:InvalidInput"}},
};

// Compares whole Failure values, so a changed message breaks a row just as a changed identifier
// does.
TEST(MedianTest, Errors) {
    std::vector<ErrorsCase> cases;
    for (const ErrorsCaseRow& text_row : kErrors)
        cases.push_back(ErrorsCase{values_of(text_row.args), failure_from(text_row.expected)});
    for (const ErrorsCase& c : cases) {
        EXPECT_EQ(failure_of(call("median", c.args)), c.expected);
    }
    // For a char array only the identifier is pinned; the message is left unchecked.
    EXPECT_EQ(failure_of(call("median", {chars("abc")})).identifier, "Marvex:median:InvalidInput");
}

// Runs each case on a device handle and again on host data, and requires equal values, an exact
// hook log and no leftover buffers.
TEST(MedianDeviceTest, HooksAndFallbacks) {
    // Each case takes as many leading values as its shape needs: six for 2x3, all twelve for
    // 2x3x2.
    const std::vector<double> data{1, 4, 2, 8, 3, 9, 5, 7, 6, 0, 11, 10};
    struct Case {
        Shape shape;
        std::vector<Value> options;
        // Hooks made to fail. In the rows that use it the hook still appears in the log before the
        // host result is returned.
        std::map<std::string, int> fail_on;
        std::vector<std::string> calls;  // the input is buffer 1; new buffers count from 1000
        // Whether the result must still be a device handle rather than a host value.
        bool device_result;
    };
    // Hooks take 0-based dimensions, so num(2) logs as 1. Dimension 5 lies beyond the rank: the
    // handle comes back with no hook called. For [1 3] on 2x3x2, permuting to 2x2x3 puts the
    // pooled dimensions side by side, the reshape to [4, 3] merges them into one, and a single
    // reduction gives 3 medians. Those are reshaped to [1, 1, 3] and permuted back to [1, 3, 1],
    // with each intermediate released once the next one exists.
    for (const Case& c : std::vector<Case>{
             {{2, 3}, {}, {}, {"reduce_median_dim #1 0"}, true},
             {{2, 3}, {num(2)}, {}, {"reduce_median_dim #1 1"}, true},
             {{2, 3}, {row({2, 2})}, {}, {"reduce_median_dim #1 1"}, true},
             {{2, 3}, {str("all")}, {}, {"reduce_median #1"}, true},
             {{2, 3}, {num(5)}, {}, {}, true},
             {{2, 3}, {str("omitnan")}, {}, {}, false},
             {{2, 3}, {str("all")}, {{"reduce_median", 0}}, {"reduce_median #1"}, false},
             {{2, 3}, {num(1)}, {{"reduce_median_dim", 0}}, {"reduce_median_dim #1 0"}, false},
             {{2, 3, 2},
              {row({1, 3})},
              {},
              {"permute #1 0,2,1", "reshape #1000 [4, 3]", "reduce_median_dim #1001 0", "free #1001", "free #1000",
               "reshape #1002 [3]", "free #1002", "reshape #1003 [1, 1, 3]", "free #1003", "permute #1004 0,2,1",
               "free #1004"},
              true},
         }) {
        // A fresh provider per case starts with an empty log and no buffers. It is not handed to
        // call, so it must be in place before call runs.
        ThreadFakeProvider p;
        p.fail_on = c.fail_on;
        const std::vector<double> values(data.begin(), data.begin() + element_count(c.shape));
        const GpuTensorHandle h = p.upload(1, HostTensor{values, c.shape}, c.shape);
        std::vector<Value> args{Value(h)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::string where = debug_shape(c.shape) + " with " + std::to_string(c.options.size());
        auto r = call("median", args);
        ASSERT_TRUE(r) << where << ": " << r.error().message;
        // Order counts as well as content: a release that moves or goes missing fails here.
        EXPECT_EQ(p.calls, c.calls) << where;
        EXPECT_EQ(r->is<GpuTensorHandle>(), c.device_result) << where;
        Value got = *r;
        // Reads the result straight from the provider's buffers. A single element becomes a scalar
        // so that it can match the host result.
        if (const auto* g = r->get_if<GpuTensorHandle>()) {
            const HostTensor& t = p.buffers.at(g->buffer_id);
            got = t.data.size() == 1 ? num(t.data[0]) : mat(t.data, t.shape);
        }
        // The same values and options without a device give the reference answer.
        std::vector<Value> host_args{mat(values, c.shape)};
        host_args.insert(host_args.end(), c.options.begin(), c.options.end());
        EXPECT_TRUE(same(got, *call("median", host_args))) << where << ": " << got.fmt_debug();
        EXPECT_TRUE(p.buffers.count(p.buffer_id(1))) << where << ": the caller's input was released";
        // The handle is read only when a device result is expected. Dimension 5 returns the
        // caller's own buffer, which must not be counted as a new one.
        const bool new_buffer = c.device_result && r->as<GpuTensorHandle>().buffer_id != p.buffer_id(1);
        // Two buffers may remain, the input and a new result, or just the input when the result is
        // on the host or is the input itself.
        EXPECT_EQ(p.buffers.size(), new_buffer ? 2u : 1u) << where << ": an intermediate was kept";
    }
}

}  // namespace
}  // namespace marvex_runtime::testing::median_test
