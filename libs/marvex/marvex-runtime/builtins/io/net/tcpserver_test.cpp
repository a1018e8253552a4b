// tcpserver by name: argument and option errors, the server struct, binding and identifiers.
#include "marvex/marvex-runtime/builtins/io/net/net_test_support.hpp"

namespace marvex_runtime::testing::net::tcpserver_test {
namespace {

// Each row holds a label, the argument list as source text, the expected message and the expected
// identifier; the argument-count row lists no identifier. Some rows pin down which check wins:
// 'Bogus' with no value is reported as a broken pair, not as an unknown option. Option names match
// in any letter case ('TIMEOUT' reaches the Timeout check) but not when shortened ('Time' is
// unsupported). A logical true is refused as a port and as a Timeout, because it does not count as
// numeric.
constexpr FailureRow kArgumentFailures[] = {
    {"address alone", "'127.0.0.1'", "expected at least 2 args, got 1"},
    {"numeric address", "5, 0",
     "tcpserver: invalid address argument: tcpserver address must be a string scalar or character vector (got $(5))",
     "Marvex:tcpserver:InvalidAddress"},
    {"string array address", "[\"a\" \"b\"], 0",
     "tcpserver: invalid address argument: tcpserver address must be a string scalar or character vector (got "
     "$([\"a\" \"b\"]))",
     "Marvex:tcpserver:InvalidAddress"},
    {"port 65536", "'127.0.0.1', 65536",
     "tcpserver: invalid port argument: port 65536 is outside the valid range 0\u201365535",
     "Marvex:tcpserver:InvalidPort"},
    {"port -1", "'127.0.0.1', -1", "tcpserver: invalid port argument: port -1 is outside the valid range 0\u201365535",
     "Marvex:tcpserver:InvalidPort"},
    {"port 80.5", "'127.0.0.1', 80.5", "tcpserver: invalid port argument: port must be an integer value",
     "Marvex:tcpserver:InvalidPort"},
    {"port true", "'127.0.0.1', true", "tcpserver: invalid port argument: port must be a numeric scalar",
     "Marvex:tcpserver:InvalidPort"},
    {"trailing unknown name", "'127.0.0.1', 0, 'Bogus'",
     "tcpserver: invalid name-value arguments: name-value arguments must appear in pairs",
     "Marvex:tcpserver:InvalidNameValue"},
    {"EnableReuseAddress", "'127.0.0.1', 0, 'EnableReuseAddress', true",
     "tcpserver: invalid name-value arguments: unsupported option 'EnableReuseAddress'",
     "Marvex:tcpserver:InvalidNameValue"},
    {"ConnectionChangedFcn", "'127.0.0.1', 0, 'ConnectionChangedFcn', []",
     "tcpserver: invalid name-value arguments: unsupported option 'ConnectionChangedFcn'",
     "Marvex:tcpserver:InvalidNameValue"},
    {"abbreviation", "'127.0.0.1', 0, 'Time', 1", "tcpserver: invalid name-value arguments: unsupported option 'Time'",
     "Marvex:tcpserver:InvalidNameValue"},
    {"name not text", "'127.0.0.1', 0, 5, 1",
     "tcpserver: invalid name-value arguments: invalid option name: OptionName must be a string scalar or character "
     "vector (got $(5))",
     "Marvex:tcpserver:InvalidNameValue"},
    {"Timeout Inf", "'127.0.0.1', 0, 'TIMEOUT', Inf",
     "tcpserver: invalid name-value arguments: invalid Timeout value: Timeout must be a finite, non-negative scalar",
     "Marvex:tcpserver:InvalidNameValue"},
    {"Timeout NaN", "'127.0.0.1', 0, 'Timeout', NaN",
     "tcpserver: invalid name-value arguments: invalid Timeout value: Timeout must be a finite, non-negative scalar",
     "Marvex:tcpserver:InvalidNameValue"},
    {"Timeout -1", "'127.0.0.1', 0, 'Timeout', -1",
     "tcpserver: invalid name-value arguments: invalid Timeout value: Timeout must be a finite, non-negative scalar",
     "Marvex:tcpserver:InvalidNameValue"},
    {"Timeout [1 2]", "'127.0.0.1', 0, 'Timeout', [1 2]",
     "tcpserver: invalid name-value arguments: invalid Timeout value: Timeout must be a scalar",
     "Marvex:tcpserver:InvalidNameValue"},
    {"Timeout text", "'127.0.0.1', 0, 'Timeout', '1'",
     "tcpserver: invalid name-value arguments: invalid Timeout value: Timeout must be a numeric scalar",
     "Marvex:tcpserver:InvalidNameValue"},
    {"Timeout logical", "'127.0.0.1', 0, 'Timeout', true",
     "tcpserver: invalid name-value arguments: invalid Timeout value: Timeout must be a numeric scalar",
     "Marvex:tcpserver:InvalidNameValue"},
    {"ByteOrder network", "'127.0.0.1', 0, 'byteorder', 'network'",
     "tcpserver: invalid name-value arguments: unsupported ByteOrder 'network'", "Marvex:tcpserver:InvalidNameValue"},
    {"Name number", "'127.0.0.1', 0, 'Name', 2",
     "tcpserver: invalid name-value arguments: invalid Name value: Name must be a string scalar or character vector "
     "(got $(2))",
     "Marvex:tcpserver:InvalidNameValue"},
    // The gather failure of the address is returned as it is.
    {"address on a device", "gpuhandle([1 1], 0, 7), 0", "gather: no acceleration provider registered",
     "Marvex:gather:ProviderUnavailable"},
};

// Every row with options uses a valid address and port, so the option is the one thing wrong in it
// and the message has to come from the option checks.
TEST(TcpServerTest, ArgumentsAndOptionsAreCheckedBeforeBinding) { expect_failures("tcpserver", kArgumentFailures); }

TEST(TcpServerTest, TheServerStructReportsTheBoundAddress) {
    // Port 0 asks the system for a free port, so the test cannot clash with another listener. The
    // number is then known only from the returned struct, and the checks below read it from there.
    auto s = call("tcpserver", {chars("127.0.0.1"), Value(0.0)});
    // An assert, not an expect: the lines below dereference the result, which holds no value after
    // a failure.
    ASSERT_TRUE(s) << s.error().message;
    std::vector<std::string> names;
    for (const auto& [name, value] : s->as<StructValue>().fields) names.push_back(name);
    // The names were collected in field order, so this comparison covers order as well as content.
    // A field that is added, renamed or moved needs the same change in this list.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Type", "Name", "ServerAddress", "ServerPort", "Port", "RequestedAddress", "Connected",
                         "ClientAddress", "ClientPort", "NumBytesAvailable", "BytesAvailableFcn",
                         "BytesAvailableFcnMode", "BytesAvailableFcnCount", "ConnectionChangedFcn", "ByteOrder",
                         "EnableBroadcast", "EnableMulticast", "EnableReuseAddress", "KeepAlive", "__tcpserver_id",
                         "Timeout", "UserData"}));
    // The port must be an integer value although it was requested as the double 0.0. The assert
    // guards the as<IntValue>() calls that follow.
    const Value port = field(*s, "ServerPort");
    ASSERT_TRUE(port.is<IntValue>());
    // A nonzero number shows that the struct reports the port really bound, not the requested 0.
    EXPECT_NE(port.as<IntValue>().to_i64(), 0);
    EXPECT_EQ(field(*s, "Port"), port);
    EXPECT_EQ(field(*s, "Name"), str("tcpserver:127.0.0.1:" + std::to_string(port.as<IntValue>().to_i64())));
    EXPECT_EQ(field(*s, "ServerAddress"), str("127.0.0.1"));
    EXPECT_EQ(field(*s, "RequestedAddress"), str("127.0.0.1"));
    for (const char* constant : {"Connected", "EnableBroadcast", "EnableMulticast", "EnableReuseAddress", "KeepAlive"})
        EXPECT_EQ(field(*s, constant), Value(false)) << constant;
    // No client has connected yet, so the client fields hold their resting values: empty text and
    // an int32 zero.
    EXPECT_EQ(field(*s, "ClientAddress"), str(""));
    EXPECT_EQ(field(*s, "ClientPort"), Value(IntValue::i32(0)));
    EXPECT_EQ(field(*s, "ConnectionChangedFcn"), empty_matrix_value());
    // No options were given, so this and the Timeout of 10 below are the defaults.
    EXPECT_EQ(field(*s, "ByteOrder"), str("little-endian"));
    EXPECT_EQ(field(*s, "Timeout"), Value(10.0));
    EXPECT_EQ(field(*s, "UserData"), empty_matrix_value());
    // The identifier is an unsigned 64-bit integer, the type to keep if the struct layout is
    // changed.
    EXPECT_TRUE(field(*s, "__tcpserver_id").as<IntValue>().int_class() == IntClass::U64);
    // The result is the number of servers closed. Closing here also keeps the listener from
    // outliving the test.
    EXPECT_EQ(*call("close", {*s}), Value(1.0));
}

TEST(TcpServerTest, OptionsAndWildcardAddress) {
    // Name and Timeout are each given twice in different letter case, and the later pair must win.
    // The -0 also has to pass the non-negative check, since an error there would fail the whole
    // call.
    auto s = call("tcpserver", values_of("\"0.0.0.0\", 0, 'Name', 'first', 'NAME', '', 'Timeout', -0, "
                                         "'timeout', int32(5), 'ByteOrder', 'BigEndian', 'UserData', {1, 'x'}"));
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(field(*s, "ServerAddress"), str("0.0.0.0"));
    EXPECT_EQ(field(*s, "Name"), str(""));  // an empty Name is kept, not replaced by the default
    // The int32(5) comes back as the double 5.0, so the stored Timeout does not keep the class of
    // its argument.
    EXPECT_EQ(field(*s, "Timeout"), Value(5.0));
    // Spellings are normalized: 'BigEndian' is reported as "big-endian".
    EXPECT_EQ(field(*s, "ByteOrder"), str("big-endian"));
    EXPECT_EQ(field(*s, "UserData"), value_of("{1, 'x'}"));
    EXPECT_EQ(*call("close", {*s}), Value(1.0));
}

TEST(TcpServerTest, APortInUseFailsToBindUntilItsListenerIsClosed) {
    auto first = call("tcpserver", {str("127.0.0.1"), Value(0.0)});
    ASSERT_TRUE(first);
    // The port is handed back below as the integer value from the struct, so the test also shows
    // that an integer port is accepted, not just a double.
    const Value port = field(*first, "ServerPort");
    const std::string text = std::to_string(port.as<IntValue>().to_i64());
    // The expected text contains the system's own wording and error number; 98 is the Linux value
    // for an address in use, so this check is tied to that platform.
    expect_failure("in use", "tcpserver", {str("127.0.0.1"), port},
                   "tcpserver: unable to bind listener: unable to bind 127.0.0.1:" + text +
                       " (Address already in use (os error 98))",
                   "Marvex:tcpserver:BindFailed");
    // The first listener has to be closed before the next call, which asks for the very same port.
    EXPECT_EQ(*call("close", {*first}), Value(1.0));
    auto again = call("tcpserver", {str("127.0.0.1"), port});
    ASSERT_TRUE(again) << again.error().message;
    // Identifiers rise by one for each server opened, and the failed bind in between uses none up:
    // if the first server got 5, this one gets 6. A server opened elsewhere in the process between
    // the two calls would break this check.
    EXPECT_EQ(field(*again, "__tcpserver_id").as<IntValue>().to_i64(),
              field(*first, "__tcpserver_id").as<IntValue>().to_i64() + 1);
    EXPECT_EQ(*call("close", {*again}), Value(1.0));
    EXPECT_EQ(*call("close", {*again}), Value(0.0));  // a stale struct closes nothing
}

}  // namespace
}  // namespace marvex_runtime::testing::net::tcpserver_test
