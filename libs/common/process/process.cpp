/*
 * Runs one command to its end and hands back its captured output and exit code. `run` prepares
 * everything the child needs, forks a sentinel process that starts the program from a
 * `SentinelPlan`, and learns from a report pipe whether the start failed. It then loops over both
 * output pipes while watching for the sentinel's exit and the deadline. The sentinel is the only
 * direct child here: it is the one signalled and reaped, and its status gives the exit code.
 * Descriptors are held in `Fd`, so an early return closes them.
 */
#include "common/process/process.hpp"
#include "common/process/sentinel.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qv::process {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long output is still read once the run has ended, and how many processes a /proc scan holds.
constexpr auto drain_grace = std::chrono::milliseconds(250);
constexpr std::size_t scan_capacity = 65536;
// Output past this size gets a buffer of the whole limit at once: its pages are only committed as they
// are written, where doubling would hold the old and the new buffer together.
constexpr std::size_t reserve_at = std::size_t{1} << 20;

namespace {

// For display only: quotes and backslashes are escaped, so `a"b` becomes `"a\"b"`, but `$` and the
// like are not, so the text is no shell command.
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
    // Two owners would close the same number twice, the second time perhaps after it was given to
    // another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        // -1 makes a second reset harmless and is also how the read loop in `run` knows a stream
        // has ended.
        fd = -1;
    }
};

// Call it before anything else can change errno; in a return statement it is evaluated before the
// `Fd` destructors close anything.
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
        // An empty entry means the current folder: `/a::/b` tries `/a`, `.` and `/b` in turn.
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
        // An inherited entry that `env_set` replaces is left out here, so the name does not appear
        // twice once the new value is added below.
        bool drop = command.env_set.count(std::string(name)) > 0;
        for (const std::string& r : command.env_remove) drop = drop || name == r;
        if (!drop) out.emplace_back(entry);
    }
    for (const auto& [name, value] : command.env_set) {
        bool removed = false;
        // Removal wins: a name in both `env_set` and `env_remove` does not reach the child.
        for (const std::string& r : command.env_remove) removed = removed || name == r;
        if (!removed) out.push_back(name + "=" + value);
    }
    return out;
}

// -1 when the system has no such call; `reap` then sleeps between checks instead.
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
        // Checked before the time limit, so a child that has already exited is reaped even when
        // `until` has passed.
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return true;  // nothing left to wait for
        int ms = 5;
        if (until) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()).count();
            if (left <= 0) return false;
            ms = static_cast<int>(std::min<long long>(left, 50));
        }
        // A pidfd turns readable when the process exits, so without a limit the poll may block
        // indefinitely. Without a pidfd the child is checked every 5 ms, or with a limit after the
        // time left, at most 50 ms.
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, until ? ms : -1);
        } else {
            ::usleep(static_cast<useconds_t>(ms) * 1000);
        }
    }
}

// Asks the sentinel to end the run's whole tree (SIGTERM, a short grace, SIGKILL) and reaps it.
void end_run(pid_t pid, int pidfd) {
    ::kill(pid, SIGTERM);
    int status = 0;
    if (!reap(pid, pidfd, Clock::now() + std::chrono::seconds(5), status)) {
        ::kill(pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait needs no limit.
        reap(pid, pidfd, std::nullopt, status);
    }
}

// Reads the sentinel's report: the errno of a failed start, or none once the program runs.
std::optional<int> start_error(int fd) {
    int error = 0;
    std::size_t got = 0;
    while (got < sizeof error) {
        ssize_t r = ::read(fd, reinterpret_cast<char*>(&error) + got, sizeof error - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    // The pipe closed before a whole int arrived, which means no error was reported. This relies
    // on every write end being closed, the caller's own included.
    if (got < sizeof error) return std::nullopt;
    return error;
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
    // Counted from the call's beginning, so the time spent starting the child uses up part of the
    // limit.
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
    // These pointers, like those in `envp`, point into the strings, so `args` and `env` must not
    // change until the fork.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = child_environment(command);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int report_pipe[2];
    if (::pipe2(report_pipe, O_CLOEXEC) != 0) return fail(ProcessError{Failure::spawn, last_error()});
    Fd report_read(report_pipe[0]), report_write(report_pipe[1]);
    const std::string cwd = command.cwd.string();
    // Allocated before the fork: the caller may have other threads, and a child forked from such a
    // process cannot safely allocate memory.
    std::vector<pid_t> pids(scan_capacity), parents(scan_capacity);
    std::vector<unsigned char> marks(scan_capacity);
    detail::SentinelPlan plan;
    plan.program = program.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.cwd = cwd.empty() || command.cwd_fd >= 0 ? nullptr : cwd.c_str();
    plan.cwd_fd = command.cwd_fd;
    plan.stdout_fd = out_write.fd;
    plan.stderr_fd = err_write.fd;
    plan.report_fd = report_write.fd;
    plan.runner = ::getpid();
    plan.pids = pids.data();
    plan.parents = parents.data();
    plan.marks = marks.data();
    plan.capacity = scan_capacity;

    pid_t pid = ::_Fork();
    if (pid == 0) detail::run_sentinel(plan);
    if (pid < 0) return fail(ProcessError{Failure::spawn, last_error()});
    // The parent must drop its copies of the write ends, or its reads would never see the end of
    // the pipes.
    out_write.reset();
    err_write.reset();
    report_write.reset();
    Fd pidfd(open_pidfd(pid));
    if (std::optional<int> error = start_error(report_read.fd)) {
        int status = 0;
        // The failed sentinel is still a child and would stay a zombie if not reaped.
        reap(pid, pidfd.fd, std::nullopt, status);
        return fail(ProcessError{Failure::spawn, std::error_code(*error, std::generic_category())});
    }
    report_read.reset();

    Output output;
    bool exited = false;
    Clock::time_point drain_until;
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
        // Short even with no deadline, so that the sentinel's exit is noticed while a pipe stays
        // open but silent.
        int timeout_ms = 50;
        if (exited) {
            // The run's tree is gone; a pipe still open was handed outside it, so stop after a short grace.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(drain_until - Clock::now()).count();
            if (left <= 0) break;
            timeout_ms = static_cast<int>(std::min<long long>(left + 1, 50));
        } else if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                end_run(pid, pidfd.fd);
                return fail(ProcessError{Failure::timed_out, {}});
            }
            // The cast rounds down, so 12.7 ms left gives 12; the added one keeps the poll from
            // waking just before the deadline.
            timeout_ms = static_cast<int>(std::min<long long>(left + 1, 50));
        }
        int ready = ::poll(fds, static_cast<nfds_t>(n), timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::error_code ec = last_error();
            // Once reaped, the pid may belong to another process, so it must not be signalled.
            if (!exited) end_run(pid, pidfd.fd);
            return fail(ProcessError{Failure::wait, ec});
        }
        for (int k = 0; k < n; ++k) {
            if (fds[k].revents == 0) continue;
            ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
            if (got > 0) {
                std::string& sink = *sinks[which[k]];
                // With a limit of 1000, 900 bytes held and 300 read, room is 100: 100 are kept,
                // 200 dropped and `truncated` set. Reading goes on past the limit so the child
                // never blocks on a full pipe.
                std::size_t room = command.output_limit > sink.size() ? command.output_limit - sink.size() : 0;
                std::size_t keep = std::min(room, static_cast<std::size_t>(got));
                // As `keep` never exceeds the room left, the sink cannot outgrow the limit, and
                // this one reserve covers all later appends.
                if (sink.size() + keep > std::max(sink.capacity(), reserve_at)) sink.reserve(command.output_limit);
                sink.append(buffer, keep);
                if (keep < static_cast<std::size_t>(got)) output.truncated = true;
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // End of file or a lasting error finishes this stream; an interrupted read leaves
                // it open for the next round.
                sources[which[k]]->reset();
            }
        }
        // The sentinel exits once the program has and everything it started is ended.
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            // Set once, as `exited` stops further waits; more output does not extend the grace.
            drain_until = Clock::now() + drain_grace;
        }
    }
    // A program may close both streams and keep running, so the deadline still applies here.
    if (!exited && !reap(pid, pidfd.fd, deadline, status)) {
        end_run(pid, pidfd.fd);
        return fail(ProcessError{Failure::timed_out, {}});
    }
    output.exit_code = WIFEXITED(status) ? static_cast<std::int32_t>(WEXITSTATUS(status)) : -1;
    return output;
}

}  // namespace qv::process
