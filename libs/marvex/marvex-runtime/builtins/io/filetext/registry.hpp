// What the file builtins share: the process-wide file-identifier table with its open files, the
// conversion of identifier arguments, the decoding of text read through an identifier, the line
// reader, and results sized by the requested output count.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/text_encoding.hpp"
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::io::filetext {

namespace fs = marvex_filesystem;

// ---------------------------------------------------------------------------------------------
// Open files

// The file of one identifier, read through a buffer of its own. Every builtin works on it at its
// position (the bytes consumed so far), which is what the next builtin on the identifier sees
// whatever is buffered; writes and seeks outside the buffered bytes drop the buffer first.
class OpenFile {
public:
    explicit OpenFile(std::unique_ptr<fs::FsFile> file);

    // Up to buf.size() bytes at the position, buffered ones first; 0 at the end of the file. An
    // "interrupted" failure may be retried.
    fs::FsResult<size_t> read(std::span<uint8_t> buf);
    // The bytes at the position without consuming them, reading more when none are buffered
    // (empty at the end of the file); consume(n) then takes n of them.
    fs::FsResult<std::span<const uint8_t>> peek();
    void consume(size_t n) { begin_ += n; }

    // Writes at the position (the end of the file in append mode); the count accepted.
    fs::FsResult<size_t> write(std::span<const uint8_t> bytes);
    // Writes everything, retrying interrupted writes; a write that accepts nothing fails with
    // "failed to write whole buffer".
    fs::FsStatus write_all(std::span<const uint8_t> bytes);

    // The new position from the start. A target inside the buffered bytes moves within them.
    fs::FsResult<uint64_t> seek(fs::SeekFrom pos);
    // Moves forward by `bytes` from the position; beyond the signed 64-bit range fails.
    fs::FsStatus skip(uint64_t bytes);
    // The file's length in bytes.
    fs::FsResult<uint64_t> length();
    fs::FsStatus flush();

private:
    // The operating system's position, asked for when not known.
    fs::FsResult<uint64_t> os_position();
    // Puts the operating system's position back at the position and empties the buffer.
    fs::FsStatus drop_buffer();

    std::unique_ptr<fs::FsFile> file_;
    std::vector<uint8_t> buf_;
    size_t begin_ = 0, end_ = 0;       // buf_[begin_, end_) are the bytes at the position
    std::optional<uint64_t> os_pos_;  // where the operating system's position is, when known
};

inline bool interrupted(const fs::FsError& e) { return e.kind() == fs::FsErrorKind::Interrupted; }

// The file of an identifier behind its entry lock; closing the identifier empties it.
struct FileSlot {
    std::mutex lock;
    std::unique_ptr<OpenFile> file;
};
using SharedFileHandle = std::shared_ptr<FileSlot>;

// ---------------------------------------------------------------------------------------------
// The identifier table: 0, 1 and 2 are the standard streams (no file); fopen registers files from
// 3 upward and an identifier is never handed out twice.

struct FileInfo {
    std::string name;
    std::string permission;
    std::string machine_format;
    std::string encoding;
    std::optional<fs::Path> path;
    int32_t id = 0;

    // The path's text when there is a path, else the name.
    std::string display_name() const;
};

struct FileRegistration {
    fs::Path path;
    std::string permission;
    std::string machine_format;
    std::string encoding;
    SharedFileHandle handle;
};

// The new identifier; none once every positive 32-bit identifier has been handed out.
std::optional<int32_t> register_file(FileRegistration registration);
// A new reference to the identifier's file slot; none for the standard streams and identifiers not open.
SharedFileHandle lookup_file_handle(int32_t id);
std::optional<FileInfo> lookup_file_info(int32_t id);
// The permission begins with "r" (either case) or holds "+".
bool permission_allows_reading(std::string_view permission);

// What reading a line needs of an identifier, in one look-up: whether its permission allows reading,
// the encoding its label names (the label itself only when it names none) and its file slot (null
// for the standard streams).
struct LineFile {
    bool readable = false;
    std::optional<marvex_builtins::FileTextEncoding> encoding;
    std::string unsupported_label;
    SharedFileHandle handle;
};
// Valid until the next look-up on this thread; null when the identifier is not open.
const LineFile* lookup_line_file(int32_t id);
// Every entry, the standard streams included, by ascending identifier.
std::vector<FileInfo> list_open_files();

// Closing: the closed entry, or none when the identifier is not open (below 3 included). A failed
// flush leaves the identifier open and usable and hands back the flush's error.
qv::Result<std::optional<FileInfo>, fs::FsError> close_registered_file(int32_t id);

// ---------------------------------------------------------------------------------------------
// Identifier arguments and messages

// A number as an identifier: finite, within 2^-52 of the nearest integer (halves away from zero),
// within the signed 32-bit range; else the detail text.
qv::Result<int32_t, std::string> parse_file_identifier(double value);
// An integer, double, logical or one-element real or logical array, through parse_file_identifier;
// anything else "file identifier must be a numeric scalar" (feof, frewind).
qv::Result<int32_t, std::string> scalar_file_identifier(const Value& v);

// "<builtin>: invalid file identifier. Use fopen to generate a valid file ID."
std::string invalid_identifier_message(std::string_view builtin);

// A failure of the file as the cause of a runtime error.
RuntimeError with_fs_source(RuntimeError err, const fs::FsError& cause);

// The argument on the host; a failed gather becomes "<builtin>: <message>" with the gather error
// as its source.
qv::Result<Value, RuntimeError> gather_argument(const BuiltinErrors& errors, const Value& v);

// ---------------------------------------------------------------------------------------------
// Text through an identifier

// The bytes as a 1-by-N char array under the encoding label of the file builtins (a byte-order
// mark wins over a label that the standard's converter reads); failures name the builtin.
qv::Result<Value, RuntimeError> decode_text_bytes(std::span<const uint8_t> bytes, std::string_view label,
                                                  std::string_view builtin);
// The same under the encoding the label names (none: the label names no encoding).
qv::Result<Value, RuntimeError> decode_text_bytes(std::span<const uint8_t> bytes,
                                                  const std::optional<marvex_builtins::FileTextEncoding>& encoding,
                                                  std::string_view label, std::string_view builtin);
// The label that line reading decodes under: the stored one, or "UTF-8" when it is blank.
std::string_view line_encoding_label(std::string_view stored);

struct TextLine {
    std::string bytes;       // the line as read, its terminator included
    std::string terminator;  // "", "\n", "\r\n" or "\r"
    bool at_eof = false;     // the end of the file came before any byte of the line
};

// The next line's bytes: up to LF, CR LF or a lone CR, or `limit` bytes. A terminator that does not
// fit the limit is left in the file whole; a byte read to look past a CR is left there too.
qv::Result<TextLine, RuntimeError> read_text_line(OpenFile& file, std::optional<uint64_t> limit,
                                                  std::string_view builtin);

// ---------------------------------------------------------------------------------------------
// Results

// By the requested output count: the first value alone without a count, an empty output list for
// 0, else an output list of exactly that many values (cut, or padded with the double 0).
BuiltinResult results_by_output_count(std::vector<Value> values);

}  // namespace marvex_runtime::builtins::io::filetext
