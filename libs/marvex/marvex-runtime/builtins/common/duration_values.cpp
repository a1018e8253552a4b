/*
 * Builds duration objects from day counts and turns those counts back into text on request. Both
 * builders end in make_duration_object, which registers the class before it creates the value.
 * Text takes the opposite path: duration_to_strings reads the stored days and the Format, resolves
 * the Format once for the whole array, then formats element by element and stops at the first
 * failure. The display functions build on that result.
 */
#include "marvex/marvex-runtime/builtins/common/duration_values.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_for_count.hpp"

namespace marvex_runtime::builtins::common::time {

using namespace marvex_builtins;

namespace {

// Unsupported is carried as a value, so an unknown Format fails when an element is formatted. An
// empty array formats no element and converts without that error.
enum class DurationFormat { HoursMinutesSeconds, HoursMinutes, MinutesSeconds, Seconds, Unsupported };

DurationFormat duration_format_kind(std::string_view f) {
    if (f == "hh:mm:ss") return DurationFormat::HoursMinutesSeconds;
    if (f == "hh:mm") return DurationFormat::HoursMinutes;
    if (f == "mm:ss") return DurationFormat::MinutesSeconds;
    // Both spellings give the same text without zero-padding: five seconds is "5" either way.
    if (f == "s" || f == "ss") return DurationFormat::Seconds;
    return DurationFormat::Unsupported;
}

// Converting a double outside the int64_t range is undefined behaviour, so such values are clamped
// first and NaN becomes 0. The upper literal rounds to 2^63 as a double, hence >= rather than >:
// that value itself no longer fits.
int64_t saturate_i64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

// Three decimals (at least `width` characters, zero-padded), then trailing zeros and a final point removed.
std::string three_decimals(double x, int width) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0*.3f", width, x);
    std::string text(buf);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

std::string two_digits(int64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(v));
    return buf;
}

// The sign is taken off first, so the floors work on the magnitude: -0.5 days gives "-12:00:00",
// not a value rounded away from zero. The leading field does not wrap: 1.5 days is 129600 seconds
// and prints as "36:00:00".
Checked<std::string> duration_element_text(double d, DurationFormat kind, std::string_view format) {
    if (!std::isfinite(d)) return qv::fail(duration_error("duration: values must be finite"));
    double m = d * 86400.0;
    std::string text = m < 0 ? "-" : "";
    m = std::fabs(m);
    const int64_t hours = saturate_i64(std::floor(m / 3600.0));
    const int64_t minutes = saturate_i64(std::floor(m / 60.0));
    const int64_t minute_of_hour = minutes % 60;
    switch (kind) {
        case DurationFormat::Seconds: return text + three_decimals(m, 0);
        case DurationFormat::HoursMinutes: return text + two_digits(hours) + ":" + two_digits(minute_of_hour);
        case DurationFormat::MinutesSeconds:
            return text + two_digits(minutes) + ":" + format_time_number(std::floor(m / 60.0) * -60.0 + m);
        case DurationFormat::HoursMinutesSeconds:
            // The seconds are what is left after taking out hours, then minutes. For 3725.5
            // seconds, hours is 1 and minute_of_hour is 2, so 3725.5 - 3600 - 120 leaves 5.5 and
            // the text is "01:02:05.5".
            return text + two_digits(hours) + ":" + two_digits(minute_of_hour) + ":" +
                   format_time_number(static_cast<double>(minute_of_hour) * -60.0 +
                                      (static_cast<double>(hours) * -3600.0 + m));
        case DurationFormat::Unsupported: break;
    }
    return qv::fail(duration_error("duration: unsupported Format value '" + std::string(format) + "'"));
}

}  // namespace

RuntimeError duration_error(std::string message) {
    return error_with_builtin(new_runtime_error(message), kDurationClass);
}

// Concurrent first callers wait until the registration has finished; later calls do nothing.
void ensure_duration_class() {
    static std::once_flag once;
    std::call_once(once, [] { register_time_class(kDurationClass, kDefaultDurationFormat); });
}

bool is_duration(const Value& v) {
    const auto* o = v.get_if<ObjectInstance>();
    return o && o->class_name == kDurationClass;
}

Value make_duration_object(Tensor days, std::string format) {
    ensure_duration_class();
    // The property name must match the one duration_days reads, or the stored days would not be
    // found again.
    return make_time_object(kDurationClass, "__days", std::move(days), std::move(format));
}

BuiltinResult make_duration_value(std::vector<double> data, Shape shape, std::string format) {
    auto t = make_tensor(std::move(data), std::move(shape));
    if (!t) return qv::fail(duration_error("duration: " + t.error()));
    return make_duration_object(std::move(t).value(), std::move(format));
}

Checked<Tensor> duration_days(const Value& v) {
    if (!is_duration(v)) return qv::fail(duration_error("duration: expected a duration value"));
    return storage_tensor(v.as<ObjectInstance>().properties, "__days", kDurationClass, "day");
}

std::string duration_format_of(const FieldMap& properties) {
    return text_property_or(properties, "Format", kDefaultDurationFormat);
}

std::string duration_format_of_value(const Value& v) {
    // A value that is not a duration gets the default format here, whereas duration_days fails for
    // it.
    if (!is_duration(v)) return std::string(kDefaultDurationFormat);
    return duration_format_of(v.as<ObjectInstance>().properties);
}

Checked<std::string> duration_text_arg(const Value& v, std::string_view what) {
    if (auto text = value_as_text(v)) return std::move(*text);
    return qv::fail(duration_error("duration: " + std::string(what) + " must be a string scalar or character vector"));
}

std::string format_time_number(double x) {
    const double a = std::floor(x);
    // The tolerance absorbs rounding noise just above a whole second: 5.0000000004 prints as "05".
    // Noise just below goes through three_decimals, where 4.9999999999 rounds to "05.000" and is
    // trimmed to "05" as well.
    if (std::fabs(x - a) <= 1e-9) return two_digits(saturate_i64(a));
    return three_decimals(x, 6);
}

Checked<std::optional<StringArray>> duration_to_strings(const Value& v) {
    if (!is_duration(v)) return std::optional<StringArray>();
    Tensor days = QV_TRY(duration_days(v));
    const std::string format = duration_format_of(v.as<ObjectInstance>().properties);
    const DurationFormat kind = duration_format_kind(format);
    std::vector<std::string> texts;
    texts.reserve(days.data.size());
    for (double d : days.data) texts.push_back(QV_TRY(duration_element_text(d, kind, format)));
    const uint64_t n = texts.size();
    auto out = make_string_array(std::move(texts), shape_for_count(days.shape, n));
    if (!out) return qv::fail(duration_error("duration: " + out.error()));
    return std::optional<StringArray>(std::move(out).value());
}

Checked<std::optional<std::string>> format_duration_for_display(const Value& v) {
    auto texts = QV_TRY(duration_to_strings(v));
    if (!texts) return std::optional<std::string>();
    // A single element is shown as bare text; other counts, zero included, go through the grid.
    if (texts->data.size() == 1) return std::optional<std::string>(texts->data[0]);
    return std::optional<std::string>(text_grid(*texts));
}

Checked<std::optional<std::string>> duration_display_text(const Value& v) {
    if (!is_duration(v)) return std::optional<std::string>();
    // The days are read before the count is known, so bad storage fails for arrays too. The
    // summary formats no element, so an unsupported Format or a non-finite value goes unreported
    // there.
    Tensor days = QV_TRY(duration_days(v));
    if (days.data.size() == 1) return format_duration_for_display(v);
    return std::optional<std::string>(size_summary(days.shape, days.data.size(), "duration"));
}

}  // namespace marvex_runtime::builtins::common::time
