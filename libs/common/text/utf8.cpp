/*
 * Decodes UTF-8 strictly, one sequence at a time, and builds validation, lossy conversion and
 * trimming on that one decoder. Callers move forward by the length it returns and treat 0 as
 * ill-formed; lossy conversion then asks a second helper how many bytes to replace. The quoting
 * functions work on single bytes and do not check validity.
 */
#include "common/text/utf8.hpp"

#include <cstdint>

namespace qv::text {
namespace {

// Length of the well-formed sequence starting at `i`, or 0. Decodes into `cp`.
std::size_t sequence_at(std::string_view s, std::size_t i, char32_t& cp) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    // The index must lie inside the text; the callers' loops see to that, and utf8_sequence_length
    // leaves it to its own caller.
    unsigned char c = p[i];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        // After 0xE0 a lower second byte would be an overlong form; after 0xED a higher one would
        // give a surrogate, from U+D800.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        // After 0xF0 a lower second byte would encode less than U+10000; after 0xF4 a higher one
        // would pass U+10FFFF.
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        // A sequence cut off by the end of the text is ill-formed. The code point may be half
        // built by then, so use it only when the length is not 0.
        if (i + k >= n) return 0;
        unsigned char b = p[i + k];
        if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return 0;
        // Each further byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

// Bytes of the maximal ill-formed subpart at `i` (at least 1).
std::size_t bad_run_at(std::string_view s, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    unsigned char c = p[i];
    std::size_t len = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 1;
    if (len == 1) return 1;
    // These ranges must stay the same as in sequence_at, or the two would disagree on where a bad
    // sequence ends.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    std::size_t k = 1;
    // Counts the bytes that could still have begun a valid sequence: E2 82 41 gives 2 and leaves
    // the 'A' to be read next, while ED A0 80 gives 1, as A0 is out of range.
    for (; k < len && i + k < s.size(); ++k) {
        unsigned char b = p[i + k];
        if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) break;
    }
    return k;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    char32_t cp;
    return sequence_at(s, i, cp);
}

bool is_valid_utf8(std::string_view s) {
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = sequence_at(s, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view s) {
    std::string out;
    // Only a first guess: one bad byte grows to three in the output.
    out.reserve(s.size());
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = sequence_at(s, i, cp);
        if (len) {
            out.append(s.data() + i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad_run_at(s, i);
        }
    }
    return out;
}

bool is_unicode_whitespace(char32_t c) {
    // The range stops at U+200A, so the zero-width space U+200B is not trimmed.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view s) {
    std::size_t begin = 0;
    char32_t cp;
    while (begin < s.size()) {
        std::size_t len = sequence_at(s, begin, cp);
        if (len == 0 || !is_unicode_whitespace(cp)) break;
        begin += len;
    }
    return s.substr(begin);
}

std::string_view trim_end(std::string_view s) {
    char32_t cp;
    std::size_t end = s.size();
    while (end > 0) {
        // Step back to the start of the last sequence.
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        // The sequence must end exactly at `end`. In a space followed by a stray 0x80 the step
        // back lands on the space, whose length 1 is not 2, so trimming stops.
        std::size_t len = sequence_at(s, start, cp);
        if (len != end - start || !is_unicode_whitespace(cp)) break;
        end = start;
    }
    return s.substr(0, end);
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (char c : s) {
        // Testing bytes is enough: those of a multi-byte sequence are 0x80 or higher and never
        // equal a quote or backslash.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed and would
        // pass for control characters.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 0xF];
                    out += '}';
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace qv::text
