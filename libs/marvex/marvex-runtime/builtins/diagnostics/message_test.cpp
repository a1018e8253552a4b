// The (identifier?, format, args...) message arguments shared by error, assert and warning.
#include "marvex/marvex-runtime/builtins/diagnostics/message.hpp"

#include <gtest/gtest.h>

#include "marvex/marvex-builtins/runtime_error.hpp"

namespace marvex_runtime::builtins::diagnostics {
namespace {

using marvex_builtins::RuntimeError;
using marvex_builtins::Value;

// Strings read as themselves; anything else fails with a text naming the value.
qv::Result<std::string, RuntimeError> read_string(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    return qv::fail(marvex_builtins::new_runtime_error("not text: " + v.fmt_debug()));
}

TEST(MessageArgumentsTest, IdentifierFormatAndValues) {
    struct Case {
        std::vector<Value> values;
        IdentifierRule rule;
        std::optional<std::string> identifier;
        std::string format;
        size_t args;
    };
    const Value id = Value::from_str("pkg:id"), plain = Value::from_str("word"), two = Value(2.0);
    const Case cases[] = {
        // A lone text is the format, whatever it looks like.
        {{id}, IdentifierRule::LooksLikeIdentifier, std::nullopt, "pkg:id", 0},
        {{id, Value::from_str("n=%d"), two}, IdentifierRule::LooksLikeIdentifier, "pkg:id", "n=%d", 1},
        {{plain, Value::from_str("n=%d")}, IdentifierRule::LooksLikeIdentifier, "word", "n=%d", 0},
        // Without a ':' the first text stays the format under the colon rule.
        {{plain, two}, IdentifierRule::WithColon, std::nullopt, "word", 1},
        {{id, Value::from_str("m")}, IdentifierRule::WithColon, "pkg:id", "m", 0},
        {{Value::from_str("a b: %d"), two}, IdentifierRule::WithColon, std::nullopt, "a b: %d", 1},
    };
    for (const Case& c : cases) {
        auto parsed = parse_message_arguments(c.values, read_string, c.rule);
        ASSERT_TRUE(parsed) << c.format;
        EXPECT_EQ(parsed->identifier, c.identifier) << c.format;
        EXPECT_EQ(parsed->format, c.format);
        EXPECT_EQ(parsed->args.size(), c.args) << c.format;
    }
}

TEST(MessageArgumentsTest, ReaderFailuresAreReturned) {
    auto first = parse_message_arguments(std::vector<Value>{Value(1.0), Value::from_str("x")}, read_string,
                                         IdentifierRule::LooksLikeIdentifier);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message, "not text: Num(1.0)");
    auto format = parse_message_arguments(std::vector<Value>{Value::from_str("pkg:id"), Value(true)}, read_string,
                                          IdentifierRule::WithColon);
    ASSERT_FALSE(format);
    EXPECT_EQ(format.error().message, "not text: Bool(true)");
}

}  // namespace
}  // namespace marvex_runtime::builtins::diagnostics
