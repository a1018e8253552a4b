/*
 * Converts between day counts, Unix seconds, serial date numbers, civil date-times and text.
 * days_from_civil and civil_from_days are the base: the other conversions split an instant into
 * whole days and a second of the day and go through them. Text is read by a Scanner into Fields,
 * which fields_to_civil checks before a CivilTime exists. Local time is made by adding the zone
 * offset to Unix seconds and breaking the sum down as if it were UTC. Formatting takes two steps:
 * rewrite_format_tokens turns display tokens into % conversions, then format_civil expands them.
 */
#include "marvex/marvex-runtime/builtins/common/calendar.hpp"

#include "marvex/marvex-filesystem/environment.hpp"

#include <time.h>

#include <array>
#include <cctype>
#include <cmath>

namespace marvex_runtime::builtins::common::calendar {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNanosPerSecond = 1'000'000'000;
// About 3e9 years each way: day and second counts stay far inside 64 bits.
constexpr double kMaxUnixSeconds = 1e17;

constexpr std::array<std::string_view, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                           "Thursday", "Friday", "Saturday"};

// Division rounding toward minus infinity, for a positive divisor.
constexpr int64_t floor_div(int64_t a, int64_t b) {
    // Plain division truncates toward zero, so a negative a is first shifted down by b - 1:
    // floor_div(-1, 86400) computes -86400 / 86400 = -1, where truncation would give 0.
    return (a >= 0 ? a : a - (b - 1)) / b;
}
constexpr int64_t floor_mod(int64_t a, int64_t b) {
    // The result lies in 0..b-1 even for negative a: floor_mod(-1, 7) is -1 - (-1 * 7) = 6.
    return a - floor_div(a, b) * b;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Width is a minimum: shorter numbers are filled on the left, longer ones are written whole.
// Digits come out lowest first, so they are collected in buf and copied backwards; 24 bytes hold
// the 20 digits a 64-bit value can have.
void append_padded(std::string& out, uint64_t v, int width, char fill = '0') {
    char buf[24];
    int n = 0;
    // The body runs before the test so that 0 still yields one digit.
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int k = n; k < width; ++k) out.push_back(fill);
    while (n > 0) out.push_back(buf[--n]);
}

// The sign does not count toward the width: -5 with width 2 becomes "-05".
void append_signed(std::string& out, int64_t v, int width) {
    if (v < 0) out.push_back('-');
    // Negating after the cast to unsigned gives the right magnitude even for the smallest int64_t,
    // whose signed negation would overflow.
    append_padded(out, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), width);
}

// Reads the text of one pattern field by field; every reader advances on success only.
class Scanner {
public:
    // Only a view is kept, so the characters must outlive the scanner.
    explicit Scanner(std::string_view text) : text_(text) {}

    // Both parsers finish with this test; it is what turns a matching prefix followed by other
    // text into a rejection.
    bool at_end() const { return pos_ == text_.size(); }
    void skip_space() {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    }
    bool literal(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool literal_of(std::string_view set) {
        if (pos_ < text_.size() && set.find(text_[pos_]) != std::string_view::npos) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Between min and max digits.
    std::optional<int64_t> digits(size_t min, size_t max) {
        // Reading stops at max and leaves further digits to the next reader: digits(1, 2) on "123"
        // returns 12 with "3" unread. With fewer than min digits the position goes back to start.
        size_t start = pos_;
        int64_t v = 0;
        while (pos_ < text_.size() && pos_ - start < max && is_digit(text_[pos_])) v = v * 10 + (text_[pos_++] - '0');
        if (pos_ - start < min) {
            pos_ = start;
            return std::nullopt;
        }
        return v;
    }
    // %Y: up to four digits, or a sign and digits.
    std::optional<int64_t> year() {
        skip_space();
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            const bool negative = text_[pos_] == '-';
            // Remembers the position of the sign, because a failing digits() only goes back to the
            // character after it.
            const size_t start = pos_++;
            auto v = digits(1, 12);
            // A thirteenth digit makes the whole year fail instead of being left over. The cap of
            // 12 digits keeps the value, and the day and second counts later derived from it,
            // within int64_t.
            if (!v || (pos_ < text_.size() && is_digit(text_[pos_]))) {
                pos_ = start;
                return std::nullopt;
            }
            return negative ? -*v : *v;
        }
        // Without a sign a fifth digit stays unread, so "20245-04-09" fails at the '-' that the
        // pattern expects next.
        return digits(1, 4);
    }
    std::optional<int64_t> number2() {
        skip_space();
        return digits(1, 2);
    }
    // %b: a full English month name or its three-letter abbreviation, any letter case.
    std::optional<int> month_name() {
        for (size_t m = 0; m < kMonthNames.size(); ++m) {
            // The full name is tried before its abbreviation; the other way round "April" would
            // match as "Apr" and leave "il" to break the rest of the pattern.
            for (std::string_view name : {kMonthNames[m], kMonthNames[m].substr(0, 3)}) {
                // The subtraction cannot wrap, since pos_ does not pass the end of the text; the
                // test keeps the comparison below inside it.
                if (text_.size() - pos_ < name.size()) continue;
                bool same = true;
                for (size_t k = 0; k < name.size() && same; ++k)
                    same = std::tolower(static_cast<unsigned char>(text_[pos_ + k])) ==
                           std::tolower(static_cast<unsigned char>(name[k]));
                if (same) {
                    pos_ += name.size();
                    return static_cast<int>(m + 1);
                }
            }
        }
        return std::nullopt;
    }
    std::string_view rest() const { return text_.substr(pos_); }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// The initial values are what a pattern without the matching conversion leaves behind, so a
// date-only pattern yields midnight.
struct Fields {
    int64_t year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

std::optional<CivilTime> fields_to_civil(const Fields& f) {
    // Hour, minute and second need no lower bound because their readers accept digits without a
    // sign. Second 60 is refused, so leap seconds cannot be entered, and so is hour 24.
    if (f.month < 1 || f.month > 12 || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
    // Catches days the month does not have, such as 2024-02-30.
    if (!is_valid_date(f.year, static_cast<int>(f.month), static_cast<int>(f.day))) return std::nullopt;
    return CivilTime{f.year, static_cast<int>(f.month), static_cast<int>(f.day),
                     f.hour * 3600 + f.minute * 60 + f.second, 0};
}

// One of the strftime-style patterns of the constructor, over the whole text.
std::optional<CivilTime> match_pattern(std::string_view text, std::string_view pattern) {
    Scanner s(text);
    Fields f;
    for (size_t k = 0; k < pattern.size(); ++k) {
        const char c = pattern[k];
        if (c == ' ') {
            // A space in the pattern matches any run of white space, including none, so
            // "2024-04-0913:30:00" still fits a pattern with a space before %H.
            s.skip_space();
            continue;
        }
        if (c != '%') {
            if (!s.literal(c)) return std::nullopt;
            continue;
        }
        // Doubles as the success flag: a reader that fails leaves it empty and the whole match
        // ends after the switch.
        std::optional<int64_t> v;
        // Reads the character after '%' without a bounds check, so a pattern must not end in a
        // lone '%'.
        switch (pattern[++k]) {
            case 'Y':
                v = s.year();
                if (v) f.year = *v;
                break;
            case 'm':
                v = s.number2();
                if (v) f.month = *v;
                break;
            case 'd':
                v = s.number2();
                if (v) f.day = *v;
                break;
            case 'H':
                v = s.number2();
                if (v) f.hour = *v;
                break;
            case 'M':
                v = s.number2();
                if (v) f.minute = *v;
                break;
            case 'S':
                v = s.number2();
                if (v) f.second = *v;
                break;
            case 'b':
                if (auto m = s.month_name()) {
                    v = *m;
                    f.month = *m;
                }
                break;
            default: return std::nullopt;
        }
        if (!v) return std::nullopt;
    }
    if (!s.at_end()) return std::nullopt;
    return fields_to_civil(f);
}

int64_t local_offset_seconds(int64_t unix_seconds) {
    const time_t t = static_cast<time_t>(unix_seconds);
    struct tm local {};
    // localtime_r reads TZ from the environment.
    auto lock = marvex_filesystem::environment::environment_read_lock();
    // An instant whose year does not fit struct tm makes localtime_r fail; the offset is then 0
    // and the time stays in UTC.
    if (localtime_r(&t, &local) == nullptr) return 0;
    // tm_gmtoff counts seconds east of UTC and includes daylight saving, so adding it to UTC gives
    // local time.
    return local.tm_gmtoff;
}

// Nanoseconds of a decimal fraction (digits after the point), further digits dropped.
int64_t fraction_nanos(std::string_view digits) {
    int64_t n = 0;
    // Always makes nine steps and supplies zeros for absent digits: "25" becomes 250000000.
    // Dropping digits past the ninth instead of rounding means no carry into the seconds.
    for (size_t k = 0; k < 9; ++k) n = n * 10 + (k < digits.size() ? digits[k] - '0' : 0);
    return n;
}

// Reads fixed-width fields, then an optional fraction and a mandatory offset. The written time is
// moved to UTC by subtracting its offset, then to the local zone. Text that does not fit returns
// nothing, which lets parse_time_text go on to its patterns.
std::optional<CivilTime> parse_rfc3339(std::string_view text) {
    Scanner s(text);
    Fields f;
    // Takes exactly two digits, unlike number2(), which also accepts one digit and leading spaces.
    auto two = [&](int64_t& field) {
        auto v = s.digits(2, 2);
        if (v) field = *v;
        return v.has_value();
    };
    auto y = s.digits(4, 4);
    if (!y) return std::nullopt;
    f.year = *y;
    if (!s.literal('-') || !two(f.month) || !s.literal('-') || !two(f.day) || !s.literal_of("Tt ") || !two(f.hour) ||
        !s.literal(':') || !two(f.minute) || !s.literal(':') || !two(f.second))
        return std::nullopt;
    int64_t nanos = 0;
    if (s.literal('.')) {
        std::string_view rest = s.rest();
        size_t n = 0;
        while (n < rest.size() && is_digit(rest[n])) ++n;
        // A point must be followed by at least one digit.
        if (n == 0) return std::nullopt;
        nanos = fraction_nanos(rest.substr(0, n));
        s.digits(n, n);
    }
    int64_t offset = 0;
    if (!s.literal_of("Zz")) {
        std::string_view rest = s.rest();
        // Without an offset the instant is unknown, so "2024-04-09 13:30:00" is refused here and
        // later read by a pattern as wall-clock time.
        if (rest.empty() || (rest[0] != '+' && rest[0] != '-')) return std::nullopt;
        const int64_t sign = rest[0] == '-' ? -1 : 1;
        s.literal(rest[0]);
        int64_t oh = 0, om = 0;
        if (!two(oh) || !s.literal(':') || !two(om) || oh > 23 || om > 59) return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    }
    if (!s.at_end()) return std::nullopt;
    // The date is checked as written, before the offset can move it to another day.
    auto wall = fields_to_civil(f);
    if (!wall) return std::nullopt;
    // For 13:30 at +01:00 the offset is 3600 and utc stands for 12:30; in a zone two hours east
    // the result is 14:30. Working on a seconds count lets the shift cross a day or year boundary.
    const int64_t utc =
        days_from_civil(wall->year, wall->month, wall->day) * kSecondsPerDay + wall->second_of_day - offset;
    return civil_from_unix(utc + local_offset_seconds(utc), nanos);
}

}  // namespace

// The eras of 400 years (146097 days) are counted on signed values, everything inside an era on
// unsigned ones, so that every division is by a constant.
int64_t days_from_civil(int64_t year, int month, int day) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the very end.
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const uint64_t yoe = static_cast<uint64_t>(y - era * 400);
    // Day of the March-based year, from 0. With March as month 0, (153 * m + 2) / 5 is the number
    // of days before month m: for April, m = 1 and 155 / 5 = 31.
    const uint64_t doy =
        (153 * static_cast<uint64_t>(month > 2 ? month - 3 : month + 9) + 2) / 5 + static_cast<uint64_t>(day) - 1;
    const uint64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01, so the epoch itself comes out as 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

CivilDate civil_from_days(int64_t days) {
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const uint64_t doe = static_cast<uint64_t>(z - era * 146097);
    // Takes the leap days out so that dividing by 365 gives the year. For the last day of an era,
    // doe = 146096: 146096 - 100 + 4 - 1 = 145999, and 145999 / 365 = 399. Without the last term
    // it would be 146000 / 365 = 400, one year too far.
    const uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverse of the month formula in days_from_civil: day 31 gives 157 / 153 = 1, which is April,
    // and the next line makes it day 1.
    const uint64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool is_leap_year(int64_t year) {
    return floor_mod(year, 4) == 0 && (floor_mod(year, 100) != 0 || floor_mod(year, 400) == 0);
}

int days_in_month(int64_t year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The table is indexed without a check, so month must be 1..12.
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool is_valid_date(int64_t year, int month, int day) {
    // The month tests come first and short-circuit, which keeps days_in_month from reading outside
    // its table.
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

CivilTime civil_from_unix(int64_t seconds, int64_t nanoseconds) {
    // Floor division keeps the second of the day in 0..86399 before the epoch too: -1 gives day -1
    // and second 86399, that is 1969-12-31 23:59:59.
    const int64_t days = floor_div(seconds, kSecondsPerDay);
    const CivilDate d = civil_from_days(days);
    return {d.year, d.month, d.day, seconds - days * kSecondsPerDay, nanoseconds};
}

double civil_to_serial(const CivilTime& t) {
    int64_t whole = days_from_civil(t.year, t.month, t.day) * kSecondsPerDay + t.second_of_day;
    double fraction = static_cast<double>(t.nanosecond) / 1e9;
    // Nanoseconds count forward from the whole second, so half a second before the epoch arrives
    // as whole = -1 with 500000000. It is turned into 0 and -0.5, giving both parts the same
    // direction.
    if (whole < 0 && t.nanosecond > 0) {
        whole += 1;
        fraction = static_cast<double>(t.nanosecond - kNanosPerSecond) / 1e9;
    }
    return (static_cast<double>(whole) + fraction) / 86400.0 + kUnixEpochSerial;
}

marvex_builtins::Built<CivilTime> serial_to_civil(double serial) {
    // Must precede the range test, which a NaN would pass because comparisons with it are false.
    if (!std::isfinite(serial)) return qv::fail(std::string("datetime: serial date numbers must be finite"));
    const double s = (serial - kUnixEpochSerial) * 86400.0;
    // Also protects the casts below: converting a double outside the int64_t range is undefined.
    if (std::fabs(s) > kMaxUnixSeconds) return qv::fail(std::string("datetime: serial date number out of range"));
    // A serial that is the double nearest to a whole second denotes that second: serials near the
    // present are only about 10 microseconds apart, so rounding to nanoseconds alone would print
    // many whole seconds one second early.
    const double nearest = std::round(s);
    if (nearest / 86400.0 + kUnixEpochSerial == serial) return civil_from_unix(static_cast<int64_t>(nearest), 0);
    // Rounding down keeps the fraction non-negative for instants before 1970 as well. For s =
    // 84.375, whole is 84 and nanos 375000000.
    const double w = std::floor(s);
    int64_t whole = static_cast<int64_t>(w);
    int64_t nanos = static_cast<int64_t>(std::round((s - w) * 1e9));
    // Rounding can reach a full second, which would break the 0..999'999'999 range of CivilTime.
    if (nanos == kNanosPerSecond) {
        nanos = 0;
        whole += 1;
    }
    return civil_from_unix(whole, nanos);
}

CivilTime local_from_unix(int64_t seconds, int64_t nanoseconds) {
    return civil_from_unix(seconds + local_offset_seconds(seconds), nanoseconds);
}

CivilTime local_now() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return local_from_unix(ts.tv_sec, ts.tv_nsec);
}

std::optional<ParsedTime> parse_time_text(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    // Tried first, as only this form carries an offset and needs conversion to local time.
    if (auto t = parse_rfc3339(text)) return ParsedTime{*t, true};
    struct Pattern {
        std::string_view text;
        bool has_time;
    };
    static constexpr Pattern kPatterns[] = {
        {"%Y-%m-%d %H:%M:%S", true}, {"%Y-%m-%d", false},         {"%d-%b-%Y %H:%M:%S", true},
        {"%d-%b-%Y", false},         {"%m/%d/%Y %H:%M:%S", true}, {"%m/%d/%Y", false},
    };
    // Each pattern must use up the whole text: a lone date fails the timed pattern at %H, and a
    // date with a time leaves text over in the date-only one. has_time therefore reflects what was
    // written.
    for (const Pattern& p : kPatterns) {
        if (auto t = match_pattern(text, p.text)) return ParsedTime{*t, p.has_time};
    }
    return std::nullopt;
}

std::string rewrite_format_tokens(std::string_view format) {
    // MMM must come before MM, or "MMM" would turn into "%mM". Later pairs also see the output of
    // earlier ones: "MMm" becomes "%mm" and then "%%M", which prints as "%M".
    static constexpr std::pair<std::string_view, std::string_view> kTokens[] = {
        {"yyyy", "%Y"}, {"MMM", "%b"}, {"MM", "%m"}, {"dd", "%d"}, {"HH", "%H"}, {"mm", "%M"}, {"ss", "%S"},
    };
    std::string text(format);
    for (const auto& [token, conversion] : kTokens) {
        std::string next;
        next.reserve(text.size());
        size_t pos = 0;
        // Hits are taken left to right without overlap, so "ddd" becomes "%dd".
        for (size_t hit; (hit = text.find(token, pos)) != std::string::npos; pos = hit + token.size()) {
            next.append(text, pos, hit - pos);
            next.append(conversion);
        }
        next.append(text, pos);
        text = std::move(next);
    }
    return text;
}

// Appends to out without clearing it, which the compound conversions rely on. Month must be 1..12,
// since it indexes the name table.
void format_civil(std::string& out, const CivilTime& t, std::string_view pattern) {
    const int64_t hour = t.second_of_day / 3600;
    const int64_t minute = t.second_of_day / 60 % 60;
    const int64_t second = t.second_of_day % 60;
    auto days = [&] { return days_from_civil(t.year, t.month, t.day); };
    // 1970-01-01 was a Thursday, index 4 with Sunday as 0. floor_mod keeps the index in 0..6 for
    // earlier days: day -1 gives 3, Wednesday.
    auto weekday = [&] { return static_cast<size_t>(floor_mod(days() + 4, 7)); };
    for (size_t k = 0; k < pattern.size(); ++k) {
        const char c = pattern[k];
        if (c != '%' || k + 1 == pattern.size()) {
            out.push_back(c);
            continue;
        }
        const char conv = pattern[++k];
        switch (conv) {
            case 'Y':
                // Scanner::year() needs this sign to read back more than four digits or a negative
                // year.
                if (t.year < 0 || t.year > 9999) out.push_back(t.year < 0 ? '-' : '+');
                append_padded(out, t.year < 0 ? 0 - static_cast<uint64_t>(t.year) : static_cast<uint64_t>(t.year), 4);
                break;
            // Floored like %C, so the two fit together: year -1 gives century -1 and 99, and -1 *
            // 100 + 99 = -1.
            case 'y': append_padded(out, static_cast<uint64_t>(floor_mod(t.year, 100)), 2); break;
            case 'C': append_signed(out, floor_div(t.year, 100), 2); break;
            case 'm': append_padded(out, static_cast<uint64_t>(t.month), 2); break;
            case 'd': append_padded(out, static_cast<uint64_t>(t.day), 2); break;
            case 'e': append_padded(out, static_cast<uint64_t>(t.day), 2, ' '); break;
            case 'j': append_padded(out, static_cast<uint64_t>(days() - days_from_civil(t.year, 1, 1) + 1), 3); break;
            case 'b':
            case 'h': out.append(kMonthNames[t.month - 1].substr(0, 3)); break;
            case 'B': out.append(kMonthNames[t.month - 1]); break;
            case 'a': out.append(kWeekdayNames[weekday()].substr(0, 3)); break;
            case 'A': out.append(kWeekdayNames[weekday()]); break;
            case 'u': append_padded(out, weekday() == 0 ? 7 : weekday(), 1); break;
            case 'w': append_padded(out, weekday(), 1); break;
            case 'H': append_padded(out, static_cast<uint64_t>(hour), 2); break;
            // Hours 0 and 12 both show as 12; 13 shows as 01.
            case 'I': append_padded(out, static_cast<uint64_t>(hour % 12 == 0 ? 12 : hour % 12), 2); break;
            case 'M': append_padded(out, static_cast<uint64_t>(minute), 2); break;
            case 'S': append_padded(out, static_cast<uint64_t>(second), 2); break;
            case 'p': out.append(hour < 12 ? "AM" : "PM"); break;
            // The compound conversions call back with patterns made of simple ones, so the
            // recursion is one level deep.
            case 'F': format_civil(out, t, "%Y-%m-%d"); break;
            case 'T': format_civil(out, t, "%H:%M:%S"); break;
            case 'D': format_civil(out, t, "%m/%d/%y"); break;
            case 'R': format_civil(out, t, "%H:%M"); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case '%': out.push_back('%'); break;
            default:
                out.push_back('%');
                out.push_back(conv);
                break;
        }
    }
}

}  // namespace marvex_runtime::builtins::common::calendar
