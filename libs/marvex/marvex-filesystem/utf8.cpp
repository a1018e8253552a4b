/*
 * Checks and repairs UTF-8 by stepping through the bytes one sequence at a time. A shared helper
 * returns a positive length for a good sequence and a negative one for a bad prefix; the validity
 * check stops at the first negative, while the lossy decoder replaces that prefix and goes on
 * after it.
 */
#include "marvex/marvex-filesystem/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace marvex_filesystem::utf8 {
namespace {

// Length of the valid sequence at `i`, or the length of the maximal invalid prefix as a negative
// number (at least 1 byte).
long sequence_at(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t c = b(i);
    if (c < 0x80) return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are left out since they could only start overlong forms. The narrowed second
    // byte rules those out after 0xE0 and 0xF0, surrogates after 0xED, and values above U+10FFFF
    // after 0xF4.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return -static_cast<long>(k);
        std::uint8_t x = b(i + k);
        std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        // The offending byte is not counted, so it is looked at again as a possible start: 0xC3
        // followed by "(" gives -1, and "(" survives.
        if (x < min || x > max) return -static_cast<long>(k);
    }
    return static_cast<long>(need + 1);
}

}  // namespace

bool is_valid(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        long n = sequence_at(bytes, i);
        if (n < 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        long n = sequence_at(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out.append("\xEF\xBF\xBD");
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

}  // namespace marvex_filesystem::utf8
