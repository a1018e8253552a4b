// webwrite by name: argument errors, the payload kind, body and Content-Type of each data class and
// media type, methods and headers as the loopback server sees them, and reply decoding.
#include "marvex/marvex-runtime/builtins/io/http/http_test_support.hpp"

namespace marvex_runtime::testing::http::webwrite_test {
namespace {

// Each row holds a label, the argument list as source text, and the expected message and
// identifier. No row expects a transport error: all of them are refused before a request would go
// out. Several rows fix the order of checks. The one with a bad URL, a bad payload and a lone
// password expects the payload error, and the next one, with a good payload, expects the
// credentials error ahead of the URL error. "$IGNORE" ends the part of the message that is
// compared.
constexpr FailureRow kFailures[] = {
    {"URL alone", "'http://127.0.0.1:1/'", "webwrite: missing data argument", "Marvex:webwrite:MissingData"},
    {"blank URL", "'   ', 1", "webwrite: URL must not be empty", "Marvex:webwrite:InvalidUrl"},
    {"number URL", "42", "webwrite: URL must be a character vector or string scalar", "Marvex:webwrite:InvalidArgument"},
    {"name without value", "'http://127.0.0.1:1/', 1, 'Timeout'", "webwrite: missing value for name-value argument",
     "Marvex:webwrite:MissingOptionValue"},
    {"number as name", "'http://127.0.0.1:1/', 1, 5, 6", "webwrite: parameter names must be character vectors or strings",
     "Marvex:webwrite:InvalidArgument"},
    {"string content type", "'http://127.0.0.1:1/', 1, 'ContentType', 'string'",
     "webwrite: ContentType must be 'auto', 'json', 'text', or 'binary'", "Marvex:webwrite:InvalidArgument"},
    {"head method", "'http://127.0.0.1:1/', 1, 'RequestMethod', ' HEAD '",
     "webwrite: unsupported RequestMethod 'head'; expected auto, post, put, patch, or delete", "Marvex:webwrite:InvalidArgument"},
    {"negative timeout", "'http://127.0.0.1:1/', 1, 'Timeout', -1",
     "webwrite: Timeout must be a finite, non-negative scalar numeric value", "Marvex:webwrite:InvalidArgument"},
    {"header kind", "'http://127.0.0.1:1/', 1, 'HeaderFields', 5", "webwrite: HeaderFields must be a struct or two-column cell array",
     "Marvex:webwrite:InvalidArgument"},
    {"256", "'http://127.0.0.1:1/', 256, 'MediaType', 'image/png'", "webwrite: binary payload values must be in the range 0..255",
     "Marvex:webwrite:InvalidArgument"},
    {"1.5", "'http://127.0.0.1:1/', 1.5, 'MediaType', 'image/png'", "webwrite: binary payload values must be integers in 0..255",
     "Marvex:webwrite:InvalidArgument"},
    {"NaN", "'http://127.0.0.1:1/', [1 NaN], 'MediaType', 'image/png'", "webwrite: binary payload values must be finite",
     "Marvex:webwrite:InvalidArgument"},
    {"-1", "'http://127.0.0.1:1/', -1, 'MediaType', 'image/png'", "webwrite: binary payload values must be in the range 0..255",
     "Marvex:webwrite:InvalidArgument"},
    {"int8 -1", "'http://127.0.0.1:1/', int8(-1), 'MediaType', 'application/octet-stream'",
     "webwrite: binary payload values must be in the range 0..255", "Marvex:webwrite:InvalidArgument"},
    {"euro sign", "'http://127.0.0.1:1/', char([8364]), 'MediaType', 'image/png'",
     "webwrite: character codes exceed 255 for binary payload", "Marvex:webwrite:InvalidArgument"},
    {"string array bytes", "'http://127.0.0.1:1/', [\"a\" \"b\"], 'MediaType', 'image/png'",
     "webwrite: binary payload string arrays must be scalar", "Marvex:webwrite:InvalidArgument"},
    {"cell bytes", "'http://127.0.0.1:1/', {1}, 'MediaType', 'image/png'", "webwrite: unsupported value for binary payload",
     "Marvex:webwrite:InvalidArgument"},
    {"text row", "'http://127.0.0.1:1/', [1 2], 'MediaType', 'text/plain'", "webwrite: expected scalar value for text payload",
     "Marvex:webwrite:InvalidArgument"},
    {"text strings", "'http://127.0.0.1:1/', [\"a\" \"b\"], 'MediaType', 'text/plain'",
     "webwrite: unsupported value type for text payload", "Marvex:webwrite:InvalidArgument"},
    {"form logical", "'http://127.0.0.1:1/', true, 'MediaType', 'application/x-www-form-urlencoded'",
     "webwrite: form payloads must be structs, two-column cell arrays, or scalars", "Marvex:webwrite:InvalidArgument"},
    {"form string array", "'http://127.0.0.1:1/', [\"a\"], 'MediaType', 'application/x-www-form-urlencoded'",
     "webwrite: form payloads must be structs, two-column cell arrays, or scalars", "Marvex:webwrite:InvalidArgument"},
    {"form field row", "'http://127.0.0.1:1/', struct('n', [1 2])", "webwrite: query parameter 'n' must be scalar",
     "Marvex:webwrite:InvalidArgument"},
    {"payload before credentials", "'nota url', [1 2], 'MediaType', 'text/plain', 'Password', 'pw'",
     "webwrite: expected scalar value for text payload", "Marvex:webwrite:InvalidArgument"},
    {"credentials before URL", "'nota url', 1, 'Password', 'pw'", "webwrite: Password requires a Username option",
     "Marvex:webwrite:InvalidCredentials"},
    {"jsonencode fails", "'http://127.0.0.1:1/', @sin", "webwrite: $IGNORE", "Marvex:webwrite:Flow"},
    {"device data, no provider", "'http://127.0.0.1:1/', gpuhandle([1 1], 0, 7)", "webwrite: $IGNORE", "Marvex:webwrite:Flow"},
};

TEST(Webwrite, Failures) {
    // The empty call stands apart from the table because its error carries no identifier, which a
    // row could not express by its plain identifier text.
    EXPECT_EQ(failure_of(call("webwrite", std::vector<Value>{})), (Failure{"expected at least 1 args, got 0", std::nullopt}));
    for (const FailureRow& row : kFailures) {
        SCOPED_TRACE(row.label);
        // The builtin is called by name, so the test also depends on its registration.
        auto r = call("webwrite", values_of(row.args));
        // This must hold before error() is read below; when it fails, the rest of the table is not
        // run.
        ASSERT_FALSE(r);
        std::string_view expected = row.message;
        // For rows with the marker only the text before it has to match, here "webwrite: ". The
        // remainder comes from jsonencode or from the gather step and may change without breaking
        // this test.
        if (auto cut = expected.find("$IGNORE"); cut != std::string_view::npos) {
            EXPECT_TRUE(r.error().message.starts_with(expected.substr(0, cut))) << r.error().message;
        } else {
            EXPECT_EQ(r.error().message, expected);
        }
        // The identifier is compared in full for all rows, including those whose message is only
        // matched by its start.
        EXPECT_EQ(r.error().identifier, std::optional<std::string>(row.identifier));
    }
}

// The arguments after the URL, and the method, body and Content-Type the server receives.
struct SendRow {
    // This text is appended to the URL argument, so it begins with the data and may go on with
    // options.
    const char* args;
    const char* method;
    // A string_view with an explicit length is needed for bodies with zero bytes. As a plain C
    // string, the body 00 7F FF would end at its first byte and compare as empty.
    std::string_view body;
    const char* content_type;
};

// The first rows leave the kind to the data: a struct and a two-column cell become forms, a
// three-column cell, a number and a logical become JSON, and char text stays text. The later ones
// force the kind with MediaType, where '  AUTO ' falls back to the data again. In the byte rows
// 254.9999999995 rounds to FF and -0.0000000001 to 00. The last row shows that a CONTENT-TYPE
// header field, whatever its case, replaces the default text/plain.
const SendRow kSendRows[] = {
    {"struct('name', 'x y', 'n', 3)", "POST", "name=x+y&n=3", "application/x-www-form-urlencoded"},
    {"{'a', 1; 'b', 'c&d'}", "POST", "a=1&b=c%26d", "application/x-www-form-urlencoded"},
    {"{1, 2, 3}", "POST", "[1,2,3]", "application/json"},
    {"'hello'", "POST", "hello", "text/plain; charset=utf-8"},
    {"5", "POST", "5", "application/json"},
    {"true", "POST", "true", "application/json"},
    {"'a,b', 'MediaType', 'text/csv'", "POST", "a,b", "text/csv"},
    {"struct('k', 1), 'MediaType', 'Application/JSON; charset=utf-8'", "POST", "{\"k\":1}", "Application/JSON; charset=utf-8"},
    {"[0 127 255], 'MediaType', 'image/png'", "POST", std::string_view("\x00\x7f\xff", 3), "image/png"},
    {"5, 'MediaType', 'application/x-www-form-urlencoded'", "POST", "data=5", "application/x-www-form-urlencoded"},
    {"'hello', 'MediaType', '  AUTO '", "POST", "hello", "text/plain; charset=utf-8"},
    {"\"é\", 'MediaType', 'application/octet-stream'", "POST", "\xc3\xa9", "application/octet-stream"},
    {"'é', 'MediaType', 'application/octet-stream'", "POST", "\xe9", "application/octet-stream"},
    {"[], 'MediaType', 'application/octet-stream'", "POST", "", "application/octet-stream"},
    {"[1 2; 3 4], 'MediaType', 'application/octet-stream'", "POST", std::string_view("\x01\x03\x02\x04", 4), "application/octet-stream"},
    {"[254.9999999995 -0.0000000001], 'MediaType', 'image/png'", "POST", std::string_view("\xff\x00", 2), "image/png"},
    {"0.1, 'MediaType', 'text/plain'", "POST", "0.1", "text/plain"},
    {"1e21, 'MediaType', 'text/plain'", "POST", "1000000000000000000000", "text/plain"},
    {"int32(-7), 'MediaType', 'text/plain'", "POST", "-7", "text/plain"},
    {"'x', 'RequestMethod', 'put'", "PUT", "x", "text/plain; charset=utf-8"},
    {"'x', 'RequestMethod', 'PATCH'", "PATCH", "x", "text/plain; charset=utf-8"},
    {"'x', 'RequestMethod', 'delete'", "DELETE", "x", "text/plain; charset=utf-8"},
    {"'x', 'HeaderFields', {'CONTENT-TYPE', 'text/x-mine'}", "POST", "x", "text/x-mine"},
};

TEST(Webwrite, SendsBodiesByDataClassAndMediaType) {
    // One server handles all rows in turn, so the request has to be read right after its own call.
    Echo server;
    for (const SendRow& row : kSendRows) {
        SCOPED_TRACE(row.args);
        // URL inside the quoted argument stands for the address of the running server; the 404
        // message in the next test shows the result of the replacement.
        auto r = web_call("webwrite", server.url(), std::string("'URL/p', ") + row.args);
        // A failed call stops the test here, because server.last() might then still describe an
        // earlier row's request.
        ASSERT_TRUE(r) << r.error().message;
        auto seen = server.last();
        EXPECT_EQ(seen.method, row.method);
        EXPECT_EQ(seen.body, row.body);
        EXPECT_EQ(seen.header("content-type"), std::optional<std::string>(row.content_type));
        // No row sets UserAgent, so the builtin's default is expected throughout.
        EXPECT_EQ(seen.header("user-agent"), std::optional<std::string>("Marvex webwrite/0.0"));
    }
}

// Four calls share one server, and the reply is set anew before each: a decoded JSON reply, a
// forced binary reply, broken JSON and an HTTP error status.
TEST(Webwrite, HeadersQueryCredentialsAndReply) {
    Echo server;
    // The media type is not plain application/json, yet the reply must be decoded as JSON because
    // of its +json suffix.
    server.reply(200, "Content-Type: application/problem+json\r\n", "{\"ok\":true}");
    // The cell in third place supplies a query pair. Page is no known option, so it joins the
    // query instead of failing. Username comes without a password, which is allowed, unlike the
    // reverse. The blank UserAgent must leave the default in force.
    auto r = web_call("webwrite", server.url(),
                      "'URL/q', 'v', {'q', 'x y'}, 'Page', 2, 'Username', 'alice', 'HeaderFields', struct('X_A', '1'), 'UserAgent', ' '");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, value_of("struct('ok', true)"));
    auto seen = server.last();
    // The cell is read before the name-value pairs, so q comes before Page. The blank in its value
    // is sent as a plus sign.
    EXPECT_EQ(seen.target, "/q?q=x+y&Page=2");
    EXPECT_EQ(seen.body, "v");
    EXPECT_EQ(seen.header("authorization"), std::optional<std::string>("Basic YWxpY2U6"));
    EXPECT_EQ(seen.header("user-agent"), std::optional<std::string>("Marvex webwrite/0.0"));
    // Header fields first, then Authorization, then Content-Type.
    std::vector<std::string> names;
    // Only the three headers under test are collected, so others the client adds in between do not
    // disturb the comparison. Names are lowered first, as header names do not depend on case.
    for (const auto& h : seen.headers) {
        std::string n = ascii_lower(h.name);
        if (n == "x_a" || n == "authorization" || n == "content-type") names.push_back(n);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"x_a", "authorization", "content-type"}));

    server.reply(200, "Content-Type: text/html\r\n", "<p>");
    // ContentType overrides the text/html of the reply. The body "<p>" must come back as its
    // character codes 60, 112 and 62.
    auto binary = web_call("webwrite", server.url(), "'URL/b', 1, 'ContentType', 'binary'");
    ASSERT_TRUE(binary);
    EXPECT_EQ(*binary, value_of("[60 112 62]"));

    // 201 counts as success, so the body is decoded, and "nope" has to fail as bad JSON and not as
    // a transport error.
    server.reply(201, "Content-Type: application/json\r\n", "nope");
    auto bad = web_call("webwrite", server.url(), "'URL/j', 1");
    ASSERT_FALSE(bad);
    // Only the beginning is compared, since the JSON parser's own detail follows inside the
    // parenthesis.
    EXPECT_TRUE(bad.error().message.starts_with("webwrite: failed to parse JSON response (invalid JSON text (")) << bad.error().message;
    EXPECT_EQ(bad.error().identifier, std::optional<std::string>("Marvex:webwrite:ResponseJson"));

    // With status 404 the call fails before any decoding matters, and the message must name the
    // full address and the status.
    server.reply(404, "", "");
    auto missing = web_call("webwrite", server.url(), "'URL/m', 1");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "webwrite: request to " + server.url() + "/m failed with HTTP status 404");
    EXPECT_EQ(missing.error().identifier, std::optional<std::string>("Marvex:webwrite:Transport"));
}

}  // namespace
}  // namespace marvex_runtime::testing::http::webwrite_test
