// read by name over loopback: every datatype in both byte orders, counts, time-outs, a peer that
// closes, and the argument errors.
#include <thread>

#include "marvex/marvex-runtime/builtins/io/net/net_test_support.hpp"

namespace marvex_runtime::testing::net {
namespace {

constexpr ReadRow kLittleEndianReads[] = {
    {"uint16", "01 02 03 04", "2, 'uint16'", "[513 1027]"},
    {"int32", "01 02 03 04", "1, 'int32'", "[67305985]"},
    {"int8 ff", "ff", "1, \"int8\"", "[-1]"},
    {"uint8 ff", "ff", "1", "[255]"},
    {"int16", "fe ff", "1, 'int16'", "[-2]"},
    {"uint32", "ff ff ff ff", "1, 'uint32'", "[4294967295]"},
    {"uint64 max", "ff ff ff ff ff ff ff ff", "1, 'uint64'", "[18446744073709551616]"},
    {"int64 -1", "ff ff ff ff ff ff ff ff", "1, 'int64'", "[-1]"},
    {"single", "00 00 c0 3f", "1, 'single'", "[1.5]"},
    {"double, padded name", "00 00 00 00 00 00 f0 3f", "1, ' Double '", "[1]"},
    {"string keeps bytes", "c3 a9", "2, 'string'", "\"\u00c3\u00a9\""},
    {"char", "c3 a9", "2, 'char'", "['\u00c3\u00a9']"},
    {"fraction of a count", "05 06", "2.7", "[5 6]"},
    {"integer count", "07", "uint8(1)", "[7]"},
};

constexpr ReadRow kBigEndianReads[] = {
    {"uint16", "01 02 03 04", "2, 'uint16'", "[258 772]"},
    {"int32", "01 02 03 04", "1, 'int32'", "[16909060]"},
    {"int16", "ff fe", "1, 'int16'", "[-2]"},
    {"uint64", "00 00 00 00 00 00 01 00", "1, 'uint64'", "[256]"},
    {"single", "3f c0 00 00", "1, 'SINGLE'", "[1.5]"},
    {"double", "3f f0 00 00 00 00 00 00", "1, 'double'", "[1]"},
    {"bytes are bytes", "01 02", "2", "[1 2]"},
};

TEST(ReadTest, EveryDatatypeInBothByteOrders) {
    expect_reads(connect_peer(), kLittleEndianReads);
    expect_reads(connect_peer(values_of("'ByteOrder', 'big-endian'")), kBigEndianReads);
}

TEST(ReadTest, AZeroCountReturnsAnEmptyResultWithoutWaiting) {
    Connection c = connect_peer(values_of("'Timeout', 0"));  // any wait would be without end
    EXPECT_EQ(*call("read", {c.client, Value(0.0)}), value_of("zeros(1, 0)"));
    EXPECT_EQ(*call("read", {c.client, Value(0.0), str("char")}), value_of("''"));
    EXPECT_EQ(*call("read", {c.client, Value(0.4), str("string")}), str(""));
}

TEST(ReadTest, WithoutACountTheAvailableBytesAreTaken) {
    Connection c = connect_peer(values_of("'Timeout', 0.2"));
    ASSERT_TRUE(c.peer->send(bytes_of("01 02 03")));
    EXPECT_EQ(*call("read", {c.client}), value_of("[1 2 3]"));
    expect_failure("nothing sent", "read", {c.client}, "read: timed out waiting for data", "Marvex:read:Timeout");

    // A counted read bounds the whole read: what came before the time-out is dropped.
    ASSERT_TRUE(c.peer->send(bytes_of("09")));
    expect_failure("partial", "read", {c.client, Value(2.0)}, "read: timed out waiting for data", "Marvex:read:Timeout");
    ASSERT_TRUE(c.peer->send(bytes_of("0a 0b")));
    EXPECT_EQ(*call("read", {c.client, Value(2.0)}), value_of("[10 11]"));
}

TEST(ReadTest, AMillisecondTimeoutTimesOutACountedRead) {
    Connection c = connect_peer(values_of("'Timeout', 0.0011"));
    expect_failure("counted", "read", {c.client, Value(1.0)}, "read: timed out waiting for data", "Marvex:read:Timeout");
}

TEST(ReadTest, APeerClosingMidReadEndsTheConnection) {
    Connection c = connect_peer(values_of("'Timeout', 2"));
    ASSERT_TRUE(c.peer->send(bytes_of("01 02 03")));
    c.peer->close();
    // A counted read loses what it had and leaves the client connected...
    expect_failure("counted", "read", {c.client, Value(5.0)},
                   "read: connection closed before the requested data was received", "Marvex:read:ConnectionClosed");
    // ...until a read without a count meets the end of the stream.
    EXPECT_EQ(*call("read", {c.client}), value_of("zeros(1, 0)"));
    expect_failure("read", "read", {c.client}, "read: tcpclient is disconnected", "Marvex:read:NotConnected");
    expect_failure("write", "write", {c.client, Value(1.0)}, "write: tcpclient is disconnected",
                   "Marvex:write:NotConnected");
    expect_failure("readline", "readline", {c.client}, "readline: tcpclient is disconnected",
                   "Marvex:readline:NotConnected");
}

TEST(ReadTest, BytesThatArriveInPiecesMakeOneCountedRead) {
    Connection c = connect_peer();
    std::string sent;
    for (int i = 0; i < 300000; ++i) sent.push_back(static_cast<char>(i * 7));
    std::thread sender([&] {
        for (std::size_t at = 0; at < sent.size(); at += 50000) {
            c.peer->send(std::string_view(sent).substr(at, 50000));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto r = call("read", {c.client, Value(300000.0), str("char")});
    sender.join();
    ASSERT_TRUE(r) << r.error().message;
    const CharArray& got = r->as<CharArray>();
    ASSERT_EQ(got.data.size(), sent.size());
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) mismatches += got.data[i] != static_cast<unsigned char>(sent[i]);
    EXPECT_EQ(mismatches, 0u);
}

constexpr FailureRow kArgumentFailures[] = {
    {"no argument", "", "expected at least 1 args, got 0"},
    {"four arguments", "1, 2, 'uint8', 5", "read: invalid argument list", "Marvex:read:InvalidInput"},
    {"not a struct", "42", "read: invalid tcpclient handle: expected tcpclient struct as first argument",
     "Marvex:read:InvalidTcpClient"},
    {"no handle", "struct('a', 1)", "read: invalid tcpclient handle: tcpclient struct is missing internal handle",
     "Marvex:read:InvalidTcpClient"},
    {"double handle", "struct('__tcpclient_id', 1)",
     "read: invalid tcpclient handle: tcpclient struct has invalid handle field", "Marvex:read:InvalidTcpClient"},
    {"stale handle", "struct('__tcpclient_id', uint64(18446744073709551615))",
     "read: invalid tcpclient handle: tcpclient handle is no longer valid", "Marvex:read:InvalidTcpClient"},
    {"negative zero", "42, -0", "read: invalid count argument: count must be a non-negative finite value",
     "Marvex:read:InvalidCount"},
    {"NaN", "42, NaN", "read: invalid count argument: count must be a non-negative finite value",
     "Marvex:read:InvalidCount"},
    {"negative", "42, int8(-1)", "read: invalid count argument: count must be a non-negative finite value",
     "Marvex:read:InvalidCount"},
    {"Inf", "42, Inf", "read: invalid count argument: count must be finite", "Marvex:read:InvalidCount"},
    {"vector", "42, [1 2]", "read: invalid count argument: count must be a numeric scalar", "Marvex:read:InvalidCount"},
    {"logical", "42, true", "read: invalid count argument: count must be a numeric scalar", "Marvex:read:InvalidCount"},
    {"text", "42, '1'", "read: invalid count argument: count must be a numeric scalar", "Marvex:read:InvalidCount"},
    {"above 2^64", "42, 1e20", "read: invalid count argument: count exceeds the maximum supported size",
     "Marvex:read:InvalidCount"},
    // Counts whose payload could not be held are refused before anything is received.
    {"1e12 bytes", "42, 1e12", "read: invalid count argument: count exceeds the maximum supported size",
     "Marvex:read:InvalidCount"},
    {"2^27 + 1 doubles", "42, 134217729, 'double'",
     "read: invalid count argument: count exceeds the maximum supported size", "Marvex:read:InvalidCount"},
    {"float", "42, 1, 'float'", "read: invalid datatype argument: unsupported datatype 'float'",
     "Marvex:read:InvalidDataType"},
    {"empty datatype", "42, 1, ''", "read: invalid datatype argument: unsupported datatype ''",
     "Marvex:read:InvalidDataType"},
    {"two datatypes", "42, 1, [\"a\" \"b\"]", "read: invalid datatype argument: datatype must be a string scalar",
     "Marvex:read:InvalidDataType"},
    {"numeric datatype", "42, 1, 5", "read: invalid datatype argument: datatype must be a string scalar",
     "Marvex:read:InvalidDataType"},
    {"client on a device", "gpuhandle([1 1], 0, 7)", "read: gather: no acceleration provider registered",
     "Marvex:read:InvalidTcpClient"},
    {"count on a device", "42, gpuhandle([1 1], 0, 7)", "gather: no acceleration provider registered",
     "Marvex:gather:ProviderUnavailable"},
};

TEST(ReadTest, ArgumentErrorsInTheOrderTheyAreChecked) { expect_failures("read", kArgumentFailures); }

TEST(ReadTest, AnIntegerHandleOfAnyClassFindsTheClient) {
    Connection c = connect_peer();
    const Value id(IntValue::i64(static_cast<std::int64_t>(client_id(c.client))));
    ASSERT_TRUE(c.peer->send(bytes_of("2a")));
    EXPECT_EQ(*call("read", {handle_struct("__tcpclient_id", id), Value(1.0)}), value_of("[42]"));
}

}  // namespace
}  // namespace marvex_runtime::testing::net
