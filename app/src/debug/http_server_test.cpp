#include "debug/http_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace calivorn_self_teaching_lib::debug {
namespace {

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

void send_text(int fd, std::string_view text) {
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
}

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

// Sends the parts (the last followed by the end of sending when `close_send`) and reads the reply.
std::string exchange(std::uint16_t port, std::vector<std::string_view> parts, bool close_send = false) {
    const int fd = connect_to(port);
    for (std::string_view part : parts) {
        send_text(fd, part);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (close_send) ::shutdown(fd, SHUT_WR);
    return read_all(fd);
}

struct Server {
    std::atomic<int> routed{0};
    std::unique_ptr<DebugHttpServer> server;
    explicit Server(std::chrono::milliseconds limit = DebugHttpServer::read_time_limit) {
        auto started = DebugHttpServer::start(
            0,
            [this](const HttpRequest& r) {
                ++routed;
                return HttpResponse{"200 OK", "text/plain", r.method + " " + r.path + "?" + r.query + " " + r.body};
            },
            limit);
        EXPECT_TRUE(started);
        server = std::move(started).value();
    }
    std::uint16_t port() const { return server->port(); }
};

std::string reply(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\n"
           "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

TEST(DebugHttpServer, AnswersOneRequestPerConnection) {
    Server s;
    const std::string host = "Host: localhost:" + std::to_string(s.port()) + "\r\n";
    EXPECT_EQ(exchange(s.port(), {"GET /health?x=1 HTTP/1.1\r\n" + host + "\r\n"}), reply("GET /health?x=1 "));
    // The body arrives after the head; the reply waits for it.
    EXPECT_EQ(exchange(s.port(), {"POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\n", "ab", "cde"}),
              reply("POST /a? abcde"));
    // LF-only lines: the blank line ends the head there too.
    EXPECT_EQ(exchange(s.port(), {"POST /a HTTP/1.1\nContent-Length: 2\n\nxy"}), reply("POST /a? xy"));
    EXPECT_EQ(exchange(s.port(), {}, true), bad_request_reply);
    EXPECT_EQ(exchange(s.port(), {"GET\r\n\r\n"}, true), bad_request_reply);
    EXPECT_EQ(exchange(s.port(), {"POST /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy"}),
              bad_request_reply);
    EXPECT_EQ(exchange(s.port(), {"GET /health HTTP/1.1\r\nOrigin: http://example.com\r\n\r\n"}),
              write_response(forbidden_response()));
    EXPECT_EQ(exchange(s.port(), {"GET /health HTTP/1.1\r\nHost: localhost:1\r\n\r\n"}),
              write_response(forbidden_response()));
    EXPECT_EQ(s.routed, 3);
    const std::string big(20000, 'x');
    const std::string head = "POST /a HTTP/1.1\r\nContent-Length: 20000\r\n\r\n";
    EXPECT_EQ(exchange(s.port(), {head + big}), reply("POST /a? " + big.substr(0, 16384 - head.size())));
}

TEST(DebugHttpServer, IdleConnectionsEndAtTheReadLimitAndServingGoesOn) {
    Server s(std::chrono::milliseconds(300));
    std::vector<int> idle;
    for (std::size_t i = 0; i < DebugHttpServer::max_connections + 20; ++i) idle.push_back(connect_to(s.port()));
    // Queued behind the idle ones, this request is served once their limit has passed.
    EXPECT_EQ(exchange(s.port(), {"GET /health HTTP/1.1\r\n\r\n"}), reply("GET /health? "));
    for (int fd : idle) EXPECT_EQ(read_all(fd), bad_request_reply);
}

TEST(DebugHttpServer, ATakenPortIsAnError) {
    Server s;
    auto second = DebugHttpServer::start(s.port(), [](const HttpRequest&) { return HttpResponse{}; });
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("in use"), std::string::npos) << second.error();
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::debug

namespace calivorn_self_teaching_lib::debug {
namespace {

// A shared body larger than the socket buffers arrives whole, after its head, while the peer reads slowly.
TEST(DebugHttpServer, SendsALargeSharedBodyWhole) {
    auto body = std::make_shared<const std::string>(std::string(3 << 20, 'x') + "end");
    auto started = DebugHttpServer::start(0, [body](const HttpRequest&) {
        HttpResponse r{"200 OK", "application/json", {}};
        r.shared_body = body;
        return r;
    });
    ASSERT_TRUE(started);
    const int fd = connect_to((*started)->port());
    send_text(fd, "GET /debug/state HTTP/1.1\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string got = read_all(fd);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n"
                             "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nContent-Length: " +
                             std::to_string(body->size()) + "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(got.size(), head.size() + body->size());
    EXPECT_EQ(got.substr(0, head.size()), head);
    EXPECT_TRUE(got.compare(head.size(), std::string::npos, *body) == 0);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::debug
