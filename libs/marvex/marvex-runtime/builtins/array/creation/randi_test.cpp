// randi by name: the integer mapping, bounds, sizes, classes, prototypes, errors and the device route.
#include <cmath>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/rng_state.hpp"

namespace marvex_runtime::testing::randi_test {
namespace {

namespace rng = builtins::common::rng;

// The seed goes through the "rng" builtin by name, as a user call would. ASSERT_TRUE in a void
// helper returns from the helper only, so a failed reset is reported but the calling test still
// runs on.
void reset_generator() {
    ASSERT_TRUE(call("rng", {str("default")}));
}
// The temporary RngLock lives until the end of the return expression, so the state word is copied
// out before the lock object goes away and later calls find it free.
uint64_t generator_state() {
    return rng::RngLock().state().state;
}

TEST(RandiTest, EachElementIsOneScaledDraw) {
    // Draws 0.0973, 0.9093, 0.8496 of the default stream.
    reset_generator();
    // A draw u maps to lower + floor(u * width). With width 10 the three draws give floor(0.973) +
    // 1 = 1, floor(9.093) + 1 = 10 and floor(8.496) + 1 = 9.
    EXPECT_EQ(call("randi", {num(10), num(1), num(3)}).value(), row({1, 10, 9}));
    reset_generator();
    // Both ends count, so -5 to 5 has width 11: the offsets are 1, 10 and 9, giving -4, 5 and 4.
    EXPECT_EQ(call("randi", {row({-5, 5}), num(1), num(3)}).value(), row({-4, 5, 4}));
    reset_generator();
    // With no size the result is a plain scalar, taken from the first draw alone.
    EXPECT_EQ(call("randi", {num(10)}).value(), num(1));
    reset_generator();
    // Width 2 turns the same draws into offsets 0, 1 and 1, stored as a logical array.
    EXPECT_EQ(call("randi", {row({0, 1}), num(1), num(3), str("logical")}).value(), logical({1, 3}, {0, 1, 1}));

    // A one-value range, empty outputs and device-free gathers draw nothing.
    reset_generator();
    EXPECT_EQ(call("randi", {row({4, 4}), num(2)}).value(), filled({2, 2}, 4));
    EXPECT_EQ(call("randi", {num(9), num(0)}).value(), filled({0, 0}, 0));
    EXPECT_EQ(call("randi", {row({1, 1}), num(1), str("logical")}).value(), logical({1, 1}, {1}));
    // The three calls above share one reset, so a draw by one of them would show up here.
    EXPECT_EQ(generator_state(), rng::kDefaultState);

    // The widest range: the largest draw stays below the upper bound.
    const double top = std::ldexp(1.0, 53);
    // The range 1 to 2^53 holds exactly 2^53 integers and is accepted, while [0 2^53] in the
    // failure table holds one more and is refused.
    const Value wide = call("randi", {row({1, top}), num(1), num(100)}).value();
    for (double x : wide.as<Tensor>().data.vec()) EXPECT_TRUE(x >= 1 && x <= top);
}

TEST(RandiTest, ShapesClassesAndPrototypes) {
    const Value a23 = filled({2, 3}, 0);
    struct Case {
        std::string label;
        std::vector<Value> args;
        Shape shape;
        Value::Kind kind;
    };
    // A numeric row such as [2 3] is read as sizes, but a 2 by 3 matrix is a prototype that lends
    // its shape. An explicit size beats the shape of a 'like' prototype, as in the row that gives
    // 2 by 2. The last row passes "DOUBLE" in capitals to show that class words ignore case.
    const std::vector<Case> cases = {
        {"randi(9, 2, 3)", {num(9), num(2), num(3)}, {2, 3}, Value::Kind::Tensor},
        {"randi(9, [2 3])", {num(9), row({2, 3})}, {2, 3}, Value::Kind::Tensor},
        {"randi(9, 3)", {num(9), num(3)}, {3, 3}, Value::Kind::Tensor},
        {"randi(9, A)", {num(9), a23}, {2, 3}, Value::Kind::Tensor},
        {"randi(1, logical A)", {num(1), logical_filled({1, 2}, true)}, {1, 2}, Value::Kind::LogicalArray},
        {"randi(9, 'like', A)", {num(9), str("like"), a23}, {2, 3}, Value::Kind::Tensor},
        {"randi(9, 2, 'like', A)", {num(9), num(2), str("like"), a23}, {2, 2}, Value::Kind::Tensor},
        {"randi(1, 'like', true)", {num(1), str("like"), Value(true)}, {1, 1}, Value::Kind::LogicalArray},
        {"randi(9, 'like', 'ab')", {num(9), str("like"), chars("ab")}, {1, 2}, Value::Kind::Tensor},
        {"randi(int8(9), 2)", {Value(IntValue::i8(9)), num(2)}, {2, 2}, Value::Kind::Tensor},
        {"randi(9, 2, 'double')", {num(9), num(2), str("DOUBLE")}, {2, 2}, Value::Kind::Tensor},
    };
    for (const Case& c : cases) {
        BuiltinResult r = call("randi", c.args);
        // The check has to stop the test here, because the lines below dereference the result.
        ASSERT_TRUE(r) << c.label << ": " << r.error().message;
        EXPECT_EQ(r->kind(), c.kind) << c.label;
        // The rows expect only Tensor or LogicalArray, so whatever is not a Tensor is read as a
        // LogicalArray. A row with another kind needs its own branch here.
        const Shape shape = r->kind() == Value::Kind::Tensor ? r->as<Tensor>().shape : r->as<LogicalArray>().shape;
        EXPECT_EQ(shape, c.shape) << c.label;
    }
}

// Each row holds a label, the argument list as source text and the expected message. The messages
// differ in how they quote input: the bound "Ab" keeps its capitals, while the class "INT8" is
// reported in lower case.
constexpr FailureRow kBadInputLeavesTheGeneratorAloneFailures[] = {
    {"randi()", "", "randi: requires at least one input argument"},
    {"randi(NaN)", "NaN", "randi: bounds must be finite"},
    {"randi(2.5)", "2.5", "randi: bounds must be integers"},
    {"randi(0)", "0", "randi: upper bound must be >= 1"},
    {"randi([5 1])", "[5 1]", "randi: lower bound must be <= upper bound"},
    {"randi([0 2^53])", "[0 9007199254740992.0]", "randi: range width exceeds RNG precision (2^53)"},
    {"randi([])", "zeros(0, 0)", "randi: empty bound vector is not allowed"},
    {"randi([1 2 3])", "[1 2 3]", "randi: bound vector must contain exactly two elements"},
    {"randi(true)", "true", "randi: bounds must be numeric scalars or vectors"},
    {"randi(\"Ab\")", R"("Ab")", "randi: unexpected option 'Ab' in first argument"},
    {"randi('ab')", "'ab'", "randi: string bounds are not supported"},
    {"randi(1i)", "0+1i", "randi: complex bounds are not supported"},
    {"randi(9, 'foo')", R"(9, "foo")", "randi: unrecognised option 'foo'"},
    {"randi(9, '')", R"(9, "")", "randi: unrecognised option ''"},
    {"randi(9, 'single')", R"(9, "single")", "randi: single precision output is not implemented yet"},
    {"randi(9, 'int8')", R"(9, "INT8")", "randi: output class 'int8' is not implemented yet"},
    {"randi(9, 'logical', 'like', A)", R"(9, "logical", "like", 1)", "randi: cannot combine 'like' with 'logical'"},
    {"randi(9, 'like', A, 'double')", R"(9, "like", 1, "double")", "randi: cannot combine 'like' with 'double'"},
    {"randi(9, 'like', A, 'like', A)", R"(9, "like", 1, "like", 1)",
     "randi: multiple 'like' specifications are not supported"},
    {"randi(9, 'like')", R"(9, "like")", "randi: expected prototype after 'like'"},
    {"randi(9, -1)", "9, -1", "randi: matrix dimensions must be non-negative"},
    {"randi(9, 'logical')", R"(9, "logical")",
     "randi: logical output requires bounds contained within the inclusive range [0, 1]"},
    {"randi(9, 'like', Z)", R"(9, "like", repmat(1+1i, 1, 2))",
     "randi: complex prototypes are not supported; expected real-valued arrays"},
    {"randi(9, 'like', {1})", R"(9, "like", {1})", "randi: cell prototypes are not supported"},
    {"randi(9, 'like', S)", R"(9, "like", struct('a', 1))", "randi: unsupported prototype $(struct('a', 1))"},
};

TEST(RandiTest, BadInputLeavesTheGeneratorAlone) {
    reset_generator();
    // The generator is reset once for the whole table, so the check after it catches a draw made
    // by whichever row failed too late.
    expect_failures("randi", kBadInputLeavesTheGeneratorAloneFailures);
    EXPECT_EQ(generator_state(), rng::kDefaultState);
    EXPECT_EQ(builtin_of(call("randi", {num(0)})), "randi");
}

TEST(RandiTest, DevicePrototypes) {
    ThreadFakeProvider fake;
    // The handle gets buffer id 7, which the call log prints as #7.
    const GpuTensorHandle proto = fake.upload(7, HostTensor{{1, 2, 3, 4}, {2, 2}}, {2, 2});
    reset_generator();
    // Clearing the log drops what the setup recorded, so the comparison below sees the randi calls
    // alone.
    fake.calls.clear();
    // With no size the output takes the prototype's shape, which selects the hook that receives
    // the handle. The next call asks for 1 by 3 instead and so goes to the hook that takes bounds
    // and a shape.
    EXPECT_EQ(call("randi", {row({3, 9}), str("like"), Value(proto)}).value().kind(), Value::Kind::GpuTensor);
    EXPECT_EQ(call("randi", {num(9), num(1), num(3), str("like"), Value(proto)}).value().kind(),
              Value::Kind::GpuTensor);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"random_integer_like #7 3 9", "random_integer_range 1 9 [1, 3]"}));
    EXPECT_EQ(generator_state(), rng::kDefaultState);  // device draws leave the host stream alone

    // Declined: host values uploaded; without uploads, the host values themselves.
    fake.declined = {"random_integer_like"};
    fake.calls.clear();
    // The host stream is still at its default state here, so these values are the first four
    // draws.
    const Value up = call("randi", {num(10), str("like"), Value(proto)}).value();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"random_integer_like #7 1 10", "upload [2, 2]"}));
    reset_generator();
    // Bounds and a size without a device prototype give a host tensor even while the fake provider
    // exists. After the reset it replays the same four draws, so it serves as the reference for
    // the uploaded buffer.
    const Value host = call("randi", {num(10), num(2)}).value();
    EXPECT_EQ(fake.buffers.at(up.as<GpuTensorHandle>().buffer_id).data, host.as<Tensor>().data.vec());
    fake.declined.insert("upload");
    // The reference call used up four draws, so the stream has to be rewound before the values can
    // match again.
    reset_generator();
    EXPECT_EQ(call("randi", {num(10), str("like"), Value(proto)}).value(), host);
}

}  // namespace
}  // namespace marvex_runtime::testing::randi_test
