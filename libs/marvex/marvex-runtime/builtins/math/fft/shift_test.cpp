// fftshift and ifftshift on host values: shifts of odd and even extents, dimension selectors, kinds
// kept or collapsed, and the errors of the selector.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/fft_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Table-driven checks of the two shift builtins through their visible results and errors. Rows of
// argument text and expected text cover ordinary values and failures. Two further tests call the
// builtins directly, because they need what a row cannot show: the cause held behind an error, and
// the result of one call fed into the other. No state is shared, so the tests can run in any
// order.
constexpr ValueRow kShifts[] = {
    {"fftshift", "[1 2 3 4 5]", "[4 5 1 2 3]"},
    {"ifftshift", "[1 2 3 4 5]", "[3 4 5 1 2]"},
    {"ifftshift", "[4 5 1 2 3]", "[1 2 3 4 5]"},
    {"fftshift", "[1 2 3 4]", "[3 4 1 2]"},
    {"ifftshift", "[1 2 3 4]", "[3 4 1 2]"},
    {"fftshift", "[1 2 3; 4 5 6]", "[6 4 5; 3 1 2]"},
    {"ifftshift", "[1 2 3; 4 5 6]", "[5 6 4; 2 3 1]"},
    {"fftshift", "[1 2 3; 4 5 6], 2", "[3 1 2; 6 4 5]"},
    {"fftshift", "[1 2 3; 4 5 6], 1", "[4 5 6; 1 2 3]"},
    {"fftshift", "[1 2 3; 4 5 6], [false true]", "[3 1 2; 6 4 5]"},
    {"fftshift", "[1 2 3; 4 5 6], [false true false false]", "[3 1 2; 6 4 5]"},
    {"fftshift", "[1 2 3; 4 5 6], [2 2 1]", "[6 4 5; 3 1 2]"},
    {"fftshift", "[1 2 3; 4 5 6], 3", "[1 2 3; 4 5 6]"},
    {"fftshift", "[1 2 3; 4 5 6], 1e300", "[1 2 3; 4 5 6]"},
    {"fftshift", "[1 2 3; 4 5 6], []", "[1 2 3; 4 5 6]"},
    {"fftshift", "[1 2 3; 4 5 6], zeros(2, 3, 0)", "[1 2 3; 4 5 6]"},
    {"fftshift", "[1 2 3; 4 5 6], [false false]", "[1 2 3; 4 5 6]"},
    {"fftshift", "[1 2 3; 4 5 6], 0x1.0000000000001p+0", "[4 5 6; 1 2 3]"},
    {"fftshift", "[1 2 3; 4 5 6], int8(2)", "[3 1 2; 6 4 5]"},
    {"fftshift", "int8(7)", "7"},
    {"fftshift", "true", "1"},
    {"fftshift", "2+3i", "2+3i"},
    {"fftshift", "[5]", "5"},
    {"fftshift", "[5+1i]", "[5+1i]"},
    {"fftshift", "[true]", "[true]"},
    {"fftshift", "[true false false]", "[false true false]"},
    {"ifftshift", "[1+1i 2 3]", "[2 3 1+1i]"},
    {"fftshift", "zeros(0, 3)", "zeros(0, 3)"},
    {"fftshift", "single([1 2 3])", "[3 1 2]"},
    {"fftshift", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2)", "reshape([8 7 6 5 4 3 2 1], 2, 2, 2)"},
};

TEST(Shift, Values) {
    expect_named_values(kShifts);
}

// Some rows hold two mistakes and so fix the order of the checks: {1}, 1, 2 reports the count
// before the cell input, and 'abc', 0 reports the input before the selector. A selector of 0 is
// refused even for the scalar 5, where no shift could change anything.
constexpr FailureRow kShiftErrors[] = {
    {"fftshift", "", "expected at least 1 args, got 0"},
    {"fftshift", "{1}, 1, 2", "fftshift: invalid argument count", "Marvex:fftshift:ArgCount"},
    {"ifftshift", "[1 2], 1, 2", "ifftshift: invalid argument count", "Marvex:ifftshift:ArgCount"},
    {"fftshift", "'abc', 0", "fftshift: expected numeric or logical input", "Marvex:fftshift:InvalidInput"},
    {"fftshift", "{1}", "fftshift: expected numeric or logical input", "Marvex:fftshift:InvalidInput"},
    {"fftshift", "[\"a\" \"b\"]", "fftshift: expected numeric or logical input", "Marvex:fftshift:InvalidInput"},
    {"ifftshift", "struct('a', 1)", "ifftshift: unsupported input type", "Marvex:ifftshift:UnsupportedInput"},
    {"fftshift", "@sin", "fftshift: unsupported input type", "Marvex:fftshift:UnsupportedInput"},
    {"fftshift", "5, 0", "fftshift: invalid dimension argument: dimension parsing failed",
     "Marvex:fftshift:InvalidDimensions"},
};

TEST(Shift, Errors) {
    expect_named_failures(kShiftErrors);
}

// Every refused selector gives the one visible error with the selector's own text as its source.
TEST(Shift, SelectorTexts) {
    // A logical vector is a mask, but the scalar true is refused as non-numeric. The 0.5 in [1
    // 0.5] is reported as a non-integer, not as an index below 1.
    const struct {
        const char* dim;
        const char* text;
    } rows[] = {
        {"1.5", "fftshift: dimensions must be integers"},
        {"0", "fftshift: dimension indices must be >= 1"},
        {"-1", "fftshift: dimension indices must be >= 1"},
        {"int8(0)", "fftshift: dimension indices must be >= 1"},
        {"NaN", "fftshift: dimensions must be finite integers"},
        {"Inf", "fftshift: dimensions must be finite integers"},
        {"[1 0.5]", "fftshift: dimensions must be integers"},
        {"true", "fftshift: dimension indices must be numeric"},
        {"1+1i", "fftshift: dimension indices must be numeric"},
        {"'a'", "fftshift: dimension indices must be numeric"},
        {"[1 2; 1 2]", "fftshift: dimension vectors must be row or column vectors"},
        {"[true false; true false]", "fftshift: dimension masks must be row or column vectors"},
        {"gpuhandle([1 1], 0, 1)", "fftshift: dimension specification must reside on the host"},
    };
    for (const auto& r : rows) {
        auto out = call("fftshift", {value_of("[1 2; 3 4]"), value_of(r.dim)});
        // Stops the test here on an unexpected success, since the lines below read the error.
        ASSERT_FALSE(out) << r.dim;
        EXPECT_EQ(failure_of(out), (Failure{"fftshift: invalid dimension argument: dimension parsing failed",
                                            "Marvex:fftshift:InvalidDimensions"}))
            << r.dim;
        ASSERT_NE(out.error().cause(), nullptr) << r.dim;
        EXPECT_EQ(out.error().cause()->display(), r.text) << r.dim;
    }
}

// ifftshift undoes fftshift for every extent and every selection.
TEST(Shift, RoundTrip) {
    // Extents 5, 4 and 3 mix odd and even, and none is 1, so each selector below really moves
    // data.
    const Value cube = fft::random_real({5, 4, 3}, 11);
    for (const char* dim : {"1", "2", "3", "[1 3]", "[3 2 1]", "[false true true]"}) {
        auto there = call("fftshift", {cube, value_of(dim)});
        ASSERT_TRUE(there) << dim;
        // Without this check, two builtins that both returned their input unchanged would pass the
        // round trip.
        EXPECT_NE(*there, cube) << dim;
        EXPECT_EQ(*call("ifftshift", {*there, value_of(dim)}), cube) << dim;
    }
}

}  // namespace
}  // namespace marvex_runtime::testing
