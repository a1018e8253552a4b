/*
 * Sorts HTTP replies into text, JSON or bytes by media type and turns a body of some charset into
 * UTF-8. Decoding picks an encoding from the byte-order mark, then the charset label, then UTF-8
 * as the default, and hands the bytes to a lenient decoder for it. The functions keep no state,
 * and bad input yields replacement characters in place of an error.
 */
#include "marvex/marvex-runtime/builtins/io/http/response_text.hpp"

#include <cstring>
#include <span>
#include <vector>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/text_encoding.hpp"

namespace marvex_runtime::builtins::io::http {

namespace {

using marvex_builtins::ascii_lower;
using marvex_builtins::trim_unicode_space;

// Well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0, n = s.size();
    while (i < n) {
        // Skips eight ASCII bytes at a time: a clear top bit in each byte of the word means no
        // multi-byte sequence starts there. memcpy is used because p + i need not be aligned.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        // Bounds of the second byte, narrowed below for four lead bytes: E0 and F0 would otherwise
        // admit overlong forms, ED the surrogates (ED A0 80 is U+D800) and F4 values past
        // U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // The length test comes first, so a sequence cut off by the end is rejected before p[i +
        // 1] is read.
        if (i + len > n || p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// UTF-8 with each maximal ill-formed subpart replaced.
std::string utf8_lenient(std::span<const uint8_t> bytes) {
    std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(bytes.size());
    std::vector<char32_t> scratch;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        scratch.clear();
        auto fault = marvex_builtins::decode_utf8_strict(bytes.subspan(pos), scratch);
        if (!fault) {
            out.append(s.substr(pos));
            break;
        }
        out.append(s.substr(pos, fault->offset));
        append_replacement(out);
        if (fault->truncated) break;
        // The fault's offset counts from pos, not from the start of the body. Stepping over at
        // least one byte keeps the loop moving even if the fault has length 0.
        pos += fault->offset + std::max<std::size_t>(fault->length, 1);
    }
    return out;
}

std::string utf16_lenient(std::span<const uint8_t> bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> char32_t {
        return big_endian ? (char32_t(bytes[i]) << 8) | bytes[i + 1] : (char32_t(bytes[i + 1]) << 8) | bytes[i];
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t u = unit(i);
        // A high surrogate joins the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = U+1F600. Without a partner it alone is replaced, and the next unit is decoded on
        // its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            char32_t v = unit(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                marvex_builtins::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) append_replacement(out);
        else marvex_builtins::append_utf8(out, u);
    }
    // An odd length leaves one byte that forms no unit; it becomes one replacement character.
    if (i < bytes.size()) append_replacement(out);
    return out;
}

std::string decode_with(marvex_builtins::WebEncoding enc, std::span<const uint8_t> bytes) {
    using marvex_builtins::WebEncoding;
    if (enc == WebEncoding::Utf8) return utf8_lenient(bytes);
    if (enc == WebEncoding::Utf16Le || enc == WebEncoding::Utf16Be) return utf16_lenient(bytes, enc == WebEncoding::Utf16Be);
    std::vector<char32_t> chars;
    if (!marvex_builtins::web_decode(enc, bytes, chars)) {
        // Byte by byte, a byte that decodes to nothing becoming U+FFFD.
        chars.clear();
        std::vector<char32_t> one;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            one.clear();
            if (marvex_builtins::web_decode(enc, bytes.subspan(i, 1), one)) chars.insert(chars.end(), one.begin(), one.end());
            else chars.push_back(0xFFFD);
        }
    }
    return marvex_builtins::encode_utf8(chars);
}

std::optional<std::string> charset_label(std::string_view content_type) {
    std::size_t start = 0;
    // A start equal to the size is still valid for substr and gives an empty piece, as after a
    // trailing semicolon. The first charset parameter wins: text/html; Charset="UTF-8" gives
    // utf-8.
    while (start <= content_type.size()) {
        std::size_t end = content_type.find(';', start);
        std::string_view piece = content_type.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos && ascii_lower(trim_unicode_space(piece.substr(0, eq))) == "charset") {
            std::string_view label = trim_unicode_space(piece.substr(eq + 1));
            while (!label.empty() && label.front() == '"') label.remove_prefix(1);
            while (!label.empty() && label.back() == '"') label.remove_suffix(1);
            return ascii_lower(label);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

BodyClass classify_content_type(std::optional<std::string_view> content_type) {
    if (!content_type) return BodyClass::Text;
    // Parameters are cut off and case is folded, so "Application/JSON; charset=x" is compared as
    // application/json.
    const std::string essence = ascii_lower(trim_unicode_space(content_type->substr(0, content_type->find(';'))));
    if (essence.empty()) return BodyClass::Binary;
    // JSON is tested before the text/ prefix, which would otherwise claim text/json.
    if (essence == "application/json" || essence == "text/json" || essence.ends_with("+json")) return BodyClass::Json;
    if (essence.starts_with("text/") || essence == "application/xml" || essence.ends_with("+xml") ||
        essence == "application/javascript" || essence == "application/x-www-form-urlencoded" ||
        essence == "application/xhtml+xml") {
        return BodyClass::Text;
    }
    return BodyClass::Binary;
}

std::string decode_response_text(std::string_view body, std::optional<std::string_view> content_type) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    std::optional<marvex_builtins::WebEncoding> encoding;
    if (content_type) {
        if (auto label = charset_label(*content_type)) encoding = marvex_builtins::web_encoding_for_label(*label);
    }
    // A byte-order mark overrides the charset label, and its own bytes are dropped from the text.
    if (auto bom = marvex_builtins::sniff_byte_order_mark(bytes)) return decode_with(bom->encoding, bytes.subspan(bom->length));
    return decode_with(encoding.value_or(marvex_builtins::WebEncoding::Utf8), bytes);
}

}  // namespace marvex_runtime::builtins::io::http
