/*
 * Reads files whole and renames data out of the way, reporting failures as std::error_code. A read
 * opens first, checks the type on the open descriptor and only then loops; read_text_file adds the
 * UTF-8 check. move_aside counts through names and relies on errno as left by rename_no_replace to
 * tell a taken name from a real failure.
 */
#include "config/files.hpp"

#include "common/text/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace calivorn_self_teaching_lib::config {

namespace fs = std::filesystem;

namespace {

// Must run before another system call can change errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Keeps the pointers without copying, so both texts must outlive it; the string literals used
// below do.
class MessageCategory : public std::error_category {
public:
    MessageCategory(const char* name, const char* message) : name_(name), message_(message) {}
    const char* name() const noexcept override { return name_; }
    std::string message(int) const override { return message_; }

private:
    const char* name_;
    const char* message_;
};

// Renames without replacing an existing entry; false with EEXIST when the name is taken.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: check first (the settings lock keeps this process's writers out).
    std::error_code ec;
    // symlink_status also sees a dangling link as taken.
    if (fs::exists(fs::symlink_status(to, ec))) {
        // Gives move_aside the same sign as the flag would, so its loop goes on.
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::error_code invalid_utf8_error() {
    // Error codes compare by category address, so the single static object makes two calls equal.
    static const MessageCategory category("utf8", "stream did not contain valid UTF-8");
    return {1, category};
}

std::error_code not_regular_file_error() {
    static const MessageCategory category("file type", "not a regular file");
    return {1, category};
}

qv::Result<std::string, std::error_code> read_file(const fs::path& path) {
    // Non-blocking, so that opening a FIFO without a writer returns at once; the type is then checked
    // on the open file itself.
    struct Fd {
        int fd;
        ~Fd() {
            if (fd >= 0) ::close(fd);
        }
    } file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return qv::fail(last_error());
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return qv::fail(last_error());
    // Opening a folder read-only succeeds, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) return qv::fail(std::error_code(EISDIR, std::system_category()));
    if (!S_ISREG(st.st_mode)) return qv::fail(not_regular_file_error());
    std::string out;
    char buf[65536];
    for (;;) {
        // 70000 bytes may arrive as 65536 and 4464; only a read of 0 ends the loop.
        ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return qv::fail(last_error());
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

qv::Result<std::string, std::error_code> read_text_file(const fs::path& path) {
    auto bytes = read_file(path);
    if (bytes && !qv::text::is_valid_utf8(*bytes)) return qv::fail(invalid_utf8_error());
    return bytes;
}

std::error_code make_private(const fs::path& path) {
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) return last_error();
    return {};
}

qv::Result<fs::path, std::error_code> move_aside(const fs::path& from, const fs::path& base) {
    for (unsigned n = 0;; ++n) {
        fs::path to = base;
        if (n > 0) to += "." + std::to_string(n);
        if (rename_no_replace(from, to)) return to;
        // Both codes mean a taken name; anything else, such as ENOENT for a missing source, ends
        // the search.
        if (errno != EEXIST && errno != ENOTEMPTY) return qv::fail(last_error());
    }
}

}  // namespace calivorn_self_teaching_lib::config
