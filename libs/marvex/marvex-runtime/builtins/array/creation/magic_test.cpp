// magic by name: the reference squares of each construction, the magic property for orders 1 to
// 14, and the order checks in their order.
#include <algorithm>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Checks magic in three ways: against written-out squares, by the defining property over a range
// of orders, and by the text of its errors. The literal squares fix which of the many valid
// squares is produced, something the property test cannot tell. The property test reaches larger
// orders without literal tables. Several rows also show which argument kinds are accepted and that
// values very close to an integer are rounded, such as 3.0000001 to 3 and -1e-7 to 0.
constexpr ValueRow kReferenceSquaresValues[] = {
    {"magic(0)", "0", "[]"},
    {"magic(1)", "1", "1"},
    {"magic(3)", "3", "[8 1 6; 3 5 7; 4 9 2]"},
    {"magic(4)", "4", "[16 2 3 13; 5 11 10 8; 9 7 6 12; 4 14 15 1]"},
    {"magic(5)", "5", "[17 24 1 8 15; 23 5 7 14 16; 4 6 13 20 22; 10 12 19 21 3; 11 18 25 2 9]"},
    {"magic(6)", "6",
     "[35 1 6 26 19 24; 3 32 7 21 23 25; 31 9 2 22 27 20; 8 28 33 17 10 15; 30 5 34 12 14 16; 4 36 29 13 18 11]"},
    {"magic(3.0000001)", "3.0000001", "[8 1 6; 3 5 7; 4 9 2]"},
    {"magic(-1e-7)", "-1e-7", "[]"},
    {"magic(true)", "true", "1"},
    {"magic(uint64(3))", "uint64(3)", "[8 1 6; 3 5 7; 4 9 2]"},
    {"magic(int8(4))", "int8(4)", "[16 2 3 13; 5 11 10 8; 9 7 6 12; 4 14 15 1]"},
    {"magic([3])", "[3]", "[8 1 6; 3 5 7; 4 9 2]"},
};

TEST(MagicTest, ReferenceSquares) {
    expect_values("magic", kReferenceSquaresValues);
    // Order 10 is the smallest at which the right-hand columns are swapped too; for order 6 that
    // loop is empty. The final 40 of the first row comes from such a swap.
    const Tensor m10 = call("magic", {num(10)})->as<Tensor>();
    std::vector<double> first, last;
    for (uint64_t c = 0; c < 10; ++c) {
        // Storage is column-major, so row 0 of column c is at c * 10 and the last row is 9 further
        // on.
        first.push_back(m10.data[c * 10]);
        last.push_back(m10.data[9 + c * 10]);
    }
    EXPECT_EQ(first, (std::vector<double>{92, 99, 1, 8, 15, 67, 74, 51, 58, 40}));
    EXPECT_EQ(last, (std::vector<double>{11, 18, 100, 77, 84, 36, 43, 50, 27, 59}));
}

TEST(MagicTest, EveryLineSumsToTheMagicConstant) {
    // Starts at 3 because order 1 returns a scalar and order 2 is an error. The range to 14
    // reaches every construction several times, including 6, 10 and 14 for the quadrant method.
    for (uint64_t n = 3; n <= 14; ++n) {
        const Tensor m = call("magic", {num(static_cast<double>(n))})->as<Tensor>();
        ASSERT_EQ(m.shape, (Shape{n, n}));
        // The numbers 1 to n*n add up to n*n(n*n + 1)/2, shared among n rows. This gives 15 for n
        // = 3 and 111 for n = 6.
        const double target = static_cast<double>(n * (n * n + 1) / 2);
        std::vector<double> sorted(m.data.begin(), m.data.end());
        std::sort(sorted.begin(), sorted.end());
        // Each number must occur exactly once. Equal sums alone would not show this: a 3-by-3
        // matrix full of fives also gives 15 on every line.
        for (uint64_t k = 0; k < n * n; ++k) ASSERT_EQ(sorted[k], static_cast<double>(k + 1)) << "n = " << n;
        double d1 = 0, d2 = 0;
        for (uint64_t i = 0; i < n; ++i) {
            double row_sum = 0, col_sum = 0;
            for (uint64_t j = 0; j < n; ++j) {
                row_sum += m.data[i + j * n];
                col_sum += m.data[j + i * n];
            }
            EXPECT_EQ(row_sum, target) << "n = " << n << ", row " << i;
            EXPECT_EQ(col_sum, target) << "n = " << n << ", column " << i;
            d1 += m.data[i + i * n];
            // The other diagonal, running from the bottom left to the top right.
            d2 += m.data[(n - 1 - i) + i * n];
        }
        EXPECT_EQ(d1, target) << "n = " << n;
        EXPECT_EQ(d2, target) << "n = " << n;
    }
}

// The rows show which check answers first. -0.4 is refused as a non-integer before its sign
// matters, and Inf as non-finite before the size limit. 2^32 and 1e300 stop at the order limit,
// while 2^31 passes it and is stopped by the allocation guard. The [3 4] case has a text of its
// own, not the one used for text and complex input.
constexpr FailureRow kOrderChecksInTheirOrderFailures[] = {
    {"magic()", "", "magic: requires exactly one input argument"},
    {"magic(3, 4)", "3, 4", "magic: requires exactly one input argument"},
    {"magic([3 4])", "[3 4]", "magic: expected scalar tensor, got tensor of size 2"},
    {"magic(\"3\")", R"("3")", "magic: input must be a numeric scalar"},
    {"magic(3+0i)", "3+0i", "magic: input must be a numeric scalar"},
    {"magic('3')", "'3'", "magic: input must be a numeric scalar"},
    {"magic(NaN)", "NaN", "magic: dimension must be finite"},
    {"magic(Inf)", "Inf", "magic: dimension must be finite"},
    {"magic(3.1)", "3.1", "magic: dimension must be an integer"},
    {"magic(-0.4)", "-0.4", "magic: dimension must be an integer"},
    {"magic(-1)", "-1", "magic: dimension must be non-negative"},
    {"magic(2)", "2", "magic: magic squares of order 2 do not exist"},
    {"magic(2^32)", "4294967296", "magic: dimension is too large"},
    {"magic(1e300)", "1e300", "magic: dimension is too large"},
    {"magic(2^31) meets the size guard", "2147483648",
     "magic: array of size [2147483648, 2147483648] is too large for memory"},
};

TEST(MagicTest, OrderChecksInTheirOrder) {
    expect_failures("magic", kOrderChecksInTheirOrderFailures);
    // The error must also carry the name of the builtin that raised it.
    EXPECT_EQ(builtin_of(call("magic", {num(2)})), "magic");
}

}  // namespace
}  // namespace marvex_runtime::testing
