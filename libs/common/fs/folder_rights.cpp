/*
 * Checks a folder and changes its rights through one descriptor, so that the check and the change
 * concern the same folder even if its name is given to something else in between. open takes the
 * descriptor and verifies type, owner and identity; set_mode and open_to_read then work from that
 * descriptor and do not look the name up again.
 */
#include "common/fs/folder_rights.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace qv::fs {

namespace {

std::error_code system_error(int err) {
    return {err, std::generic_category()};
}

std::error_code last_error() {
    return system_error(errno);
}

}  // namespace

Result<CheckedFolder, std::error_code> CheckedFolder::open(int at, const char* name, const FileIdentity* expected) {
    const int fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link refused with ELOOP is reported like anything else that is not a folder.
    if (fd < 0) return fail(errno == ELOOP ? system_error(ENOTDIR) : last_error());
    struct stat st;
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISDIR(st.st_mode))
        err = ENOTDIR;
    else if (st.st_uid != ::geteuid())
        err = EPERM;
    else if (expected != nullptr && (st.st_dev != expected->dev || st.st_ino != expected->ino))
        err = ESTALE;
    // The error was kept in err because close may change errno.
    if (err != 0) {
        ::close(fd);
        return fail(system_error(err));
    }
    return CheckedFolder(fd, {st.st_dev, st.st_ino}, st.st_mode & 07777);
}

CheckedFolder::CheckedFolder(CheckedFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), id_(other.id_), mode_(other.mode_) {}

CheckedFolder& CheckedFolder::operator=(CheckedFolder&& other) noexcept {
    if (this != &other) {
        // The folder held so far is closed before its descriptor is overwritten, or it would leak.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        id_ = other.id_;
        mode_ = other.mode_;
    }
    return *this;
}

CheckedFolder::~CheckedFolder() {
    if (fd_ >= 0) ::close(fd_);
}

Status<std::error_code> CheckedFolder::set_mode(mode_t mode) {
    // A descriptor opened as a path alone takes no fchmod; its /proc entry leads to that folder and no
    // other, whatever has its name now.
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_);
    if (::chmod(proc, mode & 07777) != 0) return fail(last_error());
    mode_ = mode & 07777;
    return {};
}

Result<int, std::error_code> CheckedFolder::open_to_read() const {
    // "." is looked up from the checked descriptor, which, opened as a path alone, cannot list
    // entries itself.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(last_error());
    return fd;
}

// Rights come before reading: a folder with 0000 may refuse to be opened until its owner has 0700.
Result<int, std::error_code> open_folder_with_rights(int at, const char* name, mode_t mode, Rights rights,
                                                     const FileIdentity* expected) {
    auto folder = CheckedFolder::open(at, name, expected);
    if (!folder) return fail(folder.error());
    // A folder with 0050 given 0700 becomes 0750 when adding; one with 02755 becomes 0700 when
    // exact, losing the set-group bit too.
    const mode_t wanted = (rights == Rights::adding ? folder->mode() | mode : mode) & 07777;
    if (wanted != folder->mode()) {
        if (auto set = folder->set_mode(wanted); !set) return fail(set.error());
    }
    return folder->open_to_read();
}

}  // namespace qv::fs
