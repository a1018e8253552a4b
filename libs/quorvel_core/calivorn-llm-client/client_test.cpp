/*
 * Drives the LLM client against a scripted loopback stub: a test queues replies in ChatStub, makes
 * a call and compares the result or the start of the error text. The recorded requests then show
 * what was sent, down to the bytes of the body. The two EventStreamReader tests need no server:
 * they feed text straight to the reader, cut at different places, and compare the fragments that
 * come out.
 */
#include "quorvel_core/calivorn-llm-client/client.hpp"

#include "common/http/testing/server.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace calivorn_llm_client::client {
namespace {

using namespace std::chrono_literals;
using qv::http::testing::ChatStub;
using qv::http::testing::Reply;

// Kept short because a stalled reply ends only when a limit runs out, so a longer value would slow
// those cases by as much.
ClientLimits short_limits() { return ClientLimits{{700ms, 700ms}, {700ms, 700ms}}; }

// The extra slashes make the tests that use this helper cover base addresses with trailing
// slashes: the request target must still be "/v1/chat/completions".
LlmConfig config_for(const ChatStub& stub, std::string key = "sk-test") {
    LlmConfig c;
    c.base_url = stub.base_url() + "///";
    c.api_key = std::move(key);
    c.model = "m-1";
    return c;
}

// A success is wrapped in "<ok: ...>", so a call that wrongly succeeds cannot match an expected
// error start.
std::string error_text(const LlmResult<std::string>& r) { return r ? "<ok: " + *r + ">" : r.error().to_string(); }

TEST(LlmClient, PlainRequestBytes) {
    ChatStub stub;
    stub.push(ChatStub::answer(" hi "));
    stub.push(ChatStub::answer("x"));
    LlmClient client(config_for(stub), short_limits());
    auto r = client.chat_completion("sys \"q\"", "user", 0.1f);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(*r, " hi ");  // not trimmed
    // An empty key must leave the Authorization header out, and NAN must become null because JSON
    // has no such number.
    LlmClient keyless(config_for(stub, ""), short_limits());
    ASSERT_TRUE(keyless.chat_completion("s", "u", NAN));

    auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/v1/chat/completions");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-test");
    // Whole bodies are compared, so key order counts. The float 0.1f widened to double is
    // 0.10000000149011612, which is why the number is not plain 0.1.
    EXPECT_EQ(seen[0].body,
              R"({"messages":[{"content":"sys \"q\"","role":"system"},{"content":"user","role":"user"}],)"
              R"("model":"m-1","temperature":0.10000000149011612})");
    EXPECT_FALSE(seen[1].header("Authorization"));
    EXPECT_EQ(seen[1].body,
              R"({"messages":[{"content":"s","role":"system"},{"content":"u","role":"user"}],"model":"m-1","temperature":null})");
}

TEST(LlmClient, StreamingRequestCarriesStream) {
    // 0.5 is exact in binary and prints short. The "stream" key appears only in streaming bodies;
    // the plain ones above have none.
    EXPECT_EQ(chat_request_body("m", "a", "b", 0.5f, true),
              R"({"messages":[{"content":"a","role":"system"},{"content":"b","role":"user"}],"model":"m","stream":true,"temperature":0.5})");
}

TEST(LlmClient, PlainFailures) {
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;
    };
    // A bad status is reported with its body as it came. For "nope" the parser takes the n as the
    // start of null and stops at the o, column 2. A stall after the head counts as a parse
    // failure, a stall before it as a failed request. The million brackets check that nesting is
    // bounded: parsing must end in an error, at the 128th bracket in the closed variant, and not
    // exhaust the stack.
    const std::vector<Case> cases = {
        {"401", Reply::full(401, R"({"error":"bad key"})"), R"(API error (401): {"error":"bad key"})"},
        {"500 empty", Reply::full(500, ""), "API error (500): "},
        {"not json", Reply::full(200, "nope"), "Failed to parse response: expected ident at line 1 column 2"},
        {"empty content", ChatStub::answer(""), "Empty response"},
        {"null content", ChatStub::answer_json("null"), "Empty response"},
        {"no choices", Reply::full(200, R"({"choices":[]})"), "Empty response"},
        {"choice not object", Reply::full(200, R"({"choices":[1]})"), "Empty response"},
        {"stalled body", Reply().send(Reply::head(200, "Content-Length: 50\r\n") + "{").stall(),
         "Failed to parse response: "},
        {"no head", Reply().stall(), "HTTP request failed: "},
        {"deep value", Reply::full(200, std::string(1000000, '[')), "Failed to parse response: "},
        {"deep choices", Reply::full(200, R"({"choices":[)" + std::string(1000000, '[')), "Failed to parse response: "},
        {"deep closed value", Reply::full(200, std::string(1000000, '[') + std::string(1000000, ']')),
         "Failed to parse response: recursion limit exceeded at line 1 column 128"},
    };
    // Each case gets its own stub, so an unused reply cannot answer the next case.
    for (const Case& c : cases) {
        ChatStub stub;
        stub.push(c.reply);
        auto r = LlmClient(config_for(stub), short_limits()).chat_completion("s", "u", 0);
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().to_string().starts_with(c.expected)) << c.name << ": " << r.error().to_string();
    }
}

TEST(LlmClient, TransportFailuresKeepTheKeyOut) {
    LlmConfig refused;
    // Nothing listens on this port, so the connection itself fails and the error kind must be
    // Http.
    refused.base_url = "http://127.0.0.1:" + std::to_string(qv::http::testing::closed_port()) + "/v1";
    refused.api_key = "sk-secret";
    auto r = LlmClient(refused, short_limits()).chat_completion("s", "u", 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, LlmClientError::Kind::Http);
    EXPECT_EQ(r.error().to_string().find("sk-secret"), std::string::npos);

    ChatStub stub;
    // A line break in the key would start a second header line, so the call has to fail before
    // anything is sent; the stub must see no request.
    auto bad_key = LlmClient(config_for(stub, "sk-secret\nX-Other: 1"), short_limits()).chat_completion("s", "u", 0);
    ASSERT_FALSE(bad_key);
    EXPECT_TRUE(bad_key.error().to_string().starts_with("HTTP request failed: "));
    EXPECT_EQ(bad_key.error().to_string().find("sk-secret"), std::string::npos);
    EXPECT_TRUE(stub.requests().empty());
}

TEST(LlmClient, StreamingCall) {
    struct Case {
        const char* name;
        Reply reply;
        std::vector<std::string> tokens;
        std::string error;  // empty on success
    };
    // In "broken" the head promises 500 bytes but the reply ends after one event, so "x" reaches
    // the callback and the call still fails. "plain json" has no data lines, yields no fragment
    // and ends like an empty stream.
    const std::vector<Case> cases = {
        {"pieces", Reply::pieces(200, {ChatStub::delta_line("Hel"), ": keep-alive\n", ChatStub::delta_line("lo"), "data: [DONE]\n\n"}),
         {"Hel", "lo"}, ""},
        {"only done", Reply::pieces(200, {"data: [DONE]\n\n"}), {}, "Empty response"},
        {"plain json", ChatStub::answer("not a stream"), {}, "Empty response"},
        {"429", Reply::full(429, "slow down"), {}, "API error (429): slow down"},
        {"broken", Reply().send(Reply::head(200, "Content-Length: 500\r\n") + ChatStub::delta_line("x")), {"x"},
         "HTTP request failed: "},
        {"deep line passed over",
         Reply::pieces(200, {"data: " + std::string(1000000, '[') + std::string(1000000, ']') + "\n",
                             ChatStub::delta_line("ok")}),
         {"ok"}, ""},
    };
    for (const Case& c : cases) {
        ChatStub stub;
        stub.push(c.reply);
        std::vector<std::string> got;
        auto cb = std::make_shared<TokenCallback>([&](std::string_view f) { got.emplace_back(f); });
        auto r = LlmClient(config_for(stub), short_limits()).chat_completion_stream("s", "u", 0.1f, cb);
        // Compared before the outcome, so failed calls are also checked for the tokens delivered
        // up to the failure.
        EXPECT_EQ(got, c.tokens) << c.name;
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.name << ": " << error_text(r);
            // The returned text is the fragments joined in order: "Hel" and "lo" give "Hello".
            std::string joined;
            for (auto& t : c.tokens) joined += t;
            EXPECT_EQ(*r, joined);
        } else {
            EXPECT_TRUE(error_text(r).starts_with(c.error)) << c.name << ": " << error_text(r);
        }
        auto seen = stub.requests();
        // One request per call, also on failure: a retry would show up here.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].body.find(R"("stream":true)"), std::string::npos);
    }
}

// One reader takes all the chunks, because it has to keep an unfinished line from one feed to the
// next.
std::vector<std::string> read_all(const std::vector<std::string>& chunks) {
    EventStreamReader reader;
    std::vector<std::string> out;
    for (const std::string& c : chunks) reader.feed(c, [&](std::string_view f) { out.emplace_back(f); });
    return out;
}

// Every shape gives the same fragments whether it arrives whole, in two pieces split at any byte,
// or one byte at a time.
TEST(EventStreamReader, ShapesSplitAtEveryByte) {
    struct Shape {
        const char* name;
        std::string stream;
        std::vector<std::string> fragments;
    };
    // The prefix must be "data: " with its blank, and a line counts only once its newline has
    // arrived. Nothing follows "[DONE]" in the last shape, since what comes after it depends on
    // how the chunks are cut.
    const std::vector<Shape> shapes = {
        {"two events", ChatStub::delta_line("a") + ChatStub::delta_line("b"), {"a", "b"}},
        {"crlf", "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\r\n\r\n", {"x"}},
        {"comments and fields", ": hi\nevent: message\nid: 7\n" + ChatStub::delta_line("y") + "retry: 5\n", {"y"}},
        {"no space after colon", "data:{\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n", {}},
        {"bad json skipped", "data: {oops\n" + ChatStub::delta_line("z"), {"z"}},
        {"empty and missing content",
         "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\ndata: {\"choices\":[{\"delta\":{}}]}\ndata: {\"choices\":[]}\n",
         {}},
        {"multi-byte text", ChatStub::delta_line("你好") + ChatStub::delta_line("🙂é"), {"你好", "🙂é"}},
        {"unterminated tail dropped", ChatStub::delta_line("a") + "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}", {"a"}},
        {"surrounding blanks", "  " + ChatStub::delta_line("t") + "\t\n", {"t"}},
        {"done at the end", ChatStub::delta_line("a") + "data: [DONE]\n", {"a"}},
    };
    for (const Shape& s : shapes) {
        EXPECT_EQ(read_all({s.stream}), s.fragments) << s.name;
        // k runs up to the full size, so an empty first and an empty last chunk are covered too.
        for (std::size_t k = 0; k <= s.stream.size(); ++k) {
            EXPECT_EQ(read_all({s.stream.substr(0, k), s.stream.substr(k)}), s.fragments) << s.name << " split at " << k;
        }
        std::vector<std::string> bytes;
        for (char c : s.stream) bytes.emplace_back(1, c);
        EXPECT_EQ(read_all(bytes), s.fragments) << s.name << " byte by byte";
    }
}

TEST(EventStreamReader, DoneStopsScanningUntilTheNextChunk) {
    std::string after = ChatStub::delta_line("a") + "data: [DONE]\n" + ChatStub::delta_line("b");
    EXPECT_EQ(read_all({after}), std::vector<std::string>{"a"});
    // "[DONE]" ends the scan of the current feed but keeps the rest of the buffer. The next feed,
    // even an empty one, goes on from there and yields "b".
    EXPECT_EQ(read_all({after, ""}), (std::vector<std::string>{"a", "b"}));
    // The byte 0xff is not valid UTF-8; that line is skipped and the one after it is still read.
    EXPECT_EQ(read_all({"data: \xff\n" + ChatStub::delta_line("c")}), std::vector<std::string>{"c"});
}

}  // namespace
}  // namespace calivorn_llm_client::client
