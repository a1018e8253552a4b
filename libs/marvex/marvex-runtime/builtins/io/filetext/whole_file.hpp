// The encodings of fileread and filewrite, which read and write whole files by path.
#pragma once

#include <optional>
#include <string_view>

namespace marvex_runtime::builtins::io::filetext {

enum class WholeFileEncoding : uint8_t { Auto, Utf8, Ascii, Latin1, Raw };

// By label, Unicode white space trimmed and ASCII case ignored: "auto", "system", "native",
// "default"; "utf8", "utf-8", "utf_8", "unicode"; "ascii", "usascii", "us-ascii", "us_ascii";
// "latin1", "latin-1", "latin_1", "iso88591", "iso8859-1", "iso-8859-1"; "raw", "byte", "bytes",
// "binary".
std::optional<WholeFileEncoding> whole_file_encoding(std::string_view label);

}  // namespace marvex_runtime::builtins::io::filetext
