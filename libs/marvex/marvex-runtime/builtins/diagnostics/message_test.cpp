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
    const Value id = Value::from_str("pkg:id"), plain = Value::from_str("word"), two = Value(2.0);
    auto check = [&](std::initializer_list<Value> values, const IdentifierRule& rule,
                     const std::optional<std::string>& identifier_want, std::string_view format_want,
                     size_t args_want) {
        auto parsed = parse_message_arguments(values, read_string, rule);
        ASSERT_TRUE(parsed) << format_want;
        EXPECT_EQ(parsed->identifier, identifier_want) << format_want;
        EXPECT_EQ(parsed->format, format_want);
        EXPECT_EQ(parsed->args.size(), args_want) << format_want;
    };
    // A lone text is the format, whatever it looks like.
    check({id}, IdentifierRule::LooksLikeIdentifier, std::nullopt, "pkg:id", 0);
    check({id, Value::from_str("n=%d"), two}, IdentifierRule::LooksLikeIdentifier, "pkg:id", "n=%d", 1);
    check({plain, Value::from_str("n=%d")}, IdentifierRule::LooksLikeIdentifier, "word", "n=%d", 0);
    // Without a ':' the first text stays the format under the colon rule.
    check({plain, two}, IdentifierRule::WithColon, std::nullopt, "word", 1);
    check({id, Value::from_str("m")}, IdentifierRule::WithColon, "pkg:id", "m", 0);
    check({Value::from_str("a b: %d"), two}, IdentifierRule::WithColon, std::nullopt, "a b: %d", 1);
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
