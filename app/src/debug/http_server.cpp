#include "debug/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace calivorn_self_teaching_lib::debug {

struct DebugHttpServer::Shared {
    int listener = -1;
    std::uint16_t port = 0;
    RouteHandler route;
    std::chrono::milliseconds read_limit{};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t open = 0;
    bool stopping = false;
    std::thread acceptor;
};

namespace {

// Sends `head` then `body` with as few calls as the socket allows (one segment train, no copy of the body).
void write_all(int fd, std::string_view head, std::string_view body = {}) {
    while (!head.empty() || !body.empty()) {
        iovec parts[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(body.data()), body.size()}};
        msghdr message{};
        message.msg_iov = head.empty() ? parts + 1 : parts;
        message.msg_iovlen = head.empty() ? 1 : 2;
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        auto sent = static_cast<std::size_t>(n);
        const std::size_t from_head = std::min(sent, head.size());
        head.remove_prefix(from_head);
        body.remove_prefix(sent - from_head);
    }
}

void write_response_to(int fd, const HttpResponse& response) {
    write_all(fd, response_head(response), response.body_text());
}

void accept_loop(const std::shared_ptr<DebugHttpServer::Shared>& s) {
    while (true) {
        {
            std::unique_lock lock(s->mutex);
            s->changed.wait(lock, [&] { return s->stopping || s->open < DebugHttpServer::max_connections; });
            if (s->stopping) return;
        }
        const int fd = ::accept4(s->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            std::lock_guard lock(s->mutex);
            if (s->stopping) return;
            continue;
        }
        // A reply goes out whole at once: its last short segment does not wait for the peer's delayed ACK.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        {
            std::lock_guard lock(s->mutex);
            ++s->open;
        }
        auto done = [s] {
            std::lock_guard lock(s->mutex);
            --s->open;
            s->changed.notify_all();
        };
        try {
            std::thread([s, fd, done] {
                serve_connection(fd, s->port, s->route, s->read_limit);
                done();
            }).detach();
        } catch (const std::system_error&) {
            ::close(fd);
            done();
        }
    }
}

}  // namespace

void serve_connection(int fd, std::uint16_t port, const RouteHandler& route, std::chrono::milliseconds read_limit) {
    const auto deadline = std::chrono::steady_clock::now() + read_limit;
    std::string buffer(request_buffer_size, '\0');
    std::size_t got = 0;
    std::size_t wanted = request_buffer_size;
    while (got < wanted) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::recv(fd, buffer.data() + got, wanted - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (auto framing = find_framing(std::string_view(buffer).substr(0, got)))
            wanted = std::max(got, framing->wanted());
    }
    const std::string_view bytes = std::string_view(buffer).substr(0, got);
    const auto request = parse_request(bytes);
    if (!request)
        write_all(fd, bad_request_reply);
    else if (is_foreign_request(bytes, port))
        write_response_to(fd, forbidden_response());
    else
        write_response_to(fd, route(*request));
    ::close(fd);
}

qv::Result<std::unique_ptr<DebugHttpServer>, std::string> DebugHttpServer::start(std::uint16_t port, RouteHandler route,
                                                                                 std::chrono::milliseconds read_limit) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return qv::fail(std::string(std::strerror(errno)));
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        std::string error = std::strerror(errno);
        ::close(fd);
        return qv::fail(std::move(error));
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

    std::unique_ptr<DebugHttpServer> server(new DebugHttpServer());
    server->port_ = ntohs(addr.sin_port);
    auto shared = std::make_shared<Shared>();
    shared->listener = fd;
    shared->port = server->port_;
    shared->route = std::move(route);
    shared->read_limit = read_limit;
    try {
        shared->acceptor = std::thread([shared] { accept_loop(shared); });
    } catch (const std::system_error& e) {
        ::close(fd);
        return qv::fail(std::string(e.what()));
    }
    server->shared_ = std::move(shared);
    return server;
}

void DebugHttpServer::stop() {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->changed.notify_all();
    }
    ::shutdown(shared_->listener, SHUT_RDWR);
    if (shared_->acceptor.joinable()) shared_->acceptor.join();
    ::close(shared_->listener);
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->open == 0; });
    lock.unlock();
    shared_.reset();
}

DebugHttpServer::~DebugHttpServer() {
    stop();
}

}  // namespace calivorn_self_teaching_lib::debug
