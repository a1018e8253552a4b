// eye by name: the identity pattern on every page, classes, prototypes, errors, the device route.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

Failure eye_error(std::string message) {
    return {std::move(message), std::nullopt};
}

// Zeros of the shape with ones at the given storage positions.
Value ones_at(Shape shape, std::vector<size_t> positions) {
    std::vector<double> data(element_count(shape), 0.0);
    for (size_t p : positions) data[p] = 1.0;
    return tensor(std::move(shape), std::move(data));
}
Value logical_ones_at(Shape shape, std::vector<size_t> positions) {
    std::vector<uint8_t> data(element_count(shape), 0);
    for (size_t p : positions) data[p] = 1;
    return logical(std::move(shape), std::move(data));
}

constexpr ValueRow kPatternsClassesAndPrototypesValues[] = {
    {"eye()", "", "1"},
    {"eye(1)", "1", "1"},
    {"eye(1, 1, 1)", "1, 1, 1", "1"},
    {"eye(3)", "3", "[1 0 0; 0 1 0; 0 0 1]"},
    {"eye([3])", "[3]", "[1 0 0; 0 1 0; 0 0 1]"},
    {"eye(0)", "0", "zeros(0, 0)"},
    {"eye([])", "zeros(0, 0)", "zeros(0, 0)"},
    {"eye(zeros(0, 3))", "zeros(0, 3)", "zeros(0, 0)"},
    {"eye(2, [])", "2, zeros(0, 0)", "[1 0; 0 1]"},
    {"eye([], 3)", "zeros(0, 0), 3", "[1 0 0; 0 1 0; 0 0 1]"},
    {"eye(2, [3 4])", "2, [3 4]", "reshape([1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0], 2, 3, 4)"},
    {"eye(3, 2)", "3, 2", "[1 0; 0 1; 0 0]"},
    {"eye(2, 3, 2)", "2, 3, 2", "reshape([1 0 0 1 0 0 1 0 0 1 0 0], 2, 3, 2)"},
    {"eye(2, 3, 0)", "2, 3, 0", "zeros(2, 3, 0)"},
    {"eye(0, 3)", "0, 3", "zeros(0, 3)"},
    {"eye(2, 'logical')", R"(2, "logical")", "[true false; false true]"},
    {"eye(1, 'LOGICAL')", R"(1, "LOGICAL")", "[true]"},
    {"eye(2, 'double', 'logical')", R"(2, "double", 'logical')", "[true false; false true]"},
    {"eye(1, 'like', 3+4i)", R"(1, "like", 3+4i)", "[1+0i]"},
    {"eye(2, 'like', single(5))", R"(2, "like", single([5]))", "[1 0; 0 1]"},
    {"eye(2, 'like', int8(5))", R"(2, "like", int8(5))", "[1 0; 0 1]"},
    {"eye(2, 'like', 'ab')", R"(2, "like", 'ab')", "[1 0; 0 1]"},
    {"eye(2, true)", "2, true", "[true false; false true]"},
    {"eye(true(2, 3))", "repmat(true, 2, 3)", "[true false false; false true false]"},
    {"eye(A 2x3)", "repmat(7, 2, 3)", "[1 0 0; 0 1 0]"},
    {"eye({1, 2; 3, 4})", "{1, 2; 3, 4}", "[1 0; 0 1]"},
};

constexpr FailureRow kPatternsClassesAndPrototypesFailures[] = {
    // Errors: no value that fails the size checks is a prototype.
    {"eye([2 -1])", "[2 -1]", "eye: matrix dimensions must be non-negative"},
    {"eye(2.5)", "2.5", "eye: dimensions must be integers"},
    {"eye(NaN)", "NaN", "eye: dimensions must be finite"},
    {"eye(2, 'single')", R"(2, "single")", "eye: single precision output is not implemented yet"},
    {"eye(2, 'gpuArray')", R"(2, "gpuArray")", "eye: unrecognised option 'gpuarray'"},
    {"eye(1-by-0 char)", "''", "eye: unrecognised option ''"},
    {"eye(2, 'like', A, 'double')", R"(2, "like", zeros(2, 2), "double")", "eye: cannot combine 'like' with 'double'"},
    {"eye(2, 'like', A, 'logical')", R"(2, "like", zeros(2, 2), "logical")",
     "eye: cannot combine 'like' with 'logical'"},
    {"eye(2, 'double', 'like', A)", R"(2, "double", "like", zeros(2, 2))",
     "eye: cannot combine 'like' with other class specifiers"},
    {"eye('like')", R"("like")", "eye: expected prototype after 'like'"},
    {"eye('like', A, 'like', B)", R"("like", zeros(2, 2), "like", zeros(2, 2))",
     "eye: multiple 'like' specifications are not supported"},
    {"eye('like', \"abc\")", R"("like", "abc")", R"(eye: unsupported prototype $("abc"))"},
    {"eye(2, 'like', \"abc\")", R"(2, "like", "abc")", R"(eye: unsupported prototype $("abc"))"},
    {"eye(2, s)", "2, struct('a', 1)", "eye: unsupported prototype $(struct('a', 1))"},
    {"eye(1e6, 1e6)", "1e6, 1e6", "eye: array of size [1000000, 1000000] is too large for memory"},
    {"eye(1e20)", "1e20", "eye: array of size [18446744073709551615, 18446744073709551615] has too many elements"},
};

TEST(EyeTest, PatternsClassesAndPrototypes) {
    std::vector<std::complex<double>> c2 = {1, 0, 0, 1};
    expect_calls("eye", {
                            {"eye(2, 'like', 3+4i)",
                             {num(2), str("like"), Value::complex(3, 4)},
                             Value(make_complex_tensor(c2, {2, 2}).value())},
                        });
    expect_values("eye", kPatternsClassesAndPrototypesValues);
    expect_failures("eye", kPatternsClassesAndPrototypesFailures);
    EXPECT_EQ(builtin_of(call("eye", {num(2.5)})), std::nullopt);
}

TEST(EyeTest, DeviceRoutesInOrder) {
    ThreadFakeProvider provider;
    const Value g(provider.upload(1, {std::vector<double>(9, 2.0), {3, 3}, false}, {3, 3}));
    auto like = call("eye", {str("like"), g});
    ASSERT_TRUE(like && like->is<GpuTensorHandle>());
    auto sized = call("eye", {num(2), str("like"), g});
    ASSERT_TRUE(sized && sized->is<GpuTensorHandle>());
    EXPECT_EQ(provider.buffers.at(sized->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"eye_like #1", "eye [2, 2]"}));

    // The hook declines: the host identity (a tensor even for one element) is uploaded.
    provider.calls.clear();
    provider.declined = {"eye"};
    auto uploaded = call("eye", {num(1), str("like"), g});
    ASSERT_TRUE(uploaded && uploaded->is<GpuTensorHandle>());
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"eye [1, 1]", "upload [1, 1]"}));

    // Both decline: the prototype is gathered and the identity built in its host class.
    provider.calls.clear();
    provider.declined = {"eye", "eye_like", "upload"};
    EXPECT_EQ(*call("eye", {num(2), str("like"), g}), ones_at({2, 2}, {0, 3}));
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"eye [2, 2]", "upload [2, 2]"}));
    const Value logical_g(provider.upload(2, {{1, 0, 0, 1}, {2, 2}, false}, {2, 2}));
    set_handle_logical(logical_g.as<GpuTensorHandle>(), true);
    auto from_logical = call("eye", {num(2), str("like"), logical_g});
    EXPECT_EQ(*from_logical, logical_ones_at({2, 2}, {0, 3})) << from_logical->fmt_debug();
    set_handle_logical(logical_g.as<GpuTensorHandle>(), false);
}

TEST(EyeTest, DevicePrototypeWithoutProvider) {
    const Value g(GpuTensorHandle{{3, 3}, 0, 4});
    EXPECT_EQ(failure_of(call("eye", {str("like"), g})), eye_error("eye: gather: no acceleration provider registered"));
}

}  // namespace
}  // namespace marvex_runtime::testing
