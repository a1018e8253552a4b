/*
 * Turns one double at a time into num2str text and parses the arguments that control the result. A
 * precision or a '%' format is first parsed into one of the two alternatives of Num2strFormat,
 * which format_num2str_element then applies to each number. General notation tries a fast route
 * from the shortest round-trip digits and falls back to an exact conversion when rounding is too
 * close to call. Padding and sign come after the digits, and the decimal separator is substituted
 * last, because the earlier steps look for '.'. The separator itself is derived from environment
 * variables through a reader supplied by the caller.
 */
#include "marvex/marvex-runtime/builtins/strings/core/num2str_format.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/text_services.hpp"
#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-format/format.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"

namespace marvex_runtime::builtins::strings::core::num2str_format {

namespace {

using namespace marvex_builtins;

RuntimeError num2str_error(std::string message, std::string_view identifier) {
    return error_with_identifier(error_with_builtin(new_runtime_error(message), "num2str"), identifier);
}
RuntimeError precision_error(std::string message) {
    return num2str_error(std::move(message), "Marvex:num2str:InvalidPrecision");
}
RuntimeError format_error(std::string message) {
    return num2str_error(std::move(message), "Marvex:num2str:InvalidFormat");
}
RuntimeError range_error() {
    return precision_error("num2str: precision must satisfy 0 <= p <= 52");
}

// Takes a signed 64-bit value so that negative and huge inputs are refused before the narrowing
// cast; both 0 and kMaxPrecision are accepted.
qv::Result<uint32_t, RuntimeError> check_precision_range(int64_t p) {
    if (p < 0 || p > kMaxPrecision) return qv::fail(range_error());
    return static_cast<uint32_t>(p);
}

qv::Result<uint32_t, RuntimeError> numeric_precision(double x) {
    if (!std::isfinite(x)) return qv::fail(precision_error("num2str: precision must be finite"));
    const double r = std::round(x);
    // The tolerance is one machine epsilon, so 2.5 is refused, while a value one rounding step
    // away from 1 still passes.
    if (std::fabs(r - x) > 2.220446049250313e-16)
        return qv::fail(precision_error("num2str: precision must be an integer"));
    // Casting a double outside the int64 range is undefined, so huge values are clamped first and
    // then fail the range check with the usual message.
    const int64_t p = r >= 9.2e18 ? INT64_MAX : r <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(r);
    return check_precision_range(p);
}

// Fixed and exponent notation, correctly rounded; the exponent without '+' or leading zeros.
std::string fixed_text(double x, int digits) {
    // Large enough for the longest case: a sign, 309 integer digits, a point and 52 decimals make
    // 363 characters. The result of to_chars is not checked, so a higher precision limit needs a
    // larger buffer.
    std::array<char, 400> buf;
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, digits);
    return std::string(buf.data(), r.ptr);
}

std::string exponent_text(double x, int digits, char letter) {
    std::array<char, 96> buf;
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific, digits);
    std::string_view s(buf.data(), static_cast<size_t>(r.ptr - buf.data()));
    const size_t e = s.find('e');
    std::string out(s.substr(0, e));
    out += letter;
    // to_chars writes a sign and at least two exponent digits. The sign is kept just when
    // negative, and zeros are skipped up to the last digit: "e+05" becomes "e5", "e-07" becomes
    // "e-7" and "e+00" becomes "e0".
    size_t i = e + 1;
    if (s[i] == '-') out += '-';
    ++i;
    while (i + 1 < s.size() && s[i] == '0') ++i;
    out.append(s.substr(i));
    return out;
}

// Trims and collapses the mantissa of an exponent text, keeping the exponent part.
void clean_mantissa(std::string& text) {
    // The exponent is split off first because trimming the whole text would eat its zeros:
    // "1.500e10" must become "1.5e10", not lose the final 0. The text must contain an exponent
    // letter, as substr throws otherwise.
    const size_t e = text.find_first_of("eE");
    std::string mantissa = text.substr(0, e);
    trim_fraction_zeros(mantissa);
    collapse_negative_zero(mantissa);
    text = mantissa + text.substr(e);
}

// The general-rule text from the shortest round-trip digits D of a normal double whose first
// digit stands at 10^e, with p <= 15. The double lies within half a unit of its last binary
// place of D: less than 0.12 units of the p-th decimal place. So D cut to p digits is the
// correctly rounded value, rounded up when the cut tail exceeds one half, unless the tail lies
// within 0.12 of one half (then nothing is returned and the exact conversion decides).
std::optional<std::string> shortest_general(double x, int e, int p, char letter) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    const char* mark = std::find(buf, r.ptr, 'e');
    char digits[24];
    int n = 0;
    for (const char* c = buf; c < mark; ++c)
        if (*c != '.') digits[n++] = *c;
    int exponent = 0;
    // from_chars does not accept a leading '+', so it is stepped over; a '-' is parsed as part of
    // the number.
    std::from_chars(mark + 1 + (mark[1] == '+'), r.ptr, exponent);
    // The caller's e comes from a floating-point log10, which can round up to the next integer
    // just below a power of ten. On disagreement this route gives up.
    if (exponent != e) return std::nullopt;
    if (n > p) {
        // The cut tail in hundredths of a unit of the p-th place (rounded down).
        int tail = (digits[p] - '0') * 10 + (p + 1 < n ? digits[p + 1] - '0' : 0);
        // The band is 50 plus or minus 12 hundredths. For 2.71828 with p = 3 the tail is 82, well
        // outside it, so 271 is rounded up to 272 and the text is "2.72".
        if (tail >= 38 && tail <= 62) return std::nullopt;
        n = p;
        // A carry runs through trailing nines. If all kept digits are nines, they collapse to a
        // single 1 one decade higher: 9.998 with p = 3 has tail 80, gives digit 1 with exponent 1,
        // and prints as "10".
        if (tail > 50) {
            int k = n - 1;
            while (k >= 0 && digits[k] == '9') digits[k--] = '0';
            if (k < 0) {
                digits[0] = '1';
                n = 1;
                ++exponent;
            } else {
                ++digits[k];
            }
        }
    }
    while (n > 1 && digits[n - 1] == '0') --n;
    std::string out;
    out.reserve(24);
    if (std::signbit(x)) out += '-';
    const std::string_view d(digits, static_cast<size_t>(n));
    // Notation is chosen by e, the exponent before rounding, as in the exact route, while digits
    // are placed by the rounded exponent. So 999.9 with p = 3 prints as "1000" and does not switch
    // to "1e3".
    if (e >= -4 && e < p) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out += d;
        } else if (n <= exponent + 1) {
            out += d;
            // Puts back the integer zeros removed above: 1200 is held as digits 12 with exponent
            // 3, so two zeros are appended.
            out.append(static_cast<size_t>(exponent + 1 - n), '0');
        } else {
            out += d.substr(0, static_cast<size_t>(exponent + 1));
            out += '.';
            out += d.substr(static_cast<size_t>(exponent + 1));
        }
        return out;
    }
    out += d[0];
    if (n > 1) {
        out += '.';
        out += d.substr(1);
    }
    out += letter;
    char exp_buf[8];
    out.append(exp_buf, std::to_chars(exp_buf, exp_buf + sizeof exp_buf, exponent).ptr);
    return out;
}

// A genuine U+FFFD takes three bytes in UTF-8, so that value with a length of 1 marks a byte that
// could not be decoded.
bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0, len = 0; i < s.size(); i += len)
        if (decode_utf8_at(s, i, len) == 0xFFFD && len == 1) return false;
    return true;
}

// Compared as prefixes with a lower-cased locale name, so entries must be in lower case.
constexpr std::string_view kCommaDecimalLanguages[] = {"af", "bs", "ca", "cs", "da", "de", "el", "es", "eu", "fi", "fr",
                                                       "gl", "hr", "hu", "id", "is", "it", "lt", "lv", "nb", "nl", "pl",
                                                       "pt", "ro", "ru", "sk", "sl", "sr", "sv", "tr", "uk", "vi"};

}  // namespace

// An empty optional means the value is not a numeric scalar, which lets the caller try it as text;
// an error means it is one but is unusable as a precision. Arrays with exactly one element count
// as scalars, and logicals give 0 or 1.
qv::Result<std::optional<uint32_t>, RuntimeError> parse_num2str_precision(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return std::optional<uint32_t>(QV_TRY(check_precision_range(v.as<IntValue>().to_i64())));
        case Value::Kind::Bool: return std::optional<uint32_t>(v.as<bool>() ? 1 : 0);
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() != 1) return std::optional<uint32_t>();
            return std::optional<uint32_t>(v.as<LogicalArray>().data[0] != 0 ? 1 : 0);
        case Value::Kind::Num: return std::optional<uint32_t>(QV_TRY(numeric_precision(v.as<double>())));
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() != 1) return std::optional<uint32_t>();
            return std::optional<uint32_t>(QV_TRY(numeric_precision(v.as<Tensor>().data[0])));
        default: return std::optional<uint32_t>();
    }
}

// Accepts exactly one conversion with nothing before or after it, in the order flags, width,
// precision, letter. "%08.2f" yields zero padding, width 8 and precision 2.
qv::Result<CustomFormatSpec, RuntimeError> parse_custom_format(std::string_view text) {
    if (text.empty() || text[0] != '%') return qv::fail(format_error("num2str: format must start with '%'"));
    if (text == "%%") return qv::fail(format_error("num2str: '%' escape is not supported for numeric conversion"));
    auto unsupported = [] {
        return format_error("num2str: unsupported format string; expected variants like '%0.3f' or '%.5g'");
    };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    CustomFormatSpec spec;
    size_t i = 1;
    // Flags may repeat and come in any order. Leading zeros are consumed here, so the width digits
    // that follow never start with 0.
    for (; i < text.size() && (text[i] == '+' || text[i] == '-' || text[i] == '0'); ++i) {
        spec.plus_sign |= text[i] == '+';
        spec.left_align |= text[i] == '-';
        spec.zero_pad |= text[i] == '0';
    }
    size_t start = i;
    while (i < text.size() && digit(text[i])) ++i;
    std::string_view width = text.substr(start, i - start);
    // Absent and empty precision differ: "%f" leaves it unset, so the formatter uses its default
    // of 6, while "%.f" means 0.
    std::optional<std::string_view> precision;
    if (i < text.size() && text[i] == '.') {
        start = ++i;
        while (i < text.size() && digit(text[i])) ++i;
        precision = text.substr(start, i - start);
    }
    // Exactly one character must remain, which rejects trailing text and also guarantees that
    // text[i] below is in bounds.
    if (i + 1 != text.size()) return qv::fail(unsupported());
    switch (text[i]) {
        case 'f': spec.conversion = Conversion::Fixed; break;
        case 'F': spec.conversion = Conversion::Fixed, spec.uppercase = true; break;
        case 'e': spec.conversion = Conversion::Exponent; break;
        case 'E': spec.conversion = Conversion::Exponent, spec.uppercase = true; break;
        case 'g': spec.conversion = Conversion::General; break;
        case 'G': spec.conversion = Conversion::General, spec.uppercase = true; break;
        default: return qv::fail(unsupported());
    }
    if (!width.empty()) {
        // A width whose padding could not be held is refused before anything is padded.
        uint64_t w = 0;
        if (std::from_chars(width.data(), width.data() + width.size(), w).ec != std::errc() ||
            w > builtins::common::format::kMaxFormattedBytes)
            return qv::fail(format_error("num2str: width too large"));
        spec.width = w;
    }
    if (precision) {
        // Leading zeros are dropped so that "%.0005f" means 5. More than two remaining digits is
        // at least 100, which is out of range without being converted.
        size_t k = 0;
        while (k < precision->size() && (*precision)[k] == '0') ++k;
        const std::string_view significant = precision->substr(k);
        uint32_t p = 0;
        if (significant.size() > 2) return qv::fail(range_error());
        if (!significant.empty()) std::from_chars(significant.data(), significant.data() + significant.size(), p);
        if (p > kMaxPrecision) return qv::fail(range_error());
        spec.precision = p;
    }
    return spec;
}

// Ignores surrounding white space and ASCII case, so " Local " matches. Values that are not text
// simply return false.
bool is_local_option(const Value& v) {
    auto text = builtins::common::value_as_text(v);
    if (!text) return false;
    const std::string_view t = trim_white_space(*text);
    return t.size() == 5 && ascii_lower(t) == "local";
}

// Text without a point is left alone, so "100" keeps its zeros; "2.500" becomes "2.5" and "3.000"
// becomes "3".
void trim_fraction_zeros(std::string& text) {
    const size_t point = text.find('.');
    if (point == std::string::npos) return;
    while (text.size() > point + 1 && text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
}

// Acts just when zeros alone follow the sign, so "-0.00" must go through trim_fraction_zeros first
// to be recognised; "-0.5" is unchanged.
void collapse_negative_zero(std::string& text) {
    if (text.empty() || text[0] != '-') return;
    for (size_t i = 1; i < text.size(); ++i)
        if (text[i] != '0') return;
    text = "0";
}

// Uses p significant digits, treating precision 0 as 1, in fixed notation when -4 <= e < p and
// exponent notation otherwise. Zero and non-finite values return first because their logarithm
// gives no usable exponent.
std::string format_general_number(double x, uint32_t precision, bool uppercase) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
    if (x == 0) return "0";
    const double lx = std::floor(std::log10(std::fabs(x)));
    const int e = static_cast<int>(lx);
    const int p = std::max<int>(static_cast<int>(precision), 1);
    // The error bound behind the digit route holds for normal doubles and at most 15 digits;
    // subnormals and higher precisions go straight to the exact conversion.
    if (p <= 15 && std::isnormal(x)) {
        if (auto text = shortest_general(x, e, p, uppercase ? 'E' : 'e')) return std::move(*text);
    }
    if (e >= -4 && e < p) {
        // Decimals are counted from the leading digit: 0.001234 with p = 3 has e = -3, so 3 - 1 +
        // 3 = 5 decimals give "0.00123".
        std::string text = fixed_text(x, std::max(p - 1 - e, 0));
        trim_fraction_zeros(text);
        collapse_negative_zero(text);
        return text;
    }
    std::string text = exponent_text(x, p - 1, uppercase ? 'E' : 'e');
    clean_mantissa(text);
    return text;
}

std::string format_num2str_element(double x, const Num2strFormat& format, char32_t separator) {
    std::string text;
    if (const auto* p = std::get_if<Precision>(&format)) {
        text = format_general_number(x, p->digits, false);
    } else {
        const CustomFormatSpec& spec = std::get<CustomFormatSpec>(format);
        // Non-finite values bypass the sign flag and width padding altogether.
        if (std::isnan(x)) {
            text = "NaN";
        } else if (std::isinf(x)) {
            text = x > 0 ? "Inf" : "-Inf";
        } else {
            switch (spec.conversion) {
                // Fixed notation keeps its trailing zeros, while the exponent case trims them: 2.5
                // gives "2.500" under "%.3f" but "2.5e0" under "%.3e".
                case Conversion::Fixed: text = fixed_text(x, static_cast<int>(spec.precision.value_or(6))); break;
                case Conversion::Exponent:
                    text = exponent_text(x, static_cast<int>(spec.precision.value_or(6)), spec.uppercase ? 'E' : 'e');
                    clean_mantissa(text);
                    break;
                case Conversion::General:
                    text = format_general_number(x, std::max<uint32_t>(spec.precision.value_or(15), 1), spec.uppercase);
                    break;
            }
            // The plus sign is added before the width is measured, so it counts towards the width.
            if (spec.plus_sign && (text.empty() || (text[0] != '-' && text[0] != '+'))) text.insert(0, 1, '+');
            const uint64_t n = utf8_char_count(text);
            if (spec.width && *spec.width > n) {
                const size_t fill = static_cast<size_t>(*spec.width - n);
                // Zeros go between sign and digits, and left alignment overrides them. With
                // "%+06.1f", 2.5 becomes "+2.5", and two fill zeros make it "+002.5".
                if (spec.zero_pad && !spec.left_align) {
                    const size_t at = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
                    text.insert(at, fill, '0');
                } else if (spec.left_align) {
                    text.append(fill, ' ');
                } else {
                    text.insert(0, fill, ' ');
                }
            }
        }
    }
    // Replacing one character with one character leaves the padded width unchanged even when the
    // separator takes several bytes.
    if (separator != U'.') {
        if (const size_t point = text.find('.'); point != std::string::npos) {
            std::string sep;
            append_utf8(sep, separator);
            text.replace(point, 1, sep);
        }
    }
    return text;
}

std::optional<std::string> process_env(const char* name) {
    return marvex_filesystem::environment::env_var(name);
}

// An explicit separator variable wins over the locale; if it is unset, blank or invalid UTF-8, the
// language decides between comma and point.
char32_t decimal_separator_from_env(const EnvReader& env) {
    if (auto sep = env("MARVEX_DECIMAL_SEPARATOR"); sep && is_valid_utf8(*sep)) {
        const std::string_view t = trim_white_space(*sep);
        if (!t.empty()) {
            size_t len = 0;
            // Just the first character is used, so a value such as "::" gives ':'.
            return decode_utf8_at(t, 0, len);
        }
    }
    std::string locale;
    // The first variable that yields valid UTF-8 ends the search, even if it is empty, and an
    // empty locale then means the point.
    for (const char* name : {"LC_NUMERIC", "MARVEX_LOCALE", "LANG"}) {
        if (auto v = env(name); v && is_valid_utf8(*v)) {
            locale = std::move(*v);
            break;
        }
    }
    locale = unicode_full_lower(locale);
    if (locale.empty()) return U'.';
    // Cuts off territory, encoding and modifier: "de_DE.UTF-8" is lower-cased, reduced to "de" and
    // found in the list, giving a comma, while "C" matches no entry and gives a point.
    const std::string_view language = std::string_view(locale).substr(0, locale.find_first_of("._@"));
    for (std::string_view code : kCommaDecimalLanguages)
        if (language.starts_with(code)) return U',';
    return U'.';
}

}  // namespace marvex_runtime::builtins::strings::core::num2str_format
