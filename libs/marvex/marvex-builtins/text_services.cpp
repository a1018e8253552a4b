/*
 * Changes the case of UTF-8 text and tests character properties with ICU's tables. Pure ASCII text
 * skips the conversion; any other text goes through map_case, which converts to UTF-16, runs the
 * ICU mapping it was handed and converts back. The property tests ask ICU directly, while trimming
 * relies on trim_unicode_space.
 */
#include "marvex/marvex-builtins/text_services.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <vector>

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_builtins {

namespace {

bool is_ascii(std::string_view text) {
    unsigned char any = 0;
    // A byte of 128 or more leaves the top bit set in the result, so one test after the loop
    // covers the text. Empty text counts as ASCII.
    for (char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// UTF-8 to UTF-16, the mapping, and back; short texts stay in stack buffers, longer ones (and a
// mapping that asks for more room) use the heap.
std::string map_case(std::string_view text, CaseMap map) {
    constexpr size_t kStack = 128;
    UChar src_stack[kStack], dst_stack[kStack + 16];
    std::vector<UChar> src_heap, dst_heap;
    UChar* src = src_stack;
    if (text.size() + 1 > kStack) {
        src_heap.resize(text.size() + 1);
        src = src_heap.data();
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t src_len = 0;
    // UTF-16 never needs more units than UTF-8 has bytes, so size + 1 leaves room for the
    // terminator. The max gives the capacity of whichever buffer was picked: 128 for 127 bytes or
    // fewer, else size + 1.
    u_strFromUTF8WithSub(src, static_cast<int32_t>(std::max(text.size() + 1, kStack)), &src_len, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(text);
    UChar* dst = dst_stack;
    int32_t capacity = static_cast<int32_t>(kStack + 16);
    if (static_cast<size_t>(src_len) + 16 > kStack + 16) {
        dst_heap.resize(static_cast<size_t>(src_len) + 16);
        dst = dst_heap.data();
        capacity = static_cast<int32_t>(dst_heap.size());
    }
    status = U_ZERO_ERROR;
    int32_t dst_len = map(dst, capacity, src, src_len, "", &status);
    // On overflow ICU still returns the length it needs, so the second pass has exactly enough
    // room. The missing terminator is only a warning, and dst_len carries the length.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        dst_heap.resize(static_cast<size_t>(dst_len));
        dst = dst_heap.data();
        status = U_ZERO_ERROR;
        dst_len = map(dst, dst_len, src, src_len, "", &status);
    }
    if (U_FAILURE(status)) return std::string(text);
    // One UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair four for its two
    // units, so the converted text fits.
    std::string out(static_cast<size_t>(dst_len) * 3, '\0');
    int32_t out_len = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, dst, dst_len, &status);
    out.resize(U_FAILURE(status) ? 0 : static_cast<size_t>(out_len));
    return out;
}

}  // namespace

std::string unicode_full_lower(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    return map_case(text, u_strToLower);
}

std::string unicode_full_upper(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    return map_case(text, u_strToUpper);
}

bool is_white_space(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}
bool is_alphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}
bool is_uppercase(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

// White_Space is the set that is_unicode_space lists.
std::string_view trim_white_space(std::string_view s) {
    return trim_unicode_space(s);
}

}  // namespace marvex_builtins
