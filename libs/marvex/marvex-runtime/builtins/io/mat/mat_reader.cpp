// The MAT-file reader: elements are read whole, parsed into MatArrays, then converted to values.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_read.hpp"

namespace marvex_runtime::builtins::io::mat {

using marvex_filesystem::FsError;
using marvex_filesystem::FsFile;

namespace reader {
namespace {

// A compressed element holds further elements deflated with zlib.
Res<std::vector<uint8_t>> inflate_element(Bytes data) {
    // Zeroed fields make zlib use its default allocator. Every return after inflateInit succeeds
    // must go through inflateEnd, or the stream state leaks.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return qv::fail(format_error("load: invalid compressed MAT element: zlib unavailable"));
    // A first guess of four times the input, at least 4096 bytes: 2000 bytes of input start with
    // 8000. The loop doubles it when full.
    std::vector<uint8_t> out(std::max<size_t>(4096, data.size() * 4));
    // zlib's field is not const, but inflate only reads the input. It also advances next_in
    // itself, so the loop does not set it again.
    z.next_in = const_cast<Bytef*>(data.data());
    size_t produced = 0;
    size_t in_left = data.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (produced == out.size()) out.resize(out.size() * 2);
        // zlib counts in uInt, so larger buffers are handed over in pieces, and what was used is
        // worked out from how far avail_in and avail_out fell.
        const uInt in_chunk = static_cast<uInt>(std::min<size_t>(in_left, UINT32_MAX));
        const uInt out_chunk = static_cast<uInt>(std::min<size_t>(out.size() - produced, UINT32_MAX));
        z.avail_in = in_chunk;
        z.next_out = out.data() + produced;
        z.avail_out = out_chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        in_left -= in_chunk - z.avail_in;
        produced += out_chunk - z.avail_out;
        // Z_BUF_ERROR means no progress. With room left for output and no input left, the stream
        // can never end, so without this exit the loop would spin. With the output full it is
        // harmless and the next round grows the buffer.
        if (rc == Z_BUF_ERROR && in_left == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            return qv::fail(format_error("load: invalid compressed MAT element: compressed data ends early"));
        }
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            // The message is copied before inflateEnd tears the stream down.
            const std::string why = z.msg ? z.msg : "corrupt compressed data";
            inflateEnd(&z);
            return qv::fail(format_error("load: invalid compressed MAT element: " + why));
        }
    }
    inflateEnd(&z);
    out.resize(produced);
    return out;
}

// Returns the variables of the inflated buffer in order, usually one but possibly several or none.
// Elements that are not matrices are skipped, including compressed ones inside. The buffer can go
// at return because parsing copied the data.
Res<std::vector<std::pair<std::string, Value>>> read_compressed(Bytes data) {
    const std::vector<uint8_t> inflated = QV_TRY(inflate_element(data));
    std::vector<std::pair<std::string, Value>> vars;
    ElementCursor c(inflated);
    while (true) {
        std::optional<Element> e = QV_TRY(c.next());
        if (!e) break;
        if (e->type == kMiMatrix) vars.push_back(QV_TRY(read_variable(e->data)));
    }
    return vars;
}

// ---------------------------------------------------------------------------------------------
// The file

// Reads through an 8192-byte buffer; pieces larger than the buffer go straight to the caller.
class BufferedReader {
public:
    // Keeps only a reference, so the file must outlive the reader. The file's own position runs
    // ahead of what callers have received.
    explicit BufferedReader(FsFile& file) : file_(file) {}

    // Up to n bytes: fewer only at the end of the file.
    marvex_filesystem::FsResult<size_t> read_up_to(uint8_t* out, size_t n) {
        size_t got = 0;
        while (got < n) {
            // An empty refill is the end of the file, which gives a short count instead of an
            // error.
            if (pos_ == end_ && !QV_TRY(refill())) break;
            const size_t k = std::min(n - got, end_ - pos_);
            std::memcpy(out + got, buf_.data() + pos_, k);
            pos_ += k;
            got += k;
        }
        return got;
    }

    // Fails with UnexpectedEof when the file ends first. Buffered bytes go out first; if the rest
    // would fill the buffer it is read directly, which keeps the order because the buffer is empty
    // by then. With 100 bytes buffered, a request for 10000 reads 9900 directly.
    marvex_filesystem::FsStatus read_exact(uint8_t* out, size_t n) {
        const size_t buffered = std::min(n, end_ - pos_);
        std::memcpy(out, buf_.data() + pos_, buffered);
        pos_ += buffered;
        if (buffered == n) return {};
        if (n - buffered >= buf_.size()) return file_.read_exact({out + buffered, n - buffered});
        const size_t got = QV_TRY(read_up_to(out + buffered, n - buffered));
        if (got < n - buffered)
            return qv::fail(FsError(marvex_filesystem::FsErrorKind::UnexpectedEof, std::string(kEof)));
        return {};
    }

    // Bytes the file still holds after the buffered ones, when the file can tell.
    std::optional<uint64_t> remaining() {
        auto len = file_.length();
        auto at = file_.position();
        if (!len || !at || *at > *len) return std::nullopt;
        // Position already counts what was pulled into the buffer, so unread buffered bytes are
        // added back. For a 1000-byte file just past its 128-byte header: 1000 - 1000 + 872 = 872.
        return *len - *at + (end_ - pos_);
    }

private:
    // Overwrites the buffer, so call it only when everything in it has been used. Gives false at
    // the end of the file and retries interrupted reads.
    marvex_filesystem::FsResult<bool> refill() {
        pos_ = 0;
        end_ = 0;
        while (true) {
            auto n = file_.read(buf_);
            if (!n) {
                if (n.error().kind() == marvex_filesystem::FsErrorKind::Interrupted) continue;
                return qv::fail(std::move(n).error());
            }
            end_ = *n;
            return end_ > 0;
        }
    }

    FsFile& file_;
    std::array<uint8_t, 8192> buf_{};
    size_t pos_ = 0;
    size_t end_ = 0;
};

// An element body, read whole; never reserved beyond what the file holds.
struct Body {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    Bytes span() const { return {bytes.get(), size}; }
};

marvex_filesystem::FsStatus read_body(BufferedReader& in, uint64_t count, Body& body) {
    const auto remaining = in.remaining();
    // The count comes from the file, so it is allocated in one go only when that many bytes are
    // really there.
    if (remaining && count <= *remaining) {
        body.bytes.reset(new uint8_t[std::max<uint64_t>(count, 1)]);
        body.size = count;
        return in.read_exact(body.bytes.get(), count);
    }
    // The length is unknown or too short: grow with what arrives.
    std::vector<uint8_t> grown;
    while (grown.size() < count) {
        // Pieces start at 65536 bytes and then match what has arrived: a count of 200000 is read
        // as 65536, 65536 and 68928. A false huge count therefore fails after little memory is
        // used.
        const size_t want = std::min<uint64_t>(count - grown.size(), std::max<size_t>(grown.size(), 1 << 16));
        const size_t at = grown.size();
        grown.resize(at + want);
        QV_CHECK(in.read_exact(grown.data() + at, want));
    }
    body.bytes.reset(new uint8_t[std::max<size_t>(grown.size(), 1)]);
    std::memcpy(body.bytes.get(), grown.data(), grown.size());
    body.size = grown.size();
    return {};
}

}  // namespace
}  // namespace reader

// Walks the top-level elements until no full tag is left. A failure in any element fails the whole
// read, and variables already collected are dropped.
MatResult read_mat_stream(FsFile& file) {
    using namespace reader;
    BufferedReader in(file);
    std::array<uint8_t, kHeaderSize> header{};
    if (auto st = in.read_exact(header.data(), header.size()); !st) {
        return qv::fail(io_error("failed to read MAT-file header", st.error().to_string()));
    }
    // The last two header bytes show the byte order: "IM" is little-endian, and "MI" from a
    // big-endian file is refused. The rest of the header is not examined.
    if (header[126] != 'I' || header[127] != 'M') {
        return qv::fail(format_error("load: file is not a MATLAB Level-5 MAT-file"));
    }
    MatVariables vars;
    while (true) {
        uint8_t tag[4];
        auto got = in.read_up_to(tag, 4);
        if (!got) return qv::fail(io_error("failed to read MAT element header", got.error().to_string()));
        if (*got < 4) break;
        const uint32_t word = le32(tag);
        uint32_t type = word;
        Body body;
        // The same two element forms as in ElementCursor::next, read from the file instead of a
        // buffer; a change to one belongs in the other too.
        if (word > 0xFFFF) {
            uint8_t slot[4];
            if (auto st = in.read_exact(slot, 4); !st) {
                return qv::fail(io_error("failed to read compact MAT element", st.error().to_string()));
            }
            type = word & 0xFFFF;
            body.size = std::min<uint32_t>(word >> 16, 4);
            body.bytes.reset(new uint8_t[4]);
            std::memcpy(body.bytes.get(), slot, 4);
        } else {
            uint8_t len[4];
            if (auto st = in.read_exact(len, 4); !st) {
                return qv::fail(io_error("failed to read MAT element length", st.error().to_string()));
            }
            const uint32_t count = le32(len);
            if (auto st = read_body(in, count, body); !st) {
                return qv::fail(io_error("failed to read MAT element body", st.error().to_string()));
            }
            // Compressed elements carry no padding (as other tools write them).
            if (const uint32_t pad = type == kMiCompressed ? 0 : (8 - count % 8) % 8) {
                // At most 7 bytes are needed, and their values are not checked.
                uint8_t zeros[8];
                if (auto st = in.read_exact(zeros, pad); !st) {
                    return qv::fail(io_error("failed to read MAT padding", st.error().to_string()));
                }
            }
        }
        // Elements of other types have been read past in full by now and are simply ignored.
        if (type == kMiMatrix) {
            vars.push_back(QV_TRY(read_variable(body.span())));
        } else if (type == kMiCompressed) {
            for (auto& v : QV_TRY(read_compressed(body.span()))) vars.push_back(std::move(v));
        }
    }
    return vars;
}

MatResult read_mat_file(std::string_view path) {
    using reader::io_error;
    marvex_filesystem::OpenFlags flags;
    flags.read = true;
    auto file = marvex_filesystem::open(marvex_filesystem::Path(std::string(path)), flags);
    if (!file) {
        const std::string detail = file.error().to_string();
        // The quoted path is part of the message, and the open error's text follows it and is also
        // the source.
        return qv::fail(io_error("failed to open '" + std::string(path) + "'", detail));
    }
    return read_mat_stream(**file);
}

}  // namespace marvex_runtime::builtins::io::mat
