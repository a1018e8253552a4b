// The generator record and rand by name: exact sequences, shapes, classes, errors and the device route.
#include <cmath>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/rng_state.hpp"

namespace marvex_runtime::testing {
namespace {

namespace rng = builtins::common::rng;

// Puts the shared generator back to its default state through the rng builtin. The tests run on
// one process generator, so each known sequence has to start with this. ASSERT_TRUE needs a
// function returning void and ends just this helper when it fails.
void reset_generator() {
    ASSERT_TRUE(call("rng", {str("default")}));
}
// The temporary lock lives to the end of the full expression, so the state is copied out while the
// lock is still held.
uint64_t generator_state() {
    return rng::RngLock().state().state;
}
// Draws n values through the bulk path and moves the shared generator by n. A failed draw surfaces
// through value().
std::vector<double> draws(uint64_t n) {
    return rng::rng_uniform_vec(n, "test").value();
}

// The first three values after a reset, compared exactly as doubles. A change to the generator's
// step, its default state or its conversion to double shows up here.
const std::vector<double> kFirst = {0.09725109552516364, 0.9093243723927656, 0.8496039490099541};

// Checks that four ways of moving through the sequence agree: bulk draws, single steps, rng_jump
// on a bare state and rng_advance on the shared generator.
TEST(RngStateTest, StepBulkDrawAndJumpAgree) {
    reset_generator();
    EXPECT_EQ(draws(3), kFirst);
    reset_generator();
    // Asking for nothing gives an empty vector and leaves the state alone.
    EXPECT_TRUE(draws(0).empty());
    EXPECT_EQ(generator_state(), rng::kDefaultState);
    for (uint64_t n : {0ULL, 1ULL, 3ULL, 1000ULL, 65537ULL}) {
        reset_generator();
        (void)draws(n);
        // The state after n real draws is the reference for the jump and for the advance,
        // including n = 0, where neither may move it.
        const uint64_t stepped = generator_state();
        EXPECT_EQ(rng::rng_jump(rng::kDefaultState, n), stepped) << n;
        reset_generator();
        ASSERT_TRUE(rng::rng_advance(n, "test"));
        EXPECT_EQ(generator_state(), stepped) << n;
    }
    // Bulk draws of every length agree with single steps, also past the interleaved lanes.
    for (uint64_t n : {1ULL, 7ULL, 8ULL, 9ULL, 1003ULL}) {
        // A fresh record has to start at the state that a reset restores, otherwise the comparison
        // with the bulk draws fails at the first value.
        rng::RngState single;
        std::vector<double> stepped(n);
        for (double& x : stepped) x = rng::rng_next_uniform(single);
        reset_generator();
        EXPECT_EQ(draws(n), stepped) << n;
        EXPECT_EQ(generator_state(), single.state) << n;
    }
    reset_generator();
    // Skipping two values has to make the third known value the next one drawn.
    ASSERT_TRUE(rng::rng_advance(2, "test"));
    EXPECT_EQ(draws(1), std::vector<double>{kFirst[2]});
}

// Works backwards from chosen next states to the two ends of the output range, which random
// sampling would hardly ever hit.
TEST(RngStateTest, ValuesStayInTheHalfOpenInterval) {
    // The state whose next state is 0 (the step's inverse) gives exactly 0.
    uint64_t inverse = rng::kMultiplier;  // Newton: each round doubles the correct low bits
    // An odd number is its own inverse modulo 8, so the start value is right in 3 bits. The rounds
    // raise that to 6, 12, 24, 48 and 96, past the 64 needed, and a further round changes nothing.
    for (int i = 0; i < 6; ++i) inverse *= 2 - rng::kMultiplier * inverse;
    // Solves state * kMultiplier + kIncrement = 0 for the state; the unsigned arithmetic wraps
    // modulo 2^64 as the step does.
    rng::RngState s{.state = (0 - rng::kIncrement) * inverse};
    EXPECT_EQ(rng::rng_next_uniform(s), 0.0);
    s.state = (~0ULL - rng::kIncrement) * inverse;  // next state all ones: the largest value
    // This is the largest double below 1, so the top of the range stays short of 1 itself.
    EXPECT_EQ(rng::rng_next_uniform(s), 1.0 - 0x1p-53);
}

// Ties the builtin to the raw sequence: how many draws a call takes, and in which order they land
// in the result.
TEST(RandTest, SequencesFollowTheGenerator) {
    reset_generator();
    EXPECT_EQ(call("rand", {}).value(), num(kFirst[0]));
    // There is no reset in between: the scalar took the first value, so this row takes the second
    // and third.
    EXPECT_EQ(call("rand", {num(1), num(2)}).value(), row({kFirst[1], kFirst[2]}));

    reset_generator();
    // Size 2 means 2-by-2, so four complex elements need eight draws. The prototype's own value
    // 1+2i must not matter.
    const Value z = call("rand", {num(2), str("like"), Value(std::complex<double>(1, 2))}).value();
    reset_generator();
    const std::vector<double> eight = draws(8);
    ASSERT_EQ(z.kind(), Value::Kind::ComplexTensor);
    const auto& zt = z.as<ComplexTensor>();
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(zt.data[k], std::complex<double>(eight[2 * k], eight[2 * k + 1])) << k;
    }
    reset_generator();
    // Without sizes the scalar prototype gives one element, which has to come back as a complex
    // scalar and not as a tensor.
    EXPECT_EQ(call("rand", {str("like"), Value(std::complex<double>(0, 1))}).value(),
              Value(std::complex<double>(kFirst[0], kFirst[1])));

    reset_generator();
    const Value single = call("rand", {num(1), num(3), str("single")}).value();
    std::vector<double> rounded = kFirst;
    // The assignment narrows to float and widens again, which is the form in which a single tensor
    // stores its values.
    for (double& x : rounded) x = static_cast<float>(x);
    EXPECT_EQ(single, tensor({1, 3}, rounded, NumericDType::F32));
    reset_generator();
    // One single element is returned as a plain number holding the rounded value.
    EXPECT_EQ(call("rand", {str("single")}).value(), num(static_cast<float>(kFirst[0])));
}

// Handles the results these cases can give: a number counts as 1-by-1, and anything that is
// neither that nor a complex tensor is read as a real tensor.
Shape shape_of(const Value& v) {
    if (v.kind() == Value::Kind::Num) return {1, 1};
    if (v.kind() == Value::Kind::ComplexTensor) return v.as<ComplexTensor>().shape;
    return v.as<Tensor>().shape;
}

TEST(RandTest, ShapesAndClasses) {
    const Value a22 = filled({2, 2}, 3);
    const Value single23 = filled({2, 3}, 0, NumericDType::F32);
    struct Case {
        std::string label;
        std::vector<Value> args;
        Shape shape;
        NumericDType dtype;
    };
    // The mixed cases fix the precedence: of two class words the last one counts, and a class word
    // after a prototype overrides the prototype's class but not the explicit size.
    const std::vector<Case> cases = {
        {"rand(3)", {num(3)}, {3, 3}, NumericDType::F64},
        {"rand(2, 3, 4)", {num(2), num(3), num(4)}, {2, 3, 4}, NumericDType::F64},
        {"rand([2 3])", {row({2, 3})}, {2, 3}, NumericDType::F64},
        {"rand(0)", {num(0)}, {0, 0}, NumericDType::F64},
        {"rand([])", {filled({0, 0}, 0)}, {0, 0}, NumericDType::F64},
        {"rand(2, 'double', 'single')", {num(2), str("double"), str("single")}, {2, 2}, NumericDType::F32},
        {"rand(2, 'like', S, 'double')", {num(2), str("like"), single23, str("double")}, {2, 2}, NumericDType::F64},
        {"rand('like', S)", {str("like"), single23}, {2, 3}, NumericDType::F32},
        {"rand(4, 'like', S)", {num(4), str("like"), single23}, {4, 4}, NumericDType::F32},
        {"rand(A)", {a22}, {2, 2}, NumericDType::F64},
        {"rand(logical A)", {logical_filled({2, 2}, true)}, {2, 2}, NumericDType::F64},
        {"rand('GPUARRAY')", {str("GPUARRAY")}, {1, 1}, NumericDType::F64},
    };
    for (const Case& c : cases) {
        BuiltinResult r = call("rand", c.args);
        // A fatal check, because the result is dereferenced right after it.
        ASSERT_TRUE(r) << c.label << ": " << r.error().message;
        EXPECT_EQ(shape_of(*r), c.shape) << c.label;
        // A scalar has no dtype to compare, so for a case such as rand('GPUARRAY') just the shape
        // is checked.
        if (r->kind() == Value::Kind::Tensor) {
            EXPECT_EQ(r->as<Tensor>().dtype, c.dtype) << c.label;
            for (double x : r->as<Tensor>().data.vec()) EXPECT_TRUE(x >= 0 && x < 1) << c.label;
        }
    }
}

// Each row holds a label, the arguments as text and the expected message. The 'Like' row shows
// that the keyword is recognised in mixed case while the message spells it in lower case.
constexpr FailureRow kErrorsLeaveTheGeneratorAloneFailures[] = {
    {"rand(2, 'foo')", R"(2, "foo")", "rand: unrecognised option 'foo'"},
    {"rand(2, 'Like')", R"(2, "Like")", "rand: expected prototype after 'like'"},
    {"rand('like', \"abc\")", R"("like", "abc")", R"(rand: unsupported prototype String("abc"))"},
    {"rand(-1)", "-1", "rand: matrix dimensions must be non-negative"},
};

TEST(RandTest, ErrorsLeaveTheGeneratorAlone) {
    reset_generator();
    expect_failures("rand", kErrorsLeaveTheGeneratorAloneFailures);
    // The state is read after all failing calls together, so one draw in any of them would show.
    EXPECT_EQ(generator_state(), rng::kDefaultState);
    EXPECT_EQ(builtin_of(call("rand", {str("bogus")})), "rand");
}

// Follows the device route step by step through the fake's call list, with more operations
// declined at each stage.
TEST(RandTest, DeviceDrawsAdvanceTheHostGenerator) {
    reset_generator();
    {
        ThreadFakeProvider fake;
        const Value v = call("rand", {num(2), num(3)}).value();
        ASSERT_EQ(v.kind(), Value::Kind::GpuTensor);
        EXPECT_EQ(fake.calls, std::vector<std::string>{"random_uniform [2, 3]"});
        // Six elements on the device have to count as six host draws.
        EXPECT_EQ(generator_state(), rng::rng_jump(rng::kDefaultState, 6));

        // Single asked of a double provider stays on the host without a call.
        fake.calls.clear();
        EXPECT_EQ(call("rand", {num(2), str("single")}).value().kind(), Value::Kind::Tensor);
        EXPECT_TRUE(fake.calls.empty());

        // A device prototype of the same shape: the like hook; declined, host draws are uploaded.
        const GpuTensorHandle proto = fake.upload(7, HostTensor{{1, 2, 3, 4}, {2, 2}}, {2, 2});
        // The list is emptied so that it holds just the calls made by the rand call that follows.
        fake.calls.clear();
        (void)call("rand", {str("like"), Value(proto)}).value();
        EXPECT_EQ(fake.calls, std::vector<std::string>{"random_uniform_like #7"});
        fake.declined = {"random_uniform", "random_uniform_like"};
        reset_generator();
        fake.calls.clear();
        const Value up = call("rand", {str("like"), Value(proto)}).value();
        // After the like hook declines, the plain random_uniform hook is not tried; the next call
        // is already the upload.
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"random_uniform_like #7", "upload [2, 2]"}));
        const std::vector<double> uploaded = fake.buffers.at(up.as<GpuTensorHandle>().buffer_id).data;
        reset_generator();
        // The uploaded buffer has to hold the first four host values, in order and without
        // rounding.
        EXPECT_EQ(uploaded, draws(4));
        // Without uploads either, the gathered prototype's host class.
        fake.declined.insert("upload");
        EXPECT_EQ(call("rand", {str("like"), Value(proto)}).value().kind(), Value::Kind::Tensor);
    }
    reset_generator();
    // The fake's scope has ended, so the same call gives a host number again.
    EXPECT_EQ(call("rand", {}).value(), num(kFirst[0]));
}

}  // namespace
}  // namespace marvex_runtime::testing
