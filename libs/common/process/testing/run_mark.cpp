/*
 * Finds processes by scanning /proc for an exact environment entry, and makes the unique values
 * that serve as such entries. A mark is put in a run's environment before the run starts, and the
 * scan is then repeated until no carrier is left or the time is up.
 */
#include "common/process/testing/run_mark.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace qv::process::testing {
namespace {

// The whole of a /proc file, empty when it cannot be read.
std::string read_all(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[8192];
    // Reads until end of file, since a /proc file's size is not known beforehand.
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(got));
    ::close(fd);
    return out;
}

bool holds_entry(std::string_view environ, std::string_view entry) {
    for (std::size_t start = 0; start < environ.size();) {
        std::size_t end = environ.find('\0', start);
        // The last entry may lack its NUL. In "A=1\0B=2" the first entry ends at 3, the next
        // starts at 4 and runs to the end.
        if (end == std::string_view::npos) end = environ.size();
        if (environ.substr(start, end - start) == entry) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::vector<pid_t> processes_with(std::string_view entry) {
    std::vector<pid_t> out;
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Skips names that are not wholly a number, such as "self", and this process even if it
        // was started with the entry.
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        if (holds_entry(read_all("/proc/" + std::string(e->d_name) + "/environ"), entry))
            out.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return out;
}

RunMark::RunMark() {
    static std::atomic<unsigned> made{0};
    // Process id and counter keep marks apart even when getrandom fails and the bytes stay zero.
    value_ = std::to_string(::getpid()) + "-" + std::to_string(made++) + "-";
    unsigned char bytes[16] = {};
    for (std::size_t got = 0; got < sizeof bytes;) {
        const ssize_t r = ::getrandom(bytes + got, sizeof bytes - got, 0);
        // An interrupted call is tried again and a short read continues where it stopped; another
        // error ends the loop.
        if (r < 0 && errno != EINTR) break;
        if (r > 0) got += static_cast<std::size_t>(r);
    }
    static const char digits[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
        value_ += digits[b >> 4];
        value_ += digits[b & 15];
    }
}

std::string RunMark::entry() const {
    return std::string(name) + "=" + value_;
}

std::vector<pid_t> RunMark::left() const {
    std::vector<pid_t> still = processes();
    // At most 500 waits of 10 ms, about five seconds, with a fresh scan after each.
    for (int k = 0; k < 500 && !still.empty(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        still = processes();
    }
    return still;
}

ScopedRunMark::ScopedRunMark() {
    ::setenv(name, value().c_str(), 1);
}

// The variable is removed, not set back to an earlier value, so keep one such mark alive at a
// time.
ScopedRunMark::~ScopedRunMark() {
    ::unsetenv(name);
}

}  // namespace qv::process::testing
