// exprnd, normrnd and unifrnd by name: exact samples from the shared stream, sizes, parameter
// kinds and values, errors, and the provider path that advances the host generator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/rng_state.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

namespace gen = builtins::common::rng;

Value number(double x) { return Value(x); }
// The assertion ends just this helper on failure, not the test that called it.
void reset() { ASSERT_TRUE(call("rng", {str("default")})); }
// The temporary lock lives until the end of the full expression, so the word is copied out while
// the lock is held. Tests must not call this while holding the lock themselves.
uint64_t state() { return gen::RngLock().state().state; }
// One-element results come back as a plain number, which is wrapped here so that both kinds can be
// compared alike.
std::vector<double> values_of(const Value& v) {
    return v.kind() == Value::Kind::Num ? std::vector<double>{v.as<double>()} : v.as<Tensor>().data.vec();
}

// The stream is replayed from the same start for each call, so the raw draws u predict every
// sample.
TEST(DistributionTest, SamplesFollowTheSharedStream) {
    reset();
    // These three uniforms are taken first, and the reset after them lets the builtins draw the
    // same ones again.
    const std::vector<double> u = gen::rng_uniform_vec(3, "test").value();
    reset();
    const std::vector<double> e = values_of(call("exprnd", {number(2), number(1), number(3)}).value());
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(e[i], -2 * std::log(u[i]), 1e-14);
    reset();
    // The factor 4 is the interval length 3 - (-1). The comparison is exact, so the order of
    // scaling and shifting matters to the last bit.
    EXPECT_EQ(values_of(call("unifrnd", {number(-1), number(3), number(1), number(3)}).value()),
              (std::vector<double>{u[0] * 4 - 1, u[1] * 4 - 1, u[2] * 4 - 1}));
    // Three samples must take three steps, one for each.
    EXPECT_EQ(state(), gen::rng_jump(gen::kDefaultState, 3));

    // normrnd over three elements takes four steps, like randn.
    reset();
    const std::vector<double> z = values_of(call("randn", {number(1), number(3)}).value());
    reset();
    const std::vector<double> n = values_of(call("normrnd", {number(10), number(2), number(1), number(3)}).value());
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(n[i], z[i] * 2 + 10);
    EXPECT_EQ(state(), gen::rng_jump(gen::kDefaultState, 4));
}

TEST(DistributionTest, ShapesAndParameterKinds) {
    reset();
    EXPECT_EQ(call("exprnd", {number(2)}).value().kind(), Value::Kind::Num);
    // An explicit 1 by 1 size collapses to a number just like no size at all.
    EXPECT_EQ(call("exprnd", {number(2), number(1), number(1)}).value().kind(), Value::Kind::Num);
    EXPECT_EQ(call("exprnd", {number(2), number(3)}).value().as<Tensor>().shape, (Shape{3, 3}));
    // A size vector and a scalar extent may be mixed; [2 3] and 4 join to 2x3x4.
    EXPECT_EQ(call("exprnd", {number(2), Value(make_tensor({2, 3}, {1, 2}).value()), number(4)}).value().as<Tensor>().shape,
              (Shape{2, 3, 4}));
    EXPECT_EQ(call("exprnd", {number(2), Value(make_tensor({}, {0, 0}).value())}).value().as<Tensor>().shape,
              (Shape{0, 0}));
    // NaN passes the check on mu because NaN <= 0 is false, and it then carries through into the
    // sample.
    EXPECT_TRUE(std::isnan(call("exprnd", {number(NAN)}).value().as<double>()));
    EXPECT_TRUE(call("exprnd", {Value(true)}));
    EXPECT_TRUE(call("exprnd", {Value(IntValue::i8(3))}));
    // A sigma of zero is accepted; the refusal starts below zero.
    EXPECT_TRUE(call("normrnd", {number(0), number(0)}));
}

TEST(DistributionTest, ErrorsLeaveTheGeneratorAlone) {
    reset();
    // The 2 by 2 matrix serves as a bad parameter and as a bad size, since it is neither a scalar
    // nor a size vector.
    const Value matrix = Value(make_tensor({1, 2, 3, 4}, {2, 2}).value());
    struct Case {
        std::string name;
        std::vector<Value> args;
        Failure expected;
    };
    const std::vector<Case> cases = {
        {"exprnd", {}, {"exprnd: requires at least one argument (mu)", "Marvex:exprnd:InvalidArgument"}},
        {"normrnd", {number(1)}, {"normrnd: requires at least two arguments (mu, sigma)", "Marvex:normrnd:InvalidArgument"}},
        {"unifrnd", {number(1)}, {"unifrnd: requires at least two arguments (a, b)", "Marvex:unifrnd:InvalidArgument"}},
        {"exprnd", {matrix}, {"exprnd: expected scalar parameter, got " + matrix.fmt_debug(), "Marvex:exprnd:InvalidArgument"}},
        {"exprnd", {number(0)}, {"exprnd: mu must be greater than zero", "Marvex:exprnd:MuMustBePositive"}},
        {"exprnd", {Value(false)}, {"exprnd: mu must be greater than zero", "Marvex:exprnd:MuMustBePositive"}},
        {"normrnd", {number(0), number(-1)}, {"normrnd: sigma must be non-negative", "Marvex:normrnd:SigmaMustBeNonnegative"}},
        {"unifrnd", {number(1), number(1)},
         {"unifrnd: a must be less than b", "Marvex:unifrnd:LowerBoundMustBeLessThanUpperBound"}},
        // Size errors come before parameter values.
        {"exprnd", {number(-1), number(-2)}, {"exprnd: matrix dimensions must be non-negative", std::nullopt}},
        {"exprnd", {number(1), matrix}, {"exprnd: invalid size argument: " + matrix.fmt_debug(), "Marvex:exprnd:InvalidArgument"}},
    };
    for (const Case& c : cases) EXPECT_EQ(failure_of(call(c.name, c.args)), c.expected) << c.expected.message;
    // One check after all the cases is enough: a draw in any of them would have moved the state.
    EXPECT_EQ(state(), gen::kDefaultState);
}

TEST(DistributionTest, ProviderSamplesAdvanceTheHostGenerator) {
    ThreadFakeProvider fake;
    reset();
    // The reset goes through rng, which also passes the new state to the provider, so the log is
    // cleared to leave just the sampling calls.
    fake.calls.clear();
    EXPECT_EQ(call("normrnd", {number(1), number(2), number(1), number(3)}).value().kind(), Value::Kind::GpuTensor);
    // Three normals cost two pairs, hence four steps, although the host drew nothing itself.
    EXPECT_EQ(state(), gen::rng_jump(gen::kDefaultState, 4));
    EXPECT_EQ(call("exprnd", {number(2), number(2)}).value().kind(), Value::Kind::GpuTensor);
    EXPECT_EQ(call("unifrnd", {number(0), number(1), number(3)}).value().kind(), Value::Kind::GpuTensor);
    // The steps add up over the calls: 4 for normrnd, 4 for the 2 by 2 exprnd and 9 for the 3 by 3
    // unifrnd.
    EXPECT_EQ(state(), gen::rng_jump(gen::kDefaultState, 4 + 4 + 9));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"random_normal_scaled 1 2 [1, 3]", "random_exponential 2 [2, 2]",
                                                    "random_uniform_range 0 1 [3, 3]"}));
    // Once the provider declines, the call must still succeed on the host and give a plain number.
    fake.declined = {"random_exponential"};
    EXPECT_EQ(call("exprnd", {number(2)}).value().kind(), Value::Kind::Num);
}

}  // namespace
}  // namespace marvex_runtime::testing
