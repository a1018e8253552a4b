/*
 * Turns a double into text through std::to_chars, which ignores the locale. The shortest forms
 * take scientific output apart into digits and a decimal exponent, and the plain form places the
 * point or the zeros from those two. The forms with a given precision share one helper that picks
 * its buffer by the digits asked for.
 */
#include "marvex/marvex-builtins/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace marvex_builtins {

namespace {

// The shortest round-trip digits of |x| (no point) into `digits`; returns the decimal exponent of
// the first digit and the digit count.
int shortest_into(double x, char (&digits)[32], int& count) {
    // Shortest output has at most 17 digits, so 32 bytes suffice. For 1234.5 the text is
    // 1.2345e+03, giving digits 12345, count 5 and exponent 3.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    const char* e = std::find(buf, r.ptr, 'e');
    count = 0;
    for (const char* p = buf; p < e; ++p)
        if (*p != '.') digits[count++] = *p;
    int exponent = 0;
    // from_chars rejects a leading plus, so it is stepped over; a minus is parsed.
    std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exponent);
    return exponent;
}

}  // namespace

ShortestDigits shortest_digits(double x) {
    char digits[32];
    int n = 0;
    ShortestDigits out;
    out.exponent = shortest_into(x, digits, n);
    out.digits.assign(digits, static_cast<size_t>(n));
    return out;
}

std::string f64_plain_shortest(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    std::string out = std::signbit(x) ? "-" : "";
    if (x == 0) return out + "0";
    char digits[32];
    int n = 0;
    const int exponent = shortest_into(x, digits, n);
    const std::string_view d(digits, static_cast<size_t>(n));
    if (exponent >= 0) {
        const int int_len = exponent + 1;
        // 1e21 has 1 digit and int_len 22, so 21 zeros follow; 1234.5 has 5 digits and int_len 4,
        // so the point splits them.
        if (n <= int_len) {
            out.reserve(out.size() + static_cast<size_t>(int_len));
            out += d;
            out.append(static_cast<size_t>(int_len - n), '0');
        } else {
            out += d.substr(0, static_cast<size_t>(int_len));
            out += '.';
            out += d.substr(static_cast<size_t>(int_len));
        }
    } else {
        out += "0.";
        // 0.00000015 has digits 15 and exponent -7, so six zeros come first.
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += d;
    }
    return out;
}

namespace {
std::string to_chars_precision(double x, std::chars_format fmt, int decimals) {
    // Fixed notation of the largest double has 309 integer digits; short texts use the stack.
    if (decimals <= 100) {
        char buf[512];
        auto r = std::to_chars(buf, buf + sizeof buf, x, fmt, decimals);
        return std::string(buf, r.ptr);
    }
    // Sign, 309 integer digits and point need 311 bytes besides the decimals.
    std::vector<char> buf(static_cast<size_t>(decimals) + 400);
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, fmt, decimals);
    return std::string(buf.data(), r.ptr);
}
}  // namespace

std::string f64_fixed(double x, int decimals) {
    return to_chars_precision(x, std::chars_format::fixed, decimals);
}

std::string f64_scientific(double x, int decimals) {
    return to_chars_precision(x, std::chars_format::scientific, decimals);
}

}  // namespace marvex_builtins
