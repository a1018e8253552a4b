// cumsum, cumprod, cummax and cummin called by name: the option grammar, the fixed scan order against a literal
// reference, NaN modes, directions, complex data, errors and the device path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/scan_test_values.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

struct Case {
    std::string name;
    std::vector<Value> args;
    Value expected;
};

void expect_cases(const std::vector<Case>& cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        auto r = call(c.name, c.args);
        ASSERT_TRUE(r) << c.name << " case " << i << ": " << r.error().message;
        EXPECT_EQ(r->kind(), c.expected.kind()) << c.name << " case " << i;
        EXPECT_EQ(r->fmt_debug(), c.expected.fmt_debug()) << c.name << " case " << i;
    }
}

TEST(CumulativeTest, Values) {
    Tensor u8 = *make_tensor({1, 2, 3}, {1, 3});
    u8.dtype = NumericDType::U8;
    Tensor single = *make_tensor({1, kNaN}, {1, 2});
    single.dtype = NumericDType::F32;
    const Value cube = tensor({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2});
    expect_cases({
        {"cumsum", {row({1, 2, 3})}, row({1, 3, 6})},
        {"cumsum", {tensor({1, 2, 3}, {3, 1})}, tensor({1, 3, 6}, {3, 1})},
        {"cumsum", {tensor({1, 3, 2, 4}, {2, 2})}, tensor({1, 4, 2, 6}, {2, 2})},
        {"cumsum", {tensor({1, 3, 2, 4}, {2, 2}), Value(2.0)}, tensor({1, 3, 3, 7}, {2, 2})},
        {"cumsum", {cube, Value(3.0)}, tensor({1, 2, 3, 4, 6, 8, 10, 12}, {2, 2, 2})},
        {"cumprod", {cube, Value(3.0)}, tensor({1, 2, 3, 4, 5, 12, 21, 32}, {2, 2, 2})},
        {"cumsum", {row({1, kNaN, 3})}, row({1, kNaN, kNaN})},
        {"cumsum", {row({1, kNaN, 3}), str("omitnan")}, row({1, 1, 4})},
        {"cumsum", {row({1, kNaN, 3}), str("reverse")}, row({kNaN, kNaN, 3})},
        {"cumsum", {row({1, kNaN, 3}), str("reverse"), str("omitnan")}, row({4, 3, 3})},
        {"cumsum", {row({1, 2, 3}), tensor({}, {0, 0}), chars("\tReverse ")}, row({6, 5, 3})},
        {"cumsum", {row({1, 2, 3}), tensor({}, {0, 0}), tensor({}, {0, 0}), tensor({}, {0, 0})}, row({1, 3, 6})},
        {"cumsum", {row({1, 2, 3}), Value(2.0000001), str("OmitMissing"), str("FORWARD")}, row({1, 3, 6})},
        {"cumprod", {row({1, 2, 3})}, row({1, 2, 6})},
        {"cumprod", {row({2, kNaN, 3}), str("omitnan")}, row({2, 2, 6})},
        {"cumprod", {row({kNaN, 2}), str("omitnan")}, row({1, 2})},
        {"cumsum", {row({kNaN, 2}), str("omitnan")}, row({0, 2})},
        {"cumsum", {Value(kNaN)}, Value(kNaN)},
        {"cumsum", {Value(kNaN), str("omitnan")}, Value(0.0)},
        {"cumprod", {Value(kNaN), str("omitnan")}, Value(1.0)},
        {"cumsum", {row({kInf, -kInf, 1})}, row({kInf, kNaN, kNaN})},
        {"cumsum", {row({kInf, -kInf, 1}), str("omitnan")}, row({kInf, kNaN, kNaN})},
        {"cumprod", {row({0, kInf, 2}), str("omitnan")}, row({0, kNaN, kNaN})},
        {"cumsum", {Value(u8)}, row({1, 3, 6})},
        {"cumsum", {Value(IntValue::i32(4))}, Value(4.0)},
        {"cumsum", {Value(*make_logical_array({1, 0, 1}, {1, 3}))}, row({1, 1, 2})},
        {"cumsum", {Value(true)}, Value(1.0)},
        // A dimension beyond the array's returns it unchanged (class and NaN kept); a length-1
        // dimension still scans.
        {"cumsum", {Value(single), Value(3.0), str("omitnan")}, Value(single)},
        {"cumsum", {row({1, kNaN}), Value(1.0), str("omitnan")}, row({1, 0})},
        {"cumprod", {row({2, kNaN}), Value(1.0), str("omitnan")}, row({2, 1})},
        {"cumsum", {tensor({}, {0, 3})}, tensor({}, {0, 3})},
        {"cumsum", {tensor({}, {1, 0})}, tensor({}, {1, 0})},
        {"cumsum", {crow({{1, 2}, {kNaN, 1}, {3, 0}})}, crow({{1, 2}, {kNaN, kNaN}, {kNaN, kNaN}})},
        {"cumsum", {crow({{1, 2}, {kNaN, 1}, {3, 0}}), str("omitnan")}, crow({{1, 2}, {1, 2}, {4, 2}})},
        {"cumsum", {crow({{1, 2}, {2, kNaN}}), str("omitnan")}, crow({{1, 2}, {1, 2}})},
        {"cumprod", {crow({{0, 1}, {0, 1}})}, crow({{0, 1}, {-1, 0}})},
        {"cumprod", {Value::complex(2, 3)}, Value::complex(2, 3)},
    });
}

// Running sums and products by the literal formula: lane by lane, in scan order.
std::vector<double> reference_scan(const std::vector<double>& x, const Shape& shape, size_t dim, bool prod,
                                   bool reverse, bool omit) {
    uint64_t s = 1, blocks = 1;
    for (size_t d = 0; d < dim; ++d) s *= shape[d];
    for (size_t d = dim + 1; d < shape.size(); ++d) blocks *= shape[d];
    const uint64_t l = shape[dim];
    std::vector<double> out(x.size());
    for (uint64_t b = 0; b < blocks; ++b) {
        for (uint64_t j = 0; j < s; ++j) {
            double acc = prod ? 1 : 0;
            for (uint64_t n = 0; n < l; ++n) {
                const uint64_t k = reverse ? l - 1 - n : n;
                const uint64_t at = b * s * l + j + k * s;
                if (!(omit && std::isnan(x[at]))) acc = prod ? acc * x[at] : acc + x[at];
                out[at] = acc;
            }
        }
    }
    return out;
}

TEST(CumulativeTest, MatchesLiteralReferenceOverShapes) {
    const std::vector<Shape> shapes = {{1, 9}, {9, 1}, {5, 6}, {3, 4, 5}, {2, 1, 3, 17}};
    for (const Shape& shape : shapes) {
        uint64_t n = 1;
        for (uint64_t e : shape) n *= e;
        std::vector<double> x(n);
        for (uint64_t k = 0; k < n; ++k) x[k] = k % 7 == 3 ? kNaN : 0.9 + 0.31 * std::sin(0.7 * k);
        for (size_t dim = 0; dim < shape.size(); ++dim) {
            for (int mode = 0; mode < 8; ++mode) {
                const bool prod = mode & 1, reverse = mode & 2, omit = mode & 4;
                std::vector<Value> args = {tensor(x, shape), Value(static_cast<double>(dim + 1))};
                if (reverse) args.push_back(str("reverse"));
                if (omit) args.push_back(str("omitnan"));
                auto r = call(prod ? "cumprod" : "cumsum", args);
                ASSERT_TRUE(r) << r.error().message;
                const std::vector<double> want = reference_scan(x, shape, dim, prod, reverse, omit);
                const std::vector<double>& got = r->as<Tensor>().data.vec();
                for (size_t k = 0; k < want.size(); ++k) {
                    ASSERT_TRUE(got[k] == want[k] || (std::isnan(got[k]) && std::isnan(want[k])))
                        << "dim " << dim << " mode " << mode << " at " << k << ": " << got[k] << " vs " << want[k];
                }
            }
        }
    }
}

TEST(CumulativeTest, Errors) {
    const Value x = row({1, 2});
    const Value e = tensor({}, {0, 0});
    auto arg = [](std::string name, std::string detail) {
        return Failure{name + ": invalid argument: " + detail, "Marvex:" + name + ":InvalidArgument"};
    };
    const struct {
        std::string name;
        std::vector<Value> args;
        Failure expected;
    } cases[] = {
        {"cumsum", {}, {"expected at least 1 args, got 0", std::nullopt}},
        {"cumsum", {x, e, e, e, e}, {"cumsum: invalid argument", "Marvex:cumsum:InvalidArgument"}},
        {"cumsum", {x, str("forward"), str("forward")}, arg("cumsum", "direction specified more than once")},
        {"cumsum",
         {x, str("omitnan"), str("includemissing")},
         arg("cumsum", "missing-value handling specified more than once")},
        {"cumsum", {x, Value(2.0), Value(0.0)}, arg("cumsum", "dimension specified more than once")},
        {"cumsum", {x, Value(0.0)}, arg("cumsum", "cumsum: dimension must be >= 1")},
        {"cumprod", {x, Value(IntValue::i32(-1))}, arg("cumprod", "cumprod: dimension must be >= 1")},
        {"cumsum", {x, Value(1.5)}, arg("cumsum", "cumsum: dimension must be an integer")},
        {"cumsum", {x, Value(kInf)}, arg("cumsum", "cumsum: dimension must be finite")},
        {"cumsum", {x, str("  ")}, arg("cumsum", "empty string option is not supported")},
        {"cumsum", {x, str("")}, arg("cumsum", "empty string option is not supported")},
        {"cumsum", {x, str("rev")}, arg("cumsum", "unrecognised option 'rev'")},
        {"cumsum", {x, Value(true)}, arg("cumsum", "unrecognised option 'true'")},
        {"cumsum", {x, row({1, 2})}, arg("cumsum", "unsupported argument type " + row({1, 2}).fmt_debug())},
        {"cumsum", {str("ab"), str("sideways")}, arg("cumsum", "unrecognised option 'sideways'")},
        {"cumprod",
         {str("ab")},
         {"cumprod: invalid input: cumprod: unsupported input type " + str("ab").fmt_debug() +
              "; expected numeric or logical values",
          "Marvex:cumprod:InvalidInput"}},
        {"cumsum",
         {Value(GpuTensorHandle{{1, 2}, 0, 77})},
         {"cumsum: internal reduction failure: gather: no acceleration provider registered", "Marvex:cumsum:Internal"}},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(call(c.name, c.args)), c.expected) << c.name;
}

TEST(CumulativeTest, DevicePath) {
    ThreadFakeProvider p;
    const GpuTensorHandle h = p.upload(1, {{1, 2, 3, 4}, {2, 2}}, {2, 2});
    auto r = call("cumsum", {Value(h), str("reverse")});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(p.calls, (std::vector<std::string>{"cumsum_scan #1 0 reverse"}));
    EXPECT_EQ(p.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{3, 2, 7, 4}));

    // A failing hook: the host scans the download, silently.
    p.calls.clear();
    p.fail_on["cumprod_scan"] = 0;
    auto host = call("cumprod", {Value(h), Value(2.0), str("omitnan")});
    ASSERT_TRUE(host) << host.error().message;
    EXPECT_EQ(p.calls, (std::vector<std::string>{"cumprod_scan #1 1 omitnan"}));
    EXPECT_EQ(host->fmt_debug(), tensor({1, 2, 3, 8}, {2, 2}).fmt_debug());

    // Reverse with omitnan never asks the provider; a dimension beyond the handle's returns it.
    p.calls.clear();
    auto both = call("cumsum", {Value(h), str("reverse"), str("omitnan")});
    ASSERT_TRUE(both);
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(both->fmt_debug(), tensor({3, 2, 7, 4}, {2, 2}).fmt_debug());
    auto same = call("cumsum", {Value(h), Value(3.0)});
    ASSERT_TRUE(same);
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(same->as<GpuTensorHandle>().buffer_id, 1u);
}

struct ExtremumCase {
    std::string name;
    std::vector<Value> args;
    Value m;
    Value i;
};

// [M, I] of each case, by debug rendering (NaN and signed zero included).
void expect_extremum_cases(const std::vector<ExtremumCase>& cases) {
    for (size_t n = 0; n < cases.size(); ++n) {
        const ExtremumCase& c = cases[n];
        auto r = call(c.name, c.args, 2);
        ASSERT_TRUE(r) << c.name << " case " << n << ": " << r.error().message;
        const std::vector<Value>& out = r->as<OutputList>().values;
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].fmt_debug(), c.m.fmt_debug()) << c.name << " case " << n;
        EXPECT_EQ(out[1].fmt_debug(), c.i.fmt_debug()) << c.name << " case " << n;
    }
}

TEST(CumulativeExtremaTest, ValuesAndIndices) {
    Tensor single = *make_tensor({kNaN, 2}, {1, 2});
    single.dtype = NumericDType::F32;
    const Value m = tensor({1, 3, 4, 2}, {2, 2});
    expect_extremum_cases({
        {"cummax", {row({1, 3, 2, 5, 4})}, row({1, 3, 3, 5, 5}), row({1, 2, 2, 4, 4})},
        {"cummin", {row({3, 1, 2, 0})}, row({3, 1, 1, 0}), row({1, 2, 2, 4})},
        {"cummax", {row({2, 2, 1})}, row({2, 2, 2}), row({1, 1, 1})},
        {"cummax", {row({2, 1, 2}), str("reverse")}, row({2, 2, 2}), row({3, 3, 3})},
        {"cummax", {row({-0.0, 0.0})}, row({-0.0, -0.0}), row({1, 1})},
        {"cummax", {row({1, 3, 2}), str("reverse")}, row({3, 3, 2}), row({2, 2, 3})},
        {"cummax", {m}, tensor({1, 3, 4, 4}, {2, 2}), tensor({1, 2, 1, 1}, {2, 2})},
        {"cummax", {m, Value(2.0)}, tensor({1, 3, 4, 3}, {2, 2}), tensor({1, 1, 2, 1}, {2, 2})},
        {"cummax", {row({1, kNaN, 3})}, row({1, kNaN, kNaN}), row({1, 2, 2})},
        {"cummax",
         {row({1, kNaN, 3, kNaN, 2}), str("reverse")},
         row({kNaN, kNaN, kNaN, kNaN, 2}),
         row({4, 4, 4, 4, 5})},
        {"cummax", {row({kNaN, 1, kNaN, 3}), str("omitnan")}, row({kNaN, 1, 1, 3}), row({kNaN, 2, 2, 4})},
        {"cummax",
         {row({1, kNaN, 3, kNaN, 2}), str("reverse"), str("omitnan")},
         row({3, 3, 3, 2, 2}),
         row({3, 3, 3, 5, 5})},
        {"cummax", {Value(kNaN)}, Value(kNaN), Value(1.0)},
        {"cummax", {Value(kNaN), str("omitnan")}, Value(kNaN), Value(kNaN)},
        {"cummin", {Value(5.0)}, Value(5.0), Value(1.0)},
        {"cummax", {Value(single), Value(3.0), str("omitnan")}, Value(single), row({1, 1})},
        {"cummax", {row({kNaN, 2}), Value(1.0), str("omitnan")}, row({kNaN, 2}), row({kNaN, 1})},
        {"cummax", {tensor({}, {0, 3})}, tensor({}, {0, 3}), tensor({}, {0, 3})},
        {"cummin", {tensor({}, {1, 0})}, tensor({}, {1, 0}), tensor({}, {1, 0})},
        {"cummax", {Value(true)}, Value(1.0), Value(1.0)},
        {"cummax",
         {row({1, 2}), tensor({}, {0, 0}), Value(1.0), str("reverse"), str("omitnan")},
         row({1, 2}),
         row({1, 1})},
        {"cummax", {crow({{1, 0}, {-1, 0}, {0, 1}})}, crow({{1, 0}, {-1, 0}, {-1, 0}}), row({1, 2, 2})},
        {"cummin", {crow({{1, 0}, {-1, 0}, {0, 1}})}, crow({{1, 0}, {1, 0}, {1, 0}}), row({1, 1, 1})},
        {"cummin", {crow({{1, 0}, {0, -1}})}, crow({{1, 0}, {0, -1}}), row({1, 2})},
        {"cummax", {crow({{3, 4}, {5, 0}})}, crow({{3, 4}, {3, 4}}), row({1, 1})},
        {"cummax", {crow({{1, 0}, {2, kNaN}, {3, 0}}), str("omitnan")}, crow({{1, 0}, {1, 0}, {3, 0}}), row({1, 1, 3})},
        {"cummax", {crow({{1, 0}, {2, kNaN}, {3, 0}})}, crow({{1, 0}, {kNaN, kNaN}, {kNaN, kNaN}}), row({1, 2, 2})},
    });
}

// Running extrema by the literal rule, lane by lane in scan order.
void reference_extremum(const std::vector<double>& x, const Shape& shape, size_t dim, bool is_max, bool reverse,
                        bool omit, std::vector<double>& m, std::vector<double>& idx) {
    uint64_t s = 1, blocks = 1;
    for (size_t d = 0; d < dim; ++d) s *= shape[d];
    for (size_t d = dim + 1; d < shape.size(); ++d) blocks *= shape[d];
    const uint64_t l = shape[dim];
    m.assign(x.size(), 0);
    idx.assign(x.size(), 0);
    for (uint64_t b = 0; b < blocks; ++b) {
        for (uint64_t j = 0; j < s; ++j) {
            bool has = false, seen = false;
            double best = kNaN, pos = kNaN;
            for (uint64_t n = 0; n < l; ++n) {
                const uint64_t k = reverse ? l - 1 - n : n;
                const uint64_t at = b * s * l + j + k * s;
                if (!seen && std::isnan(x[at]) && !omit) {
                    seen = true;
                    best = kNaN;
                    pos = k + 1;
                } else if (!seen && !std::isnan(x[at]) && (!has || (is_max ? x[at] > best : x[at] < best))) {
                    has = true;
                    best = x[at];
                    pos = k + 1;
                }
                m[at] = best;
                idx[at] = pos;
            }
        }
    }
}

TEST(CumulativeExtremaTest, MatchesLiteralReferenceOverShapes) {
    const std::vector<Shape> shapes = {{1, 9}, {9, 1}, {5, 6}, {3, 4, 5}, {2, 1, 3, 17}};
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (const Shape& shape : shapes) {
        uint64_t n = 1;
        for (uint64_t e : shape) n *= e;
        std::vector<double> x(n);
        for (uint64_t k = 0; k < n; ++k) x[k] = k % 5 == 2 ? kNaN : std::round(4 * std::sin(0.9 * k));
        for (size_t dim = 0; dim < shape.size(); ++dim) {
            for (int mode = 0; mode < 8; ++mode) {
                const bool is_max = mode & 1, reverse = mode & 2, omit = mode & 4;
                std::vector<Value> args = {tensor(x, shape), Value(static_cast<double>(dim + 1))};
                if (reverse) args.push_back(str("reverse"));
                if (omit) args.push_back(str("omitnan"));
                auto r = call(is_max ? "cummax" : "cummin", args, 2);
                ASSERT_TRUE(r) << r.error().message;
                std::vector<double> m, idx;
                reference_extremum(x, shape, dim, is_max, reverse, omit, m, idx);
                const std::vector<Value>& out = r->as<OutputList>().values;
                const std::vector<double>& gm = out[0].as<Tensor>().data.vec();
                const std::vector<double>& gi = out[1].as<Tensor>().data.vec();
                for (size_t k = 0; k < n; ++k) {
                    ASSERT_TRUE(same(gm[k], m[k]) && same(gi[k], idx[k]))
                        << "dim " << dim << " mode " << mode << " at " << k;
                }
            }
        }
    }
}

TEST(CumulativeExtremaTest, OutputCountsErrorsAndDevice) {
    const Value x = row({1, 3, 2});
    auto plain = call("cummax", {x});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->fmt_debug(), row({1, 3, 3}).fmt_debug());
    EXPECT_TRUE(call("cummax", {x}, 0)->as<OutputList>().values.empty());
    EXPECT_EQ(call("cummax", {x}, 1)->as<OutputList>().values.size(), 1u);
    const std::vector<Value> three = call("cummin", {x}, 3)->as<OutputList>().values;
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[2].fmt_debug(), Value(0.0).fmt_debug());

    const Value e = tensor({}, {0, 0});
    EXPECT_EQ(failure_of(call("cummin", {x, e, Value(1.0), str("reverse"), str("omitnan")})),
              (Failure{"cummin: invalid argument", "Marvex:cummin:InvalidArgument"}));
    EXPECT_EQ(failure_of(call("cummax", {x, e, e, e, e, e})),
              (Failure{"cummax: invalid argument", "Marvex:cummax:InvalidArgument"}));
    EXPECT_EQ(failure_of(call("cummax", {Value(GpuTensorHandle{{1, 2}, 0, 77})})),
              (Failure{"cummax: internal reduction failure: gather: no acceleration provider registered",
                       "Marvex:cummax:Internal"}));

    ThreadFakeProvider p;
    const GpuTensorHandle h = p.upload(1, {{1, kNaN, 3, 0}, {1, 4}}, {1, 4});
    auto dev = call("cummax", {Value(h), str("omitnan")}, 2);
    ASSERT_TRUE(dev) << dev.error().message;
    EXPECT_EQ(p.calls, (std::vector<std::string>{"cummax_scan #1 1 omitnan"}));
    const std::vector<Value>& d = dev->as<OutputList>().values;
    EXPECT_EQ(p.buffers.at(d[0].as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 1, 3, 3}));
    EXPECT_EQ(p.buffers.at(d[1].as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 1, 3, 3}));

    p.calls.clear();
    p.fail_on["cummin_scan"] = 0;
    auto host = call("cummin", {Value(h), str("reverse")}, 2);
    ASSERT_TRUE(host) << host.error().message;
    EXPECT_EQ(p.calls, (std::vector<std::string>{"cummin_scan #1 1 reverse"}));
    EXPECT_EQ(host->as<OutputList>().values[1].fmt_debug(), row({2, 2, 4, 4}).fmt_debug());

    p.calls.clear();
    auto beyond = call("cummax", {Value(h), Value(3.0)}, 2);
    ASSERT_TRUE(beyond);
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(beyond->as<OutputList>().values[0].as<GpuTensorHandle>().buffer_id, 1u);
    EXPECT_EQ(beyond->as<OutputList>().values[1].fmt_debug(), row({1, 1, 1, 1}).fmt_debug());
}

}  // namespace
}  // namespace marvex_runtime::testing
