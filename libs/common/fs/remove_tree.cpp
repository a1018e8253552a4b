#include "common/fs/remove_tree.hpp"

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

std::error_code system_error(int err) { return {err, std::generic_category()}; }

// Opens the folder `name` of `parent` to empty it, giving its owner the rights that takes: read and
// search to list and enter it, write to remove what it holds. -1 with errno when it cannot.
int open_to_empty(int parent, const char* name) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, name, flags);
    if (fd < 0 && errno == EACCES) {
        // Not readable: change it through the entry itself, never through a link planted there.
        if (::fchmodat(parent, name, S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0) return -1;
        fd = ::openat(parent, name, flags);
    }
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || ((st.st_mode & S_IRWXU) != S_IRWXU && ::fchmod(fd, st.st_mode | S_IRWXU) != 0)) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Removes the entry `name` of `at` when it is a file, a link or an empty folder (`removed`), else opens
// the folder to empty it (`fd`). -1 in `fd` with errno when neither could be done. `folder` says the
// listing told it is one, so that no unlink is tried first.
struct Taken {
    bool removed = false;
    int fd = -1;
};
Taken take(int at, const char* name, bool folder) {
    if (!folder) {
        if (::unlinkat(at, name, 0) == 0 || errno == ENOENT) return {true};
        if (errno != EISDIR && errno != EPERM) return {};
    }
    if (::unlinkat(at, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return {true};
    const int fd = open_to_empty(at, name);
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

    // Takes `fd` as the next level down, named `name` in the current one. False with errno when not.
    bool enter(int fd, std::string name) {
        if (!open_level(fd, std::move(name))) return false;
        ++depth_;
        return true;
    }

    // Leaves the current level, which is empty now, and removes it. False with errno when it cannot.
    bool leave() {
        Level level = std::move(levels_.back());
        levels_.pop_back();
        --depth_;
        if (!levels_.empty()) {
            const int rc = ::unlinkat(::dirfd(levels_.back().dir), level.name.c_str(), AT_REMOVEDIR);
            const int err = errno;
            ::closedir(level.dir);
            errno = err;
            return rc == 0 || err == ENOENT;
        }
        // The level below is no longer open: it is read again from its start, where this level, empty
        // now, is found and removed like any other entry.
        const int up = ::openat(::dirfd(level.dir), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int err = errno;
        ::closedir(level.dir);
        errno = err;
        return up >= 0 && open_level(up, {});
    }

    // Levels from the top (1) to the current one.
    std::size_t depth() const { return depth_; }
    DIR* current() const { return levels_.back().dir; }

private:
    bool open_level(int fd, std::string name) {
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        if (levels_.size() == kOpenLevels) {
            ::closedir(levels_.front().dir);
            levels_.erase(levels_.begin());
        }
        levels_.push_back({dir, std::move(name)});
        return true;
    }

    std::vector<Level> levels_;
    std::size_t depth_ = 0;
};

}  // namespace

Status<std::error_code> remove_tree(const std::filesystem::path& path) {
    const std::filesystem::path parent_path = path.parent_path();
    const std::string top = path.filename().string();
    if (top.empty() || top == "." || top == "..") return fail(system_error(EINVAL));
    int parent = AT_FDCWD;
    if (!parent_path.empty()) {
        parent = ::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0) return errno == ENOENT ? Status<std::error_code>{} : fail(system_error(errno));
    }
    struct ParentFd {
        int fd;
        ~ParentFd() {
            if (fd != AT_FDCWD) ::close(fd);
        }
    } parent_fd{parent};

    Walk walk;
    const Taken taken = take(parent, top.c_str(), false);
    if (taken.removed) return {};
    if (taken.fd < 0 || !walk.enter(taken.fd, top)) return fail(system_error(errno));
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
        const Taken child = take(::dirfd(dir), name, entry->d_type == DT_DIR);
        if (child.removed) continue;
        if (child.fd < 0 || !walk.enter(child.fd, name)) return fail(system_error(errno));
    }
    if (::unlinkat(parent, top.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(system_error(errno));
    return {};
}

}  // namespace qv::fs
