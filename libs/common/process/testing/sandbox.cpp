/*
 * Builds namespaces and seccomp filters with direct Linux calls and passes failures between
 * processes as exit codes. The probes do their unsharing in a forked child, so the caller keeps
 * its own namespaces, and turn the child's exit code into an answer. Filters are lists of
 * instructions with one shared rule: a block that lets a call go on leaves the call's number in
 * the accumulator for the next block. install_filter adds the frame around the blocks; an
 * installed filter cannot be taken off again.
 */
#include "common/process/testing/sandbox.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::process::testing {
namespace {

bool write_whole(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    // The stream buffers, so the kernel may judge the text only at the close; the state is read
    // after it.
    out.close();
    return static_cast<bool>(out);
}

// Maps this user's own uid and gid to themselves in the user namespace this process just entered.
bool map_own_ids(uid_t uid, gid_t gid) {
    // The order matters: without privilege the kernel refuses gid_map until setgroups has been
    // denied. Each map line reads inside id, outside id, count.
    return write_whole("/proc/self/setgroups", "deny") &&
           write_whole("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
           write_whole("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

#if defined(__x86_64__)
constexpr std::uint32_t audit_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t audit_arch = AUDIT_ARCH_AARCH64;
#endif

// Installs `body` after a check of the architecture (any other is let through), ending in "allow".
bool install_filter(std::vector<sock_filter> body) {
#if defined(__x86_64__) || defined(__aarch64__)
    // The native architecture jumps over the first allow; another one is let through, as its call
    // numbers mean other calls. The last load gives the body the call's number.
    std::vector<sock_filter> f = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, audit_arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog prog{static_cast<unsigned short>(f.size()), f.data()};
    // An unprivileged process may install a filter only after it has set no_new_privs, so that
    // call comes first.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
#else
    (void)body;
    return false;
#endif
}

// With the call's number loaded: `nr` whose argument `arg` (its low 32 bits) has any of `bits` set fails
// with EPERM; the number is loaded again for what follows.
void refuse_with_bits(std::vector<sock_filter>& f, long nr, int arg, std::uint32_t bits) {
    // A different number jumps over four instructions, past the reload, with the accumulator
    // untouched. On a match the argument replaces the number: a set bit falls through to EPERM,
    // otherwise that return is skipped and the number is loaded back.
    for (sock_filter insn : std::initializer_list<sock_filter>{
             BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 4),
             BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                      static_cast<std::uint32_t>(offsetof(seccomp_data, args) + arg * sizeof(std::uint64_t))),
             BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, 0, 1), BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
             BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))})
        f.push_back(insn);
}

}  // namespace

int exit_code_of(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 99;
    }
    // A child ended by SIGKILL (9) gives 109, so exit codes of 100 and more are best left unused
    // by children.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

int sandboxed(const std::function<int()>& body) {
    // The ids are read before unshare, because in a new user namespace they show as the overflow
    // id until they are mapped.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER)) != 0) return 90;
    if (uid != 0 && !map_own_ids(uid, gid)) return 91;
    // Unsharing the PID namespace does not move the caller; its next child becomes pid 1 there.
    // When that child exits, the kernel kills whatever is left in the namespace.
    const pid_t init = ::fork();
    if (init == 0) {
        // Mounts are made private first, so the new /proc does not spread to the mount namespace
        // outside.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            ::_exit(92);
        // The body runs as a second process because the kernel shields pid 1 from signals it has
        // no handler for, when they come from inside the namespace. If this fork fails, the wait
        // finds no child and gives 99.
        const pid_t second = ::fork();
        if (second == 0) ::_exit(body());
        ::_exit(exit_code_of(second));
    }
    return init < 0 ? 93 : exit_code_of(init);
}

bool sandbox_available() {
    const pid_t p = ::fork();
    // Done in a child because sandboxed() changes the namespaces of the process that calls it.
    if (p == 0) ::_exit(sandboxed([] { return 0; }));
    return exit_code_of(p) == 0;
}

bool can_make_namespace() {
    const pid_t p = ::fork();
    if (p == 0) ::_exit(::unshare(CLONE_NEWPID) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 ? 0 : 1);
    return exit_code_of(p) == 0;
}

std::string own_proc_refusal() {
    // The child's exit code names the step refused, errno added.
    const pid_t p = ::fork();
    if (p == 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        // Its own /proc files are the user's only while it is dumpable (one that changed its ids is not).
        ::prctl(PR_SET_DUMPABLE, 1);
        // The bare PID namespace is tried first; ids are mapped only when the user namespace was
        // needed.
        if (::unshare(CLONE_NEWPID) != 0 && (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0 || !map_own_ids(uid, gid)))
            ::_exit(1);
        const pid_t first = ::fork();
        if (first == 0) {
            // The bases 10, 100 and 200 tell the steps apart: a proc mount refused with EPERM (1)
            // exits with 201, and 201 - 200 gives the errno back below.
            if (::unshare(CLONE_NEWNS) != 0) ::_exit(10 + errno);
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(100 + errno);
            if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) ::_exit(200 + errno);
            ::_exit(0);
        }
        ::_exit(first < 0 ? 2 : exit_code_of(first));
    }
    const int code = exit_code_of(p);
    if (code == 0) return "";
    // Codes 1 and 2: no namespace could be made, or the first process in it could not be forked.
    if (code < 10) return "the system gives this process no PID namespace for a run";
    const auto because = [&](const char* what, int base) {
        return std::string(what) + ": " + std::strerror(code - base);
    };
    if (code < 100) return because("the system gives a run no mount namespace of its own", 10);
    if (code < 200) return because("the mounts of a run's own mount namespace cannot be made private", 100);
    return because(
        "the system refuses a proc mount in a run's namespace (a /proc partly covered, as in some "
        "containers, or an older kernel)",
        200);
}

bool landlock_scopes_signals() {
    // A kernel without Landlock returns -1, which fails the comparison as well.
    return ::syscall(444 /* landlock_create_ruleset */, nullptr, 0, 1 /* its version */) >= 6;
}

bool refuse_namespaces(bool landlock) {
    constexpr std::uint32_t namespaces =
        CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWCGROUP;
    std::vector<sock_filter> f;
    const auto refuse = [&](long nr, int error) {
        // A match falls through to the error; another number skips it and reaches the next block
        // unchanged.
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error)));
    };
    refuse(SYS_unshare, EPERM);
    refuse(SYS_setns, EPERM);
    refuse(435 /* clone3, whose flags a filter cannot read: callers fall back to clone */, ENOSYS);
    if (!landlock) {
        refuse(444 /* landlock_create_ruleset */, ENOSYS);
        refuse(446 /* landlock_restrict_self */, ENOSYS);
    }
    // The flags are the first argument of clone on both supported architectures. A plain fork or
    // thread start sets none of these bits and passes.
    refuse_with_bits(f, SYS_clone, 0, namespaces);
    return install_filter(std::move(f));
}

bool refuse_private_mounts() {
    std::vector<sock_filter> f;
    // The flags are the fourth argument of mount, index 3. One matching bit is enough, so MS_REC |
    // MS_PRIVATE is refused too.
    refuse_with_bits(f, SYS_mount, 3, MS_PRIVATE);
    return install_filter(std::move(f));
}

bool reachable_by_all(std::filesystem::path path) {
    // For "/a/b" this checks "/a/b", "/a" and "/". The root is its own parent, hence the break; a
    // relative path ends when it becomes empty. The path itself needs the execute bit for others
    // too.
    for (; !path.empty(); path = path.parent_path()) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        if (path == path.root_path()) break;
    }
    return true;
}

}  // namespace qv::process::testing
