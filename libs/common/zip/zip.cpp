/*
 * Reads zip archives from a file or from memory and unpacks single entries. Both ways of opening
 * lead to open_source, which finds the end record near the end of the data, loads the central
 * directory and builds the list of entries. extract then locates one entry's data, chooses a
 * decoder by method and runs it between two callbacks: one supplies only that entry's compressed
 * bytes, the other counts and checksums the output before passing it on. Limits apply to the
 * declared sizes, and the output may not exceed the size declared.
 */
#include "common/zip/zip.hpp"

#include "common/zip/inflate64.hpp"

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace qv::zip {

using detail::Pull;

// The bytes of an archive, behind one interface for a file and for memory. Offsets are absolute,
// so reads may come in any order.
struct Archive::Source {
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly `n` bytes at `offset`, or fails.
    virtual Result<void> read(std::uint64_t offset, void* buf, std::size_t n) = 0;
};

namespace {

constexpr std::size_t chunk = 256 * 1024;
// 256 MiB; the xz decoder refuses a stream that needs more.
constexpr std::uint64_t xz_memory_limit = std::uint64_t{256} << 20;

Error zip_error(std::string text) { return Error{std::move(text)}; }

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64(const unsigned char* p) { return u32(p) | (static_cast<std::uint64_t>(u32(p + 4)) << 32); }

// Owns the descriptor and closes it when destroyed. pread takes its own offset, so the file
// position is neither used nor moved.
class FileSource final : public Archive::Source {
public:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }
    std::uint64_t size() const override { return size_; }
    Result<void> read(std::uint64_t offset, void* buf, std::size_t n) override {
        // Tested in this order so that size_ - offset cannot wrap below zero; the sum offset + n
        // could overflow.
        if (offset > size_ || n > size_ - offset) return fail(zip_error("unexpected end of archive"));
        auto* p = static_cast<char*>(buf);
        while (n > 0) {
            auto got = ::pread(fd_, p, n, static_cast<off_t>(offset));
            if (got < 0) {
                if (errno == EINTR) continue;
                return fail(zip_error(std::strerror(errno)));
            }
            if (got == 0) return fail(zip_error("unexpected end of archive"));
            p += got;
            n -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return {};
    }

private:
    int fd_;
    std::uint64_t size_;
};

class BytesSource final : public Archive::Source {
public:
    explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Result<void> read(std::uint64_t offset, void* buf, std::size_t n) override {
        if (offset > bytes_.size() || n > bytes_.size() - offset) return fail(zip_error("unexpected end of archive"));
        if (n > 0) std::memcpy(buf, bytes_.data() + offset, n);
        return {};
    }

private:
    std::string bytes_;
};

// Fills zip64 sizes and offset from the extra field, for the fields that hold 0xffffffff.
void read_zip64_extra(Entry& e, const unsigned char* extra, std::size_t len, bool usize, bool csize, bool offset) {
    std::size_t at = 0;
    while (at + 4 <= len) {
        auto id = u16(extra + at);
        auto size = u16(extra + at + 2);
        at += 4;
        if (size > len - at) return;
        if (id == 1) {
            std::size_t p = at, end = at + size;
            // The record holds only the values whose 32-bit field was full, in this order, so p
            // moves only past those present: with just csize and offset set, they sit at bytes 0
            // and 8.
            if (usize && p + 8 <= end) e.uncompressed_size = u64(extra + p), p += 8;
            if (csize && p + 8 <= end) e.compressed_size = u64(extra + p), p += 8;
            if (offset && p + 8 <= end) e.local_header_offset = u64(extra + p);
            return;
        }
        at += size;
    }
}

// ----- decoders: each pulls compressed bytes and pushes decompressed ones

Result<void> copy_stored(const Pull& in, const Sink& out) {
    std::vector<unsigned char> buf(chunk);
    for (;;) {
        auto n = QV_TRY(in(buf.data(), buf.size()));
        if (n == 0) return {};
        QV_CHECK(out(reinterpret_cast<const char*>(buf.data()), n));
    }
}

Result<void> inflate(const Pull& in, const Sink& out) {
    z_stream zs{};
    // Negative window bits select raw deflate, the form zip uses, with no zlib header or checksum.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return fail(zip_error("cannot start inflate"));
    // Set up only after a successful start, so that each later return releases zlib's state.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
    std::vector<unsigned char> ibuf(chunk), obuf(chunk);
    for (;;) {
        if (zs.avail_in == 0) {
            auto n = QV_TRY(in(ibuf.data(), ibuf.size()));
            if (n == 0) return fail(zip_error("truncated deflate data"));
            zs.next_in = ibuf.data();
            zs.avail_in = static_cast<uInt>(n);
        }
        zs.next_out = obuf.data();
        zs.avail_out = static_cast<uInt>(obuf.size());
        int rc = ::inflate(&zs, Z_NO_FLUSH);
        // Output goes out before rc is examined, since the call that ends the stream can also
        // deliver its last bytes.
        QV_CHECK(out(reinterpret_cast<const char*>(obuf.data()), obuf.size() - zs.avail_out));
        if (rc == Z_STREAM_END) return {};
        // Z_BUF_ERROR only says that no progress was possible with these buffers; the next round
        // brings new input or output space.
        if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(zip_error("invalid deflate data"));
    }
}

Result<void> bunzip(const Pull& in, const Sink& out) {
    bz_stream bs{};
    if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) return fail(zip_error("cannot start bzip2"));
    std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&bs, BZ2_bzDecompressEnd);
    std::vector<unsigned char> ibuf(chunk), obuf(chunk);
    for (;;) {
        if (bs.avail_in == 0) {
            auto n = QV_TRY(in(ibuf.data(), ibuf.size()));
            if (n == 0) return fail(zip_error("truncated bzip2 data"));
            bs.next_in = reinterpret_cast<char*>(ibuf.data());
            bs.avail_in = static_cast<unsigned>(n);
        }
        bs.next_out = reinterpret_cast<char*>(obuf.data());
        bs.avail_out = static_cast<unsigned>(obuf.size());
        int rc = BZ2_bzDecompress(&bs);
        QV_CHECK(out(reinterpret_cast<const char*>(obuf.data()), obuf.size() - bs.avail_out));
        if (rc == BZ_STREAM_END) return {};
        if (rc != BZ_OK) return fail(zip_error("invalid bzip2 data"));
    }
}

// xz streams (method 95) and zip's LZMA (method 14: a version, the properties size, the LZMA1
// properties, then raw LZMA1 data ending at the declared size or an end marker).
Result<void> unxz(const Pull& in, const Sink& out, bool zip_lzma, std::uint64_t expected) {
    lzma_stream ls = LZMA_STREAM_INIT;
    std::vector<unsigned char> ibuf(chunk), obuf(chunk);
    std::size_t have = 0;
    if (zip_lzma) {
        // Two bytes of version, two of properties size and five of properties. The pull may return
        // fewer bytes than asked for, hence the loop.
        std::array<unsigned char, 9> head{};
        std::size_t got = 0;
        while (got < head.size()) {
            auto n = QV_TRY(in(head.data() + got, head.size() - got));
            if (n == 0) return fail(zip_error("truncated LZMA header"));
            got += n;
        }
        if (u16(head.data() + 2) != 5) return fail(zip_error("invalid LZMA header"));
        lzma_filter filters[2]{};
        filters[0].id = LZMA_FILTER_LZMA1;
        filters[1].id = LZMA_VLI_UNKNOWN;
        if (lzma_properties_decode(&filters[0], nullptr, head.data() + 4, 5) != LZMA_OK)
            return fail(zip_error("invalid LZMA properties"));
        // A dictionary beyond the entry's size is never used: never allocate more.
        auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
        // An entry of 1000 bytes that asks for a 64 MiB dictionary gets LZMA_DICT_SIZE_MIN
        // instead.
        options->dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(
            LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(expected, options->dict_size)));
        auto rc = lzma_raw_decoder(&ls, filters);
        // lzma_properties_decode allocated the options with malloc. They are freed before rc is
        // looked at, so on both outcomes.
        std::free(filters[0].options);
        if (rc != LZMA_OK) return fail(zip_error("cannot start LZMA"));
    } else if (lzma_stream_decoder(&ls, xz_memory_limit, LZMA_CONCATENATED) != LZMA_OK) {
        return fail(zip_error("cannot start xz"));
    }
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&ls, lzma_end);
    std::uint64_t produced = 0;
    bool ended = false;
    for (;;) {
        if (ls.avail_in == 0 && !ended) {
            have = QV_TRY(in(ibuf.data(), ibuf.size()));
            ended = have == 0;
            ls.next_in = ibuf.data();
            ls.avail_in = have;
        }
        ls.next_out = obuf.data();
        ls.avail_out = obuf.size();
        // With LZMA_CONCATENATED the decoder reports the end only once told, by LZMA_FINISH, that
        // no more input follows.
        auto rc = lzma_code(&ls, ended ? LZMA_FINISH : LZMA_RUN);
        auto n = obuf.size() - ls.avail_out;
        QV_CHECK(out(reinterpret_cast<const char*>(obuf.data()), n));
        produced += n;
        if (rc == LZMA_STREAM_END) return {};
        // Raw LZMA data may lack an end marker, so reaching the declared size with the input at
        // its end also counts as the end. This must precede the rc test, as lzma_code can then
        // report an error for making no progress.
        if (zip_lzma && produced == expected && ended) return {};
        if (rc != LZMA_OK) return fail(zip_error(zip_lzma ? "invalid LZMA data" : "invalid xz data"));
        if (ended && n == 0) {
            if (zip_lzma && produced == expected) return {};
            return fail(zip_error(zip_lzma ? "truncated LZMA data" : "truncated xz data"));
        }
    }
}

Result<void> unzstd(const Pull& in, const Sink& out) {
    std::unique_ptr<ZSTD_DStream, std::size_t (*)(ZSTD_DStream*)> ds(ZSTD_createDStream(), ZSTD_freeDStream);
    if (!ds) return fail(zip_error("cannot start zstd"));
    ZSTD_DCtx_setParameter(ds.get(), ZSTD_d_windowLogMax, 27);  // at most 128 MiB of window
    std::vector<unsigned char> ibuf(ZSTD_DStreamInSize()), obuf(ZSTD_DStreamOutSize());
    ZSTD_inBuffer input{ibuf.data(), 0, 0};
    // last becomes 0 when a frame has been decoded and flushed in full. Starting at 1 makes empty
    // input an error; input after a finished frame is decoded as a further frame.
    std::size_t last = 1;
    for (;;) {
        if (input.pos == input.size) {
            auto n = QV_TRY(in(ibuf.data(), ibuf.size()));
            if (n == 0) {
                if (last == 0) return {};
                return fail(zip_error("truncated zstd data"));
            }
            input = {ibuf.data(), n, 0};
        }
        ZSTD_outBuffer output{obuf.data(), obuf.size(), 0};
        last = ZSTD_decompressStream(ds.get(), &output, &input);
        if (ZSTD_isError(last)) return fail(zip_error("invalid zstd data"));
        QV_CHECK(out(reinterpret_cast<const char*>(obuf.data()), output.pos));
    }
}

}  // namespace

// System 3 is Unix, for which the upper 16 bits of the attributes hold the file mode; the mask
// isolates the file type.
bool Entry::is_link() const {
    constexpr std::uint32_t type_mask = 0170000, link = 0120000;
    return made_by_system == 3 && ((external_attributes >> 16) & type_mask) == link;
}

// Accepts a relative path with forward slashes and no ".." component: "a/../b" is refused, while
// "a..b" and "dir/" pass. Only the text is examined, not what exists on disk.
bool is_safe_entry_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// Defaulted here, after Source is complete, because destroying a unique_ptr to it needs the full
// type.
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Result<Archive> Archive::open(const std::filesystem::path& path, Limits limits) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(zip_error(std::strerror(errno)));
    struct stat st{};
    // Checked on the open descriptor, so that the file tested is the one read. The fixed size and
    // the positioned reads need a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(zip_error("not a regular file"));
    }
    // From here the FileSource owns fd and closes it if open_source fails.
    return open_source(std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(st.st_size)), limits);
}

Result<Archive> Archive::open_bytes(std::string bytes, Limits limits) {
    return open_source(std::make_unique<BytesSource>(std::move(bytes)), limits);
}

Result<Archive> Archive::open_source(std::unique_ptr<Source> source, Limits limits) {
    // End of central directory: the last 22 bytes, or earlier when a comment follows it.
    const auto size = source->size();
    if (size < 22) return fail(zip_error("invalid Zip archive: not a zip file"));
    // Room for the 22-byte record, the longest comment a 16-bit length allows and the 20-byte
    // zip64 locator that may precede the record.
    const std::uint64_t tail_len = std::min<std::uint64_t>(size, 22 + 65535 + 20);
    std::vector<unsigned char> tail(tail_len);
    QV_CHECK(source->read(size - tail_len, tail.data(), tail.size()));
    std::size_t eocd = std::string::npos;
    // Searches backwards from the last place where 22 bytes still fit, so the signature nearest
    // the end wins. The added 1 lets i-- > 0 visit size - 22 first and 0 last.
    for (std::size_t i = tail.size() - 22 + 1; i-- > 0;) {
        if (u32(tail.data() + i) == 0x06054b50) {
            eocd = i;
            break;
        }
    }
    if (eocd == std::string::npos) return fail(zip_error("invalid Zip archive: could not find central directory end"));
    const unsigned char* e = tail.data() + eocd;
    std::uint64_t count = u16(e + 10);
    std::uint64_t cd_size = u32(e + 12);
    std::uint64_t cd_offset = u32(e + 16);
    if (eocd >= 20 && u32(e - 20) == 0x07064b50) {
        // Zip64: the locator points at the zip64 end record.
        std::uint64_t rec_offset = u64(e - 20 + 8);
        std::array<unsigned char, 56> rec{};
        QV_CHECK(source->read(rec_offset, rec.data(), rec.size()));
        if (u32(rec.data()) != 0x06064b50) return fail(zip_error("invalid Zip archive: bad zip64 end record"));
        count = u64(rec.data() + 32);
        cd_size = u64(rec.data() + 40);
        cd_offset = u64(rec.data() + 48);
    }
    if (count > limits.max_entries) return fail(zip_error("too many entries"));
    // Each entry takes at least 46 bytes, so 3 entries need 138. After these tests the directory
    // buffer is no larger than the archive itself.
    if (cd_offset > size || cd_size > size - cd_offset || count * 46 > cd_size)
        return fail(zip_error("invalid Zip archive: central directory out of range"));
    std::vector<unsigned char> cd(cd_size);
    QV_CHECK(source->read(cd_offset, cd.data(), cd.size()));

    Archive archive;
    archive.limits_ = limits;
    archive.entries_.reserve(count);
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at + 46 > cd.size() || u32(cd.data() + at) != 0x02014b50)
            return fail(zip_error("invalid Zip archive: bad central directory entry"));
        const unsigned char* h = cd.data() + at;
        Entry entry;
        entry.made_by_system = h[5];
        entry.flags = u16(h + 8);
        entry.method = u16(h + 10);
        entry.crc32 = u32(h + 16);
        entry.compressed_size = u32(h + 20);
        entry.uncompressed_size = u32(h + 24);
        std::size_t name_len = u16(h + 28), extra_len = u16(h + 30), comment_len = u16(h + 32);
        entry.external_attributes = u32(h + 38);
        entry.local_header_offset = u32(h + 42);
        if (at + 46 + name_len + extra_len + comment_len > cd.size())
            return fail(zip_error("invalid Zip archive: bad central directory entry"));
        entry.name.assign(reinterpret_cast<const char*>(h + 46), name_len);
        // The three comparisons are made before the call, on the 32-bit values; once a size has
        // been replaced it no longer shows whether its field was full.
        read_zip64_extra(entry, h + 46 + name_len, extra_len, entry.uncompressed_size == 0xffffffffu,
                         entry.compressed_size == 0xffffffffu, entry.local_header_offset == 0xffffffffu);
        at += 46 + name_len + extra_len + comment_len;
        archive.entries_.push_back(std::move(entry));
    }
    archive.source_ = std::move(source);
    return archive;
}

// The sink receives data before the size and checksum are confirmed, so a caller must discard what
// it got when the result is a failure. Successful decoding adds to a total shared by all calls on
// this archive.
Result<void> Archive::extract(std::size_t index, const Sink& sink) {
    if (index >= entries_.size()) return fail(zip_error("no such entry"));
    const Entry& e = entries_[index];
    if (e.is_encrypted()) return fail(zip_error("encrypted entry: " + e.name));
    // Compares the declared size with the limit for one entry and with what remains of the total:
    // with 100 allowed and 70 used, 40 is refused. The min keeps the subtraction from wrapping.
    if (e.uncompressed_size > limits_.max_entry_size ||
        e.uncompressed_size > limits_.max_total_size - std::min(extracted_total_, limits_.max_total_size))
        return fail(zip_error("entry too large: " + e.name));
    // Division avoids the overflow a product could have. Were max_ratio 100, an entry of 2 MiB
    // would need at least 20971 compressed bytes; entries up to 1 MiB are exempt.
    if (e.uncompressed_size > (std::uint64_t{1} << 20) && e.uncompressed_size / limits_.max_ratio > e.compressed_size)
        return fail(zip_error("entry compressed beyond plausible ratio: " + e.name));

    std::array<unsigned char, 30> local{};
    QV_CHECK(source_->read(e.local_header_offset, local.data(), local.size()));
    if (u32(local.data()) != 0x04034b50) return fail(zip_error("invalid local file header: " + e.name));
    // The name and extra lengths come from the local header, as its extra field may differ in
    // length from the one in the central directory.
    std::uint64_t data_offset = e.local_header_offset + 30 + u16(local.data() + 26) + u16(local.data() + 28);
    if (data_offset > source_->size() || e.compressed_size > source_->size() - data_offset)
        return fail(zip_error("entry data out of range: " + e.name));

    std::uint64_t remaining = e.compressed_size;
    std::uint64_t offset = data_offset;
    // Ends the input at the entry's compressed size, so a decoder gets 0 there and cannot run on
    // into the next entry.
    Pull pull = [&](unsigned char* buf, std::size_t cap) -> Result<std::size_t> {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(cap, remaining));
        if (n == 0) return std::size_t{0};
        QV_CHECK(source_->read(offset, buf, n));
        offset += n;
        remaining -= n;
        return n;
    };
    std::uint64_t produced = 0;
    uLong crc = crc32(0, nullptr, 0);
    Sink counted = [&](const char* data, std::size_t n) -> Result<void> {
        if (n == 0) return {};
        // produced never exceeds the declared size, so the subtraction cannot wrap. An excess
        // block is refused before any of it reaches the sink.
        if (n > e.uncompressed_size - produced) return fail(zip_error("entry larger than declared: " + e.name));
        produced += n;
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), n);
        return sink(data, n);
    };

    Result<void> decoded = Ok{};
    switch (e.method) {
        case 0: decoded = copy_stored(pull, counted); break;
        case 8: decoded = inflate(pull, counted); break;
        case 9: decoded = detail::inflate64(pull, counted); break;
        case 12: decoded = bunzip(pull, counted); break;
        case 14: decoded = unxz(pull, counted, true, e.uncompressed_size); break;
        case 93: decoded = unzstd(pull, counted); break;
        case 95: decoded = unxz(pull, counted, false, e.uncompressed_size); break;
        default: return fail(zip_error("unsupported compression method " + std::to_string(e.method) + ": " + e.name));
    }
    if (!decoded) {
        auto text = std::move(decoded).error().message;
        // The decoders know no entry name, so it is added here, unless the message has it already,
        // as the one from counted does.
        if (text.find(e.name) == std::string::npos) text += ": " + e.name;
        return fail(zip_error(std::move(text)));
    }
    // Counted even if the size or checksum test below fails.
    extracted_total_ += produced;
    if (produced != e.uncompressed_size) return fail(zip_error("entry shorter than declared: " + e.name));
    if (static_cast<std::uint32_t>(crc) != e.crc32) return fail(zip_error("invalid checksum: " + e.name));
    return {};
}

// The target is created or emptied before extract makes its checks, so a failure can leave an
// empty or incomplete file behind. O_NOFOLLOW makes the open fail when the target itself is a
// symbolic link.
Result<void> Archive::extract_to_file(std::size_t index, const std::filesystem::path& target) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return fail(Error{std::strerror(errno)});
    std::vector<char> buffer;
    buffer.reserve(chunk);
    auto write_all = [fd](const char* p, std::size_t n) -> Result<void> {
        // write may take only part of the data or be interrupted by a signal; in both cases the
        // loop goes on from p.
        while (n > 0) {
            auto w = ::write(fd, p, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(Error{std::strerror(errno)});
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return {};
    };
    auto result = extract(index, [&](const char* data, std::size_t n) -> Result<void> {
        // Small pieces are gathered into larger writes. With 200 KiB held and 100 KiB arriving,
        // the 200 are written and the 100 kept. A piece of 256 KiB or more that does not fit goes
        // out directly, after the held bytes, so the order is kept.
        if (buffer.size() + n > chunk) {
            QV_CHECK(write_all(buffer.data(), buffer.size()));
            buffer.clear();
            if (n >= chunk) return write_all(data, n);
        }
        buffer.insert(buffer.end(), data, data + n);
        return {};
    });
    if (result && !buffer.empty()) result = write_all(buffer.data(), buffer.size());
    // A write error may first appear at close, but an earlier failure takes precedence.
    if (::close(fd) != 0 && result) return fail(Error{std::strerror(errno)});
    return result;
}

}  // namespace qv::zip
