/*
 * Opens, reads and copies regular files, with a bound on the bytes taken. Reading and copying both
 * start from open_checked, which judges the type on the open descriptor rather than on the name,
 * and both measure size by the bytes that arrive. Failures carry a kind, and a system error code
 * only when the kind is unreadable.
 */
#include "common/fs/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qv::fs {

namespace {

ReadFailure system_failure(int err) {
    return {ReadFailure::Kind::unreadable, std::error_code(err, std::generic_category())};
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads into `into` until the end of the file or `want` bytes; the bytes read, or -1 with errno.
ssize_t read_some(int fd, char* into, std::size_t want) {
    // A single read may return less than asked; looping until the buffer is full or the file ends
    // lets read_regular_file take a short count as the end.
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, into + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// A descriptor of a regular file and what fstat told of it.
Result<int, ReadFailure> open_checked(const std::filesystem::path& path, Links links, struct stat& st) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, before fstat has had a
    // chance to refuse it.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP can mean that the last component is a link; when links are
        // followed it is a real loop and stays a system error.
        if (errno == ELOOP && links == Links::refuse) return fail(ReadFailure{ReadFailure::Kind::not_regular, {}});
        return fail(system_failure(errno));
    }
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(system_failure(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(ReadFailure{ReadFailure::Kind::not_regular, {}});
    }
    return fd;
}

}  // namespace

std::string ReadFailure::message() const {
    switch (kind) {
        case Kind::not_regular: return "not a regular file";
        case Kind::too_large: return "file too large";
        case Kind::unreadable: break;
    }
    return code.message();
}

Result<int, ReadFailure> open_regular_file(const std::filesystem::path& path, Links links, FileIdentity* identity) {
    struct stat st {};
    auto opened = open_checked(path, links, st);
    if (opened && identity) *identity = {st.st_dev, st.st_ino};
    return opened;
}

Result<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, std::size_t limit, Links links,
                                                   FileIdentity* identity) {
    struct stat st {};
    auto opened = open_checked(path, links, st);
    if (!opened) return fail(std::move(opened).error());
    Fd file{*opened};
    if (identity) *identity = {st.st_dev, st.st_ino};
    const std::size_t told = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // The size told is a first guess only: the buffer grows as bytes arrive, up to one past the bound,
    // so that a file which grew meanwhile (or told nothing) is still measured by what it gave.
    const std::size_t cap = limit == SIZE_MAX ? limit : limit + 1;
    std::string out;
    // The one byte extra lets a single pass prove the end: a file told as 10 bytes gets a buffer
    // of 11, and 10 bytes read leave it short.
    out.resize(std::min(cap, told + 1));
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = read_some(file.fd, out.data() + got, out.size() - got);
        if (n < 0) return fail(system_failure(errno));
        got += static_cast<std::size_t>(n);
        // With a limit of 10 the buffer stops at 11, so a file of any greater length is caught at
        // its eleventh byte without being read further.
        if (got > limit) return fail(ReadFailure{ReadFailure::Kind::too_large, {}});
        if (got < out.size()) break;
        // A full buffer within the limit is still below cap, so this makes it larger and the next
        // read has room.
        out.resize(std::min(cap, std::max<std::size_t>(out.size() * 2, 65536)));
    }
    out.resize(got);
    return out;
}

Status<ReadFailure> copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                      std::size_t limit) {
    auto opened = open_regular_file(from, Links::refuse);
    if (!opened) return fail(std::move(opened).error());
    Fd in{*opened};
    // O_EXCL refuses a name already taken. That failure returns without unlinking, so failed
    // removes only a file created here.
    Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) return fail(system_failure(errno));
    auto failed = [&](ReadFailure why) -> Status<ReadFailure> {
        ::unlink(to.c_str());
        return fail(std::move(why));
    };
    char buffer[65536];
    std::size_t copied = 0;
    for (;;) {
        const ssize_t n = read_some(in.fd, buffer, sizeof buffer);
        if (n < 0) return failed(system_failure(errno));
        if (n == 0) break;
        copied += static_cast<std::size_t>(n);
        // Checked before the write, so the target never receives a byte past the limit.
        if (copied > limit) return failed(ReadFailure{ReadFailure::Kind::too_large, {}});
        for (std::size_t done = 0; done < static_cast<std::size_t>(n);) {
            const ssize_t w = ::write(out.fd, buffer + done, static_cast<std::size_t>(n) - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return failed(system_failure(errno));
            done += static_cast<std::size_t>(w);
        }
    }
    // Closed by hand because a write error may show only at close; the -1 below keeps the
    // destructor from closing the number again.
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (closed != 0) return failed(system_failure(errno));
    return {};
}

}  // namespace qv::fs
