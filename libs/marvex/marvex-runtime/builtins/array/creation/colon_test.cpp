// colon by name: counts at the tolerance edges, the pinned last element, char rows, argument
// errors in their order, and the device residency of long rows.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

Failure colon_error(std::string message, std::optional<std::string> id = std::nullopt) {
    return {std::move(message), std::move(id)};
}
Value chars32(std::u32string text) {
    const uint64_t n = text.size();
    return char_block(1, n, std::move(text));
}

// k * step + start for k below n - 1, then `last`.
Value progression(double start, double step, uint64_t n, double last) {
    std::vector<double> data;
    for (uint64_t k = 0; k + 1 < n; ++k) data.push_back(static_cast<double>(k) * step + start);
    data.push_back(last);
    return row(std::move(data));
}

TEST(ColonTest, CountsTolerancesAndValues) {
    const Value empty_row = tensor({1, 0}, {});
    expect_calls("colon",
                 {
                     {"1:0", {num(1), num(0)}, empty_row},
                     {"1:-1:2", {num(1), num(-1), num(2)}, empty_row},
                     {"5:-1:1", {num(5), num(-1), num(1)}, row({5, 4, 3, 2, 1})},
                     {"1:1", {num(1), num(1)}, num(1)},
                     {"0:0.1:0.3 pins 0.3", {num(0), num(0.1), num(0.3)}, row({0, 0.1, 0.2, 0.3})},
                     {"0:0.1:1", {num(0), num(0.1), num(1)}, progression(0, 0.1, 11, 1)},
                     {"1:0.3:2 does not reach 2", {num(1), num(0.3), num(2)}, progression(1, 0.3, 4, 3 * 0.3 + 1)},
                     {"0:0.1:-1e-17 is stop", {num(0), num(0.1), num(-1e-17)}, num(-1e-17)},
                     // tol = 112 eps for these: a stop 1e-14 short of 3 still counts 3 and becomes the last.
                     {"0:1:3-1e-14", {num(0), num(1), num(3 - 1e-14)}, row({0, 1, 2, 3 - 1e-14})},
                     {"0:1:3-1e-13", {num(0), num(1), num(3 - 1e-13)}, row({0, 1, 2})},
                     {"3:-1:1e-14", {num(3), num(-1), num(1e-14)}, row({3, 2, 1, 1e-14})},
                     {"-3:1.5:4", {num(-3), num(1.5), num(4)}, row({-3, -1.5, 0, 1.5, 3})},
                     {"int8(1):int8(3)", {Value(IntValue::i8(1)), Value(IntValue::i8(3))}, row({1, 2, 3})},
                     {"true:3", {Value(true), num(3)}, row({1, 2, 3})},
                     {"1+1e-16i:3", {Value::complex(1, 1e-16), num(3)}, row({1, 2, 3})},
                     {"uint64 max saturates",
                      {Value(IntValue::u64(UINT64_MAX)), num(9223372036854775807.0)},
                      num(9223372036854775807.0)},
                 });
}

TEST(ColonTest, CharacterRows) {
    expect_calls("colon",
                 {
                     {"'a':'e'", {chars("a"), chars("e")}, chars("abcde")},
                     {"'a':2:'e'", {chars("a"), num(2), chars("e")}, chars("ace")},
                     {"'a':'a'", {chars("a"), chars("a")}, chars("a")},
                     {"'e':'a'", {chars("e"), chars("a")}, char_block(1, 0, U"")},
                     {"'a':101 is double", {chars("a"), num(101)}, row({97, 98, 99, 100, 101})},
                     {"'a':0.5:'c'",
                      {chars("a"), num(0.5), chars("c")},
                      colon_error("colon: character sequence requires integer code points")},
                     {"U+D7FF:U+E000",
                      {chars32(U"\U0000D7FF"), chars32(U"\U0000E000")},
                      colon_error("colon: character code point out of range")},
                     {"U+10FFFF:U+10FFFF", {chars32(U"\U0010FFFF"), chars32(U"\U0010FFFF")}, chars32(U"\U0010FFFF")},
                 });
}

TEST(ColonTest, ArgumentErrorsInTheirOrder) {
    const Value nan = num(std::numeric_limits<double>::quiet_NaN());
    const Value cell = cell_of({1, 1}, {num(1)});
    expect_calls(
        "colon",
        {
            {"colon(1)", {num(1)}, colon_error("expected at least 2 args, got 1")},
            {"colon()", {}, colon_error("expected at least 2 args, got 0")},
            {"four args, bad ones too",
             {str("x"), num(2), num(3), num(4)},
             colon_error("colon: expected two or three input arguments")},
            {"1:0:5",
             {num(1), num(0), num(5)},
             colon_error("colon: increment must be nonzero", "Marvex:IndexStepZero")},
            {"step read before stop",
             {num(1), num(0), str("s")},
             colon_error("colon: increment must be nonzero", "Marvex:IndexStepZero")},
            {"start read first", {nan, num(0), num(1)}, colon_error("colon: inputs must be finite numeric scalars")},
            {"colon(1, [1 2])", {num(1), row({1, 2})}, colon_error("colon: expected scalar input")},
            {"logical pair", {logical({1, 2}, {1, 0}), num(3)}, colon_error("colon: expected scalar input")},
            {"two chars", {chars("ab"), num(3)}, colon_error("colon: expected scalar input")},
            {"1+2i",
             {Value::complex(1, 2), num(3)},
             colon_error("colon: complex inputs must have zero imaginary part")},
            {"complex(1, NaN)",
             {Value::complex(1, std::nan("")), num(3)},
             colon_error("colon: complex inputs must have zero imaginary part")},
            {"NaN:3", {nan, num(3)}, colon_error("colon: inputs must be finite numeric scalars")},
            {"1:Inf",
             {num(1), num(std::numeric_limits<double>::infinity())},
             colon_error("colon: inputs must be finite numeric scalars")},
            {"string",
             {str("a"), num(3)},
             colon_error("colon: inputs must be real scalar values; received a string-like argument")},
            {"cell",
             {cell, num(3)},
             colon_error("colon: inputs must be real scalar values; received " + cell.fmt_debug())},
            {"0:1e-300:1",
             {num(0), num(1e-300), num(1)},
             colon_error("colon: sequence length exceeds platform limits")},
            {"-1e308:1e308",
             {num(-1e308), num(1e308)},
             colon_error("colon: sequence length exceeds representable range")},
            {"1:1e15 meets the size guard",
             {num(1), num(1e15)},
             colon_error("colon: array of size [1, 1000000000000000] is too large for memory")},
        });
    EXPECT_EQ(builtin_of(call("colon", {num(1), row({1, 2})})), "colon");
    EXPECT_EQ(builtin_of(call("colon", {num(1), num(0), num(1)})), "colon");
    EXPECT_EQ(builtin_of(call("colon", {num(1)})), std::nullopt);
}

TEST(ColonTest, LongRowsGoToTheDevice) {
    ThreadFakeProvider provider;
    auto long_row = call("colon", {num(1), num(5000)});
    ASSERT_TRUE(long_row && long_row->is<GpuTensorHandle>());
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"linspace 1 5000 5000"}));

    // Without the provider's generator the host row is uploaded; short rows stay on the host.
    provider.calls.clear();
    provider.declined = {"linspace"};
    auto uploaded = call("colon", {num(0), num(0.5), num(2500)});
    ASSERT_TRUE(uploaded && uploaded->is<GpuTensorHandle>());
    EXPECT_EQ(provider.buffers.at(uploaded->as<GpuTensorHandle>().buffer_id).data[3], 1.5);
    auto short_row = call("colon", {num(1), num(3)});
    EXPECT_EQ(*short_row, row({1, 2, 3}));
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
    provider.fail_on["upload"] = 0;
    EXPECT_EQ(*call("colon", {num(0), g}), row({0, 1, 2}));
    EXPECT_EQ(*call("colon", {g, num(2)}), num(2));
    EXPECT_EQ(*call("colon", {g, num(1)}), tensor({1, 0}, {}));
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"linspace 0 2 3", "upload [1, 3]", "linspace 2 2 1",
                                                        "upload [1, 1]", "upload [1, 0]"}));

    // Char rows never go to the device.
    provider.calls.clear();
    EXPECT_EQ(*call("colon", {chars("a"), g, chars("c")}), chars("ac"));
    EXPECT_TRUE(provider.calls.empty());
}

TEST(ColonTest, TheDisableVariableKeepsRowsOnTheHost) {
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
