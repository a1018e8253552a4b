#include "common/process/sentinel.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::process::detail {

namespace {

constexpr long grace_ms = 300;

struct Dirent64 {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// "/proc/<pid>/stat" into `out` (at least 32 bytes).
void stat_path(pid_t pid, char* out) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
    } while (pid > 0);
    const char head[] = "/proc/";
    int k = 0;
    for (const char* h = head; *h; ++h) out[k++] = *h;
    while (n > 0) out[k++] = digits[--n];
    const char tail[] = "/stat";
    for (const char* t = tail; *t; ++t) out[k++] = *t;
    out[k] = '\0';
}

// The parent of a process, or -1 when it cannot be read.
pid_t parent_of(pid_t pid) {
    char path[32];
    stat_path(pid, path);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[512];
    ssize_t got = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (got <= 0) return -1;
    // "pid (name) state ppid ...": the name may hold anything, so look for its last ')'.
    ssize_t close = -1;
    for (ssize_t i = 0; i < got; ++i)
        if (buf[i] == ')') close = i;
    if (close < 0) return -1;
    ssize_t i = close + 1;
    while (i < got && buf[i] == ' ') ++i;
    while (i < got && buf[i] != ' ') ++i;  // state
    while (i < got && buf[i] == ' ') ++i;
    pid_t ppid = 0;
    bool any = false;
    for (; i < got && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        ppid = ppid * 10 + (buf[i] - '0');
        any = true;
    }
    return any ? ppid : -1;
}

// Sends `sig` to every descendant of this process found in /proc.
void signal_tree(const SentinelPlan& plan, int sig) {
    const pid_t self = ::getpid();
    std::size_t n = 0;
    int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        alignas(8) char buf[8192];
        for (;;) {
            long got = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
            if (got <= 0) break;
            for (long off = 0; off < got;) {
                const auto* d = reinterpret_cast<const Dirent64*>(buf + off);
                off += d->reclen;
                pid_t pid = 0;
                bool number = d->name[0] != '\0';
                for (const char* c = d->name; *c && number; ++c) {
                    number = *c >= '0' && *c <= '9';
                    pid = pid * 10 + (*c - '0');
                }
                if (!number || pid == self || n == plan.capacity) continue;
                pid_t parent = parent_of(pid);
                if (parent <= 0) continue;
                plan.pids[n] = pid;
                plan.parents[n] = parent;
                plan.marks[n] = parent == self ? 1 : 0;
                ++n;
            }
        }
        ::close(dir);
    }
    // Spread the mark from this process's children down the tree.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (plan.marks[i]) continue;
            for (std::size_t j = 0; j < n; ++j) {
                if (plan.marks[j] && plan.pids[j] == plan.parents[i]) {
                    plan.marks[i] = 1;
                    changed = true;
                    break;
                }
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (plan.marks[i]) ::kill(plan.pids[i], sig);
}

// Reaps every child that has ended. False once there are no children left.
bool reap_ended() {
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(-1, &status, WNOHANG);
        if (r > 0) continue;
        if (r < 0 && errno == EINTR) continue;
        return r == 0;
    }
}

long now_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void wait_chld(const sigset_t& chld, long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000};
    ::sigtimedwait(&chld, nullptr, &t);
}

// Kills and reaps every descendant; orphans come to us as the subreaper, so this ends when none is left.
void kill_tree(const SentinelPlan& plan, const sigset_t& chld) {
    for (;;) {
        signal_tree(plan, SIGKILL);
        if (!reap_ended()) return;
        wait_chld(chld, 10);
    }
}

void report(int fd, int error) {
    const char* p = reinterpret_cast<const char*>(&error);
    std::size_t left = sizeof error;
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

[[noreturn]] void exec_child(const SentinelPlan& plan) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (plan.cwd && ::chdir(plan.cwd) != 0) {
        report(3, errno);
        ::_exit(127);
    }
    ::execve(plan.program, plan.argv, plan.envp);
    report(3, errno);
    ::_exit(127);
}

}  // namespace

void run_sentinel(const SentinelPlan& plan) {
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGTERM);
    sigaddset(&waited, SIGCHLD);
    ::sigprocmask(SIG_SETMASK, &waited, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &dfl, nullptr);
    ::sigaction(SIGCHLD, &dfl, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::setpgid(0, 0);

    // The folder given by descriptor is entered before the descriptors are closed; the child inherits it.
    if (plan.cwd_fd >= 0 && ::fchdir(plan.cwd_fd) != 0) {
        report(plan.report_fd, errno);
        ::_exit(127);
    }
    // The child's streams on 1 and 2, the report pipe on 3 (closed at exec), nothing else kept.
    int out = ::fcntl(plan.stdout_fd, F_DUPFD, 3);
    int err = ::fcntl(plan.stderr_fd, F_DUPFD, 3);
    int rep = ::fcntl(plan.report_fd, F_DUPFD, 3);
    if (out < 0 || err < 0 || rep < 0) {
        if (rep >= 0) report(rep, errno);
        ::_exit(127);
    }
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::dup2(rep, 3);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
#endif
        for (int fd = 4; fd < 65536; ++fd) ::close(fd);

    if (::getppid() != plan.runner) ::_exit(127);
    pid_t child = ::_Fork();
    if (child == 0) exec_child(plan);
    if (child < 0) report(3, errno);
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    ::close(3);
    if (child < 0) ::_exit(127);

    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    int status = 0;
    bool ended = false;
    bool stopped = false;
    while (!ended && !stopped) {
        int sig = ::sigwaitinfo(&waited, nullptr);
        if (sig == SIGTERM) {
            stopped = true;
            break;
        }
        for (;;) {
            int s = 0;
            pid_t r = ::waitpid(-1, &s, WNOHANG);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            if (r == child) {
                status = s;
                ended = true;
            }
        }
    }
    if (stopped) {
        // Asked to stop: SIGTERM to the whole tree, a short grace, then SIGKILL to what is left.
        signal_tree(plan, SIGTERM);
        const long until = now_ms() + grace_ms;
        while (reap_ended()) {
            long left = until - now_ms();
            if (left <= 0) break;
            wait_chld(chld, left < 20 ? left : 20);
        }
    }
    kill_tree(plan, chld);
    if (stopped) ::_exit(128 + SIGTERM);
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    ::kill(::getpid(), SIGKILL);
    ::_exit(128 + SIGKILL);
}

}  // namespace qv::process::detail
