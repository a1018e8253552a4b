// colon by name: counts at the tolerance edges, the pinned last element, char rows, argument
// errors in their order, and the device residency of long rows.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// k * step + start for k below n - 1, then `last`.
Value progression(double start, double step, uint64_t n, double last) {
    std::vector<double> data;
    // Writing the bound as k + 1 < n avoids wrapping at n = 0. The product is added in the same
    // form the implementation uses, so the doubles can be compared exactly.
    for (uint64_t k = 0; k + 1 < n; ++k) data.push_back(static_cast<double>(k) * step + start);
    data.push_back(last);
    return row(std::move(data));
}

// The rows sit on both sides of the tolerance. A stop 1e-13 short of 3 lies outside the 112
// epsilon, so only three elements remain and the last stays 2. The uint64 maximum is limited to
// 2^63 - 1, which becomes 2^63 as a double and equals stop, leaving one element.
constexpr ValueRow kCountsTolerancesAndValuesValues[] = {
    {"1:0", "1, 0", "zeros(1, 0)"},
    {"1:-1:2", "1, -1, 2", "zeros(1, 0)"},
    {"5:-1:1", "5, -1, 1", "[5 4 3 2 1]"},
    {"1:1", "1, 1", "1"},
    {"0:0.1:0.3 pins 0.3", "0, 0.1, 0.3", "[0 0.1 0.2 0.3]"},
    {"0:0.1:-1e-17 is stop", "0, 0.1, -1e-17", "-1e-17"},
    // tol = 112 eps for these: a stop 1e-14 short of 3 still counts 3 and becomes the last.
    {"0:1:3-1e-14", "0, 1, 2.99999999999999", "[0 1 2 2.99999999999999]"},
    {"0:1:3-1e-13", "0, 1, 2.9999999999999", "[0 1 2]"},
    {"3:-1:1e-14", "3, -1, 1e-14", "[3 2 1 1e-14]"},
    {"-3:1.5:4", "-3, 1.5, 4", "[-3 -1.5 0 1.5 3]"},
    {"int8(1):int8(3)", "int8(1), int8(3)", "[1 2 3]"},
    {"true:3", "true, 3", "[1 2 3]"},
    {"1+1e-16i:3", "1+1e-16i, 3", "[1 2 3]"},
    {"uint64 max saturates", "uint64(18446744073709551615), 9.223372036854776e18", "9.223372036854776e18"},
};

TEST(ColonTest, CountsTolerancesAndValues) {
    // These expectations are computed because products such as 3 * 0.1 differ from their short
    // decimal text. In the second case 1 / 0.3 is about 3.33, so there are four elements and the
    // last is near 1.9.
    expect_calls("colon",
                 {
                     {"0:0.1:1", {num(0), num(0.1), num(1)}, progression(0, 0.1, 11, 1)},
                     {"1:0.3:2 does not reach 2", {num(1), num(0.3), num(2)}, progression(1, 0.3, 4, 3 * 0.3 + 1)},
                 });
    expect_values("colon", kCountsTolerancesAndValuesValues);
}

// A result is text only when both ends are characters, and an empty one keeps the char type with
// shape 1x0.
constexpr ValueRow kCharacterRowsValues[] = {
    {"'a':'e'", "'a', 'e'", "'abcde'"},
    {"'a':2:'e'", "'a', 2, 'e'", "'ace'"},
    {"'a':'a'", "'a', 'a'", "'a'"},
    {"'e':'a'", "'e', 'a'", "reshape('', 1, 0)"},
    {"'a':101 is double", "'a', 101", "[97 98 99 100 101]"},
    {"U+10FFFF:U+10FFFF", "'􏿿', '􏿿'", "'􏿿'"},
};

// The ends are valid characters in both rows; the failure comes from an element between them.
constexpr FailureRow kCharacterRowsFailures[] = {
    {"'a':0.5:'c'", "'a', 0.5, 'c'", "colon: character sequence requires integer code points"},
    {"U+D7FF:U+E000", "'퟿', ''", "colon: character code point out of range"},
};

TEST(ColonTest, CharacterRows) {
    expect_values("colon", kCharacterRowsValues);
    expect_failures("colon", kCharacterRowsFailures);
}

// The order of checks is fixed by these rows: argument count, then start, step, a zero step, and
// stop. The last three fail at different stages: a quotient of 1e300 exceeds the 64-bit count, a
// span overflows to infinity, and a count of 1e15 is valid but too large when the row is
// allocated.
constexpr FailureRow kArgumentErrorsInTheirOrderFailures[] = {
    {"colon(1)", "1", "expected at least 2 args, got 1"},
    {"colon()", "", "expected at least 2 args, got 0"},
    {"four args, bad ones too", R"("x", 2, 3, 4)", "colon: expected two or three input arguments"},
    {"1:0:5", "1, 0, 5", "colon: increment must be nonzero", "Marvex:IndexStepZero"},
    {"step read before stop", R"(1, 0, "s")", "colon: increment must be nonzero", "Marvex:IndexStepZero"},
    {"start read first", "NaN, 0, 1", "colon: inputs must be finite numeric scalars"},
    {"colon(1, [1 2])", "1, [1 2]", "colon: expected scalar input"},
    {"logical pair", "[true false], 3", "colon: expected scalar input"},
    {"two chars", "'ab', 3", "colon: expected scalar input"},
    {"1+2i", "1+2i, 3", "colon: complex inputs must have zero imaginary part"},
    {"complex(1, NaN)", "complex(1, NaN), 3", "colon: complex inputs must have zero imaginary part"},
    {"NaN:3", "NaN, 3", "colon: inputs must be finite numeric scalars"},
    {"1:Inf", "1, Inf", "colon: inputs must be finite numeric scalars"},
    {"string", R"("a", 3)", "colon: inputs must be real scalar values; received a string-like argument"},
    {"cell", "{1}, 3", "colon: inputs must be real scalar values; received $({1})"},
    {"0:1e-300:1", "0, 1e-300, 1", "colon: sequence length exceeds platform limits"},
    {"-1e308:1e308", "-1e308, 1e308", "colon: sequence length exceeds representable range"},
    {"1:1e15 meets the size guard", "1, 1e15", "colon: array of size [1, 1000000000000000] is too large for memory"},
};

TEST(ColonTest, ArgumentErrorsInTheirOrder) {
    expect_failures("colon", kArgumentErrorsInTheirOrderFailures);
    // Errors made from colon's table carry the builtin's name, with or without an identifier. The
    // error for too few arguments is a general one and carries no name.
    EXPECT_EQ(builtin_of(call("colon", {num(1), row({1, 2})})), "colon");
    EXPECT_EQ(builtin_of(call("colon", {num(1), num(0), num(1)})), "colon");
    EXPECT_EQ(builtin_of(call("colon", {num(1)})), std::nullopt);
}

TEST(ColonTest, LongRowsGoToTheDevice) {
    ThreadFakeProvider provider;
    // Neither operand is on the device, so the length alone causes the row to be made there.
    auto long_row = call("colon", {num(1), num(5000)});
    ASSERT_TRUE(long_row && long_row->is<GpuTensorHandle>());
    // The single entry shows start, last and count, and that nothing was uploaded.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"linspace 1 5000 5000"}));

    // Without the provider's generator the host row is uploaded; short rows stay on the host.
    provider.calls.clear();
    provider.declined = {"linspace"};
    // 2500 / 0.5 is 5000 steps, hence 5001 elements in the log below.
    auto uploaded = call("colon", {num(0), num(0.5), num(2500)});
    ASSERT_TRUE(uploaded && uploaded->is<GpuTensorHandle>());
    // Element 3 must be 3 * 0.5, which shows that the uploaded buffer holds the host row.
    EXPECT_EQ(provider.buffers.at(uploaded->as<GpuTensorHandle>().buffer_id).data[3], 1.5);
    auto short_row = call("colon", {num(1), num(3)});
    EXPECT_EQ(*short_row, row({1, 2, 3}));
    // The declined generator request is still logged before the upload, and the three-element row
    // adds no entry.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"linspace 0 2500 5001", "upload [1, 5001]"}));

    // A device operand sends even a short row to the device; a failed upload leaves it on the host.
    provider.calls.clear();
    provider.declined.clear();
    const Value g(provider.upload(1, {{2.0}, {1, 1}, false}, {1, 1}));
    auto from_device = call("colon", {num(0), g});
    ASSERT_TRUE(from_device && from_device->is<GpuTensorHandle>());
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"linspace 0 2 3"}));
    provider.calls.clear();
    provider.declined = {"linspace"};
    // With generator and upload both failing, the next three calls each end in a host value.
    provider.fail_on["upload"] = 0;
    EXPECT_EQ(*call("colon", {num(0), g}), row({0, 1, 2}));
    // Start and stop are both 2, so the fallback returns a plain number instead of a 1x1 array.
    EXPECT_EQ(*call("colon", {g, num(2)}), num(2));
    // 2:1 is empty and skips the generator, which is why its only log entry is the upload of a 1x0
    // row.
    EXPECT_EQ(*call("colon", {g, num(1)}), tensor({1, 0}, {}));
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"linspace 0 2 3", "upload [1, 3]", "linspace 2 2 1",
                                                        "upload [1, 1]", "upload [1, 0]"}));

    // Char rows never go to the device.
    provider.calls.clear();
    // The device value 2 serves as the step from 97 to 99, giving two characters.
    EXPECT_EQ(*call("colon", {chars("a"), g, chars("c")}), chars("ac"));
    EXPECT_TRUE(provider.calls.empty());
}

TEST(ColonTest, TheDisableVariableKeepsRowsOnTheHost) {
    // The statement runs in a child process, so the environment variable does not leak into other
    // tests. Exit code 0 requires a host array and an empty provider log, and the blanks around
    // "yes" must not stop it from being recognized.
    EXPECT_EXIT(
        {
            ThreadFakeProvider provider;
            setenv("MARVEX_SEQUENCE_GPU_DISABLE", " yes ", 1);
            auto r = call("colon", {num(1), num(5000)});
            std::exit(r && r->is<Tensor>() && provider.calls.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace marvex_runtime::testing
