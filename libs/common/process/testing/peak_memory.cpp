#include "common/process/testing/peak_memory.hpp"

#include <fstream>
#include <string>

namespace qv::process::testing {
namespace {

// A "Vm...:" line of /proc/self/status in bytes, 0 when missing.
std::size_t status_bytes(const char* key) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0) return static_cast<std::size_t>(std::stoull(line.substr(prefix.size()))) * 1024;
    return 0;
}

}  // namespace

PeakMemory::PeakMemory() {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    reset.flush();
    start_ = status_bytes("VmRSS");
    available_ = reset.good() && start_ > 0 && status_bytes("VmHWM") < start_ + (std::size_t{4} << 20);
}

std::size_t PeakMemory::rise() const {
    const std::size_t peak = status_bytes("VmHWM");
    return peak > start_ ? peak - start_ : 0;
}

}  // namespace qv::process::testing
