/*
 * Checks a byte string in one forward pass: eight-byte words skip ASCII quickly, then each longer
 * sequence is decoded to its code point, which exposes bad encodings.
 */
#include "quorvel_core/calivorn-course-manager/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace calivorn_course_manager {

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            // The mask tests the top bit of each byte, so byte order is irrelevant; p stays put
            // for the bytewise steps below.
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p == end) break;
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // C0 and C1 could start only overlong forms, so two-byte results need no range check
        // later.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        // E0 80 80 decodes to 0 and fails as overlong; ED A0 80 gives D800, a surrogate.
        if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
        if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
        p += len;
    }
    return true;
}

}  // namespace calivorn_course_manager
