// Without a PID namespace the sentinel shares one with the run, as the same user: anything the run starts
// could kill it and live on, re-parented to init. Three layers keep it out of reach:
//  - the sentinel is not dumpable (set in sentinel.cpp), so the same user cannot ptrace it, open its
//    /proc/<pid>/mem or write its oom_score_adj; the child is in a session of its own, so no process of
//    the run can join the sentinel's group (setpgid stays within a session);
//  - a seccomp filter, the one way to look at a signal's target before the kernel acts: it refuses kill,
//    tkill, tgkill, rt_sigqueueinfo and rt_tgsigqueueinfo aimed at the sentinel, kill(-1) and the
//    sentinel's group, pidfd_open of the sentinel and every pidfd_send_signal (a pidfd may be a
//    /proc/<pid> folder opened by path), prlimit64, ptrace and process_vm_* on the sentinel, the signal
//    owners that could name it (fcntl F_SETOWN to ±sentinel, F_SETOWN_EX, the FIOSETOWN and SIOCSPGRP
//    ioctls), and io_uring_setup (its requests pass no filter). Pids are compared on their low 32 bits,
//    which is all the kernel reads of a pid_t argument. A foreign audit architecture (32-bit calls on a
//    64-bit kernel) and x32 numbers are refused whole, as their numbers mean other calls;
//  - where the kernel has Landlock's signal scope (ABI 6), the run's processes can signal and ptrace only
//    each other: the program, its other children and anything else of the user stay out of reach too,
//    which pid comparisons cannot give.
// Known holes, with the seccomp layer alone: a process of the run can still signal other processes of the
// same user by their pid (the program itself included; its death ends the run through the sentinel's
// parent-death signal); a run as root keeps root's other means (writing /proc/<pid>/mem of the sentinel,
// for one) unless Landlock is there.
#include "common/process/guard.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif
#ifndef SYS_io_uring_setup
#define SYS_io_uring_setup 425
#endif
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#endif
#ifndef SYS_landlock_restrict_self
#define SYS_landlock_restrict_self 446
#endif

namespace qv::process::detail {

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t native_arch = 0;  // no filter where the call numbers are not known here
#endif

constexpr std::uint32_t deny = SECCOMP_RET_ERRNO | EPERM;
constexpr std::uint32_t allow = SECCOMP_RET_ALLOW;
// Jump targets of a rule's body, set once the rule's two returns are placed.
constexpr unsigned char to_deny = 255;
constexpr unsigned char to_allow = 254;

std::uint32_t arg_low(int i) {
    const auto base = static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(i));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return base + 4;
#else
    return base;
#endif
}

struct Filter {
    static constexpr unsigned capacity = 160;
    sock_filter code[capacity];
    unsigned n = 0;
    bool full = false;
    unsigned head = 0;

    void put(unsigned short op, std::uint32_t k, unsigned char jt = 0, unsigned char jf = 0) {
        if (n == capacity) {
            full = true;
            return;
        }
        code[n++] = sock_filter{op, jt, jf, k};
    }
    void load(std::uint32_t offset) { put(BPF_LD | BPF_W | BPF_ABS, offset); }
    void deny_if(std::uint32_t value) { put(BPF_JMP | BPF_JEQ | BPF_K, value, to_deny, 0); }

    // A rule: its body runs for call `nr` only and ends in allow (or deny through `to_deny`).
    void begin(long nr) {
        load(offsetof(seccomp_data, nr));
        head = n;
        put(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 0);
    }
    void end() {
        const unsigned allowed = n;
        put(BPF_RET | BPF_K, allow);
        const unsigned denied = n;
        put(BPF_RET | BPF_K, deny);
        if (full) return;
        for (unsigned i = head + 1; i < allowed; ++i) {
            for (unsigned char* j : {&code[i].jt, &code[i].jf}) {
                if (*j == to_deny) *j = static_cast<unsigned char>(denied - i - 1);
                if (*j == to_allow) *j = static_cast<unsigned char>(allowed - i - 1);
            }
        }
        code[head].jf = static_cast<unsigned char>(n - head - 1);
    }
    // Refuses call `nr` when one of its pid arguments names the sentinel.
    void pid_args(long nr, std::uint32_t sentinel, int first, int second = -1) {
        begin(nr);
        for (int a : {first, second}) {
            if (a < 0) continue;
            load(arg_low(a));
            deny_if(sentinel);
        }
        end();
    }
    void always(long nr) {
        begin(nr);
        put(BPF_JMP | BPF_JA, 1);  // over end()'s allow, onto its deny
        end();
    }
};

bool install_filter(pid_t sentinel) {
    if (native_arch == 0) return false;
    const auto self = static_cast<std::uint32_t>(sentinel);
    const std::uint32_t group = static_cast<std::uint32_t>(-sentinel);
    Filter f;
    f.load(offsetof(seccomp_data, arch));
    f.put(BPF_JMP | BPF_JEQ | BPF_K, native_arch, 1, 0);
    f.put(BPF_RET | BPF_K, deny);
#if defined(__x86_64__)
    f.load(offsetof(seccomp_data, nr));
    f.put(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1);  // __X32_SYSCALL_BIT
    f.put(BPF_RET | BPF_K, deny);
#endif
    f.begin(SYS_kill);
    f.load(arg_low(0));
    f.deny_if(self);
    f.deny_if(group);
    f.deny_if(0xffffffffu);
    f.end();
    f.pid_args(SYS_tkill, self, 0);
    f.pid_args(SYS_tgkill, self, 0, 1);
    f.pid_args(SYS_rt_sigqueueinfo, self, 0);
    f.pid_args(SYS_rt_tgsigqueueinfo, self, 0, 1);
    f.pid_args(SYS_pidfd_open, self, 0);
    f.pid_args(SYS_prlimit64, self, 0);
    f.pid_args(SYS_ptrace, self, 1);
    f.pid_args(SYS_process_vm_readv, self, 0);
    f.pid_args(SYS_process_vm_writev, self, 0);
    f.begin(SYS_fcntl);
    f.load(arg_low(1));
    f.deny_if(F_SETOWN_EX);
    f.put(BPF_JMP | BPF_JEQ | BPF_K, F_SETOWN, 0, to_allow);
    f.load(arg_low(2));
    f.deny_if(self);
    f.deny_if(group);
    f.end();
    f.begin(SYS_ioctl);
    f.load(arg_low(1));
    f.deny_if(FIOSETOWN);
    f.deny_if(SIOCSPGRP);
    f.end();
    f.always(SYS_pidfd_send_signal);
    f.always(SYS_io_uring_setup);
    f.put(BPF_RET | BPF_K, allow);
    if (f.full) return false;
    sock_fprog prog{static_cast<unsigned short>(f.n), f.code};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Landlock's ruleset attributes as of its sixth version (older headers lack `scoped`).
struct RulesetAttr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
    std::uint64_t scoped;
};
constexpr std::uint64_t scope_signal = 1u << 1;
constexpr unsigned ruleset_version = 1u << 0;

void scope_signals() {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, ruleset_version);
    if (abi < 6) return;
    const RulesetAttr attr{0, 0, scope_signal};
    const int fd = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (fd < 0) return;
    ::syscall(SYS_landlock_restrict_self, fd, 0);
    ::close(fd);
}

}  // namespace

void guard_sentinel(pid_t sentinel) {
    // Both layers need no_new_privs when not privileged; it also keeps set-user-ID programs from lifting
    // a process of the run out of the user's reach.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
    scope_signals();
    install_filter(sentinel);
}

}  // namespace qv::process::detail
