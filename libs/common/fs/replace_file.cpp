/*
 * Writes the new content to a temporary neighbour of the target and renames it into place. From
 * the mode change to the rename, one error code runs through the steps: the first failure is kept,
 * the steps after it are skipped apart from the close, and one branch unlinks the temporary name.
 * The helpers read errno straight after the failing call.
 */
#include "common/fs/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace qv::fs {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A write may take just part of the bytes: with 10 given and 4 taken, the loop goes on
        // with the last 6.
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::error_code sync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return last_error();
    }
    return {};
}

// Closes the descriptor when the scope ends.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    std::error_code close() {
        int f = fd;
        // Cleared first, so the destructor does not close the same number again.
        fd = -1;
        return ::close(f) == 0 ? std::error_code() : last_error();
    }
};

}  // namespace

Status<std::error_code> replace_file(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return fail(last_error());

    // rename cannot cross file systems, hence the same folder. For a/b.json the template is
    // a/.b.json.XXXXXX; mkostemp overwrites the six X's in place, so it gets a writable, NUL-ended
    // copy.
    std::string tmpl = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    Fd file{::mkostemp(name.data(), O_CLOEXEC)};
    if (file.fd < 0) return fail(last_error());

    std::error_code ec;
    if (::fchmod(file.fd, S_IRUSR | S_IWUSR) != 0) ec = last_error();  // whatever the umask
    if (!ec) ec = write_all(file.fd, bytes);
    if (!ec) ec = sync_fd(file.fd);
    if (auto closed = file.close(); !ec) ec = closed;
    if (!ec && ::rename(name.data(), path.c_str()) != 0) ec = last_error();
    if (ec) {
        ::unlink(name.data());
        return fail(ec);
    }
    if (auto synced = sync_fd(dir.fd)) return fail(synced);
    return {};
}

}  // namespace qv::fs
