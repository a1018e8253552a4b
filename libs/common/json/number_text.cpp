/*
 * Formats doubles with the fewest digits that read back to the same value. shortest_digits splits
 * the scientific output of std::to_chars into bare digits and a decimal point position, and the
 * two append functions then only choose where point, zeros and exponent go. Both deal with
 * non-finite values, the sign and zero before they ask for digits.
 */
#include "common/json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qv::json {
namespace {

// Shortest round-trip digits of |value| (finite, non-zero or zero) and the position of the decimal
// point relative to them: value = 0.DIGITS * 10^point.
struct Digits {
    // Room to spare: the shortest form of a double has at most 17 significant digits.
    char d[32];
    int n = 0;
    int point = 0;
};

// For 1234.5 the buffer holds "1.2345e+03", which gives the digits 12345, n = 5 and point = 4.
Digits shortest_digits(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    Digits out;
    const char* p = buf;
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p != '.') out.d[out.n++] = *p;
    }
    int exp = 0;
    // std::from_chars takes a '-' but no '+', so a plus sign is stepped over first.
    if (p < r.ptr) std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exp);
    // Drop trailing zeros of the mantissa ("1.0e+00" is never produced, but be safe).
    while (out.n > 1 && out.d[out.n - 1] == '0') --out.n;
    out.point = exp + 1;
    return out;
}

}  // namespace

void append_f64(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // signbit also sees the sign of negative zero, which a "value < 0" test would miss; it comes
    // out as "-0.0".
    if (std::signbit(value)) out += '-';
    if (value == 0) {
        out += "0.0";
        return;
    }
    Digits g = shortest_digits(value);
    const int n = g.n, kk = g.point, k = kk - n;
    // k counts the zeros to add after the digits: 1500000 has n = 2 and kk = 7, so "15" gets five
    // zeros and ".0". 1e16 has kk = 17 and falls through to the exponent form.
    if (k >= 0 && kk <= 16) {
        out.append(g.d, n);
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out.append(g.d, kk);
        out += '.';
        out.append(g.d + kk, n - kk);
    } else if (kk > -5 && kk <= 0) {
        // 0.00001 has kk = -4, so four zeros precede the 1; 0.000001 has kk = -5 and is written as
        // "1e-6".
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(g.d, n);
    } else {
        out += g.d[0];
        if (n > 1) {
            out += '.';
            out.append(g.d + 1, n - 1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
}

std::string format_f64(double value) {
    std::string s;
    append_f64(s, value);
    return s;
}

// The text grows with the magnitude, as no exponent is used: 1e300 takes 301 characters.
void append_f64_plain(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (std::signbit(value)) out += '-';
    if (value == 0) {
        out += '0';
        return;
    }
    Digits g = shortest_digits(value);
    const int n = g.n, kk = g.point;
    if (kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(g.d, n);
    } else if (kk >= n) {
        out.append(g.d, n);
        out.append(static_cast<std::size_t>(kk - n), '0');
    } else {
        out.append(g.d, kk);
        out += '.';
        out.append(g.d + kk, n - kk);
    }
}

std::string format_f64_plain(double value) {
    std::string s;
    append_f64_plain(s, value);
    return s;
}

std::string format_f64_positional(double value) {
    std::string out = format_f64_plain(value);
    // Without the isfinite test, "inf" and "NaN" would gain a ".0" as well, since they have no
    // point either.
    if (std::isfinite(value) && out.find('.') == std::string::npos) out += ".0";
    return out;
}

}  // namespace qv::json
