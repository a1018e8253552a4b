// The bytes fprintf writes for a file's encoding label.
#pragma once

#include <string>
#include <string_view>

#include "common/result/result.hpp"

namespace marvex_runtime::builtins::io::filetext {

// The UTF-8 text in the encoding the label names for reading (the file label table, trimmed, ASCII
// case ignored): the Latin-1 labels write U+0000..U+00FF as one byte, the ASCII labels U+0000..U+007F,
// the windows-1252 ones the code page's characters (U+0080..U+009F have no byte), the other encodings
// of the standard through their encoders, without a byte-order mark; "binary" writes UTF-8. A label
// the table cannot resolve is read by its letters alone (blanks, "-" and "_" dropped): ascii, latin1,
// windows-1252 by their usual names, UTF-8 otherwise. The failure names the first character that
// cannot be encoded: "fprintf: character 'c' (U+XXXX) cannot be encoded as <encoding>".
qv::Result<std::string, std::string> encode_output_text(std::string_view text, std::string_view label);

}  // namespace marvex_runtime::builtins::io::filetext
