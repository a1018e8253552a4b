// For tests: how far this process's resident memory rose over a stretch of work.
#pragma once

#include <cstddef>

namespace qv::process::testing {

// Made before the work: the kernel's peak of the resident set is brought down to what is resident now
// (/proc/self/clear_refs); `rise()` is then how far the peak (VmHWM) went above that.
class PeakMemory {
public:
    PeakMemory();
    // The kernel took the reset; without it `rise()` means nothing.
    bool available() const { return available_; }
    std::size_t rise() const;

private:
    bool available_ = false;
    std::size_t start_ = 0;
};

}  // namespace qv::process::testing
