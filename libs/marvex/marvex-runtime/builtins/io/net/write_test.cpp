// write by name over loopback: the bytes of every datatype in both byte orders, the payload errors,
// and peers that stop reading or reset the connection.
#include "marvex/marvex-runtime/builtins/io/net/net_test_support.hpp"

namespace marvex_runtime::testing::net::write_test {
namespace {

// Each row holds a label, the arguments after the client, the expected bytes in hex and the
// expected count. Without a datatype, values become uint8. Integers saturate, NaN becomes 0, and
// halves round away from zero: -2.5 as int16 is -3, sent as fd ff. The value 0.49999999999999994
// catches rounding done by adding 0.5 and taking the floor, since that sum is exactly 1.0 in
// double arithmetic. Text differs by datatype: é is the single byte e9 by default and the UTF-8
// pair c3 a9 as 'char' or 'string'.
constexpr WriteRow kLittleEndianWrites[] = {
    {"row", "[1 2 3]", "01 02 03", 3},
    {"empty", "[]", "", 0},
    {"saturates high", "300", "ff", 1},
    {"saturates low", "-5", "00", 1},
    {"half up", "2.5", "03", 1},
    {"half down", "-2.5", "00", 1},
    {"just below a half", "0.49999999999999994", "00", 1},
    {"254.5", "254.5", "ff", 1},
    {"NaN", "NaN", "00", 1},
    {"Inf", "Inf", "ff", 1},
    {"column-major", "[1 2; 3 4]", "01 03 02 04", 4},
    {"logical", "logical([1 0 1])", "01 00 01", 3},
    {"true", "true", "01", 1},
    {"int32 below zero", "int32(-7)", "00", 1},
    {"uint16", "258, 'uint16'", "02 01", 1},
    {"int8 -1", "-1, 'int8'", "ff", 1},
    {"int8 200", "200, \"INT8\"", "7f", 1},
    {"int16 -2.5", "-2.5, 'int16'", "fd ff", 1},
    {"uint32 half", "65536.5, 'uint32'", "01 00 01 00", 1},
    {"uint32 top", "4294967295.5, 'uint32'", "ff ff ff ff", 1},
    {"int32 NaN", "NaN, 'int32'", "00 00 00 00", 1},
    {"int64 high", "1e19, 'int64'", "ff ff ff ff ff ff ff 7f", 1},
    {"int64 low", "-1e19, 'int64'", "00 00 00 00 00 00 00 80", 1},
    {"uint64 high", "1e20, 'uint64'", "ff ff ff ff ff ff ff ff", 1},
    {"uint64 -1", "-1, 'uint64'", "00 00 00 00 00 00 00 00", 1},
    {"uint64 2^53+2", "9007199254740994, 'uint64'", "02 00 00 00 00 00 20 00", 1},
    {"single", "1.5, 'single'", "00 00 c0 3f", 1},
    {"single overflow", "1e40, 'single'", "00 00 80 7f", 1},
    {"double", "1, ' double '", "00 00 00 00 00 00 f0 3f", 1},
    {"int8 into int16", "int8(5), 'int16'", "05 00", 1},
    {"text as codes", "\"ab\", 'uint16'", "61 00 62 00", 2},
    {"chars", "'hi'", "68 69", 2},
    {"string default", "\"h\u00e9\"", "68 e9", 2},
    {"string as char", "\"h\u00e9\", 'char'", "68 c3 a9", 3},
    {"string as string", "\"h\u00e9\", 'string'", "68 c3 a9", 1},
    {"U+0100 default", "char([256])", "00", 1},
    {"U+0100 char", "char([256]), 'char'", "00", 1},
    {"U+0100 string", "char([256]), 'string'", "c4 80", 1},
    {"char rows", "['ab'; 'cd'], 'string'", "61 62 63 64", 1},
    {"char numbers", "[65 66.6 -1 999], 'char'", "41 43 00 ff", 4},
    {"char integers", "int16(300), 'char'", "ff", 1},
    {"char logical", "logical([0 1]), 'char'", "00 01", 2},
    {"empty string", "\"\", 'string'", "", 0},
    {"no strings", "strings(1, 0), 'string'", "", 0},
};

// Byte order applies within an element, not across the array: [1 -2] as double still sends 1
// first, each number with its high byte leading. Single-byte types look the same in both orders.
constexpr WriteRow kBigEndianWrites[] = {
    {"uint16", "258, 'uint16'", "01 02", 1},
    {"int32", "-2, 'int32'", "ff ff ff fe", 1},
    {"single", "1.5, 'single'", "3f c0 00 00", 1},
    {"double", "[1 -2], 'double'", "3f f0 00 00 00 00 00 00 c0 00 00 00 00 00 00 00", 2},
    {"uint8 unaffected", "[1 2]", "01 02", 2},
};

// The counts in the tables matter as much as the bytes: "hé" counts 2 by default, 3 as 'char',
// where each UTF-8 byte counts, and 1 as 'string', where the whole text is one element.
TEST(WriteTest, EveryDatatypeInBothByteOrders) {
    expect_writes(connect_peer(), kLittleEndianWrites);
    // The byte order belongs to the client and is set when it is created, so this table needs a
    // connection of its own. 'BIG' is one of the accepted spellings.
    expect_writes(connect_peer(values_of("'ByteOrder', 'BIG'")), kBigEndianWrites);
}

// The number 42 stands in the client's place in most rows, yet datatype and gather errors still
// come out, which fixes the order: those checks run before the client is resolved. Only the rows
// whose other arguments are good reach the client errors.
constexpr FailureRow kArgumentFailures[] = {
    {"one argument", "42", "expected at least 2 args, got 1"},
    {"two datatypes", "42, 1, 'uint8', 'x'", "write: invalid argument list: expected at most one datatype argument",
     "Marvex:write:InvalidInput"},
    {"blank datatype", "42, 1, ' '", "write: invalid datatype argument: datatype must not be empty",
     "Marvex:write:InvalidDataType"},
    {"float", "42, 1, 'float'", "write: invalid datatype argument: unsupported datatype 'float'",
     "Marvex:write:InvalidDataType"},
    {"numeric datatype", "42, 1, 5",
     "write: invalid datatype argument: datatype argument must be a string scalar or character row vector",
     "Marvex:write:InvalidDataType"},
    {"not a struct", "42, 1", "write: invalid tcpclient handle: expected tcpclient struct as first argument",
     "Marvex:write:InvalidTcpClient"},
    {"stale", "struct('__tcpclient_id', int64(-1)), 1",
     "write: invalid tcpclient handle: tcpclient handle is no longer valid", "Marvex:write:InvalidTcpClient"},
    {"client on a device", "gpuhandle([1 1], 0, 7), 1", "write: gather: no acceleration provider registered",
     "Marvex:write:InvalidTcpClient"},
    {"data on a device", "42, gpuhandle([1 1], 0, 7)", "write: gather: no acceleration provider registered",
     "Marvex:write:InvalidData"},
    {"datatype on a device", "42, 1, gpuhandle([1 1], 0, 7)", "write: gather: no acceleration provider registered",
     "Marvex:write:InvalidDataType"},
};

// These rows need a live client, because write checks the handle and the connection before it
// encodes the payload; with 42 as the client they would all fail earlier.
constexpr ClientFailureRow kPayloadFailures[] = {
    {"complex", "1+2i", "write: invalid data payload: complex data is not supported", "Marvex:write:InvalidData"},
    {"complex array", "[1+2i 3]", "write: invalid data payload: complex data is not supported",
     "Marvex:write:InvalidData"},
    {"cell", "{1}", "write: invalid data payload: unsupported input type", "Marvex:write:InvalidData"},
    {"struct as char", "struct('a', 1), 'char'", "write: invalid data payload: unsupported input for 'char' datatype",
     "Marvex:write:InvalidData"},
    {"strings as char", "[\"a\" \"b\"], 'char'",
     "write: invalid data payload: string array input must be scalar when using 'char'", "Marvex:write:InvalidData"},
    {"strings as string", "[\"a\" \"b\"], 'string'",
     "write: invalid data payload: string array input must be scalar when using 'string'",
     "Marvex:write:InvalidData"},
    {"number as string", "1, 'string'", "write: invalid data payload: expected text input when using 'string' datatype",
     "Marvex:write:InvalidData"},
    {"strings as numbers", "[\"a\" \"b\"]", "write: invalid data payload: string array input must be scalar",
     "Marvex:write:InvalidData"},
};

TEST(WriteTest, ArgumentAndPayloadErrors) {
    expect_failures("write", kArgumentFailures);
    Connection c = connect_peer();
    expect_client_failures("write", c.client, kPayloadFailures);
    // Nothing was sent by the failed calls.
    EXPECT_EQ(*call("write", {c.client, Value(7.0)}), Value(1.0));
    // TCP delivers bytes in order, so anything sent by an earlier call would arrive here in place
    // of 07.
    EXPECT_EQ(hex(c.peer->receive(1)), "07");
}

// The call at the end has two faults, a closed connection and complex data, and the expected error
// shows which is checked first.
TEST(WriteTest, ADisconnectedClientIsReportedBeforeThePayload) {
    Connection c = connect_peer();
    c.peer->close();
    // The close by the peer is not noticed by itself. This read meets the end of the stream,
    // returns an empty row and leaves the client marked as disconnected; without it, the write
    // below would still find the client connected and complain about the payload.
    EXPECT_EQ(*call("read", {c.client}), value_of("zeros(1, 0)"));
    expect_failure("payload", "write", {c.client, value_of("1+2i")}, "write: tcpclient is disconnected",
                   "Marvex:write:NotConnected");
}

TEST(WriteTest, APeerThatResetsEndsTheConnection) {
    Connection c = connect_peer(values_of("'Timeout', 5"));
    c.peer->reset();
    // With the default uint8 datatype each call sends 65536 bytes.
    const Value block = value_of("zeros(1, 65536)");
    // The loop below stops at the first failure that has an identifier and gives up after 50
    // calls, so a reset that never shows ends in a failed comparison, not in an endless test.
    Failure failure;
    // The first sends may still be taken; the reset shows within a few.
    for (int i = 0; i < 50 && !failure.identifier; ++i) failure = failure_of(call("write", {c.client, block}));
    EXPECT_EQ(failure, (Failure{"write: connection closed before all data was sent", "Marvex:write:ConnectionClosed"}));
    // The failed write cleared the connected flag, so this call is turned away before it touches
    // the socket and gets a different error from the one above.
    expect_failure("after", "write", {c.client, Value(1.0)}, "write: tcpclient is disconnected",
                   "Marvex:write:NotConnected");
}

TEST(WriteTest, APeerThatStopsReadingTimesTheWriteOut) {
    // The peer stays open but never receives, so the buffers fill and the send stalls. The short
    // Timeout keeps the test quick.
    Connection c = connect_peer(values_of("'Timeout', 0.2"));
    const Value block = value_of("zeros(1, 2097152)");  // 16 MB as doubles, more than the socket buffers hold
    // The explicit datatype is needed for the size: as uint8 the same block would be only 2 MB.
    expect_failure("stalled", "write", {c.client, block, str("double")}, "write: timed out while sending data",
                   "Marvex:write:Timeout");
}

}  // namespace
}  // namespace marvex_runtime::testing::net::write_test
