// webread by name: argument and option errors, the request the server sees, reply decoding by
// content type and charset, and every kind of transport failure, all against loopback servers.
#include "marvex/marvex-runtime/builtins/io/http/http_test_support.hpp"
#include "marvex/marvex-runtime/builtins/io/http/transport.hpp"

namespace marvex_runtime::testing::http {
namespace {

using qv::http::testing::Reply;
namespace web = marvex_runtime::builtins::io::http;

// Every failure here happens before anything is sent, so the URL's port is never tried.
constexpr FailureRow kArgumentFailures[] = {
    {"device URL, no provider", "gpuhandle([1 1], 0, 7)", "webread: $IGNORE", "Marvex:webread:Flow"},
    {"number URL", "42", "webread: URL must be a character vector or string scalar", "Marvex:webread:InvalidArgument"},
    {"blank URL", "'   '", "webread: URL must not be empty", "Marvex:webread:InvalidUrl"},
    {"name without value", "'http://127.0.0.1:1/', 'Timeout'", "webread: missing value for name-value argument",
     "Marvex:webread:MissingOptionValue"},
    {"numbers as names", "'http://127.0.0.1:1/', 5, 6", "webread: parameter names must be character vectors or string scalars",
     "Marvex:webread:InvalidArgument"},
    {"post", "'http://127.0.0.1:1/', 'RequestMethod', 'POST'",
     "webread: RequestMethod 'post' is not supported; expected 'auto' or 'get'", "Marvex:webread:InvalidArgument"},
    {"xml content type", "'http://127.0.0.1:1/', 'ContentType', ' XML '",
     "webread: unsupported ContentType 'xml'; use 'auto', 'json', 'text', or 'binary'", "Marvex:webread:InvalidArgument"},
    {"timeout 0", "'http://127.0.0.1:1/', 'Timeout', 0", "webread: Timeout must be a finite, positive scalar",
     "Marvex:webread:InvalidArgument"},
    {"timeout true", "'http://127.0.0.1:1/', 'timeout', true", "webread: Timeout must be a finite, positive scalar",
     "Marvex:webread:InvalidArgument"},
    {"query row", "'http://127.0.0.1:1/', 'n', [1 2]", "webread: query parameter 'n' must be scalar",
     "Marvex:webread:InvalidArgument"},
    {"query cell value", "'http://127.0.0.1:1/', 'n', {1}", "webread: unsupported value type for query parameter 'n'",
     "Marvex:webread:InvalidArgument"},
    {"query cell shape", "'http://127.0.0.1:1/', {'a', 1, 2}", "webread: cell array of query parameters must have two columns",
     "Marvex:webread:InvalidArgument"},
    {"QueryParameters kind", "'http://127.0.0.1:1/', 'QueryParameters', 5",
     "webread: QueryParameters must be a struct or cell array", "Marvex:webread:InvalidOptionValue"},
    {"header cell shape", "'http://127.0.0.1:1/', 'HeaderFields', {'a', 'b', 'c'}",
     "webread: HeaderFields cell array must have exactly two columns", "Marvex:webread:InvalidArgument"},
    {"blank header name", "'http://127.0.0.1:1/', 'HeaderFields', {'  ', 'b'}", "webread: header names must not be empty",
     "Marvex:webread:InvalidArgument"},
    {"header kind", "'http://127.0.0.1:1/', 'HeaderFields', 5",
     "webread: HeaderFields must be provided as a struct or cell array of name/value pairs", "Marvex:webread:InvalidArgument"},
    {"password alone, bad URL", "'nota url', 'Password', 'pw'", "webread: Password requires a Username option",
     "Marvex:webread:InvalidCredentials"},
    {"relative URL", "'/just/a/path'", "webread: invalid URL '/just/a/path': relative URL without a base",
     "Marvex:webread:InvalidUrl"},
    {"password hidden in a bad URL", "'http://bob:s3cret@[::zz]/'", "webread: invalid URL 'http://***@[::zz]/': $IGNORE",
     "Marvex:webread:InvalidUrl"},
};

TEST(Webread, ArgumentFailures) {
    EXPECT_EQ(failure_of(call("webread", std::vector<Value>{})), (Failure{"expected at least 1 args, got 0", std::nullopt}));
    for (const FailureRow& row : kArgumentFailures) {
        SCOPED_TRACE(row.label);
        auto r = call("webread", values_of(row.args));
        ASSERT_FALSE(r);
        std::string_view expected = row.message;
        if (auto cut = expected.find("$IGNORE"); cut != std::string_view::npos) {
            EXPECT_TRUE(r.error().message.starts_with(expected.substr(0, cut))) << r.error().message;
            EXPECT_EQ(r.error().message.find("s3cret"), std::string::npos);
        } else {
            EXPECT_EQ(r.error().message, expected);
        }
        EXPECT_EQ(r.error().identifier, std::optional<std::string>(row.identifier));
        EXPECT_EQ(r.error().context.builtin, std::optional<std::string>("webread"));
    }
}

TEST(Webread, RequestCarriesQueryHeadersAndCredentials) {
    Echo server;
    struct Row {
        const char* args;
        const char* target;
        const char* user_agent;
        const char* authorization;  // null: none
    };
    const Row rows[] = {
        {"'URL/a?z=0', {'q', 'x y&z'; 'page', 2}, 'é', 0.1", "/a?z=0&q=x+y%26z&page=2&%C3%A9=0.1", "Marvex webread/0.0", nullptr},
        {"' URL/b ', struct('q', 'abc', 'UserAgent', '  ')", "/b?q=abc", "Marvex webread/0.0", nullptr},
        {"'URL/c', 'Username', 'alice', 'UserAgent', 'probe/1'", "/c", "probe/1", "Basic YWxpY2U6"},
        {"'URL/d', 'username', \"alice\", 'Password', 'pw', 'Page', int32(-7), 'On', true", "/d?Page=-7&On=true", "Marvex webread/0.0",
         "Basic YWxpY2U6cHc="},
        {"'URL/e', 'Username', 'alice', 'HeaderFields', {'AUTHORIZATION', 'Bearer t'}", "/e", "Marvex webread/0.0", "Bearer t"},
        {"'URL/f', 'QueryParameters', struct('big', 1e21, 'small', 1e-7)", "/f?big=1000000000000000000000&small=0.0000001",
         "Marvex webread/0.0", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        auto r = web_call("webread", server.url(), row.args);
        ASSERT_TRUE(r) << r.error().message;
        auto seen = server.last();
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.target, row.target);
        EXPECT_EQ(seen.header("user-agent"), std::optional<std::string>(row.user_agent));
        EXPECT_EQ(seen.header("authorization"), row.authorization ? std::optional<std::string>(row.authorization) : std::nullopt);
    }
}

TEST(Webread, DefaultWebOptionsSendNoCredentials) {
    Echo server;
    auto options = call("weboptions", std::vector<Value>{});
    ASSERT_TRUE(options);
    auto r = call("webread", {str(server.url() + "/o"), *options});
    ASSERT_TRUE(r) << r.error().message;
    auto seen = server.last();
    EXPECT_EQ(seen.header("user-agent"), std::optional<std::string>("Marvex webread/0.0"));
    EXPECT_EQ(seen.header("authorization"), std::nullopt);
}

// Reply decoding: the content type (null: no header), the body, the ContentType option and the value.
struct DecodeRow {
    const char* content_type;
    std::string_view body;
    const char* format;
    const char* expected;
};

const DecodeRow kDecodeRows[] = {
    {"application/json", "[1,2,3]", "auto", "reshape([1 2 3], 3)"},
    {"application/json", "[1,2,3]", "text", "'[1,2,3]'"},
    {"application/json", "[1,2,3]", "binary", "[91 49 44 50 44 51 93]"},
    {"text/plain", "{\"a\": true}", "json", "struct('a', true)"},
    {nullptr, "plain", "auto", "'plain'"},
    {"; charset=utf-8", "ab", "auto", "[97 98]"},
    {"application/problem+json", "{\"n\":2}", "auto", "struct('n', 2)"},
    {"text/csv; charset=utf-8", "a,b", "auto", "'a,b'"},
    {"application/xml", "<a/>", "auto", "'<a/>'"},
    {"image/svg+xml", "<s/>", "auto", "'<s/>'"},
    {"text/x+json", "7", "auto", "7"},
    {"application/octet-stream", std::string_view("\x00\xff", 2), "auto", "[0 255]"},
    {"text/plain; charset=\"ISO-8859-1\"", "caf\xe9", "auto", "'café'"},
    {"text/plain; charset=latin1", "\xe9", "auto", "'é'"},
    {"text/plain; charset=utf-8", "\xef\xbb\xbfhi", "auto", "'hi'"},
    {"text/plain; charset=windows-1252", "\xef\xbb\xbfh\xc3\xa9", "auto", "'hé'"},
    {nullptr, std::string_view("\xff\xfeh\x00i\x00", 6), "auto", "'hi'"},
    {"text/plain; charset=utf-16be", std::string_view("\x00h\xd8\x00", 4), "auto", "'h\xef\xbf\xbd'"},
    {"text/plain", "a\xff" "b\xe2\x82", "text", "'a\xef\xbf\xbd" "b\xef\xbf\xbd'"},
    {"text/plain; charset=nonsense", "\xc3\xa9", "auto", "'é'"},
    {"application/octet-stream", "", "auto", "zeros(1, 0)"},
    {"text/plain", "", "auto", "char(zeros(1, 0))"},
};

TEST(Webread, DecodesByContentTypeAndCharset) {
    Echo server;
    for (const DecodeRow& row : kDecodeRows) {
        SCOPED_TRACE(std::string(row.content_type ? row.content_type : "<none>") + " / " + row.format);
        std::string header = row.content_type ? "Content-Type: " + std::string(row.content_type) + "\r\n" : "";
        server.reply(200, header, row.body);
        auto r = call("webread", {str(server.url() + "/x"), str("ContentType"), str(row.format)});
        ASSERT_TRUE(r) << r.error().message;
        const Value expected = value_of(row.expected);
        EXPECT_EQ(*r, expected) << r->fmt_debug();
    }
}

TEST(Webread, ContentTypeWithInvisibleBytesReadsAsBinary) {
    Echo server;
    server.reply(200, "Content-Type: text/plain\x01\r\n", "ab");
    auto r = call("webread", {str(server.url() + "/x")});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, value_of("[97 98]"));
}

TEST(Webread, InvalidJsonBody) {
    Echo server;
    server.reply(200, "Content-Type: application/json\r\n", "{oops");
    auto r = call("webread", {str(server.url() + "/j")});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("webread: failed to parse JSON response (invalid JSON text (")) << r.error().message;
    EXPECT_TRUE(r.error().message.ends_with("))"));
    EXPECT_EQ(r.error().identifier, std::optional<std::string>("Marvex:webread:ResponseJson"));
}

TEST(Webread, StatusFailuresAreNotDecoded) {
    Echo server;
    const std::string url = server.url() + "/missing?q=1";
    struct Row {
        std::uint16_t status;
        const char* detail;
    };
    for (Row row : {Row{404, "Not Found"}, Row{599, "HTTP error"}, Row{500, "Internal Server Error"}}) {
        server.reply(row.status, "Content-Type: text/plain\r\n", "error page");
        auto r = call("webread", {str(url)});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "webread: request to " + url + " failed with HTTP status " + std::to_string(row.status));
        EXPECT_EQ(r.error().identifier, std::optional<std::string>("Marvex:webread:Transport"));
        const auto* t = web::transport_error_of(r.error());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->kind, web::TransportErrorKind::Status);
        EXPECT_EQ(t->status, row.status);
        EXPECT_EQ(t->detail, row.detail);
    }
}

TEST(Webread, ConnectionTimeoutAndHeaderFailures) {
    const std::string port = std::to_string(qv::http::testing::closed_port());
    const std::string closed = "http://user:hunter2@127.0.0.1:" + port + "/a?q=1";
    auto refused = call("webread", {str(closed)});
    ASSERT_FALSE(refused);
    const std::string shown = "http://***@127.0.0.1:" + port + "/a?q=1";
    EXPECT_TRUE(refused.error().message.starts_with("webread: unable to connect to " + shown + ": ")) << refused.error().message;
    EXPECT_EQ(refused.error().message.find("hunter2"), std::string::npos);
    ASSERT_NE(web::transport_error_of(refused.error()), nullptr);
    EXPECT_EQ(web::transport_error_of(refused.error())->url, shown);

    Echo server;
    server.reply(Reply().stall());
    auto slow = call("webread", {str(server.url() + "/slow"), str("Timeout"), Value(0.2)});
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().message, "webread: request to " + server.url() + "/slow timed out");
    EXPECT_EQ(web::transport_error_of(slow.error())->kind, web::TransportErrorKind::Timeout);

    const std::size_t before = server.requests().size();
    auto bad_name = call("webread", {str(server.url()), str("HeaderFields"), value_of("{'X Bad', 'v'}")});
    ASSERT_FALSE(bad_name);
    EXPECT_EQ(bad_name.error().message, "webread: invalid header 'X Bad': invalid HTTP header name");
    auto bad_value = call("webread", {str(server.url()), str("HeaderFields"), value_of("{'X-Ok', char([97 10 98])}")});
    ASSERT_FALSE(bad_value);
    EXPECT_EQ(bad_value.error().message, "webread: invalid header 'X-Ok': failed to parse header value");
    EXPECT_EQ(server.requests().size(), before);
}

// URLs that parse but are neither http nor https: the transport fails before anything is sent, so a
// mailto user part never reaches the server as credentials. HOST is the loopback server's host:port.
TEST(WebTransport, OnlyHttpAndHttpsAreFetched) {
    Echo server;
    const std::string host = server.url().substr(std::string_view("http://").size());
    struct Row {
        const char* builtin;
        const char* url;
        const char* scheme;
    };
    const Row rows[] = {
        {"webread", "mailto:x@HOST/json", "mailto"}, {"webread", "MailTo:someone@example.com", "mailto"},
        {"webread", "ftp://HOST/a", "ftp"},          {"webread", "ws://HOST/a", "ws"},
        {"webread", "file:///etc/hostname", "file"}, {"webread", "x-y:HOST", "x-y"},
        {"webwrite", "mailto:x@HOST/json", "mailto"}, {"webwrite", "ftp://HOST/a", "ftp"},
    };
    for (const Row& row : rows) {
        std::string url = row.url;
        if (auto at = url.find("HOST"); at != std::string::npos) url.replace(at, 4, host);
        SCOPED_TRACE(std::string(row.builtin) + " " + url);
        const std::string b = row.builtin;
        auto r = b == "webread" ? call(b, {str(url)}) : call(b, {str(url), str("data")});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().identifier, std::optional<std::string>("Marvex:" + b + ":Transport"));
        EXPECT_TRUE(r.error().message.starts_with(b + ": failed to contact ")) << r.error().message;
        EXPECT_TRUE(r.error().message.ends_with(": unsupported URL scheme '" + std::string(row.scheme) + "'"))
            << r.error().message;
        const auto* t = web::transport_error_of(r.error());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->kind, web::TransportErrorKind::Other);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(Webread, RedirectToAnotherOriginDropsAuthorization) {
    Echo second;
    second.reply(200, "Content-Type: text/plain\r\n", "landed");
    Echo first;
    first.reply(302, "Location: " + second.url() + "/there\r\n", "");
    auto r = call("webread", values_of("'" + first.url() + "/here', 'Username', 'alice', 'Password', 'pw'"));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(result_text(r), "landed");
    EXPECT_EQ(first.last().header("authorization"), std::optional<std::string>("Basic YWxpY2U6cHc="));
    EXPECT_EQ(second.last().header("authorization"), std::nullopt);
}

}  // namespace
}  // namespace marvex_runtime::testing::http
