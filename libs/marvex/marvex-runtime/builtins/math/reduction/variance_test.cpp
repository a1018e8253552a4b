// std and var called by name: a literal Welford reference bit for bit, the values and errors of
// their two grammars, output classes, and the device hooks with the logging test provider.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/statistics_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

using namespace statistics;

const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();


bool near(const Value& a, const Value& b) {
    const Tensor x = a.is<double>() ? *make_tensor({a.as<double>()}, {1, 1}) : a.as<Tensor>();
    const Tensor y = b.is<double>() ? *make_tensor({b.as<double>()}, {1, 1}) : b.as<Tensor>();
    if (x.data.size() != y.data.size()) return false;
    for (size_t i = 0; i < x.data.size(); ++i) {
        if (std::isnan(x.data[i]) != std::isnan(y.data[i])) return false;
        if (std::fabs(x.data[i] - y.data[i]) > 1e-12 * std::fabs(y.data[i])) return false;
    }
    return true;
}


// The literal reference: every slice gathered in column-major order, then Welford's update.
std::vector<double> reference(const std::vector<double>& data, const Shape& shape, size_t axis, bool population,
                              bool root) {
    uint64_t before = 1, after = 1;
    for (size_t k = 0; k < axis; ++k) before *= shape[k];
    for (size_t k = axis + 1; k < shape.size(); ++k) after *= shape[k];
    const uint64_t len = shape[axis];
    std::vector<double> out;
    for (uint64_t o = 0; o < after; ++o) {
        for (uint64_t i = 0; i < before; ++i) {
            uint64_t count = 0;
            double mean = 0.0, m2 = 0.0;
            for (uint64_t j = 0; j < len; ++j) {
                const double x = data[o * before * len + i + j * before];
                count = count + 1;
                const double delta = x - mean;
                mean = delta / static_cast<double>(count) + mean;
                m2 = (x - mean) * delta + m2;
            }
            double q = population ? m2 / static_cast<double>(count)
                                  : (count == 1 ? 0.0 : m2 / static_cast<double>(count - 1));
            if (q <= 0.0) q = 0.0;
            out.push_back(root ? std::sqrt(q) : q);
        }
    }
    // Column-major over the output shape: (i, o) with i fastest is that order.
    return out;
}

TEST(VarianceTest, WelfordReferenceBitForBitOverShapes) {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> dist(-1e3, 1e3);
    for (const Shape& shape : std::vector<Shape>{{7, 1}, {1, 9}, {5, 3}, {3, 5}, {33, 17}, {17, 33}, {4, 3, 5}, {2, 40, 3}}) {
        std::vector<double> data(element_count(shape));
        for (double& x : data) x = dist(gen) + 1e6;  // a large mean makes the order of operations visible
        for (size_t axis = 0; axis < shape.size(); ++axis) {
            if (shape[axis] == 1) continue;
            Shape out_shape = shape;
            out_shape[axis] = 1;
            for (const bool population : {false, true}) {
                for (const char* name : {"std", "var"}) {
                    const bool root = std::string(name) == "std";
                    const std::vector<double> expected = reference(data, shape, axis, population, root);
                    const Value want = expected.size() == 1 ? num(expected[0]) : mat(expected, out_shape);
                    auto r = call(name, {mat(data, shape), num(population ? 1 : 0), num(double(axis + 1))});
                    ASSERT_TRUE(r) << r.error().message;
                    EXPECT_TRUE(same(*r, want, true)) << name << " " << debug_shape(shape) << " axis " << axis;
                }
            }
        }
    }
}

TEST(VarianceTest, StdValues) {
    const Value m = mat({1, 4, 2, 6, 3, 9}, {2, 3});  // [1 2 3; 4 6 9]
    Tensor single = *make_tensor({1, 3}, {1, 2});
    single.dtype = NumericDType::F32;
    Tensor single_out = *make_tensor({static_cast<float>(std::sqrt(2.0))}, {1, 1});
    single_out.dtype = NumericDType::F32;
    expect_cases({
        {"std", {row({1, 2, 3, 4})}, num(1.2909944487358056)},
        {"std", {row({1, 2, 3, 4}), num(1)}, num(1.118033988749895)},
        {"std", {row({1, 2, 3, 4}), mat({}, {0, 0})}, num(1.2909944487358056)},
        {"std", {row({2, 4, 4, 4, 5, 5, 7, 9}), num(1)}, num(2)},
        {"std", {row({0.1, 0.2, 0.3})}, num(0.09999999999999998)},
        {"std", {num(5)}, num(0)},
        {"std", {Value(true)}, num(0)},
        {"std", {num(kInf)}, num(0)},
        {"std", {num(kInf), num(1)}, num(0)},
        {"std", {row({1, kInf}), num(1), num(3)}, row({0, 0})},
        {"std", {num(kNaN)}, num(kNaN)},
        {"std", {num(kNaN), str("omitnan")}, num(kNaN)},
        {"std", {row({1, kInf})}, num(kNaN)},
        {"std", {row({1, kNaN, 3})}, num(kNaN)},
        {"std", {row({1, kNaN, 3}), str("omitnan")}, num(1.4142135623730951)},
        {"std", {row({kNaN, kNaN}), str("OmitNaN")}, num(kNaN)},
        {"std", {row({kNaN, 2}), str("omitnan")}, num(0)},
        {"std", {row({1, kNaN, 3}), str("omitnan"), str("includenan")}, num(kNaN)},
        {"std", {m}, mat({std::sqrt(4.5), std::sqrt(8.0), std::sqrt(18.0)}, {1, 3})},
        {"std", {m, num(2)}, mat({1, 2.5166114784235836}, {2, 1})},
        {"std", {m, num(2), num(1)}, mat({std::sqrt(2.0 / 3.0), std::sqrt(38.0 / 9.0)}, {2, 1})},
        {"std", {m, num(1), num(1)}, mat({1.5, 2, 3}, {1, 3})},
        {"std", {m, num(0), row({2, 1, 2})}, *call("std", {m, num(0), str("all")})},
        {"std", {m, num(0), mat({}, {0, 0}), num(2)}, *call("std", {m, num(0), num(2)})},
        {"std", {m, num(0), row({1, 5})}, *call("std", {m})},
        {"std", {m, num(0), chars(" ALL ")}, *call("std", {m, num(0), str("all")})},
        {"std", {mat({}, {0, 3})}, mat({kNaN, kNaN, kNaN}, {1, 3})},
        {"std", {mat({}, {0, 0})}, mat({}, {1, 0})},
        {"std", {m, num(0), num(5)}, mat({0, 0, 0, 0, 0, 0}, {2, 3})},
        {"std", {row({1, kNaN}), num(0), num(3)}, mat({0, kNaN}, {1, 2})},
        {"std", {Value(IntValue::i8(7))}, num(0)},
        {"std", {Value(IntValue::i8(7)), str("native")}, Value(IntValue::i8(0))},
        {"std", {Value(true), str("Native")}, num(0)},
        {"std", {Value(single)}, num(std::sqrt(2.0))},
        {"std", {Value(single), str("native")}, Value(single_out)},
        {"std", {row({1, 3}), str("like"), Value::complex(0, 1)}, Value::complex(1.4142135623730951, 0)},
        {"std", {row({1e-17, 0.9999999999999999}), num(1e-17)}, *call("std", {row({1e-17, 0.9999999999999999})})},
    }, true);
}

TEST(VarianceTest, VarValues) {
    const Value m = mat({1, 4, 2, 6, 3, 9}, {2, 3});
    Tensor ints = *make_tensor({1, 2, 3}, {1, 3});
    expect_cases({
        {"var", {row({1, 2, 3, 4})}, num(1.6666666666666667)},
        {"var", {row({1, 2, 3, 4}), num(1)}, num(1.25)},
        {"var", {row({1, 2, 3, 4}), mat({}, {0, 0})}, num(1.6666666666666667)},
        {"var", {num(5)}, num(0)},
        {"var", {num(kNaN), str("omitnan")}, num(kNaN)},
        {"var", {num(kInf)}, num(0)},
        {"var", {row({1, kInf})}, num(kNaN)},
        {"var", {row({1, kNaN, 3}), str("omitnan")}, num(2)},
        {"var", {row({kNaN, kNaN}), str("omitnan")}, num(kNaN)},
        {"var", {m}, mat({4.5, 8, 18}, {1, 3})},
        {"var", {m, num(0), num(2)}, mat({1, 6.333333333333334}, {2, 1})},
        {"var", {m, num(0), row({2, 1, 2})}, *call("var", {m, num(0), str("all")})},
        {"var", {m, str("ALL"), num(1)}, *call("var", {m, num(1), str("all")})},
        {"var", {m, num(0), num(5)}, mat({0, 0, 0, 0, 0, 0}, {2, 3})},
        {"var", {mat({}, {0, 3})}, mat({kNaN, kNaN, kNaN}, {1, 3})},
        {"var", {mat({}, {3, 0})}, mat({}, {1, 0})},
        {"var", {Value(ints)}, num(1)},
        {"var", {Value(true), Value(true)}, num(0)},
    }, true);
}

TEST(VarianceTest, ErrorsOfEachGrammar) {
    const Value m = mat({1, 2, 3, 4}, {2, 2});
    const std::string sa = "Marvex:std:InvalidArgument", va = "Marvex:var:InvalidArgument";
    struct ErrorCase {
        std::string name;
        std::vector<Value> args;
        Failure expected;
    };
    const Value cell = Value(*make_cell_array_handles({num(1)}, {1, 1}));
    for (const ErrorCase& c : std::vector<ErrorCase>{
             {"std", {}, {"expected at least 1 args, got 0", std::nullopt}},
             {"std", {m, num(kNaN)}, {"std: normalisation flag must be finite", sa}},
             {"std", {m, num(kInf)}, {"std: normalisation flag must be finite", sa}},
             {"std", {m, num(0.5)}, {"std: dimension must be an integer", sa}},
             {"std", {m, num(-1)}, {"std: dimension must be >= 1", sa}},
             {"std", {m, num(0), num(0)}, {"std: dimension must be >= 1", sa}},
             {"std", {m, num(0), row({1, 0})}, {"std: dimension entries must be >= 1", sa}},
             {"std", {m, num(0), row({1, 1.5})}, {"std: dimension entries must be integers", sa}},
             {"std", {m, num(0), num(kNaN)}, {"std: dimension must be finite", sa}},
             {"std", {m, num(0), Value(true)}, {"std: dimension must be numeric", sa}},
             {"std", {m, num(0), str("  ")}, {"std: dimension string must not be empty", sa}},
             {"std", {m, num(0), mat({1, 1, 1, 1}, {2, 2})}, {"std: unrecognised argument " + mat({1, 1, 1, 1}, {2, 2}).fmt_debug(), sa}},
             {"std", {m, str("foo")}, {"std: unrecognised argument String(\"foo\")", sa}},
             {"std", {m, num(0), num(1), num(2)}, {"std: multiple dimension specifications provided", sa}},
             {"std", {m, num(0), num(1), str("all")}, {"std: 'all' cannot be combined with an explicit dimension", sa}},
             {"std", {m, str("all"), str("all")}, {"std: 'all' cannot be combined with an explicit dimension", sa}},
             {"std", {m, str("all"), num(0), num(2)}, {"std: multiple dimension specifications provided", sa}},
             {"std", {m, str("double"), str("native")}, {"std: multiple output class specifications provided", sa}},
             {"std", {m, str("native"), str("like"), m}, {"std: cannot combine 'like' with another output class specifier", sa}},
             {"std", {m, str("like")}, {"std: expected prototype after 'like'", sa}},
             {"std", {m, str("like"), m, num(1)}, {"std: 'like' must be the final argument", sa}},
             {"std", {Value::complex(1, 1)}, {"std: complex inputs are not supported yet", "Marvex:std:ComplexUnsupported"}},
             {"std", {Value::complex(1, 1), str("foo")}, {"std: unrecognised argument String(\"foo\")", sa}},
             {"std", {str("abc")}, {"std: unsupported input type String(\"abc\"); expected numeric or logical values", "Marvex:std:InvalidInput"}},
             {"var", {}, {"expected at least 1 args, got 0", std::nullopt}},
             {"var", {m, num(2)}, {"var: normalisation flag must be 0, 1, or []", va}},
             {"var", {m, num(0.5)}, {"var: normalisation flag must be 0, 1, or []", va}},
             {"var", {m, num(-1)}, {"var: normalisation flag must be 0, 1, or []", va}},
             {"var", {m, num(kNaN)}, {"var: normalisation flag must be finite", va}},
             {"var", {m, row({1, 2, 3})}, {"var: weighted variance is not implemented yet", va}},
             {"var", {m, num(0), num(0)}, {"var: dimensions must be >= 1", va}},
             {"var", {m, num(0), num(1.5)}, {"var: dimensions must be integers", va}},
             {"var", {m, num(0), num(-1)}, {"var: matrix dimensions must be non-negative", va}},
             {"var", {m, num(0), mat({}, {0, 0})}, {"var: dimension vector must not be empty", va}},
             {"var", {m, num(0), row({1, 1.5})}, {"var: unrecognised argument " + row({1, 1.5}).fmt_debug(), va}},
             {"var", {m, num(0), num(1), num(2)}, {"var: multiple dimension specifications provided", va}},
             {"var", {m, num(0), num(1), str("all")}, {"var: 'all' cannot be combined with an explicit dimension", va}},
             {"var", {m, str("all"), str("all")}, {"var: 'all' cannot be combined with an explicit dimension", va}},
             {"var", {m, str("all"), num(0), num(1)}, {"var: multiple dimension specifications provided", va}},
             {"var", {m, str("double")}, {"var: unrecognised option 'double'", va}},
             {"var", {m, str("Native")}, {"var: unrecognised option 'native'", va}},
             {"var", {m, str("like"), m}, {"var: unrecognised option 'like'", va}},
             {"var", {m, cell}, {"var: unrecognised argument " + cell.fmt_debug(), va}},
             {"var", {Value::complex(1, 1), num(2)}, {"var: normalisation flag must be 0, 1, or []", va}},
             {"var", {Value::complex(1, 1)}, {"var: complex inputs are not supported yet", "Marvex:var:ComplexUnsupported"}},
             {"var", {cell}, {"var: unsupported input type " + cell.fmt_debug() + "; expected numeric or logical values", "Marvex:var:InvalidInput"}},
         }) {
        EXPECT_EQ(failure_of(call(c.name, c.args)), c.expected) << c.name << " #" << c.args.size();
    }
}

// ---- Device paths


struct DeviceCase {
    std::string name;
    Shape shape;
    std::vector<Value> options;
    std::map<std::string, int> fail_on;
    std::vector<std::string> calls;  // the input is buffer 1; new buffers count from 1000
    bool device_result;
};

TEST(VarianceDeviceTest, HooksInOrderAndFallbacksWithTheSameValues) {
    const std::vector<double> data{1, 4, 2, kNaN, 3, 9, 5, 7, 6, 8, 0, 2, 4, 1, 3, 5, 7, 9, 2, 4, 6, 8};
    for (const DeviceCase& c : std::vector<DeviceCase>{
             {"std", {2, 3}, {}, {}, {"reduce_std_dim #1 0 0 0"}, true},
             {"std", {2, 3}, {num(1), num(2), str("omitnan")}, {}, {"reduce_std_dim #1 1 1 1"}, true},
             {"std", {2, 3}, {num(0), str("all")}, {}, {"reduce_std #1 0 0"}, true},
             {"std", {2, 3}, {num(0), row({1, 2})}, {}, {"reduce_std #1 0 0"}, true},
             {"std", {2, 3, 2}, {num(0), row({1, 2})}, {}, {}, false},
             {"std", {5}, {}, {}, {"reduce_std #1 0 0"}, true},
             {"std", {1, 1}, {}, {}, {}, false},
             {"std", {2, 3}, {num(0), num(3)}, {}, {}, false},
             {"std", {2, 3}, {}, {{"reduce_std_dim", 0}}, {"reduce_std_dim #1 0 0 0"}, false},
             {"var", {3, 4}, {str("all")}, {}, {"reduce_std #1 0 0", "elem_mul #1000 #1000", "free #1000"}, true},
             {"var", {3, 4}, {num(1), num(2), str("omitnan")}, {}, {"reduce_std_dim #1 1 1 1", "elem_mul #1000 #1000", "free #1000"}, true},
             {"var", {3, 4, 2}, {num(0), row({1, 2})}, {}, {}, false},
             {"var", {3, 4}, {str("all")}, {{"reduce_std", 0}}, {"reduce_std #1 0 0"}, false},
             {"var", {3, 4}, {}, {{"elem_mul", 0}}, {"reduce_std_dim #1 0 0 0", "elem_mul #1000 #1000", "free #1000"}, false},
             {"var", {1, 1}, {str("all")}, {}, {}, false},
         }) {
        ThreadFakeProvider p;
        p.fail_on = c.fail_on;
        const std::vector<double> values(data.begin(), data.begin() + element_count(c.shape));
        std::vector<Value> args{Value(p.upload(1, HostTensor{values, c.shape}, c.shape))};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::string where = c.name + " " + debug_shape(c.shape) + " with " + std::to_string(c.options.size());
        auto r = call(c.name, args);
        ASSERT_TRUE(r) << where << ": " << r.error().message;
        EXPECT_EQ(p.calls, c.calls) << where;
        EXPECT_EQ(r->is<GpuTensorHandle>(), c.device_result) << where;
        Value got = *r;
        if (const auto* h = r->get_if<GpuTensorHandle>()) {
            const HostTensor& t = p.buffers.at(h->buffer_id);
            got = t.data.size() == 1 ? num(t.data[0]) : mat(t.data, t.shape);
        }
        std::vector<Value> host_args{mat(values, c.shape)};
        host_args.insert(host_args.end(), c.options.begin(), c.options.end());
        const Value host = *call(c.name, host_args);
        // A device variance is a squared deviation: equal to the host's within rounding.
        EXPECT_TRUE(c.name == "var" && c.device_result ? near(got, host) : same(got, host)) << where << ": "
                                                                                             << got.fmt_debug();
        EXPECT_TRUE(p.buffers.count(1)) << where << ": the caller's input was released";
        EXPECT_EQ(p.buffers.size(), c.device_result ? 2u : 1u) << where << ": an intermediate was kept";
    }
}

TEST(VarianceDeviceTest, FallbacksAreTracedAndPlacementFollowsTheOutputClass) {
    TraceLog log;
    ThreadFakeProvider p;
    p.fail_on["reduce_std"] = 0;
    const GpuTensorHandle h = p.upload(1, HostTensor{{1, 2, 3, 4}, {2, 2}}, {2, 2});
    ASSERT_TRUE(call("var", {Value(h), str("all")}));
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        "marvex_runtime::builtins::math::reduction::var | var: provider reduce_std fallback triggered: "
                        "reduce_std failed"),
              log.lines.end());
    // 'like' a device prototype uploads the host result; "native" of a device input stays on the device.
    auto like = call("std", {row({1, 3}), str("like"), Value(h)});
    ASSERT_TRUE(like);
    EXPECT_TRUE(like->is<GpuTensorHandle>());
    auto native = call("std", {Value(h), num(0), num(2), str("native")});
    ASSERT_TRUE(native);
    EXPECT_TRUE(native->is<GpuTensorHandle>());
}

}  // namespace
}  // namespace marvex_runtime::testing
