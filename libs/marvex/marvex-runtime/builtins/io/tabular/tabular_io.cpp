#include "marvex/marvex-runtime/builtins/io/tabular/tabular_io.hpp"

#include <algorithm>

#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/fs_error_source.hpp"

namespace marvex_runtime::builtins::io::tabular {

qv::Result<Value, RuntimeError> gather_kept(const BuiltinErrors& errors, const Value& v) {
    auto host = gather_if_needed(v);
    if (host) return std::move(host).value();
    RuntimeError cause = std::move(host).error();
    const std::optional<std::string> id = cause.identifier;
    if (id) return qv::fail(errors.wrap(std::move(cause), {}, *id));
    return qv::fail(errors.wrap(std::move(cause)));
}

RuntimeError with_fs_cause(RuntimeError err, const fs::FsError& cause) {
    return common::with_fs_source(std::move(err), cause);
}

fs::FsResult<FileBytes> read_file_bytes(const fs::Path& path, bool* opened) {
    fs::OpenFlags flags;
    flags.read = true;
    auto file = QV_TRY(fs::open(path, flags));
    if (opened) *opened = true;
    auto len = file->length();
    size_t capacity = len ? static_cast<size_t>(*len) + 1 : 4096;
    FileBytes out{std::make_unique_for_overwrite<char[]>(capacity), 0};
    for (;;) {
        if (out.size == capacity) {
            auto bigger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::copy(out.data.get(), out.data.get() + out.size, bigger.get());
            out.data = std::move(bigger);
            capacity *= 2;
        }
        auto n = file->read({reinterpret_cast<uint8_t*>(out.data.get()) + out.size, capacity - out.size});
        if (!n) {
            if (n.error().kind() == fs::FsErrorKind::Interrupted) continue;
            return qv::fail(std::move(n).error());
        }
        if (*n == 0) return out;
        out.size += *n;
    }
}

qv::Result<fs::Path, RuntimeError> expand_path(const BuiltinErrors& errors, const std::string& text) {
    auto p = common::path_search::path_search_expand(text, errors.builtin());
    if (!p) return qv::fail(errors.message(p.error().to_string()));
    return std::move(p).value();
}

BuiltinResult matrix_value(const BuiltinErrors& errors, Matrix m) {
    auto t = make_tensor(std::move(m.data), {m.rows, m.cols});
    if (!t) return qv::fail(errors.message(std::string(errors.builtin()) + ": " + t.error()));
    return Value(std::move(t).value());
}

fs::FsStatus BufferedWriter::drain(Piece piece) {
    if (buf_.empty()) return {};
    auto r = file_.write_all({reinterpret_cast<const uint8_t*>(buf_.data()), buf_.size()});
    if (!r) {
        failed_ = piece;
        return r;
    }
    written_ += buf_.size();
    buf_.clear();
    return {};
}

}  // namespace marvex_runtime::builtins::io::tabular
