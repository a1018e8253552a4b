// cov and corrcoef by name: numpy's figures for column data, weights, the rows options, vectors of
// either orientation, the device path, and the errors.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/stats/summary/summary_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

using summary::expect_matrix;
// Runs cov and corrcoef by name on argument lists written as source text and compares results or
// errors with tables. Full numeric matrices are checked first, then small cases whose values can
// be worked out by hand, then failures by message and identifier. The last test swaps text for
// device handles and uses a fake provider's call log to show which work reached the device and
// which was done on the host.
constexpr double N = NAN;
// Six observations of three variables, all finite, so that each entry of the results is a real
// number.
constexpr const char* kX = "[1.5 2.25 -3; 0.5 4 1; 2.75 -1.5 0.25; 3 0 2; -1 1.75 0.5; 0.25 3.5 -2.5]";


// Evaluates the text as an argument list and calls the builtin. A failed call is recorded with its
// message and yields a default Value, so the rest of the test still runs.
Value run(const char* name, const std::string& text) {
    auto r = call(name, values_of(text));
    EXPECT_TRUE(r) << name << "(" << text << "): " << (r ? "" : r.error().message);
    return r ? r.value() : Value();
}

TEST(CovTest, MatchesNumpy) {
    const std::string x = kX;
    // Unbiased, so the sums of products are divided by 6 - 1 = 5.
    expect_matrix(run("cov", x), {3, 3},
                  {2.391666666666667, -2.2583333333333333, 0.7208333333333332, -2.2583333333333333, 4.391666666666667,
                   -1.616666666666667, 0.7208333333333332, -1.616666666666667, 4.010416666666667});
    // Flag 1 divides the same sums by 6: the first entry is 2.391666666666667 * 5 / 6 =
    // 1.9930555555555558. The weighted case after it has a total of 9, hence a divisor of 8, and
    // its zero weight removes the third row.
    expect_matrix(run("cov", x + ", 1"), {3, 3},
                  {1.9930555555555558, -1.8819444444444442, 0.6006944444444443, -1.8819444444444442, 3.659722222222222,
                   -1.3472222222222223, 0.6006944444444443, -1.3472222222222223, 3.3420138888888893});
    // numpy's frequency weights.
    expect_matrix(run("cov", x + ", [1 2 0 3 1 2]"), {3, 3},
                  {2.1788194444444446, -1.9809027777777777, 1.517361111111111, -1.9809027777777777, 3.0642361111111116,
                   -2.0538194444444446, 1.517361111111111, -2.053819444444444, 4.465277777777778});
    // Each entry is the covariance over the product of the two standard deviations, so the
    // diagonal is 1 and no flag is needed.
    expect_matrix(run("corrcoef", x), {3, 3},
                  {1, -0.6968238951958902, 0.2327500526205883, -0.6968238951958902, 1, -0.38522197283906034,
                   0.23275005262058826, -0.38522197283906034, 1});
    // A vector X (of either orientation) and a matrix Y joined equal the whole matrix.
    const Value whole = run("cov", x);
    // Plain equality works here because joining the 6-by-1 vector and the 6-by-2 matrix gives the
    // same 18 column-major values as the whole matrix. A vector X also keeps the second array from
    // being read as weights.
    EXPECT_EQ(run("cov", "[1.5; 0.5; 2.75; 3; -1; 0.25], [2.25 -3; 4 1; -1.5 0.25; 0 2; 1.75 0.5; 3.5 -2.5]"), whole);
    EXPECT_EQ(run("cov", "[1.5 0.5 2.75 3 -1 0.25], [2.25 -3; 4 1; -1.5 0.25; 0 2; 1.75 0.5; 3.5 -2.5]"), whole);
}

// Two cases worked through. Weights [1 3] on [2 1; 4 1] total 4, the first mean is (2 + 12) / 4 =
// 3.5, and (1 * 2.25 + 3 * 0.25) / 3 = 1. Weights [0.5 0.5] total 1, which leaves a zero divisor
// and gives NaN. For [1 1; 2 NaN; 3 2], 'omitrows' takes the first variance over rows 1 and 3,
// giving 2, whereas 'partialrows' uses all three rows for it, giving 1. Where two rows options are
// given, the last one counts.
constexpr ValueRow kCov[] = {
    {"cov", "[1; 2; 3]", "[1]"},
    {"cov", "[1; 2; 3], 1", "[0.6666666666666666]"},
    {"cov", "[1 2 3]", "[1]"},
    {"cov", "[1 2 3], 1", "[0.6666666666666666]"},
    {"cov", "[1 2 3], [1 2 3]", "[1 1; 1 1]"},
    {"cov", "[1 2 3], [1; 2; 3]", "[1 1; 1 1]"},
    {"cov", "[1 2 3], [3; 2; 1], 1", "[0.6666666666666666 -0.6666666666666666; -0.6666666666666666 0.6666666666666666]"},
    {"cov", "5", "[NaN]"},
    {"cov", "5, 1", "[0]"},
    {"cov", "[]", "[]"},
    {"cov", "zeros(0, 3)", "repmat(NaN, 3, 3)"},
    {"cov", "[2 1; 4 1], [1 3]", "[1 0; 0 0]"},
    {"cov", "[2 1; 4 1], [0.5 0.5]", "repmat(NaN, 2, 2)"},
    {"cov", "[1 1; 2 Inf; 3 2], 'omitrows'", "[2 1; 1 0.5]"},
    {"cov", "[1 1; 2 NaN; 3 2], ' OmitRows '", "[2 1; 1 0.5]"},
    {"cov", "[1 NaN; 2 NaN], 'omit'", "repmat(NaN, 2, 2)"},
    {"cov", "[1 1 0; 2 Inf 1; 3 2 5]", "[1 NaN 2.5; NaN NaN NaN; 2.5 NaN 7]"},
    {"cov", "[1 1; 2 NaN; 3 2], 'all', 'partialrows'", "[1 1; 1 0.5]"},
    {"cov", "[1 1; 2 NaN], 'pairwise'", "[0.5 NaN; NaN NaN]"},
    {"cov", "[1 1; 2 NaN], 'pairwise', 1", "[0.25 0; 0 0]"},
    {"cov", "[1 2; 3 4; 5 6], true", "repmat(2.6666666666666665, 2, 2)"},
    {"cov", "[1 2; 3 4; 5 6], int8(1)", "repmat(2.6666666666666665, 2, 2)"},
    {"cov", "[1 2; 3 4; 5 6], 1.0000000000001", "repmat(2.6666666666666665, 2, 2)"},
    {"cov", "[1 2; 3 4; 5 6], [1 2; 3 4; 5 6], 0, [1 1 1]", "repmat(4, 4, 4)"},
    {"corrcoef", "[1 2; 2 4; 3 6]", "[1 1; 1 1]"},
    {"corrcoef", "[1 1; 2 0; 3 -1]", "[1 -1; -1 1]"},
    {"corrcoef", "[1 2 3], [1 2 3]", "[1 1; 1 1]"},
    {"corrcoef", "[1 2 3], [3; 2; 1]", "[1 -1; -1 1]"},
    {"corrcoef", "5", "[NaN]"},
    {"corrcoef", "[]", "[]"},
    {"corrcoef", "zeros(0, 3), 'rows', 'pairwise'", "[1 NaN NaN; NaN 1 NaN; NaN NaN 1]"},
    {"corrcoef", "[1 1; 2 1; 3 1]", "[1 NaN; NaN NaN]"},
    {"corrcoef", "[1 1; 2 3; 3 NaN; 4 2]", "[1 NaN; NaN NaN]"},
    {"corrcoef", "[1 1; 2 2; 3 NaN; 4 4], 'Rows', 'Complete'", "[1 1; 1 1]"},
    {"corrcoef", "[1 1; 2 2; 3 Inf; 4 4], 'rows', 'PairWise'", "[1 1; 1 1]"},
    {"corrcoef", "[1 1; 2 2; 3 NaN; 4 4], 'rows', 'complete', 'rows', 'all'", "[1 NaN; NaN NaN]"},
    {"corrcoef", "[1 2; 2 4; 3 6], 1", "[1 1; 1 1]"},
    {"corrcoef", "[1 2], 1", "[1]"},
};

TEST(CovTest, Values) { summary::expect_rows(kCov); }

// Some rows pin which check answers first. [1; 2] beside a three-row matrix does not match as
// weights, so it is read as Y and fails on the row count. The scalar 2i is an invalid argument,
// while the array [1i 2] gets the complex row. A complex X passes the parser unseen and fails in
// the conversion, hence the Internal identifier. The first row has no identifier because the
// missing-argument error is raised outside the error table.
constexpr FailureRow kErrors[] = {
    {"cov", "", "expected at least 1 args, got 0"},
    {"cov", "[3 4; 1 2], 4", "cov: normalization flag is invalid: expected 0 or 1, received 4", "Marvex:cov:NormalizationInvalid"},
    {"cov", "3, 4", "cov: normalization flag is invalid: expected 0 or 1, received 4", "Marvex:cov:NormalizationInvalid"},
    {"cov", "[1; 2], 0.5", "cov: normalization flag is invalid: value must be an integer", "Marvex:cov:NormalizationInvalid"},
    {"cov", "[1; 2], NaN", "cov: normalization flag is invalid: value must be finite", "Marvex:cov:NormalizationInvalid"},
    {"cov", "[1; 2], 0, 1", "cov: normalization flag specified more than once", "Marvex:cov:NormalizationDuplicate"},
    {"cov", "[1 2; 3 4], [1; 2], [1; 1], 0", "cov: normalization flag specified more than once",
     "Marvex:cov:NormalizationDuplicate"},
    {"cov", "[1 2; 3 4], [1; 2], [1; 1], [1; 1]", "cov: too many array arguments", "Marvex:cov:TooManyArrayArguments"},
    {"cov", "[1; 2], [1; 2], [1; 1]", "cov: too many array arguments", "Marvex:cov:TooManyArrayArguments"},
    {"cov", "[1 2; 3 4], 'rows'", "cov: unknown rows option: 'rows'", "Marvex:cov:RowsOptionUnknown"},
    {"cov", "[1 2; 3 4], ['ab'; 'cd']", "cov: invalid argument", "Marvex:cov:InvalidArgument"},
    {"cov", "[1 2; 3 4], 2i", "cov: invalid argument: $(2i)", "Marvex:cov:InvalidArgument"},
    {"cov", "[1 2; 3 4], [1i 2]", "cov: complex inputs are not supported yet", "Marvex:cov:ComplexUnsupported"},
    {"cov", "[1 2; 3 4; 5 6], [1; 2]", "cov: inputs must have the same number of rows", "Marvex:cov:RowsMismatch"},
    {"cov", "[1 2; 3 4], [1; -1]", "cov: invalid argument: weights must be non-negative finite values (index 1)",
     "Marvex:cov:InvalidArgument"},
    {"cov", "[1 2; 3 4], [1 2; 3 4], [1 1 1]", "cov: weight vector length mismatch: expected 2 elements",
     "Marvex:cov:WeightVectorLengthMismatch"},
    {"cov", "zeros(0, 2), zeros(1, 0)", "cov: invalid argument: weight vector cannot be empty", "Marvex:cov:InvalidArgument"},
    {"cov", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2)", "cov: invalid argument: cov: inputs must be 2-D matrices or vectors",
     "Marvex:cov:InvalidArgument"},
    {"cov", "logical(reshape([1 0 1 0 1 0 1 0], 2, 2, 2)), [1; 2]",
     "cov: invalid argument: inputs must be 2-D matrices or vectors", "Marvex:cov:InvalidArgument"},
    {"cov", "complex([1 2])", "cov: unsupported input type $(complex([1 2])); expected numeric or logical values",
     "Marvex:cov:Internal"},
    {"corrcoef", "", "expected at least 1 args, got 0"},
    {"corrcoef", "[1; 2], 2", "corrcoef: normalization flag is invalid: expected 0 or 1, received 2",
     "Marvex:corrcoef:NormalizationInvalid"},
    {"corrcoef", "[1; 2], 0.5", "corrcoef: normalization flag is invalid: value must be an integer",
     "Marvex:corrcoef:NormalizationInvalid"},
    {"corrcoef", "[1; 2], 0, 1", "corrcoef: normalization flag specified more than once",
     "Marvex:corrcoef:NormalizationDuplicate"},
    {"corrcoef", "[1; 2], 'rows'", "corrcoef: rows option is malformed: expected a rows option after 'rows'",
     "Marvex:corrcoef:RowsOptionMalformed"},
    {"corrcoef", "[1; 2], 'rows', {1}", "corrcoef: rows option is malformed: rows option must be a string value",
     "Marvex:corrcoef:RowsOptionMalformed"},
    {"corrcoef", "[1; 2], 'rows', 1", "corrcoef: unknown rows option: '1'", "Marvex:corrcoef:RowsOptionUnknown"},
    {"corrcoef", "[1; 2], 'Cols', 'all'", "corrcoef: unknown option: 'cols'", "Marvex:corrcoef:OptionUnknown"},
    {"corrcoef", "[1; 2], [1; 2], [1; 2]", "corrcoef: too many input arrays", "Marvex:corrcoef:TooManyInputArrays"},
    {"corrcoef", "[1; 2], [1i; 2]", "corrcoef: complex inputs are not supported yet", "Marvex:corrcoef:ComplexUnsupported"},
    {"corrcoef", "[1; 2], 2i", "corrcoef: invalid argument: $(2i)", "Marvex:corrcoef:InvalidArgument"},
    {"corrcoef", "[1; 2; 3], [1; 2]", "corrcoef: inputs must have the same number of rows", "Marvex:corrcoef:RowsMismatch"},
    {"corrcoef", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2)", "corrcoef: invalid argument: inputs must be 2-D matrices or vectors",
     "Marvex:corrcoef:InvalidArgument"},
    {"corrcoef", "'abc'", "corrcoef: unsupported input type $('abc'); expected numeric or logical values",
     "Marvex:corrcoef:Internal"},
};

TEST(CovTest, Errors) { expect_named_failures(kErrors); }

// The fake records each provider call as text, so the test can check the arguments handed over as
// well as the kind of the result.
TEST(CovTest, DevicePath) {
    ThreadFakeProvider fake;
    // Data is column-major: this is [1 4; 2 5; 3 7].
    const GpuTensorHandle x = fake.upload(1, {{1, 2, 3, 4, 5, 7}, {3, 2}}, {3, 2});
    const GpuTensorHandle y = fake.upload(2, {{1, 0, 1, 2, 2, 0}, {3, 2}}, {3, 2});
    // A result still on the device shows that nothing was gathered to the host on the way out.
    EXPECT_EQ(call("cov", {Value(x), Value(y), Value(1.0)}).value().kind(), Value::Kind::GpuTensor);
    EXPECT_EQ(call("corrcoef", {Value(x), Value(y)}).value().kind(), Value::Kind::GpuTensor);
    // In the covariance entry the dash is the absent weight vector and the 1 the biased flag. For
    // two inputs corrcoef first joins them along dimension 2, works on the joined buffer #1001 and
    // frees it afterwards.
    EXPECT_EQ(fake.calls, texts_of("covariance #1 #2 - 1 0 0; cat #1 #2 2; corrcoef #1001 0 0; free #1001"));
    // Other rows options and declined hooks compute on the host.
    fake.calls.clear();
    // A rows option other than 'all' must not touch the covariance hook; the log checked at the
    // end has no entry for this call.
    EXPECT_EQ(call("cov", {Value(x), str("omitrows")}).value().kind(), Value::Kind::Tensor);
    // Makes both hooks refuse, which has to lead to a host result and not to an error.
    fake.declined = {"covariance", "corrcoef"};
    // Host figures for [1 4; 2 5; 3 7]: the means are 2 and 16/3, the cross products sum to 3, and
    // 3 / 2 = 1.5.
    expect_matrix(call("cov", {Value(x)}).value(), Shape{2, 2},
                  {1, 1.5, 1.5, 2.3333333333333335});
    EXPECT_EQ(call("corrcoef", {Value(x)}).value().kind(), Value::Kind::Tensor);
    // The declined hooks were each tried once before the host took over.
    EXPECT_EQ(fake.calls, texts_of("covariance #1 - - 0 0 0; corrcoef #1 0 0"));
}

}  // namespace
}  // namespace marvex_runtime::testing
