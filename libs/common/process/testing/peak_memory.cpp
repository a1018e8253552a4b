/*
 * Measures growth of resident memory through a process's status and clear_refs files: the
 * constructor resets the peak and keeps a baseline, and a later call subtracts that baseline from
 * the new peak.
 */
#include "common/process/testing/peak_memory.hpp"

#include <fstream>
#include <string>

namespace qv::process::testing {
namespace {

// A "Vm...:" line of a process's status in bytes, 0 when missing.
std::size_t status_bytes(const std::string& proc, const char* key) {
    std::ifstream status(proc + "/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0) return static_cast<std::size_t>(std::stoull(line.substr(prefix.size()))) * 1024;
    return 0;
}

}  // namespace

PeakMemory::PeakMemory(pid_t pid) : proc_(pid ? "/proc/" + std::to_string(pid) : "/proc/self") {
    std::ofstream reset(proc_ + "/clear_refs");
    reset << "5";
    reset.flush();
    start_ = status_bytes(proc_, "VmRSS");
    // The flush has to come before these reads. A peak less than 4 MiB above the baseline counts
    // as reset, since memory may move a little between the two reads.
    available_ = reset.good() && start_ > 0 && status_bytes(proc_, "VmHWM") < start_ + (std::size_t{4} << 20);
}

std::size_t PeakMemory::rise() const {
    const std::size_t peak = status_bytes(proc_, "VmHWM");
    return peak > start_ ? peak - start_ : 0;
}

}  // namespace qv::process::testing
