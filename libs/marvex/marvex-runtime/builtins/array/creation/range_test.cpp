// range by name: spans along the default, given and listed dimensions and 'all', the NaN flags,
// the option grammar's errors, and the device compositions.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Equality that takes NaN as equal to NaN.
void expect_same(const BuiltinResult& r, const Value& expected, const std::string& label) {
    // ASSERT_ leaves just this helper, so after one failing row the caller's loop still goes on to
    // the next.
    ASSERT_TRUE(r) << label << ": " << r.error().message;
    // The expected value picks the branch: where a plain number is expected, a 1-by-1 tensor fails
    // the check even if its element is right.
    if (expected.is<double>()) {
        ASSERT_TRUE(r->is<double>()) << label << " gave " << r->fmt_debug();
        const double a = r->as<double>(), b = expected.as<double>();
        // Comparing with == covers equal infinities, while two NaNs need the isnan pair because
        // NaN compares unequal to itself.
        EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << label << " gave " << a;
        // -0 == 0 holds, so the comparison above would let a negative zero through; the sign bit
        // is what tells them apart.
        EXPECT_FALSE(std::signbit(a) && a == 0) << label << " gave -0";
        return;
    }
    ASSERT_TRUE(r->is<Tensor>()) << label << " gave " << r->fmt_debug();
    const Tensor& t = r->as<Tensor>();
    const Tensor& e = expected.as<Tensor>();
    EXPECT_EQ(t.shape, e.shape) << label;
    // This must stop the helper on a mismatch, since the loop below indexes both data vectors with
    // one counter.
    ASSERT_EQ(t.data.size(), e.data.size()) << label;
    for (size_t k = 0; k < t.data.size(); ++k) {
        EXPECT_TRUE(t.data[k] == e.data[k] || (std::isnan(t.data[k]) && std::isnan(e.data[k])))
            << label << " element " << k << " is " << t.data[k];
    }
}

TEST(RangeTest, SpansAlongDimensions) {
    // Data are column-major, so the columns are [1 3] and [5 2] with spans 2 and 3, the rows [1 5]
    // and [3 2] with spans 4 and 1, and the whole matrix spans 5 - 1 = 4.
    const Value m = tensor({2, 2}, {1, 3, 5, 2});  // [1 5; 3 2]
    // As a matrix this is [1 Inf; NaN 4]; it serves the cases whose dimension lies beyond the
    // second.
    const Value x = tensor({2, 2}, {1, kNaN, kInf, 4});
    struct Case {
        std::string label;
        std::vector<Value> args;
        Value expected;
    };
    // Two rules for infinity meet here. A scalar Inf or [-Inf -Inf] is reduced and gives Inf - Inf
    // = NaN, but along dimension 3 of a matrix an infinite element gives 0, and just the NaN
    // element stays NaN. Empty slices give NaN per slice: zeros(0,3) has three empty columns and
    // so three NaNs, while zeros(3,0) has no columns and gives an empty 1-by-0 row.
    const std::vector<Case> cases = {
        {"[4 1 7]", {row({4, 1, 7})}, num(6)},
        {"columns", {m}, row({2, 3})},
        {"rows", {m, num(2)}, tensor({2, 1}, {4, 1})},
        {"int dim", {m, Value(IntValue::i32(2))}, tensor({2, 1}, {4, 1})},
        {"all", {m, str("all")}, num(4)},
        {"ALL", {m, chars("ALL")}, num(4)},
        {"[1 2]", {m, row({1, 2})}, num(4)},
        {"[2; 1; 2]", {m, tensor({3, 1}, {2, 1, 2})}, num(4)},
        {"logical [1 1] is dimension 1", {m, logical({1, 2}, {1, 1})}, row({2, 3})},
        {"[] then 2", {m, tensor({0, 0}, {}), num(2)}, tensor({2, 1}, {4, 1})},
        {"ones(1,0)", {tensor({1, 0}, {})}, num(kNaN)},
        {"zeros(0,3)", {tensor({0, 3}, {})}, row({kNaN, kNaN, kNaN})},
        {"zeros(3,0)", {tensor({3, 0}, {})}, tensor({1, 0}, {})},
        {"NaN included", {row({1, kNaN, 3})}, num(kNaN)},
        {"NaN omitted", {row({1, kNaN, 3}), str("omitnan")}, num(2)},
        {"OMITNAN", {row({1, kNaN, 3}), str("OMITNAN")}, num(2)},
        {"all NaN omitted", {row({kNaN, kNaN}), str("omitnan")}, num(kNaN)},
        {"last flag wins", {row({1, kNaN, 3}), str("omitnan"), str("includenan")}, num(kNaN)},
        {"flag before the dimension", {m, str("omitnan"), num(2)}, tensor({2, 1}, {4, 1})},
        {"scalar", {num(5)}, num(0)},
        {"Inf", {num(kInf)}, num(kNaN)},
        {"[1 Inf]", {row({1, kInf})}, num(kInf)},
        {"[-Inf -Inf]", {row({-kInf, -kInf})}, num(kNaN)},
        {"equal negatives give +0", {row({-2, -2})}, num(0)},
        {"beyond the dimensions", {x, num(3)}, tensor({2, 2}, {0, kNaN, 0, 0})},
        {"beyond in a list", {x, row({3, 4})}, tensor({2, 2}, {0, kNaN, 0, 0})},
        {"true", {Value(true)}, num(0)},
        {"logical row", {logical({1, 3}, {1, 0, 1})}, num(1)},
    };
    for (const Case& c : cases) expect_same(call("range", c.args), c.expected, c.label);

    // A 3-D array along each dimension and pairs of them, against a plain loop.
    const Shape shape{3, 4, 5};
    std::vector<double> data(60);
    // The values are whole numbers from -11 to 11, for example -11 at k = 0 and 14 - 11 = 3 at k =
    // 1, so the differences are exact and can be compared without a tolerance.
    for (size_t k = 0; k < 60; ++k) data[k] = std::fmod(k * 37.0, 23.0) - 11;
    // Element 17 has zero-based subscripts (2, 1, 1), so for each set of axes exactly one output
    // slot meets the NaN.
    data[17] = kNaN;
    const Value a = tensor(shape, data);
    // The axes are zero-based here and become one-based dimensions when the arguments are built.
    for (const std::vector<size_t>& axes : std::vector<std::vector<size_t>>{{0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}}) {
        for (bool omit : {false, true}) {
            Shape out_shape = shape;
            for (size_t ax : axes) out_shape[ax] = 1;
            // Starting from +Inf and -Inf lets the first number replace both bounds. Each slice
            // has at least three elements and the array holds one NaN, so no slot keeps its
            // starting values.
            std::vector<double> lo(element_count(out_shape), kInf), hi(lo.size(), -kInf), nan(lo.size(), 0);
            for (uint64_t k = 0; k < 60; ++k) {
                // Splits the column-major index into subscripts for 3 by 4 by 5; the last divisor
                // is 3 * 4 = 12, so k = 17 gives (2, 1, 1).
                uint64_t s[3] = {k % 3, k / 3 % 4, k / 12};
                // Zeroing the reduced subscripts sends a whole slice to one output slot. With axes
                // {0} the output is 1 by 4 by 5, and k = 17 lands in 0 + 1 * (1 + 4 * 1) = 5.
                for (size_t ax : axes) s[ax] = 0;
                const uint64_t o = s[0] + out_shape[0] * (s[1] + out_shape[1] * s[2]);
                // A NaN marks its slot but stays out of lo and hi, so the same bounds serve both
                // flag settings.
                if (std::isnan(data[k])) {
                    nan[o] = 1;
                    continue;
                }
                lo[o] = std::min(lo[o], data[k]);
                hi[o] = std::max(hi[o], data[k]);
            }
            std::vector<double> want(lo.size());
            for (size_t o = 0; o < want.size(); ++o) want[o] = nan[o] && !omit ? kNaN : hi[o] - lo[o];
            std::vector<double> dims;
            for (size_t ax : axes) dims.push_back(static_cast<double>(ax + 1));
            std::vector<Value> args = {a, row(dims)};
            if (omit) args.push_back(str("omitnan"));
            // Reducing all three axes leaves one element, which range is expected to return as a
            // plain number, not as a 1-by-1-by-1 tensor.
            const Value expected = want.size() == 1 ? num(want[0]) : tensor(out_shape, want);
            expect_same(call("range", args), expected, "axes " + std::to_string(axes.size()) + (omit ? " omit" : ""));
        }
    }
}

// Each row holds a label, the arguments as source text and the expected message. The order of
// options matters: 'all' followed by 1 is one dimension too many, while 1 followed by 'all' is a
// forbidden combination.
constexpr FailureRow kOptionErrorsFailures[] = {
    {"no argument", "", "expected at least 1 args, got 0"},
    {"dim 0", "[1 5; 3 2], 0", "range: dimension must be >= 1"},
    {"dim -1", "[1 5; 3 2], -1", "range: dimension must be >= 1"},
    {"int dim 0", "[1 5; 3 2], int8(0)", "range: dimension must be >= 1"},
    {"dim 1.5", "[1 5; 3 2], 1.5", "range: dimension must be an integer"},
    {"dim NaN", "[1 5; 3 2], NaN", "range: dimension must be finite"},
    {"[1 0]", "[1 5; 3 2], [1 0]", "range: dimension indices must be >= 1"},
    {"[1 1.5]", "[1 5; 3 2], [1 1.5]", "range: dimensions must contain integers"},
    {"[1 Inf]", "[1 5; 3 2], [1 Inf]", "range: dimensions must be finite"},
    {"[1 2; 3 4]", "[1 5; 3 2], [1 2; 3 4]", "range: dimension vector must be a row or column vector"},
    {"1, 2", "[1 5; 3 2], 1, 2", "range: too many dimension arguments"},
    {"all, 1", R"([1 5; 3 2], "all", 1)", "range: too many dimension arguments"},
    {"1, all", R"([1 5; 3 2], 1, "all")", "range: 'all' cannot be combined with an explicit dimension"},
    {"all, all", R"([1 5; 3 2], "all", "all")", "range: 'all' cannot be combined with an explicit dimension"},
    {"foo", R"([1 5; 3 2], "foo")", R"(range: unsupported dimension argument type $("foo"))"},
    {"true", "[1 5; 3 2], true", "range: unsupported dimension argument type $(true)"},
    {"device dim", "[1 5; 3 2], gpuhandle([1 1], 0, 77)",
     "range: dimension arguments must reside on the host (numeric or string)"},
    {"option errors before X", R"("abc", 0)", "range: dimension must be >= 1"},
    {"text X", R"("abc")", R"(range: unsupported input type $("abc"); expected numeric or logical values)"},
};

TEST(RangeTest, OptionErrors) {
    const Value m = tensor({2, 2}, {1, 3, 5, 2});
    expect_failures("range", kOptionErrorsFailures);
    EXPECT_EQ(builtin_of(call("range", {m, num(0)})), "range");
    // With no arguments the error carries no builtin name, in line with its message, which lacks
    // the "range: " prefix too.
    EXPECT_EQ(builtin_of(call("range", {})), std::nullopt);
    for (const Value& x : {chars("abc"), str("abc"), Value(StructValue{})})
        EXPECT_EQ(builtin_of(call("range", {x})), "range") << x.fmt_debug();
}

TEST(RangeTest, DeviceCompositions) {
    ThreadFakeProvider provider;
    // The input is buffer #1 in the call log below; buffers made by the hooks are numbered from
    // 1000.
    const Value g(provider.upload(1, {{1, 3, 5, 2}, {2, 2}, false}, {2, 2}));
    auto whole = call("range", {g, str("all")});
    ASSERT_TRUE(whole && whole->is<GpuTensorHandle>());
    EXPECT_EQ(provider.buffers.at(whole->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{4}));
    // The subtraction takes the maximum first (#1001 - #1000), and both intermediates are freed
    // after it, which leaves the result as the one new buffer.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"reduce_min #1", "reduce_max #1", "elem_sub #1001 #1000",
                                                        "free #1001", "free #1000"}));

    provider.calls.clear();
    auto along = call("range", {g, num(2)});
    ASSERT_TRUE(along && along->is<GpuTensorHandle>());
    EXPECT_EQ(provider.buffers.at(along->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{4, 1}));
    // Dimension 2 reaches the hooks as axis 1. Each reduction along a dimension yields two
    // buffers, #1003 and #1004 for the minimum, #1005 and #1006 for the maximum; the first of each
    // pair enters the subtraction and all four are freed.
    EXPECT_EQ(provider.calls,
              (std::vector<std::string>{"reduce_min_dim #1 1", "reduce_max_dim #1 1", "elem_sub #1005 #1003",
                                        "free #1003", "free #1004", "free #1005", "free #1006"}));
    EXPECT_EQ(provider.buffers.size(), 3u);  // the input and the two results

    // The next index is tried when the first fails (here its shape is not the expected one, so
    // the data are gathered); declined hooks gather to the host too.
    provider.calls.clear();
    provider.fail_on["reduce_min_dim"] = 1;
    expect_same(call("range", {g}), row({2, 3}), "second index");
    // The default dimension is tried as axis 0, then as axis 1. The second try gives a 2-by-1
    // minimum where 1 by 2 is needed, so both its buffers must be freed before the host computes
    // [2 3].
    EXPECT_EQ(provider.calls,
              (std::vector<std::string>{"reduce_min_dim #1 0", "reduce_min_dim #1 1", "free #1008", "free #1009"}));
    provider.calls.clear();
    // Just the maximum hooks decline, so a minimum alone must not be taken for an answer.
    provider.declined = {"reduce_max", "reduce_max_dim"};
    expect_same(call("range", {g, str("all")}), num(4), "declined whole");
    expect_same(call("range", {g, num(1)}), row({2, 3}), "declined axis");
    provider.declined.clear();
    expect_same(call("range", {g, str("omitnan")}), row({2, 3}), "omitnan gathers");
    // A matrix has no third dimension to reduce, so each element is subtracted from itself.
    expect_same(call("range", {g, num(3)}), tensor({2, 2}, {0, 0, 0, 0}), "no axes gathers");
    provider.fail_on["download"] = 0;
    auto failed = call("range", {g, str("omitnan")});
    ASSERT_FALSE(failed);
    // rfind with position 0 can match only at the start, so this checks that the failure of the
    // gather is passed on with its own prefix.
    EXPECT_EQ(failed.error().message.rfind("gather: ", 0), 0u);
}

}  // namespace
}  // namespace marvex_runtime::testing
