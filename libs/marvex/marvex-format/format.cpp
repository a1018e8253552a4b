/*
 * Expands printf-style format strings over runtime values and prepares their inputs. A pass walks
 * the format once, copying literal text and handing each % conversion to a parser that fills a
 * spec, takes any * arguments and then the value, and picks a formatter by letter; the formatters
 * share one padding step. Output is checked against a byte limit before it grows, and the argument
 * cursor belongs to the caller, so its position outlives the pass. Tensors and cells have to be
 * flattened first, since the conversions refuse them. Escape sequences are decoded by a separate
 * function that the pass does not call.
 */
#include "marvex/marvex-format/format.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "marvex/marvex-builtins/number_text.hpp"
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-gather/gather.hpp"

namespace marvex_runtime::builtins::common::format {

using namespace marvex_builtins;

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr size_t kMaxFloatPrecision = 65535;  // e, E, f, F; one more for g, G

template <class T>
using Fallible = qv::Result<T, RuntimeError>;

RuntimeError fail_text(std::string message) {
    return new_runtime_error(message);
}

RuntimeError too_large() {
    return fail_text("sprintf: width or precision too large");
}

// One parsed conversion. Width and precision are optional because a missing one differs from 0: %d
// without precision may be zero-filled, and %f without one uses 6 digits, while %.0f uses none.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool alt = false;
    bool group = false;
    std::optional<uint64_t> width;
    std::optional<uint64_t> precision;
    char32_t conv = 0;
};

// Has to stay in step with the switch in conversion: a letter accepted here without a case there
// would fall to its default and be formatted as a float.
bool is_supported(char32_t c) {
    switch (c) {
        case U'd':
        case U'i':
        case U'u':
        case U'o':
        case U'x':
        case U'X':
        case U'b':
        case U'c':
        case U's':
        case U'e':
        case U'E':
        case U'f':
        case U'F':
        case U'g':
        case U'G': return true;
        default: return false;
    }
}

// Holds the state of one walk over the format. The format text and the cursor must outlive it, and
// run moves the output away, so an object serves for a single run.
class Pass {
public:
    Pass(std::string_view fmt, ArgCursor& cursor) : fmt_(fmt), cursor_(cursor) {}

    Fallible<FormatPass> run() {
        size_t i = 0;
        while (i < fmt_.size()) {
            size_t pct = fmt_.find('%', i);
            if (pct == std::string_view::npos) pct = fmt_.size();
            QV_CHECK(room(pct - i));
            out_.append(fmt_.substr(i, pct - i));
            if (pct == fmt_.size()) break;
            i = pct + 1;
            // Only a % directly after the first one is a literal percent sign and uses no
            // argument. In "%5%" the second one is read as a conversion letter and refused.
            if (i < fmt_.size() && fmt_[i] == '%') {
                QV_CHECK(room(1));
                out_ += '%';
                ++i;
                continue;
            }
            QV_CHECK(conversion(i));
        }
        return FormatPass{std::move(out_), consumed_};
    }

private:
    // The text of a pass never grows past the bound, whatever appends to it.
    Fallible<qv::Ok> room(size_t more) const {
        // out_ never exceeds the limit, so the subtraction cannot wrap, and comparing this way
        // avoids a sum that could overflow.
        if (more > kMaxFormattedBytes - out_.size()) return qv::fail(too_large());
        return qv::Ok{};
    }

    // The next argument, borrowed from the cursor's list.
    Fallible<const Value*> take() {
        if (cursor_.exhausted()) return qv::fail(fail_text("sprintf: not enough input arguments for format specifier"));
        // The cursor moves even if the conversion fails later, and * arguments pass through here
        // too, so consumed_ counts them along with the values.
        ++consumed_;
        return &cursor_.args[cursor_.index++];
    }

    // A width or precision argument as a signed 64-bit integer.
    Fallible<int64_t> take_count() {
        const Value& v = *QV_TRY(take());
        switch (v.kind()) {
            case Value::Kind::Int: return v.as<IntValue>().to_i64();
            case Value::Kind::Num: {
                double x = v.as<double>();
                if (!std::isfinite(x)) return qv::fail(fail_text("sprintf: width/precision specifier must be finite"));
                x = std::trunc(x);
                // The literal rounds to 2^63 as a double, so a value that would not fit is caught
                // before the cast, which is undefined out of range.
                if (x >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
                if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
                return static_cast<int64_t>(x);
            }
            case Value::Kind::Bool: return int64_t{v.as<bool>() ? 1 : 0};
            default:
                return qv::fail(
                    fail_text("sprintf: width/precision specifier expects numeric value, got " + v.fmt_debug()));
        }
    }

    // Reads decimal digits from i and leaves i on the first other character; no digits give 0.
    // Instead of wrapping, the value sticks at the largest int64: the test asks whether n * 10 + d
    // would pass it.
    static uint64_t read_digits(std::string_view s, size_t& i) {
        uint64_t n = 0;
        constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            uint64_t d = static_cast<uint64_t>(s[i] - '0');
            n = n > (kMax - d) / 10 ? kMax : n * 10 + d;
            ++i;
        }
        return n;
    }

    // Parses one conversion starting just after its %, then formats it: in "%-8.3f" the loop takes
    // "-", width becomes 8, precision 3, and f selects floating. The whole specifier is read
    // before an argument is taken, so a malformed one leaves the cursor where it was. On success i
    // stands just past the letter.
    Fallible<qv::Ok> conversion(size_t& i) {
        auto incomplete = [] { return fail_text("sprintf: incomplete format specifier"); };
        Spec spec;
        bool width_from_arg = false;
        bool precision_from_arg = false;
        for (; i < fmt_.size(); ++i) {
            char c = fmt_[i];
            if (c == '-')
                spec.left = true;
            else if (c == '+')
                spec.plus = true;
            else if (c == ' ')
                spec.space = true;
            else if (c == '0')
                spec.zero = true;
            else if (c == '#')
                spec.alt = true;
            else if (c == '\'')
                spec.group = true;
            else if (c == 'I')
                continue;
            else if (c == '*') {
                width_from_arg = true;
                ++i;
                break;
            } else
                break;
        }
        if (!width_from_arg && i < fmt_.size() && fmt_[i] >= '1' && fmt_[i] <= '9') spec.width = read_digits(fmt_, i);
        if (i < fmt_.size() && fmt_[i] == '.') {
            ++i;
            if (i < fmt_.size() && fmt_[i] == '*') {
                precision_from_arg = true;
                ++i;
            } else {
                // A point with no digits means precision 0, since read_digits then returns 0.
                spec.precision = read_digits(fmt_, i);
            }
        }
        // Length modifiers are skipped, h and l also when doubled: the value's own kind decides
        // how it is read, so %lld and %d do the same.
        if (i < fmt_.size()) {
            char c = fmt_[i];
            if (c == 'h' || c == 'l') {
                ++i;
                if (i < fmt_.size() && fmt_[i] == c) ++i;
            } else if (c == 'L' || c == 'j' || c == 't' || c == 'z') {
                ++i;
            }
        }
        if (i >= fmt_.size()) return qv::fail(incomplete());
        size_t len = 0;
        spec.conv = decode_utf8_at(fmt_, i, len);
        i += len;
        if (!is_supported(spec.conv)) {
            std::string message = "sprintf: unsupported format %";
            append_utf8(message, spec.conv);
            return qv::fail(error_with_identifier(fail_text(message), "Marvex:format:UnsupportedSpecifier"));
        }

        // Arguments are taken in the order width, precision, value: "%*.*f" with 8, 2 and 3.14159
        // gives "3.14" after four spaces.
        if (width_from_arg) {
            int64_t w = QV_TRY(take_count());
            if (w < 0) {
                // A negative width means left alignment with its absolute value. The smallest
                // int64 has no positive counterpart, so the largest one is used for it.
                spec.left = true;
                spec.width = w == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max()
                                                                      : static_cast<uint64_t>(-w);
            } else {
                spec.width = static_cast<uint64_t>(w);
            }
        }
        if (precision_from_arg) {
            int64_t p = QV_TRY(take_count());
            // A negative precision counts as none given, so the default of the conversion applies.
            if (p >= 0) spec.precision = static_cast<uint64_t>(p);
        }
        if (spec.width && *spec.width > kMaxFormattedBytes) return qv::fail(too_large());
        const Value& v = *QV_TRY(take());

        switch (spec.conv) {
            case U'd':
            case U'i': return signed_decimal(spec, v);
            case U'u':
            case U'o':
            case U'x':
            case U'X':
            case U'b': return unsigned_integer(spec, v);
            case U'c': return character(spec, v);
            case U's': return text(spec, v);
            default: return floating(spec, v);
        }
    }

    // Appends sign, prefix and body padded to the width; refuses a conversion (padded or not) that
    // would take the text of the pass past the bound.
    Fallible<qv::Ok> pad(const Spec& spec, std::string_view sign, std::string_view prefix, std::string_view body,
                         bool zero_pad) {
        const size_t len = sign.size() + prefix.size() + body.size();
        const size_t width = spec.width ? static_cast<size_t>(*spec.width) : 0;
        // Room is asked for the larger of the two, since a width below the length does not cut the
        // text.
        QV_CHECK(room(std::max(width, len)));
        // Zeros go between prefix and body, spaces outside both: "%#08x" with 255 gives
        // "0x0000ff". Left alignment wins over zero fill, so callers may pass both.
        if (width <= len) {
            out_.append(sign).append(prefix).append(body);
        } else if (spec.left) {
            out_.append(sign).append(prefix).append(body).append(width - len, ' ');
        } else if (zero_pad) {
            out_.append(sign).append(prefix).append(width - len, '0').append(body);
        } else {
            out_.append(width - len, ' ').append(sign).append(prefix).append(body);
        }
        return qv::Ok{};
    }

    // Division yields the lowest digit first, so the text is built backwards and reversed: 10 in
    // base 2 collects 0, 1, 0, 1 and returns "1010". Zero needs its own case because the loop
    // would give an empty string.
    static std::string digits_of(u128 v, unsigned base, bool upper) {
        if (v == 0) return "0";
        const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        std::string s;
        while (v) {
            s.push_back(set[static_cast<unsigned>(v % base)]);
            v /= base;
        }
        return std::string(s.rbegin(), s.rend());
    }

    static std::string grouped(std::string_view digits) {
        std::string out;
        const size_t n = digits.size();
        for (size_t k = 0; k < n; ++k) {
            // A comma goes where the number of digits still to come is a multiple of three: with 7
            // digits at k 1 and 4, as in 1,234,567.
            if (k && (n - k) % 3 == 0) out += ',';
            out += digits[k];
        }
        return out;
    }

    // Digits of an integer conversion after the precision rule.
    Fallible<std::string> integer_digits(const Spec& spec, u128 magnitude, unsigned base, bool upper) {
        if (spec.precision) QV_CHECK(room(*spec.precision));  // before the digits are made
        if (spec.precision && *spec.precision == 0 && magnitude == 0) return std::string();
        std::string d = digits_of(magnitude, base, upper);
        // Precision is a least number of digits and never cuts: 42 with precision 5 becomes 00042.
        if (spec.precision && d.size() < *spec.precision)
            d.insert(0, static_cast<size_t>(*spec.precision) - d.size(), '0');
        return d;
    }

    // Widens the value to 128 bits, splits it into sign and magnitude, and lets integer_digits and
    // pad build the text. Doubles lose their fraction first, so -3.9 prints as -3 and -0.5 as 0
    // without a sign.
    Fallible<qv::Ok> signed_decimal(const Spec& spec, const Value& v) {
        i128 value = 0;
        switch (v.kind()) {
            case Value::Kind::Int:
                value = std::visit([](auto x) { return static_cast<i128>(x); }, v.as<IntValue>().variant());
                break;
            case Value::Kind::Num: {
                double x = v.as<double>();
                if (!std::isfinite(x)) return qv::fail(fail_text("sprintf: numeric conversion requires finite input"));
                x = std::trunc(x);
                constexpr double kTwo127 = 170141183460469231731687303715884105728.0;
                // The ends are tested before the cast, which is undefined for values outside the
                // type; larger ones stick at the nearest limit.
                if (x >= kTwo127) {
                    value = static_cast<i128>(~u128{0} >> 1);
                } else if (x <= -kTwo127) {
                    value = -static_cast<i128>(~u128{0} >> 1) - 1;
                } else {
                    value = static_cast<i128>(x);
                }
                break;
            }
            case Value::Kind::Bool: value = v.as<bool>() ? 1 : 0; break;
            default: return qv::fail(fail_text("sprintf: expected numeric argument, got " + v.fmt_debug()));
        }
        const bool negative = value < 0;
        // Subtracting in unsigned arithmetic also works for the smallest value, whose negation
        // does not fit i128.
        const u128 magnitude = negative ? u128(0) - static_cast<u128>(value) : static_cast<u128>(value);
        std::string body = QV_TRY(integer_digits(spec, magnitude, 10, false));
        if (spec.group) body = grouped(body);
        const char* sign = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
        // A precision turns zero fill off, because it already says how many digits to show.
        return pad(spec, sign, "", body, spec.zero && !spec.precision);
    }

    // Handles u, o, x, X and b. Negative numbers are refused, not wrapped, and for doubles that is
    // tested before the fraction is dropped, so -0.5 fails here although signed_decimal prints it
    // as 0.
    Fallible<qv::Ok> unsigned_integer(const Spec& spec, const Value& v) {
        auto negative = [] { return fail_text("sprintf: expected non-negative value"); };
        u128 value = 0;
        switch (v.kind()) {
            case Value::Kind::Int: {
                const IntValue& iv = v.as<IntValue>();
                if (iv.is_signed() && iv.to_i64() < 0) return qv::fail(negative());
                value = std::visit([](auto x) { return static_cast<u128>(x); }, iv.variant());
                break;
            }
            case Value::Kind::Num: {
                double x = v.as<double>();
                if (!std::isfinite(x)) return qv::fail(fail_text("sprintf: numeric conversion requires finite input"));
                if (x < 0) return qv::fail(negative());
                x = std::trunc(x);
                constexpr double kTwo128 = 340282366920938463463374607431768211456.0;
                value = x >= kTwo128 ? ~u128{0} : static_cast<u128>(x);
                break;
            }
            case Value::Kind::Bool: value = v.as<bool>() ? 1 : 0; break;
            default: return qv::fail(fail_text("sprintf: expected non-negative numeric value, got " + v.fmt_debug()));
        }
        unsigned base = 10;
        std::string_view prefix;
        switch (spec.conv) {
            case U'o': base = 8, prefix = "0"; break;
            case U'x': base = 16, prefix = "0x"; break;
            case U'X': base = 16, prefix = "0X"; break;
            case U'b': base = 2, prefix = "0b"; break;
            default: break;
        }
        if (!spec.alt || value == 0) prefix = "";
        std::string body = QV_TRY(integer_digits(spec, value, base, spec.conv == U'X'));
        if (spec.group && spec.conv == U'u') body = grouped(body);
        return pad(spec, "", prefix, body, spec.zero && !spec.precision);
    }

    // Prints one character: a number is taken as its code point, text gives its first character.
    // Unlike in unsigned_integer, the fraction is dropped before the sign is tested, so -0.5
    // becomes 0 and passes.
    Fallible<qv::Ok> character(const Spec& spec, const Value& v) {
        auto negative = [] { return fail_text("sprintf: negative value for %c conversion"); };
        auto out_of_range = [] { return fail_text("sprintf: numeric value outside valid character range"); };
        auto is_scalar = [](u128 c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); };
        char32_t ch = 0;
        switch (v.kind()) {
            case Value::Kind::Int: {
                const IntValue& iv = v.as<IntValue>();
                if (iv.is_signed() && iv.to_i64() < 0) return qv::fail(negative());
                u128 c = std::visit([](auto x) { return static_cast<u128>(x); }, iv.variant());
                if (!is_scalar(c)) return qv::fail(out_of_range());
                ch = static_cast<char32_t>(c);
                break;
            }
            case Value::Kind::Num: {
                double x = v.as<double>();
                if (!std::isfinite(x)) return qv::fail(fail_text("sprintf: %c conversion needs finite numeric value"));
                x = std::trunc(x);
                if (x < 0) return qv::fail(negative());
                if (x > 0x10FFFF || !is_scalar(static_cast<u128>(x))) return qv::fail(out_of_range());
                ch = static_cast<char32_t>(x);
                break;
            }
            case Value::Kind::String: {
                const std::string& s = v.as<std::string>();
                if (s.empty()) return qv::fail(fail_text("sprintf: %c conversion requires non-empty character input"));
                size_t len = 0;
                ch = decode_utf8_at(s, 0, len);
                break;
            }
            case Value::Kind::CharArray: {
                const CharArray& c = v.as<CharArray>();
                if (c.data.empty()) return qv::fail(fail_text("sprintf: %c conversion requires non-empty char input"));
                ch = c.data[0];
                break;
            }
            default: return qv::fail(fail_text("sprintf: %c conversion expects character data, got " + v.fmt_debug()));
        }
        std::string body;
        append_utf8(body, ch);
        return pad(spec, "", "", body, false);
    }

    // Turns a scalar or string into text, then applies precision as a limit. That limit also cuts
    // converted values: "%.3s" with true prints "tru".
    Fallible<qv::Ok> text(const Spec& spec, const Value& v) {
        std::string s;
        switch (v.kind()) {
            case Value::Kind::Int: s = std::to_string(v.as<IntValue>().to_i64()); break;
            case Value::Kind::Num: s = format_real_shortest(v.as<double>()); break;
            case Value::Kind::Complex: {
                auto c = v.as<std::complex<double>>();
                s = format_complex_shortest(c.real(), c.imag());
                break;
            }
            case Value::Kind::Bool: s = v.as<bool>() ? "true" : "false"; break;
            case Value::Kind::String: s = v.as<std::string>(); break;
            case Value::Kind::CharArray: s = encode_utf8(v.as<CharArray>().data.vec()); break;
            default:
                if (auto* sa = v.get_if<StringArray>(); sa && sa->data.size() == 1) {
                    s = sa->data[0];
                    break;
                }
                return qv::fail(
                    fail_text("sprintf: expected text or scalar value for %s conversion, got " + v.fmt_debug()));
        }
        if (spec.precision) {
            // Precision counts characters, not bytes, so that no UTF-8 sequence is cut in two:
            // "héllo" with precision 2 keeps 3 bytes. A precision past the end keeps the whole
            // text.
            size_t i = 0, len = 0;
            for (uint64_t n = 0; n < *spec.precision && i < s.size(); ++n) {
                decode_utf8_at(s, i, len);
                i += len;
            }
            s.resize(i);
        }
        return pad(spec, "", "", s, false);
    }

    // C-library scientific text "d.ddde+XX" rewritten with the exponent as a plain integer.
    static std::string exponent_form(double a, int precision, char e) {
        std::string s = f64_scientific(a, precision);
        size_t epos = s.find('e');
        // atoi reads the sign and drops leading zeros, so "1.5e+05" becomes "1.5e5" and "1.5e-07"
        // becomes "1.5e-7".
        int exp = std::atoi(s.c_str() + epos + 1);
        s.resize(epos);
        s += e;
        s += std::to_string(exp);
        return s;
    }

    // Drops zeros that end the fraction, and the point if nothing follows it: "1.500e5" becomes
    // "1.5e5" and "2.000" becomes "2". Without a point the zeros belong to the integer part, so
    // "100" stays.
    static void strip_mantissa_zeros(std::string& s) {
        size_t epos = s.find_first_of("eE");
        std::string mantissa = s.substr(0, epos);
        std::string exponent = epos == std::string::npos ? "" : s.substr(epos);
        if (mantissa.find('.') != std::string::npos) {
            while (mantissa.back() == '0') mantissa.pop_back();
            if (mantissa.back() == '.') mantissa.pop_back();
        }
        s = mantissa + exponent;
    }

    // Groups only the digits before the point; fraction and exponent are put back as they were, so
    // 1234567.891 becomes 1,234,567.891.
    static std::string group_float(const std::string& s) {
        size_t epos = s.find_first_of("eE");
        std::string head = s.substr(0, epos);
        std::string exponent = epos == std::string::npos ? "" : s.substr(epos);
        size_t dot = head.find('.');
        std::string integer = head.substr(0, dot);
        std::string fraction = dot == std::string::npos ? "" : head.substr(dot);
        return grouped(integer) + fraction + exponent;
    }

    // Formats the absolute value and hands the sign to pad separately, so that zero fill can go
    // between them: "%08.2f" with -3.14159 gives "-0003.14".
    Fallible<qv::Ok> floating(const Spec& spec, const Value& v) {
        double x = 0;
        switch (v.kind()) {
            case Value::Kind::Num: x = v.as<double>(); break;
            case Value::Kind::Bool: x = v.as<bool>() ? 1.0 : 0.0; break;
            case Value::Kind::Int: x = static_cast<double>(v.as<IntValue>().to_i64()); break;
            default: return qv::fail(fail_text("sprintf: expected numeric value, got " + v.fmt_debug()));
        }
        const char32_t conv = spec.conv;
        const bool general = conv == U'g' || conv == U'G';
        // The g forms may ask for one more because they count the digit before the point, and
        // exponent_form then gets one less. The limit also makes the cast to int below fit.
        if (spec.precision && *spec.precision > kMaxFloatPrecision + (general ? 1 : 0)) {
            return qv::fail(fail_text("sprintf: precision too large for floating-point conversion"));
        }
        if (std::isnan(x)) {
            return pad(spec, "", "", "NaN", false);
        }
        // signbit sees the sign of negative zero, which x < 0 would miss: -0.0 prints with a
        // minus.
        const char* sign = std::signbit(x) ? "-" : spec.plus ? "+" : spec.space ? " " : "";
        if (std::isinf(x)) {
            return pad(spec, sign, "", "Inf", false);
        }
        const double a = std::fabs(x);
        const int p = spec.precision ? static_cast<int>(*spec.precision) : 6;
        std::string body;
        if (conv == U'f' || conv == U'F') {
            body = f64_fixed(a, p);
        } else if (conv == U'e' || conv == U'E') {
            body = exponent_form(a, p, conv == U'E' ? 'E' : 'e');
        } else {
            // For g the precision is the number of significant digits, and 0 counts as 1. Zero is
            // set apart below because its log10 is minus infinity.
            const int pg = p == 0 ? 1 : p;
            if (a == 0) {
                body = f64_fixed(0.0, pg - 1);
            } else {
                double lx = std::floor(std::log10(a));
                int ex = lx >= 2147483647.0    ? std::numeric_limits<int>::max()
                         : lx <= -2147483648.0 ? std::numeric_limits<int>::min()
                                               : static_cast<int>(lx);
                // Very small or large values take the exponent form, others the fixed one with the
                // digits left after the integer part. At precision 6, 1234.5 has ex 3 and 2
                // decimals, "1234.50", stripped to "1234.5"; 0.00002 has ex -5 and becomes "2e-5".
                if (ex < -4 || ex >= pg) {
                    body = exponent_form(a, pg - 1, 'e');
                    if (conv == U'G') {
                        for (char& c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    }
                } else {
                    body = f64_fixed(a, pg - 1 - ex);
                }
            }
            strip_mantissa_zeros(body);
        }
        if (spec.alt && conv != U'e' && conv != U'E' && body.find('.') == std::string::npos) body += '.';
        if (spec.group && conv != U'e' && conv != U'E') body = group_float(body);
        return pad(spec, sign, "", body, spec.zero && !spec.left);
    }

    std::string_view fmt_;
    ArgCursor& cursor_;
    std::string out_;
    size_t consumed_ = 0;
};

// Flattens a gathered value; cells and output lists are walked with a stack of values still to
// flatten (pushed in reverse so they come off in order), not by recursion.
qv::Status<RuntimeError> flatten_into(std::string_view builtin, const Value& gathered, std::vector<Value>& out) {
    static const Value kEmpty = empty_matrix_value();
    // Holds pointers, not copies: they lead into gathered or to kEmpty, and both outlast the loop.
    // Changing gathered while it runs could leave them dangling.
    std::vector<const Value*> pending{&gathered};
    while (!pending.empty()) {
        const Value& v = *pending.back();
        pending.pop_back();
        switch (v.kind()) {
            case Value::Kind::Int:
            case Value::Kind::Num:
            case Value::Kind::Complex:
            case Value::Kind::Bool:
            case Value::Kind::String: out.push_back(v); break;
            case Value::Kind::Tensor:
                for (double x : v.as<Tensor>().data) out.emplace_back(x);
                break;
            case Value::Kind::ComplexTensor:
                for (const auto& c : v.as<ComplexTensor>().data) out.emplace_back(c);
                break;
            case Value::Kind::LogicalArray:
                for (uint8_t b : v.as<LogicalArray>().data) out.emplace_back(b != 0);
                break;
            case Value::Kind::StringArray:
                for (const std::string& s : v.as<StringArray>().data) out.emplace_back(s);
                break;
            case Value::Kind::CharArray: {
                const CharArray& c = v.as<CharArray>();
                if (c.rows == 1) {
                    out.emplace_back(c.row_text(0));
                } else {
                    for (uint64_t r = 0; r < c.rows; ++r) out.emplace_back(c.row_text(r));
                }
                break;
            }
            case Value::Kind::Cell: {
                // Column-major: down the first column, then the next.
                const CellArray& cell = v.as<CellArray>();
                const View2d view = cell.view();
                // A cell whose data does not match its shape adds nothing, since the loops below
                // index the full grid.
                if (cell.data.size() != view.rows * view.cols * view.pages) break;
                // All three loops run backwards because the last pushed comes off first: a 2 by 2
                // cell is pushed as (1,1), (0,1), (1,0), (0,0) and so read down its columns.
                for (uint64_t page = view.pages; page-- > 0;) {
                    for (uint64_t c = view.cols; c-- > 0;) {
                        for (uint64_t r = view.rows; r-- > 0;) {
                            const GcPtr& p = cell.data[row_major_index(view, r, c, page)];
                            // An empty slot counts as the empty matrix, so pending holds no null
                            // pointer.
                            pending.push_back(p ? p.get() : &kEmpty);
                        }
                    }
                }
                break;
            }
            case Value::Kind::OutputList: {
                const std::vector<Value>& items = v.as<OutputList>().values;
                for (size_t k = items.size(); k-- > 0;) pending.push_back(&items[k]);
                break;
            }
            default: return qv::fail(new_runtime_error(std::string(builtin) + ": unsupported argument type"));
        }
    }
    return qv::Ok{};
}

}  // namespace

// Runs the format once. The cursor is advanced in place, so a second call goes on with the next
// unused argument; the pass reports how many were used.
qv::Result<FormatPass, RuntimeError> format_with_spec(std::string_view format, ArgCursor& cursor) {
    return Pass(format, cursor).run();
}

// Makes a single pass: arguments left over are ignored, so "%d" with 1 and 2 gives "1", while too
// few arguments are an error.
qv::Result<std::string, RuntimeError> format_to_string(std::string_view format, std::span<const Value> args) {
    ArgCursor cursor{args, 0};
    FormatPass pass = QV_TRY(format_with_spec(format, cursor));
    return std::move(pass.text);
}

qv::Result<std::vector<Value>, RuntimeError> flatten_format_arguments(std::string_view builtin,
                                                                      std::vector<Value> args) {
    // Each argument is gathered once, with everything it holds; flattening does not gather again.
    std::vector<Value> out;
    for (const Value& arg : args) {
        auto gathered = gather_if_needed(arg);
        if (!gathered) return qv::fail(error_with_builtin_defaults(std::move(gathered).error(), builtin));
        QV_CHECK(flatten_into(builtin, *gathered, out));
    }
    return out;
}

std::string decode_escape_sequences(std::string_view builtin, std::string_view s) {
    (void)builtin;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i++];
            continue;
        }
        const char c = s[i + 1];
        switch (c) {
            case '\\':
                out += '\\';
                i += 2;
                continue;
            case 'a':
                out += '\a';
                i += 2;
                continue;
            case 'b':
                out += '\b';
                i += 2;
                continue;
            case 'f':
                out += '\f';
                i += 2;
                continue;
            case 'n':
                out += '\n';
                i += 2;
                continue;
            case 'r':
                out += '\r';
                i += 2;
                continue;
            case 't':
                out += '\t';
                i += 2;
                continue;
            case 'v':
                out += '\v';
                i += 2;
                continue;
            default: break;
        }
        if (c == 'x') {
            // At most two hex digits are taken, so "\x414" gives "A4". Without any, the two
            // characters stay as text.
            size_t j = i + 2;
            int code = 0, n = 0;
            while (n < 2 && j < s.size() && hex(s[j]) >= 0) code = code * 16 + hex(s[j++]), ++n;
            if (n == 0) {
                out += "\\x";
            } else {
                // The code is a character number, not a raw byte: \xE9 goes out as the two UTF-8
                // bytes of U+00E9.
                append_utf8(out, static_cast<char32_t>(code));
            }
            i = j;
            continue;
        }
        if (c >= '0' && c <= '7') {
            // Starts at the character after the backslash, which is a digit already; hex starts
            // one later to skip the x. Up to three digits count, so "\101" is 65, "A".
            size_t j = i + 1;
            int code = 0, n = 0;
            while (n < 3 && j < s.size() && s[j] >= '0' && s[j] <= '7') code = code * 8 + (s[j++] - '0'), ++n;
            append_utf8(out, static_cast<char32_t>(code));
            i = j;
            continue;
        }
        out += '\\';  // any other character after the backslash is kept as it stands
        ++i;
    }
    return out;
}

std::string format_real_shortest(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
    // Also true for -0.0, which therefore loses its sign. Only finite nonzero values are left for
    // the call below.
    if (x == 0) return "0";
    return f64_plain_shortest(x);
}

std::string format_complex_shortest(double re, double im) {
    if (im == 0) return format_real_shortest(re);
    if (re != 0 || std::isnan(re)) {
        std::string out = format_real_shortest(re);
        // The sign is written here to join the two parts, as in 1-2i, so the number after it is
        // formatted without one. NaN gets a plus whatever its sign bit.
        out += std::signbit(im) && !std::isnan(im) ? "-" + format_real_shortest(std::fabs(im))
                                                   : "+" + format_real_shortest(im);
        return out + "i";
    }
    return format_real_shortest(im) + "i";
}

}  // namespace marvex_runtime::builtins::common::format
