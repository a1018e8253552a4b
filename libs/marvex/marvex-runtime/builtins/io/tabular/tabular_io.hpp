// The value and file side of the delimited-text builtins: gathering, whole-file reads, buffered
// writes and the result matrix.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/io/tabular/tabular.hpp"

namespace marvex_filesystem {
class FsFile;
}

namespace marvex_runtime::builtins::io::tabular {

// The most leading empty fields a writer puts on one line.
inline constexpr uint64_t kMaxLineFields = uint64_t{1} << 28;

// The argument on the host; a failed gather keeps its message and identifier, names the builtin
// and becomes the source.
qv::Result<Value, RuntimeError> gather_kept(const BuiltinErrors& errors, const Value& v);

// The path of a file name: "~" expanded; failures name the builtin.
qv::Result<std::string, RuntimeError> expand_path(const BuiltinErrors& errors, const std::string& text);

// A whole file, read into a buffer sized by its length (not cleared first).
struct FileBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};
// Failures: "<builtin>: <open_text> '<path>': <error>" when it cannot be opened, else with
// <read_text>; the filesystem's error is the source.
qv::Result<FileBytes, RuntimeError> read_text_file(const BuiltinErrors& errors, const std::string& path,
                                                   std::string_view open_text, std::string_view read_text);
// "<builtin>: <read_text> '<path>': stream did not contain valid UTF-8".
RuntimeError utf8_read_error(const BuiltinErrors& errors, std::string_view read_text, const std::string& path);

// The matrix as a double tensor value (0-by-0 when empty).
BuiltinResult matrix_value(const BuiltinErrors& errors, Matrix m);

// A file being written: pieces gathered in a buffer and written out in large writes. A failed
// write is "<builtin>: <text of the piece> (<error>)" with the error as source.
class OutputFile {
public:
    enum class Piece : uint8_t { Delimiter, Value, LineEnding, Other };
    using PieceTexts = std::array<std::string_view, 4>;  // by Piece, e.g. "failed to write value"

    // Created when missing, emptied or appended to; failure: "<builtin>: unable to open "<path>"
    // for writing (<error>)".
    static qv::Result<OutputFile, RuntimeError> open(const BuiltinErrors& errors, const std::string& path, bool append,
                                                     const PieceTexts& texts);
    OutputFile(OutputFile&&) noexcept;
    ~OutputFile();

    std::string& buffer() { return buf_; }
    // Call after a piece is appended to buffer(): writes out once the buffer is large.
    qv::Result<bool, RuntimeError> commit(Piece piece) {
        if (buf_.size() < kSize) return true;
        return drain(piece);
    }
    qv::Result<bool, RuntimeError> drain(Piece piece);
    // Writes the rest and flushes ("<builtin>: failed to flush output (<error>)"): the bytes put.
    qv::Result<uint64_t, RuntimeError> finish(Piece last);

private:
    static constexpr size_t kSize = size_t{1} << 18;
    OutputFile(const BuiltinErrors& errors, std::unique_ptr<marvex_filesystem::FsFile> file, const PieceTexts& texts);

    const BuiltinErrors* errors_;
    std::unique_ptr<marvex_filesystem::FsFile> file_;
    PieceTexts texts_;
    std::string buf_;
    uint64_t written_ = 0;
};

// Whether appending to the file must first end its last line: it exists, is not empty and none of
// its last two bytes is LF or CR (dlmwrite).
qv::Result<bool, RuntimeError> needs_line_break(const BuiltinErrors& errors, const std::string& path);

}  // namespace marvex_runtime::builtins::io::tabular

namespace marvex_runtime::builtins::io::tabular {

// ---- The zero-based readers (csvread, dlmread)

// A Range argument read zero-based; messages begin with "<builtin>: ".
qv::Result<RangeSpec, RuntimeError> zero_based_range(const BuiltinErrors& errors, const Value& v);

struct ZeroBasedCall {
    ZeroBasedOptions read;
    std::optional<RangeSpec> range;      // else offsets: read.skip_rows and read.skip_cols
    std::string_view string_array_text;  // the message of a file name array of other than one element
    std::string_view token_column;       // between the row and column of the token message
};
// Reads the named file and selects the result.
BuiltinResult read_zero_based_file(const BuiltinErrors& errors, const Value& filename, ZeroBasedCall call);

}  // namespace marvex_runtime::builtins::io::tabular

namespace marvex_runtime::builtins::io::tabular {

// ---- readmatrix's option values (messages begin with "readmatrix: ")

// A string scalar, one-element string array or one-row char array.
qv::Result<std::string, RuntimeError> matrix_option_text(const Value& v, std::string_view option);
// One character, not CR or LF.
qv::Result<std::string, RuntimeError> matrix_separator(const Value& v, std::string_view option);
qv::Result<uint64_t, RuntimeError> matrix_header_lines(const Value& v);
// Appends the words of a TreatAsMissing value (texts; numbers as their shortest plain decimals).
qv::Result<bool, RuntimeError> matrix_missing_words(const Value& v, std::vector<std::string>& out);
qv::Result<double, RuntimeError> matrix_empty_value(const Value& v);
// One-based; the corner order is checked by the caller.
qv::Result<RangeSpec, RuntimeError> matrix_range(const Value& v);

enum class MatrixOutput : uint8_t { Double, Logical, Device };
// The matrix as doubles, as a logical array (non-zero true, NaN included), or uploaded to the current
// provider (the host matrix without one, or when the upload fails).
BuiltinResult matrix_output(Matrix m, MatrixOutput kind);

}  // namespace marvex_runtime::builtins::io::tabular
