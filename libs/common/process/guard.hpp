// What keeps a run's processes from reaching the sentinel when the run cannot have a PID namespace of
// its own (see guard.cpp for what it refuses and why).
#pragma once

#include <sys/types.h>

namespace qv::process::detail {

// Called in the child just before it starts the program; inherited by everything the program starts and
// never lifted. Sets no_new_privs, then refuses every call that could signal `sentinel` (or stop it by its
// limits), and where the kernel has it, confines signals and ptrace to the run's own processes. What cannot
// be installed is left out: the run then goes on with what could. Only async-signal-safe calls are made.
void guard_sentinel(pid_t sentinel);

}  // namespace qv::process::detail
