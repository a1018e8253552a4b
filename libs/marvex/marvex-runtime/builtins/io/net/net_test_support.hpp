// Loopback peers and shorthands of the TCP builtin tests. Every wait of a peer is bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::net {

// A listener of the test on 127.0.0.1 (a free port) and the one connection it accepted, driven
// directly by the test with plain socket calls.
class RawPeer {
public:
    RawPeer();
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    std::uint16_t port() const { return port_; }
    // Accepts the next pending connection; false when none came within a few seconds.
    bool accept();
    bool send(std::string_view bytes);
    // Exactly n bytes, or fewer when the connection closed or a few seconds passed.
    std::string receive(std::size_t n);
    // Orderly close of the accepted connection.
    void close();
    // Close with a reset (no orderly end of stream).
    void reset();

private:
    int listener_ = -1;
    int conn_ = -1;
    std::uint16_t port_ = 0;
};

// tcpclient("127.0.0.1", port, options...) by name; a test failure (and []) when it fails.
Value connect_to(std::uint16_t port, std::vector<Value> options = {});

// A raw peer that accepted a tcpclient connection to it.
struct Connection {
    std::unique_ptr<RawPeer> peer;
    Value client;
};
Connection connect_peer(std::vector<Value> options = {});

// A field of a struct value ([] when missing, with a test failure).
Value field(const Value& s, std::string_view name);
// The hidden identifier of a client struct.
std::uint64_t client_id(const Value& client);
// A struct with one hidden handle field.
Value handle_struct(std::string_view field_name, Value id);

// The bytes as a text of hexadecimal pairs ("01 02 ff"), and back.
std::string hex(std::string_view bytes);
std::string bytes_of(std::string_view hex_text);

// builtin(client, rest...) fails with the message (as message_of reads it) and identifier (null: none).
struct ClientFailureRow {
    const char* label;
    const char* rest;
    const char* message;
    const char* identifier = nullptr;
};
void expect_client_failures(std::string_view builtin, const Value& client, std::span<const ClientFailureRow> rows);

// The peer sends the bytes (hexadecimal pairs), then read(client, args...) gives the expected value.
struct ReadRow {
    const char* label;
    const char* bytes;
    const char* args;
    const char* expected;
};
void expect_reads(const Connection& c, std::span<const ReadRow> rows);

// write(client, args...) returns the count and the peer receives exactly the bytes.
struct WriteRow {
    const char* label;
    const char* args;
    const char* bytes;
    double count;
};
void expect_writes(const Connection& c, std::span<const WriteRow> rows);

}  // namespace marvex_runtime::testing::net
