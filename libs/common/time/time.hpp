// UTC time stamps and calendar days of the proleptic Gregorian calendar, as the activity records,
// their caches and the stores write them. Day 0 is 1970-01-01.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::time {

struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1;  // 1..12
    unsigned day = 1;    // 1..31
    bool operator==(const CivilDate&) const = default;
};

// Civil date of a day number (400-year eras of 146097 days); any int64 day number is accepted.
CivilDate civil_from_days(std::int64_t days);
// Day number of a date. Month and day are not range-checked (month 13 is January of the next year,
// day 0 the last day of the month before); results beyond the int64 range are clamped to it.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// YYYY-MM-DD, the year zero-padded to four digits.
std::string date_from_day_number(std::int64_t days);
// YYYY-MM-DDTHH:MM:SSZ for whole seconds since 1970-01-01T00:00:00Z.
std::string utc_stamp(std::int64_t seconds);

// Whole seconds since 1970-01-01T00:00:00Z, rounded down; 0 for a time before 1970.
std::int64_t unix_seconds(std::chrono::system_clock::time_point t);
// The current time as utc_stamp gives it.
std::string utc_timestamp_now();
// The current UTC day number (0 for a clock before 1970).
std::int64_t today_day_number();

// Whether the text is not empty and holds only the digits 0 to 9: a count of milliseconds since
// 1970-01-01T00:00:00Z, the form in which the stores keep times.
bool is_millis_count(std::string_view stamp);

// The UTC day of a time stamp: a millisecond count gives the date of its day; any other text
// gives its first ten bytes (the whole text when shorter). A count too large for 64 bits is
// taken as text.
std::string day_key(std::string_view stamp);

// A stored time in the YYYY-MM-DDTHH:MM:SSZ form: a millisecond count is written as its UTC time to
// the second; any other text is returned unchanged.
std::string stamp_from_stored(std::string_view stored);

// The date text shifted by `days`. A text shorter than ten bytes, or whose first ten bytes do not
// split at "-" into three parts, is returned unchanged; a part that does not read as a signed
// decimal integer takes its default (year 2024, month 1, day 1).
std::string shift_date(std::string_view date, std::int64_t days);

}  // namespace qv::time
