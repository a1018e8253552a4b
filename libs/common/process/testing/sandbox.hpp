// For tests of the runner: namespaces of a test's own to contain what a run does, what this system lets a
// run have, and seccomp filters that make a system refuse what a run would use.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <sys/types.h>

namespace qv::process::testing {

// Waits for a child: its exit code, 100 + its signal, or 99 when it cannot be waited for.
int exit_code_of(pid_t pid);

// Runs `body` as the second process of fresh PID and mount namespaces with a /proc of their own (in a user
// namespace mapping this user's own ids, unless it is the superuser), so that a kill(-1) gone wrong reaches
// no process outside them. The exit code of `body`, or 100 + its signal; 90 to 93 when the sandbox could
// not be made. Call it in a process of its own with a single thread.
int sandboxed(const std::function<int()>& body);
bool sandbox_available();

// Whether this process may make a PID namespace, bare or in a user namespace of its own.
bool can_make_namespace();

// Why a run started by this process could not have a /proc of its own PID namespace (the steps the runner
// takes, tried in a child), or empty when it can.
std::string own_proc_refusal();

// Whether every folder from `path` up may be entered by any user (an ordinary user may reach it).
bool reachable_by_all(std::filesystem::path path);

// Whether this kernel's Landlock may confine signals to a domain.
bool landlock_scopes_signals();

// Makes every namespace out of reach of this process and what it starts, as in a container that refuses
// them; with `landlock` false, Landlock as well, as on an older kernel. False when the filter was refused.
bool refuse_namespaces(bool landlock);

// Refuses every mount call that would make a mount private, to this process and what it starts.
bool refuse_private_mounts();

}  // namespace qv::process::testing
