#include "window/bridge_call.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::window {
namespace {

// What a page's JSON.stringify writes for texts holding lone and paired surrogates, and how each reads.
TEST(BridgeCall, LoneSurrogatesInTheTextReadAsReplacementCharacters) {
    struct Row {
        const char* json;      // the call's "text" argument as JSON
        const char* expected;  // UTF-8
    };
    const Row rows[] = {
        {R"("x\ud800y")", "x\uFFFDy"},
        {R"("x\udc00y")", "x\uFFFDy"},
        {R"("\udc00\ud800")", "\uFFFD\uFFFD"},  // a low before a high is no pair
        {R"("\ud800\ud800\udc00")", "\uFFFD\U00010000"},
        {R"("\ud83d\ude00 ok")", "\U0001F600 ok"},
        {R"("end\ud800")", "end\uFFFD"},
        {R"("\\ud800")", "\\ud800"},  // an escaped backslash and the letters "ud800"
        {R"("\"\ud800")", "\"\uFFFD"},
        {R"("é\u00e9")", "é\u00e9"},
    };
    for (const Row& row : rows) {
        const std::string text = std::string(R"({"id":3,"cmd":"echo","args":{"text":)") + row.json + "}}";
        auto call = read_bridge_call(text);
        ASSERT_TRUE(call) << row.json << ": " << call.error();
        EXPECT_EQ(call->cmd, "echo");
        EXPECT_EQ(call->args["text"], row.expected) << row.json;
    }
    // In a key, and in a command name.
    auto keyed = read_bridge_call(R"({"cmd":"a\udfffb","args":{"k\ud800":1}})");
    ASSERT_TRUE(keyed) << keyed.error();
    EXPECT_EQ(keyed->cmd, "a\uFFFDb");
    EXPECT_EQ(keyed->args.begin().key(), "k\uFFFD");
    // Ill-formed UTF-8 bytes (a lone surrogate encoded as bytes) read the same way.
    auto bytes = read_bridge_call("{\"cmd\":\"c\",\"args\":{\"t\":\"x\xed\xa0\x80y\"}}");
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(bytes->args["t"], "x\uFFFD\uFFFD\uFFFDy");
}

TEST(BridgeCall, ArgumentsDefaultToAnEmptyObjectAndABadCallIsNamedAsSuch) {
    EXPECT_EQ(read_bridge_call(R"({"cmd":"list_courses"})")->args, nlohmann::json::object());
    EXPECT_EQ(read_bridge_call(R"({"cmd":"list_courses","args":null})")->args, nlohmann::json::object());
    for (const char* text : {"", "[]", R"({"args":{}})", R"({"cmd":7})", R"({"cmd":"x")", "{\"cmd\":\"x\\u12\"}"}) {
        auto call = read_bridge_call(text);
        ASSERT_FALSE(call) << text;
        EXPECT_TRUE(call.error().starts_with("invalid call: ")) << call.error();
    }
}

// A call nested a million levels deep is refused before anything reads its arguments.
TEST(BridgeCall, ACallNestedTooDeepIsRefused) {
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    auto call = read_bridge_call(R"({"cmd":"x","args":{"a":)" + deep + "}}");
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error(), "invalid call: recursion limit exceeded at line 1 column 149");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::window
