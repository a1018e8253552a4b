/*
 * Carries out file and folder operations directly through POSIX calls. Paths are checked for
 * embedded NUL bytes before they reach the system, and failures are turned into FsError values
 * from errno. Whole-file reads and writes open a descriptor by the same flag rules as open, then
 * hand it to a file object that closes it on every way out. Recursive removal works relative to
 * open folder descriptors, so links inside the tree are removed and not entered.
 */
#include "marvex/marvex-filesystem/native.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace marvex_filesystem {
namespace {

FsError invalid_input(std::string text) { return {FsErrorKind::InvalidInput, std::move(text)}; }

// Call this straight after the failing call, before anything else can overwrite errno.
FsError os_error() { return FsError::last_os_error(); }

// A path as a C string; a NUL inside would silently name another path.
FsResult<const char*> c_path(const Path& path) {
    const auto& s = path.native();
    if (s.find('\0') != std::string::npos) return qv::fail(invalid_input("file name contained an unexpected NUL byte"));
    // The pointer refers to the path's own storage, so the path must outlive its use and stay
    // unchanged.
    return s.c_str();
}

// Closes the descriptor when dropped.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

constexpr std::size_t kMaxIo = 0x7ffff000;  // the most one read or write call transfers on Linux

// Owns the descriptor it is given. Copying is disabled because two owners would close the same
// number twice, and the second close could hit an unrelated file opened in between.
class NativeFile final : public FsFile {
public:
    explicit NativeFile(int fd) : fd_(fd) {}
    ~NativeFile() override { ::close(fd_); }
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    FsResult<std::size_t> read(std::span<std::uint8_t> buf) override {
        // May deliver fewer bytes than asked for, and 0 at the end of the file, so a caller that
        // wants everything has to loop.
        ssize_t n = ::read(fd_, buf.data(), std::min(buf.size(), kMaxIo));
        if (n < 0) return qv::fail(os_error());
        return static_cast<std::size_t>(n);
    }

    FsResult<std::size_t> write(std::span<const std::uint8_t> buf) override {
        ssize_t n = ::write(fd_, buf.data(), std::min(buf.size(), kMaxIo));
        if (n < 0) return qv::fail(os_error());
        return static_cast<std::size_t>(n);
    }

    FsStatus flush() override { return {}; }  // writes are not buffered

    FsResult<std::uint64_t> seek(SeekFrom pos) override {
        int whence = pos.origin == SeekFrom::Origin::Start ? SEEK_SET
                     : pos.origin == SeekFrom::Origin::End ? SEEK_END
                                                           : SEEK_CUR;
        off_t r = ::lseek(fd_, static_cast<off_t>(pos.offset), whence);
        if (r < 0) return qv::fail(os_error());
        return static_cast<std::uint64_t>(r);
    }

    // Asks the descriptor instead of seeking to the end, so the current position is left alone.
    FsResult<std::uint64_t> length() override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return qv::fail(os_error());
        return static_cast<std::uint64_t>(st.st_size);
    }

    FsResult<std::uint64_t> position() override { return seek(SeekFrom::current(0)); }

    FsStatus sync_all() override {
        if (::fsync(fd_) != 0) return qv::fail(os_error());
        return {};
    }

private:
    int fd_;
};

// Rejects contradictory flags before touching the filesystem, then translates the rest. The caller
// owns the returned descriptor.
FsResult<int> open_fd(const Path& path, const OpenFlags& f) {
    const bool creating = f.truncate || f.create || f.create_new;
    if (!f.write && !f.append && creating)
        return qv::fail(invalid_input("creating or truncating a file requires write or append access"));
    // Appending and truncating exclude each other, except with create_new: that file is new and
    // empty, so truncation has nothing to do.
    if (f.append && f.truncate && !f.create_new)
        return qv::fail(invalid_input("creating or truncating a file requires write or append access"));
    if (!f.read && !f.write && !f.append)
        return qv::fail(invalid_input("must specify at least one of read, write, or append access"));

    int flags = O_CLOEXEC;
    const bool writing = f.write || f.append;
    // Append counts as writing even without the write flag, so read plus append opens with O_RDWR
    // and O_APPEND.
    flags |= f.read && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    if (f.append) flags |= O_APPEND;
    if (f.create_new) {
        // O_EXCL makes the open fail if the name already exists, even as a dangling link. The
        // create and truncate flags are ignored in this case.
        flags |= O_CREAT | O_EXCL;
    } else {
        if (f.create) flags |= O_CREAT;
        if (f.truncate) flags |= O_TRUNC;
    }
    const char* p = QV_TRY(c_path(path));
    int fd;
    // A signal can interrupt an open that blocks, for example on a FIFO, so that case is retried.
    do {
        fd = ::open(p, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return qv::fail(os_error());
    return fd;
}

// Sockets, pipes and devices are reported as File too. Symlink can appear only if the mode was
// read without following links.
FsFileType file_type_of(mode_t mode) {
    if (S_ISLNK(mode)) return FsFileType::Symlink;
    if (S_ISDIR(mode)) return FsFileType::Dir;
    return FsFileType::File;
}

FsMetadata metadata_of(const struct stat& st) {
    FsMetadata m;
    m.file_type = file_type_of(st.st_mode);
    m.len = static_cast<std::uint64_t>(st.st_size);
    auto since_epoch = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    m.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
    // Read-only means that no write bit is set for anyone: 0444 qualifies, 0464 does not.
    m.readonly = (st.st_mode & 0222) == 0;
    // Device and inode together identify the file, so two hard links to it give the same id.
    m.file_id = FsFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return m;
}

bool is_dir(const char* p) {
    struct stat st;
    return ::stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

// `path` without trailing separators (the root stays).
Path trim_trailing_separators(const Path& path) {
    // Without this, parent_path of "a/b/" would be "a/b", the same folder again, instead of "a".
    std::string s = path.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return Path(s);
}

// Tries the full path first and climbs only when a parent is missing. With just "a" present,
// "a/b/c" fails with ENOENT, the recursion makes "a/b", and the second mkdir makes "c".
FsStatus create_dir_all_impl(const Path& path) {
    if (path.empty()) return {};
    const char* p = QV_TRY(c_path(path));
    if (::mkdir(p, 0777) == 0) return {};
    int err = errno;
    if (err != ENOENT) {
        // An existing folder, or a link to one, counts as success; an existing file gives the
        // original error.
        if (is_dir(p)) return {};
        return qv::fail(FsError::from_os(err));
    }
    Path parent = trim_trailing_separators(path).parent_path();
    if (parent == path) return qv::fail(FsError(FsErrorKind::Uncategorized, "failed to create whole tree"));
    QV_CHECK(create_dir_all_impl(parent));  // an empty parent (a relative one-component path) is success
    // Another process may have created the folder since the first attempt, so finding one there is
    // also success.
    if (::mkdir(p, 0777) == 0 || is_dir(p)) return {};
    return qv::fail(os_error());
}

// The next entry of `dir` other than "." and "..", or nullptr at its end.
FsResult<const dirent*> next_entry(DIR* dir) {
    for (;;) {
        // readdir returns null both at the end and on error, and only errno tells them apart, so
        // it is cleared before each call. The entry returned lasts until the next read of the same
        // stream.
        errno = 0;
        const dirent* ent = ::readdir(dir);
        if (!ent) {
            if (errno != 0) return qv::fail(os_error());
            return nullptr;
        }
        std::string_view name = ent->d_name;
        if (name != "." && name != "..") return ent;
    }
}

// Removes the folder `name` inside `parent_fd` and everything below it, never following links.
FsStatus remove_tree_at(int parent_fd, const char* name) {
    // Opening relative to the parent's descriptor keeps the walk in the tree even if a folder
    // higher up is renamed. O_NOFOLLOW refuses a link that has taken the folder's place.
    int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) {
            // Replaced by a file or link meanwhile: remove that itself.
            if (::unlinkat(parent_fd, name, 0) != 0 && errno != ENOENT) return qv::fail(os_error());
            return {};
        }
        return qv::fail(os_error());
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // The error is captured before close, which may change errno. The descriptor is still ours
        // here, because fdopendir takes it over only on success.
        FsError e = os_error();
        ::close(fd);
        return qv::fail(e);
    }
    std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
    for (;;) {
        const dirent* ent = QV_TRY(next_entry(dir));
        if (!ent) break;
        bool child_is_dir = ent->d_type == DT_DIR;
        // Some filesystems don't report types in their listings, so the entry is examined itself,
        // without following a link.
        if (ent->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return qv::fail(os_error());
            }
            child_is_dir = S_ISDIR(st.st_mode);
        }
        if (child_is_dir) {
            // Each level keeps its folder open while its children are removed, so a deep tree uses
            // one descriptor per level.
            QV_CHECK(remove_tree_at(fd, ent->d_name));
        } else if (::unlinkat(fd, ent->d_name, 0) != 0 && errno != ENOENT) {
            return qv::fail(os_error());
        }
    }
    // Closes the stream and, with it, fd, which must not be used after this point. The removal
    // below works through the parent and fails if new entries have appeared meanwhile.
    guard.reset();
    if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0) return qv::fail(os_error());
    return {};
}

}  // namespace

// ---- provider operations ----

FsResult<std::unique_ptr<FsFile>> NativeFilesystemProvider::open(const Path& path, const OpenFlags& flags) {
    int fd = QV_TRY(open_fd(path, flags));
    return std::unique_ptr<FsFile>(std::make_unique<NativeFile>(fd));
}

FsResult<Bytes> NativeFilesystemProvider::read(const Path& path) {
    OpenFlags flags;
    flags.read = true;
    int fd = QV_TRY(open_fd(path, flags));
    NativeFile file(fd);
    Bytes data;
    QV_CHECK(file.read_to_end(data));
    return data;
}

FsStatus NativeFilesystemProvider::write(const Path& path, std::span<const std::uint8_t> data) {
    OpenFlags flags;
    // An existing file is emptied as it is opened, so a write that fails partway leaves the old
    // content lost.
    flags.write = flags.create = flags.truncate = true;
    int fd = QV_TRY(open_fd(path, flags));
    NativeFile file(fd);
    return file.write_all(data);
}

FsStatus NativeFilesystemProvider::remove_file(const Path& path) {
    const char* p = QV_TRY(c_path(path));
    if (::unlink(p) != 0) return qv::fail(os_error());
    return {};
}

FsResult<FsMetadata> NativeFilesystemProvider::metadata(const Path& path) {
    const char* p = QV_TRY(c_path(path));
    struct stat st;
    if (::stat(p, &st) != 0) return qv::fail(os_error());
    return metadata_of(st);
}

FsResult<FsMetadata> NativeFilesystemProvider::symlink_metadata(const Path& path) {
    const char* p = QV_TRY(c_path(path));
    struct stat st;
    // Describes a link itself, where metadata follows it and fails if the target is missing.
    if (::lstat(p, &st) != 0) return qv::fail(os_error());
    return metadata_of(st);
}

FsResult<std::vector<FsDirEntry>> NativeFilesystemProvider::read_dir(const Path& path) {
    if (path.empty()) return qv::fail(FsError::from_os(ENOENT));
    const char* p = QV_TRY(c_path(path));
    DIR* dir = ::opendir(p);
    if (!dir) return qv::fail(os_error());
    std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
    std::vector<FsDirEntry> entries;
    for (;;) {
        const dirent* ent = QV_TRY(next_entry(dir));
        if (!ent) break;
        std::string name = ent->d_name;
        FsFileType type = FsFileType::File;
        switch (ent->d_type) {
            case DT_DIR: type = FsFileType::Dir; break;
            case DT_LNK: type = FsFileType::Symlink; break;
            case DT_UNKNOWN: {
                struct stat st;
                if (::fstatat(::dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return qv::fail(os_error());
                type = file_type_of(st.st_mode);
                break;
            }
            default: break;
        }
        // Braced initializers run left to right, so the joined path is built before name is moved
        // from. Swapping the two would join an emptied name.
        entries.push_back({path / name, std::move(name), type});
    }
    return entries;
}

FsResult<Path> NativeFilesystemProvider::canonicalize(const Path& path) {
    const char* p = QV_TRY(c_path(path));
    // With a null buffer realpath allocates the result, which must be released with free.
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(p, nullptr), std::free);
    if (!resolved) return qv::fail(os_error());
    return Path(resolved.get());
}

FsStatus NativeFilesystemProvider::create_dir(const Path& path) {
    const char* p = QV_TRY(c_path(path));
    if (::mkdir(p, 0777) != 0) return qv::fail(os_error());
    return {};
}

FsStatus NativeFilesystemProvider::create_dir_all(const Path& path) { return create_dir_all_impl(path); }

FsStatus NativeFilesystemProvider::remove_dir(const Path& path) {
    const char* p = QV_TRY(c_path(path));
    if (::rmdir(p) != 0) return qv::fail(os_error());
    return {};
}

FsStatus NativeFilesystemProvider::remove_dir_all(const Path& path) {
    const char* p = QV_TRY(c_path(path));
    struct stat st;
    // lstat keeps a link visible as a link, so its target's contents are not deleted through it.
    if (::lstat(p, &st) != 0) return qv::fail(os_error());
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder: the link goes, its target stays.
        if (::unlink(p) != 0) return qv::fail(os_error());
        return {};
    }
    if (!S_ISDIR(st.st_mode)) return qv::fail(FsError::from_os(ENOTDIR));
    // AT_FDCWD resolves a relative path against the working directory; an absolute one ignores it.
    return remove_tree_at(AT_FDCWD, p);
}

FsStatus NativeFilesystemProvider::rename(const Path& from, const Path& to) {
    const char* a = QV_TRY(c_path(from));
    const char* b = QV_TRY(c_path(to));
    // An existing file at the target is replaced in one step. A move to another filesystem fails,
    // as nothing is copied.
    if (::rename(a, b) != 0) return qv::fail(os_error());
    return {};
}

FsStatus NativeFilesystemProvider::set_readonly(const Path& path, bool readonly) {
    const char* p = QV_TRY(c_path(path));
    struct stat st;
    if (::stat(p, &st) != 0) return qv::fail(os_error());
    // Drops the file-type bits and keeps the permissions. Setting and then clearing is not a round
    // trip: 0666 becomes 0444, then 0644.
    mode_t mode = st.st_mode & 07777;
    // Clearing gives the owner write access only, never everyone.
    mode = readonly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (::chmod(p, mode) != 0) return qv::fail(os_error());
    return {};
}

}  // namespace marvex_filesystem
