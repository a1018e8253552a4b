// A loopback port kept for a server a test starts later, in this process or another.
#pragma once

#include <cstdint>

namespace qv::http::testing {

// Bound on 127.0.0.1 with SO_REUSEADDR and never listening: no automatic choice of a port (another
// test's, a client's) lands on it while it is held, and a server that also asks for address reuse may
// still listen on it, as often as it is started again.
class HeldPort {
public:
    HeldPort();
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace qv::http::testing
