// Text encodings: the encodings of the WHATWG Encoding Standard found by their labels, with strict
// decoders (malformed input fails, nothing is replaced) and encoders (a character an encoding has no
// bytes for fails), and the label table of the file builtins on top of it. ICU supplies the tables of
// the legacy encodings; its headers stay in text_encoding.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marvex_builtins {

enum class WebEncoding : uint8_t {
    Utf8,
    Ibm866,
    Iso8859_2,
    Iso8859_3,
    Iso8859_4,
    Iso8859_5,
    Iso8859_6,
    Iso8859_7,
    Iso8859_8,
    Iso8859_8I,
    Iso8859_10,
    Iso8859_13,
    Iso8859_14,
    Iso8859_15,
    Iso8859_16,
    Koi8R,
    Koi8U,
    Macintosh,
    Windows874,
    Windows1250,
    Windows1251,
    Windows1252,
    Windows1253,
    Windows1254,
    Windows1255,
    Windows1256,
    Windows1257,
    Windows1258,
    XMacCyrillic,
    Gbk,
    Gb18030,
    Big5,
    EucJp,
    Iso2022Jp,
    ShiftJis,
    EucKr,
    Replacement,
    Utf16Be,
    Utf16Le,
    XUserDefined,
};

// The encoding a label names: ASCII white space trimmed at both ends, ASCII letters compared without
// regard to case ("latin1" is windows-1252, "utf-16" is UTF-16LE, "iso-2022-kr" is replacement).
std::optional<WebEncoding> web_encoding_for_label(std::string_view label);
// The standard's name of the encoding: "UTF-8", "windows-1252", "Shift_JIS", "UTF-16LE", ...
std::string_view web_encoding_name(WebEncoding encoding);

// A byte-order mark at the start of the bytes (EF BB BF, FF FE, FE FF) and its length.
struct ByteOrderMark {
    WebEncoding encoding;
    size_t length;
};
std::optional<ByteOrderMark> sniff_byte_order_mark(std::span<const uint8_t> bytes);

// Appends the characters the bytes encode; false when any sequence is malformed (what was appended
// then is unspecified). A byte-order mark is read as a character: sniffing is the caller's.
bool web_decode(WebEncoding encoding, std::span<const uint8_t> bytes, std::vector<char32_t>& out);

// Appends the bytes of the UTF-8 text in the encoding, without a byte-order mark. When the encoding
// has no bytes for a character, that character is returned (what was appended then is unspecified).
// UTF-16 writes its code units; replacement has bytes for no character.
std::optional<char32_t> web_encode(WebEncoding encoding, std::string_view text, std::string& out);

// Strict UTF-8. A fault is an ill-formed sequence at `offset` whose maximal subpart is `length`
// bytes, or, when `truncated`, a sequence beginning at `offset` that the data ends inside.
struct Utf8Fault {
    size_t offset = 0;
    size_t length = 0;
    bool truncated = false;
};
// Appends the characters; the first fault stops it.
std::optional<Utf8Fault> decode_utf8_strict(std::span<const uint8_t> bytes, std::vector<char32_t>& out);
// The first fault of the bytes as UTF-8, without decoding them; none when they are well formed.
std::optional<Utf8Fault> find_utf8_fault(std::span<const uint8_t> bytes);
// Appends one character per byte, of the byte's code.
void widen_latin1(std::span<const uint8_t> bytes, std::vector<char32_t>& out);

// The encoding labels of the file builtins: "latin1", "latin-1", "iso-8859-1" and "binary" give each
// byte the character of its code; "ascii", "us-ascii", "us_ascii" and "usascii" accept bytes below
// 128 only; "system" is windows-1252 and the empty label UTF-8; every other label is the WHATWG
// encoding it names. Unicode white space is trimmed and ASCII case ignored.
struct FileTextEncoding {
    enum class Kind : uint8_t { Latin1, Ascii, Web };
    Kind kind = Kind::Web;
    WebEncoding web = WebEncoding::Utf8;
};
std::optional<FileTextEncoding> file_text_encoding(std::string_view label);

}  // namespace marvex_builtins
