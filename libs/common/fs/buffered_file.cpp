/*
 * Gathers small writes in memory and passes them to the descriptor in larger pieces. A file is
 * opened first, then written, and flush() has to come before close(), because close() does not
 * write out buffered bytes.
 */
#include "common/fs/buffered_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qv::fs {

int BufferedFile::open(const std::filesystem::path& path) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd_ < 0 ? errno : 0;
}

int BufferedFile::create_unique(const std::filesystem::path& dir, std::string_view stem) {
    std::string name = (dir / (std::string(stem) + ".part.XXXXXX")).string();
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    path_ = name;
    return fd_ < 0 ? errno : 0;
}

int BufferedFile::write(std::string_view bytes) {
    // Flushing first keeps the bytes in order, also for large pieces that bypass the buffer. With
    // 8,000 bytes held, a 500-byte write sends the 8,000 and then buffers the 500.
    if (buffer_.size() + bytes.size() > capacity) {
        if (int err = flush()) return err;
    }
    if (bytes.size() >= capacity) return write_all(bytes);
    buffer_.append(bytes);
    return 0;
}

int BufferedFile::flush() {
    int err = write_all(buffer_);
    buffer_.clear();
    return err;
}

int BufferedFile::close() {
    int err = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) err = errno;
    fd_ = -1;
    return err;
}

int BufferedFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace qv::fs
