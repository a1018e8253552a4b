// For tests: how far a process's resident memory rose over a stretch of work.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace qv::process::testing {

// Made before the work: the kernel's peak of the resident set of this process (or of `pid`) is brought
// down to what is resident now (/proc/<pid>/clear_refs); `rise()` is then how far the peak (VmHWM) went
// above that.
class PeakMemory {
public:
    explicit PeakMemory(pid_t pid = 0);
    // The kernel took the reset; without it `rise()` means nothing.
    bool available() const { return available_; }
    std::size_t rise() const;

private:
    std::string proc_;
    bool available_ = false;
    std::size_t start_ = 0;
};

}  // namespace qv::process::testing
