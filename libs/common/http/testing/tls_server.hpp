// An HTTPS listener for tests: a self-signed certificate for 127.0.0.1 is made when it starts and
// written to a PEM file that a test hands to its client as the only authority to trust.
#pragma once

#include "common/http/testing/server.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::http::testing {

class TlsServer {
public:
    explicit TlsServer(Server::Handler handler);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // "https://127.0.0.1:<port>"
    std::string url() const;
    // The PEM file of the server's certificate (removed when the server goes).
    const std::string& ca_file() const { return ca_file_; }
    std::vector<ReceivedRequest> requests() const;
    void stop();

private:
    struct Tls;
    void accept_loop();
    void serve(int fd);

    Server::Handler handler_;
    std::unique_ptr<Tls> tls_;
    std::string ca_file_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::thread acceptor_;
};

}  // namespace qv::http::testing
