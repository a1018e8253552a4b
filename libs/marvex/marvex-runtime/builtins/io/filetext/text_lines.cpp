// Text read through an identifier: lines cut byte by byte, then decoded under the file's label.
#include <cstring>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/text_encoding.hpp"
#include "marvex/marvex-runtime/builtins/io/filetext/registry.hpp"

namespace marvex_runtime::builtins::io::filetext {

namespace {

namespace mb = marvex_builtins;

// Builds the error from the message and ties it to the builtin's name; the message has to carry
// its own prefix.
RuntimeError named(std::string_view builtin, std::string message) {
    return marvex_builtins::error_with_builtin(new_runtime_error(message), builtin);
}

RuntimeError failed_read(std::string_view builtin, const fs::FsError& e) {
    return with_fs_source(named(builtin, std::string(builtin) + ": failed to read from file: " + e.to_string()), e);
}

RuntimeError failed_seek(std::string_view builtin, const fs::FsError& e) {
    return with_fs_source(named(builtin, std::string(builtin) + ": failed to seek in file: " + e.to_string()), e);
}

// The bytes at the position, retrying interrupted reads.
fs::FsResult<std::span<const uint8_t>> peek(OpenFile& file) {
    // An empty window counts as success and is returned too; read_text_line takes it as the end of
    // the file.
    for (;;) {
        auto window = file.peek();
        if (window || window.error().kind() != fs::FsErrorKind::Interrupted) return window;
    }
}

}  // namespace

// A blank label means UTF-8. Any other is returned untrimmed as a view of the caller's characters,
// so it must not outlive them.
std::string_view line_encoding_label(std::string_view stored) {
    return mb::trim_unicode_space(stored).empty() ? std::string_view("UTF-8") : stored;
}

// Looks the label up on each call; a caller that already holds the resolved encoding can use the
// overload below, where the label serves only the error message.
qv::Result<Value, RuntimeError> decode_text_bytes(std::span<const uint8_t> bytes, std::string_view label,
                                                  std::string_view builtin) {
    return decode_text_bytes(bytes, mb::file_text_encoding(label), label, builtin);
}

qv::Result<Value, RuntimeError> decode_text_bytes(std::span<const uint8_t> bytes,
                                                  const std::optional<mb::FileTextEncoding>& encoding,
                                                  std::string_view label, std::string_view builtin) {
    using Kind = mb::FileTextEncoding::Kind;
    // Reading refuses a label the table cannot resolve, whereas encode_output_text falls back to
    // the label's letters.
    if (!encoding) return qv::fail(named(builtin, std::string(builtin) + ": unsupported encoding '" + std::string(label) + "'"));
    // Latin-1 bytes, and ASCII bytes under a label that reads them as themselves (no byte-order mark
    // is ASCII): widened straight into the row.
    if (encoding->kind != Kind::Web || encoding->web == mb::WebEncoding::Utf8) {
        // The storage starts uninitialized, so the loop must fill every element before the row is
        // built from it.
        auto data = mb::CowVec<char32_t>::uninit(bytes.size());
        char32_t* out = data.mut_data();
        uint8_t high = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Collects the bits of all bytes, so one comparison after the loop tells whether any
            // byte was 0x80 or more: 0x41 | 0xC3 is 0xC3, which sends UTF-8 text on to the full
            // decoder.
            high |= bytes[i];
            out[i] = bytes[i];
        }
        if (high < 0x80 || encoding->kind == Kind::Latin1) {
            const uint64_t n = bytes.size();
            auto row = mb::make_char_array(std::move(data), 1, n);
            if (!row) return qv::fail(named(builtin, std::string(builtin) + ": failed to build char array: " + row.error()));
            return Value(std::move(row).value());
        }
    }
    std::vector<char32_t> chars;
    if (encoding->kind == Kind::Latin1) {
        mb::widen_latin1(bytes, chars);
    } else if (encoding->kind == Kind::Ascii) {
        for (uint8_t b : bytes)
            if (b >= 0x80)
                return qv::fail(named(builtin, std::string(builtin) + ": byte value " + std::to_string(b) +
                                                   " is outside the ASCII range"));
        mb::widen_latin1(bytes, chars);
    } else {
        mb::WebEncoding web = encoding->web;
        std::span<const uint8_t> body = bytes;
        // A byte-order mark overrides the label: its encoding is used and its bytes are left out
        // of the decoded text.
        if (auto mark = mb::sniff_byte_order_mark(bytes)) {
            web = mark->encoding;
            body = bytes.subspan(mark->length);
        }
        // The message names the label's encoding, even when a mark chose another one.
        if (!mb::web_decode(web, body, chars))
            return qv::fail(named(builtin, std::string(builtin) + ": unable to decode bytes using encoding '" +
                                               std::string(mb::web_encoding_name(encoding->web)) + "'"));
    }
    const uint64_t n = chars.size();
    auto row = mb::make_char_array(std::move(chars), 1, n);
    if (!row) return qv::fail(named(builtin, std::string(builtin) + ": failed to build char array: " + row.error()));
    return Value(std::move(row).value());
}

// Reads up to and including LF, CR LF or a lone CR, or until the limit or the end of the file. The
// limit counts bytes, terminator included. The terminator is kept at the end of bytes and repeated
// in terminator, which is not set when the limit or the end of the file stopped the line.
qv::Result<TextLine, RuntimeError> read_text_line(OpenFile& file, std::optional<uint64_t> limit,
                                                  std::string_view builtin) {
    TextLine line;
    if (limit && *limit == 0) return line;
    while (!limit || line.bytes.size() < *limit) {
        auto window = peek(file);
        if (!window) return qv::fail(failed_read(builtin, window.error()));
        if (window->empty()) {
            // A last line without a terminator is returned as a normal line; only a call that
            // finds no byte at all reports the end.
            line.at_eof = line.bytes.empty();
            return line;
        }
        size_t n = window->size();
        // Looks no further than the limit allows: with a limit of 5 and 3 bytes held, only 2 bytes
        // of the window are searched.
        if (limit) n = static_cast<size_t>(std::min<uint64_t>(n, *limit - line.bytes.size()));
        const uint8_t* p = window->data();
        size_t k = 0;
        while (k < n && p[k] != '\n' && p[k] != '\r') ++k;
        line.bytes.append(reinterpret_cast<const char*>(p), k);
        // No terminator in this stretch: take it all and go on with the next window, unless the
        // limit is now reached.
        if (k == n) {
            file.consume(n);
            continue;
        }
        const bool cr = p[k] == '\r';
        file.consume(k + 1);
        if (!cr) {
            line.bytes += '\n';
            line.terminator = "\n";
            return line;
        }
        // A CR: one byte more decides between CR LF and a lone CR; any other byte stays in the file.
        std::string terminator = "\r";
        // The CR may have been the last byte of its window, so a fresh peek is needed to find the
        // LF. An empty window here means the file ends in a lone CR.
        auto next = peek(file);
        if (!next) return qv::fail(failed_read(builtin, next.error()));
        if (!next->empty() && (*next)[0] == '\n') {
            file.consume(1);
            terminator = "\r\n";
        }
        // Only CR LF can fail this test, because the CR itself was found within the limit. With a
        // limit of 3, "ab" CR LF would need 4 bytes.
        if (!limit || line.bytes.size() + terminator.size() <= *limit) {
            line.bytes += terminator;
            line.terminator = std::move(terminator);
            return line;
        }
        // Steps back over both bytes so that CR LF is not split; the line goes out without a
        // terminator and the next read starts at the CR.
        auto back = file.seek(fs::SeekFrom::current(-static_cast<int64_t>(terminator.size())));
        if (!back) return qv::fail(failed_seek(builtin, back.error()));
        return line;
    }
    return line;
}

}  // namespace marvex_runtime::builtins::io::filetext
