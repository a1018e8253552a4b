/*
 * Turns operating-system error codes into the library's error values, builds the composite file
 * operations from a few virtual primitives, and routes path operations to one shared provider. The
 * loops in FsFile rest on read() and write(), which may move fewer bytes than asked, so they
 * repeat until the work is done, a call returns 0 or an error other than Interrupted ends them.
 * Path operations fetch the provider from a lock-protected slot and then run on it with the lock
 * released; open_blocking() instead keeps the lock while it opens. Failures travel back as FsError
 * values inside results.
 */
#include "marvex/marvex-filesystem/provider.hpp"

#include "common/logging/log.hpp"
#include "marvex/marvex-filesystem/native.hpp"
#include "common/text/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <shared_mutex>
#include <system_error>

namespace marvex_filesystem {

std::string_view kind_name(FsErrorKind kind) {
    switch (kind) {
        case FsErrorKind::NotFound: return "NotFound";
        case FsErrorKind::PermissionDenied: return "PermissionDenied";
        case FsErrorKind::ConnectionRefused: return "ConnectionRefused";
        case FsErrorKind::ConnectionReset: return "ConnectionReset";
        case FsErrorKind::HostUnreachable: return "HostUnreachable";
        case FsErrorKind::NetworkUnreachable: return "NetworkUnreachable";
        case FsErrorKind::ConnectionAborted: return "ConnectionAborted";
        case FsErrorKind::NotConnected: return "NotConnected";
        case FsErrorKind::AddrInUse: return "AddrInUse";
        case FsErrorKind::AddrNotAvailable: return "AddrNotAvailable";
        case FsErrorKind::NetworkDown: return "NetworkDown";
        case FsErrorKind::BrokenPipe: return "BrokenPipe";
        case FsErrorKind::AlreadyExists: return "AlreadyExists";
        case FsErrorKind::WouldBlock: return "WouldBlock";
        case FsErrorKind::NotADirectory: return "NotADirectory";
        case FsErrorKind::IsADirectory: return "IsADirectory";
        case FsErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
        case FsErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
        case FsErrorKind::FilesystemLoop: return "FilesystemLoop";
        case FsErrorKind::StaleNetworkFileHandle: return "StaleNetworkFileHandle";
        case FsErrorKind::InvalidInput: return "InvalidInput";
        case FsErrorKind::InvalidData: return "InvalidData";
        case FsErrorKind::TimedOut: return "TimedOut";
        case FsErrorKind::WriteZero: return "WriteZero";
        case FsErrorKind::StorageFull: return "StorageFull";
        case FsErrorKind::NotSeekable: return "NotSeekable";
        case FsErrorKind::QuotaExceeded: return "QuotaExceeded";
        case FsErrorKind::FileTooLarge: return "FileTooLarge";
        case FsErrorKind::ResourceBusy: return "ResourceBusy";
        case FsErrorKind::ExecutableFileBusy: return "ExecutableFileBusy";
        case FsErrorKind::Deadlock: return "Deadlock";
        case FsErrorKind::CrossesDevices: return "CrossesDevices";
        case FsErrorKind::TooManyLinks: return "TooManyLinks";
        case FsErrorKind::InvalidFilename: return "InvalidFilename";
        case FsErrorKind::ArgumentListTooLong: return "ArgumentListTooLong";
        case FsErrorKind::Interrupted: return "Interrupted";
        case FsErrorKind::Unsupported: return "Unsupported";
        case FsErrorKind::UnexpectedEof: return "UnexpectedEof";
        case FsErrorKind::OutOfMemory: return "OutOfMemory";
        case FsErrorKind::InProgress: return "InProgress";
        case FsErrorKind::TooManyOpenFiles: return "TooManyOpenFiles";
        case FsErrorKind::Other: return "Other";
        case FsErrorKind::Uncategorized: return "Uncategorized";
    }
    // The switch has no default label, so a compiler can warn when a new enumerator lacks a case.
    // This return serves values that match no enumerator, such as one cast from an integer.
    return "Uncategorized";
}

FsErrorKind kind_from_os_error(int code) {
    switch (code) {
        case E2BIG: return FsErrorKind::ArgumentListTooLong;
        case EADDRINUSE: return FsErrorKind::AddrInUse;
        case EADDRNOTAVAIL: return FsErrorKind::AddrNotAvailable;
        case EBUSY: return FsErrorKind::ResourceBusy;
        case ECONNABORTED: return FsErrorKind::ConnectionAborted;
        case ECONNREFUSED: return FsErrorKind::ConnectionRefused;
        case ECONNRESET: return FsErrorKind::ConnectionReset;
        case EDEADLK: return FsErrorKind::Deadlock;
        case EDQUOT: return FsErrorKind::QuotaExceeded;
        case EEXIST: return FsErrorKind::AlreadyExists;
        case EFBIG: return FsErrorKind::FileTooLarge;
        case EHOSTUNREACH: return FsErrorKind::HostUnreachable;
        case EINTR: return FsErrorKind::Interrupted;
        case EINVAL: return FsErrorKind::InvalidInput;
        case EISDIR: return FsErrorKind::IsADirectory;
        case ELOOP: return FsErrorKind::FilesystemLoop;
        case ENOENT: return FsErrorKind::NotFound;
        case ENOMEM: return FsErrorKind::OutOfMemory;
        case ENOSPC: return FsErrorKind::StorageFull;
        case ENOSYS: return FsErrorKind::Unsupported;
        case EMLINK: return FsErrorKind::TooManyLinks;
        case ENAMETOOLONG: return FsErrorKind::InvalidFilename;
        case ENETDOWN: return FsErrorKind::NetworkDown;
        case ENETUNREACH: return FsErrorKind::NetworkUnreachable;
        case ENOTCONN: return FsErrorKind::NotConnected;
        case ENOTDIR: return FsErrorKind::NotADirectory;
        case ENOTEMPTY: return FsErrorKind::DirectoryNotEmpty;
        case EPIPE: return FsErrorKind::BrokenPipe;
        case EROFS: return FsErrorKind::ReadOnlyFilesystem;
        case ESPIPE: return FsErrorKind::NotSeekable;
        case ESTALE: return FsErrorKind::StaleNetworkFileHandle;
        case ETIMEDOUT: return FsErrorKind::TimedOut;
        case ETXTBSY: return FsErrorKind::ExecutableFileBusy;
        case EXDEV: return FsErrorKind::CrossesDevices;
        case EINPROGRESS: return FsErrorKind::InProgress;
        case EMFILE: return FsErrorKind::TooManyOpenFiles;
        // Two codes share one kind here, so the kind alone cannot be turned back into the code;
        // from_os() keeps the number beside it.
        case EACCES:
        case EPERM: return FsErrorKind::PermissionDenied;
        default: break;
    }
    // On Linux both names have the same value, and two equal case labels would not compile, so
    // this pair is compared outside the switch.
    if (code == EAGAIN || code == EWOULDBLOCK) return FsErrorKind::WouldBlock;
    return FsErrorKind::Uncategorized;
}

FsError FsError::from_os(int code) {
    FsError e;
    e.kind_ = kind_from_os_error(code);
    e.os_code_ = code;
    return e;
}

// errno is overwritten by later library calls, so call this directly after the failing call,
// before logging or cleanup.
FsError FsError::last_os_error() { return from_os(errno); }

std::string FsError::to_string() const {
    // Tests whether a code is present, not whether it is nonzero: from_os(0) still prints the
    // system text with its number.
    if (os_code_) return fmt::format("{} (os error {})", std::system_category().message(*os_code_), *os_code_);
    return message_;
}

// ---- FsFile shared forms ----

namespace {

FsError unexpected_eof() { return {FsErrorKind::UnexpectedEof, "failed to fill whole buffer"}; }

bool interrupted(const FsError& e) { return e.kind() == FsErrorKind::Interrupted; }

}  // namespace

FsResult<std::size_t> FsFile::read_vectored(std::span<const std::span<std::uint8_t>> bufs) {
    for (auto b : bufs)
        if (!b.empty()) return read(b);
    // Reached when the list is empty or holds nothing but empty buffers. The file still gets a
    // zero-length read, so its own result or error comes back.
    return read({});
}

// On failure, bytes appended by earlier passes stay in `out`, and the error does not tell how many
// there are.
FsResult<std::size_t> FsFile::read_to_end(Bytes& out) {
    const std::size_t start = out.size();
    auto len = length();
    auto pos = position();
    // Size and position serve only as a hint, so a failure of either is ignored and the loop grows
    // the buffer as needed. With 10 bytes already in `out` and a 100-byte file at position 40,
    // this reserves 10 + 60 = 70.
    if (len && pos && *len > *pos) out.reserve(start + static_cast<std::size_t>(*len - *pos));
    for (;;) {
        if (out.size() == out.capacity()) {
            // Probe before growing: a file whose size was reserved exactly ends here.
            std::uint8_t probe[32];
            auto n = read(probe);
            if (!n) {
                if (interrupted(n.error())) continue;
                return qv::fail(std::move(n).error());
            }
            if (*n == 0) break;
            // Inserting into a full vector makes it reallocate, usually with spare room, so the
            // next pass can read straight into the vector again.
            out.insert(out.end(), probe, probe + *n);
            continue;
        }
        const std::size_t filled = out.size();
        // Growing to the present capacity does not reallocate; it makes the spare room addressable
        // for read(). Each path below must shrink the vector again, or the zero filler would pass
        // for file data.
        out.resize(out.capacity());
        auto n = read({out.data() + filled, out.size() - filled});
        if (!n) {
            out.resize(filled);
            if (interrupted(n.error())) continue;
            return qv::fail(std::move(n).error());
        }
        out.resize(filled + *n);
        if (*n == 0) break;
    }
    return out.size() - start;
}

// Reads into a separate buffer so that `out` is touched only after the UTF-8 check. If the read
// fails midway, the bytes so far are appended when they are valid and the read error is still
// returned. If they are invalid, for example cut inside a multi-byte character, `out` stays as it
// was and the read error takes precedence over InvalidData.
FsResult<std::size_t> FsFile::read_to_string(std::string& out) {
    Bytes bytes;
    auto n = read_to_end(bytes);
    std::string_view appended(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!qv::text::is_valid_utf8(appended)) {
        if (!n) return n;
        return qv::fail(FsError(FsErrorKind::InvalidData, "stream did not contain valid UTF-8"));
    }
    out.append(appended);
    return n;
}

// An empty `buf` succeeds without a read. On failure the front of the caller's buffer may already
// be overwritten, and the count is not reported; read_buf_exact() keeps it in the cursor.
FsStatus FsFile::read_exact(std::span<std::uint8_t> buf) {
    while (!buf.empty()) {
        auto n = read(buf);
        if (!n) {
            if (interrupted(n.error())) continue;
            return qv::fail(std::move(n).error());
        }
        if (*n == 0) return qv::fail(unexpected_eof());
        buf = buf.subspan(*n);
    }
    return {};
}

// Makes one read and passes Interrupted on to the caller. `filled` must not exceed the buffer
// size, as subspan() requires. The end of the file is a success that leaves `filled` unchanged.
FsStatus FsFile::read_buf(ReadCursor& cursor) {
    auto n = read(cursor.buffer.subspan(cursor.filled));
    if (!n) return qv::fail(std::move(n).error());
    cursor.filled += *n;
    return {};
}

FsStatus FsFile::read_buf_exact(ReadCursor& cursor) {
    while (cursor.filled < cursor.buffer.size()) {
        const std::size_t before = cursor.filled;
        auto s = read_buf(cursor);
        if (!s) {
            if (interrupted(s.error())) continue;
            return s;
        }
        // read_buf() returns no count, so an unmoved cursor is the sign that the file ended early.
        // The loop condition guarantees there was free space, so a full buffer cannot be mistaken
        // for it.
        if (cursor.filled == before) return qv::fail(unexpected_eof());
    }
    return {};
}

FsResult<std::size_t> FsFile::write_vectored(std::span<const std::span<const std::uint8_t>> bufs) {
    for (auto b : bufs)
        if (!b.empty()) return write(b);
    return write({});
}

FsStatus FsFile::write_all(std::span<const std::uint8_t> buf) {
    while (!buf.empty()) {
        auto n = write(buf);
        if (!n) {
            if (interrupted(n.error())) continue;
            return qv::fail(std::move(n).error());
        }
        // A zero count for a non-empty buffer means no progress; without this exit the loop could
        // spin forever.
        if (*n == 0) return qv::fail(FsError(FsErrorKind::WriteZero, "failed to write whole buffer"));
        buf = buf.subspan(*n);
    }
    return {};
}

FsStatus FsFile::write_all_vectored(std::span<const std::span<const std::uint8_t>> bufs) {
    // Copies the spans, not their bytes, so they can be trimmed while the caller's list stays
    // intact. Dropping empty spans ensures that each write offers at least one byte, which makes a
    // count of 0 a real failure.
    std::vector<std::span<const std::uint8_t>> rest;
    for (auto b : bufs)
        if (!b.empty()) rest.push_back(b);
    std::size_t first = 0;
    while (first < rest.size()) {
        auto n = write_vectored({rest.data() + first, rest.size() - first});
        if (!n) {
            if (interrupted(n.error())) continue;
            return qv::fail(std::move(n).error());
        }
        if (*n == 0) return qv::fail(FsError(FsErrorKind::WriteZero, "failed to write whole buffer"));
        // Skips the spans that were written in full, then trims the one written in part. With
        // spans of 4 and 6 bytes, a count of 4 moves `first` to 1 and trims nothing; a count of 3
        // keeps `first` at 0 and leaves its last byte for the next pass.
        std::size_t left = *n;
        while (first < rest.size() && left >= rest[first].size()) left -= rest[first++].size();
        if (first < rest.size()) rest[first] = rest[first].subspan(left);
    }
    return {};
}

FsStatus FsFile::rewind() {
    auto r = seek(SeekFrom::start(0));
    if (!r) return qv::fail(std::move(r).error());
    return {};
}

FsStatus FsFile::seek_relative(std::int64_t offset) {
    auto r = seek(SeekFrom::current(offset));
    if (!r) return qv::fail(std::move(r).error());
    return {};
}

// Does not call flush(). The free function flush() comes here, so a file type with pending data to
// push out on that path needs its own override.
FsStatus FsFile::flush_async() { return {}; }

// ---- Provider shared defaults ----

FsResult<std::unique_ptr<FsFile>> FilesystemProvider::open_async(const Path& path, const OpenFlags& flags) {
    // The free open() and open_read() call open_async(), so a provider that implements just open()
    // serves them too.
    return open(path, flags);
}

// Entries match `paths` in order and number, and a path listed twice is read twice. The read()
// below is this provider's own member, not the free function, so the slot is not consulted.
FsResult<std::vector<ReadManyEntry>> FilesystemProvider::read_many(const std::vector<Path>& paths) {
    std::vector<ReadManyEntry> entries;
    entries.reserve(paths.size());
    for (const auto& path : paths) {
        auto data = read(path);
        if (data) {
            entries.push_back({path, std::move(data).value(), std::nullopt});
            continue;
        }
        const FsError& e = data.error();
        const std::string shown = e.to_string();
        qv::log::warn("marvex_filesystem", "fs.read_many.miss path={} kind={} error={}", path.string(),
                      kind_name(e.kind()), shown);
        entries.push_back({path, std::nullopt, fmt::format("kind={}; error={}", kind_name(e.kind()), shown)});
    }
    return entries;
}

// ---- Provider slot ----

namespace {

// `mutex` guards the pointer, not the provider behind it: operations from several threads can run
// on one provider at the same time.
struct Slot {
    std::shared_mutex mutex;
    std::shared_ptr<FilesystemProvider> provider = std::make_shared<NativeFilesystemProvider>();
};

// C++ runs the initialisation of a local static once, even when threads race to it. As the object
// is never deleted, destructors of other statics can still use the slot during exit.
Slot& slot() {
    static Slot* s = new Slot();  // lives until the process ends
    return *s;
}

}  // namespace

std::shared_ptr<FilesystemProvider> filesystem_provider() {
    Slot& s = slot();
    std::shared_lock lock(s.mutex);
    // The copy is made before the lock is released, and its reference keeps the provider alive if
    // the slot is replaced meanwhile.
    return s.provider;
}

std::shared_ptr<FilesystemProvider> replace_filesystem_provider_for_tests(
    std::shared_ptr<FilesystemProvider> provider) {
    // Waits for any open_blocking() in progress, since that holds the shared lock. `provider` must
    // not be null, because the free functions dereference the slot's pointer unchecked.
    Slot& s = slot();
    std::unique_lock lock(s.mutex);
    // After the swap the parameter holds the former provider, so returning it hands over the
    // slot's reference and nothing is destroyed under the lock.
    std::swap(s.provider, provider);
    return provider;
}

// ---- Free functions ----

FsResult<std::unique_ptr<FsFile>> open(const Path& path, const OpenFlags& flags) {
    // The temporary reference to the provider ends with this statement, while the returned file
    // lives on. A file that needs its provider must therefore hold its own reference.
    return filesystem_provider()->open_async(path, flags);
}

FsResult<std::unique_ptr<FsFile>> open_read(const Path& path) {
    OpenFlags flags;
    flags.read = true;
    return filesystem_provider()->open_async(path, flags);
}

// Calls open() directly, bypassing any open_async() override. The provider's open() must not look
// up or replace the slot's provider on this thread, because std::shared_mutex may not be locked
// again by a thread that already holds it.
FsResult<std::unique_ptr<FsFile>> open_blocking(const Path& path, const OpenFlags& flags) {
    Slot& s = slot();
    std::shared_lock lock(s.mutex);
    return s.provider->open(path, flags);
}

FsResult<Bytes> read(const Path& path) { return filesystem_provider()->read(path); }

FsStatus write(const Path& path, std::span<const std::uint8_t> data) {
    return filesystem_provider()->write(path, data);
}

FsStatus remove_file(const Path& path) { return filesystem_provider()->remove_file(path); }

FsResult<FsMetadata> metadata(const Path& path) { return filesystem_provider()->metadata(path); }

FsResult<FsMetadata> symlink_metadata(const Path& path) { return filesystem_provider()->symlink_metadata(path); }

FsResult<std::vector<FsDirEntry>> read_dir(const Path& path) { return filesystem_provider()->read_dir(path); }

FsResult<Path> canonicalize(const Path& path) { return filesystem_provider()->canonicalize(path); }

FsStatus create_dir_all(const Path& path) { return filesystem_provider()->create_dir_all(path); }

FsStatus remove_dir(const Path& path) { return filesystem_provider()->remove_dir(path); }

FsStatus remove_dir_all(const Path& path) { return filesystem_provider()->remove_dir_all(path); }

FsStatus rename(const Path& from, const Path& to) { return filesystem_provider()->rename(from, to); }

FsStatus set_readonly(const Path& path, bool readonly) {
    return filesystem_provider()->set_readonly(path, readonly);
}

FsResult<DatasetDescriptor> dataset_descriptor(const Path& dataset_path) {
    return filesystem_provider()->dataset_descriptor(dataset_path);
}

// Yields the targets that upload_chunk() takes. Each call looks up the slot afresh, so a
// replacement between the two sends them to different providers.
FsResult<std::vector<UploadTarget>> chunk_upload_targets(const ChunkUploadRequest& request) {
    return filesystem_provider()->chunk_upload_targets(request);
}

FsStatus upload_chunk(const UploadTarget& target, std::span<const std::uint8_t> data) {
    return filesystem_provider()->upload_chunk(target, data);
}

// This and sync_all() act on the file alone, so an open file keeps its behaviour after the
// provider is replaced.
FsStatus flush(FsFile& file) { return file.flush_async(); }

FsStatus sync_all(FsFile& file) { return file.sync_all(); }

}  // namespace marvex_filesystem
