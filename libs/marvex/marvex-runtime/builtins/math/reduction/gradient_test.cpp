// gradient called by name: output order and counts, spacings, shapes, complex data, errors and
// the device path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/scan_test_values.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

std::vector<std::string> rendered(const BuiltinResult& r) {
    std::vector<std::string> out;
    if (!r) return {"error: " + r.error().message};
    if (const auto* list = r->get_if<OutputList>()) {
        for (const Value& v : list->values) out.push_back(v.fmt_debug());
    } else {
        out.push_back(r->fmt_debug());
    }
    return out;
}

TEST(GradientTest, Values) {
    const Value f = tensor({1, 4, 2, 6, 3, 9}, {2, 3});
    const struct {
        std::vector<Value> args;
        OutputCount count;
        std::vector<Value> expected;
    } cases[] = {
        {{row({1, 4, 9, 16})}, std::nullopt, {row({3, 4, 6, 7})}},
        {{row({1, 4, 9, 16}), Value(2.0)}, std::nullopt, {row({1.5, 2, 3, 3.5})}},
        {{row({1, 4, 9, 16}), Value(-1.0)}, std::nullopt, {row({-3, -4, -6, -7})}},
        {{tensor({1, 4, 9}, {3, 1})}, std::nullopt, {tensor({3, 4, 5}, {3, 1})}},
        {{f}, 2, {tensor({1, 2, 1, 2.5, 1, 3}, {2, 3}), tensor({3, 3, 4, 4, 6, 6}, {2, 3})}},
        {{f}, std::nullopt, {tensor({1, 2, 1, 2.5, 1, 3}, {2, 3})}},
        {{f, Value(2.0), Value(1.0)},
         2,
         {tensor({0.5, 1, 0.5, 1.25, 0.5, 1.5}, {2, 3}), tensor({3, 3, 4, 4, 6, 6}, {2, 3})}},
        {{Value(5.0)}, std::nullopt, {Value(0.0)}},
        {{tensor({1, 2, 3, 4, 5, 7}, {3, 1, 2})},
         3,
         {tensor({0, 0, 0, 0, 0, 0}, {3, 1, 2}), tensor({1, 1, 1, 1, 1.5, 2}, {3, 1, 2}),
          tensor({3, 3, 4, 3, 3, 4}, {3, 1, 2})}},
        {{Value(*make_complex_tensor({{1, 1}, {3, 5}}, {1, 2}))},
         std::nullopt,
         {Value(*make_complex_tensor({{2, 4}, {2, 4}}, {1, 2}))}},
        {{tensor({}, {0, 0})}, std::nullopt, {tensor({}, {0, 0})}},
        {{chars("abc"), str("anything")}, 0, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<std::string> want;
        for (const Value& v : cases[i].expected) want.push_back(v.fmt_debug());
        EXPECT_EQ(rendered(call("gradient", cases[i].args, cases[i].count)), want) << "case " << i;
    }
}

TEST(GradientTest, Errors) {
    const Value f = tensor({1, 2, 3, 4}, {2, 2});
    auto arg = [](std::string detail) {
        return Failure{"gradient: invalid argument: " + detail, "Marvex:gradient:InvalidArgument"};
    };
    const struct {
        std::vector<Value> args;
        OutputCount count;
        Failure expected;
    } cases[] = {
        {{}, std::nullopt, {"expected at least 1 args, got 0", std::nullopt}},
        {{row({1, 2, 3})}, 2, arg("gradient: requested 2 outputs, but input supports at most 1")},
        {{f, Value(1.0), Value(2.0), Value(3.0)},
         std::nullopt,
         arg("gradient: expected 0, 1, or 2 scalar spacing arguments")},
        {{f, row({1, 2, 3})}, std::nullopt, arg("expected scalar tensor, got tensor of size 3")},
        {{f, tensor({}, {0, 0})}, std::nullopt, arg("gradient: empty spacing arguments are not supported")},
        {{f, Value(std::numeric_limits<double>::infinity())}, std::nullopt, arg("gradient: spacing must be finite")},
        {{f, Value(-0.0)}, std::nullopt, arg("gradient: spacing must be nonzero")},
        {{f, Value::complex(1, 1)},
         std::nullopt,
         arg("gradient: only scalar spacings are supported in this implementation")},
        {{chars("ab")},
         std::nullopt,
         {"gradient: invalid input: gradient: unsupported input type " + chars("ab").fmt_debug() +
              "; expected numeric or logical data",
          "Marvex:gradient:InvalidInput"}},
        {{Value(GpuTensorHandle{{1, 3}, 0, 77})},
         std::nullopt,
         {"gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable"}},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(call("gradient", c.args, c.count)), c.expected);
}

TEST(GradientTest, DevicePath) {
    ThreadFakeProvider p;
    const GpuTensorHandle h = p.upload(1, {{1, 4, 2, 6, 3, 9}, {2, 3}}, {2, 3});
    auto r = call("gradient", {Value(h), Value(0.5)}, 2);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(p.calls, (std::vector<std::string>{"gradient_dim #1 1 0.5", "gradient_dim #1 0 0.5"}));
    const std::vector<Value>& outs = r->as<OutputList>().values;
    EXPECT_EQ(p.buffers.at(outs[0].as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{2, 4, 2, 5, 2, 6}));

    // A failure on the second dimension: everything is computed on the host.
    p.calls.clear();
    p.fail_on["gradient_dim"] = 2;
    auto host = call("gradient", {Value(h)}, 2);
    ASSERT_TRUE(host) << host.error().message;
    EXPECT_EQ(p.calls, (std::vector<std::string>{"gradient_dim #1 1 1", "gradient_dim #1 0 1"}));
    EXPECT_EQ(rendered(host), (std::vector<std::string>{tensor({1, 2, 1, 2.5, 1, 3}, {2, 3}).fmt_debug(),
                                                        tensor({3, 3, 4, 4, 6, 6}, {2, 3}).fmt_debug()}));
}

}  // namespace
}  // namespace marvex_runtime::testing
