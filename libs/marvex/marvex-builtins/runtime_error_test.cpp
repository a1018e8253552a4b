/*
 * Checks the error builders, the debug text and identifier normalisation. The tests build errors
 * through nested builder calls and then read the fields, the cause chain or the rendered text.
 * Together they fix which builders overwrite a value, which keep an existing one, and how names
 * are turned into identifiers.
 */
#include "marvex/marvex-builtins/runtime_error.hpp"

#include <gtest/gtest.h>

namespace marvex_builtins {
namespace {

TEST(RuntimeErrorTest, NewErrorHasOnlyItsMessage) {
    RuntimeError e = new_runtime_error("sum: bad input");
    EXPECT_EQ(e.to_string(), "sum: bad input");
    EXPECT_FALSE(e.identifier);
    EXPECT_FALSE(e.context.builtin);
    EXPECT_EQ(e.context.call_frames_elided, 0u);
    EXPECT_EQ(new_runtime_error("").to_string(), "");
    // Pins the complete text, so a change to the order, spacing or None form in fmt_debug fails
    // here.
    EXPECT_EQ(e.fmt_debug(),
              "RuntimeError { message: \"sum: bad input\", span: None, source: None, identifier: None, context: "
              "ErrorContext { builtin: None, task_id: None, call_frames: [], call_frames_elided: 0, call_stack: [], "
              "phase: None } }");
}

TEST(RuntimeErrorTest, BuildersSetTheirField) {
    RuntimeError e = error_with_phase(
        error_with_task_id(error_with_context_list(error_with_identifier(build_runtime_error("m", "a"), "foo"), {"f", "g"}),
                           "t1"),
        "run");
    EXPECT_EQ(e.context.builtin, "a");
    EXPECT_EQ(e.identifier, "foo");  // stored unchanged
    EXPECT_EQ(e.context.call_stack, (std::vector<std::string>{"f", "g"}));
    EXPECT_EQ(e.context.task_id, "t1");
    EXPECT_EQ(e.context.phase, "run");
    // The builder works on a copy of e, so e itself still names "a" afterwards.
    EXPECT_EQ(error_with_builtin(e, "b").context.builtin, "b");
    EXPECT_EQ(context_with_builtin(ErrorContext{}, "c").builtin, "c");
    EXPECT_EQ(e.to_string(), "m");
}

TEST(RuntimeErrorTest, BuiltinDefaults) {
    struct Case {
        std::string name;
        std::string identifier;
    };
    // Covers a dot, plain letters, an empty name, and a name where hyphen, space and a two-byte
    // character each give one underscore.
    for (const Case& c : std::vector<Case>{{"containers.Map", "Marvex:containers_Map:Error"},
                                           {"gpuArray", "Marvex:gpuArray:Error"},
                                           {"", "Marvex::Error"},
                                           {"a-b c\xC3\xA9", "Marvex:a_b_c_:Error"}}) {
        RuntimeError e = error_with_builtin_defaults(new_runtime_error("x"), c.name);
        EXPECT_EQ(e.identifier, c.identifier);
        EXPECT_EQ(e.context.builtin, c.name);
    }
    // Both parts are set here, so the defaults change nothing; the error further down has only an
    // identifier, so just its builtin name is filled.
    RuntimeError named = error_with_identifier(build_runtime_error("x", "first"), "Marvex:id");
    RuntimeError kept = error_with_builtin_defaults(named, "second");
    EXPECT_EQ(kept.context.builtin, "first");
    EXPECT_EQ(kept.identifier, "Marvex:id");
    RuntimeError filled = error_with_builtin_defaults(error_with_identifier(new_runtime_error("x"), "Marvex:id"), "n");
    EXPECT_EQ(filled.context.builtin, "n");
    EXPECT_EQ(filled.identifier, "Marvex:id");
}

TEST(RuntimeErrorTest, SourcesFormAChainAndReplaceEachOther) {
    RuntimeError inner = error_with_identifier(build_runtime_error("inner: failed", "inner"), "Marvex:inner:Bad");
    // This first cause is there to be replaced: attaching inner next must leave no trace of
    // "dropped".
    RuntimeError outer = error_with_source(new_runtime_error("first"), new_runtime_error("dropped"));
    outer = error_with_source(outer, inner);
    // An ASSERT, because the next line dereferences the pointer and the test has to stop if it is
    // null.
    ASSERT_NE(outer.cause(), nullptr);
    EXPECT_EQ(outer.cause()->display(), "inner: failed");
    EXPECT_EQ(outer.to_string(), "first");
    RuntimeError io = error_with_source(new_runtime_error("load: cannot read"), std::make_error_code(std::errc::no_such_file_or_directory));
    // Compared with the library's own message, since the wording differs between platforms.
    EXPECT_EQ(io.cause()->display(), std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_EQ(error_with_regex_source(new_runtime_error("who"), "unbalanced (").cause()->display(), "unbalanced (");
    EXPECT_NE(outer.fmt_debug().find("source: Some(RuntimeError { message: \"inner: failed\""), std::string::npos);
}

TEST(RuntimeErrorTest, IdentifierNormalisation) {
    EXPECT_EQ(normalize_identifier("  pkg:id \t", kErrorDefaultIdentifier), "pkg:id");
    EXPECT_EQ(normalize_identifier("myid", kErrorDefaultIdentifier), "Marvex:myid");
    EXPECT_EQ(normalize_identifier("", kAssertDefaultIdentifier), "Marvex:assertion:failed");
    // Both the three-byte character and the plain space are trimmed, which leaves empty text and
    // so the default.
    EXPECT_EQ(normalize_identifier("\xE3\x80\x80 ", kWarningDefaultIdentifier), "Marvex:warning");  // ideographic space
}

}  // namespace
}  // namespace marvex_builtins
