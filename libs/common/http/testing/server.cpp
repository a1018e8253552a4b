#include "common/http/testing/server.hpp"

#include "common/http/sha256.hpp"
#include "common/http/testing/held_port.hpp"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace qv::http::testing {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t max_request = std::size_t{64} << 20;
constexpr auto read_limit = 10s;
constexpr auto stall_limit = 60s;

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int listen_loopback(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Reads one request: the head up to the blank line, then a body of its Content-Length.
std::optional<ReceivedRequest> read_request(int fd, const std::atomic<bool>& stopping) {
    ReceivedRequest r;
    auto deadline = std::chrono::steady_clock::now() + read_limit;
    std::size_t head_end = std::string::npos;
    std::size_t want = 0;
    char buf[16384];
    while (true) {
        if (head_end == std::string::npos) {
            head_end = r.raw.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                head_end += 4;
                std::string_view head(r.raw.data(), head_end - 2);
                std::size_t eol = head.find("\r\n");
                std::string_view line = head.substr(0, eol);
                std::size_t sp1 = line.find(' ');
                std::size_t sp2 = line.find(' ', sp1 + 1);
                r.method = std::string(line.substr(0, sp1));
                r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
                std::size_t pos = eol + 2;
                while (pos < head.size()) {
                    std::size_t next = head.find("\r\n", pos);
                    if (next == std::string_view::npos) next = head.size();
                    std::string_view h = head.substr(pos, next - pos);
                    std::size_t colon = h.find(':');
                    if (colon != std::string_view::npos) {
                        std::string_view value = h.substr(colon + 1);
                        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
                        r.headers.push_back({std::string(h.substr(0, colon)), std::string(value)});
                    }
                    pos = next + 2;
                }
                if (auto cl = r.header("Content-Length")) want = std::stoull(*cl);
            }
        }
        if (head_end != std::string::npos && r.raw.size() >= head_end + want) {
            r.body = r.raw.substr(head_end, want);
            return r;
        }
        if (r.raw.size() > max_request || stopping || std::chrono::steady_clock::now() > deadline) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, 50);
        if (ready <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        r.raw.append(buf, static_cast<std::size_t>(n));
    }
}

// One 64 KiB period of the generated pattern (a plain function: the compiler does not try to evaluate it
// as a constant, as it would a lambda initialising the static below).
std::string make_pattern_block() {
    std::string b(65536, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return b;
}

const std::string& pattern_block() {
    static const std::string block = make_pattern_block();
    return block;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    for (const Header& h : headers) {
        if (iequals(h.name, name)) return h.value;
    }
    return std::nullopt;
}

Reply& Reply::send(std::string bytes) {
    steps.emplace_back(Send{std::move(bytes)});
    return *this;
}
Reply& Reply::pause(std::chrono::milliseconds ms) {
    steps.emplace_back(Pause{ms});
    return *this;
}
Reply& Reply::stall() {
    steps.emplace_back(Stall{});
    return *this;
}
Reply& Reply::generate(std::uint64_t size) {
    steps.emplace_back(Generate{size});
    return *this;
}

std::string Reply::head(std::uint16_t status, std::string_view extra) {
    std::string_view phrase = reason_phrase(status);
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(phrase.empty() ? "Whatever" : phrase) + "\r\n";
    out += extra;
    out += "Connection: close\r\n\r\n";
    return out;
}

Reply Reply::full(std::uint16_t status, std::string_view body, std::string_view content_type) {
    std::string extra = "Content-Type: " + std::string(content_type) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    Reply r;
    r.send(head(status, extra) + std::string(body));
    return r;
}

Reply Reply::pieces(std::uint16_t status, const std::vector<std::string>& parts, std::chrono::milliseconds gap,
                    std::string_view content_type) {
    Reply r;
    r.send(head(status, "Content-Type: " + std::string(content_type) + "\r\n"));
    for (const std::string& p : parts) {
        r.pause(gap);
        r.send(p);
    }
    return r;
}

char generated_byte(std::uint64_t offset) { return pattern_block()[offset % pattern_block().size()]; }

std::string generated_body(std::uint64_t size) {
    std::string out;
    out.reserve(size);
    while (out.size() < size) out.append(pattern_block(), 0, std::min<std::uint64_t>(pattern_block().size(), size - out.size()));
    return out;
}

std::string generated_sha256(std::uint64_t size) {
    Sha256 h;
    const std::string& block = pattern_block();
    for (std::uint64_t done = 0; done < size;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
        h.update(std::string_view(block.data(), n));
        done += n;
    }
    return h.finish_hex();
}

Server::Server(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = listen_loopback(port_);
    if (listen_fd_ >= 0) acceptor_ = std::thread([this] { accept_loop(); });
}

Server::~Server() { stop(); }

std::string Server::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<ReceivedRequest> Server::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void Server::stop() {
    {
        std::lock_guard lock(mutex_);  // a waiting step sees the flag before it sleeps again
        stopping_ = true;
    }
    stop_cv_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<Connection> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(connections_);
    }
    for (Connection& c : threads) c.thread.join();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
}

void Server::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval send_limit{10, 0};  // a peer that stops reading cannot hold the server past this
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
        std::lock_guard lock(mutex_);
        std::erase_if(connections_, [](Connection& c) {
            if (!c.done->load()) return false;
            c.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        connections_.push_back({std::thread([this, fd, done] {
                                    serve(fd);
                                    ::close(fd);
                                    done->store(true);
                                }),
                                done});
    }
}

bool Server::run_step(int fd, const Reply::Step& step) {
    if (auto* s = std::get_if<Reply::Send>(&step)) return send_all(fd, s->bytes);
    if (auto* p = std::get_if<Reply::Pause>(&step)) {
        std::unique_lock lock(mutex_);
        return !stop_cv_.wait_for(lock, p->ms, [this] { return stopping_.load(); });
    }
    if (std::get_if<Reply::Stall>(&step)) {
        std::unique_lock lock(mutex_);
        stop_cv_.wait_for(lock, stall_limit, [this] { return stopping_.load(); });
        return false;
    }
    const auto& g = std::get<Reply::Generate>(step);
    const std::string& block = pattern_block();
    for (std::uint64_t done = 0; done < g.size;) {
        if (stopping_) return false;
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), g.size - done));
        if (!send_all(fd, std::string_view(block.data(), n))) return false;
        done += n;
    }
    return true;
}

void Server::serve(int fd) {
    std::optional<ReceivedRequest> request = read_request(fd, stopping_);
    if (!request) return;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
    }
    Reply reply = handler_(*request);
    for (const Reply::Step& step : reply.steps) {
        if (!run_step(fd, step)) return;
    }
    ::shutdown(fd, SHUT_WR);
}

std::uint16_t closed_port() {
    static const HeldPort held;
    return held.port();
}

ChatStub::ChatStub()
    : server_([this](const ReceivedRequest&) {
          std::lock_guard lock(mutex_);
          if (script_.empty()) return Reply::full(500, "no scripted reply", "text/plain");
          Reply r = std::move(script_.front());
          script_.pop_front();
          return r;
      }) {}

void ChatStub::push(Reply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
}

Reply ChatStub::answer_json(std::string_view content_json) {
    std::string body = R"({"id":"stub","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":)";
    body += content_json;
    body += R"(},"finish_reason":"stop"}]})";
    return Reply::full(200, body);
}

Reply ChatStub::answer(std::string_view content) { return answer_json(nlohmann::json(std::string(content)).dump()); }

std::string ChatStub::delta_line(std::string_view content) {
    return R"(data: {"choices":[{"index":0,"delta":{"content":)" + nlohmann::json(std::string(content)).dump() + "}}]}\n\n";
}

StaticServer::StaticServer()
    : server_([this](const ReceivedRequest& r) {
          std::lock_guard lock(mutex_);
          auto it = replies_.find(r.target);
          if (it == replies_.end()) return Reply::full(404, "not found", "text/plain");
          return it->second;
      }) {}

void StaticServer::set(std::string target, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[std::move(target)] = std::move(reply);
}

void StaticServer::set_file(std::string target, std::string body, std::string_view content_type) {
    set(std::move(target), Reply::full(200, body, content_type));
}

}  // namespace qv::http::testing
