#include "common/fs/remove_tree.hpp"

#include "common/fs/confine.hpp"
#include "common/fs/folder_rights.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace qv::fs {

namespace {

// Folder streams kept open at once; a walk deeper than this climbs back through "..".
constexpr std::size_t kOpenLevels = 32;

constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::error_code system_error(int err) { return {err, std::generic_category()}; }

void close_keeping_errno(int fd) {
    const int err = errno;
    ::close(fd);
    errno = err;
}

// Whether `st` is the file expected (any is, when none is); ESTALE in errno when not.
bool is_expected(const struct stat& st, const FileIdentity* expected) {
    if (expected == nullptr || (st.st_dev == expected->dev && st.st_ino == expected->ino)) return true;
    errno = ESTALE;
    return false;
}

// The folder `name` of `at` that its owner may not read, given its owner's rights (on that folder only,
// whatever is swapped in at its name) and opened to be read. -1 with errno when it cannot.
int open_closed(int at, const char* name, const FileIdentity* expected) {
    auto fd = open_folder_with_rights(at, name, S_IRWXU, Rights::adding, expected);
    if (fd) return *fd;
    errno = fd.error().value();
    return -1;
}

// Opens the folder `name` of `at` (never through a link) to empty it, giving its owner the rights that
// takes: read and search to list and enter it, write to remove what it holds. With `expected`, only that
// folder: anything else gives ESTALE, found before any right is changed. Its identity goes to `found`.
// -1 with errno when it cannot.
int open_to_empty(int at, const char* name, const FileIdentity* expected, FileIdentity& found) {
    int fd = ::openat(at, name, kListFlags);
    if (fd < 0 && errno == EACCES) fd = open_closed(at, name, expected);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !is_expected(st, expected) ||
        ((st.st_mode & S_IRWXU) != S_IRWXU && ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU) != 0)) {
        close_keeping_errno(fd);
        return -1;
    }
    found = {st.st_dev, st.st_ino};
    return fd;
}

// Removes the entry `name` of `at` when it is a file, a link or an empty folder (`removed`), else opens
// the folder to empty it (`fd`, its identity in `found`). -1 in `fd` with errno when neither could be
// done. `folder` says the listing told it is one, so that no unlink is tried first.
struct Taken {
    bool removed = false;
    int fd = -1;
};
Taken take(int at, const char* name, bool folder, FileIdentity& found) {
    if (!folder) {
        if (::unlinkat(at, name, 0) == 0 || errno == ENOENT) return {true};
        if (errno != EISDIR && errno != EPERM) return {};
    }
    if (::unlinkat(at, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return {true};
    const int fd = open_to_empty(at, name, nullptr, found);
    if (fd < 0 && errno == ENOENT) return {true};
    return {false, fd};
}

struct Level {
    DIR* dir = nullptr;
    std::string name;  // its name in the level below; empty when that level was reached through ".."
};

class Walk {
public:
    ~Walk() {
        for (Level& level : levels_) ::closedir(level.dir);
    }

    // Takes `fd`, of identity `id`, as the next level down, named `name` in the current one. False with
    // errno when not.
    bool enter(int fd, const FileIdentity& id, std::string name) {
        if (!open_level(fd, std::move(name))) return false;
        path_.push_back(id);
        return true;
    }

    // Leaves the current level, which is empty now, and removes it. False with errno when it cannot, and
    // ESTALE when the level below is no longer the one the walk came down through.
    bool leave() {
        Level level = std::move(levels_.back());
        levels_.pop_back();
        path_.pop_back();
        if (!levels_.empty()) {
            const int rc = ::unlinkat(::dirfd(levels_.back().dir), level.name.c_str(), AT_REMOVEDIR);
            const int err = errno;
            ::closedir(level.dir);
            errno = err;
            return rc == 0 || err == ENOENT;
        }
        // The level below is no longer open: its "..", wherever this level was moved meanwhile, is taken
        // only when it is that level. It is read again from its start, where this level, empty now, is
        // found and removed like any other entry.
        FileIdentity found;
        const int up = open_to_empty(::dirfd(level.dir), "..", &path_.back(), found);
        const int err = errno;
        ::closedir(level.dir);
        errno = err;
        return up >= 0 && open_level(up, {});
    }

    // Levels from the top (1) to the current one.
    std::size_t depth() const { return path_.size(); }
    DIR* current() const { return levels_.back().dir; }
    const FileIdentity& top() const { return path_.front(); }

private:
    bool open_level(int fd, std::string name) {
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            close_keeping_errno(fd);
            return false;
        }
        if (levels_.size() == kOpenLevels) {
            ::closedir(levels_.front().dir);
            levels_.erase(levels_.begin());
        }
        levels_.push_back({dir, std::move(name)});
        return true;
    }

    std::vector<Level> levels_;       // the deepest levels, at most kOpenLevels
    std::vector<FileIdentity> path_;  // every level from the top to the current one, open or not
};

Status<std::error_code> remove_entry(int parent, const char* top, const FileIdentity* expected) {
    Walk walk;
    FileIdentity id;
    int fd = -1;
    if (expected == nullptr) {
        const Taken taken = take(parent, top, false, id);
        if (taken.removed) return {};
        fd = taken.fd;
    } else {
        // Opened and checked before anything is removed: a file, a link or another folder stays.
        fd = open_to_empty(parent, top, expected, id);
        if (fd < 0 && errno == ENOENT) return {};
        if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) errno = ESTALE;
    }
    if (fd < 0 || !walk.enter(fd, id, top)) return fail(system_error(errno));
    for (;;) {
        DIR* dir = walk.current();
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) return fail(system_error(errno));
            if (walk.depth() == 1) break;
            if (!walk.leave()) return fail(system_error(errno));
            continue;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        const Taken child = take(::dirfd(dir), name, entry->d_type == DT_DIR, id);
        if (child.removed) continue;
        if (child.fd < 0 || !walk.enter(child.fd, id, name)) return fail(system_error(errno));
    }
    // The top, empty now, goes when it is still the entry `top` of `parent`.
    struct stat st;
    if (::fstatat(parent, top, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Status<std::error_code>{} : fail(system_error(errno));
    }
    if (!is_expected(st, &walk.top()) || (::unlinkat(parent, top, AT_REMOVEDIR) != 0 && errno != ENOENT)) {
        return fail(system_error(errno));
    }
    return {};
}

}  // namespace

Status<std::error_code> remove_tree(const std::filesystem::path& path) {
    const std::filesystem::path parent_path = path.parent_path();
    const std::string top = path.filename().string();
    if (top.empty() || top == "." || top == "..") return fail(system_error(EINVAL));
    if (parent_path.empty()) return remove_entry(AT_FDCWD, top.c_str(), nullptr);
    const int parent = ::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return errno == ENOENT ? Status<std::error_code>{} : fail(system_error(errno));
    auto removed = remove_entry(parent, top.c_str(), nullptr);
    ::close(parent);
    return removed;
}

Status<std::error_code> remove_tree_at(int parent, std::string_view name, const FileIdentity* expected) {
    if (!is_plain_name(name)) return fail(system_error(EINVAL));
    const std::string top(name);
    return remove_entry(parent, top.c_str(), expected);
}

}  // namespace qv::fs
