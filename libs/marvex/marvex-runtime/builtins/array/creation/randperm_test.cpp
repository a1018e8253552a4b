// randperm by name: the stopped forward shuffle, its sparse form for k far below n, sizes,
// options, prototypes, errors and the device route.
#include <cmath>
#include <set>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/rng_state.hpp"

namespace marvex_runtime::testing::randperm_test {
namespace {

namespace rng = builtins::common::rng;

// ASSERT_TRUE ends only this helper when it fails; the calling test carries on.
void reset_generator() {
    ASSERT_TRUE(call("rng", {str("default")}));
}
// The temporary RngLock lasts until the return expression is finished, so the state is copied out
// while it exists and it is gone before the test makes its next call.
uint64_t generator_state() {
    return rng::RngLock().state().state;
}

// The shuffle written plainly, over all n values.
std::vector<double> reference(uint64_t n, uint64_t k) {
    // Memory and time follow n here, so the huge populations further down are checked by other
    // means.
    std::vector<double> a(n);
    for (uint64_t i = 0; i < n; ++i) a[i] = static_cast<double>(i + 1);
    // As in the builtin, k = 0 asks for no draws; otherwise the generator states compared by the
    // test could differ.
    const std::vector<double> u = k ? rng::rng_uniform_vec(k, "test").value() : std::vector<double>{};
    for (uint64_t i = 0; i < k; ++i) {
        const uint64_t e = n - i;
        const uint64_t j = std::min(static_cast<uint64_t>(static_cast<double>(e) * u[i]), e - 1);
        std::swap(a[i], a[i + j]);
    }
    a.resize(k);
    return a;
}

// Runs the reference and the builtin from the same reset generator and compares both the values
// and the state left behind, which also catches a draw too many or too few.
TEST(RandpermTest, ForwardShuffleDenseAndSparse) {
    // Small k against large n takes the sparse path; both must match the plain shuffle.
    for (auto [n, k] : std::vector<std::pair<uint64_t, uint64_t>>{{10, 10}, {10, 3}, {1000, 5}, {1000, 999}, {50, 0}}) {
        reset_generator();
        const std::vector<double> expected = reference(n, k);
        const uint64_t after = generator_state();
        reset_generator();
        const Value got = call("randperm", {num(static_cast<double>(n)), num(static_cast<double>(k))}).value();
        // A single selected value comes back as a number and not a tensor. None of the present
        // pairs has k = 1, but one could be added without changing this line.
        const std::vector<double> values =
            got.kind() == Value::Kind::Num ? std::vector<double>{got.as<double>()} : got.as<Tensor>().data.vec();
        EXPECT_EQ(values, expected) << n << " " << k;
        EXPECT_EQ(generator_state(), after) << n << " " << k;
    }
    reset_generator();
    const Value all = call("randperm", {num(6)}).value();
    const std::vector<double>& v = all.as<Tensor>().data.vec();
    EXPECT_EQ(std::set<double>(v.begin(), v.end()), (std::set<double>{1, 2, 3, 4, 5, 6}));

    // 2^53 values, one drawn, in O(k) memory; distinct values when several are drawn.
    reset_generator();
    const Value huge = call("randperm", {num(std::ldexp(1.0, 53)), num(1)}).value();
    ASSERT_EQ(huge.kind(), Value::Kind::Num);
    // With nothing displaced yet, the value at position j is j + 1, so the result is the first
    // draw times 2^53, cut to an integer, plus 1. The literal is the draw expected right after a
    // reset.
    EXPECT_EQ(huge.as<double>(), std::floor(std::ldexp(1.0, 53) * 0.09725109552516364) + 1);
    // Continues from the state the previous call left; only distinctness is checked, so no reset
    // is needed.
    const Value ten = call("randperm", {num(std::ldexp(1.0, 40)), num(10)}).value();
    const std::vector<double>& t = ten.as<Tensor>().data.vec();
    EXPECT_EQ(std::set<double>(t.begin(), t.end()).size(), 10u);
    // Zero elements keep the row shape 1-by-0, because only a one-element tensor is turned into a
    // number.
    EXPECT_EQ(call("randperm", {num(0)}).value(), filled({1, 0}, 0));
}

// Each row holds a readable call, its arguments and the expected message. Where $(...) appears,
// the builtin appends the debug text of that value. The "INT8" row also shows that option words
// are reported in lower case.
constexpr FailureRow kOptionsAndErrorsFailures[] = {
    {"randperm()", "", "randperm: requires at least one input argument"},
    {"randperm(3, 4)", "3, 4", "randperm: K must satisfy 0 <= K <= N"},
    {"randperm(2^53 + 2)", "9007199254740994.0", "randperm: values larger than 2^53 are not supported"},
    {"randperm(-1)", "-1", "randperm: N must be a non-negative integer (and <= 2^53)"},
    {"randperm(4, 1.5)", "4, 1.5", "randperm: K must be a non-negative integer (and <= N)"},
    {"randperm([1 2])", "[1 2]", "randperm: size arguments must be scalar"},
    {"randperm({3})", "{3}", "randperm: size arguments must be numeric scalars, got $({3})"},
    {"randperm(4, 1, 2)", "4, 1, 2", "randperm: too many input arguments"},
    {"randperm(4, 'like')", R"(4, "like")", "randperm: expected prototype after 'like'"},
    {"randperm(4, 'like', 1, 'like', 1)", R"(4, "like", 1, "like", 1)",
     "randperm: duplicate 'like' prototype specified"},
    {"randperm(4, 'like', 1, 'double')", R"(4, "like", 1, "double")",
     "randperm: cannot combine 'double' with a 'like' prototype"},
    {"randperm(4, 'single')", R"(4, "single")", "randperm: single precision output is not implemented yet"},
    {"randperm(4, 'int8')", R"(4, "INT8")", "randperm: unrecognised option 'int8'"},
    {"randperm(4, 'like', 1i)", R"(4, "like", 0+1i)", "randperm: complex prototypes are not supported"},
    {"randperm(4, 'like', true)", R"(4, "like", true)", "randperm: prototypes must be numeric"},
    {"randperm(4, 'like', L)", R"(4, "like", repmat(true, 1, 2))",
     "randperm: logical prototypes cannot represent permutation values (requires numeric output)"},
    {"randperm(4, 'like', {1})", R"(4, "like", {1})", "randperm: cell prototypes are not supported"},
    {"randperm(4, 'like', S)", R"(4, "like", struct('a', 1))", "randperm: unsupported prototype $(struct('a', 1))"},
};

// The accepted calls place K after a class word, after a prototype and after both, and pass sizes
// as an integer value and a 1-by-1 tensor. Each must yield a 1-by-2 row.
TEST(RandpermTest, OptionsAndErrors) {
    reset_generator();
    for (const std::vector<Value>& args :
         std::vector<std::vector<Value>>{{num(4), str("double"), num(2)},
                                         {num(4), str("like"), num(1), num(2)},
                                         {num(4), str("double"), str("like"), Value(IntValue::i8(1)), num(2)},
                                         {Value(IntValue::u16(4)), filled({1, 1}, 2)}}) {
        BuiltinResult r = call("randperm", args);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->as<Tensor>().shape, (Shape{1, 2}));
    }
    reset_generator();
    expect_failures("randperm", kOptionsAndErrorsFailures);
    // Every rejected call must fail before its first draw, so the generator still has its default
    // state.
    EXPECT_EQ(generator_state(), rng::kDefaultState);
}

// Walks down the three routes of the device path by making the fake provider decline one more
// operation each time.
TEST(RandpermTest, DevicePrototypes) {
    ThreadFakeProvider fake;
    const GpuTensorHandle proto = fake.upload(7, HostTensor{{1}, {1, 1}}, {1, 1});
    reset_generator();
    // Drops the record of the prototype's own upload so that only calls made by the builtin are
    // compared.
    fake.calls.clear();
    EXPECT_EQ(call("randperm", {num(5), num(3), str("like"), Value(proto)}).value().kind(), Value::Kind::GpuTensor);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"random_permutation_like #7 5 3"});
    // The provider made the permutation, so the host generator must not have moved.
    EXPECT_EQ(generator_state(), rng::kDefaultState);
    fake.declined = {"random_permutation_like"};
    fake.calls.clear();
    EXPECT_EQ(call("randperm", {num(5), str("like"), Value(proto)}).value().kind(), Value::Kind::GpuTensor);
    // The hook is asked first and then the host row is uploaded. Its last number is 5 because K
    // was left out and defaults to N.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"random_permutation_like #7 5 5", "upload [1, 5]"}));
    fake.declined.insert("upload");
    // With the upload declined as well, the host value is returned, and its single element arrives
    // as a number.
    EXPECT_EQ(call("randperm", {num(5), num(1), str("like"), Value(proto)}).value().kind(), Value::Kind::Num);
}

}  // namespace
}  // namespace marvex_runtime::testing::randperm_test
