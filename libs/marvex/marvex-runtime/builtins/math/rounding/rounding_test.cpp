// fix, ceil, floor and round by name: rounding to integers against the C library bit for bit, the
// digit modes, the kinds each takes, the 'like' option, errors and the device hooks.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/rounding/rounding_test_support.hpp"

namespace marvex_runtime::testing::rounding_test {
namespace {

double c_fix(double x) {
    return std::trunc(x) + 0.0;  // a zero result is +0
}

// fix needs a reference of its own because std::trunc keeps the sign of a zero: trunc(-0.3) is -0,
// where +0 is expected. The declared pointer type selects the double overloads of the library
// functions.
const std::pair<const char*, double (*)(double)> kIntegral[] = {
    {"fix", c_fix}, {"ceil", std::ceil}, {"floor", std::floor}, {"round", std::round}};

void expect_rounded(const char* name, double (*reference)(double), const std::vector<double>& in, const Value& out) {
    // An ASSERT failure returns from this helper, which protects the `as<Tensor>` access and, with
    // the size check, the indexing below.
    ASSERT_TRUE(out.is<Tensor>()) << name << " gave " << out.fmt_debug();
    const Tensor& t = out.as<Tensor>();
    ASSERT_EQ(t.data.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // Comparing bits tells -0 from +0, which == would treat as equal, and lets a NaN match a
        // NaN, which == would not.
        EXPECT_TRUE(same_bits(Value(t.data[i]), Value(reference(in[i]))))
            << name << "(" << in[i] << ") = " << t.data[i] << ", expected " << reference(in[i]);
    }
}

// A shared argument is rounded into a new buffer, a gathered array in place: both as the C library.
TEST(Rounding, IntegersAreTheCLibrarys) {
    // The local vector is the common source of both inputs, so the host and device routes are held
    // to the same reference values.
    const std::vector<double> in = rounding_numbers();
    for (const auto& [name, reference] : kIntegral) {
        expect_rounded(name, reference, in, ok(call(name, {row(in)})));
        ThreadFakeProvider provider;
        // With all four hooks declined, the device array cannot be rounded by the provider and has
        // to take the gather route to the host.
        provider.declined = {"unary_fix", "unary_ceil", "unary_floor", "unary_round"};
        const Value g(provider.upload(1, {in, {1, in.size()}}, {1, in.size()}));
        expect_rounded(name, reference, in, ok(call(name, {g})));
    }
}

constexpr ValueRow kValues[] = {
    {"fix", "[-2.7 2.7 -0.3 -0 NaN -Inf]", "[-2 2 0 0 NaN -Inf]"},
    {"fix", "int8(-5)", "-5"},
    {"fix", "-2.5+3.7i", "-2+3i"},
    {"fix", "-0.5-0.5i", "0+0i"},
    {"fix", "'a'", "[97]"},
    {"ceil", "[-0.5 -0 0.2]", "[-0 -0 1]"},
    {"floor", "[-0 0.5]", "[-0 0]"},
    {"round", "[2.5 -2.5 0.5 -0.4 NaN Inf]", "[3 -3 1 -0 NaN Inf]"},
    {"ceil", "1.234, 2", "1.24"},
    {"floor", "-1.234, 2", "-1.24"},
    {"ceil", "1234, -2", "1300"},
    {"ceil", "2.5, 0", "3"},
    {"floor", "123456, 2, 'significant'", "120000"},
    {"ceil", "0.0012345, 2, 'significant'", "0.0013"},
    {"ceil", "3.14159, 3, 'significant'", "3.15"},
    {"floor", "-3.14159, 3, 'significant'", "-3.15"},
    {"ceil", "-0, 3, 'significant'", "0"},
    {"ceil", "1e-5, 400", "1e-5"},
    {"ceil", "1.5, -400", "1.5"},
    {"ceil", "1.2341, 1.0000000000000002", "1.3"},
    {"ceil", "12.34, true, 'significant'", "20"},
    {"ceil", "1.234, 2, ' Significant '", "1.3"},
    {"ceil", "1.234, 2, 'digits'", "1.24"},
    {"ceil", "1.234, [2]", "1.24"},
    {"ceil", "1.234, logical([1])", "1.3"},
    {"floor", "1.234, 2, \"DECIMAL\"", "1.23"},
    {"round", "3.14159, 2", "3.14"},
    {"round", "1234, -2", "1200"},
    {"round", "-1250, -2", "-1300"},
    {"round", "2.5, 0", "3"},
    {"round", "1.005, 2", "1"},
    {"round", "2.675, 2", "2.68"},
    {"round", "123456, 2, 'significant'", "120000"},
    {"round", "0.015, 1, 'significant'", "0.02"},
    {"round", "-0, 2, 'significant'", "0"},
    {"round", "1e-5, 400", "1e-5"},
    {"round", "1.5, -400", "1.5"},
    {"round", "1.25, 1, \"Decimals\"", "1.3"},
    {"round", "[1.25 -2.35], 1, 'decimal'", "[1.3 -2.4]"},
    {"round", "[1.005; NaN; -Inf], 2", "[1; NaN; -Inf]"},
    {"ceil", "int8(5)", "5"},
    {"ceil", "true", "1"},
    {"ceil", "'a'", "[97]"},
    {"ceil", "['ab'; 'cd']", "[97 98; 99 100]"},
    {"ceil", "3.2+4.7i", "4+5i"},
    {"ceil", "complex(1.5, 0)", "complex(2, 0)"},
    {"ceil", "[1.5+0i]", "[2+0i]"},
    {"ceil", "zeros(0, 3)", "zeros(0, 3)"},
    {"ceil", "[true false]", "[1 0]"},
    {"round", "int32(7)", "7"},
    {"round", "uint64(18446744073709551615)", "9223372036854775807"},
    {"round", "2.5-3.5i", "3-4i"},
    {"round", "single([1.5 2.5])", "single([2 3])"},
    {"floor", "single([1.5])", "1"},
    {"round", "complex(zeros(0, 2))", "complex(zeros(0, 2))"},
    {"ceil", "1.5, 'LIKE', 5", "2"},
    {"ceil", "1.5, 2, 'decimals', 'like', 5", "1.5"},
    {"floor", "[1.5 2.5], 'like', int8(1)", "[1 2]"},
    {"floor", "1.5+1i, 'like', [1 2]", "1+1i"},
};

constexpr FailureRow kFailures[] = {
    {"ceil", "", "expected at least 1 args, got 0"},
    {"round", "", "expected at least 1 args, got 0"},
    {"fix", "", "expected 1 args, got 0"},
    {"fix", "1, 2", "expected 1 args, got 2"},
    {"ceil", "1.5, 'like'", "ceil: invalid like prototype: expected prototype after 'like'", "Marvex:ceil:InvalidLike"},
    {"floor", "1.5, 2, 'Like'", "floor: invalid like prototype: expected prototype after 'like'",
     "Marvex:floor:InvalidLike"},
    {"ceil", "1.5, 'like', \"abc\"", "ceil: invalid like prototype: unsupported prototype for 'like'",
     "Marvex:ceil:InvalidLike"},
    {"ceil", "1.5, 'like', cell()",
     "ceil: invalid like prototype: unsupported prototype for 'like'; provide a numeric or gpuArray prototype",
     "Marvex:ceil:InvalidLike"},
    {"ceil", "cell(), 'like', cell()",
     "ceil: invalid input: ceil: unsupported input type $(cell()); expected numeric or logical values",
     "Marvex:ceil:InvalidInput"},
    {"floor", "1.5, 'like', gpuhandle([1 1], 0, 9)",
     "floor: invalid like prototype: GPU output requested via 'like' but no acceleration provider is active",
     "Marvex:floor:InvalidLike"},
    {"ceil", "1.5, 1, 'decimals', 4", "ceil: invalid argument: too many input arguments",
     "Marvex:ceil:InvalidArgument"},
    {"round", "1.5, 1, 'decimals', 2", "round: invalid argument: too many input arguments",
     "Marvex:round:InvalidArgument"},
    {"ceil", "1.5, 'x'", "ceil: invalid digits argument: N must be numeric, got $('x')", "Marvex:ceil:InvalidDigits"},
    {"ceil", "1.5, 2.5", "ceil: invalid digits argument: N must be an integer scalar", "Marvex:ceil:InvalidDigits"},
    {"ceil", "1.5, 2.5, 'bogus'", "ceil: invalid digits argument: N must be an integer scalar",
     "Marvex:ceil:InvalidDigits"},
    {"ceil", "1.5, 1e10", "ceil: invalid digits argument: integer overflow in N", "Marvex:ceil:InvalidDigits"},
    {"ceil", "1.5, int64(-3000000000)", "ceil: invalid digits argument: integer overflow in N",
     "Marvex:ceil:InvalidDigits"},
    {"ceil", "1.5, NaN", "ceil: invalid digits argument: N must be an integer scalar", "Marvex:ceil:InvalidDigits"},
    {"ceil", "1.5, [1 2]", "ceil: invalid digits argument: N must be an integer scalar", "Marvex:ceil:InvalidDigits"},
    {"ceil", "1.5, 0, 'significant'",
     "ceil: invalid digits argument: N must be a positive integer for 'significant' rounding",
     "Marvex:ceil:InvalidDigits"},
    {"floor", "1.5, 2, 'digits'", "floor: invalid mode: unknown rounding mode 'digits'", "Marvex:floor:InvalidMode"},
    {"ceil", "1.5, 2, 5", "ceil: invalid mode: unknown rounding mode '5'", "Marvex:ceil:InvalidMode"},
    {"ceil", "1.5, 2, ''", "ceil: invalid mode: unknown rounding mode ''", "Marvex:ceil:InvalidMode"},
    {"ceil", "1.5, 2, [1 2]", "ceil: invalid mode: mode must be a character vector or string scalar",
     "Marvex:ceil:InvalidMode"},
    {"floor", "1.5, [2]", "floor: invalid digits argument: N must be numeric, got $([2])",
     "Marvex:floor:InvalidDigits"},
    {"ceil", "\"abc\"", "ceil: invalid input: expected numeric or logical input", "Marvex:ceil:InvalidInput"},
    {"fix", "[\"a\" \"b\"]", "fix: invalid input: expected numeric or logical input", "Marvex:fix:InvalidInput"},
    {"fix", "cell()", "fix: invalid input: fix: unsupported input type $(cell()); expected numeric or logical values",
     "Marvex:fix:InvalidInput"},
    {"round", "1.5, 'like', 5", "round: invalid digits argument: N must be numeric, got $('like')",
     "Marvex:round:InvalidDigits"},
    {"round", "1.5, 3e9", "round: invalid digits argument: integer overflow in N", "Marvex:round:InvalidDigits"},
    {"round", "1.5, 2, 'digits'", "round: invalid mode: unknown rounding mode 'digits'", "Marvex:round:InvalidMode"},
    {"round", "1.5, 0, 'significant'",
     "round: invalid digits argument: N must be a positive integer for 'significant' rounding",
     "Marvex:round:InvalidDigits"},
    {"round", "\"abc\"", "round: invalid input: expected numeric or logical input", "Marvex:round:InvalidInput"},
};

TEST(Rounding, DigitsKindsAndErrors) {
    // The values go first through the table of successes, then the failures; both tables mix the
    // four builtins because one frame serves them all.
    expect_named_exact(kValues);
    expect_direct_failures(kFailures);
}

TEST(Rounding, DeviceHooksAndPrototypes) {
    ThreadFakeProvider provider;
    // Halves of both signs tell the operations apart: ceil gives 2 and -2, floor gives 1 and -3.
    const Value g(provider.upload(1, {{1.5, -2.5}, {1, 2}}, {1, 2}));
    // A single element, so that it qualifies as an N where device arrays are accepted.
    const Value two(provider.upload(2, {{2}, {1, 1}}, {1, 1}));
    // Rounding to integers stays on the device; digits, even 0, bring the array to the host.
    const std::pair<const char*, const char*> hooks[] = {
        {"fix", "unary_fix #1"}, {"ceil", "unary_ceil #1"}, {"floor", "unary_floor #1"}, {"round", "unary_round #1"}};
    for (const auto& [name, calls] : hooks) {
        // The record is emptied for each builtin so that the comparison sees just the one call its
        // own hook should make.
        provider.calls.clear();
        EXPECT_TRUE(ok(call(name, {g})).is<GpuTensorHandle>()) << name;
        EXPECT_EQ(provider.calls, texts_of(calls)) << name;
    }
    // Emptied again, because the check after the next two calls requires that neither of them
    // reached a hook.
    provider.calls.clear();
    EXPECT_EQ(ok(call("ceil", {g, Value(0.0)})), row({2, -2}));
    // One decimal scales the elements to 15 and -25, which are already integers, so the values
    // return unchanged, now on the host.
    EXPECT_EQ(ok(call("round", {g, Value(1.0)})), row({1.5, -2.5}));
    EXPECT_TRUE(provider.calls.empty());
    // A hook that fails must not surface as an error: the next call still expects the right
    // values, computed on the host.
    provider.fail_on["unary_floor"] = 0;
    EXPECT_EQ(ok(call("floor", {g})), row({1, -3}));
    // A device N: ceil gathers it, floor refuses it.
    EXPECT_EQ(ok(call("ceil", {Value(1.234), two})), Value(1.24));
    // floor leaves `array_digits` unset, so the handle is never gathered and the message shows the
    // handle itself, not the number 2.
    EXPECT_EQ(failure_of(direct("floor", {Value(1.234), two})).message,
              "floor: invalid digits argument: N must be numeric, got " + two.fmt_debug());
    // Prototypes: a device one uploads a host result, a host one gathers a device result.
    EXPECT_EQ(ok(call("ceil", {g, chars("like"), Value(5.0)})), row({2, -2}));
    // X is a host scalar, so it is rounded to 2 on the host and then uploaded as a 1-by-1 array.
    const Value up = ok(call("ceil", {Value(1.5), chars("like"), g}));
    ASSERT_TRUE(up.is<GpuTensorHandle>());
    // Looking up the buffer behind the handle shows that the rounded value was uploaded, not the
    // original 1.5.
    EXPECT_EQ(provider.buffers.at(up.as<GpuTensorHandle>().buffer_id).data, std::vector<double>{2});
    // Here the result is already on the device, so it is returned without another upload.
    EXPECT_TRUE(ok(call("ceil", {g, chars("like"), g})).is<GpuTensorHandle>());
    // The message quotes the result, not the argument: 1.5+1i has already become 2+1i when the
    // prototype is applied.
    EXPECT_EQ(failure_of(direct("ceil", {Value(C(1.5, 1)), chars("like"), g})),
              (Failure{"ceil: invalid like prototype: 'like' GPU prototypes are only supported for real numeric "
                       "outputs (got " +
                           Value(C(2, 1)).fmt_debug() + ")",
                       "Marvex:ceil:InvalidLike"}));
    // This stays at the end because the steps before it depend on uploads that work. A failed
    // upload must come out as the builtin's internal error with the provider's own message inside
    // it.
    provider.fail_on["upload"] = 0;
    EXPECT_EQ(failure_of(direct("floor", {Value(1.5), chars("like"), g})),
              (Failure{"floor: internal error: upload failed", "Marvex:floor:Internal"}));
}

}  // namespace
}  // namespace marvex_runtime::testing::rounding_test
