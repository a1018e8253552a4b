// Encoding labels, strict decoders and encoders of the WHATWG encodings, strict UTF-8 with its fault
// positions, and the label table of the file builtins.
#include "marvex/marvex-builtins/text_encoding.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_builtins {
namespace {

// "C3 A9" to its bytes.
std::vector<uint8_t> hex(std::string_view text) {
    // Two hex digits and one separator make a step of 3: "C3 A9" has 5 characters, so i is 0 and
    // then 3, and the loop ends at 6. Empty text gives no bytes, and a lone digit at the end is
    // dropped.
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 2 <= text.size(); i += 3)
        out.push_back(static_cast<uint8_t>(std::strtoul(std::string(text.substr(i, 2)).c_str(), nullptr, 16)));
    return out;
}

// The inverse of hex(): upper-case pairs with single spaces between them, so the result compares
// directly with the tables and can be passed back to decoded().
std::string hex_of(std::string_view bytes) {
    std::string out;
    // Two digits, the space and the terminating zero fill exactly 4 characters. Reading the bytes
    // as unsigned char keeps E9 from being widened to a negative number that prints as more than
    // two digits.
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    // Removes the space after the last pair; the test for empty matters because pop_back on an
    // empty string is undefined.
    if (!out.empty()) out.pop_back();
    return out;
}

// The ASSERT macros return without a value and cannot be used in a function that returns one, so
// an unknown label is recorded by EXPECT and the case goes on as UTF-8.
WebEncoding web(std::string_view label) {
    auto e = web_encoding_for_label(label);
    EXPECT_TRUE(e) << label;
    return e.value_or(WebEncoding::Utf8);
}

// The decoded text as UTF-8, or "FAIL".
std::string decoded(std::string_view label, std::string_view bytes) {
    std::vector<char32_t> chars;
    // What a failed decode appended is unspecified, so chars is dropped and only the marker is
    // returned.
    if (!web_decode(web(label), hex(bytes), chars)) return "FAIL";
    return encode_utf8(chars);
}

TEST(TextEncodingTest, LabelsNameTheirEncodings) {
    const std::pair<const char*, const char*> cases[] = {
        {"utf-8", "UTF-8"},
        {" UTF8\t", "UTF-8"},
        {"unicode-1-1-utf-8", "UTF-8"},
        {"latin1", "windows-1252"},
        {"US-ASCII", "windows-1252"},
        {"iso-8859-1", "windows-1252"},
        {"utf-16", "UTF-16LE"},
        {"unicodefffe", "UTF-16BE"},
        {"sjis", "Shift_JIS"},
        {"windows-31j", "Shift_JIS"},
        {"euc-jp", "EUC-JP"},
        {"gb2312", "GBK"},
        {"GB18030", "gb18030"},
        {"big5-hkscs", "Big5"},
        {"korean", "EUC-KR"},
        {"iso-2022-kr", "replacement"},
        {"l9", "ISO-8859-15"},
        {"iso-8859-16", "ISO-8859-16"},
        {"koi8-ru", "KOI8-U"},
        {"x-mac-ukrainian", "x-mac-cyrillic"},
        {"tis-620", "windows-874"},
        {"logical", "ISO-8859-8-I"},
        {"x-user-defined", "x-user-defined"},
    };
    for (const auto& [label, name] : cases) {
        auto e = web_encoding_for_label(label);
        ASSERT_TRUE(e) << label;
        EXPECT_EQ(web_encoding_name(*e), name) << label;
    }
    // "system", "binary" and "latin-1" belong to the file builtins' table and must stay unknown
    // here. The last label begins with a no-break space, which is not ASCII white space and so is
    // not trimmed.
    for (const char* label : {"", "  ", "utf_8", "utf 8", "klingon", "system", "binary", "latin-1", "\xC2\xA0utf-8"})
        EXPECT_FALSE(web_encoding_for_label(label)) << label;
}

TEST(TextEncodingTest, StrictDecoding) {
    struct Case {
        const char* label;
        const char* bytes;
        const char* text;  // UTF-8, or FAIL
    };
    // Bytes are written as hex and the expected text as UTF-8. For example, 3D D8 00 DE in
    // UTF-16LE is the units D83D DE00, which pair up to U+1F600, or F0 9F 98 80. An unassigned
    // byte is not always a failure: 81 in windows-1252 gives U+0081, while A5 in iso-8859-3 fails.
    const Case cases[] = {
        {"utf-8", "C3 A9", "\xC3\xA9"},
        {"utf-8", "FF 41", "FAIL"},
        {"utf-8", "C0 80", "FAIL"},     // overlong
        {"utf-8", "ED A0 80", "FAIL"},  // surrogate
        {"utf-8", "E2 82", "FAIL"},     // cut short
        {"utf-8", "EF BB BF 41",
         "\xEF\xBB\xBF"
         "A"},  // the mark is a character here
        {"windows-1252", "80 81 9F FF", "\xE2\x82\xAC\xC2\x81\xC5\xB8\xC3\xBF"},
        {"windows-1250", "81 8A", "\xC2\x81\xC5\xA0"},
        {"iso-8859-2", "A1", "\xC4\x84"},
        {"iso-8859-3", "A5", "FAIL"},  // unassigned
        {"iso-8859-16", "A4 AA", "\xE2\x82\xAC\xC8\x98"},
        {"koi8-r", "C1", "\xD0\xB0"},
        {"koi8-u", "AE BE", "\xD1\x9E\xD0\x8E"},
        {"ibm866", "80", "\xD0\x90"},
        {"shift_jis", "82 A0 41",
         "\xE3\x81\x82"
         "A"},
        {"shift_jis", "82", "FAIL"},
        {"euc-jp", "A4 A2", "\xE3\x81\x82"},
        {"iso-2022-jp", "1B 24 42 24 22 1B 28 42", "\xE3\x81\x82"},
        {"gbk", "C4 E3", "\xE4\xBD\xA0"},
        {"gb18030", "81 30 81 30", "\xC2\x80"},
        {"big5", "A4 A4", "\xE4\xB8\xAD"},
        {"euc-kr", "B0 A1", "\xEA\xB0\x80"},
        {"utf-16le", "41 00 3D D8 00 DE", "A\xF0\x9F\x98\x80"},
        {"utf-16be", "00 41", "A"},
        {"utf-16le", "41", "FAIL"},     // odd length
        {"utf-16le", "00 D8", "FAIL"},  // lone lead surrogate
        {"utf-16be", "DC 00", "FAIL"},  // lone trail surrogate
        {"x-user-defined", "41 80 FF", "A\xEF\x9E\x80\xEF\x9F\xBF"},
        {"replacement", "", ""},
        {"replacement", "41", "FAIL"},
        {"gbk", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(c.label, c.bytes), c.text) << c.label << " " << c.bytes;
}

TEST(TextEncodingTest, EncodingRoundTripsAndRefusals) {
    struct Case {
        const char* label;
        const char* text;
        const char* bytes;  // or the refused character as U+XXXX
    };
    // ISO-2022-JP is stateful: 1B 24 42 switches to the two-byte set, and the expected output ends
    // with 1B 28 42, which returns to ASCII.
    const Case cases[] = {
        {"utf-8", "a\xC3\xA9", "61 C3 A9"},
        {"utf-16", "A\xF0\x9F\x98\x80", "41 00 3D D8 00 DE"},
        {"utf-16be", "A", "00 41"},
        {"windows-1252", "\xE2\x82\xAC\xC3\xA9", "80 E9"},
        {"windows-1252", "\xE4\xB8\xAD", "U+4E2D"},
        {"iso-8859-2", "\xC4\x84", "A1"},
        {"iso-8859-16", "\xC8\x9A", "DE"},
        {"shift_jis",
         "\xE3\x81\x82"
         "A",
         "82 A0 41"},
        {"euc-jp", "\xE3\x81\x82", "A4 A2"},
        {"gbk", "\xE4\xBD\xA0", "C4 E3"},
        {"big5", "\xE4\xB8\xAD", "A4 A4"},
        {"euc-kr", "\xEA\xB0\x80", "B0 A1"},
        {"iso-2022-jp", "\xE3\x81\x82", "1B 24 42 24 22 1B 28 42"},
        {"shift_jis", "\xF0\x9F\x98\x80", "U+1F600"},
        {"x-user-defined", "A\xEF\x9E\x80", "41 80"},
        {"x-user-defined", "\xC3\xA9", "U+E9"},
        {"replacement", "", ""},
        {"replacement", "A", "U+41"},
    };
    for (const Case& c : cases) {
        std::string out;
        const auto refused = web_encode(web(c.label), c.text, out);
        char buf[16];
        // Printed without padding, so U+00E9 appears as "U+E9" in the table. buf is filled only on
        // a refusal and read only then.
        if (refused) std::snprintf(buf, sizeof buf, "U+%X", static_cast<unsigned>(*refused));
        EXPECT_EQ(refused ? std::string(buf) : hex_of(out), c.bytes) << c.label << " " << c.text;
        // Whatever could be encoded must decode back to the same text. Refused characters leave
        // unspecified output and are skipped, as is the empty text.
        if (!refused && c.text[0] != 0) {
            EXPECT_EQ(decoded(c.label, hex_of(out)), c.text) << c.label;
        }
    }
}

TEST(TextEncodingTest, ByteOrderMarks) {
    // A mark counts only when complete, so EF BB and a lone FF give none; bytes after it, such as
    // 41 or 00, do not matter.
    const std::pair<const char*, std::optional<WebEncoding>> cases[] = {
        {"EF BB BF 41", WebEncoding::Utf8},
        {"FF FE", WebEncoding::Utf16Le},
        {"FE FF 00", WebEncoding::Utf16Be},
        {"EF BB", std::nullopt},
        {"FF", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [bytes, expected] : cases) {
        auto mark = sniff_byte_order_mark(hex(bytes));
        EXPECT_EQ(mark ? std::optional(mark->encoding) : std::nullopt, expected) << bytes;
    }
}

TEST(TextEncodingTest, Utf8FaultsNameOffsetAndMaximalSubpart) {
    struct Case {
        const char* bytes;
        size_t offset, length;
        bool truncated;
    };
    // The length counts the bytes that could still begin a valid sequence. In F0 9F 98 41 the
    // first three fit and 41 cannot continue them, giving 3; without the 41 the data simply ends,
    // so the same 3 is truncated. After ED the second byte may only be 80 to 9F, so A0 leaves a
    // length of 1.
    const Case cases[] = {
        {"61 E9 62", 1, 1, false},    {"61 E2 82", 1, 2, true}, {"E2 28 A1", 0, 1, false},
        {"F0 9F 98 41", 0, 3, false}, {"80", 0, 1, false},      {"F4 90 80 80", 0, 1, false},
        {"ED A0 80", 0, 1, false},    {"F0 9F 98", 0, 3, true}, {"C3", 0, 1, true},
    };
    for (const Case& c : cases) {
        std::vector<char32_t> out;
        auto fault = decode_utf8_strict(hex(c.bytes), out);
        // Reading through an empty optional is undefined, so a missing fault has to end the test
        // here.
        ASSERT_TRUE(fault) << c.bytes;
        EXPECT_EQ(fault->offset, c.offset) << c.bytes;
        EXPECT_EQ(fault->length, c.length) << c.bytes;
        EXPECT_EQ(fault->truncated, c.truncated) << c.bytes;
        // The validator finds the same fault without decoding.
        auto found = find_utf8_fault(hex(c.bytes));
        ASSERT_TRUE(found) << c.bytes;
        EXPECT_EQ(found->offset, c.offset) << c.bytes;
        EXPECT_EQ(found->length, c.length) << c.bytes;
        EXPECT_EQ(found->truncated, c.truncated) << c.bytes;
    }
}

TEST(TextEncodingTest, LongInputsDecodeAcrossInternalChunks) {
    // Sequences of every length straddle the decoder's rounds of 16384 bytes.
    std::string text;
    const char* pieces[] = {"abcdefg", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    // Only whole pieces are appended, so the text never ends inside a sequence. Four pieces take 7
    // + 2 + 3 + 4 = 16 bytes, and 4375 such groups make exactly 70000.
    for (size_t i = 0; text.size() < 70000; ++i) text += pieces[i % 4];
    std::vector<char32_t> out;
    // A view of the text's own storage: the byte overwritten below is seen through it, which holds
    // only while text is not resized.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_FALSE(decode_utf8_strict(bytes, out));
    EXPECT_FALSE(find_utf8_fault(bytes));
    EXPECT_EQ(encode_utf8(out), text);

    text[50001] = '\xFF';
    // The decoder appends, so the characters of the first run must go before the second.
    out.clear();
    auto fault = decode_utf8_strict(bytes, out);
    ASSERT_TRUE(fault);
    EXPECT_EQ(find_utf8_fault(bytes)->offset, fault->offset);
    EXPECT_LE(fault->offset, 50001u);
    // A fault is placed at the start of its sequence, which lies at most 3 bytes before the bad
    // byte, hence the range 49998 to 50001.
    EXPECT_GE(fault->offset + 3, 50001u);

    std::vector<uint8_t> all(40000);
    // 7 is odd, so i * 7 modulo 256 goes through all 256 byte values before repeating, including
    // those from 128 up.
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7);
    out.clear();
    widen_latin1(all, out);
    // The sizes must agree before the loop below indexes out by the positions of all.
    ASSERT_EQ(out.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(out[i], all[i]);
}

TEST(TextEncodingTest, FileLabelsDecideBeforeTheStandard) {
    using K = FileTextEncoding::Kind;
    struct Case {
        const char* label;
        // Empty means the label must be refused.
        std::optional<K> kind;
        const char* web = "";
    };
    // "latin1" differs from the WHATWG reading, where it names windows-1252: here byte 80 stays
    // U+0080 instead of becoming the euro sign. "cp1252" still reaches windows-1252.
    const Case cases[] = {
        {"", K::Web, "UTF-8"},
        {" Utf-8 ", K::Web, "UTF-8"},
        {"utf8", K::Web, "UTF-8"},
        {"latin1", K::Latin1},
        {"ISO-8859-1", K::Latin1},
        {"binary", K::Latin1},
        {"latin-1", K::Latin1},
        {"US_ASCII", K::Ascii},
        {"ascii", K::Ascii},
        {"SYSTEM", K::Web, "windows-1252"},
        {"cp1252", K::Web, "windows-1252"},
        {"shift-jis", K::Web, "Shift_JIS"},
        {"utf-16le", K::Web, "UTF-16LE"},
        {"iso-8859-2", K::Web, "ISO-8859-2"},
        {"utf 8", std::nullopt},
        {"klingon", std::nullopt},
    };
    for (const Case& c : cases) {
        auto e = file_text_encoding(c.label);
        EXPECT_EQ(e ? std::optional(e->kind) : std::nullopt, c.kind) << c.label;
        // The encoding name is compared for Web only; the Latin1 and Ascii rows leave their
        // expected name empty.
        if (e && e->kind == K::Web) {
            EXPECT_EQ(web_encoding_name(e->web), c.web) << c.label;
        }
    }
}

}  // namespace
}  // namespace marvex_builtins
