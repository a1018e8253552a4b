/*
 * Tests Result through small digit-parsing functions that hand errors upward with QV_TRY and
 * QV_CHECK, then directly with equal value and error types, a move-only value and a mapped error.
 */
#include "common/result/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

qv::Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return qv::fail(std::string("not a digit: ") + c);
    return c - '0';
}

qv::Result<int> sum_digits(const char* s) {
    int total = 0;
    // The macro returns from sum_digits itself: in "1x3" the 'x' ends the loop and '3' is never
    // parsed.
    for (; *s; ++s) total += QV_TRY(parse_digit(*s));
    return total;
}

qv::Status<> check_even(int n) {
    if (n % 2) return qv::fail("odd");
    return qv::Ok{};
}

qv::Status<> check_sum_even(const char* s) {
    QV_CHECK(check_even(QV_TRY(sum_digits(s))));
    return {};
}

TEST(Result, ValuesAndErrorsPropagate) {
    EXPECT_EQ(*sum_digits("123"), 6);
    auto bad = sum_digits("1x3");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "not a digit: x");
    EXPECT_TRUE(check_sum_even("123"));
    // 1 + 2 is 3, so the parity check fails; in "1y" the parse fails before parity is looked at.
    EXPECT_EQ(check_sum_even("12").error().message, "odd");
    EXPECT_EQ(check_sum_even("1y").error().message, "not a digit: y");
}

TEST(Result, SameTypeForValueAndErrorAndMoveOnlyValues) {
    // With both types std::string, only the Failure wrapper tells the error from the value.
    qv::Result<std::string, std::string> ok = std::string("v");
    qv::Result<std::string, std::string> err = qv::fail(std::string("e"));
    EXPECT_EQ(*ok, "v");
    EXPECT_EQ(err.error(), "e");

    qv::Result<std::unique_ptr<int>> p = std::make_unique<int>(7);
    auto owned = std::move(p).value();
    EXPECT_EQ(*owned, 7);

    // The error type changes from Error to the size of its message, 1 for "x".
    auto mapped = qv::Result<int>(qv::fail("x")).map_error([](qv::Error e) { return e.message.size(); });
    EXPECT_EQ(mapped.error(), 1u);
    EXPECT_EQ(qv::Result<int>(qv::fail("x")).value_or(4), 4);
}

}  // namespace
