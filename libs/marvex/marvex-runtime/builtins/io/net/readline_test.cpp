// readline by name over loopback: terminators, lines in pieces, partial lines across time-outs,
// peers that close, concurrent use of one connection, and the argument errors.
#include <future>
#include <thread>

#include "marvex/marvex-runtime/builtins/io/net/net_test_support.hpp"

namespace marvex_runtime::testing::net::readline_test {
namespace {

// Each test opens a loopback connection, lets the peer side send or close, and compares what
// readline returns on the client side with the expected line or failure. Bytes of an unfinished
// line stay with the connection between calls, so the order of sends and calls inside a test
// matters. Tests that wait without end run the sender or readline on a second thread. The final
// table covers arguments that are refused before a socket is touched.
TEST(ReadlineTest, LinesEndAtTheLineFeedAndLeaveTheRestInTheSocket) {
    Connection c = connect_peer(values_of("'Timeout', 2"));
    ASSERT_TRUE(c.peer->send("hello\r\na\nb\nabc\r\r\n\n\xe9\nXYZ"));
    // "abc\r\r\n" loses its line feed and one carriage return, which leaves "abc\r"; the lone "\n"
    // gives the empty string. The single byte 0xE9 comes back as the character U+00E9.
    for (const char* expected : {"hello", "a", "b", "abc\r", "", "\u00e9"})
        EXPECT_EQ(*call("readline", {c.client}), str(expected)) << expected;
    // The socket was not read past the last line feed.
    EXPECT_EQ(*call("read", {c.client, Value(3.0), str("char")}), value_of("'XYZ'"));
}

TEST(ReadlineTest, ALineSentInPiecesIsJoined) {
    Connection c = connect_peer(values_of("'Timeout', 0"));  // waits without end
    std::thread sender([&] {
        for (const char* piece : {"hel", "lo wor", "ld\nnext"}) {
            // The pauses make it likely that readline meets each piece separately and has to go
            // round its loop more than once.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            c.peer->send(piece);
        }
    });
    EXPECT_EQ(*call("readline", {c.client}), str("hello world"));
    // The lambda holds c by reference, so the thread has to end before c does.
    sender.join();
}

TEST(ReadlineTest, ATimeOutKeepsThePartialLineForTheNextCall) {
    Connection c = connect_peer(values_of("'Timeout', 0.3"));
    ASSERT_TRUE(c.peer->send("par"));
    // An unfinished line yields the empty matrix, while a closed peer yields a string, so callers
    // can tell the two apart.
    EXPECT_EQ(*call("readline", {c.client}), empty_matrix_value());
    EXPECT_EQ(*call("readline", {c.client}), empty_matrix_value());  // a silent peer times out again
    ASSERT_TRUE(c.peer->send("tial\n"));
    EXPECT_EQ(*call("readline", {c.client}), str("partial"));
}

TEST(ReadlineTest, APeerThatClosesGivesWhatWasLeftThenDisconnected) {
    Connection c = connect_peer(values_of("'Timeout', 2"));
    ASSERT_TRUE(c.peer->send("tail\r"));
    c.peer->close();
    // A carriage return is stripped only in front of a line feed. The remainder after a close is
    // handed out as it stands.
    EXPECT_EQ(*call("readline", {c.client}), str("tail\r"));
    expect_failure("after", "readline", {c.client}, "readline: tcpclient is disconnected",
                   "Marvex:readline:NotConnected");

    Connection silent = connect_peer(values_of("'Timeout', 2"));
    silent.peer->close();
    EXPECT_EQ(*call("readline", {silent.client}), str(""));  // the empty string, not []
}

TEST(ReadlineTest, WritesGoOnWhileAReadlineWaits) {
    Connection c = connect_peer(values_of("'Timeout', 0"));
    // With the async policy readline starts on its own thread at once; a deferred call would not
    // run before get().
    auto line = std::async(std::launch::async, [&] { return call("readline", {c.client}); });
    // The peer answers only after it has received both writes.
    EXPECT_EQ(*call("write", {c.client, str("ping ")}), Value(5.0));
    EXPECT_EQ(*call("write", {c.client, str("pong")}), Value(4.0));
    EXPECT_EQ(c.peer->receive(9), "ping pong");
    ASSERT_TRUE(c.peer->send("answered\n"));
    ASSERT_EQ(line.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(*line.get(), str("answered"));
}

TEST(ReadlineTest, ClosingTheClientEndsAWaitingReadline) {
    Connection c = connect_peer(values_of("'Timeout', 0"));
    auto line = std::async(std::launch::async, [&] { return call("readline", {c.client}); });
    // Gives readline time to reach its wait, since otherwise close could come first and nothing
    // would be waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(*call("close", {c.client}), Value(1.0));
    ASSERT_EQ(line.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Shutting the socket down ends the blocked receive as an end of stream, and with nothing
    // pending that gives the empty string.
    EXPECT_EQ(*line.get(), str(""));
}

// From "not a struct" to "stale handle" the rows follow the order of checks in
// resolve_client_struct. Identifiers count up from 1, so the largest uint64 stands for one that is
// not in the table.
constexpr FailureRow kArgumentFailures[] = {
    {"no argument", "", "expected at least 1 args, got 0"},
    {"two arguments", "42, 10", "readline: invalid argument list", "Marvex:readline:InvalidArguments"},
    {"not a struct", "42", "readline: invalid tcpclient handle: expected tcpclient struct as first argument",
     "Marvex:readline:InvalidTcpClient"},
    {"no handle", "struct('x', 1)", "readline: invalid tcpclient handle: tcpclient struct is missing internal handle",
     "Marvex:readline:InvalidTcpClient"},
    {"double handle", "struct('__tcpclient_id', 1)",
     "readline: invalid tcpclient handle: tcpclient struct has invalid handle field",
     "Marvex:readline:InvalidTcpClient"},
    {"stale handle", "struct('__tcpclient_id', uint64(18446744073709551615))",
     "readline: invalid tcpclient handle: tcpclient handle is no longer valid", "Marvex:readline:InvalidTcpClient"},
    {"client on a device", "gpuhandle([1 1], 0, 7)", "readline: gather: no acceleration provider registered",
     "Marvex:readline:InvalidTcpClient"},
};

TEST(ReadlineTest, ArgumentErrors) { expect_failures("readline", kArgumentFailures); }

}  // namespace
}  // namespace marvex_runtime::testing::net::readline_test
