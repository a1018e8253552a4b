// The process that stands between the runner and a child: it puts the run in a PID namespace of its own
// where it may (ended whole with its pid 1), else makes itself the subreaper of everything the child
// starts, so nothing escapes by changing its process group or session; it ends that whole tree when the
// child exits or the runner asks it to stop (SIGTERM), and the run's processes cannot end it first.
#pragma once

#include <sys/types.h>
#include <cstddef>

namespace qv::process::detail {

struct SentinelPlan {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* cwd = nullptr;  // null: stay where we are
    int cwd_fd = -1;            // when not -1, the folder to start in, taken before `cwd`
    int stdout_fd = -1;
    int stderr_fd = -1;
    // Written with the errno when the child cannot be started; closed on a successful exec.
    int report_fd = -1;
    pid_t runner = 0;
    // Scratch for scanning /proc, allocated before the fork: nothing is allocated after it.
    pid_t* pids = nullptr;
    pid_t* parents = nullptr;
    unsigned char* marks = nullptr;
    std::size_t capacity = 0;
};

// Runs in the forked sentinel and never returns. It exits with the child's exit code, or ends itself by
// SIGKILL when the child was ended by a signal. Only async-signal-safe calls are made.
[[noreturn]] void run_sentinel(const SentinelPlan& plan);

}  // namespace qv::process::detail
