// The number texts of writematrix, csvwrite and dlmwrite, made with std::to_chars (no locale).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "marvex/marvex-runtime/builtins/io/tabular/tabular.hpp"

namespace marvex_runtime::builtins::io::tabular {

namespace {

// Turns doubles into text for delimited output, appending to a string the caller owns. Two writers
// use fixed notation for middling magnitudes and scientific notation beyond them; a third leaves
// that choice to to_chars with the caller's digit count. Printf-like formats take two steps:
// parse_double_format checks the text and splits it into literals, flags, width, precision and
// conversion, and append_formatted lays out one number from that result. The limit below bounds
// width and precision, and so the padding and buffer a parsed format can ask for.
constexpr size_t kMaxField = 4096;

// Drops trailing zeros and then a trailing point from [b, e) when it holds a point.
char* trim_zeros(char* b, char* e) {
    // Without a point the zeros belong to the integer, so "10000" must stay whole, while "2.500"
    // becomes "2.5".
    if (std::memchr(b, '.', e - b) == nullptr) return e;
    while (e > b && e[-1] == '0') --e;
    // The point goes only after the zeros behind it: "3.000" shrinks to "3." and then to "3".
    if (e > b && e[-1] == '.') --e;
    return e;
}

// Returns true when it has written the text, so callers stop there; a finite x leaves `out`
// untouched.
bool non_finite(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "NaN";
    } else if (std::isinf(x)) {
        out += x > 0 ? "Inf" : "-Inf";
    } else {
        return false;
    }
    return true;
}

// Scientific text with its mantissa's trailing zeros dropped.
void append_scientific(std::string& out, double x, int digits) {
    char buf[64];
    // With digits = 4, 123456 gives "1.2346e+05" and 100000 gives "1.0000e+05", which ends as
    // "1e+05". Only the part before the 'e' is trimmed, so the zeros of an exponent such as e+10
    // survive.
    char* end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, digits).ptr;
    char* e = std::find(buf, end, 'e');
    char* m = trim_zeros(buf, e);
    out.append(buf, static_cast<size_t>(m - buf));
    out.append(e, static_cast<size_t>(end - e));
}

}  // namespace

void append_writematrix_number(std::string& out, double x) {
    if (non_finite(out, x)) return;
    const double a = std::fabs(x);
    // In this range the fixed text has at most 15 digits before the point and 15 after it, which
    // fits the buffer; 1e15 itself already takes the scientific path.
    if (a == 0 || (a >= 1e-4 && a < 1e15)) {
        char buf[64];
        char* end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 15).ptr;
        end = trim_zeros(buf, end);
        // Negative zero is formatted with 15 decimals and trimmed to "-0"; it must be written like
        // plain zero.
        const std::string_view t(buf, end - buf);
        if (t.empty() || t == "-0")
            out += '0';
        else
            out += t;
        return;
    }
    // Exponents come out as e-05 / e+15: written without sign for positive and without padding.
    char buf[64];
    char* end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 15).ptr;
    char* e = std::find(buf, end, 'e');
    out.append(buf, static_cast<size_t>(trim_zeros(buf, e) - buf));
    out += 'e';
    const char* p = e + 1;
    // to_chars puts a sign after the 'e' in either case. A minus is copied, a plus is stepped
    // over, and leading zeros go until one digit is left: 1.5e-05 becomes 1.5e-5 and 1e+15 becomes
    // 1e15.
    if (*p == '-') out += '-';
    ++p;
    while (p + 1 < end && *p == '0') ++p;
    out.append(p, static_cast<size_t>(end - p));
}

void append_csv_number(std::string& out, double x) {
    if (non_finite(out, x)) return;
    // Zero must leave here, since its log10 below would be minus infinity.
    if (x == 0) {
        out += '0';
        return;
    }
    const double lg = std::floor(std::log10(std::fabs(x)));
    // Casting a double outside the range of int is undefined, hence the clamp; finite nonzero
    // doubles give only about -324 to 308.
    const int e = lg >= 2147483647.0 ? 2147483647 : lg <= -2147483648.0 ? -2147483647 - 1 : static_cast<int>(lg);
    // With e the decimal exponent, 4 - e decimals make five significant digits: 123.456 has e = 2
    // and becomes "123.46", and 0.00012345 has e = -4 and gets eight decimals.
    if (e >= -4 && e <= 4) {
        char buf[64];
        char* end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 4 - e).ptr;
        out.append(buf, static_cast<size_t>(trim_zeros(buf, end) - buf));
        return;
    }
    append_scientific(out, x, 4);
}

void append_general_number(std::string& out, double x, uint32_t digits) {
    // A double has at most 767 significant decimal digits; %g drops the zeros beyond them.
    const int p = static_cast<int>(std::min<uint32_t>(digits, 800));
    char buf[1024];
    char* end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, p).ptr;
    std::string_view t(buf, end - buf);
    // Both zeros are written without a sign.
    if (x == 0 || t == "-0") t = "0";
    out += t;
}

std::optional<DoubleFormat> parse_double_format(std::string_view f) {
    // A NUL has to be refused first: strchr below would match it against the terminator of its
    // letter list and accept it as a conversion.
    if (f.find('\0') != std::string_view::npos) return std::nullopt;
    DoubleFormat d;
    bool seen = false;
    // Literal text collects in the prefix until the conversion is read, then this pointer moves to
    // the suffix. "%%" adds one percent sign to whichever is current.
    std::string* literal = &d.prefix;
    for (size_t i = 0; i < f.size();) {
        if (f[i] != '%') {
            literal->push_back(f[i++]);
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            literal->push_back('%');
            i += 2;
            continue;
        }
        if (seen) return std::nullopt;
        seen = true;
        ++i;
        // Flags may come in any order and repeat. A leading 0 is taken here, so "%08.3f" yields
        // the zero flag and width 8.
        for (; i < f.size(); ++i) {
            const char c = f[i];
            if (c == '-') d.left = true;
            else if (c == '+') d.plus = true;
            else if (c == ' ') d.space = true;
            else if (c == '#') d.alternate = true;
            else if (c == '0') d.zero = true;
            else break;
        }
        // Reads digits at i, holding the value at kMaxField + 1 so that a long run cannot
        // overflow. No digits read as 0: "%.f" has precision 0, while "%f" leaves the precision
        // unset.
        auto number = [&](uint32_t& v) {
            size_t digits = 0;
            uint64_t n = 0;
            for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i, ++digits) n = std::min<uint64_t>(n * 10 + (f[i] - '0'), kMaxField + 1);
            v = static_cast<uint32_t>(n);
            return n <= kMaxField;
        };
        if (!number(d.width)) return std::nullopt;
        if (i < f.size() && f[i] == '.') {
            ++i;
            uint32_t p = 0;
            if (!number(p)) return std::nullopt;
            d.precision = p;
        }
        if (i >= f.size() || !std::strchr("fFeEgGaA", f[i])) return std::nullopt;
        d.conversion = f[i++];
        literal = &d.suffix;
    }
    if (!seen) return std::nullopt;
    return d;
}

void append_formatted(std::string& out, const DoubleFormat& d, double x) {
    out += d.prefix;
    const char lower = static_cast<char>(d.conversion | 0x20);
    const bool upper = d.conversion != lower;
    // Fixed notation of the largest double takes 309 digits before the point.
    const size_t need = d.precision.value_or(6) + 400;
    char small[512];
    std::string big;
    // The stack buffer serves up to precision 112; 113 needs 513 bytes and moves to the string.
    if (need > sizeof small) big.resize(need);
    char* b = need > sizeof small ? big.data() : small;
    char* e = b + std::max(need, sizeof small);
    // The sign is kept apart from the digits so that padding can go between them. signbit also
    // catches negative zero, which keeps its minus here.
    const bool negative = std::signbit(x);
    const double a = std::fabs(x);
    char* end = b;
    if (lower == 'f') {
        end = std::to_chars(b, e, a, std::chars_format::fixed, static_cast<int>(d.precision.value_or(6))).ptr;
    } else if (lower == 'e') {
        end = std::to_chars(b, e, a, std::chars_format::scientific, static_cast<int>(d.precision.value_or(6))).ptr;
    } else if (lower == 'a') {
        end = d.precision ? std::to_chars(b, e, a, std::chars_format::hex, static_cast<int>(*d.precision)).ptr
                          : std::to_chars(b, e, a, std::chars_format::hex).ptr;
    } else {
        // For the general conversions a precision of 0 counts as 1.
        const int p = std::max(1, static_cast<int>(d.precision.value_or(6)));
        if (!d.alternate) {
            end = std::to_chars(b, e, a, std::chars_format::general, std::min(p, 800)).ptr;
        } else {
            // '#' keeps the trailing zeros: %e or %f by the exponent, as %g chooses.
            end = std::to_chars(b, e, a, std::chars_format::scientific, p - 1).ptr;
            const int x10 = std::atoi(std::find(b, end, 'e') + 1);
            // The exponent is read after rounding: "%#.3g" of 9.999 first gives "1.00e+01", so x10
            // is 1 and one decimal remains, "10.0".
            if (x10 >= -4 && x10 < p) end = std::to_chars(b, e, a, std::chars_format::fixed, p - 1 - x10).ptr;
        }
    }
    std::string_view digits(b, end - b);
    std::string text;
    if (d.alternate && digits.find('.') == std::string_view::npos) {
        // The point stays even without decimals: before the exponent, if any.
        const size_t at = digits.find_first_of(lower == 'a' ? "p" : "e");
        text.assign(digits.substr(0, at));
        text += '.';
        if (at != std::string_view::npos) text += digits.substr(at);
    } else {
        text.assign(digits);
    }
    if (upper)
        for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    std::string sign = negative ? "-" : d.plus ? "+" : d.space ? " " : "";
    // The hex prefix travels with the sign, so zero padding lands behind it.
    if (lower == 'a') sign += upper ? "0X" : "0x";
    const size_t len = sign.size() + text.size();
    // The width is a minimum; longer text is written uncut.
    if (len >= d.width) {
        out += sign;
        out += text;
    } else if (d.left) {
        // Left alignment is tested before the zero flag and wins over it.
        out += sign;
        out += text;
        out.append(d.width - len, ' ');
    } else if (d.zero) {
        out += sign;
        // "%08.2f" of -3.14159 has len 5, so three zeros follow the sign: "-0003.14".
        out.append(d.width - len, '0');
        out += text;
    } else {
        out.append(d.width - len, ' ');
        out += sign;
        out += text;
    }
    out += d.suffix;
}

}  // namespace marvex_runtime::builtins::io::tabular
