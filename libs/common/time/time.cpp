/*
 * Converts between day numbers, calendar dates and stamp text. Dates are counted in years that
 * begin in March, which puts the leap day last, and in eras of 400 years, after which the calendar
 * repeats. The text functions reduce their input to a day number or to seconds and format it
 * through append_date. Arithmetic that could leave 64 bits runs in i128 and is clamped on the way
 * back.
 */
#include "common/time/time.hpp"

#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>

namespace qv::time {

namespace {

using i128 = __int128;

i128 floor_div(i128 a, i128 b) {
    i128 q = a / b;
    // Division truncates toward zero, so an inexact quotient of mixed signs is one too high: -1 /
    // 86400 gives 0 and becomes -1.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

i128 floor_mod(i128 a, i128 b) { return a - floor_div(a, b) * b; }

std::int64_t clamp64(i128 v) {
    constexpr i128 lo = std::numeric_limits<std::int64_t>::min();
    constexpr i128 hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v < lo ? lo : v > hi ? hi : v);
}

// A signed decimal integer: an optional "+" or "-", then one or more digits, within 64 bits.
std::optional<std::int64_t> parse_i64(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        // from_chars takes a leading minus itself but no plus, so the plus is dropped here and
        // "+-5" must be refused by hand.
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty() || s == "-") return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

void append_2(std::string& out, unsigned v) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

void append_date(std::string& out, std::int64_t days) {
    CivilDate d = civil_from_days(days);
    if (d.year >= 0 && d.year <= 9999) {
        auto y = static_cast<unsigned>(d.year);
        append_2(out, y / 100);
        append_2(out, y % 100);
    } else {
        char buf[32];
        // The width includes the sign, so year -1 becomes -001; years above 9999 take as many
        // digits as they need.
        int n = std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(d.year));
        out.append(buf, static_cast<std::size_t>(n));
    }
    out += '-';
    append_2(out, d.month);
    out += '-';
    append_2(out, d.day);
}

}  // namespace

CivilDate civil_from_days(std::int64_t days) {
    // Moves the origin to 0000-03-01, the start of an era.
    i128 z = static_cast<i128>(days) + 719468;
    i128 era = floor_div(z, 146097);
    i128 doe = z - era * 146097;                                       // [0, 146096]
    // Day 0 has z = 719468, era 4 and doe 135080. The leap day corrections give (135080 - 92 + 3 -
    // 0) / 365 = 369, then doy is 306 and mp 10, so the date is 1 January of 369 + 1600 + 1 =
    // 1970.
    i128 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    i128 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
    i128 mp = (5 * doy + 2) / 153;                                     // [0, 11], March first
    auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    i128 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<std::int64_t>(year), month, day};
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    i128 y = month <= 2 ? static_cast<i128>(year) - 1 : static_cast<i128>(year);
    i128 m = month >= 3 ? static_cast<i128>(month) - 3 : static_cast<i128>(month) + 9;
    // The inverse sum: whole eras, centuries, four-year groups, single years, then the days before
    // the month. For 1970-01-01 y is 1969 and m is 10: 584388 + 109572 + 24837 + 365 + 306 + 1 - 1
    // - 719468 = 0.
    i128 days = floor_div(y, 400) * 146097 + floor_div(floor_mod(y, 400), 100) * 36524 +
                floor_div(floor_mod(y, 100), 4) * 1461 + floor_mod(y, 4) * 365 + floor_div(153 * m + 2, 5) +
                static_cast<i128>(day) - 1 - 719468;
    return clamp64(days);
}

std::string date_from_day_number(std::int64_t days) {
    std::string out;
    append_date(out, days);
    return out;
}

std::string utc_stamp(std::int64_t seconds) {
    std::int64_t days = clamp64(floor_div(seconds, 86400));
    // floor_mod keeps the time of day within 0 to 86399 for negative input too: -1 gives day -1
    // and 86399, which is 23:59:59.
    auto rest = static_cast<unsigned>(floor_mod(seconds, 86400));
    std::string out;
    out.reserve(20);
    append_date(out, days);
    out += 'T';
    append_2(out, rest / 3600);
    out += ':';
    append_2(out, rest % 3600 / 60);
    out += ':';
    append_2(out, rest % 60);
    out += 'Z';
    return out;
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
    auto s = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

std::string utc_timestamp_now() { return utc_stamp(unix_seconds(std::chrono::system_clock::now())); }

// Plain division is enough here, as unix_seconds does not return a negative count.
std::int64_t today_day_number() { return unix_seconds(std::chrono::system_clock::now()) / 86400; }

bool is_millis_count(std::string_view stamp) {
    if (stamp.empty()) return false;
    for (char c : stamp) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

namespace {

std::optional<std::uint64_t> millis_of(std::string_view stamp) {
    if (!is_millis_count(stamp)) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), v);
    if (ec != std::errc() || end != stamp.data() + stamp.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string day_key(std::string_view stamp) {
    // Dividing first brings even the largest uint64 count within int64, so the cast loses nothing.
    if (auto ms = millis_of(stamp)) return date_from_day_number(static_cast<std::int64_t>(*ms / 86400000));
    return std::string(stamp.substr(0, 10));
}

std::string stamp_from_stored(std::string_view stored) {
    if (auto ms = millis_of(stored)) return utc_stamp(static_cast<std::int64_t>(*ms / 1000));
    return std::string(stored);
}

std::string shift_date(std::string_view date, std::int64_t days) {
    if (date.size() < 10) return std::string(date);
    std::string_view head = date.substr(0, 10);
    std::string_view parts[3];
    std::size_t count = 0, start = 0;
    for (;;) {
        std::size_t dash = head.find('-', start);
        std::string_view part = head.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        // A fourth part is caught before it is stored, so parts is not overrun: "2024-03-0-1" cut
        // to ten bytes ends in a dash and yields an empty fourth part.
        if (count == 3) return std::string(date);
        parts[count++] = part;
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    if (count != 3) return std::string(date);
    std::int64_t year = parse_i64(parts[0]).value_or(2024);
    std::int64_t month = parse_i64(parts[1]).value_or(1);
    std::int64_t day = parse_i64(parts[2]).value_or(1);
    // Added in 128 bits, because a date near the end of the range plus a large shift would
    // overflow int64 before the clamp.
    i128 shifted = static_cast<i128>(days_from_civil(year, month, day)) + days;
    return date_from_day_number(clamp64(shifted));
}

}  // namespace qv::time
