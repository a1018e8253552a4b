/*
 * Checks the calendar functions against fixed dates and against each other. The conversion test
 * uses known pairs and then a sweep in which each day must follow the one before. The other tests
 * are mainly tables of input and expected text, which also fix the edge cases: negative days,
 * defaults for unreadable parts and counts too long for 64 bits.
 */
#include "common/time/time.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv::time {
namespace {

TEST(Time, CivilDaysRoundTripAcrossLeapDaysAndCenturies) {
    struct Case {
        std::int64_t days;
        const char* date;
    } cases[] = {
        {0, "1970-01-01"},       {-1, "1969-12-31"},      {59, "1970-03-01"},      {11016, "2000-02-29"},
        {11017, "2000-03-01"},   {10956, "1999-12-31"},   {-25508, "1900-03-01"},  {-25509, "1900-02-28"},
        {19782, "2024-02-29"},   {19783, "2024-03-01"},   {20088, "2024-12-31"},   {20089, "2025-01-01"},
        {47541, "2100-03-01"},   {47540, "2100-02-28"},   {-719468, "0000-03-01"}, {-719469, "0000-02-29"},
        {2932896, "9999-12-31"}, {2932897, "10000-01-01"}, {-719529, "-001-12-31"},
    };
    // The text pins the date itself, and the way back pins the inverse, so a slip shared by both
    // directions still shows.
    for (const auto& c : cases) {
        EXPECT_EQ(date_from_day_number(c.days), c.date) << c.days;
        CivilDate d = civil_from_days(c.days);
        EXPECT_EQ(days_from_civil(d.year, d.month, d.day), c.days) << c.date;
    }
    // Every day of four centuries comes back to itself and follows its predecessor.
    CivilDate prev = civil_from_days(-146097 - 1);
    // The sweep takes 400 years on each side of 1970, from 1570-01-01 to 2369-12-31, so leap and
    // common century years occur both before and after day 0.
    for (std::int64_t z = -146097; z < 146097; ++z) {
        CivilDate d = civil_from_days(z);
        // ASSERT stops at the first bad day, where EXPECT could report hundreds of thousands of
        // them.
        ASSERT_EQ(days_from_civil(d.year, d.month, d.day), z);
        bool next_day = d.day == prev.day + 1 && d.month == prev.month && d.year == prev.year;
        // A new month must start on day 1 within the same year, except that December hands over to
        // January of the next.
        bool next_month = d.day == 1 && (d.month == prev.month + 1 ? d.year == prev.year
                                                                    : d.month == 1 && prev.month == 12 && d.year == prev.year + 1);
        ASSERT_TRUE(next_day || next_month) << date_from_day_number(z);
        prev = d;
    }
    // Extreme day numbers neither fail nor overflow.
    for (std::int64_t z : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        CivilDate d = civil_from_days(z);
        EXPECT_GE(d.month, 1u);
        EXPECT_LE(d.day, 31u);
    }
    // The day number of such a year is far past int64, so this reaches the clamp.
    EXPECT_EQ(days_from_civil(std::numeric_limits<std::int64_t>::max(), 12, 31), std::numeric_limits<std::int64_t>::max());
}

TEST(Time, StampsAreUtcToTheSecond) {
    struct Case {
        std::int64_t seconds;
        const char* stamp;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1741338303, "2025-03-07T09:05:03Z"},
        {1735689599, "2024-12-31T23:59:59Z"},
        {1709164800 + 3661, "2024-02-29T01:01:01Z"},
        {-1, "1969-12-31T23:59:59Z"},
    };
    // 1741338303 is 20154 whole days and 32703 seconds, which is 9 hours, 5 minutes and 3 seconds.
    for (const auto& c : cases) EXPECT_EQ(utc_stamp(c.seconds), c.stamp) << c.seconds;
    using namespace std::chrono;
    EXPECT_EQ(unix_seconds(system_clock::time_point(seconds(-86400 * 365))), 0) << "a clock before 1970 gives 0";
    // Rounded down, not to the nearest second: 1.999 s gives 1.
    EXPECT_EQ(unix_seconds(system_clock::time_point(milliseconds(1999))), 1);
    EXPECT_EQ(utc_timestamp_now().size(), 20u);
    EXPECT_EQ(date_from_day_number(today_day_number()), utc_timestamp_now().substr(0, 10));
}

TEST(Time, DayKeysOfStoredCountsAndStamps) {
    struct Case {
        const char* stamp;
        const char* key;
    } cases[] = {
        {"1741338303123", "2025-03-07"},  // 09:05:03.123
        {"1741305599999", "2025-03-06"},  // last millisecond of 6 March
        {"1741305600000", "2025-03-07"},  // midnight starting 7 March
        {"0", "1970-01-01"},
        {"2025-03-07T23:59:59Z", "2025-03-07"},
        {"2025-03-08T00:00:00Z", "2025-03-08"},
        {"2025-3-7", "2025-3-7"},
        {"", ""},
        {"-1741338303123", "-174133830"},
        {"99999999999999999999999", "9999999999"},  // too long for a count: taken as text
    };
    // The minus sign keeps "-1741338303123" from counting as milliseconds, so its first ten
    // characters come back as text. 1741305600000 is exactly 20154 * 86400000, so the count one
    // below it still belongs to the day before.
    for (const auto& c : cases) EXPECT_EQ(day_key(c.stamp), c.key) << c.stamp;
    EXPECT_EQ(stamp_from_stored("1741338303000"), "2025-03-07T09:05:03Z");
    EXPECT_EQ(stamp_from_stored("1741338303123"), "2025-03-07T09:05:03Z");
    EXPECT_EQ(stamp_from_stored("2025-03-07T09:05:03Z"), "2025-03-07T09:05:03Z");
    EXPECT_EQ(stamp_from_stored("12a"), "12a");
}

TEST(Time, ShiftingDates) {
    struct Case {
        const char* date;
        std::int64_t n;
        const char* shifted;
    } cases[] = {
        {"2024-03-01", -1, "2024-02-29"},
        {"2023-03-01", -1, "2023-02-28"},
        {"2025-01-01", -1, "2024-12-31"},
        {"2024-12-31", 1, "2025-01-01"},
        {"1900-02-28", 1, "1900-03-01"},
        {"2000-02-28", 1, "2000-02-29"},
        {"1970-01-01", -1, "1969-12-31"},
        {"2024-02-29T10:00:00Z", 365, "2025-02-28"},
        {"2024-03-xx", -1, "2024-02-29"},  // the day part defaults to 1
        {"xxxx-yy-zz", 0, "2024-01-01"},
        {"+2024-3-+5", 0, "2024-03-05"},
        {"2024-13-01", 0, "2025-01-01"},  // months are not range-checked
        {"2024-03-00", 0, "2024-02-29"},
        {"abc", -1, "abc"},
        {"2024/03/01", -1, "2024/03/01"},
        {"2024-03-0-1", 5, "2024-03-0-1"},  // four parts
        {"", 3, ""},
    };
    // What follows the tenth byte is dropped, so the case with a time of day yields a bare date.
    // Its 365 days lead to 28 February, since 2025-03-01 is 366 days after 2024-02-29.
    for (const auto& c : cases) EXPECT_EQ(shift_date(c.date, c.n), c.shifted) << c.date << " " << c.n;
    // Out of range shifts do not fail.
    EXPECT_FALSE(shift_date("2024-01-01", std::numeric_limits<std::int64_t>::max()).empty());
    // The first ten bytes, 9223372036, hold no dash, so this text comes back unchanged before any
    // arithmetic.
    EXPECT_FALSE(shift_date("9223372036854775807-01-01", std::numeric_limits<std::int64_t>::min()).empty());
}

}  // namespace
}  // namespace qv::time
