// mldivide and mrdivide by name: scalar divisors, the least-squares solve, empty and non-finite
// operands, errors, residuals of random systems and the provider's hooks.
#include "marvex/marvex-runtime/builtins/common/linalg_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Results that do not depend on a decomposition's rounding.
constexpr ValueRow kExact[] = {
    {"mldivide", "3, 5", "1.6666666666666667"},
    {"mldivide", "49, 49", "1"},
    {"mldivide", "0, [1 0]", "[Inf NaN]"},
    {"mldivide", "2, zeros(0, 3)", "zeros(0, 3)"},
    {"mldivide", "2i, [2 4]", "[-1i -2i]"},
    {"mldivide", "complex(1, 0), 5", "complex(5, 0)"},
    {"mldivide", "true, [2 4]", "[2 4]"},
    {"mldivide", "int32(2), [2 4]", "[1 2]"},
    {"mldivide", "[1e-20 0; 0 1e-20], [1; 1]", "[0; 0]"},
    {"mldivide", "zeros(0, 3), zeros(0, 2)", "zeros(3, 2)"},
    {"mldivide", "zeros(3, 0), ones(3, 2)", "zeros(0, 2)"},
    {"mldivide", "[1 2; 3 4], zeros(2, 0)", "zeros(2, 0)"},
    {"mldivide", "[1 NaN; 2 3], [1; 2]", "[NaN; NaN]"},
    {"mldivide", "[1 2; 3 4], [Inf; 2]", "[NaN; NaN]"},
    {"mrdivide", "5, 3", "1.6666666666666667"},
    {"mrdivide", "[2 4], 2", "[1 2]"},
    {"mrdivide", "[1 0], 0", "[Inf NaN]"},
    {"mrdivide", "[1i 2i], 2i", "complex([0.5 1])"},
    {"mrdivide", "zeros(2, 0), zeros(4, 0)", "zeros(2, 4)"},
    {"mrdivide", "ones(2, 3), zeros(0, 3)", "zeros(2, 0)"},
    {"mrdivide", "[1e-20 0; 0 1e-20], [1e-20 0; 0 1e-20]", "zeros(2)"},
    {"mrdivide", "[1 2], [NaN 1; 1 1]", "[NaN NaN]"},
};

constexpr ValueRow kSolved[] = {
    {"mldivide", "[1 2; 2 4], [1; 2]", "[0.2; 0.4]"},
    {"mldivide", "[1; 1; 1], [1; 2; 3]", "2"},
    {"mldivide", "[1 1], 2", "[1; 1]"},
    {"mldivide", "[2 0; 0 4], [2 4; 8 4]", "[1 2; 2 1]"},
    {"mldivide", "reshape([2 0 0 4], 2, 2, 1, 1), [2; 8]", "[1; 2]"},
    {"mldivide", "[1i 0; 0 2], [1; 2]", "[-1i; 1]"},
    {"mldivide", "[1 2; 3 4], [1i; 0]", "[-2i; 1.5i]"},
    {"mldivide", "[1 0; 0 1; 1 1], [1; 1; 0]", "[0.3333333333333333; 0.3333333333333333]"},
    {"mrdivide", "2, [1; 1]", "[1 1]"},
    {"mrdivide", "[1 2 3], [1 1 1]", "2"},
    {"mrdivide", "[1 2; 3 4], [1 2; 3 4]", "[1 0; 0 1]"},
    {"mrdivide", "[2 8], [2 0; 0 4]", "[1 2]"},
    {"mrdivide", "[1i 2], [1 0; 0 1i]", "[1i -2i]"},
};

constexpr FailureRow kFailures[] = {
    {"mldivide", "ones(2, 2), ones(3, 1)", "Matrix dimensions must agree.", "Marvex:mldivide:InvalidInput"},
    {"mldivide", "ones(2, 2, 2), ones(2, 1)", "mldivide: inputs must be 2-D matrices or vectors",
     "Marvex:mldivide:InvalidInput"},
    {"mldivide", "{1}, 2", "mldivide: unsupported input type $({1}); expected numeric or logical values",
     "Marvex:mldivide:InvalidInput"},
    {"mldivide", "1", "expected 2 args, got 1"},
    {"mldivide", "1, 2, 3", "expected 2 args, got 3"},
    {"mrdivide", "2, [1 2]", "Matrix dimensions must agree.", "Marvex:mrdivide:InvalidInput"},
    {"mrdivide", "ones(2, 3), ones(2, 2)", "Matrix dimensions must agree.", "Marvex:mrdivide:InvalidInput"},
    {"mrdivide", "ones(2, 2), ones(2, 2, 2)", "mrdivide: inputs must be 2-D matrices or vectors",
     "Marvex:mrdivide:InvalidInput"},
    {"mrdivide", "1, 'a'", "mrdivide: unsupported input type $('a'); expected numeric or logical values",
     "Marvex:mrdivide:InvalidInput"},
    {"mrdivide", "", "expected 2 args, got 0"},
};

TEST(DivisionTest, KindsShapesAndErrors) {
    expect_named_exact(kExact);
    expect_named_close(kSolved, 1e-13);
    expect_named_failures(kFailures);
}

// Square, over- and under-determined, real and complex, with one and several right-hand sides: the
// solutions satisfy their systems to rounding, and a scalar divisor divides exactly.
TEST(DivisionTest, RandomSystemsSolveToRounding) {
    const uint64_t shapes[][3] = {{40, 40, 1}, {60, 60, 7}, {80, 30, 3}, {30, 80, 2}, {1, 5, 1}, {5, 1, 4}};
    unsigned seed = 11;
    for (bool complex : {false, true}) {
        for (const auto& s : shapes) {
            const Value a = random_matrix_value(s[0], s[1], seed++, complex);
            const Value x0 = random_matrix_value(s[1], s[2], seed++, complex);
            const Value b = *call("mtimes", {a, x0});
            auto x = call("mldivide", {a, b});
            ASSERT_TRUE(x) << x.error().message;
            EXPECT_LT(relative_residual(a, *x, b), 1e-12) << s[0] << "x" << s[1] << " complex " << complex;
            // X B = A for B' X' = A', the transposed system.
            const Value at = *call("transpose", {a}), bt = *call("transpose", {b});
            auto y = call("mrdivide", {bt, at});
            ASSERT_TRUE(y) << y.error().message;
            EXPECT_LT(relative_residual(a, *call("transpose", {*y}), b), 1e-12) << s[0] << "x" << s[1];
        }
    }
}

TEST(DivisionTest, ProviderHooks) {
    ThreadFakeProvider fake;
    // Two host matrices go up, the hook solves, both uploads are released; the answer stays on the device.
    auto r = call("mldivide", values_of("[2 0; 0 4], [2; 8]"));
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 2}));
    EXPECT_EQ(fake.calls, texts_of("upload [2, 2]; upload [2, 1]; mldivide #1000 #1001; free #1000; free #1001"));
    fake.calls.clear();
    r = call("mrdivide", values_of("[2 8], [2 0; 0 4]"));
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 2}));
    // A failing hook is dropped silently: the host answers, and its result stays on the host.
    fake.calls.clear();
    fake.fail_on = counts_of("mldivide=0");
    EXPECT_TRUE(close_values(*call("mldivide", values_of("[2 0; 0 4], [2; 8]")), value_of("[1; 2]"), 1e-15));
    EXPECT_EQ(fake.calls, texts_of("upload [2, 2]; upload [2, 1]; mldivide #1006 #1007; free #1006; free #1007"));
    // A one-element device divisor never reaches the hook: it is gathered and divides each element.
    fake.calls.clear();
    const Value one = Value(fake.upload(1, {{4}, {1, 1}}, {1, 1}));
    EXPECT_EQ(*call("mldivide", {one, value_of("[2 8]")}), value_of("[0.5 2]"));
    EXPECT_TRUE(fake.calls.empty());
    // Complex operands are solved on the host only.
    EXPECT_EQ(*call("mldivide", values_of("2i, [2 4]")), value_of("[-1i -2i]"));
    EXPECT_TRUE(fake.calls.empty());
    // A failed upload is an error, not a fallback.
    fake.fail_on = counts_of("upload=0");
    EXPECT_EQ(failure_of(call("mldivide", values_of("[1 2; 3 4], [1; 1]"))),
              (Failure{"mldivide: upload failed", "Marvex:mldivide:Internal"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
