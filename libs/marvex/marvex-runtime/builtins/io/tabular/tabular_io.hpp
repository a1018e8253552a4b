// The value and file side of the delimited-text builtins: gathering, whole-file reads, buffered
// writes and the result matrix.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/io/tabular/tabular.hpp"

namespace marvex_runtime::builtins::io::tabular {

namespace fs = marvex_filesystem;

// The most leading empty fields a writer puts on one line.
inline constexpr uint64_t kMaxLineFields = uint64_t{1} << 28;

// The argument on the host; a failed gather keeps its message and identifier, names the builtin
// and becomes the source.
qv::Result<Value, RuntimeError> gather_kept(const BuiltinErrors& errors, const Value& v);

// The error with the filesystem failure as its source.
RuntimeError with_fs_cause(RuntimeError err, const fs::FsError& cause);

// A whole file, read into a buffer sized by its length (not cleared first).
struct FileBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};
// `opened` is set once the file is open, so a failure tells opening from reading.
fs::FsResult<FileBytes> read_file_bytes(const fs::Path& path, bool* opened = nullptr);

// The path of a writer or zero-based reader's file name: "~" expanded; failures name the builtin.
qv::Result<fs::Path, RuntimeError> expand_path(const BuiltinErrors& errors, const std::string& text);

// The matrix as a double tensor value (0-by-0 when empty).
BuiltinResult matrix_value(const BuiltinErrors& errors, Matrix m);

// Pieces gathered into large writes; the count of bytes put so far. A failed write names the
// kind of the piece that was being put when it failed.
class BufferedWriter {
public:
    enum class Piece : uint8_t { Delimiter, Value, LineEnding, Other };
    explicit BufferedWriter(fs::FsFile& file) : file_(file) { buf_.reserve(kSize); }

    std::string& buffer() { return buf_; }
    // Call after appending to buffer(): writes out when it is full.
    fs::FsStatus commit(Piece piece) {
        if (buf_.size() < kSize) return {};
        return drain(piece);
    }
    fs::FsStatus put(std::string_view s, Piece piece) {
        buf_ += s;
        return commit(piece);
    }
    fs::FsStatus drain(Piece piece);
    uint64_t count() const { return written_ + buf_.size(); }
    Piece failed_piece() const { return failed_; }

private:
    static constexpr size_t kSize = size_t{1} << 18;
    fs::FsFile& file_;
    std::string buf_;
    uint64_t written_ = 0;
    Piece failed_ = Piece::Other;
};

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
