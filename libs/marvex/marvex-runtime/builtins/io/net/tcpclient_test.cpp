// tcpclient by name: argument and option errors, the client struct, and connections over loopback.
#include "common/http/testing/server.hpp"
#include "marvex/marvex-runtime/builtins/io/net/net_test_support.hpp"

namespace marvex_runtime::testing::net::tcpclient_test {
namespace {

// Every option failure happens before anything connects, so port 1 is never tried.
constexpr FailureRow kArgumentFailures[] = {
    {"host alone", "'127.0.0.1'", "expected at least 2 args, got 1"},
    {"2-row host", "['ab'; 'cd'], 80",
     "tcpclient: invalid host argument: invalid host argument (tcpclient host must be a string scalar or character "
     "vector (got $(['ab'; 'cd'])))",
     "Marvex:tcpclient:InvalidAddress"},
    {"string array host", "[\"a\" \"b\"], 80",
     "tcpclient: invalid host argument: invalid host argument (tcpclient host must be a string scalar or character "
     "vector (got $([\"a\" \"b\"])))",
     "Marvex:tcpclient:InvalidAddress"},
    {"numeric host", "5, 80",
     "tcpclient: invalid host argument: invalid host argument (tcpclient host must be a string scalar or character "
     "vector (got $(5)))",
     "Marvex:tcpclient:InvalidAddress"},
    {"port 65536", "'h', 65536",
     "tcpclient: invalid port argument: invalid port argument (port 65536 is outside the valid range 0\u201365535)",
     "Marvex:tcpclient:InvalidPort"},
    {"port -1", "'h', int8(-1)",
     "tcpclient: invalid port argument: invalid port argument (port -1 is outside the valid range 0\u201365535)",
     "Marvex:tcpclient:InvalidPort"},
    {"port 80.5", "'h', 80.5", "tcpclient: invalid port argument: invalid port argument (port must be an integer value)",
     "Marvex:tcpclient:InvalidPort"},
    {"port true", "'h', true", "tcpclient: invalid port argument: invalid port argument (port must be a numeric scalar)",
     "Marvex:tcpclient:InvalidPort"},
    {"port NaN", "'h', NaN", "tcpclient: invalid port argument: invalid port argument (port must be finite)",
     "Marvex:tcpclient:InvalidPort"},
    {"trailing name", "'h', 1, 'Timeout'",
     "tcpclient: invalid name-value arguments: name-value arguments must appear in pairs",
     "Marvex:tcpclient:InvalidNameValue"},
    {"abbreviation", "'h', 1, 'Time', 5", "tcpclient: invalid name-value arguments: unsupported option 'Time'",
     "Marvex:tcpclient:InvalidNameValue"},
    {"unsupported before its value", "'h', 1, 'EnableReuseAddress', {}",
     "tcpclient: invalid name-value arguments: unsupported option 'EnableReuseAddress'",
     "Marvex:tcpclient:InvalidNameValue"},
    {"name not text", "'h', 1, 5, 5",
     "tcpclient: invalid name-value arguments: invalid option name (OptionName must be a string scalar or character "
     "vector (got $(5)))",
     "Marvex:tcpclient:InvalidNameValue"},
    {"Timeout -0", "'h', 1, 'timeout', -0",
     "tcpclient: invalid name-value arguments: invalid Timeout value (Timeout must be non-negative)",
     "Marvex:tcpclient:InvalidNameValue"},
    {"Timeout NaN", "'h', 1, 'Timeout', NaN",
     "tcpclient: invalid name-value arguments: invalid Timeout value (Timeout must be finite or Inf)",
     "Marvex:tcpclient:InvalidNameValue"},
    {"Timeout [1 2]", "'h', 1, 'Timeout', [1 2]",
     "tcpclient: invalid name-value arguments: invalid Timeout value (Timeout must be a scalar)",
     "Marvex:tcpclient:InvalidNameValue"},
    {"Timeout text", "'h', 1, 'Timeout', '5'",
     "tcpclient: invalid name-value arguments: invalid Timeout value (Timeout must be numeric)",
     "Marvex:tcpclient:InvalidNameValue"},
    {"ConnectTimeout -1", "'h', 1, 'CONNECTTIMEOUT', -1",
     "tcpclient: invalid name-value arguments: invalid ConnectTimeout value (Timeout must be non-negative)",
     "Marvex:tcpclient:InvalidNameValue"},
    {"ByteOrder network", "'h', 1, 'ByteOrder', 'network'",
     "tcpclient: invalid name-value arguments: unsupported ByteOrder 'network'", "Marvex:tcpclient:InvalidNameValue"},
    {"ByteOrder number", "'h', 1, 'ByteOrder', 1",
     "tcpclient: invalid name-value arguments: invalid ByteOrder value (ByteOrder must be a string scalar or "
     "character vector (got $(1)))",
     "Marvex:tcpclient:InvalidNameValue"},
    {"Name number", "'h', 1, 'Name', 1",
     "tcpclient: invalid name-value arguments: invalid Name value (Name must be a string scalar or character vector "
     "(got $(1)))",
     "Marvex:tcpclient:InvalidNameValue"},
    {"InputBufferSize 0", "'h', 1, 'InputBufferSize', 0",
     "tcpclient: invalid name-value arguments: InputBufferSize must lie in 1..2147483647",
     "Marvex:tcpclient:InvalidNameValue"},
    {"InputBufferSize 2^31", "'h', 1, 'InputBufferSize', 2147483648",
     "tcpclient: invalid name-value arguments: InputBufferSize must lie in 1..2147483647",
     "Marvex:tcpclient:InvalidNameValue"},
    {"OutputBufferSize 1.5", "'h', 1, 'OutputBufferSize', 1.5",
     "tcpclient: invalid name-value arguments: OutputBufferSize must be a finite integer",
     "Marvex:tcpclient:InvalidNameValue"},
    {"OutputBufferSize text", "'h', 1, 'OutputBufferSize', 'x'",
     "tcpclient: invalid name-value arguments: OutputBufferSize must be a numeric scalar",
     "Marvex:tcpclient:InvalidNameValue"},
    {"host on a device", "gpuhandle([1 1], 0, 7), 1",
     "tcpclient: internal error: gather: no acceleration provider registered", "Marvex:tcpclient:InternalError"},
};

// The rows also pin the order of checks. An unknown name paired with {} fails on the name, so the
// value is not judged first. A timeout of -0 counts as negative, which a plain comparison with
// zero would not show. The device handle fails while being gathered, before it is tested as text,
// and so carries InternalError rather than InvalidAddress.
TEST(TcpClientTest, ArgumentsAndOptionsAreCheckedBeforeConnecting) { expect_failures("tcpclient", kArgumentFailures); }

// Lists the names in stored order, so comparing the result checks the order as well as the set.
// The value must already be known to be a struct.
std::vector<std::string> field_names(const Value& s) {
    std::vector<std::string> names;
    for (const auto& [name, value] : s.as<StructValue>().fields) names.push_back(name);
    return names;
}

// Connects without options, so it checks the defaults of every option along with the addresses and
// fixed fields.
TEST(TcpClientTest, TheClientStructDescribesTheConnection) {
    RawPeer peer;
    // This returns although the peer has not called accept yet, because the system completes the
    // handshake for a listening socket and queues the connection.
    const Value c = connect_to(peer.port());
    // An assertion rather than an expectation, since field_names and field need a struct to work
    // on.
    ASSERT_TRUE(c.is<StructValue>());
    // Compares the whole list, so an added, missing or moved field fails here even when no later
    // line looks at it.
    EXPECT_EQ(field_names(c),
              (std::vector<std::string>{"Type", "Name", "Address", "Port", "ServerAddress", "ServerPort", "LocalAddress",
                                        "LocalPort", "RequestedAddress", "Connected", "Status", "NumBytesAvailable",
                                        "BytesAvailableFcn", "BytesAvailableFcnMode", "BytesAvailableFcnCount",
                                        "ByteOrder", "Timeout", "ConnectTimeout", "InputBufferSize",
                                        "OutputBufferSize", "UserData", "__tcpclient_id", "__tcpserver_id"}));
    // Built as uint16, the class client_struct gives to ports; the same value serves both the Port
    // and ServerPort checks.
    const Value port(IntValue::u16(peer.port()));
    EXPECT_EQ(field(c, "Type"), str("tcpclient"));
    // No Name was given, so the name is put together from the requested host and the connected
    // port.
    EXPECT_EQ(field(c, "Name"), str("tcpclient:127.0.0.1:" + std::to_string(peer.port())));
    EXPECT_EQ(field(c, "Address"), str("127.0.0.1"));
    EXPECT_EQ(field(c, "ServerAddress"), str("127.0.0.1"));
    EXPECT_EQ(field(c, "Port"), port);
    EXPECT_EQ(field(c, "ServerPort"), port);
    EXPECT_EQ(field(c, "LocalAddress"), str("127.0.0.1"));
    // The system picks the local port, so its value cannot be predicted; the test can only require
    // that it is not zero.
    EXPECT_NE(field(c, "LocalPort"), Value(IntValue::u16(0)));
    EXPECT_EQ(field(c, "RequestedAddress"), str("127.0.0.1"));
    EXPECT_EQ(field(c, "Connected"), Value(true));
    EXPECT_EQ(field(c, "Status"), str("connected"));
    EXPECT_EQ(field(c, "NumBytesAvailable"), Value(IntValue::i32(0)));
    EXPECT_EQ(field(c, "BytesAvailableFcn"), empty_matrix_value());
    EXPECT_EQ(field(c, "BytesAvailableFcnMode"), str("byte"));
    EXPECT_EQ(field(c, "BytesAvailableFcnCount"), Value(IntValue::i32(1)));
    EXPECT_EQ(field(c, "ByteOrder"), str("little-endian"));
    EXPECT_EQ(field(c, "Timeout"), Value(10.0));
    EXPECT_EQ(field(c, "ConnectTimeout"), Value(10.0));
    EXPECT_EQ(field(c, "InputBufferSize"), Value(IntValue::i32(8192)));
    EXPECT_EQ(field(c, "OutputBufferSize"), Value(IntValue::i32(8192)));
    EXPECT_EQ(field(c, "UserData"), empty_matrix_value());
    // The number depends on how many clients earlier tests in the process registered, so only its
    // type is checked here.
    EXPECT_TRUE(field(c, "__tcpclient_id").is<IntValue>());
    EXPECT_EQ(field(c, "__tcpserver_id"), Value(IntValue::i32(0)));
    // Takes the queued connection, which proves that the client reached this listener and did not
    // merely report success.
    EXPECT_TRUE(peer.accept());
}

// One call covers several rules: names in mixed case, values as char rows and strings, and a
// repeated option.
TEST(TcpClientTest, OptionsMatchInAnyCaseAndLaterPairsWin) {
    RawPeer peer;
    // Name appears twice in different spellings, and the second, "probe", must win. The sizes
    // arrive as a double, 1e9, and as int32(16), so they take two different branches of
    // parse_buffer_size.
    const Value c = connect_to(peer.port(), values_of("'timeout', 2.5, 'BYTEORDER', \"BigEndian\", 'Name', 'a', "
                                                      "'name', \"probe\", 'UserData', struct('k', 1), "
                                                      "'InputBufferSize', 1e9, 'OutputBufferSize', int32(16), "
                                                      "'ConnectTimeout', Inf"));
    EXPECT_EQ(field(c, "Timeout"), Value(2.5));
    // The spelling "BigEndian" is stored in its normal form, so the struct does not echo the
    // caller's text.
    EXPECT_EQ(field(c, "ByteOrder"), str("big-endian"));
    EXPECT_EQ(field(c, "Name"), str("probe"));
    // A struct passes through unchanged, as user data is neither converted nor checked.
    EXPECT_EQ(field(c, "UserData"), value_of("struct('k', 1)"));
    // The double 1e9 lies below the limit of 2147483647 and comes back as an int32.
    EXPECT_EQ(field(c, "InputBufferSize"), Value(IntValue::i32(1000000000)));
    EXPECT_EQ(field(c, "OutputBufferSize"), Value(IntValue::i32(16)));
    // An infinite limit is accepted here, unlike the Timeout of tcpserver.
    EXPECT_EQ(field(c, "ConnectTimeout"), value_of("Inf"));
}

TEST(TcpClientTest, HostNamesAndCharHostsConnect) {
    RawPeer peer;
    const std::string port = std::to_string(peer.port());
    // Calls the builtin directly, so that the host can be a char row and a name rather than an
    // address.
    auto c = call("tcpclient", {chars("localhost"), Value(static_cast<double>(peer.port()))});
    // Stops with the error text if the connection failed, because the lines below dereference the
    // result.
    ASSERT_TRUE(c) << c.error().message;
    // The default name and RequestedAddress keep "localhost" as typed, while Address holds the
    // numeric address that was reached.
    EXPECT_EQ(field(*c, "Name"), str("tcpclient:localhost:" + port));
    EXPECT_EQ(field(*c, "RequestedAddress"), str("localhost"));
    // Only 127.0.0.1 listens: an IPv6 attempt the resolver may give first is refused and the next taken.
    EXPECT_EQ(field(*c, "Address"), str("127.0.0.1"));
}

// Covers a failure past the argument checks: the port is valid, but nothing listens on it.
TEST(TcpClientTest, ARefusedPortIsAConnectFailure) {
    const std::string port = std::to_string(qv::http::testing::closed_port());
    // The unable-to-connect wording appears twice because the row text and the detail both contain
    // it. Error 111 is the number Linux gives a refused connection, so the expected text is tied
    // to that platform.
    expect_failure("refused", "tcpclient", {str("127.0.0.1"), value_of(port)},
                   "tcpclient: unable to connect: unable to connect to 127.0.0.1:" + port +
                       " (Connection refused (os error 111))",
                   "Marvex:tcpclient:ConnectionFailed");
}

// Checks that closing clients does not set the counter back, so an old struct cannot come to name
// a newer connection.
TEST(TcpClientTest, IdentifiersRiseAndAreNeverReused) {
    RawPeer peer;
    // The struct is dropped as soon as its id is read. The connection stays registered all the
    // same, as the close calls below show.
    const std::uint64_t first = client_id(connect_to(peer.port()));
    const std::uint64_t second = client_id(connect_to(peer.port()));
    // Holds only while nothing else registers a client between the two calls.
    EXPECT_EQ(second, first + 1);
    // Two clients are open here, yet the answer is 1, so the result says that something was closed
    // and is not a count.
    EXPECT_EQ(*call("close", {str("clients")}), Value(1.0));
    // The registry has just been emptied, and the next id still follows the last one given out.
    EXPECT_EQ(client_id(connect_to(peer.port())), second + 1);
    // The keyword is matched without regard to case or surrounding spaces, and it closes the one
    // client opened since.
    EXPECT_EQ(*call("close", {str(" CLIENTS ")}), Value(1.0));
    // Nothing is left to close, so the answer is 0. This also shows that the previous call took
    // its client out of the registry.
    EXPECT_EQ(*call("close", {str("clients")}), Value(0.0));
}

}  // namespace
}  // namespace marvex_runtime::testing::net::tcpclient_test
