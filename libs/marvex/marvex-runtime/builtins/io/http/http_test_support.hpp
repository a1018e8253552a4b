// Loopback servers and shorthands of the HTTP builtin tests.
#pragma once

#include <string>
#include <string_view>

#include "common/http/testing/server.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::http {

// A server on 127.0.0.1 that answers every request with the reply set last (200 and an empty
// text/plain body at first) and records what it received.
class Echo {
public:
    Echo();
    std::string url() const { return server_.url(); }
    void reply(qv::http::testing::Reply r);
    // A full reply with these header lines (each ending in CRLF) and body.
    void reply(std::uint16_t status, std::string_view header_lines, std::string_view body);
    std::vector<qv::http::testing::ReceivedRequest> requests() const { return server_.requests(); }
    // The last request received; fails the test when none came.
    qv::http::testing::ReceivedRequest last() const;

private:
    mutable std::mutex mutex_;
    qv::http::testing::Reply reply_;
    qv::http::testing::Server server_;
};

// Calls the builtin with the arguments written as literals (value_test_support), each "URL" in
// them replaced by `url`.
BuiltinResult web_call(std::string_view builtin, std::string_view url, std::string_view args);

// The bytes of a one-row char or 1-by-N double result as text, for comparing bodies.
std::string result_text(const BuiltinResult& r);

}  // namespace marvex_runtime::testing::http
