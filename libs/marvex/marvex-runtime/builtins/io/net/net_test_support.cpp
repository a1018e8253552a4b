// Loopback peers and shorthands of the TCP builtin tests.
#include "marvex/marvex-runtime/builtins/io/net/net_test_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace marvex_runtime::testing::net {

namespace {

constexpr int kWaitMs = 5000;

bool wait_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kWaitMs) == 1;
}

}  // namespace

RawPeer::RawPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        ADD_FAILURE() << "the test peer cannot listen";
    port_ = ntohs(a.sin_port);
}

RawPeer::~RawPeer() {
    if (conn_ >= 0) ::close(conn_);
    if (listener_ >= 0) ::close(listener_);
}

bool RawPeer::accept() {
    if (!wait_readable(listener_)) return false;
    if (conn_ >= 0) ::close(conn_);
    conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return conn_ >= 0;
}

bool RawPeer::send(std::string_view bytes) {
    return ::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string RawPeer::receive(std::size_t n) {
    std::string out;
    char buf[4096];
    while (out.size() < n && wait_readable(conn_)) {
        const ssize_t got = ::recv(conn_, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

void RawPeer::close() {
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
}

void RawPeer::reset() {
    linger l{1, 0};
    ::setsockopt(conn_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
}

Value connect_to(std::uint16_t port, std::vector<Value> options) {
    std::vector<Value> args{str("127.0.0.1"), Value(static_cast<double>(port))};
    for (Value& o : options) args.push_back(std::move(o));
    auto r = call("tcpclient", std::move(args));
    if (!r) {
        ADD_FAILURE() << "tcpclient failed: " << r.error().message;
        return empty_matrix_value();
    }
    return *r;
}

Connection connect_peer(std::vector<Value> options) {
    Connection c{std::make_unique<RawPeer>(), {}};
    c.client = connect_to(c.peer->port(), std::move(options));
    EXPECT_TRUE(c.peer->accept()) << "the test peer saw no connection";
    return c;
}

Value field(const Value& s, std::string_view name) {
    auto* st = s.get_if<StructValue>();
    const Value* v = st ? st->fields.find(name) : nullptr;
    if (!v) {
        ADD_FAILURE() << "no field " << name << " in " << s.fmt_debug();
        return empty_matrix_value();
    }
    return *v;
}

std::uint64_t client_id(const Value& client) {
    Value id = field(client, "__tcpclient_id");
    auto* i = id.get_if<IntValue>();
    return i ? static_cast<std::uint64_t>(i->to_i64()) : 0;
}

Value handle_struct(std::string_view field_name, Value id) {
    StructValue s;
    s.insert(field_name, std::move(id));
    return Value(std::move(s));
}

std::string hex(std::string_view bytes) {
    std::string out;
    char pair[4];
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, out.empty() ? "%02x" : " %02x", b);
        out += pair;
    }
    return out;
}

std::string bytes_of(std::string_view hex_text) {
    std::string out;
    std::size_t i = 0;
    for (;;) {
        while (i < hex_text.size() && hex_text[i] == ' ') ++i;
        if (i + 2 > hex_text.size()) break;
        out.push_back(static_cast<char>(std::stoi(std::string(hex_text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

namespace {

std::vector<Value> with_client(const Value& client, const char* rest) {
    std::vector<Value> args{client};
    for (Value& v : values_of(rest)) args.push_back(std::move(v));
    return args;
}

}  // namespace

void expect_client_failures(std::string_view builtin, const Value& client, std::span<const ClientFailureRow> rows) {
    for (const ClientFailureRow& row : rows) {
        EXPECT_EQ(failure_of(call(builtin, with_client(client, row.rest))),
                  failure_from({row.message, row.identifier}))
            << row.label;
    }
}

void expect_reads(const Connection& c, std::span<const ReadRow> rows) {
    for (const ReadRow& row : rows) {
        ASSERT_TRUE(c.peer->send(bytes_of(row.bytes))) << row.label;
        auto r = call("read", with_client(c.client, row.args));
        if (!r) {
            ADD_FAILURE() << row.label << " failed: " << r.error().message;
            continue;
        }
        EXPECT_EQ(*r, value_of(row.expected)) << row.label << " gave " << r->fmt_debug();
    }
}

void expect_writes(const Connection& c, std::span<const WriteRow> rows) {
    for (const WriteRow& row : rows) {
        auto r = call("write", with_client(c.client, row.args));
        if (!r) {
            ADD_FAILURE() << row.label << " failed: " << r.error().message;
            continue;
        }
        EXPECT_EQ(*r, Value(row.count)) << row.label;
        const std::string expected = bytes_of(row.bytes);
        if (!expected.empty()) {
            EXPECT_EQ(hex(c.peer->receive(expected.size())), hex(expected)) << row.label;
        }
    }
}

}  // namespace marvex_runtime::testing::net
