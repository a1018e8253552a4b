/*
 * Turns UTF-8 text into the bytes of a labelled encoding. encode_output_text trims the label and
 * picks an Encoder from the file label table or, failing that, from the label's letters. The text
 * is then copied as it is for UTF-8, or handed to narrow, windows_1252 or web. Those stop at the
 * first character they cannot encode and fail with the sentence refusal builds, so a caller gets
 * the whole encoded text or an error, with no partial output.
 */
#include "marvex/marvex-runtime/builtins/io/filetext/text_encoder.hpp"

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/text_encoding.hpp"

namespace marvex_runtime::builtins::io::filetext {

namespace {

namespace mb = marvex_builtins;

// Web covers the table's remaining encodings; web_encoding in encode_output_text is read for that
// value alone.
enum class Encoder { Utf8, Ascii, Latin1, Windows1252, Web };

std::string refusal(char32_t c, std::string_view encoding) {
    std::string shown;
    mb::append_utf8(shown, c);
    char code[16];
    // Pads to four hex digits, so U+E9 shows as U+00E9, while a character above U+FFFF takes five
    // or six.
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
    return "fprintf: character '" + shown + "' (U+" + code + ") cannot be encoded as " + std::string(encoding);
}

// Labels the file table cannot resolve, by their letters.
Encoder fallback_encoder(std::string_view label) {
    std::string key;
    for (char c : mb::ascii_lower(label))
        if (c != ' ' && c != '-' && c != '_') key += c;
    if (key == "ascii" || key == "usascii" || key == "ansix341968") return Encoder::Ascii;
    if (key == "latin1" || key == "cp819" || key == "ibm819" || key == "iso88591") return Encoder::Latin1;
    if (key == "ansi" || key == "cp1252" || key == "windows1252") return Encoder::Windows1252;
    // An unknown label is no error here: "klingon" ends up as UTF-8.
    return Encoder::Utf8;
}

// Each character up to `max` as the byte of its code.
qv::Result<std::string, std::string> narrow(std::string_view text, char32_t max, std::string_view name) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0, len = 0; i < text.size(); i += len) {
        const char32_t c = mb::decode_utf8_at(text, i, len);
        if (c > max) return qv::fail(refusal(c, name));
        // The cast loses nothing, since max is at most 0xFF: the two UTF-8 bytes of U+00E9 become
        // the single byte 0xE9.
        out.push_back(static_cast<char>(c));
    }
    return out;
}

qv::Result<std::string, std::string> web(mb::WebEncoding encoding, std::string_view text, std::string_view name) {
    std::string out;
    if (auto refused = mb::web_encode(encoding, text, out)) return qv::fail(refusal(*refused, name));
    return out;
}

// The code page's characters; the C1 controls U+0080..U+009F have no byte.
qv::Result<std::string, std::string> windows_1252(std::string_view text, std::string_view name) {
    for (size_t i = 0, len = 0; i < text.size(); i += len) {
        const char32_t c = mb::decode_utf8_at(text, i, len);
        if (c >= 0x80 && c <= 0x9F) {
            // Encoding the text before the C1 control first lets an earlier refused character be
            // the one reported: for U+3042 followed by U+0081 the failure names U+3042.
            QV_CHECK(web(mb::WebEncoding::Windows1252, text.substr(0, i), name));
            return qv::fail(refusal(c, name));
        }
    }
    return web(mb::WebEncoding::Windows1252, text, name);
}

}  // namespace

qv::Result<std::string, std::string> encode_output_text(std::string_view text, std::string_view label) {
    std::string_view stripped = mb::trim_unicode_space(label);
    if (stripped.empty()) stripped = "utf-8";
    Encoder encoder = Encoder::Web;
    mb::WebEncoding web_encoding = mb::WebEncoding::Utf8;
    if (mb::ascii_lower(stripped) == "binary") {
        encoder = Encoder::Utf8;
    } else if (auto e = mb::file_text_encoding(stripped)) {
        using K = mb::FileTextEncoding::Kind;
        // Windows-1252 is split off from the other web encodings so that its text goes through the
        // C1 check.
        encoder = e->kind == K::Latin1  ? Encoder::Latin1
                  : e->kind == K::Ascii ? Encoder::Ascii
                  : e->web == mb::WebEncoding::Utf8        ? Encoder::Utf8
                  : e->web == mb::WebEncoding::Windows1252 ? Encoder::Windows1252
                                                           : Encoder::Web;
        web_encoding = e->web;
    } else {
        encoder = fallback_encoder(stripped);
    }
    switch (encoder) {
        case Encoder::Utf8: return std::string(text);
        case Encoder::Ascii: return narrow(text, 0x7F, "ASCII");
        case Encoder::Latin1: return narrow(text, 0xFF, stripped);
        case Encoder::Windows1252: return windows_1252(text, stripped);
        case Encoder::Web: return web(web_encoding, text, stripped);
    }
    return std::string(text);
}

}  // namespace marvex_runtime::builtins::io::filetext
