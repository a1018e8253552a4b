// diff called by name: orders, dimensions, input kinds, errors and the device path.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/scan_test_values.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Same kind and the same debug rendering (so NaN matches NaN and shapes are compared).
void expect_same(const Value& got, const Value& expected, const std::string& where) {
    EXPECT_EQ(got.kind(), expected.kind()) << where;
    EXPECT_EQ(got.fmt_debug(), expected.fmt_debug()) << where;
}

struct Case {
    std::vector<Value> args;
    Value expected;
};

// Forward differences by the literal formula, one step along `dim` of a column-major array.
std::vector<double> reference_step(const std::vector<double>& x, const Shape& shape, size_t dim) {
    uint64_t before = 1, after = 1;
    for (size_t d = 0; d < dim; ++d) before *= shape[d];
    for (size_t d = dim + 1; d < shape.size(); ++d) after *= shape[d];
    const uint64_t l = shape[dim];
    std::vector<double> out;
    for (uint64_t j = 0; j < after; ++j) {
        for (uint64_t k = 0; k + 1 < l; ++k) {
            for (uint64_t i = 0; i < before; ++i) {
                out.push_back(x[i + before * (k + 1 + l * j)] - x[i + before * (k + l * j)]);
            }
        }
    }
    return out;
}

TEST(DiffTest, Values) {
    const Value cm = Value(*make_char_array({U'a', U'c', U'b', U'd'}, 2, 2));
    const std::vector<Case> cases = {
        {{row({1, 4, 9, 16})}, row({3, 5, 7})},
        {{row({1, 4, 9, 16}), Value(2.0)}, row({2, 2})},
        {{row({1, 2, 3}), Value(2.0)}, Value(0.0)},
        {{row({1, 2, 3}), Value(3.0)}, tensor({}, {1, 0})},
        {{row({1, 2, 3}), Value(100.0)}, tensor({}, {1, 0})},
        {{tensor({1, 2, 4, 8, 16, 32}, {3, 2})}, tensor({1, 2, 8, 16}, {2, 2})},
        {{tensor({1, 3, 2, 4}, {2, 2}), Value(2.0)}, tensor({}, {0, 2})},
        {{tensor({1, 10, 2, 20, 4, 40}, {2, 3}), Value(1.0), Value(2.0)}, tensor({1, 10, 2, 20}, {2, 2})},
        {{tensor({1, 2, 3, 4, 5, 6}, {2, 3}), Value(1.0), Value(3.0)}, tensor({}, {2, 3, 0})},
        {{Value(5.0)}, tensor({}, {0, 1})},
        {{Value(true)}, tensor({}, {0, 1})},
        {{Value(IntValue::i32(7))}, tensor({}, {0, 1})},
        {{Value::complex(1, 2)}, Value(*make_complex_tensor({}, {0, 1}))},
        {{Value(*make_complex_tensor({{1, 1}, {4, -1}}, {1, 2}))}, Value::complex(3, -2)},
        {{tensor({}, {0, 5})}, tensor({}, {0, 4})},
        {{tensor({}, {0, 5}), Value(3.0)}, tensor({}, {0, 4})},
        {{chars("abc")}, row({1, 1})},
        {{cm}, row({1, 1})},
        {{Value(*make_logical_array({1, 0, 1}, {1, 3}))}, row({-1, 1})},
        {{row({1, 2, 4}), tensor({}, {0, 0})}, row({1, 2})},
        {{row({1, 2, 4}), Value(true)}, row({1, 2})},
        {{row({1, 2, 4}), Value(1.0), tensor({}, {0, 0})}, row({1, 2})},
        {{row({1, 2, 4}), tensor({2}, {1, 1})}, Value(1.0)},
        {{row({1, 2, 4}), Value(1.0), Value(2.0000004)}, row({1, 2})},
        {{str("text"), Value(0.0)}, str("text")},
        {{row({1, 2}), Value(false)}, row({1, 2})},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto r = call("diff", cases[i].args);
        ASSERT_TRUE(r) << "case " << i << ": " << r.error().message;
        expect_same(*r, cases[i].expected, "case " + std::to_string(i));
    }
}

TEST(DiffTest, MatchesLiteralReferenceOverShapes) {
    const std::vector<Shape> shapes = {{1, 7}, {7, 1}, {4, 5}, {3, 4, 5}, {2, 1, 3, 4}, {5, 0}};
    for (const Shape& shape : shapes) {
        uint64_t n = 1;
        for (uint64_t e : shape) n *= e;
        std::vector<double> x(n);
        for (uint64_t k = 0; k < n; ++k) x[k] = std::sin(1.0 + 0.37 * k) * (k % 3 + 1);
        for (size_t dim = 0; dim < shape.size(); ++dim) {
            if (shape[dim] < 2) continue;
            Shape out = shape;
            out[dim] -= 1;
            const std::vector<double> want = reference_step(x, shape, dim);
            auto r = call("diff", {tensor(x, shape), Value(1.0), Value(static_cast<double>(dim + 1))});
            ASSERT_TRUE(r) << r.error().message;
            const Tensor* t = r->get_if<Tensor>();
            ASSERT_NE(t, nullptr) << r->fmt_debug();
            EXPECT_EQ(t->shape, out);
            EXPECT_EQ(t->data.vec(), want);
            // Two steps equal one step applied twice.
            if (shape[dim] >= 3) {
                Shape out2 = out;
                out2[dim] -= 1;
                auto r2 = call("diff", {tensor(x, shape), Value(2.0), Value(static_cast<double>(dim + 1))});
                ASSERT_TRUE(r2) << r2.error().message;
                const std::vector<double> want2 = reference_step(want, out, dim);
                if (want2.size() == 1) {
                    EXPECT_EQ(r2->as<double>(), want2[0]);
                } else {
                    EXPECT_EQ(r2->as<Tensor>().data.vec(), want2);
                }
            }
        }
    }
}

TEST(DiffTest, Errors) {
    const Failure order_int{"diff: invalid argument: diff: order must be a non-negative integer scalar",
                            "Marvex:diff:InvalidArgument"};
    const struct {
        std::vector<Value> args;
        Failure expected;
    } cases[] = {
        {{}, {"expected at least 1 args, got 0", std::nullopt}},
        {{row({1, 2}), Value(1.0), Value(1.0), Value(1.0)},
         {"diff: invalid argument: diff: unsupported arguments", "Marvex:diff:InvalidArgument"}},
        {{row({1, 2}), Value(1.5)}, order_int},
        {{row({1, 2}), Value(-1.0)}, order_int},
        {{row({1, 2}), Value(IntValue::i32(-2))}, order_int},
        {{row({1, 2}), Value(std::nan(""))},
         {"diff: invalid argument: diff: order must be finite", "Marvex:diff:InvalidArgument"}},
        {{row({1, 2}), row({1, 2})},
         {"diff: invalid argument: diff: order must be a non-negative integer scalar, got " + row({1, 2}).fmt_debug(),
          "Marvex:diff:InvalidArgument"}},
        {{row({1, 2}), chars("a")},
         {"diff: invalid argument: diff: order must be a non-negative integer scalar, got " + chars("a").fmt_debug(),
          "Marvex:diff:InvalidArgument"}},
        {{row({1, 2}), Value(1.5), Value(0.0)}, order_int},
        {{row({1, 2}), Value(1.0), Value(0.0)},
         {"diff: invalid argument: diff: dimension must be >= 1", "Marvex:diff:InvalidArgument"}},
        {{row({1, 2}), Value(1.0), Value(1.5)},
         {"diff: invalid argument: diff: dimension must be an integer", "Marvex:diff:InvalidArgument"}},
        {{row({1, 2}), Value(1.0), row({1, 2})},
         {"diff: invalid argument: diff: dimension must be a positive integer scalar, got " + row({1, 2}).fmt_debug(),
          "Marvex:diff:InvalidArgument"}},
        {{str("ab")},
         {"diff: invalid input: diff: unsupported input type " + str("ab").fmt_debug() +
              "; expected numeric, logical, or character data",
          "Marvex:diff:InvalidInput"}},
        // A dimension far beyond the rank never builds a shape list of that length.
        {{row({1, 2}), Value(1.0), Value(1e18)},
         {"diff: invalid argument: diff: dimension 1000000000000000000 exceeds the 64 dimensions an array may have",
          "Marvex:diff:InvalidArgument"}},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(call("diff", c.args)), c.expected);
}

TEST(DiffTest, DimensionBeyondRankWithinLimitPadsShape) {
    auto r = call("diff", {row({1, 2}), Value(1.0), Value(5.0)});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->as<Tensor>().shape, (Shape{1, 2, 1, 1, 0}));
    // Order 0 never looks at the dimension's reach.
    auto same_x = call("diff", {row({1, 2}), Value(0.0), Value(1e18)});
    ASSERT_TRUE(same_x);
    expect_same(*same_x, row({1, 2}), "order 0");
}

TEST(DiffTest, DevicePath) {
    {
        ThreadFakeProvider p;
        const GpuTensorHandle h = p.upload(1, {{1, 2, 4, 8, 16, 32}, {2, 3}}, {2, 3});
        auto r = call("diff", {Value(h)});
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(p.calls, (std::vector<std::string>{"diff_dim #1 1 0"}));
        const GpuTensorHandle& out = r->as<GpuTensorHandle>();
        EXPECT_EQ(p.buffers.at(out.buffer_id).data, (std::vector<double>{1, 4, 16}));
        EXPECT_EQ(out.shape, (Shape{1, 3}));

        // A failing hook: the gathered data is differenced on the host.
        p.calls.clear();
        p.fail_on["diff_dim"] = 0;
        auto host = call("diff", {Value(h), Value(2.0), Value(2.0)});
        ASSERT_TRUE(host) << host.error().message;
        EXPECT_EQ(p.calls, (std::vector<std::string>{"diff_dim #1 2 1"}));
        expect_same(*host, tensor({9, 18}, {2, 1}), "host fallback");

        // Order 0 returns the handle without a provider call.
        p.calls.clear();
        auto same_h = call("diff", {Value(h), Value(0.0)});
        ASSERT_TRUE(same_h);
        EXPECT_TRUE(p.calls.empty());
        EXPECT_EQ(same_h->as<GpuTensorHandle>().buffer_id, 1u);
    }
    // Without a provider the gather fails.
    auto r = call("diff", {Value(GpuTensorHandle{{1, 2}, 0, 77})});
    EXPECT_EQ(failure_of(r), (Failure{"diff: internal failure: diff: gather: no acceleration provider registered",
                                      "Marvex:diff:Internal"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
