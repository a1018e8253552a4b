// Socket operations of the TCP builtins.
#include "marvex/marvex-runtime/builtins/io/net/tcp_io.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace marvex_runtime::builtins::io::net {

namespace socket_ops {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// Connects, listens, accepts, reads and writes on plain blocking sockets, and reports failures as
// text or as a kind the caller can act on. Connecting and listening walk the resolver's addresses
// until one works. Reads and sends lean on the time-outs set on the socket, and where a caller
// gives a deadline, polling with the remaining time takes over. Interrupted calls are retried
// throughout. Line reading keeps unfinished text in a buffer owned by the caller, which has to
// pass the same buffer on the next call.
constexpr std::size_t kFirstChunk = 4096;
// A counted read reserves at most this much until more has arrived, so a huge requested count
// doesn't claim its memory up front.
constexpr std::size_t kCountedStart = std::size_t{1} << 20;

// Frees the resolver's list on whichever path the caller returns; head stays null when the lookup
// fails.
struct AddrInfoList {
    addrinfo* head = nullptr;
    ~AddrInfoList() {
        if (head) ::freeaddrinfo(head);
    }
};

// The resolver's list for a host (or address literal) and a port; the failure as its text.
qv::Result<void, std::string> resolve(const std::string& host, std::uint16_t port, int flags, AddrInfoList& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming the socket type keeps the resolver from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | flags;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &out.head);
    if (rc == 0) return {};
    // Here the real reason is in errno, and the resolver's own text would say only that a system
    // error occurred.
    if (rc == EAI_SYSTEM) return qv::fail(os_error_reason(errno));
    return qv::fail(std::string("failed to lookup address information: ") + ::gai_strerror(rc));
}

qv::Result<SocketAddress, std::string> address_of(const sockaddr_storage& storage) {
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(storage);
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        return SocketAddress{text, ntohs(a.sin_port)};
    }
    if (storage.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(storage);
        ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        return SocketAddress{text, ntohs(a.sin6_port)};
    }
    return qv::fail(std::string("invalid argument"));
}

SocketAddress address_of_info(const addrinfo& ai) {
    // Copying into sockaddr_storage gives address_of a buffer with room and alignment for either
    // family.
    sockaddr_storage storage{};
    std::memcpy(&storage, ai.ai_addr, ai.ai_addrlen);
    auto address = address_of(storage);
    // An address of another family becomes an empty one with port 0, so the connection itself is
    // not lost over it.
    return address ? *address : SocketAddress{};
}

qv::Result<void, std::string> set_nonblocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return qv::fail(os_error_reason(errno));
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    // The other status flags are kept, and the second call is skipped when the mode is already
    // right.
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) != 0) return qv::fail(os_error_reason(errno));
    return {};
}

timespec timespec_of(nanoseconds d) {
    // A deadline may pass between the caller's check and this point, and ppoll rejects negative
    // times.
    if (d.count() < 0) d = nanoseconds(0);
    return {static_cast<time_t>(d.count() / 1000000000), static_cast<long>(d.count() % 1000000000)};
}

// Waits until the descriptor reports `events` or `wait` has passed (none: without end); the number
// of ready descriptors, 0 on time-out, or -1 with errno.
int wait_for(int fd, short events, std::optional<nanoseconds> wait) {
    // The reported events are not handed back. Errors and hang-ups also count as ready, so the
    // caller learns the outcome from its next socket call.
    pollfd p{fd, events, 0};
    if (!wait) return ::ppoll(&p, 1, nullptr, nullptr);
    const timespec ts = timespec_of(*wait);
    return ::ppoll(&p, 1, &ts, nullptr);
}

// The attempt's duration: none for an infinite time-out (or one too large to wait for).
std::optional<nanoseconds> connect_duration(double seconds) {
    // A signed 64-bit count of nanoseconds ends near 9.22e9 seconds, so the limit keeps the
    // multiplication below in range.
    if (std::isinf(seconds) || seconds >= 9.2e9) return std::nullopt;
    return nanoseconds(std::llround(seconds * 1e9));
}

qv::Result<void, std::string> finish_connect(int fd, std::optional<nanoseconds> limit) {
    // Reached for a positive time-out under half a nanosecond as well, since that rounds to 0.
    if (limit && limit->count() == 0) return qv::fail(std::string("cannot set a 0 duration timeout"));
    const auto start = Clock::now();
    for (;;) {
        std::optional<nanoseconds> wait;
        if (limit) {
            // Elapsed time is measured from the start on each round, so interrupted waits don't
            // extend the limit.
            const auto elapsed = Clock::now() - start;
            if (elapsed >= *limit) return qv::fail(std::string("connection timed out"));
            // Microsecond resolution, one microsecond at least.
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*limit - elapsed);
            // With 400 ns left the cast gives 0, and the floor of one microsecond keeps the loop
            // from spinning.
            wait = std::max<nanoseconds>(us, std::chrono::microseconds(1));
        }
        const int r = wait_for(fd, POLLOUT, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            return qv::fail(os_error_reason(errno));
        }
        if (r == 0) continue;
        // The descriptor turns writable on success and on failure alike; SO_ERROR tells which one
        // it was.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return qv::fail(os_error_reason(errno));
        if (err != 0) return qv::fail(os_error_reason(err));
        return {};
    }
}

qv::Result<void, std::string> connect_one(int fd, const addrinfo& ai, std::optional<nanoseconds> limit) {
    if (!limit) {
        if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) return {};
        // After an interruption the kernel carries on connecting, and a second connect would
        // report an attempt in progress, so the code waits for the outcome instead.
        if (errno != EINTR) return qv::fail(os_error_reason(errno));
        return finish_connect(fd, std::nullopt);  // interrupted: the connection goes on
    }
    QV_TRY(set_nonblocking(fd, true));
    const int rc = ::connect(fd, ai.ai_addr, ai.ai_addrlen);
    // Saved at once, because the fcntl calls in set_nonblocking can overwrite errno.
    const int err = errno;
    // Blocking mode comes back before the wait: polling doesn't need the other mode, and later
    // reads rely on blocking receives.
    QV_TRY(set_nonblocking(fd, false));
    if (rc == 0) return {};
    if (err != EINPROGRESS) return qv::fail(os_error_reason(err));
    return finish_connect(fd, limit);
}

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

IoFailure system_failure(int err) { return {IoFailureKind::System, os_error_reason(err)}; }

}  // namespace
}  // namespace socket_ops

qv::Result<ConnectedSocket, std::string> connect_any_address(const std::string& host, std::uint16_t port,
                                                             double connect_timeout) {
    socket_ops::AddrInfoList list;
    QV_TRY(socket_ops::resolve(host, port, 0, list));
    // The limit applies to each address separately, so three silent addresses at 2 s each can take
    // 6 s.
    const auto limit = socket_ops::connect_duration(connect_timeout);
    // Returned unchanged only if the list is empty; otherwise the failure of the last address
    // tried replaces it.
    std::string last = "no addresses resolved";
    for (const addrinfo* ai = list.head; ai; ai = ai->ai_next) {
        Socket socket(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        if (!socket.valid()) {
            last = os_error_reason(errno);
            continue;
        }
        auto connected = socket_ops::connect_one(socket.fd(), *ai, limit);
        if (!connected) {
            last = connected.error();
            continue;
        }
        return ConnectedSocket{std::move(socket), socket_ops::address_of_info(*ai)};
    }
    return qv::fail(std::move(last));
}

qv::Result<Socket, std::string> bind_listener(const std::string& address, std::uint16_t port) {
    socket_ops::AddrInfoList list;
    QV_TRY(socket_ops::resolve(address, port, AI_PASSIVE, list));
    std::string last = "could not resolve to any addresses";
    for (const addrinfo* ai = list.head; ai; ai = ai->ai_next) {
        Socket socket(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        if (socket.valid() && ::bind(socket.fd(), ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(socket.fd(), 128) == 0)
            return socket;
        // errno belongs to whichever of the three calls failed first, and it is read before the
        // socket closes at the end of the round.
        last = os_error_reason(errno);
    }
    return qv::fail(std::move(last));
}

qv::Result<SocketAddress, std::string> peer_address(const Socket& socket) {
    sockaddr_storage storage{};
    socklen_t len = sizeof storage;
    if (::getpeername(socket.fd(), reinterpret_cast<sockaddr*>(&storage), &len) != 0)
        return qv::fail(os_error_reason(errno));
    return socket_ops::address_of(storage);
}

// After binding to port 0 this is how the port the system picked becomes known.
qv::Result<SocketAddress, std::string> local_address(const Socket& socket) {
    sockaddr_storage storage{};
    socklen_t len = sizeof storage;
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&storage), &len) != 0)
        return qv::fail(os_error_reason(errno));
    return socket_ops::address_of(storage);
}

qv::Result<ConnectedSocket, AcceptFailure> accept_connection(const Socket& listener,
                                                             std::optional<std::chrono::nanoseconds> timeout) {
    sockaddr_storage storage{};
    int fd = -1;
    int err = 0;
    if (!timeout) {
        do {
            // accept4 overwrites the length with the size it used, so it is set again for each
            // attempt.
            socklen_t len = sizeof storage;
            fd = ::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&storage), &len, SOCK_CLOEXEC);
            err = errno;
        } while (fd < 0 && err == EINTR);
    } else {
        // A reported connection can be gone by the time it is accepted, and a blocking accept
        // would then wait past the limit.
        if (auto on = socket_ops::set_nonblocking(listener.fd(), true); !on) return qv::fail(AcceptFailure{false, on.error()});
        const auto start = socket_ops::Clock::now();
        for (;;) {
            socklen_t len = sizeof storage;
            fd = ::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&storage), &len, SOCK_CLOEXEC);
            err = errno;
            if (fd >= 0 || (err != EINTR && !socket_ops::would_block(err))) break;
            if (err == EINTR) continue;
            const auto elapsed = socket_ops::Clock::now() - start;
            // The check follows an attempt, so even a zero time-out takes a connection that is
            // already queued.
            if (elapsed >= *timeout) break;
            // The result is not needed, since the next round tries to accept again and checks the
            // clock whatever ended the wait.
            socket_ops::wait_for(listener.fd(), POLLIN, *timeout - elapsed);
        }
        (void)socket_ops::set_nonblocking(listener.fd(), false);
    }
    if (fd < 0) {
        if (socket_ops::would_block(err)) return qv::fail(AcceptFailure{true, "accept timeout"});
        return qv::fail(AcceptFailure{false, os_error_reason(err)});
    }
    // Owned from here on, so the descriptor is closed if a later step leaves early.
    Socket socket(fd);
    auto peer = socket_ops::address_of(storage);
    return ConnectedSocket{std::move(socket), peer ? *peer : SocketAddress{}};
}

void ignore_broken_pipe_signal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        // Only the default action is replaced, so a handler the host program installed before the
        // first call stays in place.
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
}

// ---------------------------------------------------------------------------------------------

qv::Result<ReceivedBytes, IoFailure> read_socket_bytes(const Socket& socket, std::optional<std::uint64_t> total,
                                                       std::optional<std::uint64_t> deadline_ms) {
    using socket_ops::Clock;
    const int fd = socket.fd();
    ReceivedBytes out;
    ByteBuffer& buf = out.bytes;
    // Without a count the read waits for the first bytes and then takes what is already there;
    // with one it returns exactly that many or fails.
    if (!total) {
        // The first bytes: a blocking receive bounded by the socket's receive time-out.
        for (;;) {
            std::uint8_t* room = buf.reserve_more(socket_ops::kFirstChunk);
            if (!room) return qv::fail(socket_ops::system_failure(ENOMEM));
            const ssize_t n = ::recv(fd, room, socket_ops::kFirstChunk, 0);
            if (n > 0) {
                buf.grow_by(static_cast<std::size_t>(n));
                break;
            }
            if (n == 0) {
                // A stream that ends before the first byte is a success with no bytes, and the
                // flag tells it apart from a time-out.
                out.end_of_stream = true;
                return out;
            }
            if (errno == EINTR) continue;
            if (socket_ops::would_block(errno) || errno == ETIMEDOUT) return qv::fail(IoFailure{IoFailureKind::TimedOut, {}});
            return qv::fail(socket_ops::system_failure(errno));
        }
        // Then whatever else is there now.
        for (;;) {
            // Requests grow with the data: if each one is filled, they run 4096, 4096, 8192, 16384
            // bytes.
            const std::size_t chunk = std::max(buf.size(), socket_ops::kFirstChunk);
            std::uint8_t* room = buf.reserve_more(chunk);
            if (!room) return qv::fail(socket_ops::system_failure(ENOMEM));
            const ssize_t n = ::recv(fd, room, chunk, MSG_DONTWAIT);
            if (n > 0) {
                buf.grow_by(static_cast<std::size_t>(n));
            } else if (n == 0) {
                out.end_of_stream = true;
                return out;
            } else if (errno == EINTR) {
                continue;
            } else if (socket_ops::would_block(errno) || errno == ETIMEDOUT) {
                // Nothing more to take right now is the normal end of this mode.
                return out;
            } else {
                return qv::fail(socket_ops::system_failure(errno));
            }
        }
    }
    // A count of zero succeeds without touching the socket, even if the peer has closed.
    if (*total == 0) return out;
    // With a deadline, receives return at once and the waiting is done by polling. Without one,
    // the socket's own time-out bounds each receive, not the whole read.
    const int flags = deadline_ms ? MSG_DONTWAIT : 0;
    const auto limit = std::chrono::milliseconds(deadline_ms.value_or(0));
    const auto start = Clock::now();
    while (buf.size() < *total) {
        const std::size_t want = static_cast<std::size_t>(*total - buf.size());
        // For 10 MiB with each request filled, the chunks are 1, 1, 2, 4 and 2 MiB.
        const std::size_t chunk = std::min(want, std::max(buf.size(), socket_ops::kCountedStart));
        std::uint8_t* room = buf.reserve_more(chunk);
        if (!room) return qv::fail(socket_ops::system_failure(ENOMEM));
        const ssize_t n = ::recv(fd, room, chunk, flags);
        if (n > 0) {
            buf.grow_by(static_cast<std::size_t>(n));
            continue;
        }
        // The stream ended short of the count; the caller gets the failure and not the bytes
        // received so far.
        if (n == 0) return qv::fail(IoFailure{IoFailureKind::Closed, {}});
        if (errno == EINTR) continue;
        if (!socket_ops::would_block(errno) && errno != ETIMEDOUT) return qv::fail(socket_ops::system_failure(errno));
        if (!deadline_ms) return qv::fail(IoFailure{IoFailureKind::TimedOut, {}});
        const auto elapsed = Clock::now() - start;
        if (elapsed >= limit) return qv::fail(IoFailure{IoFailureKind::TimedOut, {}});
        // An interrupted wait falls through to another receive, after which the time left is
        // worked out again.
        if (socket_ops::wait_for(fd, POLLIN, limit - elapsed) < 0 && errno != EINTR)
            return qv::fail(socket_ops::system_failure(errno));
    }
    return out;
}

// Needs a line feed in pending, which both calls in read_line_with_deadline check first.
// "a\r\r\nb" returns "a\r" and leaves "b".
std::string take_line_from_buffer(std::string& pending) {
    const std::size_t lf = pending.find('\n');
    std::string line = pending.substr(0, lf);
    pending.erase(0, lf + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

LineOutcome read_line_with_deadline(const Socket& socket, std::string& pending,
                                    std::optional<std::chrono::nanoseconds> deadline) {
    using socket_ops::Clock;
    // A complete line already in the buffer is returned without looking at the socket, so it is
    // available even after the peer has closed.
    if (pending.find('\n') != std::string::npos) return {LineOutcomeKind::Line, take_line_from_buffer(pending), {}};
    const int fd = socket.fd();
    const auto start = Clock::now();
    char peek[4096];
    // The first wait is a blocking peek, bounded by the socket's receive time-out (the connection's
    // time-out, rounded up); later waits poll for what is left of the deadline.
    for (bool first = true;; first = false) {
        if (deadline && !first) {
            const auto elapsed = Clock::now() - start;
            // The unfinished line stays in pending, so "par" now and "tial\n" later make one line
            // on the next call.
            if (elapsed >= *deadline) return {LineOutcomeKind::TimedOut, {}, {}};
            if (socket_ops::wait_for(fd, POLLIN, *deadline - elapsed) < 0 && errno != EINTR)
                return {LineOutcomeKind::Error, {}, os_error_reason(errno)};
        }
        // Look at what has arrived, then take it up to the first line feed only, so the socket is
        // never read past the line.
        const ssize_t n = ::recv(fd, peek, sizeof peek, MSG_PEEK | (deadline && !first ? MSG_DONTWAIT : 0));
        // The remainder is handed out once and the buffer emptied; a trailing carriage return is
        // kept because no line feed followed it.
        if (n == 0) return {LineOutcomeKind::Closed, std::exchange(pending, {}), {}};
        if (n < 0) {
            // With a deadline, an empty socket leads back to the clock check at the top, which
            // decides whether time is really up.
            if (errno == EINTR || (deadline && socket_ops::would_block(errno))) continue;
            if (errno == ETIMEDOUT) return {LineOutcomeKind::TimedOut, {}, {}};
            return {LineOutcomeKind::Error, {}, os_error_reason(errno)};
        }
        const void* lf = std::memchr(peek, '\n', static_cast<std::size_t>(n));
        // For "ld\nnext" the line feed is at index 2, so 3 bytes are taken and "next" stays in the
        // socket for other readers.
        const std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - peek) + 1
                                    : static_cast<std::size_t>(n);
        const std::size_t old = pending.size();
        pending.resize(old + take);
        const ssize_t m = ::recv(fd, pending.data() + old, take, MSG_DONTWAIT);
        // Trims the buffer to what really arrived; after a failed receive that is its old length,
        // so no filler bytes remain.
        pending.resize(old + static_cast<std::size_t>(std::max<ssize_t>(m, 0)));
        if (m == 0) return {LineOutcomeKind::Closed, std::exchange(pending, {}), {}};
        if (m < 0) {
            if (errno == EINTR || socket_ops::would_block(errno)) continue;  // another reader took the bytes
            return {LineOutcomeKind::Error, {}, os_error_reason(errno)};
        }
        // Searching the new bytes is enough, since the older part was already found to hold no
        // line feed.
        if (std::memchr(pending.data() + old, '\n', static_cast<std::size_t>(m)))
            return {LineOutcomeKind::Line, take_line_from_buffer(pending), {}};
    }
}

// A send may accept part of the data, so the loop continues from the first unsent byte. On failure
// some bytes may already have gone out, and the count is not reported.
qv::Result<void, IoFailure> send_all_bytes(const Socket& socket, std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Makes a write to a closed connection fail with EPIPE instead of raising a signal that
        // could end the process.
        const ssize_t n = ::send(socket.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return qv::fail(IoFailure{IoFailureKind::Closed, {}});
        const int err = errno;
        if (err == EINTR) continue;
        // The socket's send time-out limits each send, so a peer that reads slowly can stretch the
        // whole transfer beyond it.
        if (socket_ops::would_block(err) || err == ETIMEDOUT) return qv::fail(IoFailure{IoFailureKind::TimedOut, {}});
        // These codes mean the connection is gone, which callers see as one kind without text;
        // other errors keep the system's wording.
        if (err == ECONNRESET || err == ECONNABORTED || err == ENOTCONN || err == EPIPE)
            return qv::fail(IoFailure{IoFailureKind::Closed, {}});
        return qv::fail(socket_ops::system_failure(err));
    }
    return {};
}

}  // namespace marvex_runtime::builtins::io::net
