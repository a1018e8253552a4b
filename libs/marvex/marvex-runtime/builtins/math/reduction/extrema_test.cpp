// max and min called by name: reduction and pairwise forms, indices with ties and NaN, the
// grammar's errors, output counts and device operands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/scan_test_values.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

const double kNaN = std::nan("");

struct Case {
    std::string name;
    std::vector<Value> args;
    Value m;
    Value i;
};

void expect_pairs(const std::vector<Case>& cases) {
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        auto r = call(c.name, c.args, 2);
        ASSERT_TRUE(r) << c.name << " case " << n << ": " << r.error().message;
        const std::vector<Value>& out = r->as<OutputList>().values;
        EXPECT_EQ(out[0].fmt_debug(), c.m.fmt_debug()) << c.name << " case " << n;
        EXPECT_EQ(out[1].fmt_debug(), c.i.fmt_debug()) << c.name << " case " << n;
    }
}

TEST(ExtremaTest, Reductions) {
    const Value m = tensor({1, 5, 3, 2, 5, 0}, {2, 3});  // [1 3 5; 5 2 0]
    const Value e = tensor({}, {0, 0});
    const Value cube = tensor({1, 8, 3, 4, 5, 6, 7, 2}, {2, 2, 2});
    expect_pairs({
        {"max", {m}, row({5, 3, 5}), row({2, 1, 1})},
        {"max", {m, e}, row({5, 3, 5}), row({2, 1, 1})},
        {"max", {m, e, Value(2.0)}, tensor({5, 5}, {2, 1}), tensor({3, 1}, {2, 1})},
        {"max", {m, e, Value(2.0000004)}, tensor({5, 5}, {2, 1}), tensor({3, 1}, {2, 1})},
        {"min", {m, e, Value(2.0)}, tensor({1, 0}, {2, 1}), tensor({1, 3}, {2, 1})},
        {"max", {m, e, str("all")}, Value(5.0), Value(2.0)},
        {"max", {m, e, str("ALL")}, Value(5.0), Value(2.0)},
        {"max", {m, e, str("linear")}, Value(5.0), Value(2.0)},
        {"max", {m, e, Value(3.0)}, m, tensor({1, 1, 1, 1, 1, 1}, {2, 3})},
        {"max", {cube, e, row({2, 2, 1})}, tensor({8, 7}, {1, 1, 2}), tensor({2, 3}, {1, 1, 2})},
        {"max", {cube, e, tensor({1}, {1, 1})}, tensor({8, 4, 6, 7}, {1, 2, 2}), tensor({2, 2, 2, 1}, {1, 2, 2})},
        {"max", {row({2, 7, 7, 1})}, Value(7.0), Value(2.0)},
        {"min", {row({2, 1, 1, 3})}, Value(1.0), Value(2.0)},
        {"max", {row({-0.0, 0.0})}, Value(0.0), Value(2.0)},
        {"max", {row({1, kNaN, 3, kNaN})}, Value(kNaN), Value(2.0)},
        {"max", {row({1, kNaN, 3}), e, str("omitnan")}, Value(3.0), Value(3.0)},
        {"max", {row({1, kNaN}), e, str("omitnan"), str("includenan")}, Value(kNaN), Value(2.0)},
        {"max", {row({kNaN, kNaN}), e, str("omitnan")}, Value(kNaN), Value(kNaN)},
        {"max",
         {tensor({1, 5, kNaN, 2}, {2, 2}), e, str("omitnan"), Value(2.0)},
         tensor({1, 5}, {2, 1}),
         tensor({1, 1}, {2, 1})},
        {"max", {row({-3, 2}), e, str("ComparisonMethod"), str("abs")}, Value(-3.0), Value(1.0)},
        {"max", {row({-3, 3}), e, str("ComparisonMethod"), str("magnitude")}, Value(3.0), Value(2.0)},
        {"min", {row({3, -3}), e, str("ComparisonMethod"), str("abs")}, Value(-3.0), Value(2.0)},
        {"max", {crow({{3, 4}, {5, 0}, {-5, 0}})}, Value::complex(-5, 0), Value(3.0)},
        {"max", {crow({{3, 4}, {4, 0}}), e, str("ComparisonMethod"), str("real")}, Value::complex(4, 0), Value(2.0)},
        {"max", {Value(5.0)}, Value(5.0), Value(1.0)},
        {"max", {tensor({}, {0, 3})}, tensor({}, {0, 3}), tensor({}, {0, 3})},
        // Mended: an empty input under "all" or "linear" gives 0-by-0 values and indices.
        {"max", {tensor({}, {0, 3}), e, str("all")}, tensor({}, {0, 0}), tensor({}, {0, 0})},
        {"min", {tensor({}, {3, 0}), e, str("linear")}, tensor({}, {0, 0}), tensor({}, {0, 0})},
        {"max", {Value(*make_logical_array({0, 1, 1}, {1, 3}))}, Value(1.0), Value(2.0)},
    });
}

// Along one dimension by the literal rule: first NaN decides (include), else the first met of
// the extreme values; indices are positions along the dimension.
TEST(ExtremaTest, MatchesLiteralReferenceAlongEachDimension) {
    const Shape shape{3, 4, 5};
    std::vector<double> x(60);
    for (size_t k = 0; k < x.size(); ++k) x[k] = k % 11 == 4 ? kNaN : std::round(3 * std::sin(1.3 * k));
    for (size_t dim = 0; dim < 3; ++dim) {
        for (int mode = 0; mode < 4; ++mode) {
            const bool is_max = mode & 1, omit = mode & 2;
            uint64_t before = 1, after = 1;
            for (size_t d = 0; d < dim; ++d) before *= shape[d];
            for (size_t d = dim + 1; d < 3; ++d) after *= shape[d];
            const uint64_t n = shape[dim];
            std::vector<double> want_m, want_i;
            for (uint64_t j = 0; j < after; ++j) {
                for (uint64_t i = 0; i < before; ++i) {
                    double best = kNaN, pos = kNaN;
                    for (uint64_t k = 0; k < n; ++k) {
                        const double v = x[i + before * (k + n * j)];
                        if (std::isnan(v)) {
                            if (!omit) {
                                best = kNaN;
                                pos = k + 1;
                                break;
                            }
                        } else if (std::isnan(pos) || (is_max ? v > best : v < best)) {
                            best = v;
                            pos = k + 1;
                        }
                    }
                    want_m.push_back(best);
                    want_i.push_back(pos);
                }
            }
            std::vector<Value> args = {tensor(x, shape), tensor({}, {0, 0}), Value(static_cast<double>(dim + 1))};
            if (omit) args.push_back(str("omitnan"));
            auto r = call(is_max ? "max" : "min", args, 2);
            ASSERT_TRUE(r) << r.error().message;
            const auto& out = r->as<OutputList>().values;
            const std::vector<double>& gm = out[0].as<Tensor>().data.vec();
            const std::vector<double>& gi = out[1].as<Tensor>().data.vec();
            for (size_t k = 0; k < want_m.size(); ++k) {
                const bool same_m = gm[k] == want_m[k] || (std::isnan(gm[k]) && std::isnan(want_m[k]));
                const bool same_i = gi[k] == want_i[k] || (std::isnan(gi[k]) && std::isnan(want_i[k]));
                ASSERT_TRUE(same_m && same_i) << "dim " << dim << " mode " << mode << " slot " << k;
            }
        }
    }
}

TEST(ExtremaTest, Pairwise) {
    expect_pairs({
        {"max", {row({1, 5, 3}), row({4, 2, 3})}, row({4, 5, 3}), row({2, 1, 1})},
        {"min", {row({1, 5, 3}), row({4, 2, 3})}, row({1, 2, 3}), row({1, 2, 1})},
        {"max", {tensor({1, 2}, {2, 1}), row({0, 3})}, tensor({1, 2, 3, 3}, {2, 2}), tensor({1, 1, 2, 2}, {2, 2})},
        {"max", {row({1, 2}), Value(1.5)}, row({1.5, 2}), row({2, 1})},
        {"max", {Value(kNaN), Value(1.0)}, Value(kNaN), Value(1.0)},
        {"max", {Value(1.0), Value(kNaN)}, Value(kNaN), Value(2.0)},
        {"max", {Value(-3.0), Value(3.0), str("ComparisonMethod"), str("abs")}, Value(3.0), Value(2.0)},
        {"max", {Value(3.0), Value(-3.0), str("ComparisonMethod"), str("Magnitude")}, Value(3.0), Value(1.0)},
        {"max", {Value(-0.0), Value(0.0)}, Value(0.0), Value(2.0)},
        {"min", {Value(0.0), Value(-0.0)}, Value(-0.0), Value(2.0)},
        {"max", {Value::complex(1, 0), Value(2.0)}, Value(2.0), Value(2.0)},
        {"max", {Value::complex(1, 1), Value(1.0)}, Value::complex(1, 1), Value(1.0)},
        {"max", {Value::complex(1, kNaN), Value::complex(kNaN, 2)}, Value::complex(kNaN, kNaN), Value(1.0)},
        {"max", {Value::complex(1, 2), Value::complex(kNaN, 0)}, Value::complex(kNaN, kNaN), Value(2.0)},
        {"max", {crow({{1, 0}, {0, 3}}), row({2, 2})}, crow({{2, 0}, {0, 3}}), row({2, 1})},
        {"max",
         {Value(*make_complex_tensor({}, {0, 0})), Value(1.0)},
         Value(*make_complex_tensor({}, {0, 0})),
         tensor({}, {0, 0})},
    });
}

TEST(ExtremaTest, OutputCounts) {
    const Value x = row({1, 3, 2});
    auto none = call("max", {x});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->fmt_debug(), Value(3.0).fmt_debug());
    EXPECT_TRUE(call("max", {x}, 0)->as<OutputList>().values.empty());
    EXPECT_EQ(call("min", {x}, 1)->as<OutputList>().values.size(), 1u);
    const std::vector<Value> three = call("max", {x}, 3)->as<OutputList>().values;
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[1].fmt_debug(), Value(2.0).fmt_debug());
    EXPECT_EQ(three[2].fmt_debug(), Value(0.0).fmt_debug());
}

TEST(ExtremaTest, Errors) {
    const Value a = row({1, 2});
    const Value e = tensor({}, {0, 0});
    auto arg = [](std::string name, std::string detail) {
        return Failure{name + ": invalid argument: " + name + ": " + detail, "Marvex:" + name + ":InvalidArgument"};
    };
    const struct {
        std::string name;
        std::vector<Value> args;
        Failure expected;
    } cases[] = {
        {"max", {}, {"expected at least 1 args, got 0", std::nullopt}},
        {"max", {a, e, Value(2.5)}, arg("max", "dimension must be integral")},
        {"max", {a, e, Value(0.0)}, arg("max", "dimension must be >= 1")},
        {"max", {a, e, Value(kNaN)}, arg("max", "dimension must be finite")},
        {"max", {a, e, e, str("all")}, arg("max", "'all' cannot be combined with an explicit dimension")},
        {"min",
         {a, e, Value(1.0), str("linear")},
         arg("min", "'linear' cannot be combined with an explicit dimension")},
        {"max", {a, e, str("linear"), Value(1.0)}, arg("max", "unrecognised argument " + Value(1.0).fmt_debug())},
        {"max", {a, e, Value(2.0), Value(3.0)}, arg("max", "unrecognised argument " + Value(3.0).fmt_debug())},
        {"max", {a, e, row({1, 0})}, arg("max", "dimension indices must be >= 1")},
        {"max", {a, e, tensor({1, 2, 1, 2}, {2, 2})}, arg("max", "dimension vector must be a row or column vector")},
        {"max", {a, e, Value(true)}, arg("max", "unrecognised argument " + Value(true).fmt_debug())},
        {"max",
         {a, e, Value(GpuTensorHandle{{1, 1}, 0, 5})},
         arg("max", "dimension arguments must reside on the host")},
        {"max", {a, a, str("omitnan")}, arg("max", "'omitnan' is only supported for reduction calls")},
        {"max", {a, a, str("ComparisonMethod")}, arg("max", "expected a value after 'ComparisonMethod'")},
        {"max", {a, a, str("ComparisonMethod"), Value(5.0)}, arg("max", "'ComparisonMethod' expects a string value")},
        {"max", {a, a, str("ComparisonMethod"), str("Foo")}, arg("max", "unsupported ComparisonMethod 'foo'")},
        {"min", {a, a, Value(1.0)}, arg("min", "unrecognised argument " + Value(1.0).fmt_debug())},
        {"max",
         {row({1, 2, 3}), row({1, 2})},
         {"max: size mismatch: max: broadcast: non-singleton dimension mismatch (dimension 2: 3 vs 2)",
          "Marvex:max:SizeMismatch"}},
        {"max",
         {str("ab")},
         {"max: invalid input: max: expected numeric or logical input, received non-numeric value",
          "Marvex:max:InvalidInput"}},
        {"max",
         {Value(GpuTensorHandle{{1, 2}, 0, 77})},
         {"max: internal failure: max: gather: no acceleration provider registered", "Marvex:max:Internal"}},
        {"min",
         {Value(GpuTensorHandle{{1, 2}, 0, 77})},
         {"gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable"}},
        // The pairwise device failure names the GPU, so the call path retries on the host and its
        // gather error is what the caller sees.
        {"max",
         {Value(GpuTensorHandle{{1, 2}, 0, 77}), Value(1.0)},
         {"gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable"}},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(call(c.name, c.args)), c.expected) << c.name;
}

TEST(ExtremaTest, DeviceOperandsAreGathered) {
    ThreadFakeProvider p;
    const GpuTensorHandle h = p.upload(1, {{1, 5, 3, 2}, {2, 2}}, {2, 2});
    auto r = call("max", {Value(h)}, 2);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->as<OutputList>().values[0].fmt_debug(), row({5, 3}).fmt_debug());
    auto pw = call("min", {Value(h), Value(2.5)});
    ASSERT_TRUE(pw) << pw.error().message;
    EXPECT_EQ(pw->fmt_debug(), tensor({1, 2.5, 2.5, 2}, {2, 2}).fmt_debug());
}

}  // namespace
}  // namespace marvex_runtime::testing
