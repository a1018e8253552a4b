/*
 * Moves bytes and errors between the file system and the delimited-text builtins. On the way in,
 * expand_path resolves the name, read_text_file loads the whole file, and matrix_value turns the
 * parsed result into a tensor value. On the way out, an OutputFile collects text in a buffer that
 * drain hands to the file and finish empties and flushes. finish has to be called last, because
 * the destructor does not write what is still buffered. Most file failures pass through io_error,
 * which puts the builtin's name in front and attaches the file-system cause.
 */
#include "marvex/marvex-runtime/builtins/io/tabular/tabular_io.hpp"

#include <algorithm>

#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/fs_error_source.hpp"

namespace marvex_runtime::builtins::io::tabular {

namespace fs = marvex_filesystem;

namespace {

RuntimeError io_error(const BuiltinErrors& errors, const std::string& text, const fs::FsError& cause) {
    return common::with_fs_source(errors.message(std::string(errors.builtin()) + ": " + text), cause);
}

// `opened` is set once the file is open, so a failure tells opening from reading.
fs::FsResult<FileBytes> read_file_bytes(const fs::Path& path, bool& opened) {
    fs::OpenFlags flags;
    flags.read = true;
    auto file = QV_TRY(fs::open(path, flags));
    // QV_TRY has already returned if opening failed, so the flag stays false in that case.
    opened = true;
    auto len = file->length();
    // The extra byte leaves room for the final read that returns zero: a 10-byte file gets 11
    // bytes and needs no second buffer. The length is only a first guess, and the loop copes with
    // a file that turns out longer.
    size_t capacity = len ? static_cast<size_t>(*len) + 1 : 4096;
    FileBytes out{std::make_unique_for_overwrite<char[]>(capacity), 0};
    for (;;) {
        // A full buffer must grow before the next read, since a read into no space would return
        // zero and look like the end of the file.
        if (out.size == capacity) {
            auto bigger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::copy(out.data.get(), out.data.get() + out.size, bigger.get());
            out.data = std::move(bigger);
            capacity *= 2;
        }
        auto n = file->read({reinterpret_cast<uint8_t*>(out.data.get()) + out.size, capacity - out.size});
        if (!n) {
            // An interrupted read is tried again with the size unchanged, so no bytes are lost or
            // counted twice.
            if (n.error().kind() == fs::FsErrorKind::Interrupted) continue;
            return qv::fail(std::move(n).error());
        }
        if (*n == 0) return out;
        out.size += *n;
    }
}

}  // namespace

qv::Result<Value, RuntimeError> gather_kept(const BuiltinErrors& errors, const Value& v) {
    auto host = gather_if_needed(v);
    if (host) return std::move(host).value();
    RuntimeError cause = std::move(host).error();
    // The identifier is copied out first because cause is moved into wrap in the same call that
    // passes it.
    const std::optional<std::string> id = cause.identifier;
    if (id) return qv::fail(errors.wrap(std::move(cause), {}, *id));
    return qv::fail(errors.wrap(std::move(cause)));
}

qv::Result<std::string, RuntimeError> expand_path(const BuiltinErrors& errors, const std::string& text) {
    auto p = common::path_search::path_search_expand(text, errors.builtin());
    // The builtin's name goes into the search itself, so no prefix is added here, unlike in
    // io_error.
    if (!p) return qv::fail(errors.message(p.error().to_string()));
    return p->string();
}

qv::Result<FileBytes, RuntimeError> read_text_file(const BuiltinErrors& errors, const std::string& path,
                                                   std::string_view open_text, std::string_view read_text) {
    bool opened = false;
    auto bytes = read_file_bytes(fs::Path(path), opened);
    if (!bytes)
        return qv::fail(io_error(errors, std::string(opened ? read_text : open_text) + " '" + path + "': " +
                                             bytes.error().to_string(),
                                 bytes.error()));
    return std::move(bytes).value();
}

RuntimeError utf8_read_error(const BuiltinErrors& errors, std::string_view read_text, const std::string& path) {
    // No read failed here, so an error is made up to give bad UTF-8 the same message shape and
    // attached cause as a real read failure.
    const fs::FsError e(fs::FsErrorKind::InvalidData, "stream did not contain valid UTF-8");
    return io_error(errors, std::string(read_text) + " '" + path + "': " + e.to_string(), e);
}

BuiltinResult matrix_value(const BuiltinErrors& errors, Matrix m) {
    auto t = make_tensor(std::move(m.data), {m.rows, m.cols});
    if (!t) return qv::fail(errors.message(std::string(errors.builtin()) + ": " + t.error()));
    return Value(std::move(t).value());
}

// ---- OutputFile

OutputFile::OutputFile(const BuiltinErrors& errors, std::unique_ptr<fs::FsFile> file, const PieceTexts& texts)
    : errors_(&errors), file_(std::move(file)), texts_(texts) {
    // The room beyond kSize lets the text run past that size by up to 4096 bytes without a
    // reallocation.
    buf_.reserve(kSize + 4096);
}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

qv::Result<OutputFile, RuntimeError> OutputFile::open(const BuiltinErrors& errors, const std::string& path, bool append,
                                                      const PieceTexts& texts) {
    fs::OpenFlags flags;
    // Exactly one of append and truncate joins these flags. Without append an existing file is
    // emptied on opening, before any row is written.
    flags.write = flags.create = true;
    (append ? flags.append : flags.truncate) = true;
    auto file = fs::open(fs::Path(path), flags);
    if (!file)
        return qv::fail(io_error(errors, "unable to open \"" + path + "\" for writing (" + file.error().to_string() + ")",
                                 file.error()));
    return OutputFile(errors, std::move(file).value(), texts);
}

// The piece only selects the wording of a failure. When the write fails, the buffer and the count
// stay as they were.
qv::Result<bool, RuntimeError> OutputFile::drain(Piece piece) {
    if (buf_.empty()) return true;
    auto r = file_->write_all({reinterpret_cast<const uint8_t*>(buf_.data()), buf_.size()});
    if (!r)
        return qv::fail(io_error(*errors_, std::string(texts_[static_cast<size_t>(piece)]) + " (" + r.error().to_string() + ")",
                                 r.error()));
    // Counted before clearing, as the size is zero afterwards.
    written_ += buf_.size();
    buf_.clear();
    return true;
}

// The result is the number of bytes written through this object, not the file's size, which is
// larger after appending to existing text.
qv::Result<uint64_t, RuntimeError> OutputFile::finish(Piece last) {
    QV_TRY(drain(last));
    if (auto flushed = file_->flush_async(); !flushed)
        return qv::fail(io_error(*errors_, "failed to flush output (" + flushed.error().to_string() + ")", flushed.error()));
    return written_;
}

qv::Result<bool, RuntimeError> needs_line_break(const BuiltinErrors& errors, const std::string& path) {
    auto meta = fs::metadata(fs::Path(path));
    if (!meta) {
        // A file that does not exist yet has no line to end, so this is an answer and not an
        // error.
        if (meta.error().kind() == fs::FsErrorKind::NotFound) return false;
        return qv::fail(io_error(errors, "unable to inspect \"" + path + "\" (" + meta.error().to_string() + ")", meta.error()));
    }
    if (meta->len == 0) return false;
    auto fail = [&](const fs::FsError& e) {
        return io_error(errors, "failed to inspect existing file \"" + path + "\" (" + e.to_string() + ")", e);
    };
    auto file = fs::open_read(fs::Path(path));
    if (!file) return qv::fail(fail(file.error()));
    auto len = (*file)->length();
    if (!len) return qv::fail(fail(len.error()));
    if (*len == 0) return false;
    // A one-byte file gives 1, because seeking two bytes back from its end would land before its
    // start.
    const size_t n = std::min<uint64_t>(*len, 2);
    if (auto s = (*file)->seek(fs::SeekFrom::end(-static_cast<int64_t>(n))); !s) return qv::fail(fail(s.error()));
    uint8_t tail[2] = {};
    if (auto r = (*file)->read_exact({tail, n}); !r) return qv::fail(fail(r.error()));
    for (size_t k = 0; k < n; ++k)
        if (tail[k] == '\n' || tail[k] == '\r') return false;
    return true;
}

}  // namespace marvex_runtime::builtins::io::tabular
