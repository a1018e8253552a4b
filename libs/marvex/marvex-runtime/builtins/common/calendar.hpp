// Proleptic Gregorian calendar time on 64-bit counts: dates from day numbers and back, serial date
// numbers (days from 0000-01-00, 719529 at 1970-01-01), the local wall clock, the date/time text
// patterns the datetime constructor reads, and a strftime-style formatter of the library's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common::calendar {

// A wall-clock date-time without zone.
struct CivilTime {
    int64_t year = 1970;
    int month = 1;              // 1..12
    int day = 1;                // 1..31
    int64_t second_of_day = 0;  // 0..86399
    int64_t nanosecond = 0;     // 0..999'999'999
    bool operator==(const CivilTime&) const = default;
};

struct CivilDate {
    int64_t year;
    int month;
    int day;
};

inline constexpr double kUnixEpochSerial = 719529.0;

// Days from 1970-01-01 to the date (negative before it).
int64_t days_from_civil(int64_t year, int month, int day);
CivilDate civil_from_days(int64_t days);
bool is_leap_year(int64_t year);
int days_in_month(int64_t year, int month);
bool is_valid_date(int64_t year, int month, int day);

// seconds/nanoseconds from 1970-01-01 00:00:00; nanoseconds in 0..999'999'999.
CivilTime civil_from_unix(int64_t seconds, int64_t nanoseconds);

// The serial date number of a date-time: (S + F) / 86400 + 719529 with S the whole seconds from
// 1970-01-01 truncated toward zero and F the signed remaining fraction.
double civil_to_serial(const CivilTime& t);
// The date-time of a serial date number: the whole second whose serial it is, else the fraction
// rounded to the nearest nanosecond (a carry reaches the next second); a message for non-finite
// numbers and for instants beyond about 3e9 years.
marvex_builtins::Built<CivilTime> serial_to_civil(double serial);

// The local wall-clock time of an instant (the zone's offset in force at that instant).
CivilTime local_from_unix(int64_t seconds, int64_t nanoseconds);

// The computer's local wall-clock time now (its zone and daylight saving from the system's tzdata).
CivilTime local_now();

struct ParsedTime {
    CivilTime time;
    bool has_time = false;
};
// An RFC 3339 date-time with offset (turned into local wall-clock time) or one of the six
// patterns "%Y-%m-%d %H:%M:%S", "%Y-%m-%d", "%d-%b-%Y %H:%M:%S", "%d-%b-%Y", "%m/%d/%Y %H:%M:%S",
// "%m/%d/%Y"; the text is trimmed first. Nothing when none matches the whole text.
std::optional<ParsedTime> parse_time_text(std::string_view text);

// A display Format with its tokens rewritten to conversions, in this order: yyyy %Y, MMM %b,
// MM %m, dd %d, HH %H, mm %M, ss %S (each pair over the text the previous ones left).
std::string rewrite_format_tokens(std::string_view format);

// Appends the date-time formatted by a strftime-style pattern. Understood: %Y (at least four
// digits, signed outside 0..9999) %y %C %m %d %e %j %b %h %B %a %A %u %w %H %I %M %S %p %F %T %D
// %R %n %t %%. Any other "%" sequence and a trailing "%" are written as they stand.
void format_civil(std::string& out, const CivilTime& t, std::string_view pattern);

}  // namespace marvex_runtime::builtins::common::calendar
