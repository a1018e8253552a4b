// save's output: the MAT-file written through one buffer.
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_file.hpp"

namespace marvex_runtime::builtins::io::mat {

namespace {

// Output through one 8192-byte buffer; pieces at least as large as the buffer go straight to the file.
class Writer {
public:
    // Reserving the full size once keeps later inserts from reallocating, since write holds the
    // buffer to kSize bytes.
    explicit Writer(marvex_filesystem::FsFile& file) : file_(file) { buf_.reserve(kSize); }
    // Matters for early error returns, where bytes may still be buffered; a destructor has no way
    // to report a failure, so the status is dropped. After finish the buffer is empty.
    ~Writer() {
        if (!buf_.empty()) (void)file_.write_all(buf_);
    }

    marvex_filesystem::FsStatus write(std::span<const uint8_t> piece) {
        // Emptying the buffer first keeps the bytes in order. With 8000 bytes held, 192 are free,
        // so a 200-byte piece sends the 8000 out and is then buffered itself.
        if (piece.size() > kSize - buf_.size()) QV_CHECK(write_out());
        if (piece.size() >= kSize) return file_.write_all(piece);
        buf_.insert(buf_.end(), piece.begin(), piece.end());
        return {};
    }

    // Call this last: it is where a failure to write the remaining bytes becomes visible.
    marvex_filesystem::FsStatus finish() {
        QV_CHECK(write_out());
        return file_.flush();
    }

private:
    static constexpr size_t kSize = 8192;
    marvex_filesystem::FsStatus write_out() {
        if (buf_.empty()) return {};
        auto st = file_.write_all(buf_);
        // Cleared whatever the outcome, so the destructor does not send the same bytes again.
        buf_.clear();
        return st;
    }

    marvex_filesystem::FsFile& file_;
    std::vector<uint8_t> buf_;
};

}  // namespace

qv::Status<RuntimeError> write_mat_file(const std::string& path,
                                        const std::vector<std::pair<std::string, MatArray>>& arrays,
                                        const BuiltinErrors& errors) {
    marvex_filesystem::OpenFlags flags;
    flags.write = flags.truncate = flags.create = true;
    auto opened = marvex_filesystem::open_blocking(marvex_filesystem::Path(path), flags);
    if (!opened) {
        return qv::fail(
            save_io_error("save: failed to open '" + path + "': " + opened.error().to_string(), opened.error()));
    }
    // Declared after opened, so it is destroyed first and its destructor still has an open file.
    Writer out(**opened);
    const auto header = mat_file_header();
    (void)out.write(header);
    for (const auto& [name, array] : arrays) {
        // Encoded whole in memory because the tag ahead of it carries its length.
        const std::vector<uint8_t> body = QV_TRY(encode_mat_array(array, name));
        // The tag's length is 32 bits wide; a body of 4294967296 bytes would be cast to 0.
        if (body.size() > UINT32_MAX) {
            return qv::fail(errors.message("save: data too large for MAT-file", "Marvex:save:Io"));
        }
        const uint32_t tag[2] = {kMiMatrix, static_cast<uint32_t>(body.size())};
        auto st = out.write({reinterpret_cast<const uint8_t*>(tag), sizeof tag});
        if (st) st = out.write(body);
        if (!st) return qv::fail(save_io_error("save: write failed: " + st.error().to_string(), st.error()));
    }
    if (auto st = out.finish(); !st) {
        return qv::fail(save_io_error("save: flush failed: " + st.error().to_string(), st.error()));
    }
    return {};
}

}  // namespace marvex_runtime::builtins::io::mat
