// accept by name: server arguments and options, time-outs, and connections accepted over loopback.
#include "marvex/marvex-runtime/builtins/io/net/net_test_support.hpp"

namespace marvex_runtime::testing::net {
namespace {

// A listener on 127.0.0.1 with the given options; closed when the test ends.
class Listener {
public:
    explicit Listener(const char* options = "") {
        std::vector<Value> args = values_of(std::string("'127.0.0.1', 0") + (*options ? ", " : "") + options);
        auto s = call("tcpserver", std::move(args));
        EXPECT_TRUE(s) << (s ? "" : s.error().message);
        if (s) server = *s;
    }
    // The result is ignored because some tests have closed the listener by then.
    ~Listener() { (void)call("close", {server}); }
    // Reads back the port that the system chose.
    std::uint16_t port() const { return static_cast<std::uint16_t>(field(server, "ServerPort").as<IntValue>().to_i64()); }
    Value server;
};

// Each row gives a label, the arguments as source text, the expected message and, except in the
// first row, the identifier. Several rows use the handle int32(0): it has the right form, so the
// option errors show up before the lookup. The row with that handle and no options gets as far as
// the lookup and fails there.
constexpr FailureRow kServerFailures[] = {
    {"no argument", "", "expected at least 1 args, got 0"},
    {"number", "5", "accept: invalid tcpserver handle: first argument must be the struct returned by tcpserver",
     "Marvex:accept:InvalidTcpServer"},
    {"text", "\"server\"", "accept: invalid tcpserver handle: first argument must be the struct returned by tcpserver",
     "Marvex:accept:InvalidTcpServer"},
    {"no identifier", "struct('a', 1)", "accept: invalid tcpserver handle: tcpserver struct missing internal identifier",
     "Marvex:accept:InvalidTcpServer"},
    {"double identifier", "struct('__tcpserver_id', 1)",
     "accept: invalid tcpserver handle: expected numeric tcpserver identifier, got $(1)",
     "Marvex:accept:InvalidTcpServer"},
    {"client struct", "struct('__tcpserver_id', int32(0))",
     "accept: invalid tcpserver handle: tcpserver handle is no longer valid", "Marvex:accept:InvalidTcpServer"},
    {"trailing name", "struct('__tcpserver_id', int32(0)), 'Timeout'",
     "accept: invalid name-value arguments: name-value arguments must appear in pairs",
     "Marvex:accept:InvalidNameValue"},
    {"abbreviation", "struct('__tcpserver_id', int32(0)), 'Time', 1",
     "accept: invalid name-value arguments: unsupported option 'Time'", "Marvex:accept:InvalidNameValue"},
    {"blank before the name", "struct('__tcpserver_id', int32(0)), ' Timeout', 1",
     "accept: invalid name-value arguments: unsupported option ' Timeout'", "Marvex:accept:InvalidNameValue"},
    {"name not text", "struct('__tcpserver_id', int32(0)), 5, 1",
     "accept: invalid name-value arguments: invalid option name ($(5))", "Marvex:accept:InvalidNameValue"},
    {"Timeout -1", "struct('__tcpserver_id', int32(0)), 'TIMEOUT', -1",
     "accept: invalid name-value arguments: invalid Timeout value: Timeout must be non-negative",
     "Marvex:accept:InvalidNameValue"},
    {"Timeout NaN", "struct('__tcpserver_id', int32(0)), \"timeout\", NaN",
     "accept: invalid name-value arguments: invalid Timeout value: Timeout must be finite or Inf",
     "Marvex:accept:InvalidNameValue"},
    {"server on a device", "gpuhandle([1 1], 0, 7)",
     "accept: internal error: gather: no acceleration provider registered", "Marvex:accept:InternalError"},
};

// None of these calls reaches the wait, so the test needs no listener.
TEST(AcceptTest, ServerArgumentsAndOptions) { expect_failures("accept", kServerFailures); }

TEST(AcceptTest, TimeoutsWithoutAPendingConnection) {
    Listener l("'Timeout', 0.2");
    // Zero polls once without waiting, and it also shows that the option overrides the listener's
    // 0.2 seconds.
    expect_failure("zero", "accept", {l.server, str("Timeout"), Value(0.0)},
                   "accept: timed out waiting for a client connection: timed out waiting for a client connection "
                   "after 0.000 seconds",
                   "Marvex:accept:Timeout");
    // The listener's own Timeout bounds the wait when no option is given.
    expect_failure("listener's", "accept", {l.server},
                   "accept: timed out waiting for a client connection: timed out waiting for a client connection "
                   "after 0.200 seconds",
                   "Marvex:accept:Timeout");
}

// Checks the returned struct field by field, then sends data both ways to show that the byte order
// really applies to the connection.
TEST(AcceptTest, AcceptedConnectionsTakeTheListenersByteOrderAndTheCallsTimeout) {
    Listener l("'ByteOrder', 'big-endian'");
    // The connection is made before accept is called and waits in the backlog, so one thread is
    // enough.
    const Value client = connect_to(l.port());
    auto a = call("accept", {l.server, chars("timeout"), Value(2.5)});
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(a) << a.error().message;
    std::vector<std::string> names;
    for (const auto& [name, value] : a->as<StructValue>().fields) names.push_back(name);
    // Compares the order as well as the names, so moving an insert in accepted_struct fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"Type", "Address", "Port", "ServerAddress", "ServerPort", "Connected",
                                               "Status", "NumBytesAvailable", "BytesAvailableFcn",
                                               "BytesAvailableFcnMode", "BytesAvailableFcnCount", "ByteOrder",
                                               "Timeout", "UserData", "__tcpclient_id", "__tcpserver_id"}));
    EXPECT_EQ(field(*a, "Type"), str("tcpclient"));
    EXPECT_EQ(field(*a, "Address"), str("127.0.0.1"));
    // The peer's port as the accepting side sees it is the client's local port.
    EXPECT_EQ(field(*a, "Port"), field(client, "LocalPort"));
    EXPECT_EQ(field(*a, "ServerAddress"), str("127.0.0.1"));
    EXPECT_EQ(field(*a, "ServerPort"), field(l.server, "ServerPort"));
    EXPECT_EQ(field(*a, "ByteOrder"), str("big-endian"));
    // The value comes from the call's option, not from the listener.
    EXPECT_EQ(field(*a, "Timeout"), Value(2.5));
    EXPECT_EQ(field(*a, "UserData"), empty_matrix_value());
    EXPECT_EQ(field(*a, "__tcpserver_id"), field(l.server, "__tcpserver_id"));

    // Both ends talk: the accepted end writes big-endian, the client reads little-endian.
    EXPECT_EQ(*call("write", {*a, Value(258.0), str("uint16")}), Value(1.0));
    // 258 is 1 * 256 + 2, so big-endian order sends the bytes 1 and 2.
    EXPECT_EQ(*call("read", {client, Value(2.0)}), value_of("[1 2]"));
    EXPECT_EQ(*call("write", {client, value_of("[1 2]")}), Value(2.0));
    // The reverse direction: bytes 1 and 2 read as one big-endian uint16 give 258, where
    // little-endian would give 513.
    EXPECT_EQ(*call("read", {*a, Value(1.0), str("uint16")}), value_of("[258]"));
}

// Closing one particular listener also ends the connections accepted through it, seen here from
// both ends.
TEST(AcceptTest, ClosingTheListenerClosesWhatItAccepted) {
    Listener l;
    const Value c1 = connect_to(l.port());
    const Value c2 = connect_to(l.port());
    // Already in the backlog: a zero time-out succeeds.
    auto a1 = call("accept", {l.server, str("Timeout"), Value(0.0)});
    // Inf takes the path without a time limit and still returns at once, since the second
    // connection is already pending.
    auto a2 = call("accept", {l.server, str("Timeout"), value_of("Inf")});
    ASSERT_TRUE(a1 && a2);
    // Both outgoing clients were registered earlier, so nothing takes an identifier between the
    // two accepts.
    EXPECT_EQ(client_id(*a2), client_id(*a1) + 1);
    // The count covers the listener alone, although two accepted connections go with it.
    EXPECT_EQ(*call("close", {l.server}), Value(1.0));
    for (const Value& accepted : {*a1, *a2})
        expect_failure("accepted", "read", {accepted}, "read: invalid tcpclient handle: tcpclient handle is no longer valid",
                       "Marvex:read:InvalidTcpClient");
    // The client ends see the end of the stream.
    EXPECT_EQ(*call("read", {c1}), value_of("zeros(1, 0)"));
    EXPECT_EQ(*call("readline", {c2}), str(""));
    // The struct still holds its old identifier, so the failure comes from the lookup.
    expect_failure("closed listener", "accept", {l.server},
                   "accept: invalid tcpserver handle: tcpserver handle is no longer valid",
                   "Marvex:accept:InvalidTcpServer");
}

// The counterpart of the previous test: closing by the word "servers" ends the listeners but
// spares the connections they accepted.
TEST(AcceptTest, ClosingAllListenersLeavesAcceptedConnectionsOpen) {
    Listener l;
    const Value client = connect_to(l.port());
    auto a = call("accept", {l.server});
    ASSERT_TRUE(a);
    // A count of 1 relies on earlier tests having closed their listeners, which Listener's
    // destructor does.
    EXPECT_EQ(*call("close", {str("servers")}), Value(1.0));
    // Three bytes are written, counting the newline, which readline then leaves out of its result.
    EXPECT_EQ(*call("write", {*a, str("ok\n")}), Value(3.0));
    EXPECT_EQ(*call("readline", {client}), str("ok"));
}

}  // namespace
}  // namespace marvex_runtime::testing::net
