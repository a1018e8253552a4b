// The filesystem provider: the one way the Marvex library reaches files and folders.
//
// A process-wide slot holds the current provider (the native one unless a test replaced it); the
// free functions below each run one operation on it. Operations do their work when called and
// return a result; none of them throws.
#pragma once

#include "common/result/result.hpp"

#include <fmt/core.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marvex_filesystem {

using Path = std::filesystem::path;
using Bytes = std::vector<std::uint8_t>;

enum class FsErrorKind {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    HostUnreachable,
    NetworkUnreachable,
    ConnectionAborted,
    NotConnected,
    AddrInUse,
    AddrNotAvailable,
    NetworkDown,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    ReadOnlyFilesystem,
    FilesystemLoop,
    StaleNetworkFileHandle,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    StorageFull,
    NotSeekable,
    QuotaExceeded,
    FileTooLarge,
    ResourceBusy,
    ExecutableFileBusy,
    Deadlock,
    CrossesDevices,
    TooManyLinks,
    InvalidFilename,
    ArgumentListTooLong,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    InProgress,
    TooManyOpenFiles,
    Other,
    Uncategorized,
};

// "NotFound", "PermissionDenied", ...
std::string_view kind_name(FsErrorKind kind);

// The usual classification of an operating-system error code.
FsErrorKind kind_from_os_error(int code);

// The failure of every provider and file operation: a kind with either an operating-system error
// code or a message text.
class FsError {
public:
    FsError() = default;
    FsError(FsErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    static FsError from_os(int code);
    // From the calling thread's errno.
    static FsError last_os_error();

    FsErrorKind kind() const { return kind_; }
    std::optional<int> os_code() const { return os_code_; }
    // The message text (empty for an operating-system code).
    const std::string& message() const { return message_; }

    // The system's message and " (os error N)" for an operating-system code, else the message text.
    std::string to_string() const;

    bool operator==(const FsError&) const = default;

private:
    FsErrorKind kind_ = FsErrorKind::Other;
    std::optional<int> os_code_;
    std::string message_;
};

template <class T>
using FsResult = qv::Result<T, FsError>;
using FsStatus = qv::Status<FsError>;

struct OpenFlags {
    bool read = false;
    bool write = false;
    bool append = false;
    bool truncate = false;
    bool create = false;
    bool create_new = false;
};

enum class FsFileType { Dir, File, Symlink };

// The identity of an entry on its device (device and inode numbers).
struct FsFileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FsFileId&) const = default;
};

struct FsMetadata {
    FsFileType file_type = FsFileType::File;
    std::uint64_t len = 0;
    std::optional<std::chrono::system_clock::time_point> modified;
    bool readonly = false;
    std::optional<std::string> attribute_text;
    std::optional<FsFileId> file_id;  // where the provider knows it
};

struct FsDirEntry {
    Path path;  // the listed folder joined with the entry's name
    std::string file_name;
    FsFileType file_type = FsFileType::File;  // of the entry itself, links not followed
};

struct ReadManyEntry {
    Path path;
    std::optional<Bytes> data;          // present when the read succeeded
    std::optional<std::string> error;   // "kind=<kind>; error=<display>" when it failed
};

// Summary of a dataset's manifest.
struct DatasetDescriptor {
    std::string format;
    std::string dataset_id;
    std::string updated_at;  // RFC 3339
    std::uint64_t txn_sequence = 0;
    std::uint32_t schema_version = 0;
};

struct ChunkDescriptor {
    std::string key;
    std::string object_id;
    std::string hash;
    std::uint64_t bytes_raw = 0;
    std::uint64_t bytes_stored = 0;
};

struct ChunkUploadRequest {
    std::string dataset_path;
    std::string array_name;
    std::vector<ChunkDescriptor> chunks;
};

struct UploadTarget {
    std::string key;
    std::string method;
    std::string url;
    std::map<std::string, std::string> headers;
};

struct SeekFrom {
    enum class Origin { Start, End, Current };
    Origin origin = Origin::Start;
    std::int64_t offset = 0;

    static SeekFrom start(std::uint64_t offset) { return {Origin::Start, static_cast<std::int64_t>(offset)}; }
    static SeekFrom end(std::int64_t offset) { return {Origin::End, offset}; }
    static SeekFrom current(std::int64_t offset) { return {Origin::Current, offset}; }
};

// A buffer being filled: `buffer[0, filled)` holds data, the rest is free.
struct ReadCursor {
    std::span<std::uint8_t> buffer;
    std::size_t filled = 0;
};

// An open file, owned by its one holder; destroying the handle closes the file.
class FsFile {
public:
    virtual ~FsFile() = default;

    // Reading.
    // Reads into `buf`; the count read, 0 at the end of the file.
    virtual FsResult<std::size_t> read(std::span<std::uint8_t> buf) = 0;
    // Reads into the first non-empty buffer.
    FsResult<std::size_t> read_vectored(std::span<const std::span<std::uint8_t>> bufs);
    // Appends all remaining bytes to `out`; the count appended.
    FsResult<std::size_t> read_to_end(Bytes& out);
    // Appends all remaining bytes to `out`, which is left unchanged when they are not UTF-8.
    FsResult<std::size_t> read_to_string(std::string& out);
    // Fills `buf` completely, or fails with UnexpectedEof.
    FsStatus read_exact(std::span<std::uint8_t> buf);
    // Reads into the free part of the cursor.
    FsStatus read_buf(ReadCursor& cursor);
    // Fills the free part of the cursor completely, or fails with UnexpectedEof.
    FsStatus read_buf_exact(ReadCursor& cursor);

    // Writing.
    virtual FsResult<std::size_t> write(std::span<const std::uint8_t> buf) = 0;
    // Writes the first non-empty buffer.
    FsResult<std::size_t> write_vectored(std::span<const std::span<const std::uint8_t>> bufs);
    virtual FsStatus flush() = 0;
    FsStatus write_all(std::span<const std::uint8_t> buf);
    FsStatus write_all_vectored(std::span<const std::span<const std::uint8_t>> bufs);
    template <class... Args>
    FsStatus write_fmt(fmt::format_string<Args...> f, Args&&... args) {
        std::string text = fmt::format(f, std::forward<Args>(args)...);
        return write_all({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }

    // Positioning.
    // The new position from the start of the file.
    virtual FsResult<std::uint64_t> seek(SeekFrom pos) = 0;
    FsStatus rewind();
    // The file's size in bytes, from the operating system.
    virtual FsResult<std::uint64_t> length() = 0;
    virtual FsResult<std::uint64_t> position() = 0;
    FsStatus seek_relative(std::int64_t offset);

    // Completes at once with success unless a file overrides it.
    virtual FsStatus flush_async();
    // Writes all data and metadata through to the device.
    virtual FsStatus sync_all() = 0;
};

class FilesystemProvider {
public:
    virtual ~FilesystemProvider() = default;

    virtual FsResult<std::unique_ptr<FsFile>> open(const Path& path, const OpenFlags& flags) = 0;
    // Default: runs `open`.
    virtual FsResult<std::unique_ptr<FsFile>> open_async(const Path& path, const OpenFlags& flags);
    virtual FsResult<Bytes> read(const Path& path) = 0;
    virtual FsStatus write(const Path& path, std::span<const std::uint8_t> data) = 0;
    virtual FsStatus remove_file(const Path& path) = 0;
    // Follows symbolic links.
    virtual FsResult<FsMetadata> metadata(const Path& path) = 0;
    // Of the link itself.
    virtual FsResult<FsMetadata> symlink_metadata(const Path& path) = 0;
    virtual FsResult<std::vector<FsDirEntry>> read_dir(const Path& path) = 0;
    virtual FsResult<Path> canonicalize(const Path& path) = 0;
    // The parent must exist.
    virtual FsStatus create_dir(const Path& path) = 0;
    // Missing parents are created; an existing folder is success.
    virtual FsStatus create_dir_all(const Path& path) = 0;
    // The folder must be empty.
    virtual FsStatus remove_dir(const Path& path) = 0;
    virtual FsStatus remove_dir_all(const Path& path) = 0;
    virtual FsStatus rename(const Path& from, const Path& to) = 0;
    virtual FsStatus set_readonly(const Path& path, bool readonly) = 0;
    // Default: `read` of each path in turn; never fails, failures are recorded in the entries.
    virtual FsResult<std::vector<ReadManyEntry>> read_many(const std::vector<Path>& paths);
    virtual FsResult<DatasetDescriptor> dataset_descriptor(const Path& dataset_path) = 0;
    virtual FsResult<std::vector<UploadTarget>> chunk_upload_targets(const ChunkUploadRequest& request) = 0;
    virtual FsStatus upload_chunk(const UploadTarget& target, std::span<const std::uint8_t> data) = 0;
};

// The current provider, a new shared reference (the slot is filled with the native provider on
// first use).
std::shared_ptr<FilesystemProvider> filesystem_provider();

// Free functions: each runs one operation on the current provider.
FsResult<std::unique_ptr<FsFile>> open(const Path& path, const OpenFlags& flags);
FsResult<std::unique_ptr<FsFile>> open_read(const Path& path);
// Runs the provider's `open` while holding the slot's read lock.
FsResult<std::unique_ptr<FsFile>> open_blocking(const Path& path, const OpenFlags& flags);
FsResult<Bytes> read(const Path& path);
FsStatus write(const Path& path, std::span<const std::uint8_t> data);
FsStatus remove_file(const Path& path);
FsResult<FsMetadata> metadata(const Path& path);
FsResult<FsMetadata> symlink_metadata(const Path& path);
FsResult<std::vector<FsDirEntry>> read_dir(const Path& path);
FsResult<Path> canonicalize(const Path& path);
FsStatus create_dir_all(const Path& path);
FsStatus remove_dir(const Path& path);
FsStatus remove_dir_all(const Path& path);
FsStatus rename(const Path& from, const Path& to);
FsStatus set_readonly(const Path& path, bool readonly);
FsResult<DatasetDescriptor> dataset_descriptor(const Path& dataset_path);
FsResult<std::vector<UploadTarget>> chunk_upload_targets(const ChunkUploadRequest& request);
FsStatus upload_chunk(const UploadTarget& target, std::span<const std::uint8_t> data);
FsStatus flush(FsFile& file);
FsStatus sync_all(FsFile& file);

// Tests only: installs `provider` in the slot and returns the one it held. Operations already
// running keep the provider they started on.
std::shared_ptr<FilesystemProvider> replace_filesystem_provider_for_tests(
    std::shared_ptr<FilesystemProvider> provider);

}  // namespace marvex_filesystem
