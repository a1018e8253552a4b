/*
 * Feeds literal request bytes to the reader and compares whole results, then checks the framing
 * numbers, the exact response bytes and the refusal of foreign requests. Most tests are tables in
 * which a row is one input with its expected outcome. Several expected numbers are byte counts of
 * the literals, so editing a literal means counting again.
 */
#include "debug/http_request.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::debug {
namespace {

struct Case {
    // Shown by SCOPED_TRACE when a row fails, since the loop shares one expectation.
    const char* name;
    std::string bytes;
    std::optional<HttpRequest> request;  // null: the fixed 400 reply
};

TEST(HttpRequestReader, ReadsLinePathQueryAndBody) {
    // Larger than the 16384-byte buffer by itself. In the "oversized" row the head takes 18 + 23 +
    // 2 = 43 bytes, which leaves 16384 - 43 for the body although 99999 were announced.
    const std::string big(20000, 'x');
    const Case cases[] = {
        {"plain get", "GET /health HTTP/1.1\r\nHost: a\r\n\r\n", HttpRequest{"GET", "/health", "", ""}},
        {"query", "GET /health?x=1&y HTTP/1.1\r\n\r\n", HttpRequest{"GET", "/health", "x=1&y", ""}},
        {"capital length", "POST /a HTTP/1.1\r\nCONTENT-LENGTH: 3\r\n\r\nabcdef", HttpRequest{"POST", "/a", "", "abc"}},
        {"plus length", "POST /a HTTP/1.1\r\ncontent-length:  +2 \r\n\r\nabc", HttpRequest{"POST", "/a", "", "ab"}},
        {"letters", "POST /a HTTP/1.1\r\nContent-Length: ab\r\n\r\nabc", HttpRequest{"POST", "/a", "", ""}},
        {"lone plus", "POST /a HTTP/1.1\r\nContent-Length: +\r\n\r\nabc", HttpRequest{"POST", "/a", "", ""}},
        {"no length", "POST /a HTTP/1.1\r\n\r\nabc", HttpRequest{"POST", "/a", "", ""}},
        {"short body", "POST /a HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", HttpRequest{"POST", "/a", "", "abc"}},
        {"body line", "POST /a HTTP/1.1\r\nContent-Length: 4\r\n\r\nContent-Length: 9\r\n",
         HttpRequest{"POST", "/a", "", "Cont"}},
        {"lf only", "POST /a HTTP/1.1\nContent-Length: 2\n\nxyz", HttpRequest{"POST", "/a", "", "xy"}},
        {"same length twice", "POST /a HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: +2\r\n\r\nxyz",
         HttpRequest{"POST", "/a", "", "xy"}},
        {"two lengths", "POST /a HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nxyz", std::nullopt},
        {"no head end", "GET /x HTTP/1.1\r\nContent-Length: 2\r\nab", HttpRequest{"GET", "/x", "", ""}},
        {"invalid utf-8", "GET /\xff?q=\xc3 HTTP/1.1\r\n\r\n",
         HttpRequest{"GET", "/\xEF\xBF\xBD", "q=\xEF\xBF\xBD", ""}},
        {"lower method", "get /health\r\n\r\n", HttpRequest{"get", "/health", "", ""}},
        {"oversized", "POST /a HTTP/1.1\r\nContent-Length: 99999\r\n\r\n" + big,
         HttpRequest{"POST", "/a", "", std::string(16384 - 43, 'x')}},
        {"huge length", "POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\nab",
         HttpRequest{"POST", "/a", "", ""}},
        {"nothing", "", std::nullopt},
        {"method only", "GET\r\n\r\n", std::nullopt},
        {"blank line", "   \r\nHost: a\r\n\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares all four fields at once. A length that is unreadable or too large for the type
        // gives an empty body, not a refusal; only contradicting lengths, a missing target or no
        // input at all give null.
        EXPECT_EQ(parse_request(c.bytes), c.request);
    }
    EXPECT_EQ(bad_request_reply.size(), 47u);
}

TEST(HttpRequestReader, FramingSaysHowMuchToRead) {
    // The length is already known here, but without the blank line the body's start isn't, so
    // there is no framing yet.
    EXPECT_FALSE(find_framing("POST /a HTTP/1.1\r\nContent-Length: 5\r\n"));
    auto f = find_framing("POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nab");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->body_start, 39u);
    EXPECT_EQ(f->wanted(), 44u);
    f = find_framing("POST /a\nContent-Length: 99999\n\n");
    ASSERT_TRUE(f);
    // The announced 99999 bytes are capped, so a reader never waits for more than the buffer
    // holds.
    EXPECT_EQ(f->wanted(), request_buffer_size);
    f = find_framing("POST /a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->conflicting);
    // Neither 1 nor 2 is added: nothing of the body is needed to refuse the request.
    EXPECT_EQ(f->wanted(), f->body_start);
}

TEST(HttpResponseWriter, WritesTheSixHeadersAndTheBody) {
    // The initializer leaves shared_body null, so body_text() falls back to the plain body. An
    // empty body still gets its Content-Length of 0.
    EXPECT_EQ(write_response({"204 No Content", "text/plain", ""}),
              "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\n"
              "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // The accented letter is two bytes in UTF-8, so the length is 10 for nine characters.
    EXPECT_EQ(write_response({"200 OK", "application/json", "{\"a\":\"\xC3\xA9\"}"}),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n"
              "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nContent-Length: 10\r\nConnection: close\r\n\r\n"
              "{\"a\":\"\xC3\xA9\"}");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::debug

namespace calivorn_self_teaching_lib::debug {
namespace {

TEST(HttpRequestReader, RefusesPagesAndForeignHosts) {
    // The second value is true when the request must be refused. The host is compared as a whole,
    // so a missing port, another port, a trailing dot or the IPv6 loopback all count as foreign. A
    // repeated Host is refused even when both values are right.
    const std::pair<const char*, bool> cases[] = {
        {"GET /health HTTP/1.1\r\n\r\n", false},
        {"GET /health HTTP/1.1\r\nHost: 127.0.0.1:9870\r\n\r\n", false},
        {"GET /health HTTP/1.1\r\nhost:  LOCALHOST:9870 \r\n\r\n", false},
        {"GET /health HTTP/1.1\nHost: localhost:9870\n\n", false},
        {"GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n", true},
        {"GET /health HTTP/1.1\r\nHost: localhost:9871\r\n\r\n", true},
        {"GET /health HTTP/1.1\r\nHost: [::1]:9870\r\n\r\n", true},
        {"GET /health HTTP/1.1\r\nHost: localhost.:9870\r\n\r\n", true},
        {"GET /health HTTP/1.1\r\nHost: evil.example:9870\r\n\r\n", true},
        {"GET /health HTTP/1.1\r\nHost: localhost:9870\r\nHost: localhost:9870\r\n\r\n", true},
        {"GET /health HTTP/1.1\r\nOrigin:\r\n\r\n", true},
        {"OPTIONS /x HTTP/1.1\r\nHost: localhost:9870\r\norigin: null\r\n\r\n", true},
        {"GET /health HTTP/1.1\r\nOrigin: http://x\r\n", true},                   // no blank line yet
        {"POST /a HTTP/1.1\r\nContent-Length: 14\r\n\r\nOrigin: http:/", false},  // body, not head
    };
    // 9870 is the port the rows are written for; the bytes are printed when a row fails.
    for (const auto& [bytes, foreign] : cases) EXPECT_EQ(is_foreign_request(bytes, 9870), foreign) << bytes;
    // On port 80 the bare name passes, because clients leave out the default port. The next line
    // shows that writing ":80" is accepted as well.
    EXPECT_FALSE(is_foreign_request("GET / HTTP/1.1\r\nHost: LocalHost\r\n\r\n", 80));
    EXPECT_FALSE(is_foreign_request("GET / HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n", 80));
    // The fixed body is 37 bytes long, which must agree with the Content-Length in the expected
    // text.
    EXPECT_EQ(write_response(forbidden_response()),
              "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n"
              "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nContent-Length: 37\r\nConnection: close\r\n\r\n"
              R"({"error":"forbidden","success":false})");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::debug
