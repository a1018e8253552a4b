// trapz and cumtrapz called by name: call forms, spacings, shapes, complex data, errors and device inputs.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/scan_test_values.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

TEST(TrapzTest, Values) {
    const Value m = tensor({1, 4, 2, 5, 3, 6}, {2, 3});
    const struct {
        std::vector<Value> args;
        Value expected;
    } cases[] = {
        {{row({1, 2, 3})}, Value(4.0)},
        {{tensor({1, 2, 3}, {3, 1})}, Value(4.0)},
        {{m}, row({2.5, 3.5, 4.5})},
        {{m, Value(2.0)}, tensor({4, 10}, {2, 1})},
        {{Value(0.5), row({1, 2, 3})}, Value(2.0)},
        {{row({0, 1, 3}), row({1, 2, 3})}, Value(6.5)},
        {{Value(5.0), Value(2.0)}, Value(0.0)},
        {{row({1, 2, 3}), Value(1.0)}, row({0, 0, 0})},
        {{row({1, 2, 3}), Value(3.0)}, tensor({0, 0, 0}, {1, 3, 1})},
        {{row({1, 2, 3}), tensor({}, {0, 0})}, Value(4.0)},
        {{row({0, 1, 3}), row({1, 2, 3}), tensor({}, {0, 0})}, Value(6.5)},
        {{Value(7.0)}, Value(0.0)},
        {{tensor({}, {0, 3})}, row({0, 0, 0})},
        {{Value(*make_complex_tensor({{1, 1}, {2, 2}}, {1, 2}))}, Value::complex(1.5, 1.5)},
        // Coordinates as a full array: each line has its own spacing.
        {{tensor({0, 0, 1, 2}, {2, 2}), tensor({1, 1, 3, 3}, {2, 2}), Value(2.0)}, tensor({2, 4}, {2, 1})},
        {{tensor({0, 1, 3}, {3, 1}), m, Value(2.0)}, tensor({1.5 + 5, 4.5 + 11}, {2, 1})},
        {{row({1, 2, 3}), tensor({2}, {1, 1})}, Value(4.0)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto r = call("trapz", cases[i].args);
        ASSERT_TRUE(r) << "case " << i << ": " << r.error().message;
        EXPECT_EQ(r->fmt_debug(), cases[i].expected.fmt_debug()) << "case " << i;
    }
}

TEST(TrapzTest, MatchesLiteralReferenceAlongEachDimension) {
    const Shape shape{3, 4, 5};
    std::vector<double> y(60);
    for (size_t k = 0; k < y.size(); ++k) y[k] = std::cos(0.3 * k) * (1 + k % 4);
    for (size_t dim = 0; dim < 3; ++dim) {
        uint64_t before = 1, after = 1;
        for (size_t d = 0; d < dim; ++d) before *= shape[d];
        for (size_t d = dim + 1; d < 3; ++d) after *= shape[d];
        const uint64_t n = shape[dim];
        std::vector<double> x(n);
        for (uint64_t k = 0; k < n; ++k) x[k] = 0.5 * k * k;
        std::vector<double> want(before * after, 0.0);
        for (uint64_t j = 0; j < after; ++j) {
            for (uint64_t i = 0; i < before; ++i) {
                double s = 0;
                for (uint64_t k = 0; k + 1 < n; ++k) {
                    const uint64_t p = i + before * (k + n * j), q = p + before;
                    s += ((x[k + 1] - x[k]) * 0.5) * (y[p] + y[q]);
                }
                want[i + before * j] = s;
            }
        }
        auto r = call("trapz", {row(x), tensor(y, shape), Value(static_cast<double>(dim + 1))});
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->as<Tensor>().data.vec(), want) << "dim " << dim;
    }
}

TEST(TrapzTest, Errors) {
    const Value y = row({1, 2, 3});
    auto arg = [](std::string detail) {
        return Failure{"trapz: invalid argument" + detail, "Marvex:trapz:InvalidArgument"};
    };
    const struct {
        std::vector<Value> args;
        Failure expected;
    } cases[] = {
        {{}, {"expected at least 1 args, got 0", std::nullopt}},
        {{y, y, y, y}, arg("")},
        {{y, Value(0.0)}, arg(": trapz: dimension must be >= 1")},
        {{y, Value(1.5)}, arg(": trapz: dimension must be an integer")},
        {{y, y, Value(true)},
         arg(": trapz: dimension must be a positive integer scalar, got " + Value(true).fmt_debug())},
        {{y, Value(true)}, arg(": trapz: X must be a scalar, a vector with 1 elements, or the same size as Y")},
        {{Value::complex(1, 0), y}, arg(": integration spacing must be real-valued")},
        {{row({1, 2}), y}, arg(": trapz: X must be a scalar, a vector with 3 elements, or the same size as Y")},
        {{tensor({1, 2, 3, 4}, {2, 2}), tensor({1, 2, 3, 4, 5, 6}, {3, 2})},
         arg(": trapz: X must be a scalar, vector, or the same size as Y")},
        {{Value(1.0), y, Value(1e18)},
         arg(": trapz: dimension 1000000000000000000 exceeds the 64 dimensions an array may have")},
        {{chars("abc")},
         {"trapz: invalid input: trapz: unsupported input type " + chars("abc").fmt_debug() +
              "; expected numeric or logical values",
          "Marvex:trapz:InvalidInput"}},
        {{Value(GpuTensorHandle{{1, 3}, 0, 77})},
         {"trapz: internal integration failure: gather: no acceleration provider registered", "Marvex:trapz:Internal"}},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(call("trapz", c.args)), c.expected);
}

TEST(TrapzTest, DeviceInputsAreGatheredAndRealResultsUploaded) {
    ThreadFakeProvider p;
    const GpuTensorHandle h = p.upload(1, {{1, 4, 2, 5, 3, 6}, {2, 3}}, {2, 3});
    auto r = call("trapz", {Value(h)});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(p.calls, (std::vector<std::string>{"upload [1, 3]"}));
    EXPECT_EQ(p.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{2.5, 3.5, 4.5}));

    // A refused upload keeps the host result.
    p.declined.insert("upload");
    auto host = call("trapz", {Value(0.5), Value(h), Value(2.0)});
    ASSERT_TRUE(host) << host.error().message;
    EXPECT_EQ(host->fmt_debug(), tensor({2, 5}, {2, 1}).fmt_debug());
}

TEST(CumtrapzTest, Values) {
    const struct {
        std::vector<Value> args;
        Value expected;
    } cases[] = {
        {{row({1, 2, 3})}, row({0, 1.5, 4})},
        {{tensor({1, 2, 3}, {3, 1})}, tensor({0, 1.5, 4}, {3, 1})},
        {{tensor({1, 3, 2, 4}, {2, 2})}, tensor({0, 2, 0, 3}, {2, 2})},
        {{tensor({1, 3, 2, 4}, {2, 2}), Value(2.0)}, tensor({0, 0, 1.5, 3.5}, {2, 2})},
        {{Value(2.0), row({1, 2, 3})}, row({0, 3, 8})},
        {{row({0, 1, 3}), row({1, 2, 3})}, row({0, 1.5, 6.5})},
        {{Value(5.0)}, Value(0.0)},
        {{Value(3.0), Value(2.0)}, Value(0.0)},
        {{tensor({1, 1, 1, 1, 1, 1}, {2, 3}), Value(3.0)}, tensor({0, 0, 0, 0, 0, 0}, {2, 3, 1})},
        {{tensor({}, {0, 3})}, tensor({}, {0, 3})},
        {{Value(*make_complex_tensor({{1, 1}, {3, 3}}, {1, 2}))},
         Value(*make_complex_tensor({{0, 0}, {2, 2}}, {1, 2}))},
        {{Value(*make_logical_array({1, 0, 1}, {1, 3}))}, row({0, 0.5, 1})},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto r = call("cumtrapz", cases[i].args);
        ASSERT_TRUE(r) << "case " << i << ": " << r.error().message;
        EXPECT_EQ(r->fmt_debug(), cases[i].expected.fmt_debug()) << "case " << i;
    }
}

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
        uint64_t before = 1;
        for (size_t k = 0; k < d; ++k) before *= r.shape[k];
        const uint64_t n = r.shape[d];
        for (uint64_t slot = 0; slot < t.data.size(); ++slot) {
            const uint64_t i = slot % before, j = slot / before;
            EXPECT_EQ(r.data[i + before * (n - 1 + n * j)], t.data[slot]) << "dim " << dim;
        }
    }
    EXPECT_EQ(failure_of(call("cumtrapz", {row({1, 2}), row({1, 2, 3})})),
              (Failure{"cumtrapz: invalid argument: cumtrapz: X must be a scalar, a vector with 3 elements, or the "
                       "same size as Y",
                       "Marvex:cumtrapz:InvalidArgument"}));
    EXPECT_EQ(failure_of(call("cumtrapz", {row({1, 2}), Value(1.5)})),
              (Failure{"cumtrapz: invalid argument: cumtrapz: dimension must be an integer",
                       "Marvex:cumtrapz:InvalidArgument"}));
    EXPECT_EQ(failure_of(call("cumtrapz", {row({1, 2}), row({1, 2}), row({1, 2}), row({1, 2})})),
              (Failure{"cumtrapz: invalid argument", "Marvex:cumtrapz:InvalidArgument"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
