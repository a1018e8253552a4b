/*
 * Turns bytes in the web encodings into code points and UTF-8 text back into bytes, and finds an
 * encoding by its label. UTF-8, UTF-16, replacement and x-user-defined are handled directly;
 * single-byte encodings use a 128-entry table, built once per process, and the others an ICU
 * converter kept per thread. Output is appended to the caller's buffer. Bad input is reported
 * rather than replaced when decoding, and whatever was appended before a failure stays in the
 * buffer.
 */
#include "marvex/marvex-builtins/text_encoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-builtins/text.hpp"

namespace marvex_builtins {

namespace {

using E = WebEncoding;
// XUserDefined has to stay the last enumerator: this count sizes kInfo, the tables and the
// converter cache, which are indexed by the enum value.
constexpr size_t kEncodingCount = static_cast<size_t>(E::XUserDefined) + 1;

struct Label {
    std::string_view text;
    E encoding;
};

// The labels of the Encoding Standard, in byte order (looked up by binary search).
constexpr Label kLabels[] = {
    {"866", E::Ibm866},
    {"ansi_x3.4-1968", E::Windows1252},
    {"arabic", E::Iso8859_6},
    {"ascii", E::Windows1252},
    {"asmo-708", E::Iso8859_6},
    {"big5", E::Big5},
    {"big5-hkscs", E::Big5},
    {"chinese", E::Gbk},
    {"cn-big5", E::Big5},
    {"cp1250", E::Windows1250},
    {"cp1251", E::Windows1251},
    {"cp1252", E::Windows1252},
    {"cp1253", E::Windows1253},
    {"cp1254", E::Windows1254},
    {"cp1255", E::Windows1255},
    {"cp1256", E::Windows1256},
    {"cp1257", E::Windows1257},
    {"cp1258", E::Windows1258},
    {"cp819", E::Windows1252},
    {"cp866", E::Ibm866},
    {"csbig5", E::Big5},
    {"cseuckr", E::EucKr},
    {"cseucpkdfmtjapanese", E::EucJp},
    {"csgb2312", E::Gbk},
    {"csibm866", E::Ibm866},
    {"csiso2022jp", E::Iso2022Jp},
    {"csiso2022kr", E::Replacement},
    {"csiso58gb231280", E::Gbk},
    {"csiso88596e", E::Iso8859_6},
    {"csiso88596i", E::Iso8859_6},
    {"csiso88598e", E::Iso8859_8},
    {"csiso88598i", E::Iso8859_8I},
    {"csisolatin1", E::Windows1252},
    {"csisolatin2", E::Iso8859_2},
    {"csisolatin3", E::Iso8859_3},
    {"csisolatin4", E::Iso8859_4},
    {"csisolatin5", E::Windows1254},
    {"csisolatin6", E::Iso8859_10},
    {"csisolatin9", E::Iso8859_15},
    {"csisolatinarabic", E::Iso8859_6},
    {"csisolatincyrillic", E::Iso8859_5},
    {"csisolatingreek", E::Iso8859_7},
    {"csisolatinhebrew", E::Iso8859_8},
    {"cskoi8r", E::Koi8R},
    {"csksc56011987", E::EucKr},
    {"csmacintosh", E::Macintosh},
    {"csshiftjis", E::ShiftJis},
    {"csunicode", E::Utf16Le},
    {"cyrillic", E::Iso8859_5},
    {"dos-874", E::Windows874},
    {"ecma-114", E::Iso8859_6},
    {"ecma-118", E::Iso8859_7},
    {"elot_928", E::Iso8859_7},
    {"euc-jp", E::EucJp},
    {"euc-kr", E::EucKr},
    {"gb18030", E::Gb18030},
    {"gb2312", E::Gbk},
    {"gb_2312", E::Gbk},
    {"gb_2312-80", E::Gbk},
    {"gbk", E::Gbk},
    {"greek", E::Iso8859_7},
    {"greek8", E::Iso8859_7},
    {"hebrew", E::Iso8859_8},
    {"hz-gb-2312", E::Replacement},
    {"ibm819", E::Windows1252},
    {"ibm866", E::Ibm866},
    {"iso-10646-ucs-2", E::Utf16Le},
    {"iso-2022-cn", E::Replacement},
    {"iso-2022-cn-ext", E::Replacement},
    {"iso-2022-jp", E::Iso2022Jp},
    {"iso-2022-kr", E::Replacement},
    {"iso-8859-1", E::Windows1252},
    {"iso-8859-10", E::Iso8859_10},
    {"iso-8859-11", E::Windows874},
    {"iso-8859-13", E::Iso8859_13},
    {"iso-8859-14", E::Iso8859_14},
    {"iso-8859-15", E::Iso8859_15},
    {"iso-8859-16", E::Iso8859_16},
    {"iso-8859-2", E::Iso8859_2},
    {"iso-8859-3", E::Iso8859_3},
    {"iso-8859-4", E::Iso8859_4},
    {"iso-8859-5", E::Iso8859_5},
    {"iso-8859-6", E::Iso8859_6},
    {"iso-8859-6-e", E::Iso8859_6},
    {"iso-8859-6-i", E::Iso8859_6},
    {"iso-8859-7", E::Iso8859_7},
    {"iso-8859-8", E::Iso8859_8},
    {"iso-8859-8-e", E::Iso8859_8},
    {"iso-8859-8-i", E::Iso8859_8I},
    {"iso-8859-9", E::Windows1254},
    {"iso-ir-100", E::Windows1252},
    {"iso-ir-101", E::Iso8859_2},
    {"iso-ir-109", E::Iso8859_3},
    {"iso-ir-110", E::Iso8859_4},
    {"iso-ir-126", E::Iso8859_7},
    {"iso-ir-127", E::Iso8859_6},
    {"iso-ir-138", E::Iso8859_8},
    {"iso-ir-144", E::Iso8859_5},
    {"iso-ir-148", E::Windows1254},
    {"iso-ir-149", E::EucKr},
    {"iso-ir-157", E::Iso8859_10},
    {"iso-ir-58", E::Gbk},
    {"iso8859-1", E::Windows1252},
    {"iso8859-10", E::Iso8859_10},
    {"iso8859-11", E::Windows874},
    {"iso8859-13", E::Iso8859_13},
    {"iso8859-14", E::Iso8859_14},
    {"iso8859-15", E::Iso8859_15},
    {"iso8859-2", E::Iso8859_2},
    {"iso8859-3", E::Iso8859_3},
    {"iso8859-4", E::Iso8859_4},
    {"iso8859-5", E::Iso8859_5},
    {"iso8859-6", E::Iso8859_6},
    {"iso8859-7", E::Iso8859_7},
    {"iso8859-8", E::Iso8859_8},
    {"iso8859-9", E::Windows1254},
    {"iso88591", E::Windows1252},
    {"iso885910", E::Iso8859_10},
    {"iso885911", E::Windows874},
    {"iso885913", E::Iso8859_13},
    {"iso885914", E::Iso8859_14},
    {"iso885915", E::Iso8859_15},
    {"iso88592", E::Iso8859_2},
    {"iso88593", E::Iso8859_3},
    {"iso88594", E::Iso8859_4},
    {"iso88595", E::Iso8859_5},
    {"iso88596", E::Iso8859_6},
    {"iso88597", E::Iso8859_7},
    {"iso88598", E::Iso8859_8},
    {"iso88599", E::Windows1254},
    {"iso_8859-1", E::Windows1252},
    {"iso_8859-15", E::Iso8859_15},
    {"iso_8859-1:1987", E::Windows1252},
    {"iso_8859-2", E::Iso8859_2},
    {"iso_8859-2:1987", E::Iso8859_2},
    {"iso_8859-3", E::Iso8859_3},
    {"iso_8859-3:1988", E::Iso8859_3},
    {"iso_8859-4", E::Iso8859_4},
    {"iso_8859-4:1988", E::Iso8859_4},
    {"iso_8859-5", E::Iso8859_5},
    {"iso_8859-5:1988", E::Iso8859_5},
    {"iso_8859-6", E::Iso8859_6},
    {"iso_8859-6:1987", E::Iso8859_6},
    {"iso_8859-7", E::Iso8859_7},
    {"iso_8859-7:1987", E::Iso8859_7},
    {"iso_8859-8", E::Iso8859_8},
    {"iso_8859-8:1988", E::Iso8859_8},
    {"iso_8859-9", E::Windows1254},
    {"iso_8859-9:1989", E::Windows1254},
    {"koi", E::Koi8R},
    {"koi8", E::Koi8R},
    {"koi8-r", E::Koi8R},
    {"koi8-ru", E::Koi8U},
    {"koi8-u", E::Koi8U},
    {"koi8_r", E::Koi8R},
    {"korean", E::EucKr},
    {"ks_c_5601-1987", E::EucKr},
    {"ks_c_5601-1989", E::EucKr},
    {"ksc5601", E::EucKr},
    {"ksc_5601", E::EucKr},
    {"l1", E::Windows1252},
    {"l2", E::Iso8859_2},
    {"l3", E::Iso8859_3},
    {"l4", E::Iso8859_4},
    {"l5", E::Windows1254},
    {"l6", E::Iso8859_10},
    {"l9", E::Iso8859_15},
    {"latin1", E::Windows1252},
    {"latin2", E::Iso8859_2},
    {"latin3", E::Iso8859_3},
    {"latin4", E::Iso8859_4},
    {"latin5", E::Windows1254},
    {"latin6", E::Iso8859_10},
    {"logical", E::Iso8859_8I},
    {"mac", E::Macintosh},
    {"macintosh", E::Macintosh},
    {"ms932", E::ShiftJis},
    {"ms_kanji", E::ShiftJis},
    {"replacement", E::Replacement},
    {"shift-jis", E::ShiftJis},
    {"shift_jis", E::ShiftJis},
    {"sjis", E::ShiftJis},
    {"sun_eu_greek", E::Iso8859_7},
    {"tis-620", E::Windows874},
    {"ucs-2", E::Utf16Le},
    {"unicode", E::Utf16Le},
    {"unicode-1-1-utf-8", E::Utf8},
    {"unicode11utf8", E::Utf8},
    {"unicode20utf8", E::Utf8},
    {"unicodefeff", E::Utf16Le},
    {"unicodefffe", E::Utf16Be},
    {"us-ascii", E::Windows1252},
    {"utf-16", E::Utf16Le},
    {"utf-16be", E::Utf16Be},
    {"utf-16le", E::Utf16Le},
    {"utf-8", E::Utf8},
    {"utf8", E::Utf8},
    {"visual", E::Iso8859_8},
    {"windows-1250", E::Windows1250},
    {"windows-1251", E::Windows1251},
    {"windows-1252", E::Windows1252},
    {"windows-1253", E::Windows1253},
    {"windows-1254", E::Windows1254},
    {"windows-1255", E::Windows1255},
    {"windows-1256", E::Windows1256},
    {"windows-1257", E::Windows1257},
    {"windows-1258", E::Windows1258},
    {"windows-31j", E::ShiftJis},
    {"windows-874", E::Windows874},
    {"windows-949", E::EucKr},
    {"x-cp1250", E::Windows1250},
    {"x-cp1251", E::Windows1251},
    {"x-cp1252", E::Windows1252},
    {"x-cp1253", E::Windows1253},
    {"x-cp1254", E::Windows1254},
    {"x-cp1255", E::Windows1255},
    {"x-cp1256", E::Windows1256},
    {"x-cp1257", E::Windows1257},
    {"x-cp1258", E::Windows1258},
    {"x-euc-jp", E::EucJp},
    {"x-gbk", E::Gbk},
    {"x-mac-cyrillic", E::XMacCyrillic},
    {"x-mac-roman", E::Macintosh},
    {"x-mac-ukrainian", E::XMacCyrillic},
    {"x-sjis", E::ShiftJis},
    {"x-unicode20utf8", E::Utf8},
    {"x-user-defined", E::XUserDefined},
    {"x-x-big5", E::Big5},
};
// The binary search needs this order, so a label put in the wrong place stops the build. Order is
// by byte, not by number: "iso-8859-10" comes before "iso-8859-2", and '-' before digits before
// '_'. Equal neighbours would pass the check.
static_assert(std::is_sorted(std::begin(kLabels), std::end(kLabels),
                             [](const Label& a, const Label& b) { return a.text < b.text; }));

struct EncodingInfo {
    std::string_view name;  // the standard's name
    const char* icu;        // the ICU converter, for the encodings that take their tables from ICU
    // Chooses between the table and ICU, after web_decode and web_encode have dealt with the
    // special encodings.
    bool single_byte;
};

// Rows must follow the order of the enum, as info() indexes by its value. A null converter name
// marks an encoding that must be handled before any ICU call. The name shown and the converter can
// differ: EUC-KR uses windows-949, and ISO-8859-8-I shares the converter of ISO-8859-8.
constexpr EncodingInfo kInfo[kEncodingCount] = {
    {"UTF-8", nullptr, false},
    {"IBM866", "IBM866", true},
    {"ISO-8859-2", "ISO-8859-2", true},
    {"ISO-8859-3", "ISO-8859-3", true},
    {"ISO-8859-4", "ISO-8859-4", true},
    {"ISO-8859-5", "ISO-8859-5", true},
    {"ISO-8859-6", "ISO-8859-6", true},
    {"ISO-8859-7", "ISO-8859-7", true},
    {"ISO-8859-8", "ISO-8859-8", true},
    {"ISO-8859-8-I", "ISO-8859-8", true},
    {"ISO-8859-10", "ISO-8859-10", true},
    {"ISO-8859-13", "ISO-8859-13", true},
    {"ISO-8859-14", "ISO-8859-14", true},
    {"ISO-8859-15", "ISO-8859-15", true},
    {"ISO-8859-16", nullptr, true},
    {"KOI8-R", "KOI8-R", true},
    {"KOI8-U", "KOI8-U", true},
    {"macintosh", "macintosh", true},
    {"windows-874", "windows-874", true},
    {"windows-1250", "windows-1250", true},
    {"windows-1251", "windows-1251", true},
    {"windows-1252", nullptr, true},
    {"windows-1253", "windows-1253", true},
    {"windows-1254", "windows-1254", true},
    {"windows-1255", "windows-1255", true},
    {"windows-1256", "windows-1256", true},
    {"windows-1257", "windows-1257", true},
    {"windows-1258", "windows-1258", true},
    {"x-mac-cyrillic", "x-mac-cyrillic", true},
    {"GBK", "GBK", false},
    {"gb18030", "GB18030", false},
    {"Big5", "Big5-HKSCS", false},
    {"EUC-JP", "EUC-JP", false},
    {"ISO-2022-JP", "ISO-2022-JP", false},
    {"Shift_JIS", "Shift_JIS", false},
    {"EUC-KR", "windows-949", false},
    {"replacement", nullptr, false},
    {"UTF-16BE", nullptr, false},
    {"UTF-16LE", nullptr, false},
    {"x-user-defined", nullptr, false},
};

const EncodingInfo& info(E e) {
    return kInfo[static_cast<size_t>(e)];
}

// Vertical tab is not in this set, although is_unicode_space accepts it.
bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trim_ascii_space(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

// Appends up to `max` elements that `fill(dst, max)` writes, returning how many it wrote. The room is
// sized (and zeroed) chunk by chunk right before it is written, while it is in cache, so a large result
// is written to memory once.
template <class Fill>
void append_in_chunks(std::vector<char32_t>& out, size_t max, Fill&& fill) {
    // The room is first made for the maximum and then cut back to what was written. The pointer
    // given to fill is good only during the call, so fill must not touch the vector. Callers
    // reserve beforehand, so that these resizes do not reallocate.
    const size_t base = out.size();
    out.resize(base + max);
    const size_t n = fill(out.data() + base, max);
    out.resize(base + n);
}

// Room for `n` more characters, with huge pages for a large buffer.
void reserve_more(std::vector<char32_t>& out, size_t n) {
    // When the room is already there, the buffer is neither moved nor advised again. Otherwise the
    // advice has to follow the reserve, since that call may move the buffer.
    if (out.capacity() - out.size() >= n) return;
    out.reserve(out.size() + n);
    advise_huge_pages(out.data(), out.capacity() * sizeof(char32_t));
}

// 16384 characters, which is 64 KiB of char32_t.
constexpr size_t kChunk = size_t{1} << 14;

// Eight bytes must be readable at p. Copying them into an integer avoids an unaligned read, and
// the mask tests the top bit of each byte, so the machine's byte order does not matter.
bool all_ascii8(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return (w & 0x8080808080808080ull) == 0;
}

// The bytes a lead byte's second byte may take (the later ones are always 80..BF), and its length.
struct Lead {
    uint8_t length;  // 0: cannot begin a sequence
    uint8_t lo, hi;
};
// The narrowed second-byte ranges reject bad values before the character is put together: after E0
// and F0 they exclude overlong forms, after ED the surrogates (ED A0 80 would be U+D800), and
// after F4 values above U+10FFFF. C0 and C1 could only start overlong forms, so they get length 0.
constexpr Lead lead_of(uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// ---- single-byte encodings

// windows-1252 bytes 80..9F.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// ISO-8859-16 bytes A0..FF (80..9F are the C1 controls).
constexpr char16_t kIso8859_16High[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD,
    0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB,
    0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// Characters of bytes 80..FF; 0 where a byte has none.
using HighTable = std::array<char32_t, 128>;

// ICU by default substitutes what it cannot convert; the stop callbacks turn that into an error
// status instead. A null name would open ICU's default converter, so callers must not pass one.
// The caller owns the result and closes it.
UConverter* open_strict(const char* name) {
    UErrorCode st = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name, &st);
    if (U_FAILURE(st)) return nullptr;
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
    // One check covers both calls, because ICU functions do nothing once the status holds a
    // failure.
    if (U_FAILURE(st)) {
        ucnv_close(c);
        return nullptr;
    }
    return c;
}

// Entry i belongs to byte 80 + i. The two encodings without a converter name return early, before
// open_strict would be given a null.
HighTable build_high_table(E e) {
    HighTable t{};
    if (e == E::Windows1252) {
        for (size_t i = 0; i < 32; ++i) t[i] = kWindows1252High[i];
        for (size_t i = 32; i < 128; ++i) t[i] = static_cast<char32_t>(0x80 + i);
        return t;
    }
    if (e == E::Iso8859_16) {
        for (size_t i = 0; i < 32; ++i) t[i] = static_cast<char32_t>(0x80 + i);
        for (size_t i = 32; i < 128; ++i) t[i] = kIso8859_16High[i - 32];
        return t;
    }
    if (UConverter* c = open_strict(info(e).icu)) {
        for (size_t i = 0; i < 128; ++i) {
            const char byte = static_cast<char>(0x80 + i);
            UChar u[4];
            UErrorCode st = U_ZERO_ERROR;
            const int32_t n = ucnv_toUChars(c, u, 4, &byte, 1, &st);
            // Only a byte that maps to exactly one UTF-16 unit is taken; others keep the 0 that
            // means unassigned.
            if (U_SUCCESS(st) && n == 1) t[i] = u[0];
        }
        ucnv_close(c);
    }
    // The code pages leave some of 80..9F unassigned; the standard gives them the C1 controls.
    for (size_t i = 0; i < 32; ++i)
        if (t[i] == 0) t[i] = static_cast<char32_t>(0x80 + i);
    // Runs after the ICU loop because it overrides two entries: bytes AE and BE become U+045E and
    // U+040E whatever the converter gave.
    if (e == E::Koi8U) {
        t[0xAE - 0x80] = 0x045E;
        t[0xBE - 0x80] = 0x040E;
    }
    return t;
}

// The once flag of each encoding lets concurrent first calls wait for a single build. A table does
// not change afterwards, so the returned reference can be read without a lock.
const HighTable& high_table(E e) {
    static std::array<HighTable, kEncodingCount> tables;
    static std::array<std::once_flag, kEncodingCount> once;
    const size_t i = static_cast<size_t>(e);
    std::call_once(once[i], [&] { tables[i] = build_high_table(e); });
    return tables[i];
}

// Returns false when a byte has no character. The check comes after each chunk, so on failure the
// vector already holds that whole chunk, with 0 at the unmapped places.
bool single_byte_decode(E e, std::span<const uint8_t> bytes, std::vector<char32_t>& out) {
    const HighTable& t = high_table(e);
    reserve_more(out, bytes.size());
    for (size_t i = 0; i < bytes.size(); i += kChunk) {
        const size_t n = std::min(kChunk, bytes.size() - i);
        bool ok = true;
        append_in_chunks(out, n, [&](char32_t* d, size_t) {
            for (size_t k = 0; k < n; ++k) {
                const uint8_t b = bytes[i + k];
                const char32_t c = b < 0x80 ? b : t[b - 0x80];
                // A 0 in the table means unassigned, but byte 00 really is U+0000, hence the
                // second test. Collecting the result in a flag keeps an early exit out of the
                // inner loop.
                ok &= c != 0 || b == 0;
                d[k] = c;
            }
            return n;
        });
        if (!ok) return false;
    }
    return true;
}

// Returns the first character the encoding lacks, or nothing on success; the bytes before that
// character stay in the output. Malformed UTF-8 is looked up as U+FFFD.
std::optional<char32_t> single_byte_encode(E e, std::string_view text, std::string& out) {
    const HighTable& t = high_table(e);
    out.reserve(out.size() + text.size());
    for (size_t i = 0, len = 0; i < text.size(); i += len) {
        const char32_t c = decode_utf8_at(text, i, len);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Searches the decoding table backwards, from character to byte. In windows-1252, U+20AC
        // is found at index 0 and gives byte 80. Unassigned entries cannot match, since characters
        // below 80 were handled above.
        const auto* hit = std::find(t.begin(), t.end(), c);
        if (hit == t.end()) return c;
        out.push_back(static_cast<char>(0x80 + (hit - t.begin())));
    }
    return std::nullopt;
}

// ---- ICU converters of the multi-byte encodings, one per thread and encoding

struct ConverterCache {
    std::array<UConverter*, kEncodingCount> converters{};
    // Runs when the thread ends, as the cache is thread_local; slots never opened are null.
    ~ConverterCache() {
        for (UConverter* c : converters)
            if (c) ucnv_close(c);
    }
};

// A converter carries state, so each thread has its own, and one that is reused is reset first;
// otherwise a shift state left by an earlier conversion would affect this one. The cache keeps
// ownership. A failed open leaves the slot null, and the next call tries again.
UConverter* converter(E e) {
    thread_local ConverterCache cache;
    UConverter*& c = cache.converters[static_cast<size_t>(e)];
    if (!c) {
        c = open_strict(info(e).icu);
    } else {
        ucnv_reset(c);
    }
    return c;
}

// Appends UTF-16 units as characters; `high` carries a lead surrogate across calls.
bool append_units(const UChar* p, const UChar* end, char16_t& high, std::vector<char32_t>& out) {
    for (; p != end; ++p) {
        const char16_t u = *p;
        if (high) {
            if (u < 0xDC00 || u > 0xDFFF) return false;
            // Joins a pair: for D83D DE00, 3D shifted left by 10 is F400, plus 200 and 10000 gives
            // U+1F600.
            out.push_back(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (u - 0xDC00));
            high = 0;
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            high = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        } else {
            out.push_back(u);
        }
    }
    return true;
}

// Returns false if the converter cannot be opened or the bytes are malformed or cut short. Passing
// true for flush tells ICU that no more input follows, so an unfinished sequence at the end is an
// error.
bool icu_decode(E e, std::span<const uint8_t> bytes, std::vector<char32_t>& out) {
    UConverter* c = converter(e);
    if (!c) return false;
    const char* src = reinterpret_cast<const char*>(bytes.data());
    const char* const end = src + bytes.size();
    UChar buf[2048];
    char16_t high = 0;
    for (;;) {
        UChar* t = buf;
        // Must start afresh in each round, because ICU returns at once when given a failed status.
        UErrorCode st = U_ZERO_ERROR;
        ucnv_toUnicode(c, &t, buf + std::size(buf), &src, end, nullptr, true, &st);
        // Units are taken over before the status is examined, since a full buffer and a real error
        // both leave valid output behind. A surrogate pair may be split between two rounds, which
        // is why the lead is kept outside the loop.
        if (!append_units(buf, t, high, out)) return false;
        if (st == U_BUFFER_OVERFLOW_ERROR) continue;
        return U_SUCCESS(st) && high == 0;
    }
}

void append_utf16_units(std::string_view text, std::u16string& units) {
    // The byte count is an upper bound: four UTF-8 bytes give two units, and shorter characters
    // give one.
    units.reserve(units.size() + text.size());
    for (size_t i = 0, len = 0; i < text.size(); i += len) {
        const char32_t c = decode_utf8_at(text, i, len);
        if (c >= 0x10000) {
            // Splits a character above U+FFFF: 1F600 less 10000 is F600, whose upper bits give
            // D83D and whose lower ten bits give DE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
}

// Has the same result as single_byte_encode: nothing on success, else the character that stopped
// it. Without a converter, empty text still succeeds and other text reports U+FFFD.
std::optional<char32_t> icu_encode(E e, std::string_view text, std::string& out) {
    UConverter* c = converter(e);
    if (!c) return text.empty() ? std::nullopt : std::optional<char32_t>(0xFFFD);
    std::u16string units;
    append_utf16_units(text, units);
    const UChar* src = units.data();
    const UChar* const end = src + units.size();
    char buf[4096];
    for (;;) {
        char* t = buf;
        UErrorCode st = U_ZERO_ERROR;
        ucnv_fromUnicode(c, &t, buf + sizeof buf, &src, end, nullptr, true, &st);
        // Appended before the status is checked, so output made ahead of a full buffer or a
        // failing character is kept.
        out.append(buf, static_cast<size_t>(t - buf));
        if (st == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_SUCCESS(st)) return std::nullopt;
        UChar bad[4];
        // Holds the capacity of bad on the way in and the number of offending units on the way
        // out.
        int8_t n = 4;
        UErrorCode st2 = U_ZERO_ERROR;
        ucnv_getInvalidUChars(c, bad, &n, &st2);
        if (U_FAILURE(st2) || n <= 0) return char32_t{0xFFFD};
        // A character above U+FFFF comes back as two units and is joined again, so the caller gets
        // one code point.
        if (n == 2 && bad[0] >= 0xD800 && bad[0] <= 0xDBFF)
            return 0x10000 + ((static_cast<char32_t>(bad[0]) - 0xD800) << 10) + (bad[1] - 0xDC00);
        return static_cast<char32_t>(bad[0]);
    }
}

// ---- UTF-16 and x-user-defined

bool utf16_decode(bool big_endian, std::span<const uint8_t> bytes, std::vector<char32_t>& out) {
    // An odd byte count cannot be whole units, so it fails before anything is appended.
    if (bytes.size() % 2 != 0) return false;
    reserve_more(out, bytes.size() / 2);
    char16_t high = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        // Bytes 20 AC in big-endian order, or AC 20 in little-endian order, give U+20AC.
        const UChar u = big_endian ? static_cast<UChar>(bytes[i] << 8 | bytes[i + 1])
                                   : static_cast<UChar>(bytes[i + 1] << 8 | bytes[i]);
        if (!append_units(&u, &u + 1, high, out)) return false;
    }
    // A lead surrogate still waiting at the end means the pair was cut off.
    return high == 0;
}

// Cannot fail, because every decoded character fits in one or two units. No byte order mark is
// written.
void utf16_encode(bool big_endian, std::string_view text, std::string& out) {
    std::u16string units;
    append_utf16_units(text, units);
    out.reserve(out.size() + 2 * units.size());
    for (char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out.push_back(big_endian ? hi : lo);
        out.push_back(big_endian ? lo : hi);
    }
}

}  // namespace

std::optional<WebEncoding> web_encoding_for_label(std::string_view label) {
    label = trim_ascii_space(label);
    // The limit matches the size of buf below; the table's labels are all shorter, so a longer one
    // could not match.
    if (label.empty() || label.size() > 32) return std::nullopt;
    char buf[32];
    for (size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        buf[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view key(buf, label.size());
    // Finds the first label not less than the key, so an unknown key may land on a neighbour or
    // the end; hence the equality test after it.
    const auto* it = std::lower_bound(std::begin(kLabels), std::end(kLabels), key,
                                      [](const Label& l, std::string_view k) { return l.text < k; });
    if (it == std::end(kLabels) || it->text != key) return std::nullopt;
    return it->encoding;
}

std::string_view web_encoding_name(WebEncoding encoding) {
    return info(encoding).name;
}

// The length in the result is the number of bytes the mark takes. The three marks differ in their
// first byte, so the order of the tests does not matter. Input shorter than a mark gives nothing.
std::optional<ByteOrderMark> sniff_byte_order_mark(std::span<const uint8_t> b) {
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return ByteOrderMark{E::Utf8, 3};
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return ByteOrderMark{E::Utf16Le, 2};
    if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return ByteOrderMark{E::Utf16Be, 2};
    return std::nullopt;
}

// Returns true when all bytes were decoded. For UTF-8 the fault details are dropped; callers that
// need them use decode_utf8_strict. The switch must catch the multi-byte encodings without an ICU
// name before the fallthrough below.
bool web_decode(WebEncoding encoding, std::span<const uint8_t> bytes, std::vector<char32_t>& out) {
    switch (encoding) {
        case E::Utf8: return !decode_utf8_strict(bytes, out);
        case E::Utf16Be: return utf16_decode(true, bytes, out);
        case E::Utf16Le: return utf16_decode(false, bytes, out);
        case E::Replacement: return bytes.empty();
        case E::XUserDefined:
            out.reserve(out.size() + bytes.size());
            // Bytes 80 to FF map to U+F780 to U+F7FF, so each byte can be recovered by web_encode.
            for (uint8_t b : bytes) out.push_back(b < 0x80 ? char32_t{b} : char32_t{0xF780} + (b - 0x80));
            return true;
        default: break;
    }
    if (info(encoding).single_byte) return single_byte_decode(encoding, bytes, out);
    return icu_decode(encoding, bytes, out);
}

// Returns nothing on success, else the first character that could not be encoded. For UTF-8 the
// text is copied byte for byte, without a check.
std::optional<char32_t> web_encode(WebEncoding encoding, std::string_view text, std::string& out) {
    switch (encoding) {
        case E::Utf8: out.append(text); return std::nullopt;
        case E::Utf16Be: utf16_encode(true, text, out); return std::nullopt;
        case E::Utf16Le: utf16_encode(false, text, out); return std::nullopt;
        case E::Replacement: {
            // This encoding can hold no text, so its first character is the one reported.
            if (text.empty()) return std::nullopt;
            size_t len = 0;
            return decode_utf8_at(text, 0, len);
        }
        case E::XUserDefined:
            for (size_t i = 0, len = 0; i < text.size(); i += len) {
                const char32_t c = decode_utf8_at(text, i, len);
                if (c < 0x80) {
                    out.push_back(static_cast<char>(c));
                } else if (c >= 0xF780 && c <= 0xF7FF) {
                    out.push_back(static_cast<char>(c - 0xF780 + 0x80));
                } else {
                    return c;
                }
            }
            return std::nullopt;
        default: break;
    }
    if (info(encoding).single_byte) return single_byte_encode(encoding, text, out);
    return icu_encode(encoding, text, out);
}

// Stops at the first fault and leaves the characters before it in the vector. A fault gives the
// start of the bad sequence, the number of bytes that were still acceptable (at least 1), and
// whether the input simply ended too early.
std::optional<Utf8Fault> decode_utf8_strict(std::span<const uint8_t> bytes, std::vector<char32_t>& out) {
    const uint8_t* const p = bytes.data();
    const size_t n = bytes.size();
    reserve_more(out, n);
    size_t i = 0;
    std::optional<Utf8Fault> fault;
    while (i < n && !fault) {
        // Each character of this round begins before `stop`, so there are at most stop - i of them.
        const size_t stop = std::min(n, i + kChunk);
        append_in_chunks(out, stop - i, [&](char32_t* d, size_t) {
            char32_t* const first = d;
            while (i < stop) {
                // Bounded by stop, not n: this round has room for stop - i characters, and eight
                // more beyond stop would overrun it.
                if (i + 8 <= stop && all_ascii8(p + i)) {
                    for (size_t k = 0; k < 8; ++k) d[k] = p[i + k];
                    d += 8;
                    i += 8;
                    continue;
                }
                const uint8_t b = p[i];
                if (b < 0x80) {
                    *d++ = b;
                    ++i;
                    continue;
                }
                const Lead lead = lead_of(b);
                if (lead.length == 0) {
                    fault = Utf8Fault{i, 1, false};
                    break;
                }
                size_t k = 1;
                for (; k < lead.length; ++k) {
                    // Compares with n, because a character that begins before stop may end after
                    // it. E2 82 at the end of the input gives length 2 and true; E2 41 gives
                    // length 1 and false.
                    if (i + k >= n) {
                        fault = Utf8Fault{i, k, true};
                        break;
                    }
                    const uint8_t c = p[i + k];
                    const bool ok = k == 1 ? c >= lead.lo && c <= lead.hi : (c & 0xC0) == 0x80;
                    if (!ok) {
                        fault = Utf8Fault{i, k, false};
                        break;
                    }
                }
                if (fault) break;
                // The shift leaves the payload bits of the lead byte, such as 0F for three bytes.
                // For E2 82 AC the value goes from 2 to 82 to 20AC.
                char32_t v = b & (0x7F >> lead.length);
                for (k = 1; k < lead.length; ++k) v = v << 6 | (p[i + k] & 0x3F);
                *d++ = v;
                i += lead.length;
            }
            // The position i is captured by reference and has already moved on; only the number of
            // characters goes back, to trim the vector.
            return static_cast<size_t>(d - first);
        });
    }
    return fault;
}

// Applies the same rules as decode_utf8_strict without producing output, so the two must be
// changed together. Plain ASCII is skipped 32 bytes at a time.
std::optional<Utf8Fault> find_utf8_fault(std::span<const uint8_t> bytes) {
    const uint8_t* const p = bytes.data();
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        if (i + 32 <= n && all_ascii8(p + i) && all_ascii8(p + i + 8) && all_ascii8(p + i + 16) &&
            all_ascii8(p + i + 24)) {
            i += 32;
            continue;
        }
        const uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        const Lead lead = lead_of(b);
        if (lead.length == 0) return Utf8Fault{i, 1, false};
        for (size_t k = 1; k < lead.length; ++k) {
            if (i + k >= n) return Utf8Fault{i, k, true};
            const uint8_t c = p[i + k];
            if (!(k == 1 ? c >= lead.lo && c <= lead.hi : (c & 0xC0) == 0x80)) return Utf8Fault{i, k, false};
        }
        i += lead.length;
    }
    return std::nullopt;
}

// Each byte becomes the code point of the same number, so it cannot fail. Unlike windows-1252,
// byte 80 gives U+0080, not U+20AC.
void widen_latin1(std::span<const uint8_t> bytes, std::vector<char32_t>& out) {
    reserve_more(out, bytes.size());
    for (size_t i = 0; i < bytes.size(); i += kChunk) {
        const size_t n = std::min(kChunk, bytes.size() - i);
        append_in_chunks(out, n, [&](char32_t* d, size_t) {
            for (size_t k = 0; k < n; ++k) d[k] = bytes[i + k];
            return n;
        });
    }
}

// Trims Unicode white space and ignores ASCII case. Blank input means UTF-8, and an unknown label
// gives nothing.
std::optional<FileTextEncoding> file_text_encoding(std::string_view label) {
    using K = FileTextEncoding::Kind;
    label = trim_unicode_space(label);
    if (label.empty()) return FileTextEncoding{K::Web, E::Utf8};
    const std::string key = ascii_lower(label);
    if (key == "utf-8" || key == "utf8") return FileTextEncoding{K::Web, E::Utf8};
    if (key == "system") return FileTextEncoding{K::Web, E::Windows1252};
    // Has to come before the web lookup, which would map "latin1", "iso-8859-1" and likewise
    // "ascii" to windows-1252.
    if (key == "latin1" || key == "latin-1" || key == "iso-8859-1" || key == "binary")
        return FileTextEncoding{K::Latin1, E::Utf8};
    if (key == "ascii" || key == "us-ascii" || key == "us_ascii" || key == "usascii")
        return FileTextEncoding{K::Ascii, E::Utf8};
    if (auto web = web_encoding_for_label(key)) return FileTextEncoding{K::Web, *web};
    return std::nullopt;
}

}  // namespace marvex_builtins
