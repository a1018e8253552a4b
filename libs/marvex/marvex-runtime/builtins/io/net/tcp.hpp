// What the TCP builtins share: owned sockets, the process-wide tables of connections and listeners
// with their entries, the stream time-outs, and the readers of the hidden handle fields.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::io::net {

using marvex_builtins::Value;

// An owned socket descriptor, closed when dropped.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Socket& operator=(Socket&& o) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// An IP address as text (dotted decimal, or compressed IPv6 without brackets) and a port.
struct SocketAddress {
    std::string ip;
    std::uint16_t port = 0;
};

// "1.2.3.4:80", or "[::1]:80" for IPv6.
std::string socket_address_text(const SocketAddress& address);

// "<system text> (os error <code>)".
std::string os_error_reason(int code);

// ---------------------------------------------------------------------------------------------
// The tables

// One open connection. Its lock guards every field; it is never held while waiting on the network.
struct TcpClientEntry {
    std::mutex lock;
    std::string byte_order;  // "little-endian" or "big-endian"
    std::string pending;     // bytes received by readline and not yet handed out
    SocketAddress peer;
    Socket socket;
    std::uint64_t id = 0;
    std::uint64_t server_id = 0;  // the listener that accepted it; 0 for tcpclient
    double timeout = 10;
    bool connected = true;
};

// One listener. accept holds its lock for the whole wait.
struct TcpServerEntry {
    std::mutex lock;
    std::string address;  // the address argument, unchanged
    std::string byte_order;
    std::optional<std::string> name;
    SocketAddress local;
    Socket listener;
    std::uint64_t id = 0;
    double timeout = 10;
};

struct TcpClientRegistry {
    std::unordered_map<std::uint64_t, std::shared_ptr<TcpClientEntry>> entries;
    std::uint64_t next_id = 0;
};

struct TcpServerRegistry {
    std::unordered_map<std::uint64_t, std::shared_ptr<TcpServerEntry>> entries;
    std::uint64_t next_id = 0;
};

// A table under its lock until dropped.
template <class Table>
class TableAccess {
public:
    TableAccess(std::mutex& mutex, Table& table) : lock_(mutex), table_(&table) {}
    Table* operator->() const { return table_; }
    Table& operator*() const { return *table_; }

private:
    std::unique_lock<std::mutex> lock_;
    Table* table_;
};

TableAccess<TcpClientRegistry> tcp_client_registry();
TableAccess<TcpServerRegistry> tcp_server_registry();

// Client table operations; each takes and releases the table lock itself.
std::uint64_t register_tcp_client(Socket socket, std::uint64_t server_id, SocketAddress peer, double timeout,
                                  std::string byte_order);
std::shared_ptr<TcpClientEntry> lookup_tcp_client(std::uint64_t id);
std::shared_ptr<TcpClientEntry> remove_tcp_client(std::uint64_t id);
std::vector<std::shared_ptr<TcpClientEntry>> remove_tcp_clients_of_server(std::uint64_t server_id);
// Takes every entry out, then shuts each down outside the lock; the number taken out.
std::size_t close_all_tcp_clients();
// Shuts both directions down (once) and marks the entry disconnected; the descriptor closes with
// the last reference.
void shutdown_client_socket(TcpClientEntry& entry);

// Server table operations.
std::uint64_t register_tcp_server(std::shared_ptr<TcpServerEntry> entry);
std::shared_ptr<TcpServerEntry> lookup_tcp_server(std::uint64_t id);
std::shared_ptr<TcpServerEntry> remove_tcp_server(std::uint64_t id);
std::size_t close_all_tcp_servers();

// ---------------------------------------------------------------------------------------------
// Stream time-outs

// The receive and send time-out of a connection in whole milliseconds (rounded up, at most
// 4294967295); none for zero or infinite seconds; the text "cannot set a 0 duration timeout" for a
// positive time-out that rounds to zero nanoseconds.
qv::Result<std::optional<std::uint64_t>, std::string> stream_timeout_ms(double seconds);
// Sets both time-outs of the socket (receive first); the failure as a reason text.
qv::Result<void, std::string> configure_stream_timeouts(const Socket& socket, double seconds);

// ---------------------------------------------------------------------------------------------
// Handle fields

// An integer of any class (0 or more) or an integral, finite, non-negative double; else none.
std::optional<std::uint64_t> value_to_resource_id(const Value& value);

// The entry a client struct's `__tcpclient_id` names, or the detail text of the failure
// (without a builtin name).
qv::Result<std::shared_ptr<TcpClientEntry>, std::string> resolve_client_struct(const Value& value);

// The identifier bits of an integer handle field: a uint64 as it is, any other class through
// signed 64-bit; none for a value that is not an integer.
std::optional<std::uint64_t> integer_handle_bits(const Value& value);

// client, clients, server or servers, trimmed, in any case of ASCII letters.
bool is_net_close_keyword(std::string_view text);
// Closes every connection (client words) or listener (server words); whether anything was closed.
bool parse_close_net_kind(std::string_view text);

}  // namespace marvex_runtime::builtins::io::net
