// For tests: a run's processes found from outside it, whatever pids they see for themselves (in a PID
// namespace of the run's own they are not the pids this process sees).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace qv::process::testing {

// The processes, by their pids as this process sees them, whose environment (as each was started) holds
// `entry` ("NAME=value") exactly. One whose environment this user may not read, or that has ended (a
// zombie's is gone), is not listed.
std::vector<pid_t> processes_with(std::string_view entry);

// A value no other run carries, for the environment of a run: what the run starts inherits it, so its
// processes are found while they run and after the run has ended (also across a user namespace of the
// same user, and after their pids are reused, which no unmarked process can be taken for).
class RunMark {
public:
    static constexpr const char* name = "QV_RUN_MARK";

    RunMark();
    const std::string& value() const { return value_; }
    // "QV_RUN_MARK=<value>".
    std::string entry() const;
    std::vector<pid_t> processes() const { return processes_with(entry()); }
    // The marked processes still there once every one has had ample time to end (none, at once, when
    // none is there).
    std::vector<pid_t> left() const;

private:
    std::string value_;
};

// A run mark in this process's environment while it lives, for runs whose command a library builds from
// that environment. This process's own entry in /proc never shows it (that is its environment as started).
class ScopedRunMark : public RunMark {
public:
    ScopedRunMark();
    ~ScopedRunMark();
    ScopedRunMark(const ScopedRunMark&) = delete;
    ScopedRunMark& operator=(const ScopedRunMark&) = delete;
};

}  // namespace qv::process::testing
