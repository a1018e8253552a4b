// fill by name: fill values, class words, prototypes, errors and the device route.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Builds the failure to compare with. The second member is empty because fill's errors carry no
// builtin name, in contrast to linspace.
Failure fill_error(std::string message) {
    return {std::move(message), std::nullopt};
}

// Each row holds a label, the arguments and the expected value. The pairs to watch are those that
// differ in form: one element is a plain 7 but a logical one is the array [true], and 0+1i is true
// as a logical although its real part is 0. complex(2, 0) passes as 'double' because its imaginary
// part is zero, and 'LOGICAL' shows that option words ignore case.
constexpr ValueRow kValuesClassesAndPrototypesValues[] = {
    {"fill(7)", "7", "7"},
    {"fill(7, 2)", "7, 2", "repmat(7, 2, 2)"},
    {"fill(7, 1)", "7, 1", "7"},
    {"fill(7, 2, 3, 4)", "7, 2, 3, 4", "repmat(7, 2, 3, 4)"},
    {"fill(int16(-3), [1 2])", "int16(-3), [1 2]", "repmat(-3, 1, 2)"},
    {"fill(true, 2)", "true, 2", "repmat(true, 2, 2)"},
    {"fill(true)", "true", "[true]"},
    {"fill(2+3i, 2)", "2+3i, 2", "repmat(2+3i, 2, 2)"},
    {"fill(2+3i)", "2+3i", "2+3i"},
    {"fill(complex(2, 0), 2, 'double')", R"(2+0i, 2, "double")", "repmat(2, 2, 2)"},
    {"fill(0.5, 3, 'logical')", R"(0.5, 3, "logical")", "repmat(true, 3, 3)"},
    {"fill(NaN, 3, 'logical')", R"(NaN, 3, "logical")", "repmat(true, 3, 3)"},
    {"fill(0, 3, 'LOGICAL')", R"(0, 3, "LOGICAL")", "repmat(false, 3, 3)"},
    {"fill(0+1i, 1, 'logical')", R"(0+1i, 1, "logical")", "[true]"},
    {"fill(5, 2, 'complex')", R"(5, 2, "complex")", "repmat(5+0i, 2, 2)"},
    {"fill(true, 1, 'complex')", R"(true, 1, "complex")", "1+0i"},
    {"fill(true, 2, 'double')", R"(true, 2, "double")", "ones(2, 2)"},
    {"fill(\"A\", 2)", R"("A", 2)", "repmat(65, 2, 2)"},
    {"fill('A', 2)", "'A', 2", "repmat(65, 2, 2)"},
    {"fill([9], 1, 2)", "[9], 1, 2", "repmat(9, 1, 2)"},
    {"fill(logical 1x1, 2)", "[false], 2", "repmat(false, 2, 2)"},
    // Prototypes give size and class.
    {"fill(5, true)", "5, true", "[true]"},
    {"fill(5, [1 2; 3 4])", "5, [1 2; 3 4]", "repmat(5, 2, 2)"},
    {"fill(5, 'like', 3+4i)", R"(5, "like", 3+4i)", "5+0i"},
    {"fill(5, 2, 'like', logical)", R"(5, 2, "like", [false])", "repmat(true, 2, 2)"},
    {"fill(5, 'like', int8(1))", R"(5, "like", int8(1))", "5"},
    {"fill(5, 'like', single 2x1)", R"(5, "like", single(zeros(2, 1)))", "repmat(5, 2, 1)"},
};

// The third column is the whole message, with $(...) standing for the debug text of the value
// inside. Several rows pin which of two errors wins: 'single' after 'like' reports the missing
// precision, while 'logical' after 'like' reports the clash. "AB" and 'ab' differ on purpose: the
// string gets the type error and the char array the scalar error. 'Foo' comes back as 'foo' since
// words are folded before they are judged.
constexpr FailureRow kValuesClassesAndPrototypesFailures[] = {
    {"fill()", "", "expected at least 1 args, got 0"},
    // Prototypes give size and class.
    {"fill(5, 'like', \"s\")", R"(5, "like", "s")",
     "fill: character, string, and cell prototypes are not supported yet"},
    {"fill(5, {1, 2})", "5, {1, 2}", "fill: character, string, and cell prototypes are not supported yet"},
    {"fill(5, ['ab'; 'cd'])", "5, ['ab'; 'cd']", "fill: character, string, and cell prototypes are not supported yet"},
    {"fill(5, 2, 'like', s)", R"(5, 2, "like", struct('a', 1))",
     "fill: unsupported prototype type $(struct('a', 1)) for 'like' output"},
    {"fill(5, 2, s)", "5, 2, struct('a', 1)", "fill: unsupported prototype $(struct('a', 1))"},
    // Value and option errors.
    {"fill(2+3i, 2, 'double')", R"(2+3i, 2, "double")", "fill: imaginary component must be zero for real outputs"},
    {"fill(\"AB\", 2)", R"("AB", 2)", R"(fill: fill value must be numeric, logical, or complex scalar (got $("AB")))"},
    {"fill(s)", "struct('a', 1)",
     "fill: fill value must be numeric, logical, or complex scalar (got $(struct('a', 1)))"},
    {"fill([1 2], 2)", "[1 2], 2", "fill: fill value must be a scalar"},
    {"fill([], 2)", "zeros(0, 0), 2", "fill: fill value must be a scalar"},
    {"fill('ab')", "'ab'", "fill: fill value must be a scalar"},
    {"fill(5, 2, 'single')", R"(5, 2, "single")", "fill: single precision output is not implemented yet"},
    {"fill(5, 'like', A, 'single')", R"(5, "like", 1, "single")",
     "fill: single precision output is not implemented yet"},
    {"fill(5, 2, 'like', A, 'logical')", R"(5, 2, "like", 1, "logical")", "fill: cannot combine 'like' with 'logical'"},
    {"fill(5, 2, 'logical', 'like', A)", R"(5, 2, "logical", "like", 1)",
     "fill: cannot combine 'like' with class specifiers"},
    {"fill(5, 'like')", R"(5, "like")", "fill: expected prototype after 'like'"},
    {"fill(5, 'like', 1, 'like', 2)", R"(5, "like", 1, "like", 2)",
     "fill: multiple 'like' specifications are not supported"},
    {"fill(5, 2, 'Foo')", R"(5, 2, "Foo")", "fill: unrecognised option 'foo'"},
    {"fill(5, -1)", "5, -1", "fill: matrix dimensions must be non-negative"},
    {"fill(5, 1e6, 1e6)", "5, 1e6, 1e6", "fill: array of size [1000000, 1000000] is too large for memory"},
};

// Runs both tables on the host, with no provider installed by the test.
TEST(FillTest, ValuesClassesAndPrototypes) {
    const Value s = a_struct();
    expect_values("fill", kValuesClassesAndPrototypesValues);
    expect_failures("fill", kValuesClassesAndPrototypesFailures);
    // fill's errors carry no builtin name.
    EXPECT_EQ(builtin_of(call("fill", {num(5), num(-1)})), std::nullopt);
}

// Follows device_fill through its stages with a fake provider that records its calls: the hooks,
// the upload after a refused hook, and the host result after a refused upload.
TEST(FillTest, DeviceValuesAndPrototypes) {
    ThreadFakeProvider provider;
    // The prototype is 5x5 so that a 2x2 request differs from it in shape. Its zeros cannot be
    // mistaken for the fill value 3.
    const Value g(provider.upload(1, {std::vector<double>(25, 0.0), {5, 5}, false}, {5, 5}));

    // An explicit size of [2, 2] differs from the prototype's [5, 5], so this call must reach the
    // fill hook. The call without a size takes the prototype's shape and reaches fill_like
    // instead.
    auto sized = call("fill", {num(3), num(2), str("like"), g});
    ASSERT_TRUE(sized && sized->is<GpuTensorHandle>());
    // Looks into the provider's buffer, since the handle alone would not show that four elements
    // of 3 were written.
    EXPECT_EQ(provider.buffers.at(sized->as<GpuTensorHandle>().buffer_id).data, std::vector<double>(4, 3.0));
    ASSERT_TRUE(call("fill", {num(3), str("like"), g})->is<GpuTensorHandle>());
    // The strings give the hook, then the shape or the prototype's buffer number, then the value.
    // The order proves that each call used one hook and that neither needed an upload.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"fill [2, 2] 3", "fill_like #1 3"}));

    // The hook declines: the host result is uploaded; the upload declines too: the host result.
    provider.calls.clear();
    // With fill refused the result must still be a handle, now from the upload of the host tensor.
    provider.declined = {"fill"};
    ASSERT_TRUE(call("fill", {num(3), num(2), str("like"), g})->is<GpuTensorHandle>());
    provider.declined = {"fill", "upload"};
    EXPECT_EQ(*call("fill", {num(3), num(2), str("like"), g}), filled({2, 2}, 3));
    // One element after two refusals is the plain number 3, not a 1x1 tensor, although a [1, 1]
    // tensor was offered for upload first.
    EXPECT_EQ(*call("fill", {num(3), num(1), str("like"), g}), num(3));
    // Three calls leave three pairs: the hook is tried again on every call, and the upload follows
    // only after it.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"fill [2, 2] 3", "upload [2, 2]", "fill [2, 2] 3",
                                                        "upload [2, 2]", "fill [1, 1] 3", "upload [1, 1]"}));

    // A logical value is made real; a complex one must be real.
    provider.calls.clear();
    // Both hooks must work again, otherwise the next call would also record an upload.
    provider.declined.clear();
    ASSERT_TRUE(call("fill", {Value(true), str("like"), g}));
    // true reaches the provider as the number 1, the result of as_real.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"fill_like #1 1"}));
    // 1+1i has an imaginary part far above the tolerance, so the fill fails instead of dropping
    // it.
    EXPECT_EQ(failure_of(call("fill", {Value::complex(1, 1), str("like"), g})),
              fill_error("fill: imaginary component must be zero for real outputs"));

    // A one-element device value is gathered; the result stays on the host.
    const Value one(provider.upload(2, {{4}, {1, 1}, false}, {1, 1}));
    // The value 4 has to come back from the device before it can be used. Neither argument acts as
    // a prototype, so nothing asks for a device result.
    EXPECT_EQ(*call("fill", {one, num(2)}), filled({2, 2}, 4));
}

// The first column is the builtin's name here. The first row takes its size from the handle's
// shape [2 3]; in the second the explicit 1 wins and gives the plain number 3.
constexpr ValueRow kDevicePrototypeWithoutProviderStaysOnHostValues[] = {
    {"fill", R"(3, "like", gpuhandle([2 3], 0, 9))", "repmat(3, 2, 3)"},
    {"fill", R"(3, 1, "like", gpuhandle([2 3], 0, 9))", "3"},
};

// No fake provider is created, so device_fill finds none and must answer with host values, without
// needing the data behind the handle.
TEST(FillTest, DevicePrototypeWithoutProviderStaysOnHost) {
    const Value g(GpuTensorHandle{{2, 3}, 0, 9});
    expect_named_values(kDevicePrototypeWithoutProviderStaysOnHostValues);
}

}  // namespace
}  // namespace marvex_runtime::testing
