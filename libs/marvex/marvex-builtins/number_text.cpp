#include "marvex/marvex-builtins/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace marvex_builtins {

ShortestDigits shortest_digits(double x) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    ShortestDigits out;
    size_t e = s.find('e');
    for (size_t i = 0; i < e; ++i) {
        if (s[i] != '.') out.digits.push_back(s[i]);
    }
    out.exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
    return out;
}

std::string f64_plain_shortest(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    std::string out = std::signbit(x) ? "-" : "";
    if (x == 0) return out + "0";
    ShortestDigits d = shortest_digits(x);
    const int n = static_cast<int>(d.digits.size());
    if (d.exponent >= 0) {
        int int_len = d.exponent + 1;
        if (n <= int_len) {
            out += d.digits;
            out.append(static_cast<size_t>(int_len - n), '0');
        } else {
            out += d.digits.substr(0, static_cast<size_t>(int_len));
            out += '.';
            out += d.digits.substr(static_cast<size_t>(int_len));
        }
    } else {
        out += "0.";
        out.append(static_cast<size_t>(-d.exponent - 1), '0');
        out += d.digits;
    }
    return out;
}

namespace {
std::string to_chars_precision(double x, std::chars_format fmt, int decimals) {
    // Fixed notation of the largest double has 309 integer digits.
    std::vector<char> buf(static_cast<size_t>(decimals) + 400);
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, fmt, decimals);
    return std::string(buf.data(), r.ptr);
}
}  // namespace

std::string f64_fixed(double x, int decimals) { return to_chars_precision(x, std::chars_format::fixed, decimals); }

std::string f64_scientific(double x, int decimals) {
    return to_chars_precision(x, std::chars_format::scientific, decimals);
}

}  // namespace marvex_builtins
