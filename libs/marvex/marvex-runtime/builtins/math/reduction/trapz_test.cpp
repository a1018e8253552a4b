// trapz and cumtrapz called by name: call forms, spacings, shapes, complex data, errors and device inputs.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/scan_test_values.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::trapz_test {
namespace {

// Checks trapz and cumtrapz through calls by name, as a user would reach them. Tables of literal
// text are parsed into values inside the tests and compared with the results or the failures.
// Beyond the tables, one test recomputes the integrals with plain loops, one follows device data
// through a fake provider, and one ties the last running sum of cumtrapz to the total of trapz.
struct TrapzValuesCase {
    std::vector<Value> args;
    Value expected;
};

// Holds plain text so that the table can be constexpr; the vectors and values are built from it
// when the test runs.
struct TrapzValuesCaseRow {
    const char* args;
    const char* expected;
};

// Unit spacing gives (1 + 2) / 2 + (2 + 3) / 2 = 4 for [1 2 3]. With points [0 1 3] the widths are
// 1 and 2, so the sum is 1.5 + 2 * 2.5 = 6.5. A single sample spans no interval and gives 0.
constexpr TrapzValuesCaseRow kTrapzValues[] = {
    {"[1 2 3]", "4"},
    {"[1; 2; 3]", "4"},
    {"[1 2 3; 4 5 6]", "[2.5 3.5 4.5]"},
    {"[1 2 3; 4 5 6], 2", "[4; 10]"},
    {"0.5, [1 2 3]", "2"},
    {"[0 1 3], [1 2 3]", "6.5"},
    {"5, 2", "0"},
    {"[1 2 3], 1", "[0 0 0]"},
    {"[1 2 3], 3", "reshape([0 0 0], 1, 3, 1)"},
    {"[1 2 3], []", "4"},
    {"[0 1 3], [1 2 3], []", "6.5"},
    {"7", "0"},
    {"zeros(0, 3)", "[0 0 0]"},
    {"[1+1i 2+2i]", "1.5+1.5i"},
    // Coordinates as a full array: each line has its own spacing.
    {"[0 1; 0 2], [1 3; 1 3], 2", "[2; 4]"},
    {"[0; 1; 3], [1 2 3; 4 5 6], 2", "[6.5; 15.5]"},
    {"[1 2 3], [2]", "4"},
    // A dimension past the rank has extent 1, however large.
    {"[1 2 3], 1e18", "[0 0 0]"},
    {"1, [1 2; 3 4], 1e18", "[0 0; 0 0]"},
};

TEST(TrapzTest, Values) {
    std::vector<TrapzValuesCase> cases;
    for (const TrapzValuesCaseRow& text_row : kTrapzValues)
        cases.push_back(TrapzValuesCase{values_of(text_row.args), value_of(text_row.expected)});
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto r = call("trapz", cases[i].args);
        // Stops the test on a failed call, because the next line dereferences the result.
        ASSERT_TRUE(r) << "case " << i << ": " << r.error().message;
        EXPECT_EQ(r->fmt_debug(), cases[i].expected.fmt_debug()) << "case " << i;
    }
}

// Integrates a 3 by 4 by 5 array along its three dimensions and demands exactly the values of a
// simple reference loop.
TEST(TrapzTest, MatchesLiteralReferenceAlongEachDimension) {
    const Shape shape{3, 4, 5};
    std::vector<double> y(60);
    for (size_t k = 0; k < y.size(); ++k) y[k] = std::cos(0.3 * k) * (1 + k % 4);
    for (size_t dim = 0; dim < 3; ++dim) {
        // In column-major storage, before is the distance between neighbours along dim and after
        // counts the blocks behind it. For the middle dimension they are 3 and 5.
        uint64_t before = 1, after = 1;
        for (size_t d = 0; d < dim; ++d) before *= shape[d];
        for (size_t d = dim + 1; d < 3; ++d) after *= shape[d];
        const uint64_t n = shape[dim];
        std::vector<double> x(n);
        // Points 0, 0.5, 2, 4.5 and so on have unequal gaps, so pairing a width with the wrong
        // interval would change the result.
        for (uint64_t k = 0; k < n; ++k) x[k] = 0.5 * k * k;
        std::vector<double> want(before * after, 0.0);
        for (uint64_t j = 0; j < after; ++j) {
            for (uint64_t i = 0; i < before; ++i) {
                double s = 0;
                for (uint64_t k = 0; k + 1 < n; ++k) {
                    // p is sample k of line (i, j) and q the next one on that line. For the middle
                    // dimension with i = 2, k = 2, j = 1, p is 2 + 3 * (2 + 4 * 1) = 20 and q is
                    // 23.
                    const uint64_t p = i + before * (k + n * j), q = p + before;
                    // The grouping matters: the vectors are compared exactly, and halving at
                    // another point or adding in another order could round differently.
                    s += ((x[k + 1] - x[k]) * 0.5) * (y[p] + y[q]);
                }
                want[i + before * j] = s;
            }
        }
        // The loop counts dimensions from 0, the builtin from 1.
        auto r = call("trapz", {row(x), tensor(y, shape), Value(static_cast<double>(dim + 1))});
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->as<Tensor>().data.vec(), want) << "dim " << dim;
    }
}

struct ErrorsCase {
    std::vector<Value> args;
    Failure expected;
};

struct ErrorsCaseRow {
    const char* args;
    FailureText expected;
};

// The same true fails in two ways. As a third argument it is refused as a dimension; as a second
// it is taken for Y, a single sample, so X = [1 2 3] is reported as not having 1 element. The last
// row reaches the gather step with no provider registered and so yields the internal error.
constexpr ErrorsCaseRow kErrors[] = {
    {"", {"expected at least 1 args, got 0"}},
    {"[1 2 3], [1 2 3], [1 2 3], [1 2 3]", {"trapz: invalid argument", "Marvex:trapz:InvalidArgument"}},
    {"[1 2 3], 0", {"trapz: invalid argument: trapz: dimension must be >= 1", "Marvex:trapz:InvalidArgument"}},
    {"[1 2 3], 1.5", {"trapz: invalid argument: trapz: dimension must be an integer", "Marvex:trapz:InvalidArgument"}},
    {"[1 2 3], [1 2 3], true",
     {"trapz: invalid argument: trapz: dimension must be a positive integer scalar, got $(true)",
      "Marvex:trapz:InvalidArgument"}},
    {"[1 2 3], true",
     {"trapz: invalid argument: trapz: X must be a scalar, a vector with 1 elements, or the same size as Y",
      "Marvex:trapz:InvalidArgument"}},
    {"1+0i, [1 2 3]",
     {"trapz: invalid argument: integration spacing must be real-valued", "Marvex:trapz:InvalidArgument"}},
    {"[1 2], [1 2 3]",
     {"trapz: invalid argument: trapz: X must be a scalar, a vector with 3 elements, or the same size as Y",
      "Marvex:trapz:InvalidArgument"}},
    {"[1 3; 2 4], [1 4; 2 5; 3 6]",
     {"trapz: invalid argument: trapz: X must be a scalar, vector, or the same size as Y",
      "Marvex:trapz:InvalidArgument"}},
    {"'abc'",
     {"trapz: invalid input: trapz: unsupported input type $('abc'); expected numeric or logical values",
      "Marvex:trapz:InvalidInput"}},
    {"gpuhandle([1 3], 0, 77)",
     {"trapz: internal integration failure: gather: no acceleration provider registered", "Marvex:trapz:Internal"}},
};

TEST(TrapzTest, Errors) {
    std::vector<ErrorsCase> cases;
    for (const ErrorsCaseRow& text_row : kErrors)
        cases.push_back(ErrorsCase{values_of(text_row.args), failure_from(text_row.expected)});
    for (const auto& c : cases) EXPECT_EQ(failure_of(call("trapz", c.args)), c.expected);
}

TEST(TrapzTest, DeviceInputsAreGatheredAndRealResultsUploaded) {
    ThreadFakeProvider p;
    // Column-major data, so this is the matrix [1 2 3; 4 5 6].
    const GpuTensorHandle h = p.upload(1, {{1, 4, 2, 5, 3, 6}, {2, 3}}, {2, 3});
    auto r = call("trapz", {Value(h)});
    ASSERT_TRUE(r) << r.error().message;
    // The one recorded call is the upload of the 1 by 3 result, which shows that no device
    // reduction was asked for.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"upload [1, 3]"}));
    EXPECT_EQ(p.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{2.5, 3.5, 4.5}));

    // A refused upload keeps the host result.
    p.declined.insert("upload");
    // Spacing 0.5 along dimension 2 halves the unit integrals of the rows, 4 and 10, to 2 and 5.
    auto host = call("trapz", {Value(0.5), Value(h), Value(2.0)});
    ASSERT_TRUE(host) << host.error().message;
    EXPECT_EQ(host->fmt_debug(), tensor({2, 5}, {2, 1}).fmt_debug());
}

struct CumtrapzValuesCase {
    std::vector<Value> args;
    Value expected;
};

struct CumtrapzValuesCaseRow {
    const char* args;
    const char* expected;
};

// The running sum starts at 0 and keeps the input's shape. With spacing 2, [1 2 3] gives 0, then 2
// * 1.5 = 3, then 3 + 2 * 2.5 = 8. An empty 0 by 3 input stays empty here, whereas trapz turns it
// into three zeros.
constexpr CumtrapzValuesCaseRow kCumtrapzValues[] = {
    {"[1 2 3]", "[0 1.5 4]"},
    {"[1; 2; 3]", "[0; 1.5; 4]"},
    {"[1 2; 3 4]", "[0 0; 2 3]"},
    {"[1 2; 3 4], 2", "[0 1.5; 0 3.5]"},
    {"2, [1 2 3]", "[0 3 8]"},
    {"[0 1 3], [1 2 3]", "[0 1.5 6.5]"},
    {"5", "0"},
    {"3, 2", "0"},
    {"ones(2, 3), 3", "zeros(2, 3, 1)"},
    {"zeros(0, 3)", "zeros(0, 3)"},
    {"[1+1i 3+3i]", "[0+0i 2+2i]"},
    {"[true false true]", "[0 0.5 1]"},
    {"[1 2 3], 1e18", "[0 0 0]"},
    {"[1 2; 3 4], 9e18", "[0 0; 0 0]"},
};

TEST(CumtrapzTest, Values) {
    std::vector<CumtrapzValuesCase> cases;
    for (const CumtrapzValuesCaseRow& text_row : kCumtrapzValues)
        cases.push_back(CumtrapzValuesCase{values_of(text_row.args), value_of(text_row.expected)});
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto r = call("cumtrapz", cases[i].args);
        ASSERT_TRUE(r) << "case " << i << ": " << r.error().message;
        EXPECT_EQ(r->fmt_debug(), cases[i].expected.fmt_debug()) << "case " << i;
    }
}

// The builtin's name appears in the message and in the identifier, so a failure reported under
// trapz's name would not match.
constexpr FailureRow kCumtrapzFailures[] = {
    {"cumtrapz", "[1 2], [1 2 3]",
     "cumtrapz: invalid argument: cumtrapz: X must be a scalar, a vector with 3 elements, or the same size as Y",
     "Marvex:cumtrapz:InvalidArgument"},
    {"cumtrapz", "[1 2], 1.5", "cumtrapz: invalid argument: cumtrapz: dimension must be an integer",
     "Marvex:cumtrapz:InvalidArgument"},
    {"cumtrapz", "[1 2], [1 2], [1 2], [1 2]", "cumtrapz: invalid argument", "Marvex:cumtrapz:InvalidArgument"},
};

TEST(CumtrapzTest, RunningSumsEndInTheTotalsAndErrorsNameCumtrapz) {
    std::vector<double> y(24);
    for (size_t k = 0; k < y.size(); ++k) y[k] = std::sin(0.4 * k) + 0.1 * k;
    for (double dim : {1.0, 2.0, 3.0}) {
        auto running = call("cumtrapz", {tensor(y, {2, 3, 4}), Value(dim)});
        auto total = call("trapz", {tensor(y, {2, 3, 4}), Value(dim)});
        ASSERT_TRUE(running && total);
        const Tensor& r = running->as<Tensor>();
        const Tensor& t = total->as<Tensor>();
        // The last sample of every line holds that line's total, bit for bit.
        const size_t d = static_cast<size_t>(dim) - 1;
        // The stride between neighbours along the dimension, found as the product of the extents
        // before it.
        uint64_t before = 1;
        for (size_t k = 0; k < d; ++k) before *= r.shape[k];
        const uint64_t n = r.shape[d];
        for (uint64_t slot = 0; slot < t.data.size(); ++slot) {
            // Splits the position in the totals into its place within a block and the block's
            // number. Along dimension 2 of the 2 by 3 by 4 array, slot 5 gives i = 1 and j = 2,
            // and the last sample of that line is at 1 + 2 * (2 + 3 * 2) = 17.
            const uint64_t i = slot % before, j = slot / before;
            EXPECT_EQ(r.data[i + before * (n - 1 + n * j)], t.data[slot]) << "dim " << dim;
        }
    }
    expect_named_failures(kCumtrapzFailures);
}

}  // namespace
}  // namespace marvex_runtime::testing::trapz_test
