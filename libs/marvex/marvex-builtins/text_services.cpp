#include "marvex/marvex-builtins/text_services.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_builtins {

namespace {

bool is_ascii(std::string_view text) {
    unsigned char any = 0;
    for (char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// UTF-8 to UTF-16, the mapping (retried once with the size it asks for), and back.
std::string map_case(std::string_view text, CaseMap map) {
    UErrorCode status = U_ZERO_ERROR;
    std::vector<UChar> src(text.size() + 1);
    int32_t src_len = 0;
    u_strFromUTF8WithSub(src.data(), static_cast<int32_t>(src.size()), &src_len, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(text);
    std::vector<UChar> dst(static_cast<size_t>(src_len) + 16);
    status = U_ZERO_ERROR;
    int32_t dst_len = map(dst.data(), static_cast<int32_t>(dst.size()), src.data(), src_len, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        dst.resize(static_cast<size_t>(dst_len));
        status = U_ZERO_ERROR;
        dst_len = map(dst.data(), static_cast<int32_t>(dst.size()), src.data(), src_len, "", &status);
    }
    if (U_FAILURE(status)) return std::string(text);
    std::string out(static_cast<size_t>(dst_len) * 3, '\0');
    int32_t out_len = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, dst.data(), dst_len, &status);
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

std::string_view trim_white_space(std::string_view s) {
    size_t begin = 0, len = 0;
    while (begin < s.size()) {
        if (!is_white_space(decode_utf8_at(s, begin, len))) break;
        begin += len;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        const char32_t c = decode_utf8_at(s, start, len);
        if (start + len != end || !is_white_space(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace marvex_builtins
