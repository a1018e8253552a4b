#include "common/process/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qv::process {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A descriptor closed when it goes out of scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// The program as given when it names a folder part, else the first executable match on PATH.
fs::path resolve_program(const fs::path& program) {
    const std::string& text = program.native();
    if (text.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    if (!path) return program;
    std::string list = path;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = list.find(':', start);
        std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return program;
}

std::vector<std::string> child_environment(const Command& command) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        bool drop = command.env_set.count(std::string(name)) > 0;
        for (const std::string& r : command.env_remove) drop = drop || name == r;
        if (!drop) out.emplace_back(entry);
    }
    for (const auto& [name, value] : command.env_set) {
        bool removed = false;
        for (const std::string& r : command.env_remove) removed = removed || name == r;
        if (!removed) out.push_back(name + "=" + value);
    }
    return out;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    return -1;
#endif
}

// Waits for the child to exit, up to `until` (none: no limit). True when it was reaped.
bool reap(pid_t pid, int pidfd, std::optional<Clock::time_point> until, int& status) {
    for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return true;  // nothing left to wait for
        int ms = 5;
        if (until) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()).count();
            if (left <= 0) return false;
            ms = static_cast<int>(std::min<long long>(left, 50));
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, until ? ms : -1);
        } else {
            ::usleep(static_cast<useconds_t>(ms) * 1000);
        }
    }
}

// Ends every process of the child's group: SIGTERM, a short grace, then SIGKILL; reaps the child.
void end_group(pid_t pid, int pidfd) {
    ::kill(-pid, SIGTERM);
    int status = 0;
    bool reaped = reap(pid, pidfd, Clock::now() + std::chrono::milliseconds(300), status);
    ::kill(-pid, SIGKILL);
    if (!reaped) reap(pid, pidfd, std::nullopt, status);
}

}  // namespace

std::string Command::debug_string() const {
    std::string out = quoted(program.string());
    for (const std::string& a : args) out += " " + quoted(a);
    return out;
}

Result<Output, ProcessError> run(const Command& command, std::optional<std::chrono::nanoseconds> limit) {
    const auto start = Clock::now();
    std::optional<Clock::time_point> deadline;
    if (limit) deadline = start + std::chrono::duration_cast<Clock::duration>(*limit);

    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(ProcessError{Failure::spawn, last_error()});
    Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(ProcessError{Failure::spawn, last_error()});
    Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

    const fs::path program = resolve_program(command.program);
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = child_environment(command);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    ::posix_spawn_file_actions_adddup2(&actions, out_write.fd, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, err_write.fd, STDERR_FILENO);
    if (!command.cwd.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, command.cwd.c_str());
    // Its own process group, so a time-out can end everything it started; default signal handling.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setpgroup(&attr, 0);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(ProcessError{Failure::spawn, std::error_code(rc, std::generic_category())});
    out_write.reset();
    err_write.reset();
    Fd pidfd(open_pidfd(pid));

    Output output;
    bool exited = false;
    int status = 0;
    std::string* sinks[2] = {&output.stdout_bytes, &output.stderr_bytes};
    Fd* sources[2] = {&out_read, &err_read};
    char buffer[65536];
    while (out_read.fd >= 0 || err_read.fd >= 0) {
        pollfd fds[2];
        int n = 0;
        int which[2];
        for (int k = 0; k < 2; ++k) {
            if (sources[k]->fd >= 0) {
                fds[n] = {sources[k]->fd, POLLIN, 0};
                which[n++] = k;
            }
        }
        int timeout_ms = 50;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                end_group(pid, pidfd.fd);
                return fail(ProcessError{Failure::timed_out, {}});
            }
            timeout_ms = static_cast<int>(std::min<long long>(left + 1, 50));
        }
        int ready = ::poll(fds, static_cast<nfds_t>(n), timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::error_code ec = last_error();
            end_group(pid, pidfd.fd);
            return fail(ProcessError{Failure::wait, ec});
        }
        for (int k = 0; k < n; ++k) {
            if (fds[k].revents == 0) continue;
            ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
            if (got > 0) {
                std::string& sink = *sinks[which[k]];
                std::size_t room = command.output_limit > sink.size() ? command.output_limit - sink.size() : 0;
                std::size_t keep = std::min(room, static_cast<std::size_t>(got));
                sink.append(buffer, keep);
                if (keep < static_cast<std::size_t>(got)) output.truncated = true;
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                sources[which[k]]->reset();
            }
        }
        // Once the child itself has exited, whatever it left running in its group is ended, so a
        // background process holding a pipe open cannot keep the wait going.
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            ::kill(-pid, SIGKILL);
        }
    }
    if (!exited) {
        if (!reap(pid, pidfd.fd, deadline, status)) {
            end_group(pid, pidfd.fd);
            return fail(ProcessError{Failure::timed_out, {}});
        }
        ::kill(-pid, SIGKILL);
    }
    output.exit_code = WIFEXITED(status) ? static_cast<std::int32_t>(WEXITSTATUS(status)) : -1;
    return output;
}

}  // namespace qv::process
