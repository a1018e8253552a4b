// What fgetl and fgets share: the identifier argument, its readable file, and one line read and
// decoded under the entry lock. Both builtins' error tables have the rows in the order below.
#pragma once

#include "marvex/marvex-runtime/builtins/io/filetext/registry.hpp"

namespace marvex_runtime::builtins::io::filetext {

enum LineRow { kLineInvalidInput, kLineInvalidIdentifier, kLineIo, kLineInternal };

using LineSource = LineFile;

// The argument count (the identifier and at most `max_extra` more), the identifier, and its entry
// when it is open for reading.
// The entry is valid until the next look-up of an identifier on this thread.
qv::Result<const LineSource*, RuntimeError> line_source(const BuiltinErrors& errors, std::span<const Value> args,
                                                 size_t max_extra);

// How the line read ended.
struct LineEnd {
    std::string_view terminator;  // "", "\n", "\r\n" or "\r"
    bool at_eof = false;
};

// The next line, decoded with its terminator or without it; the double -1 at the end of the file.
BuiltinResult read_decoded_line(const BuiltinErrors& errors, const LineSource& source, std::optional<uint64_t> limit,
                                bool keep_terminator, LineEnd& end);

}  // namespace marvex_runtime::builtins::io::filetext
