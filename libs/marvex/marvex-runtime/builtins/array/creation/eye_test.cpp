// eye by name: the identity pattern on every page, classes, prototypes, errors, the device route.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

Failure eye_error(std::string message) { return {std::move(message), std::nullopt}; }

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

TEST(EyeTest, PatternsClassesAndPrototypes) {
    const Value s = a_struct();
    const Value a = filled({2, 2}, 0);
    const Value nan = num(std::numeric_limits<double>::quiet_NaN());
    std::vector<std::complex<double>> c2 = {1, 0, 0, 1};
    expect_calls("eye", {
        {"eye()", {}, num(1)},
        {"eye(1)", {num(1)}, num(1)},
        {"eye(1, 1, 1)", {num(1), num(1), num(1)}, num(1)},
        {"eye(3)", {num(3)}, ones_at({3, 3}, {0, 4, 8})},
        {"eye([3])", {row({3})}, ones_at({3, 3}, {0, 4, 8})},
        {"eye(0)", {num(0)}, filled({0, 0}, 0)},
        {"eye([])", {filled({0, 0}, 0)}, filled({0, 0}, 0)},
        {"eye(zeros(0, 3))", {filled({0, 3}, 0)}, filled({0, 0}, 0)},
        {"eye(2, [])", {num(2), filled({0, 0}, 0)}, ones_at({2, 2}, {0, 3})},
        {"eye([], 3)", {filled({0, 0}, 0), num(3)}, ones_at({3, 3}, {0, 4, 8})},
        {"eye(2, [3 4])", {num(2), row({3, 4})}, ones_at({2, 3, 4}, {0, 3, 6, 9, 12, 15, 18, 21})},
        {"eye(3, 2)", {num(3), num(2)}, ones_at({3, 2}, {0, 4})},
        {"eye(2, 3, 2)", {num(2), num(3), num(2)}, ones_at({2, 3, 2}, {0, 3, 6, 9})},
        {"eye(2, 3, 0)", {num(2), num(3), num(0)}, filled({2, 3, 0}, 0)},
        {"eye(0, 3)", {num(0), num(3)}, filled({0, 3}, 0)},
        {"eye(2, 'logical')", {num(2), str("logical")}, logical_ones_at({2, 2}, {0, 3})},
        {"eye(1, 'LOGICAL')", {num(1), str("LOGICAL")}, logical_ones_at({1, 1}, {0})},
        {"eye(2, 'double', 'logical')", {num(2), str("double"), chars("logical")}, logical_ones_at({2, 2}, {0, 3})},
        {"eye(2, 'like', 3+4i)", {num(2), str("like"), Value::complex(3, 4)},
         Value(make_complex_tensor(c2, {2, 2}).value())},
        {"eye(1, 'like', 3+4i)", {num(1), str("like"), Value::complex(3, 4)}, complex_filled({1, 1}, 1)},
        {"eye(2, 'like', single(5))", {num(2), str("like"), filled({1, 1}, 5, NumericDType::F32)},
         ones_at({2, 2}, {0, 3})},
        {"eye(2, 'like', int8(5))", {num(2), str("like"), Value(IntValue::i8(5))}, ones_at({2, 2}, {0, 3})},
        {"eye(2, 'like', 'ab')", {num(2), str("like"), chars("ab")}, ones_at({2, 2}, {0, 3})},
        {"eye(2, true)", {num(2), Value(true)}, logical_ones_at({2, 2}, {0, 3})},
        {"eye(true(2, 3))", {logical_filled({2, 3}, true)}, logical_ones_at({2, 3}, {0, 3})},
        {"eye(A 2x3)", {filled({2, 3}, 7)}, ones_at({2, 3}, {0, 3})},
        {"eye({1, 2; 3, 4})", {cell_of({2, 2}, {num(1), num(2), num(3), num(4)})}, ones_at({2, 2}, {0, 3})},
        // Errors: no value that fails the size checks is a prototype.
        {"eye([2 -1])", {row({2, -1})}, eye_error("eye: matrix dimensions must be non-negative")},
        {"eye(2.5)", {num(2.5)}, eye_error("eye: dimensions must be integers")},
        {"eye(NaN)", {nan}, eye_error("eye: dimensions must be finite")},
        {"eye(2, 'single')", {num(2), str("single")}, eye_error("eye: single precision output is not implemented yet")},
        {"eye(2, 'gpuArray')", {num(2), str("gpuArray")}, eye_error("eye: unrecognised option 'gpuarray'")},
        {"eye(1-by-0 char)", {chars("")}, eye_error("eye: unrecognised option ''")},
        {"eye(2, 'like', A, 'double')", {num(2), str("like"), a, str("double")},
         eye_error("eye: cannot combine 'like' with 'double'")},
        {"eye(2, 'like', A, 'logical')", {num(2), str("like"), a, str("logical")},
         eye_error("eye: cannot combine 'like' with 'logical'")},
        {"eye(2, 'double', 'like', A)", {num(2), str("double"), str("like"), a},
         eye_error("eye: cannot combine 'like' with other class specifiers")},
        {"eye('like')", {str("like")}, eye_error("eye: expected prototype after 'like'")},
        {"eye('like', A, 'like', B)", {str("like"), a, str("like"), a},
         eye_error("eye: multiple 'like' specifications are not supported")},
        {"eye('like', \"abc\")", {str("like"), str("abc")}, eye_error("eye: unsupported prototype " + str("abc").fmt_debug())},
        {"eye(2, 'like', \"abc\")", {num(2), str("like"), str("abc")},
         eye_error("eye: unsupported prototype " + str("abc").fmt_debug())},
        {"eye(2, s)", {num(2), s}, eye_error("eye: unsupported prototype " + s.fmt_debug())},
        {"eye(1e6, 1e6)", {num(1e6), num(1e6)}, eye_error("eye: array of size [1000000, 1000000] is too large for memory")},
        {"eye(1e20)", {num(1e20)},
         eye_error("eye: array of size [18446744073709551615, 18446744073709551615] has too many elements")},
    });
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
    EXPECT_EQ(failure_of(call("eye", {str("like"), g})),
              eye_error("eye: gather: no acceleration provider registered"));
}

}  // namespace
}  // namespace marvex_runtime::testing
