// The TCP connection tables, stream time-outs and handle-field readers.
#include "marvex/marvex-runtime/builtins/io/net/tcp.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime::builtins::io::net {

namespace tables {
namespace {

// Keeps the process-wide tables of TCP connections and listeners, and turns the handle field of a
// script value into a shared entry. Registering gives an entry its identifier, lookups hand out
// shared references, and removal takes the entry out of the table while running calls may still
// hold it. Each table has one mutex and each entry has its own. Where both are needed, the table
// lock is taken first. Time-outs in seconds are converted here to the form the socket options
// take.
template <class Table>
struct Holder {
    std::mutex mutex;
    Table table;
};

// Each Table type gets its own holder, built on first use; the language runs that initialisation
// once even when threads race for it.
template <class Table>
Holder<Table>& holder() {
    static auto* h = new Holder<Table>();  // lives until the process ends
    return *h;
}

}  // namespace
}  // namespace tables

Socket& Socket::operator=(Socket&& o) noexcept {
    // Without this test a self-move would close the descriptor and then lose it.
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

std::string socket_address_text(const SocketAddress& address) {
    const bool v6 = address.ip.find(':') != std::string::npos;
    return (v6 ? "[" + address.ip + "]" : address.ip) + ":" + std::to_string(address.port);
}

std::string os_error_reason(int code) {
    char buf[256];
    // This form of strerror_r returns the text, which may lie outside buf, so the returned pointer
    // is used and not the buffer.
    const char* text = ::strerror_r(code, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

// The result holds the table lock for as long as it lives: to the end of the scope as a variable,
// or for one statement as a temporary.
TableAccess<TcpClientRegistry> tcp_client_registry() {
    auto& h = tables::holder<TcpClientRegistry>();
    return {h.mutex, h.table};
}

TableAccess<TcpServerRegistry> tcp_server_registry() {
    auto& h = tables::holder<TcpServerRegistry>();
    return {h.mutex, h.table};
}

std::uint64_t register_tcp_client(Socket socket, std::uint64_t server_id, SocketAddress peer, double timeout,
                                  std::string byte_order) {
    auto entry = std::make_shared<TcpClientEntry>();
    entry->byte_order = std::move(byte_order);
    entry->peer = std::move(peer);
    entry->socket = std::move(socket);
    entry->server_id = server_id;
    entry->timeout = timeout;
    // The entry is filled in before the lock is taken, so other threads can't find it half built.
    auto table = tcp_client_registry();
    // Counting up before use makes the first identifier 1, which leaves 0 free to mean "no
    // listener" in server_id.
    const std::uint64_t id = ++table->next_id;
    entry->id = id;
    table->entries.insert_or_assign(id, std::move(entry));
    return id;
}

std::shared_ptr<TcpClientEntry> lookup_tcp_client(std::uint64_t id) {
    auto table = tcp_client_registry();
    auto it = table->entries.find(id);
    // The copy of the shared pointer keeps the entry alive after the table lock is released, even
    // if another thread removes it meanwhile.
    return it == table->entries.end() ? nullptr : it->second;
}

std::shared_ptr<TcpClientEntry> remove_tcp_client(std::uint64_t id) {
    auto table = tcp_client_registry();
    auto it = table->entries.find(id);
    if (it == table->entries.end()) return nullptr;
    auto entry = std::move(it->second);
    table->entries.erase(it);
    return entry;
}

std::vector<std::shared_ptr<TcpClientEntry>> remove_tcp_clients_of_server(std::uint64_t server_id) {
    std::vector<std::shared_ptr<TcpClientEntry>> removed;
    auto table = tcp_client_registry();
    for (auto it = table->entries.begin(); it != table->entries.end();) {
        bool match;
        {
            // Takes an entry lock while the table lock is held. Code that holds an entry lock must
            // therefore not ask for the table, or the two threads could block each other.
            std::lock_guard entry_lock(it->second->lock);
            match = it->second->server_id == server_id;
        }
        if (match) {
            removed.push_back(std::move(it->second));
            it = table->entries.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

std::size_t close_all_tcp_clients() {
    std::unordered_map<std::uint64_t, std::shared_ptr<TcpClientEntry>> taken;
    // The temporary holds the lock for this statement only. Connections registered afterwards go
    // into the emptied table and are left alone.
    tcp_client_registry()->entries.swap(taken);
    for (auto& [id, entry] : taken) shutdown_client_socket(*entry);
    return taken.size();
}

// Shutting down instead of closing wakes a receive blocked in another thread. The descriptor
// number also stays taken until the last reference goes, so a running call can't find a different
// socket under it.
void shutdown_client_socket(TcpClientEntry& entry) {
    std::lock_guard lock(entry.lock);
    if (!entry.connected) return;
    ::shutdown(entry.socket.fd(), SHUT_RDWR);  // a failure changes nothing
    entry.connected = false;
}

std::uint64_t register_tcp_server(std::shared_ptr<TcpServerEntry> entry) {
    auto table = tcp_server_registry();
    const std::uint64_t id = ++table->next_id;
    entry->id = id;
    table->entries.insert_or_assign(id, std::move(entry));
    return id;
}

std::shared_ptr<TcpServerEntry> lookup_tcp_server(std::uint64_t id) {
    auto table = tcp_server_registry();
    auto it = table->entries.find(id);
    return it == table->entries.end() ? nullptr : it->second;
}

std::shared_ptr<TcpServerEntry> remove_tcp_server(std::uint64_t id) {
    auto table = tcp_server_registry();
    auto it = table->entries.find(id);
    if (it == table->entries.end()) return nullptr;
    auto entry = std::move(it->second);
    table->entries.erase(it);
    return entry;
}

std::size_t close_all_tcp_servers() {
    std::unordered_map<std::uint64_t, std::shared_ptr<TcpServerEntry>> taken;
    // Entry locks are left alone, because accept holds one for its whole wait and taking it here
    // would block for that long.
    tcp_server_registry()->entries.swap(taken);
    return taken.size();  // the listeners close as the references go
}

qv::Result<std::optional<std::uint64_t>, std::string> stream_timeout_ms(double seconds) {
    // Zero, infinite, and (never passed) negative or NaN time-outs set none; so do time-outs too
    // large for a duration.
    if (!(seconds > 0) || std::isinf(seconds) || seconds >= 18446744073709551616.0)
        return std::optional<std::uint64_t>();
    std::uint64_t secs = static_cast<std::uint64_t>(seconds);
    std::uint64_t nanos = static_cast<std::uint64_t>(std::llround((seconds - std::floor(seconds)) * 1e9));
    // Rounding the fraction can reach a full second: 1.9999999999 gives 1 s and 1000000000 ns,
    // which becomes 2 s and 0 ns.
    if (nanos >= 1000000000) {
        secs += 1;
        nanos -= 1000000000;
    }
    // 1e-12 s ends here. Passed on as zero, it would mean no time-out at all to the socket.
    if (secs == 0 && nanos == 0) return qv::fail(std::string("cannot set a 0 duration timeout"));
    constexpr std::uint64_t kMaxMs = 4294967295;
    // From 4294968 s on the result is the cap, which also keeps the multiplication below from
    // overflowing.
    if (secs >= kMaxMs / 1000 + 1) return std::optional<std::uint64_t>(kMaxMs);
    // 0.0011 s is 1100000 ns: one whole millisecond plus a remainder, so 2 ms.
    const std::uint64_t ms = secs * 1000 + nanos / 1000000 + (nanos % 1000000 != 0 ? 1 : 0);
    return std::optional<std::uint64_t>(std::min(ms, kMaxMs));
}

qv::Result<void, std::string> configure_stream_timeouts(const Socket& socket, double seconds) {
    const std::optional<std::uint64_t> ms = QV_TRY(stream_timeout_ms(seconds));
    // The zero value tells the kernel to wait without limit, so having no time-out also clears one
    // set earlier.
    timeval tv{};
    if (ms) {
        tv.tv_sec = static_cast<time_t>(*ms / 1000);
        tv.tv_usec = static_cast<suseconds_t>(*ms % 1000 * 1000);
    }
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        if (::setsockopt(socket.fd(), SOL_SOCKET, option, &tv, sizeof tv) != 0) return qv::fail(os_error_reason(errno));
    }
    return {};
}

std::optional<std::uint64_t> value_to_resource_id(const Value& value) {
    if (auto* i = value.get_if<marvex_builtins::IntValue>()) {
        const std::int64_t n = i->to_i64();
        return n >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(n)) : std::nullopt;
    }
    if (auto* d = value.get_if<double>()) {
        // Negative zero passes, as it doesn't compare below zero, and becomes identifier 0.
        if (!std::isfinite(*d) || *d < 0 || std::trunc(*d) != *d) return std::nullopt;
        // Casting a double of 2^64 or more would be undefined, so it saturates instead.
        if (*d >= 18446744073709551616.0) return UINT64_MAX;
        return static_cast<std::uint64_t>(*d);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> integer_handle_bits(const Value& value) {
    auto* i = value.get_if<marvex_builtins::IntValue>();
    if (!i) return std::nullopt;
    // A uint64 is read directly because values above the signed 64-bit maximum would not survive
    // to_i64. int8(-1) takes the other path and becomes UINT64_MAX.
    if (auto* u = std::get_if<std::uint64_t>(&i->variant())) return *u;
    return static_cast<std::uint64_t>(i->to_i64());
}

// A found entry may already be disconnected, so callers still have to look at its connected flag
// under its lock.
qv::Result<std::shared_ptr<TcpClientEntry>, std::string> resolve_client_struct(const Value& value) {
    auto* s = value.get_if<marvex_builtins::StructValue>();
    if (!s) return qv::fail(std::string("expected tcpclient struct as first argument"));
    const Value* field = s->fields.find("__tcpclient_id");
    if (!field) return qv::fail(std::string("tcpclient struct is missing internal handle"));
    const auto id = integer_handle_bits(*field);
    if (!id) return qv::fail(std::string("tcpclient struct has invalid handle field"));
    auto entry = lookup_tcp_client(*id);
    if (!entry) return qv::fail(std::string("tcpclient handle is no longer valid"));
    return entry;
}

bool is_net_close_keyword(std::string_view text) {
    const std::string word = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(text));
    return word == "client" || word == "clients" || word == "server" || word == "servers";
}

// Any word other than the client ones closes the listeners, so the text must have passed
// is_net_close_keyword first.
bool parse_close_net_kind(std::string_view text) {
    const std::string word = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(text));
    if (word == "client" || word == "clients") return close_all_tcp_clients() > 0;
    return close_all_tcp_servers() > 0;
}

}  // namespace marvex_runtime::builtins::io::net
