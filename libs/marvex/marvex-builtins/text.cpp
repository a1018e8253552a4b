/*
 * Converts between UTF-8 and code points, trims white space and lowers letters. decode_utf8_at is
 * the base of the decoding side: callers start at byte 0 and advance by the length it reports,
 * which is at least 1, so their loops end on malformed input too. append_utf8 is its counterpart
 * for output.
 */
#include "marvex/marvex-builtins/text.hpp"

#include <locale.h>
#include <wctype.h>

namespace marvex_builtins {

// The index must lie inside the text, because the first byte is read unchecked; later bytes are
// bounds-checked by cont. The length starts at 1 and grows only once a sequence is accepted, so a
// cut-off E2 82 decodes as two U+FFFD, one for each byte.
char32_t decode_utf8_at(std::string_view s, size_t i, size_t& len) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    auto cont = [&](size_t k) { return i + k < s.size() && (byte(k) & 0xC0) == 0x80; };
    auto bits = [&](size_t k) { return static_cast<char32_t>(byte(k) & 0x3F); };
    const unsigned char c = byte(0);
    len = 1;
    if (c < 0x80) return c;
    if (c >= 0xC2 && c < 0xE0 && cont(1)) {
        len = 2;
        return (static_cast<char32_t>(c & 0x1F) << 6) | bits(1);
    }
    if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
        char32_t v = (static_cast<char32_t>(c & 0x0F) << 12) | (bits(1) << 6) | bits(2);
        // Rejects values that a shorter sequence could hold, and the surrogates; both fall through
        // to U+FFFD.
        if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
            len = 3;
            return v;
        }
    } else if (c >= 0xF0 && c < 0xF5 && cont(1) && cont(2) && cont(3)) {
        char32_t v = (static_cast<char32_t>(c & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
        if (v >= 0x10000 && v <= 0x10FFFF) {
            len = 4;
            return v;
        }
    }
    return 0xFFFD;
}

std::vector<char32_t> decode_utf8(std::string_view s) {
    std::vector<char32_t> out;
    // Each character takes at least one byte, so the byte count is enough room.
    out.reserve(s.size());
    for (size_t i = 0, len = 0; i < s.size(); i += len) out.push_back(decode_utf8_at(s, i, len));
    return out;
}

size_t utf8_char_count(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0, len = 0; i < s.size(); i += len, ++n) decode_utf8_at(s, i, len);
    return n;
}

void append_utf8(std::string& out, char32_t c) {
    // Replacing first means the branches below see only values that fit in one to four bytes.
    // U+00E9 then takes the two-byte branch and gives C3 A9.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::span<const char32_t> chars) {
    // The leading ASCII characters are stored straight, the rest appended one by one.
    size_t ascii = 0;
    while (ascii < chars.size() && chars[ascii] < 0x80) ++ascii;
    std::string out(ascii, '\0');
    for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(chars[i]);
    for (size_t i = ascii; i < chars.size(); ++i) {
        if (chars[i] < 0x80) {
            out.push_back(static_cast<char>(chars[i]));
        } else {
            append_utf8(out, chars[i]);
        }
    }
    return out;
}

// The range stops at U+200A, so the zero-width space U+200B is not white space here, nor is
// U+FEFF.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view s) {
    // An ASCII byte other than a space at each end: nothing to trim, nothing to decode.
    auto ascii_kept = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x80 && !is_unicode_space(b);
    };
    if (!s.empty() && ascii_kept(s.front()) && ascii_kept(s.back())) return s;
    // Only the characters at both ends are decoded. A valid sequence's lead byte is a character
    // boundary however the bytes before it decode, so the backward walk agrees with a forward one.
    size_t begin = 0, len = 0;
    while (begin < s.size()) {
        if (!is_unicode_space(decode_utf8_at(s, begin, len))) break;
        begin += len;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        const char32_t c = decode_utf8_at(s, start, len);
        // The step back may land on a character that ends before the last byte. In "a", space, 80
        // it lands on the space, whose length 1 does not reach the end; the stray 80 counts as
        // U+FFFD, so trimming stops and the space stays.
        if (start + len != end || !is_unicode_space(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string unicode_lower(std::string_view text) {
    // The C.UTF-8 locale carries the Unicode case tables; without it only ASCII letters change.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // This path keeps malformed bytes as they are, while the loop below rewrites each of them as
    // U+FFFD.
    if (!utf8) return ascii_lower(text);
    std::string out;
    // Only an estimate: a lowered letter can need more bytes, as U+023A (two) does when it becomes
    // U+2C65 (three).
    out.reserve(text.size());
    for (size_t i = 0, len = 0; i < text.size(); i += len) {
        char32_t c = decode_utf8_at(text, i, len);
        append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)));
    }
    return out;
}

}  // namespace marvex_builtins
