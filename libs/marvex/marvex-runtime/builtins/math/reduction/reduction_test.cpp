// sum, mean and prod called by name: values, the fixed order of accumulation against a literal
// reference, errors, and the device paths with the logging test provider.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "common/logging/log.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/statistics_test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();
constexpr uint64_t kCanonicalNaN = 0x7FF8000000000000ULL;

Value tensor(std::vector<double> data, Shape shape) { return Value(*make_tensor(std::move(data), std::move(shape))); }
Value row(std::vector<double> data) {
    const uint64_t n = data.size();
    return tensor(std::move(data), {1, n});
}
Value ctensor(std::vector<std::complex<double>> data, Shape shape) {
    return Value(*make_complex_tensor(std::move(data), std::move(shape)));
}
Value num(double x) { return Value(x); }

// Equal values, NaN equal to NaN.
bool same(const Value& a, const Value& b) {
    if (a == b) return true;
    if (a.kind() != b.kind()) return false;
    auto eq = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    if (a.is<double>()) return eq(a.as<double>(), b.as<double>());
    if (a.is<std::complex<double>>()) {
        auto x = a.as<std::complex<double>>(), y = b.as<std::complex<double>>();
        return eq(x.real(), y.real()) && eq(x.imag(), y.imag());
    }
    if (a.is<Tensor>()) {
        const Tensor &x = a.as<Tensor>(), &y = b.as<Tensor>();
        if (x.shape != y.shape || x.dtype != y.dtype) return false;
        for (size_t i = 0; i < x.data.size(); ++i) {
            if (!eq(x.data[i], y.data[i])) return false;
        }
        return true;
    }
    if (a.is<ComplexTensor>()) {
        const ComplexTensor &x = a.as<ComplexTensor>(), &y = b.as<ComplexTensor>();
        if (x.shape != y.shape) return false;
        for (size_t i = 0; i < x.data.size(); ++i) {
            if (!eq(x.data[i].real(), y.data[i].real()) || !eq(x.data[i].imag(), y.data[i].imag())) return false;
        }
        return true;
    }
    return false;
}

struct ValueCase {
    std::string name;
    std::vector<Value> args;
    Value expected;
};

void expect_values(const std::vector<ValueCase>& cases) {
    for (const ValueCase& c : cases) {
        auto r = call(c.name, c.args);
        ASSERT_TRUE(r) << c.name << " #" << (&c - cases.data()) << ": " << r.error().message;
        EXPECT_TRUE(same(*r, c.expected)) << c.name << " #" << (&c - cases.data()) << ": got " << r->fmt_debug()
                                          << ", expected " << c.expected.fmt_debug();
    }
}

TEST(ReductionCallTest, SumValues) {
    const Value m = tensor({1, 4, 2, 5, 3, 6}, {2, 3});
    Tensor single = *make_tensor({1, 2}, {1, 2});
    single.dtype = NumericDType::F32;
    Tensor u8 = *make_tensor({200, 100}, {1, 2});
    u8.dtype = NumericDType::U8;
    Tensor single_sum = *make_tensor({3}, {1, 1});
    single_sum.dtype = NumericDType::F32;
    Tensor u8_sum = *make_tensor({255}, {1, 1});
    u8_sum.dtype = NumericDType::U8;
    expect_values({
        {"sum", {m}, tensor({5, 7, 9}, {1, 3})},
        {"sum", {m, num(2)}, tensor({6, 15}, {2, 1})},
        {"sum", {m, str("all")}, num(21)},
        {"sum", {m, num(3)}, m},
        {"sum", {m, row({1, 1, 2})}, num(21)},
        {"sum", {m, row({1, 3})}, tensor({5, 7, 9}, {1, 3})},
        {"sum", {m, tensor({}, {1, 0}), num(2)}, tensor({6, 15}, {2, 1})},
        {"sum", {row({1, 2, 3})}, num(6)},
        {"sum", {num(5)}, num(5)},
        {"sum", {tensor({}, {0, 0})}, tensor({}, {1, 0})},
        {"sum", {tensor({}, {0, 3})}, tensor({0, 0, 0}, {1, 3})},
        {"sum", {tensor({}, {3, 0}), num(1)}, tensor({}, {1, 0})},
        {"sum", {tensor({}, {0, 3}), str("all")}, num(0)},
        {"sum", {row({1, kNaN, 3})}, num(kNaN)},
        {"sum", {row({1, kNaN, 3}), chars("OMITNAN")}, num(4)},
        {"sum", {row({kNaN, kNaN}), str("omitnan")}, num(0)},
        {"sum", {row({kInf, -kInf}), str("omitnan")}, num(kNaN)},
        {"sum", {row({1e16, 1, -1e16})}, num(0)},
        {"sum", {row({1e16, -1e16, 1})}, num(1)},
        {"sum", {row({1, kNaN}), str("omitnan"), str("includenan")}, num(kNaN)},
        {"sum", {Value(*make_logical_array({1, 0, 1}, {1, 3}))}, num(2)},
        {"sum", {ctensor({{1, 2}, {3, -1}}, {1, 2})}, Value::complex(4, 1)},
        {"sum", {ctensor({{1, 2}, {3, kNaN}}, {1, 2})}, Value::complex(kNaN, kNaN)},
        {"sum", {ctensor({{1, 2}, {3, kNaN}}, {1, 2}), str("omitnan")}, Value::complex(1, 2)},
        {"sum", {Value(IntValue::i8(100)), str("Native")}, Value(IntValue::i8(100))},
        {"sum", {Value(IntValue::i8(100))}, num(100)},
        {"sum", {Value(single), str("native")}, Value(single_sum)},
        {"sum", {Value(single)}, num(3)},
        {"sum", {Value(u8), str("native")}, Value(u8_sum)},
        {"sum", {Value(u8)}, num(300)},
        {"sum", {Value(*make_logical_array({1, 1}, {1, 2})), str("native")}, num(2)},
        {"sum", {row({2, 3}), str("like"), Value::complex(0, 1)}, Value::complex(5, 0)},
        {"sum", {row({2, 3}), str("like"), Value(IntValue::i8(1))}, num(5)},
    });
}

TEST(ReductionCallTest, MeanValues) {
    const Value m = tensor({1, 3, 2, 4}, {2, 2});
    Tensor single = *make_tensor({1, 2}, {1, 2});
    single.dtype = NumericDType::F32;
    Tensor single_mean = *make_tensor({1.5}, {1, 1});
    single_mean.dtype = NumericDType::F32;
    Tensor u8 = *make_tensor({1, 2}, {1, 2});
    u8.dtype = NumericDType::U8;
    Tensor u8_mean = *make_tensor({2}, {1, 1});
    u8_mean.dtype = NumericDType::U8;
    const Value holes = tensor({1, 3, kNaN, 4}, {2, 2});
    expect_values({
        {"mean", {m}, tensor({2, 3}, {1, 2})},
        {"mean", {row({1, 2, 3})}, num(2)},
        {"mean", {m, num(2)}, tensor({1.5, 3.5}, {2, 1})},
        {"mean", {m, str("all")}, num(2.5)},
        {"mean", {tensor({}, {0, 0})}, tensor({}, {1, 0})},
        {"mean", {tensor({}, {0, 0}), str("all")}, num(kNaN)},
        {"mean", {tensor({}, {0, 3})}, tensor({kNaN, kNaN, kNaN}, {1, 3})},
        {"mean", {tensor({}, {3, 0})}, tensor({}, {1, 0})},
        {"mean", {tensor({}, {1, 0})}, num(kNaN)},
        {"mean", {m, num(3)}, m},
        {"mean", {Value(single), num(3)}, Value(single)},
        {"mean", {Value(single)}, num(1.5)},
        {"mean", {Value(single), str("native")}, Value(single_mean)},
        {"mean", {Value(u8), str("native")}, Value(u8_mean)},
        {"mean", {row({1, kNaN, 3})}, num(kNaN)},
        {"mean", {row({1, kNaN, 3}), str("OmitNaN")}, num(2)},
        {"mean", {row({kNaN, kNaN}), str("omitnan")}, num(kNaN)},
        {"mean", {row({kInf, -kInf})}, num(kNaN)},
        // One pass over every non-NaN element of the slice, also for a list of dimensions.
        {"mean", {holes, row({1, 2}), str("omitnan")}, num(8.0 / 3.0)},
        {"mean", {holes, str("all"), str("omitnan")}, num(8.0 / 3.0)},
        {"mean", {m, row({2, 2, 1})}, num(2.5)},
        {"mean", {m, tensor({}, {1, 0}), num(2)}, tensor({1.5, 3.5}, {2, 1})},
        {"mean", {m, str("ALL")}, num(2.5)},
        {"mean", {row({1, kNaN}), str("omitnan"), str("includenan")}, num(kNaN)},
        {"mean", {str("omitnan"), row({1, kNaN, 3})}, num(2)},
        {"mean", {Value(IntValue::i8(7))}, num(7)},
        {"mean", {Value(IntValue::i8(7)), str("native")}, Value(IntValue::i8(7))},
        {"mean", {Value(true)}, num(1)},
        {"mean", {Value(*make_logical_array({1, 0, 1, 1}, {1, 4}))}, num(0.75)},
        {"mean", {ctensor({{1, 2}, {3, 4}}, {1, 2})}, Value::complex(2, 3)},
        {"mean", {ctensor({{1, 2}, {kNaN, 0}}, {1, 2})}, Value::complex(kNaN, kNaN)},
        {"mean", {ctensor({{1, 2}, {kNaN, 0}}, {1, 2}), str("omitnan")}, Value::complex(1, 2)},
        {"mean", {Value::complex(kNaN, 2)}, Value::complex(kNaN, 2)},
        {"mean", {Value::complex(kNaN, 2), str("omitnan")}, Value::complex(kNaN, kNaN)},
        {"mean", {row({1e16, 1, -1e16})}, num(0)},
        {"mean", {row({1, 2}), str("like"), Value::complex(0, 1)}, Value::complex(1.5, 0)},
        {"mean", {row({1, 2, 3, 4}), num(1), str("like"), Value::complex(0, 1)},
         ctensor({{1, 0}, {2, 0}, {3, 0}, {4, 0}}, {1, 4})},
    });
}

TEST(ReductionCallTest, ProdValues) {
    Tensor single = *make_tensor({2, 3}, {1, 2});
    single.dtype = NumericDType::F32;
    Tensor single_prod = *make_tensor({6}, {1, 1});
    single_prod.dtype = NumericDType::F32;
    expect_values({
        {"prod", {tensor({}, {0, 0})}, tensor({}, {1, 0})},
        {"prod", {tensor({}, {0, 0}), str("all")}, num(1)},
        {"prod", {tensor({}, {0, 3})}, tensor({1, 1, 1}, {1, 3})},
        {"prod", {tensor({}, {1, 0})}, num(1)},
        {"prod", {tensor({}, {3, 0})}, tensor({}, {1, 0})},
        {"prod", {row({2, 3, 4})}, num(24)},
        {"prod", {tensor({1, 2, 3, 4}, {2, 2})}, tensor({2, 12}, {1, 2})},
        {"prod", {tensor({1, 2, 3, 4}, {2, 2}), row({2, 1})}, num(24)},
        {"prod", {tensor({1, 2, 3, 4}, {2, 2}), num(3)}, tensor({1, 2, 3, 4}, {2, 2})},
        {"prod", {row({kNaN, 2, 3})}, num(kNaN)},
        {"prod", {row({kNaN, 2, 3}), str("omitnan")}, num(6)},
        {"prod", {row({kNaN, kNaN}), str("omitnan")}, num(1)},
        {"prod", {row({0, kInf}), str("omitnan")}, num(kNaN)},
        {"prod", {row({1e200, 1e200, 1e-200})}, num(kInf)},
        {"prod", {row({2, 3}), num(2.0000001)}, num(6)},
        {"prod", {Value(IntValue::i8(100)), str("native")}, Value(IntValue::i8(100))},
        {"prod", {Value(true), str("native")}, Value(true)},
        {"prod", {Value(true)}, num(1)},
        {"prod", {Value(single)}, num(6)},
        {"prod", {Value(single), str("native")}, Value(single_prod)},
        {"prod", {row({2, 3}), str("like"), Value::complex(0, 1)}, Value::complex(6, 0)},
    });
}

TEST(ReductionCallTest, IntegerNativeOutputSaturatesAndRefusesNaN) {
    auto big = call("sum", {Value(IntValue::u8(200)), str("native")});
    ASSERT_TRUE(big);
    EXPECT_EQ(*big, Value(IntValue::u8(200)));
    auto clamp = call("prod", {Value(IntValue::i8(-100)), str("native")});
    EXPECT_EQ(*clamp, Value(IntValue::i8(-100)));
    auto r = call("mean", {Value(IntValue::i16(5)), str("native")});
    EXPECT_EQ(*r, Value(IntValue::i16(5)));
}

struct ErrorCase {
    std::string name;
    std::vector<Value> args;
    Failure expected;
};

TEST(ReductionCallTest, ErrorsByName) {
    const Value m = tensor({1, 2, 3, 4}, {2, 2});
    const std::string sa = "Marvex:sum:InvalidArgument", ma = "Marvex:mean:InvalidArgument",
                      pa = "Marvex:prod:InvalidArgument";
    for (const ErrorCase& c : std::vector<ErrorCase>{
             {"sum", {}, {"expected at least 1 args, got 0", std::nullopt}},
             {"sum", {m, num(2), str("all")}, {"sum: invalid argument: sum: 'all' cannot be combined with an explicit dimension", sa}},
             {"sum", {m, str("all"), str("all")}, {"sum: invalid argument: sum: 'all' cannot be combined with an explicit dimension", sa}},
             {"sum", {m, str("all"), num(2)}, {"sum: invalid argument: sum: unrecognised argument Num(2.0)", sa}},
             {"sum", {m, num(1), num(2)}, {"sum: invalid argument: sum: unrecognised argument Num(2.0)", sa}},
             {"sum", {m, num(0)}, {"sum: invalid argument: sum: dimension must be >= 1", sa}},
             {"sum", {m, num(1.5)}, {"sum: invalid argument: sum: dimension must be an integer", sa}},
             {"sum", {m, num(kInf)}, {"sum: invalid argument: sum: dimension must be finite", sa}},
             {"sum", {m, row({1, 0})}, {"sum: invalid argument: sum: dimension indices must be >= 1", sa}},
             {"sum", {m, row({1, -2})}, {"sum: invalid argument: sum: dimension indices must be >= 1", sa}},
             {"sum", {m, tensor({1, 2, 3, 4}, {2, 2})}, {"sum: invalid argument: sum: dimension vector must be a row or column vector", sa}},
             {"sum", {m, tensor({}, {0, 0})}, {"sum: invalid argument: sum: dimension vector must be a row or column vector", sa}},
             {"sum", {m, row({1, 2.5})}, {"sum: invalid argument: sum: dimensions must contain integers", sa}},
             {"sum", {m, str("like")}, {"sum: invalid argument: sum: expected prototype after 'like'", sa}},
             {"sum", {m, str("like"), m, num(1)}, {"sum: invalid argument: sum: 'like' must be the final argument", sa}},
             {"sum", {m, str("double"), str("like"), m}, {"sum: invalid argument: sum: cannot combine 'like' with another output class specifier", sa}},
             {"sum", {m, str("double"), str("native")}, {"sum: invalid argument: sum: multiple output class specifications provided", sa}},
             {"sum", {str("text"), str("like")}, {"sum: invalid argument: sum: expected prototype after 'like'", sa}},
             {"sum", {m, Value(true)}, {"sum: invalid argument: sum: unrecognised argument Bool(true)", sa}},
             {"sum", {str("abc")}, {"sum: invalid input: sum: unsupported input type String(\"abc\"); expected numeric or logical values", "Marvex:sum:InvalidInput"}},
             {"sum", {m, str("like"), Value(make_struct_value())}, {"sum: unsupported prototype for 'like'", sa}},
             {"mean", {}, {"expected at least 1 args, got 0", std::nullopt}},
             {"mean", {m, num(0)}, {"mean: invalid argument: mean: dimension must be >= 1", ma}},
             {"mean", {m, num(-1)}, {"mean: invalid argument: mean: dimension must be >= 1", ma}},
             {"mean", {m, row({1, -1})}, {"mean: invalid argument: mean: dimension entries must be >= 1", ma}},
             {"mean", {m, row({0, 2})}, {"mean: invalid argument: mean: dimension entries must be >= 1", ma}},
             {"mean", {m, num(1.5)}, {"mean: invalid argument: mean: dimension must be an integer", ma}},
             {"mean", {m, num(kInf)}, {"mean: invalid argument: mean: dimension must be finite", ma}},
             {"mean", {m, row({1, kNaN})}, {"mean: invalid argument: mean: dimension entries must be finite integers", ma}},
             {"mean", {m, num(2), tensor({}, {1, 0})}, {"mean: invalid argument: mean: multiple dimension specifications provided", ma}},
             {"mean", {m, num(1), str("all")}, {"mean: invalid argument: mean: 'all' cannot be combined with an explicit dimension", ma}},
             {"mean", {m, str("all"), num(1)}, {"mean: invalid argument: mean: multiple dimension specifications provided", ma}},
             {"mean", {m, str("double"), str("native")}, {"mean: invalid argument: mean: multiple output class specifications provided", ma}},
             {"mean", {m, str("like")}, {"mean: invalid argument: mean: expected prototype after 'like'", ma}},
             {"mean", {m, str("")}, {"mean: invalid argument: mean: dimension string must not be empty", ma}},
             {"mean", {m, Value(*make_char_array({}, 0, 0))}, {"mean: invalid argument: mean: unrecognised argument " + Value(*make_char_array({}, 0, 0)).fmt_debug(), ma}},
             {"mean", {m, Value(true)}, {"mean: invalid argument: mean: dimension must be numeric", ma}},
             {"mean", {m, str("bogus")}, {"mean: invalid argument: mean: unrecognised argument String(\"bogus\")", ma}},
             {"mean", {chars("abc")}, {"mean: invalid input: mean: unsupported input type " + chars("abc").fmt_debug() + "; expected numeric or logical values", "Marvex:mean:InvalidInput"}},
             {"mean", {Value(IntValue::i8(1)), str("native"), str("like"), m}, {"mean: invalid argument: mean: cannot combine 'like' with another output class specifier", ma}},
             {"prod", {}, {"expected at least 1 args, got 0", std::nullopt}},
             {"prod", {Value::complex(1, 1), str("bogus")}, {"prod: complex inputs are not yet supported", "Marvex:prod:ComplexUnsupported"}},
             {"prod", {m, num(0)}, {"prod: invalid argument: prod: dimension must be >= 1", pa}},
             {"prod", {m, num(1.5)}, {"prod: invalid argument: dimensions must contain integers", pa}},
             {"prod", {m, num(kNaN)}, {"prod: invalid argument: dimensions must be finite", pa}},
             {"prod", {m, row({1, 0})}, {"prod: invalid argument: dimension indices must be >= 1", pa}},
             {"prod", {m, tensor({}, {0, 0})}, {"prod: invalid argument: dimension vector must be a row or column vector", pa}},
             {"prod", {m, num(1), num(2)}, {"prod: invalid argument: unrecognised argument Num(2.0)", pa}},
             {"prod", {m, num(1), str("all")}, {"prod: invalid argument: 'all' cannot be combined with an explicit dimension", pa}},
             {"prod", {m, str("like")}, {"prod: invalid argument: expected prototype after 'like'", pa}},
             {"prod", {str("t"), str("bogus")}, {"prod: invalid argument: unrecognised argument String(\"bogus\")", pa}},
             {"prod", {str("t")}, {"prod: invalid input: unsupported input value String(\"t\")", "Marvex:prod:InvalidInput"}},
             {"prod", {row({kNaN}), str("native"), }, {"<success: Num(NaN)>", std::nullopt}},
             {"prod", {Value(IntValue::i8(1)), str("native")}, {"<success: Int(I8(1))>", std::nullopt}},
         }) {
        EXPECT_EQ(failure_of(call(c.name, c.args)), c.expected) << c.name << " #" << c.args.size();
    }
}

// ---- The fixed order: a literal reference (coordinates peeled per element, one running value per
// slot in increasing linear index) compared bit for bit.

enum class RefOp { Sum, Prod };

Tensor reference_fold(const Tensor& t, std::vector<size_t> axes, RefOp op, bool omit) {
    Shape dims = t.shape;
    if (dims.empty() || dims == Shape{1}) dims = {1, 1};
    if (axes.empty()) return t;
    Shape out = dims;
    for (size_t a : axes) out[a] = 1;
    uint64_t m = 1;
    for (uint64_t e : out) m *= e;
    std::vector<double> acc(m, op == RefOp::Sum ? 0.0 : 1.0);
    std::vector<bool> seen(m, false), nan(m, false);
    for (uint64_t k0 = 0; k0 < t.data.size(); ++k0) {
        uint64_t k = k0, p = 0, stride = 1;
        for (size_t j = 0; j < dims.size(); ++j) {
            const uint64_t c = dims[j] ? k % dims[j] : 0;
            k = dims[j] ? k / dims[j] : 0;
            if (out[j] != 0) {
                p += (out[j] == 1 ? 0 : c) * stride;
                stride *= out[j];
            }
        }
        const double x = t.data[k0];
        if (std::isnan(x)) {
            if (!omit) nan[p] = true;
            continue;
        }
        acc[p] = op == RefOp::Sum ? x + acc[p] : x * acc[p];
        seen[p] = true;
    }
    std::vector<double> data(m);
    for (uint64_t p = 0; p < m; ++p) {
        const double empty = op == RefOp::Sum ? 0.0 : 1.0;
        data[p] = (!omit && nan[p]) ? std::bit_cast<double>(kCanonicalNaN) : (seen[p] ? acc[p] : empty);
    }
    return *make_tensor(std::move(data), out);
}

// The mean along one 1-based dimension: slices at o * stride * len + i + k * stride.
Tensor reference_mean(const Tensor& t, uint64_t d, bool omit) {
    const Shape& s = t.shape;
    uint64_t stride = 1, outer = 1;
    for (uint64_t j = 0; j + 1 < d; ++j) stride *= s[j];
    for (uint64_t j = d; j < s.size(); ++j) outer *= s[j];
    const uint64_t len = s[d - 1];
    Shape out = s;
    out[d - 1] = 1;
    std::vector<double> data(stride * outer);
    for (uint64_t o = 0; o < outer; ++o) {
        for (uint64_t i = 0; i < stride; ++i) {
            double sum = 0;
            uint64_t count = 0;
            bool hit_nan = false;
            for (uint64_t k = 0; k < len; ++k) {
                const double x = t.data[o * stride * len + i + k * stride];
                if (std::isnan(x)) {
                    if (!omit) {
                        hit_nan = true;
                        break;
                    }
                    continue;
                }
                sum = sum + x;
                ++count;
            }
            const double denominator = omit ? static_cast<double>(count) : static_cast<double>(len);
            data[o * stride + i] =
                (hit_nan || denominator == 0) ? std::bit_cast<double>(kCanonicalNaN) : sum / denominator;
        }
    }
    return *make_tensor(std::move(data), out);
}

Tensor random_tensor(std::mt19937_64& rng, const Shape& shape, bool with_specials) {
    uint64_t n = 1;
    for (uint64_t e : shape) n *= e;
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> expo(-30, 30), pick(0, 40);
    std::vector<double> data(n);
    for (double& x : data) {
        x = std::ldexp(mant(rng), expo(rng));
        const int p = pick(rng);
        if (with_specials && p == 0) x = kNaN;
        if (with_specials && p == 1) x = kInf;
        if (with_specials && p == 2) x = -kInf;
    }
    return *make_tensor(std::move(data), shape);
}

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

void expect_bits(const Value& got, const Tensor& want, const std::string& where) {
    std::vector<double> data;
    if (got.is<double>()) {
        data = {got.as<double>()};
        ASSERT_EQ(want.data.size(), 1u) << where;
    } else {
        ASSERT_TRUE(got.is<Tensor>()) << where << " " << got.fmt_debug();
        ASSERT_EQ(got.as<Tensor>().shape, want.shape) << where;
        data = got.as<Tensor>().data.vec();
    }
    ASSERT_EQ(data.size(), want.data.size()) << where;
    for (size_t i = 0; i < data.size(); ++i) {
        if (std::isnan(want.data[i]) && !std::isnan(data[i])) FAIL() << where << " slot " << i;
        // NaN from Inf - Inf keeps the hardware's bits in both; a NaN element gives the quiet NaN.
        EXPECT_EQ(bits(data[i]), bits(want.data[i])) << where << " slot " << i;
    }
}

TEST(ReductionOrderTest, SumAndProdMatchTheLiteralOrderBitForBit) {
    std::mt19937_64 rng(35);
    const std::vector<Shape> shapes{{1, 1}, {1, 9}, {9, 1}, {17, 9}, {3, 4, 2}, {2, 1, 3, 2}, {4, 3, 2, 5},
                                    {1, 1, 6}, {3, 0}, {0, 3, 2}, {10, 11, 3}, {3, 40}, {4, 33, 2}};
    const std::vector<std::vector<uint64_t>> selections{{1}, {2}, {3}, {4}, {5}, {1, 2}, {2, 3}, {1, 3}, {3, 1, 2}, {2, 4}};
    for (bool specials : {false, true}) {
        for (const Shape& shape : shapes) {
            const Tensor t = random_tensor(rng, shape, specials);
            for (const auto& sel : selections) {
                std::vector<size_t> axes;
                for (uint64_t d : sel) {
                    if (d <= shape.size() && std::find(axes.begin(), axes.end(), d - 1) == axes.end()) axes.push_back(d - 1);
                }
                std::sort(axes.begin(), axes.end());
                std::vector<double> dims(sel.begin(), sel.end());
                const Value dim_arg = dims.size() == 1 ? num(dims[0]) : row(dims);
                for (bool omit : {false, true}) {
                    std::vector<Value> args{Value(t), dim_arg};
                    if (omit) args.push_back(str("omitnan"));
                    const std::string where = debug_shape(shape) + " dims " + dim_arg.fmt_debug() + (omit ? " omit" : "");
                    expect_bits(*call("sum", args), reference_fold(t, axes, RefOp::Sum, omit), "sum " + where);
                    expect_bits(*call("prod", args), reference_fold(t, axes, RefOp::Prod, omit), "prod " + where);
                    if (sel.size() == 1 && sel[0] <= shape.size() && !(shape.size() == 2 && shape[0] == 1 && shape[1] == 1)) {
                        expect_bits(*call("mean", args), reference_mean(t, sel[0], omit), "mean " + where);
                    }
                }
            }
        }
    }
}

TEST(ReductionOrderTest, WholeArraySumIsOneRunningValue) {
    std::mt19937_64 rng(7);
    const Tensor t = random_tensor(rng, {1, 10007}, false);
    double s = 0;
    for (double x : t.data) s = x + s;
    EXPECT_EQ(bits(call("sum", {Value(t)})->as<double>()), bits(s));
    double m = 0;
    for (double x : t.data) m = m + x;
    EXPECT_EQ(bits(call("mean", {Value(t), str("all")})->as<double>()), bits(m / 10007.0));
}

// ---- Device paths

// The builtin's own answer; the call path retries errors that mention the GPU with gathered arguments.
BuiltinResult invoke(std::string_view name, std::vector<Value> args) {
    return find_builtins(name).front()->invoke(args);
}

GpuTensorHandle device(ThreadFakeProvider& p, std::vector<double> data, Shape shape) {
    return p.upload(1, HostTensor{std::move(data), shape}, shape);
}

Value downloaded(ThreadFakeProvider& p, const Value& v) {
    if (!v.is<GpuTensorHandle>()) return v;
    const HostTensor& h = p.buffers.at(v.as<GpuTensorHandle>().buffer_id);
    Value t = tensor(h.data, h.shape);
    return h.data.size() == 1 ? num(h.data[0]) : t;
}

using statistics::TraceLog;

struct DeviceCase {
    std::string name;
    Shape shape;
    std::vector<Value> options;
    std::map<std::string, int> fail_on;
    std::vector<std::string> calls;  // after the input's buffer 1; new buffers count from 1000
    bool device_result;
};

TEST(ReductionDeviceTest, HooksRunInOrderAndFailuresFallBackToTheHost) {
    const std::vector<double> twelve{1, 2, 3, 4, 5, 6, 7, kNaN, 9, 10, 11, 12};
    for (const DeviceCase& c : std::vector<DeviceCase>{
             {"sum", {3, 4}, {str("all")}, {}, {"reduce_sum #1"}, true},
             {"sum", {3, 4}, {row({1, 2})}, {}, {"reduce_sum #1"}, true},
             {"sum", {3, 4}, {}, {}, {"reduce_sum_dim #1 0"}, true},
             {"sum", {3, 4}, {num(2)}, {}, {"reduce_sum_dim #1 1"}, true},
             {"sum", {3, 4}, {num(3)}, {}, {}, true},
             {"sum", {3, 4}, {num(3), str("omitnan")}, {}, {}, true},
             {"sum", {3, 2, 2}, {row({1, 3})}, {}, {"reduce_sum_dim #1 0", "reduce_sum_dim #1000 2", "free #1000"}, true},
             {"sum", {3, 4}, {str("all")}, {{"reduce_sum", 1}}, {"reduce_sum #1", "reduce_sum_dim #1 0", "reduce_sum_dim #1000 1", "free #1000"}, true},
             {"sum", {3, 2, 2}, {row({1, 3})}, {{"reduce_sum_dim", 2}}, {"reduce_sum_dim #1 0", "reduce_sum_dim #1000 2", "free #1000"}, false},
             {"sum", {3, 4}, {num(2), str("omitnan")}, {}, {"map_nan_to_zero #1", "reduce_sum_dim #1000 1", "free #1000"}, true},
             {"sum", {3, 4}, {num(2), str("omitnan")}, {{"reduce_sum_dim", 1}}, {"map_nan_to_zero #1", "reduce_sum_dim #1000 1", "free #1000"}, false},
             {"sum", {3, 4}, {str("omitnan")}, {{"map_nan_to_zero", 1}}, {"map_nan_to_zero #1"}, false},
             {"prod", {3, 4}, {str("all")}, {}, {"reduce_prod #1"}, true},
             {"prod", {3, 4}, {num(2)}, {}, {"reduce_prod_dim #1 1"}, true},
             {"prod", {3, 4}, {str("omitnan")}, {}, {}, false},
             {"prod", {3, 4}, {str("all")}, {{"reduce_prod", 1}, {"reduce_prod_dim", 2}}, {"reduce_prod #1", "reduce_prod_dim #1 0", "reduce_prod_dim #1000 1", "free #1000"}, false},
             {"mean", {3, 4}, {}, {}, {"reduce_mean_dim #1 0"}, true},
             {"mean", {3, 4}, {str("all")}, {}, {"reduce_mean #1"}, true},
             {"mean", {3, 4}, {row({1, 2})}, {}, {"reduce_mean_nd #1 0,1"}, true},
             {"mean", {3, 4}, {num(3)}, {}, {}, false},
             {"mean", {3, 4}, {str("all")}, {{"reduce_mean", 1}},
              {"reduce_mean #1", "permute #1 0,1", "reshape #1000 [12, 1]", "reduce_mean_dim #1001 0", "free #1001", "free #1000",
               "reshape #1002 [1, 1]", "free #1002", "reshape #1003 [1, 1]", "free #1003", "permute #1004 0,1", "free #1004"}, true},
             {"mean", {3, 4}, {num(2), str("omitnan")}, {},
              {"map_nan_to_zero #1", "not_nan_mask #1", "reduce_sum_dim #1000 1", "reduce_sum_dim #1001 1", "elem_div #1002 #1003",
               "free #1000", "free #1001", "free #1002", "free #1003"}, true},
             {"mean", {3, 4}, {num(2), str("omitnan")}, {{"elem_div", 1}},
              {"map_nan_to_zero #1", "not_nan_mask #1", "reduce_sum_dim #1000 1", "reduce_sum_dim #1001 1", "elem_div #1002 #1003",
               "free #1000", "free #1001", "free #1002", "free #1003"}, false},
             {"mean", {3, 4}, {}, {{"reduce_mean_dim", 1}}, {"reduce_mean_dim #1 0"}, false},
             {"mean", {3, 2, 2}, {row({2, 1})}, {{"reduce_mean_nd", 1}},
              {"reduce_mean_nd #1 0,1", "permute #1 0,1,2", "reshape #1000 [6, 2]", "reduce_mean_dim #1001 0", "free #1001",
               "free #1000", "reshape #1002 [2]", "free #1002", "reshape #1003 [1, 1, 2]", "free #1003", "permute #1004 0,1,2",
               "free #1004"}, true},
             {"mean", {3, 0, 2}, {row({2, 1})}, {{"reduce_mean_nd", 1}},
              {"reduce_mean_nd #1 0,1", "permute #1 0,1,2", "free #1000", "fill [1, 1, 2] nan"}, true},
         }) {
        ThreadFakeProvider p;
        p.fail_on = c.fail_on;
        std::vector<double> data(twelve.begin(), twelve.begin() + element_count(c.shape));
        const GpuTensorHandle h = device(p, data, c.shape);
        std::vector<Value> args{Value(h)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::string where = c.name + " " + debug_shape(c.shape) + " #" + std::to_string(c.options.size());
        auto r = call(c.name, args);
        ASSERT_TRUE(r) << where << ": " << r.error().message;
        EXPECT_EQ(p.calls, c.calls) << where;
        EXPECT_EQ(r->is<GpuTensorHandle>(), c.device_result) << where << " " << r->fmt_debug();
        EXPECT_TRUE(p.buffers.count(1)) << where << ": the caller's input was released";
        // The result equals the host computation on the same data.
        std::vector<Value> host_args{tensor(data, c.shape)};
        host_args.insert(host_args.end(), c.options.begin(), c.options.end());
        const Value expected = *call(c.name, host_args);
        EXPECT_TRUE(same(downloaded(p, *r), expected)) << where << ": " << downloaded(p, *r).fmt_debug() << " vs "
                                                       << expected.fmt_debug();
        // Only the result stays on the device.
        size_t live = p.buffers.size() - 1;
        if (r->is<GpuTensorHandle>() && r->as<GpuTensorHandle>().buffer_id != 1) --live;
        EXPECT_EQ(live, 0u) << where;
    }
}

TEST(ReductionDeviceTest, FallbacksAreTracedWithTheModulePath) {
    TraceLog log;
    ThreadFakeProvider p;
    p.fail_on = {{"map_nan_to_zero", 0}, {"reduce_mean", 0}};
    const GpuTensorHandle h = device(p, {1, kNaN, 3, 4}, {2, 2});
    ASSERT_TRUE(call("sum", {Value(h), str("omitnan")}));
    ASSERT_TRUE(call("mean", {Value(h), str("all")}));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "marvex_runtime::builtins::math::reduction::sum | sum: provider omitnan cleanup fallback "
                            "triggered: map_nan_to_zero failed");
    EXPECT_EQ(log.lines[1], "marvex_runtime::builtins::math::reduction::mean | mean: provider reduce_mean fallback "
                            "triggered: reduce_mean failed");
}

TEST(ReductionDeviceTest, PlacementForLikeAndNative) {
    ThreadFakeProvider p;
    const GpuTensorHandle proto = device(p, {0}, {1, 1});
    auto up = call("sum", {tensor({1, 2, 3, 4}, {2, 2}), str("like"), Value(proto)});
    ASSERT_TRUE(up && up->is<GpuTensorHandle>());
    EXPECT_EQ(p.calls.back(), "upload [1, 2]");
    EXPECT_TRUE(same(downloaded(p, *up), tensor({3, 7}, {1, 2})));
    auto scalar_up = call("mean", {row({1, 2}), str("like"), Value(proto)});
    ASSERT_TRUE(scalar_up && scalar_up->is<GpuTensorHandle>());
    EXPECT_EQ(p.buffers.at(scalar_up->as<GpuTensorHandle>().buffer_id).shape, (Shape{1, 1}));
    auto down = call("prod", {Value(proto), str("all"), str("like"), num(1)});
    ASSERT_TRUE(down);
    EXPECT_TRUE(down->is<double>());
    auto placed = invoke("sum", {ctensor({{1, 1}}, {1, 1}), str("like"), Value(proto)});
    EXPECT_EQ(failure_of(placed).identifier, "Marvex:sum:InvalidInput");
    EXPECT_EQ(failure_of(placed).message.rfind("sum: invalid input: sum: cannot place value ", 0), 0u);
    // "native" on a device input keeps the result on the device.
    const GpuTensorHandle a = device(p, {1, 2, 3, 4}, {2, 2});
    auto native = call("sum", {Value(a), str("native")});
    ASSERT_TRUE(native && native->is<GpuTensorHandle>());
    p.fail_on = {{"upload", 0}};
    EXPECT_EQ(failure_of(invoke("sum", {num(1), str("like"), Value(proto)})),
              (Failure{"sum: internal reduction failure: sum: failed to upload GPU result: upload failed", "Marvex:sum:Internal"}));
}

TEST(ReductionDeviceTest, WithoutACurrentProviderTheHostComputesAndDeviceOutputFails) {
    ThreadFakeProvider p;
    set_thread_accel_provider(nullptr);
    set_device_accel_provider(0, &p);
    const GpuTensorHandle h = device(p, {1, 2, 3, 4}, {2, 2});
    EXPECT_TRUE(same(*call("sum", {Value(h)}), tensor({3, 7}, {1, 2})));
    EXPECT_TRUE(same(*call("mean", {Value(h), str("all")}), num(2.5)));
    EXPECT_TRUE(same(*call("prod", {Value(h), num(2)}), tensor({3, 8}, {2, 1})));
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(failure_of(invoke("sum", {Value(h), str("native")})),
              (Failure{"sum: internal reduction failure: sum: no acceleration provider available to honour GPU output",
                       "Marvex:sum:Internal"}));
    EXPECT_EQ(failure_of(invoke("prod", {num(2), str("like"), Value(h)})),
              (Failure{"prod: internal reduction failure: no acceleration provider available to honour GPU output",
                       "Marvex:prod:Internal"}));
    set_device_accel_provider(0, nullptr);
}

}  // namespace
}  // namespace marvex_runtime::testing
