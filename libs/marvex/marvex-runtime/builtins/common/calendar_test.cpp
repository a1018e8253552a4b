/*
 * Tests the calendar conversions in three ways: fixed examples, random round trips and a
 * day-by-day walk. The helper at() builds expected values and formatted() runs the path from a
 * serial through token rewriting to text. Random generators have constant seeds, so a failing case
 * comes back on the next run. The last test joins the parts, sending dates through formatting and
 * parsing and comparing serials. A few cases cover shape_for_count, which is separate from the
 * calendar.
 */
#include "marvex/marvex-runtime/builtins/common/calendar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "marvex/marvex-runtime/builtins/common/shape_for_count.hpp"
#include "marvex/marvex-runtime/builtins/common/time_test_support.hpp"

namespace marvex_runtime::builtins::common::calendar {
namespace {

using marvex_builtins::Shape;

// Folds the clock fields into second_of_day without checking them: 13:30 becomes 13 * 3600 + 30 *
// 60 = 48600.
CivilTime at(int64_t y, int m, int d, int64_t h = 0, int64_t mi = 0, int64_t s = 0, int64_t ns = 0) {
    return {y, m, d, h * 3600 + mi * 60 + s, ns};
}

// Dereferences the conversion result unchecked, so the serial must be finite and in range.
std::string formatted(double serial, std::string_view format) {
    std::string out;
    format_civil(out, *serial_to_civil(serial), rewrite_format_tokens(format));
    return out;
}

TEST(ShapeForCountTest, KeepsTheOperandSizeOrFallsBack) {
    EXPECT_EQ(shape_for_count(Shape{2, 3}, 6), (Shape{2, 3}));
    // A count of zero gives 0x1 whatever the operand shape, even when that shape is itself empty,
    // as with {1, 0} below.
    EXPECT_EQ(shape_for_count(Shape{2, 3}, 0), (Shape{0, 1}));
    EXPECT_EQ(shape_for_count(Shape{}, 1), (Shape{1, 1}));
    EXPECT_EQ(shape_for_count(Shape{1, 0}, 0), (Shape{0, 1}));
    EXPECT_EQ(shape_for_count(Shape{4}, 7), (Shape{4}));  // the product is not compared
}

TEST(CivilDaysTest, RandomDatesRoundTripAcrossAMillionYears) {
    std::mt19937_64 rng(39);
    std::uniform_int_distribution<int64_t> year(-1'000'000, 1'000'000);
    for (int k = 0; k < 200'000; ++k) {
        const int64_t y = year(rng);
        const int m = static_cast<int>(rng() % 12) + 1;
        // Drawn from the real length of the month, so each date is valid and must come back
        // unchanged.
        const int d = static_cast<int>(rng() % static_cast<uint64_t>(days_in_month(y, m))) + 1;
        const CivilDate back = civil_from_days(days_from_civil(y, m, d));
        ASSERT_EQ(back.year, y);
        ASSERT_EQ(back.month, m);
        ASSERT_EQ(back.day, d);
    }
}

TEST(CivilDaysTest, ConsecutiveDaysWalkMonthEndsAndLeapDays) {
    // Every day of 1600..2400 and of a stretch around year -1e6 follows its predecessor.
    for (int64_t start : {days_from_civil(1600, 1, 1), days_from_civil(-1'000'000, 1, 1)}) {
        // Starting one day early lets the first step check the change from December to January.
        CivilDate prev = civil_from_days(start - 1);
        // 800 * 366 slightly exceeds the days in 800 years, so the walk covers two full 400-year
        // cycles.
        for (int64_t day = start; day < start + 800 * 366; ++day) {
            const CivilDate cur = civil_from_days(day);
            if (cur.day != 1) {
                ASSERT_EQ(cur.day, prev.day + 1);
            } else {
                // The day may only return to 1 after the last day of the previous month, which
                // checks civil_from_days against days_in_month.
                ASSERT_EQ(prev.day, days_in_month(prev.year, prev.month)) << prev.year << "-" << prev.month;
                ASSERT_EQ(cur.month, prev.month == 12 ? 1 : prev.month + 1);
            }
            prev = cur;
        }
    }
    EXPECT_TRUE(is_valid_date(2000, 2, 29));
    EXPECT_TRUE(is_valid_date(2024, 2, 29));
    // Divisible by 100 but not by 400, unlike 2000 above.
    EXPECT_FALSE(is_valid_date(1900, 2, 29));
    EXPECT_FALSE(is_valid_date(2023, 2, 29));
    EXPECT_TRUE(is_valid_date(-4, 2, 29));  // year -4 is a leap year
    EXPECT_FALSE(is_valid_date(2024, 4, 31));
    EXPECT_FALSE(is_valid_date(2024, 13, 1));
}

TEST(SerialTest, KnownSerialsAndTheirDateTimes) {
    EXPECT_EQ(*serial_to_civil(719529), at(1970, 1, 1));
    // Year 0 exists in this calendar, so serial 0 is the last day of year -1.
    EXPECT_EQ(*serial_to_civil(1), at(0, 1, 1));
    EXPECT_EQ(*serial_to_civil(0), at(-1, 12, 31));
    // The fraction 0.5625 is 9/16, exact in binary, and 0.5625 * 24 = 13.5 hours.
    EXPECT_EQ(*serial_to_civil(739351.5625), at(2024, 4, 9, 13, 30));
    EXPECT_EQ(*serial_to_civil(719529.5), at(1970, 1, 1, 12));
    // The serial of a whole second reads as that second, though serials near the present are
    // about 10 microseconds apart; other fractions keep their nanoseconds.
    EXPECT_EQ(*serial_to_civil(civil_to_serial(at(2024, 4, 9, 13, 30, 1))), at(2024, 4, 9, 13, 30, 1));
    // 86400 / 1024 = 84.375 seconds, that is 1 minute 24 seconds and 375000000 nanoseconds.
    EXPECT_EQ(*serial_to_civil(719529 + 1.0 / 1024), at(1970, 1, 1, 0, 1, 24, 375'000'000));
    EXPECT_DOUBLE_EQ(civil_to_serial(at(2024, 4, 9, 13, 30)), 739351.5625);
    // Before the epoch the second is -1 with half a second forward, which civil_to_serial turns
    // into 0 - 0.5. The comparison is exact, so the order of operations matters.
    EXPECT_EQ(civil_to_serial(at(1969, 12, 31, 23, 59, 59, 500'000'000)), (0 - 0.5) / 86400 + 719529);
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(serial_to_civil(bad).error(), "datetime: serial date numbers must be finite");
    // Finite, so it gets past the first test and is refused by the range limit.
    EXPECT_FALSE(serial_to_civil(1e300).has_value());
}

TEST(SerialTest, RandomDateTimesRoundTripThroughSerials) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int64_t> year(-1'000'000, 1'000'000);
    for (int k = 0; k < 100'000; ++k) {
        const int64_t y = year(rng);
        const int m = static_cast<int>(rng() % 12) + 1;
        // Days are taken from the two ends of the month, where an error of one day would change
        // the month.
        const int d = m == 2 ? (is_leap_year(y) ? 29 : 28) : days_in_month(y, m);  // month ends
        const CivilTime t = at(y, m, static_cast<int>(rng() % 2) == 0 ? d : 1, static_cast<int64_t>(rng() % 24),
                               static_cast<int64_t>(rng() % 60), static_cast<int64_t>(rng() % 60));
        // Exact equality holds because serial_to_civil recognizes serials of whole seconds. Even a
        // million years out, neighbouring doubles are about 5 milliseconds apart, enough to tell
        // seconds apart.
        ASSERT_EQ(*serial_to_civil(civil_to_serial(t)), t);
    }
}

TEST(FormatTest, TokensRewriteInOrderAndOtherTextStays) {
    struct Case {
        double serial;
        std::string_view format;
        std::string_view text;
    };
    const double t = 739351.5625;  // 2024-04-09 13:30:00
    // Lower-case mm is minutes, so "mm/dd" prints 30/09. Text that is no token, such as "yy" or
    // "SSS", stays as it is, and % conversions written directly also work. The case at 59.9
    // seconds shows that %S drops the fraction instead of rounding up.
    const Case cases[] = {
        {t, "dd-MMM-yyyy HH:mm:ss", "09-Apr-2024 13:30:00"},
        {t, "dd-MMM-yyyy", "09-Apr-2024"},
        {t, "yyyy-MM-dd HH:mm:ss", "2024-04-09 13:30:00"},
        {t, "mm/dd", "30/09"},
        {t, "ddd", "09d"},
        {t, "MMMM", "AprM"},
        {t, "yy-MM", "yy-04"},
        {t, "HH:mm:ss.SSS", "13:30:00.SSS"},
        {t, "MMm", "%M"},
        {t, "%%", "%"},
        {t, "%A %j %I%p %F", "Tuesday 100 01PM 2024-04-09"},
        {t, "%q and %", "%q and %"},
        {t + 59.9 / 86400, "ss", "59"},
        {civil_to_serial(at(10000, 1, 1)), "yyyy", "+10000"},
        {civil_to_serial(at(-1, 6, 1)), "yyyy-MM", "-0001-06"},
        {civil_to_serial(at(7, 1, 1)), "yyyy", "0007"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatted(c.serial, c.format), c.text) << c.format;
}

TEST(ParseTest, PatternsAndRejections) {
    struct Case {
        std::string_view text;
        std::optional<CivilTime> time;
        bool has_time = false;
    };
    // The accepted rows show the leniency of the patterns: one-digit fields, any letter case and a
    // missing space. The form with 'T' but no offset fits neither the RFC 3339 reader nor a
    // pattern, and hour 24 and second 60 fail the field checks.
    const Case cases[] = {
        {"2024-04-09", at(2024, 4, 9), false},
        {"  2024-04-09 13:30:00 ", at(2024, 4, 9, 13, 30), true},
        {"2024-04-0913:30:00", at(2024, 4, 9, 13, 30), true},
        {"09-Apr-2024", at(2024, 4, 9), false},
        {"9-april-2024", at(2024, 4, 9), false},
        {"04/09/2024", at(2024, 4, 9), false},
        {"4/9/2024 1:02:03", at(2024, 4, 9, 1, 2, 3), true},
        {"-0044-03-15", at(-44, 3, 15), false},
        {"+12345-01-01", at(12345, 1, 1), false},
        {"2024-02-30", std::nullopt},
        {"2024-04-09T13:30:00", std::nullopt},
        {"2024-04-09 24:00:00", std::nullopt},
        {"2024-04-09 12:00:60", std::nullopt},
        {"20245-04-09", std::nullopt},
        {"2024-04-09 x", std::nullopt},
        {"", std::nullopt},
        {"now", std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = parse_time_text(c.text);
        // Stops the test on a mismatch, so that the time of a case expected to fail is not
        // dereferenced below.
        ASSERT_EQ(parsed.has_value(), c.time.has_value()) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->time, *c.time) << c.text;
        EXPECT_EQ(parsed->has_time, c.has_time) << c.text;
    }
}

TEST(ParseTest, Rfc3339InstantsBecomeLocalWallClock) {
    // POSIX zone strings count hours west of UTC as positive, hence the minus for a zone in the
    // east.
    marvex_runtime::testing::time::FixedZone zone("QVT-2");  // two hours east of UTC, no daylight saving
    EXPECT_EQ(parse_time_text("2024-04-09T13:30:00Z")->time, at(2024, 4, 9, 15, 30));
    // 13:30 at +01:00 is 12:30 UTC, and two hours more make 14:30; the fraction passes through
    // unchanged.
    EXPECT_EQ(parse_time_text("2024-04-09t13:30:00.25+01:00")->time, at(2024, 4, 9, 14, 30, 0, 250'000'000));
    // 23:30 at -00:30 is midnight UTC on the next day, so the local result also falls in the new
    // year.
    EXPECT_EQ(parse_time_text("2024-12-31 23:30:00-00:30")->time, at(2025, 1, 1, 2, 0));
    // The offset hour needs two digits, and no pattern accepts the text either.
    EXPECT_FALSE(parse_time_text("2024-04-09T13:30:00+2:00"));
}

TEST(FormatTest, EachPatternFormatsThenParsesToTheSameSerial) {
    struct Pattern {
        std::string_view format;
        bool has_time;
    };
    const Pattern patterns[] = {
        {"yyyy-MM-dd HH:mm:ss", true}, {"yyyy-MM-dd", false},         {"dd-MMM-yyyy HH:mm:ss", true},
        {"dd-MMM-yyyy", false},        {"MM/dd/yyyy HH:mm:ss", true}, {"MM/dd/yyyy", false},
    };
    std::mt19937_64 rng(11);
    // The range includes negative years and years above 9999, so the signed form of %Y has to be
    // written and read back.
    std::uniform_int_distribution<int64_t> day(days_from_civil(-20000, 1, 1), days_from_civil(20000, 12, 31));
    for (const Pattern& p : patterns) {
        for (int k = 0; k < 2000; ++k) {
            // Date-only patterns get midnight, since a time of day would be lost in the text and
            // the serials would differ.
            const int64_t whole = day(rng) * 86400 + (p.has_time ? static_cast<int64_t>(rng() % 86400) : 0);
            const double serial = civil_to_serial(civil_from_unix(whole, 0));
            const std::string text = formatted(serial, p.format);
            auto parsed = parse_time_text(text);
            ASSERT_TRUE(parsed) << text;
            ASSERT_EQ(civil_to_serial(parsed->time), serial) << text;
        }
    }
}

}  // namespace
}  // namespace marvex_runtime::builtins::common::calendar
