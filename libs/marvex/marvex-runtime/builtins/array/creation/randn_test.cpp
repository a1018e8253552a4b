// randn by name: Box-Muller pairs from the shared stream, shapes, classes, errors and the device route.
#include <cmath>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/rng_state.hpp"

namespace marvex_runtime::testing::randn_test {
namespace {

namespace rng = builtins::common::rng;

void reset_generator() {
    ASSERT_TRUE(call("rng", {str("default")}));
}
uint64_t generator_state() {
    return rng::RngLock().state().state;
}

// Only log, sqrt, sin and cos may differ in the last bits from another platform library.
void expect_near_values(const Value& v, const std::vector<double>& expected) {
    // The kind is checked before the tensor is read, and the length before the loop indexes the
    // expected values.
    ASSERT_EQ(v.kind(), Value::Kind::Tensor);
    const std::vector<double>& got = v.as<Tensor>().data.vec();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-14) << i;
}

TEST(RandnTest, PairsFollowTheSharedStream) {
    reset_generator();
    // Three values need two pairs: the first pair fills elements one and two, and the second
    // supplies element three.
    expect_near_values(call("randn", {num(1), num(3)}).value(),
                       {1.8179058671554462, -1.1645326621333474, 0.3894756018339297});
    EXPECT_EQ(generator_state(), 0x2169aa9f37ae2971ULL);  // the fourth value was drawn and dropped

    rng::RngState s{.state = 0x3f681078cd61d75bULL};
    // From this state the radius sqrt(-2 ln u) is 37.64, which puts u near 2.2e-308, the smallest
    // normal double. The logarithm therefore stays finite at the bottom end, and the zero angle
    // makes the second value exactly 0.
    EXPECT_EQ(rng::next_normal_pair(s), (std::pair<double, double>{37.64030867387419, 0.0}));
    EXPECT_EQ(s.state, 1u);

    // Complex values take one pair per element; rand continues on the same stream.
    reset_generator();
    const Value z = call("randn", {str("like"), Value(std::complex<double>(1, 2))}).value();
    ASSERT_EQ(z.kind(), Value::Kind::Complex);
    // The first two values of the real test above reappear as the real and imaginary parts.
    EXPECT_NEAR(z.as<std::complex<double>>().real(), 1.8179058671554462, 1e-14);
    EXPECT_NEAR(z.as<std::complex<double>>().imag(), -1.1645326621333474, 1e-14);
    EXPECT_EQ(generator_state(), rng::rng_jump(rng::kDefaultState, 2));

    reset_generator();
    const Value one_single = call("randn", {num(1), str("single")}).value();
    ASSERT_EQ(one_single.kind(), Value::Kind::Tensor);
    // One single value stays a tensor, because the dtype has to travel with it.
    EXPECT_EQ(one_single.as<Tensor>().dtype, NumericDType::F32);
    EXPECT_EQ(one_single.as<Tensor>().data.vec()[0], static_cast<double>(static_cast<float>(1.8179058671554462)))
        << "single rounding";

    // Empty sizes draw nothing.
    reset_generator();
    EXPECT_EQ(call("randn", {num(3), num(0)}).value(), filled({3, 0}, 0));
    EXPECT_EQ(call("randn", {filled({0, 0}, 0)}).value(), filled({0, 0}, 0));
    // This check must come before the next call, which does draw.
    EXPECT_EQ(generator_state(), rng::kDefaultState);
    EXPECT_EQ(call("randn", {str("like"), Value(true)}).value().kind(), Value::Kind::Num);
    const Value b = filled({2, 3}, 0, NumericDType::F32);
    // With "like" given twice the later prototype wins for both shape and class, so the scalar 1
    // leaves no trace.
    const Value like_b = call("randn", {str("like"), num(1), str("like"), b}).value();
    EXPECT_EQ(like_b.as<Tensor>().shape, (Shape{2, 3}));
    EXPECT_EQ(like_b.as<Tensor>().dtype, NumericDType::F32);
}

// Class words differ between builtins: "logical" is valid for randi but is an unknown option here.
constexpr FailureRow kBadInputFailures[] = {
    {"randn(2, 'logical')", R"(2, "logical")", "randn: unrecognised option 'logical'"},
    {"randn('like')", R"("like")", "randn: expected prototype after 'like'"},
    {"randn(-1)", "-1", "randn: matrix dimensions must be non-negative"},
    {"randn(2.5)", "2.5", "randn: dimensions must be integers"},
    {"randn('like', S)", R"("like", struct('a', 1))", "randn: unsupported prototype $(struct('a', 1))"},
};

TEST(RandnTest, BadInput) {
    reset_generator();
    // One reset covers the table, so the state check after it holds for each row.
    expect_failures("randn", kBadInputFailures);
    EXPECT_EQ(generator_state(), rng::kDefaultState);
}

TEST(RandnTest, DeviceDraws) {
    ThreadFakeProvider fake;
    reset_generator();
    fake.calls.clear();
    // A plain size request goes to the device without a prototype, unlike randi.
    EXPECT_EQ(call("randn", {num(2)}).value().kind(), Value::Kind::GpuTensor);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"random_normal [2, 2]"});
    EXPECT_EQ(generator_state(), rng::kDefaultState);
    fake.declined = {"random_normal"};
    EXPECT_EQ(call("randn", {num(2)}).value().kind(), Value::Kind::Tensor);
    // Four elements take two pairs of two draws. No reset is needed first, since the device draw
    // left the host state at its default.
    EXPECT_EQ(generator_state(), rng::rng_jump(rng::kDefaultState, 4));

    const GpuTensorHandle proto = fake.upload(7, HostTensor{{1, 2}, {1, 2}}, {1, 2});
    fake.calls.clear();
    // Only random_normal is declined, so the handle-based hook still answers for a matching shape.
    EXPECT_EQ(call("randn", {str("like"), Value(proto)}).value().kind(), Value::Kind::GpuTensor);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"random_normal_like #7"});
}

}  // namespace
}  // namespace marvex_runtime::testing::randn_test
