/*
 * Opens a work folder once and from then on reaches it by descriptor through `/proc/self/fd`, so
 * renaming its path does not redirect later access. `open` checks the folder on the descriptor
 * itself, and the object owns that descriptor until it is destroyed or moved from. `given` and
 * `held` are inverse translations between the two names, both done by one purely lexical helper.
 */
#include "quorvel_core/calivorn-course-execution/held_folder.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calivorn_course_execution::engine {

namespace fs = std::filesystem;

namespace {

// `p` as the same entry under `to` when it lies under `from` (compared lexically, a trailing separator
// of `from` ignored); else none.
std::optional<fs::path> moved(const fs::path& p, const fs::path& from, const fs::path& to) {
    fs::path root = from.lexically_normal();
    // "/work/r1/" ends in an empty component that would match no entry below it, so it is dropped;
    // a bare "/" stays.
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
    const fs::path normal = p.lexically_normal();
    auto at = normal.begin();
    // Whole components are compared, so with root "/proc/self/fd/5" the path
    // "/proc/self/fd/5/out/a" leaves "out/a", while "/proc/self/fd/50/a" does not match.
    for (const fs::path& part : root) {
        if (at == normal.end() || *at != part) return std::nullopt;
        ++at;
    }
    fs::path out = to;
    for (; at != normal.end(); ++at) out /= *at;
    return out;
}

// Why `name` could not be opened as a folder without following a link.
std::string reason(const fs::path& name, int err) {
    struct stat st {};
    // Both codes can also come from something other than a final link, so `lstat` decides.
    if ((err == ELOOP || err == ENOTDIR) && ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "a link, not a folder";
    return std::error_code(err, std::generic_category()).message();
}

}  // namespace

HeldFolder::HeldFolder(int fd, fs::path path)
    : fd_(fd), path_(std::move(path)), base_("/proc/self/fd/" + std::to_string(fd)) {}

qv::Result<HeldFolder, types::ExecutionError> HeldFolder::open(const fs::path& dir, std::string_view prefix) {
    const auto failed = [&](const std::string& why) {
        return qv::fail(types::ExecutionError::Io{std::string(prefix) + "work folder " + dir.string() + ": " + why});
    };
    // A trailing separator would have a link at the last component followed.
    fs::path name = dir;
    while (!name.has_filename() && name.has_relative_path()) name = name.parent_path();
    int fd;
    do fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed(reason(name, errno));
    // Ownership starts before the checks, so each failing return below closes the descriptor.
    HeldFolder held(fd, dir);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(reason(name, errno));
    if (!S_ISDIR(st.st_mode)) return failed("not a folder");
    if (st.st_uid != ::geteuid()) return failed("not owned by this user");
    return held;
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), base_(std::move(other.base_)) {
    // Keeps the moved-from object's destructor from closing a descriptor it no longer owns.
    other.fd_ = -1;
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        base_ = std::move(other.base_);
        other.fd_ = -1;
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) ::close(fd_);
}

fs::path HeldFolder::given(const fs::path& p) const {
    return moved(p, base_, path_).value_or(p);
}

std::vector<fs::path> HeldFolder::given(std::vector<fs::path> paths) const {
    for (fs::path& p : paths) p = given(p);
    return paths;
}

fs::path HeldFolder::held(const fs::path& p) const {
    return moved(p, path_, base_).value_or(p);
}

}  // namespace calivorn_course_execution::engine
