// The datetime constructor's inputs: the current time, serial date numbers, date/time text and
// year, month, day, hour, minute and second components.
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/shape_for_count.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime {

namespace ct = common::time;
namespace cal = common::calendar;

namespace {

constexpr std::string_view kLabels[] = {"year", "month", "day", "hour", "minute", "second"};

// Fallback for input that cannot show whether a time of day was meant: the current time and serial
// numbers get the full date and time format here, while text and components choose between two
// formats themselves.
std::string format_or_default(std::optional<std::string> format) {
    return format ? std::move(*format) : std::string(ct::kDefaultDatetimeFormat);
}

// Accepts a value within 1e-9 of a whole number and returns that number: 4.0000000001 gives 4,
// while 4.5 is refused. The finite test comes first so that infinities and NaN get their own
// message.
ct::Checked<int64_t> integer_component(double x, std::string_view name, int64_t min, int64_t max) {
    const std::string label(name);
    if (!std::isfinite(x)) return qv::fail(ct::datetime_error("datetime: " + label + " values must be finite"));
    const double r = std::round(x);
    if (std::fabs(r - x) > 1e-9) return qv::fail(ct::datetime_error("datetime: " + label + " values must be integers"));
    // The range is tested while the value is still a double, because casting a double that int64_t
    // cannot hold is undefined behaviour.
    if (r < static_cast<double>(min) || r > static_cast<double>(max))
        return qv::fail(ct::datetime_error("datetime: " + label + " values must be in the range [" +
                                           std::to_string(min) + ", " + std::to_string(max) + "]"));
    return static_cast<int64_t>(r);
}

// One element's components (year, month, day, hour, minute, second) to its serial date number.
ct::Checked<double> components_to_serial(const double (&c)[6]) {
    // Components are checked from year down to second, so when several are bad the error names the
    // largest unit.
    const int64_t year = QV_TRY(integer_component(c[0], "year", -262000, 262000));
    const int64_t month = QV_TRY(integer_component(c[1], "month", 1, 12));
    const int64_t day = QV_TRY(integer_component(c[2], "day", 1, 31));
    const int64_t hour = QV_TRY(integer_component(c[3], "hour", 0, 23));
    const int64_t minute = QV_TRY(integer_component(c[4], "minute", 0, 59));
    // Seconds stay a double, since their fraction becomes the nanoseconds below.
    const double second = c[5];
    if (!std::isfinite(second)) return qv::fail(ct::datetime_error("datetime: second values must be finite"));
    if (second < 0 || second >= 60)
        return qv::fail(ct::datetime_error("datetime: second values must be in the range [0, 60)"));
    // The range test on the day admits 31 in every month, so year, month and day are also checked
    // together.
    if (!cal::is_valid_date(year, static_cast<int>(month), static_cast<int>(day)))
        return qv::fail(ct::datetime_error("datetime: invalid calendar date"));
    int64_t whole = static_cast<int64_t>(std::floor(second));
    int64_t nanos = static_cast<int64_t>(std::round((second - std::floor(second)) * 1e9));
    // A fraction just under one can round up to a full second: 12.9999999999 gives 1000000000
    // nanoseconds, which becomes second 13 with 0 nanoseconds.
    if (nanos == 1'000'000'000) {
        nanos = 0;
        whole += 1;
    }
    // The carry stops at the minute: 59.9999999999 reaches 60 here and is refused instead of
    // moving into the next minute.
    if (whole == 60) return qv::fail(ct::datetime_error("datetime: invalid time components"));
    return cal::civil_to_serial(
        {year, static_cast<int>(month), static_cast<int>(day), hour * 3600 + minute * 60 + whole, nanos});
}

// The same conversion for valid components without building any error; nothing when one fails.
std::optional<double> valid_components_serial(const double (&c)[6]) {
    int64_t v[5];
    // These bounds repeat those in components_to_serial and have to change with them. A wider
    // bound here would accept values that the checked path refuses.
    static constexpr double kLimits[5][2] = {{-262000, 262000}, {1, 12}, {1, 31}, {0, 23}, {0, 59}};
    for (size_t k = 0; k < 5; ++k) {
        const double r = std::round(c[k]);
        // Written as a negated acceptance so that NaN, which fails every comparison, is turned
        // away. An infinity is caught too, because infinity minus infinity is NaN.
        if (!(std::fabs(r - c[k]) <= 1e-9 && r >= kLimits[k][0] && r <= kLimits[k][1])) return std::nullopt;
        v[k] = static_cast<int64_t>(r);
    }
    const double second = c[5];
    if (!(second >= 0 && second < 60)) return std::nullopt;
    if (!cal::is_valid_date(v[0], static_cast<int>(v[1]), static_cast<int>(v[2]))) return std::nullopt;
    const double w = std::floor(second);
    const int64_t nanos = static_cast<int64_t>(std::round((second - w) * 1e9));
    if (nanos == 1'000'000'000) return std::nullopt;  // the checked path carries or rejects it
    return cal::civil_to_serial({v[0], static_cast<int>(v[1]), static_cast<int>(v[2]),
                                 v[3] * 3600 + v[4] * 60 + static_cast<int64_t>(w), nanos});
}

BuiltinResult unparsable(std::string_view text) {
    return qv::fail(ct::datetime_error("datetime: unable to parse date/time text '" + std::string(text) + "'"));
}

// Every text parsed in storage order; the Format is date-only unless some text had a time.
BuiltinResult from_texts(const StringArray& texts, std::optional<std::string> format) {
    std::vector<double> serials;
    serials.reserve(texts.data.size());
    bool any_time = false;
    for (const std::string& text : texts.data) {
        auto parsed = cal::parse_time_text(text);
        // The first text that cannot be parsed ends the whole call, so no partly filled array is
        // returned.
        if (!parsed) return unparsable(text);
        // The array carries a single format, so one text with a time switches every element to the
        // date and time format unless the caller gave one.
        any_time = any_time || parsed->has_time;
        serials.push_back(cal::civil_to_serial(parsed->time));
    }
    // Read before serials is moved into the result, when its size can still be relied on.
    const uint64_t n = serials.size();
    std::string f =
        format ? std::move(*format) : std::string(any_time ? ct::kDefaultDatetimeFormat : ct::kDateOnlyFormat);
    return ct::make_datetime_value(std::move(serials), common::shape_for_count(texts.shape, n), std::move(f));
}

}  // namespace

BuiltinResult datetime_now(std::optional<std::string> format) {
    return ct::make_datetime_value({cal::civil_to_serial(cal::local_now())}, {1, 1},
                                   format_or_default(std::move(format)));
}

BuiltinResult datetime_from_serial_value(Value v, std::optional<std::string> format) {
    Tensor t = QV_TRY(ct::numeric_operand_tensor(std::move(v), "datetime"));
    return ct::make_datetime_object(std::move(t), format_or_default(std::move(format)));
}

BuiltinResult datetime_from_text(const Value& v, std::optional<std::string> format) {
    if (const auto* s = v.get_if<std::string>()) {
        // Trimmed and lower-cased first, so " NOW " counts as well. This test covers only a string
        // scalar; string arrays and character rows go straight to from_texts.
        if (ascii_lower(trim_unicode_space(*s)) == "now") return datetime_now(std::move(format));
        auto parsed = cal::parse_time_text(*s);
        if (!parsed) return unparsable(*s);
        std::string f = format ? std::move(*format)
                               : std::string(parsed->has_time ? ct::kDefaultDatetimeFormat : ct::kDateOnlyFormat);
        return ct::make_datetime_value({cal::civil_to_serial(parsed->time)}, {1, 1}, std::move(f));
    }
    if (const auto* sa = v.get_if<StringArray>()) return from_texts(*sa, std::move(format));
    if (const auto* chars = v.get_if<CharArray>()) {
        std::vector<std::string> rows;
        for (uint64_t r = 0; r < chars->rows; ++r) {
            std::string row = chars->row_text(r);
            std::string_view kept = trim_unicode_space(row);
            // Cuts trailing space but keeps leading space. The trimmed view points into row, so
            // the pointer difference is the number of leading characters: two spaces, "9:30" and
            // padding give 2 + 4 = 6 characters kept. A row of spaces becomes empty without using
            // the view's pointer.
            row.resize(kept.empty() ? 0 : static_cast<size_t>(kept.data() - row.data()) + kept.size());
            rows.push_back(std::move(row));
        }
        const uint64_t n = rows.size();
        // One string per character row, stacked as a column, so the result has a datetime for each
        // row.
        auto texts = marvex_builtins::make_string_array(std::move(rows), {n, 1});
        if (!texts) return qv::fail(ct::datetime_error("datetime: " + texts.error()));
        return from_texts(*texts, std::move(format));
    }
    return qv::fail(
        ct::datetime_error("datetime: text input must be a string scalar, string array, or character array"));
}

BuiltinResult datetime_from_components(std::span<Value> components, std::optional<std::string> format) {
    std::vector<Tensor> parts;
    // Missing trailing components become scalar zeros, which suits hour, minute and second. A zero
    // month or day would fail the range checks, so callers need to pass at least three components.
    // Those passed are moved from.
    for (size_t k = 0; k < 6; ++k) {
        if (k < components.size())
            parts.push_back(QV_TRY(ct::numeric_operand_tensor(std::move(components[k]), kLabels[k])));
        else
            parts.push_back(*make_tensor({0.0}, {1, 1}));
    }
    const auto [count, shape] = QV_TRY(ct::component_size(parts, kLabels, ct::kDatetimeClass));
    std::vector<double> serials(count);
    for (uint64_t i = 0; i < count; ++i) {
        double c[6];
        // A one-element component is reused for every result element: years [2023 2024] with month
        // 1 and day 1 give 1 January of both years. The others are read at index i, which relies
        // on component_size having matched their sizes.
        for (size_t k = 0; k < 6; ++k) c[k] = parts[k].data[parts[k].data.size() == 1 ? 0 : i];
        auto fast = valid_components_serial(c);
        // The quick conversion builds no message text. Only when it declines is the element
        // converted again by the checked path, which either carries a rounded second or returns
        // the exact error.
        serials[i] = fast ? *fast : QV_TRY(components_to_serial(c));
    }
    // The number of arguments decides, not their values: (2024, 4, 9) is shown as a date only,
    // while (2024, 4, 9, 0) gets the full format although its hour is zero.
    std::string f = format ? std::move(*format)
                           : std::string(components.size() == 3 ? ct::kDateOnlyFormat : ct::kDefaultDatetimeFormat);
    return ct::make_datetime_value(std::move(serials), shape, std::move(f));
}

}  // namespace marvex_runtime::builtins::datetime
