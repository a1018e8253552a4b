// The sentinel ends a run's whole tree, and the run must not be able to end it first: it runs as the
// learner's user and is the program's parent. Its first means is a PID namespace of the run's own, with a
// watcher as its pid 1: the run's processes cannot name anything outside it (a pid, a process group or a
// pidfd's target names only processes inside; kill(-1) reaches only them), cannot signal pid 1 (the kernel
// drops a signal from inside that the watcher has no handler for, SIGKILL and SIGSTOP included), and when
// the watcher exits the kernel kills whatever is left inside and reaps it before the watcher's own end is
// reported to the sentinel. A privileged runner gets a bare PID namespace; any other gets it inside a user
// namespace that maps its own uid and gid to themselves, so its processes keep their ids. The program
// starts in a session of its own, as kill(0) reaches the caller's process group even across namespaces.
// Before it starts the program, the watcher enters a mount namespace of the run's own, makes every mount
// in it private and mounts a proc of the PID namespace on /proc: the run's pids, /proc/self and
// /proc/<pid> agree, and /proc lists only the run's processes (the watcher as pid 1). Where the system
// refuses that (a /proc partly covered, as in some containers, keeps a user namespace from mounting proc),
// the run keeps the system's /proc, which also shows the sentinel. The sentinel and the watcher are not
// dumpable either way.
// Where neither namespace can be made (containers, systems that restrict user namespaces), the sentinel
// watches the tree from the same namespace, found by scanning /proc, and guard.cpp keeps the run's
// processes from reaching it.
// Known holes: a run as root keeps root's means over the outer system (it may write any process's
// /proc/<pid>/mem, or unmount its own /proc to see the system's); a process stuck in an uninterruptible
// sleep holds the namespace's end back, and the runner stops waiting for the sentinel after a few seconds;
// the sentinel killed from outside the run (by the runner once it stops waiting, or another process of the
// user) still ends the namespace through the watcher's parent-death signal, but its last processes may be
// reaped just after the run has returned.
#include "common/process/sentinel.hpp"
#include "common/process/guard.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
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

// Appends `text`, then returns the new end.
char* put_text(char* out, const char* text) {
    while (*text) *out++ = *text++;
    return out;
}

char* put_number(char* out, unsigned long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// "/proc/<pid>/<name>" into `out` (at least 32 bytes beyond the name).
void proc_path(pid_t pid, const char* name, char* out) {
    char* end = put_text(out, "/proc/");
    end = put_number(end, static_cast<unsigned long>(pid));
    *end++ = '/';
    end = put_text(end, name);
    *end = '\0';
}

void stat_path(pid_t pid, char* out) {
    proc_path(pid, "stat", out);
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

// Reads one int whole from a non-blocking descriptor whose writers have all gone.
bool read_int(int fd, int& value) {
    std::size_t got = 0;
    while (got < sizeof value) {
        ssize_t r = ::read(fd, reinterpret_cast<char*>(&value) + got, sizeof value - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// One byte from `fd`: 1, 0 at end of file, -1 on error.
int read_byte(int fd, char& c) {
    for (;;) {
        ssize_t r = ::read(fd, &c, 1);
        if (r < 0 && errno == EINTR) continue;
        return static_cast<int>(r);
    }
}

void write_byte(int fd, char c) {
    while (::write(fd, &c, 1) < 0 && errno == EINTR) {
    }
}

// Starts the program in a session of its own, so that no process of the run shares a process group
// with the sentinel or the watcher. `guard`, when not 0, is the sentinel to keep out of the run's reach.
[[noreturn]] void exec_child(const SentinelPlan& plan, pid_t guard) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    if (guard != 0) guard_sentinel(guard);
    if (plan.cwd && ::chdir(plan.cwd) != 0) {
        report(3, errno);
        ::_exit(127);
    }
    ::execve(plan.program, plan.argv, plan.envp);
    report(3, errno);
    ::_exit(127);
}

// The watcher's end: everything else in the namespace is killed, and the kernel kills and reaps whatever
// is left (a process forked meanwhile included) before this exit is reported to the sentinel.
[[noreturn]] void end_namespace() {
    ::kill(-1, SIGKILL);
    ::_exit(0);
}

// Gives the run a /proc of its PID namespace, in a mount namespace of its own whose mounts are all made
// private first, so that the proc mount cannot propagate to the system's /proc. Where a step is refused,
// the run keeps the /proc it sees (in a copy of the mount table once it has a namespace of its own).
void mount_own_proc() {
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
}

// What the sentinel tells the watcher through their pipe.
constexpr char go = 'g';    // the namespace is ready (its ids mapped): start the program
constexpr char stop = 's';  // the runner asked to stop, or the runner is gone

// Runs as pid 1 of the run's namespace; once told its ids are mapped, it gives the run its own /proc and
// starts the program. Asked to stop, it sends SIGTERM to every process inside, waits a short grace while
// any is left, then ends the namespace. Its stop requests come through `control` alone: a SIGTERM queued
// by a process inside is never taken for one. When the sentinel goes, `control` reads end of file and the
// namespace ends at once (and the parent-death signal kills the watcher anyway).
[[noreturn]] void run_watcher(const SentinelPlan& plan, int control, int status_out) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    char c = 0;
    if (read_byte(control, c) != 1 || c != go) ::_exit(127);
    mount_own_proc();
    // Not dumpable: the run's processes, the same user in the same user namespace, cannot trace it.
    ::prctl(PR_SET_DUMPABLE, 0);
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    ::sigprocmask(SIG_SETMASK, &chld, nullptr);
    const int chld_fd = ::signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
    const pid_t child = ::_Fork();
    if (child == 0) exec_child(plan, 0);
    if (child < 0) report(3, errno);
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    ::close(3);
    if (child < 0) ::_exit(127);

    for (;;) {
        pollfd fds[2] = {{control, POLLIN, 0}, {chld_fd, POLLIN, 0}};
        // Without a signalfd, ended children are looked for every few milliseconds.
        if (::poll(fds, chld_fd >= 0 ? 2 : 1, chld_fd >= 0 ? -1 : 10) < 0 && errno != EINTR) end_namespace();
        signalfd_siginfo drained[8];
        while (chld_fd >= 0 && ::read(chld_fd, drained, sizeof drained) > 0) {
        }
        for (;;) {
            int s = 0;
            const pid_t r = ::waitpid(-1, &s, WNOHANG);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            if (r == child) {
                report(status_out, s);
                end_namespace();
            }
        }
        if (fds[0].revents == 0) continue;
        const int got = read_byte(control, c);
        if (got == 1 && c != stop) continue;
        if (got == 1) {
            ::kill(-1, SIGTERM);
            const long until = now_ms() + grace_ms;
            while (reap_ended()) {
                const long left = until - now_ms();
                if (left <= 0) break;
                wait_chld(chld, left < 20 ? left : 20);
            }
        }
        end_namespace();
    }
}

// Writes `text` whole to `path`.
bool write_file(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t len = 0;
    while (text[len]) ++len;
    const ssize_t w = ::write(fd, text, len);
    ::close(fd);
    return w == static_cast<ssize_t>(len);
}

// Maps ids into the watcher's new user namespace: every id to itself for the superuser, who keeps
// its rights over every file; else the user's own uid and gid to themselves (as an unprivileged writer
// may), with setgroups refused as the kernel asks for that.
bool map_ids(pid_t watcher) {
    char path[48];
    char line[64];
    const unsigned long uid = ::geteuid();
    const unsigned long gid = ::getegid();
    const char* all = "0 0 4294967295\n";
    const auto single = [&](unsigned long id) {
        char* end = put_number(line, id);
        *end++ = ' ';
        end = put_number(end, id);
        end = put_text(end, " 1\n");
        *end = '\0';
        return line;
    };
    proc_path(watcher, "uid_map", path);
    if (!(uid == 0 && write_file(path, all)) && !write_file(path, single(uid))) return false;
    proc_path(watcher, "gid_map", path);
    if (uid == 0 && write_file(path, all)) return true;
    char groups[48];
    proc_path(watcher, "setgroups", groups);
    return write_file(groups, "deny") && write_file(path, single(gid));
}

pid_t clone_watcher(unsigned long flags) {
    // A fork into new namespaces: no new stack, the child goes on from here in its copy of this one.
    return static_cast<pid_t>(::syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

// Relays between the runner and the watcher of a namespace the run is in, and ends with the child's
// status, which the watcher passed on (pid 1 cannot end itself by a signal).
[[noreturn]] void relay(pid_t watcher, int control, int status_in, const sigset_t& waited) {
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    ::close(3);
    write_byte(control, go);
    bool stopped = false;
    for (bool ended = false; !ended;) {
        const int sig = ::sigwaitinfo(&waited, nullptr);
        if (sig == SIGTERM && !stopped) {
            stopped = true;
            write_byte(control, stop);
        }
        for (;;) {
            int s = 0;
            const pid_t r = ::waitpid(-1, &s, WNOHANG);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            if (r == watcher) ended = true;
        }
    }
    if (stopped) ::_exit(128 + SIGTERM);
    int status = 0;
    if (read_int(status_in, status) && WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    ::kill(::getpid(), SIGKILL);
    ::_exit(128 + SIGKILL);
}

// Starts the watcher of a namespace of the run's own: a bare PID namespace when privileged, else one in
// a user namespace of the user's own ids. The watcher's pid, or -1 when no namespace could be made.
pid_t start_watcher(const SentinelPlan& plan, const int (&control)[2], const int (&status)[2]) {
    bool user_namespace = false;
    pid_t watcher = clone_watcher(CLONE_NEWPID);
    if (watcher < 0) {
        // The ids are mapped through the watcher's /proc files, which are the user's only while it is
        // dumpable (a runner that changed its ids is not): so it is until it starts the program.
        user_namespace = true;
        ::prctl(PR_SET_DUMPABLE, 1);
        watcher = clone_watcher(CLONE_NEWUSER | CLONE_NEWPID);
        if (watcher != 0) ::prctl(PR_SET_DUMPABLE, 0);
    }
    if (watcher == 0) {
        ::close(control[1]);
        ::close(status[0]);
        run_watcher(plan, control[0], status[1]);
    }
    if (watcher < 0) return -1;
    if (user_namespace && !map_ids(watcher)) {
        ::kill(watcher, SIGKILL);
        while (::waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return watcher;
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
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, nullptr);  // a write to a watcher that is gone fails, no more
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
    int control[2], status[2];
    if (::pipe2(control, O_CLOEXEC) == 0) {
        if (::pipe2(status, O_CLOEXEC) == 0) {
            ::fcntl(status[0], F_SETFL, O_NONBLOCK);
            const pid_t watcher = start_watcher(plan, control, status);
            if (watcher > 0) {
                ::close(control[0]);
                ::close(status[1]);
                // Not dumpable from here on (the watcher's ids are mapped): nothing of the user's traces it.
                ::prctl(PR_SET_DUMPABLE, 0);
                relay(watcher, control[1], status[0], waited);
            }
            ::close(status[0]);
            ::close(status[1]);
        }
        ::close(control[0]);
        ::close(control[1]);
    }

    // No namespace: the sentinel shares the run's, out of its reach (guard.cpp), and ends the tree itself.
    ::prctl(PR_SET_DUMPABLE, 0);
    const pid_t self = ::getpid();
    pid_t child = ::_Fork();
    if (child == 0) exec_child(plan, self);
    if (child < 0) report(3, errno);
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    ::close(3);
    if (child < 0) ::_exit(127);

    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    int child_status = 0;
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
                child_status = s;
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
    if (WIFEXITED(child_status)) ::_exit(WEXITSTATUS(child_status));
    ::kill(::getpid(), SIGKILL);
    ::_exit(128 + SIGKILL);
}

}  // namespace qv::process::detail
