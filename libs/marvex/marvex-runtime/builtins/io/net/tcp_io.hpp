// Socket operations of the TCP builtins: resolving and connecting, listening and accepting, and the
// receive and send loops. Sockets stay in blocking mode; waits with a deadline poll the descriptor
// and receive with MSG_DONTWAIT, so no call changes flags that other users of a connection share.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/result/result.hpp"
#include "marvex/marvex-runtime/builtins/io/net/tcp.hpp"
#include "marvex/marvex-runtime/builtins/io/net/tcp_payload.hpp"

namespace marvex_runtime::builtins::io::net {

struct ConnectedSocket {
    Socket socket;
    SocketAddress address;  // the address connected to, or the peer of an accepted connection
};

// Resolves host and port and tries each address in turn, each attempt bounded by the connect
// time-out (positive infinity: a plain blocking connect). The failure is the reason text: the
// resolver's, or the last attempt's.
qv::Result<ConnectedSocket, std::string> connect_any_address(const std::string& host, std::uint16_t port,
                                                             double connect_timeout);

// Resolves address and port and binds and listens (backlog 128) on the first address that allows it.
qv::Result<Socket, std::string> bind_listener(const std::string& address, std::uint16_t port);

qv::Result<SocketAddress, std::string> peer_address(const Socket& socket);
qv::Result<SocketAddress, std::string> local_address(const Socket& socket);

// One accepted connection, or the failure; `would_block` when the time-out ran out (none: wait
// without end). The listener is switched to non-blocking mode for the wait and back after it.
struct AcceptFailure {
    bool would_block = false;
    std::string reason;
};
qv::Result<ConnectedSocket, AcceptFailure> accept_connection(const Socket& listener,
                                                             std::optional<std::chrono::nanoseconds> timeout);

// Ignores SIGPIPE for the process unless someone installed a handler (writes also pass MSG_NOSIGNAL).
void ignore_broken_pipe_signal();

enum class IoFailureKind : std::uint8_t { TimedOut, Closed, System };
struct IoFailure {
    IoFailureKind kind = IoFailureKind::System;
    std::string reason;  // System only
};

struct ReceivedBytes {
    ByteBuffer bytes;
    bool end_of_stream = false;
};

// Without a total: waits for the first bytes (bounded by the socket's receive time-out), then takes
// what is available. With a total: exactly that many bytes, within `deadline_ms` of the start (none:
// no deadline); the buffer grows as bytes arrive.
qv::Result<ReceivedBytes, IoFailure> read_socket_bytes(const Socket& socket, std::optional<std::uint64_t> total,
                                                       std::optional<std::uint64_t> deadline_ms);

// One line from the pending bytes and the socket, never reading the socket past its line feed.
enum class LineOutcomeKind : std::uint8_t { Line, TimedOut, Closed, Error };
struct LineOutcome {
    LineOutcomeKind kind = LineOutcomeKind::Line;
    std::string bytes;   // the line without its terminator, or the bytes left when the peer closed
    std::string reason;  // Error only
};
LineOutcome read_line_with_deadline(const Socket& socket, std::string& pending,
                                    std::optional<std::chrono::nanoseconds> deadline);

// The bytes up to the first line feed, taken from the front of `pending`, without the line feed
// and one carriage return before it. `pending` must hold a line feed.
std::string take_line_from_buffer(std::string& pending);

// Sends everything; each send is bounded by the socket's send time-out.
qv::Result<void, IoFailure> send_all_bytes(const Socket& socket, std::span<const std::uint8_t> bytes);

}  // namespace marvex_runtime::builtins::io::net
