// max and min called by name: reduction and pairwise forms, indices with ties and NaN, the
// grammar's errors, output counts and device operands.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <tuple>

#include "common/logging/log.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/extrema.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/scan_test_values.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::extrema_test {
namespace {

// Calls max and min by name and checks both outputs, the extreme values and their one-based
// indices. The table tests turn source text into values and compare debug texts, while one test
// recomputes the answers with plain loops as an independent reference. The device tests put a
// ThreadFakeProvider in place and compare its recorded hook calls, and in one test the trace
// lines, word for word. Generated buffer ids run on from call to call within a test, so adding or
// moving a call there changes the ids expected further down.
const double kNaN = std::nan("");

// A builtin, its arguments and its two outputs, compared by their debug texts.
struct PairRow {
    const char* name;
    const char* args;
    // The expected outputs are source text as well, evaluated by value_of, so a row can state a
    // shape such as `zeros(0, 3)` or `reshape(...)` as easily as numbers.
    const char* m;
    const char* i;
};

// Asks for two outputs per row. Comparing debug texts instead of doubles lets an expected NaN
// match, since NaN never equals itself. A failed call ends the helper at that row, because
// ASSERT_TRUE returns from the function, whereas a wrong value lets the later rows run.
void expect_pair_rows(std::span<const PairRow> rows) {
    for (const PairRow& c : rows) {
        auto r = call(c.name, values_of(c.args), 2);
        ASSERT_TRUE(r) << c.name << "(" << c.args << "): " << r.error().message;
        const std::vector<Value>& out = r->as<OutputList>().values;
        EXPECT_EQ(out[0].fmt_debug(), value_of(c.m).fmt_debug()) << c.name << "(" << c.args << ")";
        EXPECT_EQ(out[1].fmt_debug(), value_of(c.i).fmt_debug()) << c.name << "(" << c.args << ")";
    }
}

// For `[1 3 5; 5 2 0]` the columns give 5 at row 2, 3 at row 1 and 5 at row 1. Under "all" the
// elements count column by column, 1 5 3 2 5 0, so the first 5 is at position 2. Repeated
// dimensions collapse, a dimension past the rank returns the input with indices of one, and
// 2.0000004 passes as 2. Of two contradictory NaN flags the later wins. With omitnan an all-NaN
// input has index NaN. Under "abs", 3 beats -3 in max and loses to it in min.
constexpr PairRow kReductions[] = {
    {"max", "[1 3 5; 5 2 0]", "[5 3 5]", "[2 1 1]"},
    {"max", "[1 3 5; 5 2 0], []", "[5 3 5]", "[2 1 1]"},
    {"max", "[1 3 5; 5 2 0], [], 2", "[5; 5]", "[3; 1]"},
    {"max", "[1 3 5; 5 2 0], [], 2.0000004", "[5; 5]", "[3; 1]"},
    {"min", "[1 3 5; 5 2 0], [], 2", "[1; 0]", "[1; 3]"},
    {"max", R"([1 3 5; 5 2 0], [], "all")", "5", "2"},
    {"max", R"([1 3 5; 5 2 0], [], "ALL")", "5", "2"},
    {"max", R"([1 3 5; 5 2 0], [], "linear")", "5", "2"},
    {"max", "[1 3 5; 5 2 0], [], 3", "[1 3 5; 5 2 0]", "ones(2, 3)"},
    {"max", "reshape([1 8 3 4 5 6 7 2], 2, 2, 2), [], [2 2 1]", "reshape([8 7], 1, 1, 2)", "reshape([2 3], 1, 1, 2)"},
    {"max", "reshape([1 8 3 4 5 6 7 2], 2, 2, 2), [], [1]", "reshape([8 4 6 7], 1, 2, 2)",
     "reshape([2 2 2 1], 1, 2, 2)"},
    {"max", "[2 7 7 1]", "7", "2"},
    {"min", "[2 1 1 3]", "1", "2"},
    {"max", "[-0 0]", "0", "2"},
    {"max", "[1 NaN 3 NaN]", "NaN", "2"},
    {"max", R"([1 NaN 3], [], "omitnan")", "3", "3"},
    {"max", R"([1 NaN], [], "omitnan", "includenan")", "NaN", "2"},
    {"max", R"([NaN NaN], [], "omitnan")", "NaN", "NaN"},
    {"max", R"([1 NaN; 5 2], [], "omitnan", 2)", "[1; 5]", "[1; 1]"},
    {"max", R"([-3 2], [], "ComparisonMethod", "abs")", "-3", "1"},
    {"max", R"([-3 3], [], "ComparisonMethod", "magnitude")", "3", "2"},
    {"min", R"([3 -3], [], "ComparisonMethod", "abs")", "-3", "2"},
    {"max", "[3+4i 5+0i -5+0i]", "-5+0i", "3"},
    {"max", R"([3+4i 4+0i], [], "ComparisonMethod", "real")", "4+0i", "2"},
    {"max", "5", "5", "1"},
    {"max", "zeros(0, 3)", "zeros(0, 3)", "zeros(0, 3)"},
    // Mended: an empty input under "all" or "linear" gives 0-by-0 values and indices.
    {"max", R"(zeros(0, 3), [], "all")", "[]", "[]"},
    {"min", R"(zeros(3, 0), [], "linear")", "[]", "[]"},
    {"max", "[false true true]", "1", "2"},
};

TEST(ExtremaTest, Reductions) {
    expect_pair_rows(kReductions);
}

// Along one dimension by the literal rule: first NaN decides (include), else the first met of
// the extreme values; indices are positions along the dimension.
// Equal zeros: +0 replaces -0 in max and -0 replaces +0 in min, along rows and along columns.
TEST(ExtremaTest, SignedZeroTies) {
    // In this row max must pass over the leading -0 and settle on the first +0, at position 2,
    // while min keeps the -0 at position 1. The column below mirrors it: max stays at 1 and min
    // moves to 2.
    const Value r = row({-0.0, 0.0, -0.0, 0.0});
    const Value c = tensor({0.0, -0.0, 0.0}, {3, 1});
    const Value e = tensor({}, {0, 0});
    for (const auto& [name, args, index, negative] :
         {std::tuple{"max", std::vector<Value>{r}, 2.0, false}, std::tuple{"min", std::vector<Value>{r}, 1.0, true},
          std::tuple{"max", std::vector<Value>{c}, 1.0, false}, std::tuple{"min", std::vector<Value>{c}, 2.0, true},
          std::tuple{"max", std::vector<Value>{tensor({-0.0, 0.0}, {1, 2}), e, Value(2.0)}, 2.0, false}}) {
        auto out = call(name, args, 2);
        ASSERT_TRUE(out) << out.error().message;
        const auto& v = out->as<OutputList>().values;
        // The sign bit has to be read directly, because -0.0 == 0.0 is true and an ordinary
        // comparison would accept either zero.
        EXPECT_EQ(std::signbit(v[0].as<double>()), negative) << name;
        EXPECT_EQ(v[1].as<double>(), index) << name;
    }
}

// Reduces a 3-by-4-by-5 array along each dimension with max and min, with and without omitnan, and
// checks every slot against a direct scan of the same line.
TEST(ExtremaTest, MatchesLiteralReferenceAlongEachDimension) {
    const Shape shape{3, 4, 5};
    std::vector<double> x(60);
    // Rounding to whole numbers between -3 and 3 makes ties common, so the first-position rule is
    // really exercised. The array starts 0, 3, 2, -2, and then has a NaN at k = 4, with further
    // NaNs every 11 elements.
    for (size_t k = 0; k < x.size(); ++k) x[k] = k % 11 == 4 ? kNaN : std::round(3 * std::sin(1.3 * k));
    for (size_t dim = 0; dim < 3; ++dim) {
        for (int mode = 0; mode < 4; ++mode) {
            // Bit 0 of mode selects max and bit 1 selects omitnan, so mode 2 is min with NaNs
            // skipped and mode 3 is max with NaNs skipped.
            const bool is_max = mode & 1, omit = mode & 2;
            // `before` and `after` are the products of the extents on either side of the reduced
            // dimension. For dim = 1 they are 3 and 5, with n = 4, which makes 15 lines to scan.
            uint64_t before = 1, after = 1;
            for (size_t d = 0; d < dim; ++d) before *= shape[d];
            for (size_t d = dim + 1; d < 3; ++d) after *= shape[d];
            const uint64_t n = shape[dim];
            std::vector<double> want_m, want_i;
            // The trailing index runs outermost and the leading one innermost, so results are
            // pushed in the column-major order of the reduced array and can be compared slot by
            // slot.
            for (uint64_t j = 0; j < after; ++j) {
                for (uint64_t i = 0; i < before; ++i) {
                    double best = kNaN, pos = kNaN;
                    for (uint64_t k = 0; k < n; ++k) {
                        // Steps along one line with stride `before`. With dim = 1, i = 2, k = 1
                        // and j = 1 the element is 2 + 3 * (1 + 4 * 1) = 17.
                        const double v = x[i + before * (k + n * j)];
                        if (std::isnan(v)) {
                            if (!omit) {
                                // Without omitnan the first NaN settles the line: it replaces
                                // whatever was best so far, its own position is reported, and the
                                // scan stops.
                                best = kNaN;
                                pos = k + 1;
                                break;
                            }
                        } else if (std::isnan(pos) || (is_max ? v > best : v < best)) {
                            // A NaN `pos` means no number has been accepted yet, so the first
                            // number is taken unconditionally. After that the comparison is
                            // strict, which keeps the earliest of equal values. If omitnan skips
                            // the whole line, both results stay NaN.
                            best = v;
                            pos = k + 1;
                        }
                    }
                    want_m.push_back(best);
                    want_i.push_back(pos);
                }
            }
            // The empty second argument marks a reduction call; without it the dimension would be
            // read as the second operand of a pairwise call. Dimensions are one-based for the
            // builtin, hence dim + 1.
            std::vector<Value> args = {tensor(x, shape), tensor({}, {0, 0}), Value(static_cast<double>(dim + 1))};
            if (omit) args.push_back(str("omitnan"));
            auto r = call(is_max ? "max" : "min", args, 2);
            ASSERT_TRUE(r) << r.error().message;
            const auto& out = r->as<OutputList>().values;
            const std::vector<double>& gm = out[0].as<Tensor>().data.vec();
            const std::vector<double>& gi = out[1].as<Tensor>().data.vec();
            for (size_t k = 0; k < want_m.size(); ++k) {
                // NaN needs its own test on both values and indices, as == is false for two NaNs.
                const bool same_m = gm[k] == want_m[k] || (std::isnan(gm[k]) && std::isnan(want_m[k]));
                const bool same_i = gi[k] == want_i[k] || (std::isnan(gi[k]) && std::isnan(want_i[k]));
                ASSERT_TRUE(same_m && same_i) << "dim " << dim << " mode " << mode << " slot " << k;
            }
        }
    }
}

// In the pairwise form the index tells which operand won, 1 or 2, and equal values go to the
// first. `[1; 2]` against `[0 3]` expands to 2-by-2: 1 beats 0, 3 beats 1, 2 beats 0 and 3 beats
// 2. A NaN wins from either side, and a complex number with one NaN part comes out with both parts
// NaN. Ties that still have an order are the exception to first wins: -3 against 3 under "abs"
// gives 3 from operand 2, and max of -0 and 0 gives the second.
constexpr PairRow kPairwise[] = {
    {"max", "[1 5 3], [4 2 3]", "[4 5 3]", "[2 1 1]"},
    {"min", "[1 5 3], [4 2 3]", "[1 2 3]", "[1 2 1]"},
    {"max", "[1; 2], [0 3]", "[1 3; 2 3]", "[1 2; 1 2]"},
    {"max", "[1 2], 1.5", "[1.5 2]", "[2 1]"},
    {"max", "NaN, 1", "NaN", "1"},
    {"max", "1, NaN", "NaN", "2"},
    {"max", R"(-3, 3, "ComparisonMethod", "abs")", "3", "2"},
    {"max", R"(3, -3, "ComparisonMethod", "Magnitude")", "3", "1"},
    {"max", "-0, 0", "0", "2"},
    {"min", "0, -0", "-0", "2"},
    {"max", "1+0i, 2", "2", "2"},
    {"max", "1+1i, 1", "1+1i", "1"},
    {"max", "complex(1, NaN), complex(NaN, 2)", "complex(NaN, NaN)", "1"},
    {"max", "1+2i, complex(NaN, 0)", "complex(NaN, NaN)", "2"},
    {"max", "[1+0i 0+3i], [2 2]", "[2+0i 0+3i]", "[2 1]"},
    {"max", "complex(zeros(0, 0)), 1", "complex(zeros(0, 0))", "[]"},
};

TEST(ExtremaTest, Pairwise) {
    expect_pair_rows(kPairwise);
}

// The shape of the result depends on the count: no count gives the bare value, 0 an empty list, 1
// a list with only the value, and counts beyond two are padded with zeros.
TEST(ExtremaTest, OutputCounts) {
    const Value x = row({1, 3, 2});
    auto none = call("max", {x});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->fmt_debug(), Value(3.0).fmt_debug());
    EXPECT_TRUE(call("max", {x}, 0)->as<OutputList>().values.empty());
    EXPECT_EQ(call("min", {x}, 1)->as<OutputList>().values.size(), 1u);
    // Copies the list, since the result returned by `call` is a temporary that is gone at the end
    // of the statement.
    const std::vector<Value> three = call("max", {x}, 3)->as<OutputList>().values;
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[1].fmt_debug(), Value(2.0).fmt_debug());
    EXPECT_EQ(three[2].fmt_debug(), Value(0.0).fmt_debug());
}

// An explicit `[]` in the dimension place still counts as a dimension when "all" follows it. Once
// "linear" has been read, a later number is no longer taken as a dimension, and `true` is never
// one. An unsupported method name is quoted in lower case. The two reductions differ when the
// gather fails: max wraps the error under its own identifier, while min passes the gather error
// through unchanged.
constexpr FailureRow kErrors[] = {
    {"max", "", "expected at least 1 args, got 0"},
    {"max", "[1 2], [], 2.5", "max: invalid argument: max: dimension must be integral", "Marvex:max:InvalidArgument"},
    {"max", "[1 2], [], 0", "max: invalid argument: max: dimension must be >= 1", "Marvex:max:InvalidArgument"},
    {"max", "[1 2], [], NaN", "max: invalid argument: max: dimension must be finite", "Marvex:max:InvalidArgument"},
    {"max", R"([1 2], [], [], "all")",
     "max: invalid argument: max: 'all' cannot be combined with an explicit dimension", "Marvex:max:InvalidArgument"},
    {"min", R"([1 2], [], 1, "linear")",
     "min: invalid argument: min: 'linear' cannot be combined with an explicit dimension",
     "Marvex:min:InvalidArgument"},
    {"max", R"([1 2], [], "linear", 1)", "max: invalid argument: max: unrecognised argument $(1)",
     "Marvex:max:InvalidArgument"},
    {"max", "[1 2], [], 2, 3", "max: invalid argument: max: unrecognised argument $(3)", "Marvex:max:InvalidArgument"},
    {"max", "[1 2], [], [1 0]", "max: invalid argument: max: dimension indices must be >= 1",
     "Marvex:max:InvalidArgument"},
    {"max", "[1 2], [], [1 1; 2 2]", "max: invalid argument: max: dimension vector must be a row or column vector",
     "Marvex:max:InvalidArgument"},
    {"max", "[1 2], [], true", "max: invalid argument: max: unrecognised argument $(true)",
     "Marvex:max:InvalidArgument"},
    {"max", "[1 2], [], gpuhandle([1 1], 0, 5)",
     "max: invalid argument: max: dimension arguments must reside on the host", "Marvex:max:InvalidArgument"},
    {"max", R"([1 2], [1 2], "omitnan")", "max: invalid argument: max: 'omitnan' is only supported for reduction calls",
     "Marvex:max:InvalidArgument"},
    {"max", R"([1 2], [1 2], "ComparisonMethod")",
     "max: invalid argument: max: expected a value after 'ComparisonMethod'", "Marvex:max:InvalidArgument"},
    {"max", R"([1 2], [1 2], "ComparisonMethod", 5)",
     "max: invalid argument: max: 'ComparisonMethod' expects a string value", "Marvex:max:InvalidArgument"},
    {"max", R"([1 2], [1 2], "ComparisonMethod", "Foo")",
     "max: invalid argument: max: unsupported ComparisonMethod 'foo'", "Marvex:max:InvalidArgument"},
    {"min", "[1 2], [1 2], 1", "min: invalid argument: min: unrecognised argument $(1)", "Marvex:min:InvalidArgument"},
    {"max", "[1 2 3], [1 2]",
     "max: size mismatch: max: broadcast: non-singleton dimension mismatch (dimension 2: 3 vs 2)",
     "Marvex:max:SizeMismatch"},
    {"max", R"("ab")", "max: invalid input: max: expected numeric or logical input, received non-numeric value",
     "Marvex:max:InvalidInput"},
    {"max", "gpuhandle([1 2], 0, 77)", "max: internal failure: max: gather: no acceleration provider registered",
     "Marvex:max:Internal"},
    {"min", "gpuhandle([1 2], 0, 77)", "gather: no acceleration provider registered",
     "Marvex:gather:ProviderUnavailable"},
    // The pairwise device failure names the GPU; with no provider the call path's host retry cannot
    // gather, so the builtin's own error is what the caller sees.
    {"max", "gpuhandle([1 2], 0, 77), 1", "max: internal failure: max: elementwise GPU scalar path failed",
     "Marvex:max:Internal"},
};

TEST(ExtremaTest, Errors) {
    for (const FailureRow& c : kErrors) {
        // The row's label doubles as the name of the builtin to call. Message and identifier are
        // compared as one Failure, so a mismatch in either prints both.
        EXPECT_EQ(failure_of(call(c.label, values_of(c.args))),
                  (Failure{message_of(c.message), identifier_of(c.identifier)}))
            << c.label << "(" << c.args << ")";
    }
}

// Trace lines of the max and min targets while alive.
class TraceLines {
public:
    // Lowers the minimum log level for the whole logger, since trace lines would otherwise be
    // dropped. The listener captures `this`, so the object must stay at its address until the
    // destructor unregisters it.
    TraceLines() {
        qv::log::set_min_level(qv::log::Level::trace);
        id_ = qv::log::add_listener([this](qv::log::Level, std::string_view target, std::string_view message) {
            if (target == "marvex_runtime::builtins::math::reduction::max" ||
                target == "marvex_runtime::builtins::math::reduction::min")
                lines.emplace_back(message);
        });
    }
    // Removes the listener before its captured object disappears, then sets the level to info,
    // whatever level was in force before construction.
    ~TraceLines() {
        qv::log::remove_listener(id_);
        qv::log::set_min_level(qv::log::Level::info);
    }
    // Public so that a test can clear it between calls and compare only the lines of the latest
    // one.
    std::vector<std::string> lines;

private:
    // Handle returned by add_listener, needed to remove exactly this listener.
    int id_;
};

using Strings = std::vector<std::string>;

Value num(double x) {
    return Value(x);
}

// Gives a reference into `r`, so `r` must outlive its use. It expects a successful result holding
// an OutputList, which in these tests means the call passed an output count.
const std::vector<Value>& outputs(const BuiltinResult& r) {
    return r->as<OutputList>().values;
}
// A temporary would otherwise bind to the const reference overload above and leave a dangling
// reference, so deleting this overload turns that mistake into a compile error.
const std::vector<Value>& outputs(const BuiltinResult&& r) = delete;  // the list would go with it

// Checks when a reduction of a device operand is tried on the provider, what it logs, and that a
// declined or failed attempt still yields the host answer.
TEST(ExtremaDeviceTest, ReductionAttempts) {
    TraceLines trace;
    {
        // Without a provider the attempt declines with its line and the gather fails.
        auto r = call("max", {Value(GpuTensorHandle{{1, 3}, 4, 9})});
        EXPECT_EQ(failure_of(r), (Failure{"max: internal failure: max: gather: no acceleration provider registered",
                                          "Marvex:max:Internal"}));
        EXPECT_EQ(trace.lines,
                  (Strings{"max: gpu path unavailable (provider() is None) handle_shape=[1, 3] device_id=4"}));
    }
    // Created only after the block above, which needs the thread to have no provider.
    ThreadFakeProvider p;
    // Stored column by column, the 3-by-4 matrix has the columns {1, 5, 3}, {2, 4, 0}, {7, 7, 1}
    // and {0, 2, 9}. The repeated 7 tests that the first position wins.
    const Value g(p.upload(1, {{1, 5, 3, 2, 4, 0, 7, 7, 1, 0, 2, 9}, {3, 4}}, {3, 4}));
    const Value v5(p.upload(2, {{4, 1, 8, 2, 8}, {5}}, {5}));
    const Value e = tensor({}, {0, 0});
    struct Case {
        std::string name;
        std::vector<Value> args;
        Strings calls;  // provider hooks, in order
        // Expected trace lines of max and min, in order; empty where the device is passed over
        // without a word.
        Strings lines;
    };
    // The hook takes one dimension within the rank, so dimension 3, both dimensions together and
    // "all" on a matrix go to the host without a trace line. "all" on the vector of 5 is the same
    // as dimension 1 and does reach the hook. Where omitnan and "abs" are both given, only the NaN
    // mode is reported, so that check comes first.
    const std::vector<Case> cases = {
        {"max",
         {g},
         {"reduce_max_dim #1 0"},
         {"max: attempting reduce_max_dim dim=1 (zero_based=0) shape=[3, 4] device_id=0"}},
        {"max",
         {g, e, num(2)},
         {"reduce_max_dim #1 1"},
         {"max: attempting reduce_max_dim dim=2 (zero_based=1) shape=[3, 4] device_id=0"}},
        {"max", {g, e, num(3)}, {}, {}},
        {"max", {g, e, str("all")}, {}, {}},
        {"max",
         {v5, e, str("all")},
         {"reduce_max_dim #2 0"},
         {"max: attempting reduce_max_dim dim=1 (zero_based=0) shape=[5] device_id=0"}},
        {"max", {g, e, row({1, 2})}, {}, {}},
        {"max",
         {g, e, row({2})},
         {"reduce_max_dim #1 1"},
         {"max: attempting reduce_max_dim dim=2 (zero_based=1) shape=[3, 4] device_id=0"}},
        {"max",
         {g, e, str("omitnan"), str("ComparisonMethod"), str("abs")},
         {},
         {"max: gpu path disabled (nan_mode=omit)"}},
        {"max", {g, e, str("ComparisonMethod"), str("real")}, {}, {"max: gpu path disabled (comparison != auto)"}},
        {"max", {g, e, str("linear")}, {}, {"max: gpu path disabled (linear_index=true)"}},
        {"min",
         {g},
         {"reduce_min_dim #1 0"},
         {"min: attempting reduce_min_dim dim=1 (zero_based=0) shape=[3, 4] device_id=0"}},
    };
    for (const Case& c : cases) {
        // Provider and trace are shared by the whole table, so both records are emptied before
        // each case; otherwise earlier calls would show up in the comparison.
        p.calls.clear();
        trace.lines.clear();
        auto r = call(c.name, c.args, 2);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(p.calls, c.calls) << c.args.size();
        EXPECT_EQ(trace.lines, c.lines) << c.args.size();
        // Handled attempts keep both outputs on the device.
        EXPECT_EQ(outputs(r)[0].is<GpuTensorHandle>(), !c.calls.empty());
        EXPECT_EQ(outputs(r)[1].is<GpuTensorHandle>(), !c.calls.empty());
    }
    p.calls.clear();
    auto r = call("max", {g}, 2);
    // One value per column: 5 at row 2, 4 at row 2, 7 at row 1 because the first of two equals
    // wins, and 9 at row 3.
    EXPECT_EQ(p.buffers.at(outputs(r)[0].as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{5, 4, 7, 9}));
    EXPECT_EQ(p.buffers.at(outputs(r)[1].as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{2, 2, 1, 3}));

    // A failing hook is traced and the host answers.
    trace.lines.clear();
    p.fail_on["reduce_max_dim"] = 0;
    const Value small(p.upload(3, {{1, 5, 3}, {1, 3}}, {1, 3}));
    auto host = call("max", {small}, 2);
    ASSERT_TRUE(host) << host.error().message;
    EXPECT_EQ(outputs(host)[0], num(5));
    EXPECT_EQ(outputs(host)[1], num(2));
    // The attempt is logged before the hook runs, so the failure is the second line. Only its
    // prefix is compared, which leaves the provider's own error text open.
    ASSERT_EQ(trace.lines.size(), 2u);
    EXPECT_TRUE(trace.lines[1].starts_with("max: reduce_max_dim failed: ")) << trace.lines[1];
}

// Covers a device matrix against a scalar: which hooks compute values and indices, which
// temporaries are freed, and how each step gives way to the next when a hook fails.
TEST(ExtremaDeviceTest, ScalarAttempts) {
    ThreadFakeProvider p;
    const Value g(p.upload(1, {{1, 2, 3, 2}, {2, 2}}, {2, 2}));
    // Returns a copy of the buffer contents behind a device value, so it stays valid whatever the
    // provider does afterwards.
    auto data = [&](const Value& v) { return p.buffers.at(v.as<GpuTensorHandle>().buffer_id).data; };

    auto r = call("max", {g, num(2)}, 2);
    ASSERT_TRUE(r) << r.error().message;
    // The scalar is filled into #1000 and the maximum lands in #1001. A second fill, #1002, feeds
    // elem_ge, whose 1 or 0 mask becomes an index as mask * -1 + 2: 1 turns into 1 and 0 into 2.
    // For {1, 2, 3, 2} against 2 the mask is {0, 1, 1, 1}, giving {2, 1, 1, 1}. The three
    // intermediates besides #1000 are freed, and #1001 and #1005 are returned.
    EXPECT_EQ(p.calls,
              (Strings{"fill_like #1 2", "elem_max #1 #1000", "free #1000", "fill_like #1 2", "elem_ge #1 #1002",
                       "free #1002", "scalar_mul #1003 -1", "scalar_add #1004 2", "free #1004", "free #1003"}));
    EXPECT_EQ(data(outputs(r)[0]), (std::vector<double>{2, 2, 3, 2}));
    EXPECT_EQ(data(outputs(r)[1]), (std::vector<double>{2, 1, 1, 1}));  // ties go to the first operand

    p.calls.clear();
    r = call("max", {num(2), g}, 2);
    ASSERT_TRUE(r) << r.error().message;
    // Operand order must survive on the device, since the index names the winner. With the scalar
    // first the mask is 2 >= {1, 2, 3, 2}, so only the third element belongs to operand 2. The ids
    // go on from #1006 because the previous call used up #1005.
    EXPECT_EQ(p.calls[1], "elem_max #1006 #1");
    EXPECT_EQ(p.calls[4], "elem_ge #1008 #1");
    EXPECT_EQ(data(outputs(r)[1]), (std::vector<double>{1, 1, 2, 1}));

    p.calls.clear();
    r = call("min", {g, num(2)}, 2);
    ASSERT_TRUE(r) << r.error().message;
    // For min the values come straight from scalar_min. The elem_le mask #1014 is freed too, and
    // the indices come back as a host tensor, with a 2 only where 3 <= 2 fails.
    EXPECT_EQ(p.calls, (Strings{"scalar_min #1 2", "fill_like #1 2", "elem_le #1 #1013", "free #1013", "free #1014"}));
    EXPECT_EQ(data(outputs(r)[0]), (std::vector<double>{1, 2, 2, 2}));
    EXPECT_EQ(outputs(r)[1], tensor({1, 1, 2, 1}, {2, 2}));

    // Without fill_like the values come from scalar_max and the indices from the gathered operand.
    p.calls.clear();
    p.fail_on["fill_like"] = 0;
    r = call("max", {g, num(2)}, 2);
    ASSERT_TRUE(r) << r.error().message;
    // The second fill_like is the index step trying for itself, independent of the value step that
    // already fell back to scalar_max.
    EXPECT_EQ(p.calls, (Strings{"fill_like #1 2", "scalar_max #1 2", "fill_like #1 2"}));
    EXPECT_TRUE(outputs(r)[0].is<GpuTensorHandle>());
    EXPECT_EQ(outputs(r)[1], tensor({2, 1, 1, 1}, {2, 2}));
    p.fail_on.clear();

    // Operands the provider cannot take go straight to the host.
    for (const std::vector<Value>& args :
         {std::vector<Value>{g, Value(std::complex<double>(0, 3))}, std::vector<Value>{g, str("a")},
          std::vector<Value>{g, num(2), str("ComparisonMethod"), str("abs")}}) {
        p.calls.clear();
        (void)call("max", args, 2);
        // Only the absence of provider calls matters here, so the result is ignored. Reading
        // front() is fine because gtest evaluates the message only on failure, when the list is
        // not empty.
        EXPECT_TRUE(p.calls.empty()) << p.calls.front();
    }

    // A one-element device operand is read back and compared as a scalar.
    p.calls.clear();
    const Value three(p.upload(2, {{3}, {1, 1}}, {1, 1}));
    r = call("max", {g, three}, 2);
    ASSERT_TRUE(r) << r.error().message;
    // The 3 in the hook call shows that the 1-by-1 buffer was read as a number and not passed on
    // as buffer #2.
    EXPECT_EQ(p.calls.front(), "fill_like #1 3");
    EXPECT_EQ(data(outputs(r)[0]), (std::vector<double>{3, 3, 3, 3}));
}

// Covers two device operands: equal shapes, shapes that must be replicated first, shapes that do
// not fit, and a comparison hook that fails.
TEST(ExtremaDeviceTest, ElementwiseAttempts) {
    ThreadFakeProvider p;
    const Value a(p.upload(1, {{1, 5, 3, 2}, {2, 2}}, {2, 2}));
    const Value b(p.upload(2, {{4, 5, 0, 9}, {2, 2}}, {2, 2}));
    auto data = [&](const Value& v) { return p.buffers.at(v.as<GpuTensorHandle>().buffer_id).data; };

    auto r = call("max", {a, b}, 2);
    ASSERT_TRUE(r) << r.error().message;
    // With equal shapes the operands go to the hooks directly. The mask of {1, 5, 3, 2} >= {4, 5,
    // 0, 9} is {0, 1, 1, 0}, which mask * -1 + 2 turns into {2, 1, 1, 2}. Only the two
    // intermediates are freed, never the caller's #1 and #2.
    EXPECT_EQ(p.calls, (Strings{"elem_max #1 #2", "elem_ge #1 #2", "scalar_mul #1001 -1", "scalar_add #1002 2",
                                "free #1002", "free #1001"}));
    EXPECT_EQ(data(outputs(r)[0]), (std::vector<double>{4, 5, 3, 9}));
    EXPECT_EQ(data(outputs(r)[1]), (std::vector<double>{2, 1, 1, 2}));

    p.calls.clear();
    r = call("min", {a, b}, 2);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(p.calls, (Strings{"elem_min #1 #2", "elem_le #1 #2", "free #1005"}));
    EXPECT_EQ(outputs(r)[1], tensor({1, 1, 2, 1}, {2, 2}));

    // Differing shapes are replicated on the device; only the copies are freed.
    const Value col(p.upload(3, {{1, 5, 3}, {3, 1}}, {3, 1}));
    const Value line(p.upload(4, {{2, 4, 0, 6}, {1, 4}}, {1, 4}));
    p.calls.clear();
    r = call("max", {col, line}, 2);
    ASSERT_TRUE(r) << r.error().message;
    // The 3-by-1 column is repeated four times across and the 1-by-4 row three times down, and the
    // hooks then see only the copies #1006 and #1007. Comparing {1, 5, 3} with the first row value
    // 2 gives the indices 2, 1, 1, the start of the tensor below.
    EXPECT_EQ(p.calls, (Strings{"repmat #3 [1, 4]", "repmat #4 [3, 1]", "elem_max #1006 #1007", "elem_ge #1006 #1007",
                                "free #1009", "free #1006", "free #1007"}));
    EXPECT_EQ(outputs(r)[1], tensor({2, 1, 1, 2, 1, 2, 1, 1, 1, 2, 2, 2}, {3, 4}));
    const Value wide(p.upload(5, {{1, 1, 1, 9, 9, 9, 1, 1, 1, 9, 9, 9}, {3, 4}}, {3, 4}));
    p.calls.clear();
    r = call("max", {wide, line}, 2);
    ASSERT_TRUE(r) << r.error().message;
    // A 3-by-4 operand already has the output shape, so only the row is replicated. The last call
    // frees that copy, and the check after it makes sure the caller's own buffer is still there.
    EXPECT_EQ(p.calls.front(), "repmat #4 [3, 1]");
    EXPECT_EQ(p.calls.back(), "free #1010");
    EXPECT_TRUE(p.buffers.contains(p.buffer_id(5)));

    // Shapes without a plan decline without a provider call; the device path's failure sends the
    // call path to its host retry, whose mismatch the caller sees.
    const Value odd(p.upload(6, {{1, 2, 3}, {1, 3}}, {1, 3}));
    p.calls.clear();
    // Here 2-by-2 meets 1-by-3: dimension 1 could stretch from 1 to 2, but 2 against 3 in
    // dimension 2 cannot be matched.
    EXPECT_EQ(failure_of(call("max", {a, odd})).identifier, "Marvex:max:SizeMismatch");
    EXPECT_TRUE(p.calls.empty());

    // A failed comparison: indices from the gathered operands.
    p.calls.clear();
    p.fail_on["elem_ge"] = 0;
    r = call("max", {a, b}, 2);
    ASSERT_TRUE(r) << r.error().message;
    // The same indices as in the first call of this test, this time as a host tensor.
    EXPECT_EQ(outputs(r)[1], tensor({2, 1, 1, 2}, {2, 2}));
}

TEST(ExtremaDeviceTest, PairwiseBroadcastPlan) {
    using marvex_runtime::builtins::math::reduction::pairwise_broadcast_plan;
    struct Case {
        Shape a, b;
        // Output shape, then the repeat factors of the first and of the second operand; nullopt
        // when the shapes do not fit.
        std::optional<std::array<Shape, 3>> plan;
    };
    // A factor is the output extent where the operand has 1 and is 1 where the extents agree.
    // Shapes are padded with ones at the end, so {2} acts as 2-by-1 and fits {2, 3} with factors
    // {1, 3}, while {3} acts as 3-by-1 and fails against {2, 3}. Two empty shapes give a plan of
    // single ones.
    const std::vector<Case> cases = {
        {{3, 1}, {1, 4}, std::array<Shape, 3>{Shape{3, 4}, Shape{1, 4}, Shape{3, 1}}},
        {{3, 4}, {1, 4}, std::array<Shape, 3>{Shape{3, 4}, Shape{1, 1}, Shape{3, 1}}},
        {{2}, {2, 3}, std::array<Shape, 3>{Shape{2, 3}, Shape{1, 3}, Shape{1, 1}}},
        {{}, {}, std::array<Shape, 3>{Shape{1}, Shape{1}, Shape{1}}},
        {{2, 3}, {3}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto plan = pairwise_broadcast_plan(c.a, c.b);
        // Stops the test if only one side has a plan, so past the next line both optionals can be
        // dereferenced.
        ASSERT_EQ(plan.has_value(), c.plan.has_value());
        if (!plan) continue;
        EXPECT_EQ(plan->output_shape, (*c.plan)[0]);
        EXPECT_EQ(plan->first_factors, (*c.plan)[1]);
        EXPECT_EQ(plan->second_factors, (*c.plan)[2]);
    }
}

}  // namespace
}  // namespace marvex_runtime::testing::extrema_test
