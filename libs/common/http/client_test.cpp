#include "common/http/client.hpp"
#include "common/http/sha256.hpp"
#include "common/http/testing/server.hpp"
#include "common/http/url.hpp"

#include <gtest/gtest.h>

namespace qv::http {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using testing::StaticServer;

Client short_client() { return Client(Limits{800ms, 800ms}); }

TEST(HttpClient, ReadsTextAndRecordsTheRequest) {
    StaticServer server;
    server.set_file("/a.json", R"({"x":1})", "application/json");
    Request req;
    req.method = "POST";
    req.url = server.url() + "/a.json";
    req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
    req.body = "{}";
    auto r = short_client().fetch_text(req);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->head.status, 200);
    EXPECT_EQ(r->head.content_length, 7u);
    ASSERT_TRUE(r->body);
    EXPECT_EQ(*r->body, R"({"x":1})");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/a.json");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer k");
    EXPECT_EQ(seen[0].body, "{}");
    EXPECT_FALSE(seen[0].header("Expect"));
    // The final head's headers: names lower-cased, values trimmed, in order.
    ASSERT_GE(r->head.headers.size(), 2u);
    EXPECT_EQ(r->head.headers[0].name, "content-type");
    EXPECT_EQ(r->head.headers[0].value, "application/json");
}

TEST(HttpClient, UrlHelpers) {
    EXPECT_EQ(redact_userinfo("http://user:secret@127.0.0.1:8080/a?q=1"), "http://***@127.0.0.1:8080/a?q=1");
    EXPECT_EQ(redact_userinfo("https://bob@h/x@y"), "https://***@h/x@y");
    EXPECT_EQ(redact_userinfo("http://h/a?u=x@y"), "http://h/a?u=x@y");
    EXPECT_EQ(append_query("http://h/a", "q=1"), "http://h/a?q=1");
    EXPECT_EQ(append_query("http://h/a?", "q=1"), "http://h/a?q=1");
    EXPECT_EQ(append_query("http://h/a?z=0#f", "q=1"), "http://h/a?z=0&q=1#f");
    EXPECT_EQ(append_query("http://h/a", ""), "http://h/a");
    auto parsed = parse_absolute_url("  HTTP://Example.com:80/a b?x=1  ");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, "http://example.com/a%20b?x=1");
    EXPECT_EQ(*parse_absolute_url("mailto:someone@example.com"), "mailto:someone@example.com");
    EXPECT_FALSE(parse_absolute_url("/relative/path"));
    EXPECT_FALSE(parse_absolute_url("http://[::zz]/"));
}

TEST(HttpClient, StatusTexts) {
    EXPECT_EQ((Head{404, {}}).status_text(), "404 Not Found");
    EXPECT_EQ((Head{401, {}}).status_text(), "401 Unauthorized");
    EXPECT_EQ((Head{599, {}}).status_text(), "599 <unknown status code>");
    StaticServer server;
    auto r = short_client().fetch_text(Request{"GET", server.url() + "/missing", {}, {}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->head.status_text(), "404 Not Found");
}

TEST(HttpClient, ErrorsAreClassed) {
    auto refused = short_client().fetch_text(Request{"GET", "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/", {}, {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::connect);
    EXPECT_FALSE(refused.error().message.empty());

    StaticServer server;
    server.set("/head-stall", Reply().stall());
    server.set("/body-stall", Reply().send(Reply::head(200, "Content-Length: 10\r\n") + "abc").stall());
    server.set("/broken", Reply().send(Reply::head(200, "Content-Length: 10\r\n") + "abc"));
    auto before_head = short_client().fetch_text(Request{"GET", server.url() + "/head-stall", {}, {}});
    ASSERT_FALSE(before_head);
    EXPECT_EQ(before_head.error().kind, ErrorKind::timeout);
    auto in_body = short_client().fetch_text(Request{"GET", server.url() + "/body-stall", {}, {}});
    ASSERT_TRUE(in_body);
    ASSERT_FALSE(in_body->body);
    EXPECT_EQ(in_body->body.error().kind, ErrorKind::timeout);
    auto broken = short_client().fetch_text(Request{"GET", server.url() + "/broken", {}, {}});
    ASSERT_TRUE(broken);
    ASSERT_FALSE(broken->body);
    EXPECT_EQ(broken->body.error().kind, ErrorKind::other);

    auto bad_url = short_client().fetch_text(Request{"GET", "/catalog.json", {}, {}});
    EXPECT_FALSE(bad_url);
    // A URL of another scheme is refused before anything is sent, credentials of its user part included.
    const std::string port = server.url().substr(server.url().rfind(':') + 1);
    for (const std::string& url : std::vector<std::string>{"mailto:x@127.0.0.1:" + port + "/json", "ftp://127.0.0.1:" + port + "/",
                                  "127.0.0.1:" + port + "/", "file:///etc/passwd"}) {
        auto r = short_client().fetch_text(Request{"GET", url, {}, {}});
        ASSERT_FALSE(r) << url;
        EXPECT_EQ(r.error().message, "only http and https URLs are fetched") << url;
    }
    EXPECT_EQ(server.requests().size(), 3u);  // the three above, not one more
}

TEST(HttpClient, BodiesReadWholeStopAtTheirLimit) {
    StaticServer server;
    server.set("/big", Reply().send(Reply::head(200)).generate(1 << 20));
    auto r = short_client().fetch_text(Request{"GET", server.url() + "/big", {}, {}}, 1000);
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->body);
    EXPECT_EQ(r->body.error().message, "response body is larger than 1000 bytes");
}

TEST(HttpClient, HeaderValuesCannotAddLines) {
    StaticServer server;
    Request req{"GET", server.url() + "/", {{"Authorization", "Bearer secret\r\nX-Evil: 1"}}, {}};
    auto r = short_client().fetch_text(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.find("secret"), std::string::npos);
    EXPECT_TRUE(server.requests().empty());
}

struct Collect : StreamHandler {
    std::optional<Head> head;
    std::vector<std::string> chunks;
    bool stop_at_head = false;
    bool on_head(const Head& h) override {
        head = h;
        return !stop_at_head;
    }
    bool on_chunk(std::string_view c) override {
        chunks.emplace_back(c);
        return true;
    }
};

TEST(HttpClient, StreamsChunksAsTheyArrive) {
    StaticServer server;
    server.set("/sse", Reply::pieces(200, {"a", "bc", "d"}, 30ms));
    server.set("/redirect", Reply().send(Reply::head(302, "Location: /sse\r\nContent-Length: 0\r\n")));
    Collect c;
    ASSERT_TRUE(short_client().stream(Request{"GET", server.url() + "/redirect", {}, {}}, c));
    ASSERT_TRUE(c.head);
    EXPECT_EQ(c.head->status, 200);
    EXPECT_FALSE(c.head->content_length);
    std::string all;
    for (auto& s : c.chunks) all += s;
    EXPECT_EQ(all, "abcd");
    EXPECT_GE(c.chunks.size(), 2u);

    Collect stopper;
    stopper.stop_at_head = true;
    EXPECT_TRUE(short_client().stream(Request{"GET", server.url() + "/sse", {}, {}}, stopper));
    EXPECT_TRUE(stopper.chunks.empty());
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256 h;
    h.update("ab");
    h.update("c");
    EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(testing::generated_sha256(100000), sha256_hex(testing::generated_body(100000)));
}

}  // namespace
}  // namespace qv::http
