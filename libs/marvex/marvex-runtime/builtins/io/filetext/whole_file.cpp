/*
 * Maps an encoding label to the way a whole file is read or written, by comparing the trimmed,
 * lower-cased label with a fixed table. Spellings must match in full, with no dropping of dashes
 * or blanks inside.
 */
#include "marvex/marvex-runtime/builtins/io/filetext/whole_file.hpp"

#include <string>

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime::builtins::io::filetext {

std::optional<WholeFileEncoding> whole_file_encoding(std::string_view label) {
    using E = WholeFileEncoding;
    struct Entry {
        std::string_view label;
        E encoding;
    };
    static constexpr Entry kLabels[] = {
        {"auto", E::Auto},         {"system", E::Auto},       {"native", E::Auto},      {"default", E::Auto},
        {"utf8", E::Utf8},         {"utf-8", E::Utf8},        {"utf_8", E::Utf8},       {"unicode", E::Utf8},
        {"ascii", E::Ascii},       {"usascii", E::Ascii},     {"us-ascii", E::Ascii},   {"us_ascii", E::Ascii},
        {"latin1", E::Latin1},     {"latin-1", E::Latin1},    {"latin_1", E::Latin1},   {"iso88591", E::Latin1},
        {"iso8859-1", E::Latin1},  {"iso-8859-1", E::Latin1}, {"raw", E::Raw},          {"byte", E::Raw},
        {"bytes", E::Raw},         {"binary", E::Raw},
    };
    // Only the label is lower-cased, so table entries must be written in lower case.
    const std::string key = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(label));
    for (const Entry& e : kLabels)
        if (e.label == key) return e.encoding;
    // Kept apart from Auto, so a caller can reject an unknown label.
    return std::nullopt;
}

}  // namespace marvex_runtime::builtins::io::filetext
