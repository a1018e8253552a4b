// The automation server's listener: HTTP/1.1 on 127.0.0.1, one request per connection, each
// connection on a thread of its own, at most `max_connections` at once.
#pragma once

#include "common/result/result.hpp"
#include "debug/http_request.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace calivorn_self_teaching_lib::debug {

using RouteHandler = std::function<HttpResponse(const HttpRequest&)>;

class DebugHttpServer {
public:
    static constexpr std::size_t max_connections = 64;
    static constexpr std::chrono::seconds read_time_limit{10};

    // Listens on 127.0.0.1:`port` (0: a free port) and serves on a thread of its own. The error is
    // the text of the failed bind or listen.
    static qv::Result<std::unique_ptr<DebugHttpServer>, std::string> start(
        std::uint16_t port, RouteHandler route, std::chrono::milliseconds read_limit = read_time_limit);

    ~DebugHttpServer();  // stop()
    DebugHttpServer(const DebugHttpServer&) = delete;
    DebugHttpServer& operator=(const DebugHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Stops accepting, then waits for the open connections to end.
    void stop();

    struct Shared;

private:
    DebugHttpServer() = default;
    std::shared_ptr<Shared> shared_;
    std::uint16_t port_ = 0;
};

// Serves one accepted connection: reads the request until its framing is complete, the buffer
// is full, the peer stops sending or `read_limit` has passed; answers it and closes.
void serve_connection(int fd, std::uint16_t port, const RouteHandler& route, std::chrono::milliseconds read_limit);

}  // namespace calivorn_self_teaching_lib::debug
