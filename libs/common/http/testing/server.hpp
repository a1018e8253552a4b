// Loopback HTTP servers for tests: each listens on 127.0.0.1 at a free port, records the raw bytes
// of every request and answers with scripted replies (split at any byte, paused, stalled, broken).
#pragma once

#include "common/http/client.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace qv::http::testing {

struct ReceivedRequest {
    std::string raw;  // head and body exactly as received
    std::string method;
    std::string target;
    std::vector<Header> headers;  // in the order received
    std::string body;

    // The first header of that name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

// A reply, step by step; the connection is closed after the last step.
struct Reply {
    struct Send {
        std::string bytes;
    };
    struct Pause {
        std::chrono::milliseconds ms;
    };
    // Holds the connection open, sending nothing, until the server stops (at most a minute).
    struct Stall {};
    // `size` bytes of the generated pattern (see generated_body).
    struct Generate {
        std::uint64_t size;
    };
    using Step = std::variant<Send, Pause, Stall, Generate>;
    std::vector<Step> steps;

    Reply& send(std::string bytes);
    Reply& pause(std::chrono::milliseconds ms);
    Reply& stall();
    Reply& generate(std::uint64_t size);

    // A whole response with a Content-Length, in one write.
    static Reply full(std::uint16_t status, std::string_view body, std::string_view content_type = "application/json");
    // The head alone: the status line, `extra` header lines (each ending in CRLF) and the blank line.
    static std::string head(std::uint16_t status, std::string_view extra = {});
    // A body without a stated length, sent in `pieces` with `gap` between them; the body ends when
    // the connection closes.
    static Reply pieces(std::uint16_t status, const std::vector<std::string>& pieces,
                        std::chrono::milliseconds gap = std::chrono::milliseconds(2),
                        std::string_view content_type = "text/event-stream");
};

// The pattern of generated bodies, and the SHA-256 sum of its first `size` bytes.
char generated_byte(std::uint64_t offset);
std::string generated_body(std::uint64_t size);
std::string generated_sha256(std::uint64_t size);

class Server {
public:
    using Handler = std::function<Reply(const ReceivedRequest&)>;

    explicit Server(Handler handler);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string url() const;
    std::vector<ReceivedRequest> requests() const;
    // Stops accepting, releases stalled replies and waits for every connection to end.
    void stop();

private:
    void accept_loop();
    void serve(int fd);
    bool run_step(int fd, const Reply::Step& step);

    Handler handler_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable stop_cv_;
    std::vector<ReceivedRequest> requests_;
    // Connection threads with their end flags; ended ones are joined as new ones arrive.
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Connection> connections_;
    std::thread acceptor_;
};

// A port on 127.0.0.1 where nothing listens: one held (HeldPort) for the process's whole life, so no other
// test's server is given it while a test expects its connection refused.
std::uint16_t closed_port();

// A chat-completions stand-in: answers each request with the next scripted reply (500 when none is
// left) and records what it received.
class ChatStub {
public:
    ChatStub();
    // "http://127.0.0.1:<port>/v1"
    std::string base_url() const { return server_.url() + "/v1"; }
    void push(Reply reply);
    std::vector<ReceivedRequest> requests() const { return server_.requests(); }
    void stop() { server_.stop(); }

    // A 200 reply with choices[0].message.content set to `content` (a JSON value's text).
    static Reply answer_json(std::string_view content_json);
    static Reply answer(std::string_view content);
    // One "data: " line carrying choices[0].delta.content.
    static std::string delta_line(std::string_view content);

private:
    std::mutex mutex_;
    std::deque<Reply> script_;
    Server server_;
};

// Serves fixed replies by request target; anything else is 404.
class StaticServer {
public:
    StaticServer();
    std::string url() const { return server_.url(); }
    void set(std::string target, Reply reply);
    void set_file(std::string target, std::string body, std::string_view content_type = "application/octet-stream");
    std::vector<ReceivedRequest> requests() const { return server_.requests(); }
    void stop() { server_.stop(); }

private:
    std::mutex mutex_;
    std::map<std::string, Reply, std::less<>> replies_;
    Server server_;
};

}  // namespace qv::http::testing
