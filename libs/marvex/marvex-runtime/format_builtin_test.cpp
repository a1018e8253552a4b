/*
 * Exercises the format builtin through the registry: its registration record, the words it
 * accepts, its error messages and the effect of the mode on display text. Calls go through
 * call_format, and the outcome is read back from display_format, which is state kept per thread.
 * That state outlives a call, so the checks set a known starting mode first and the fixture resets
 * it after a test.
 */
#include <gtest/gtest.h>

#include <thread>

#include "marvex/marvex-builtins/display.hpp"
#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_builtins {
namespace {

BuiltinResult call_format(BuiltinArgs args) {
    auto records = find_builtins("format");
    EXPECT_EQ(records.size(), 1u);
    return records[0]->invoke(args);
}

const std::string kUnrecognized = "format: unrecognized argument; expected a format name such as 'short' or 'long'";

class FormatBuiltinTest : public ::testing::Test {
protected:
    // Without this reset a later test on the same thread would start in whatever mode the last one
    // chose.
    void TearDown() override { set_display_format(DisplayFormat::Short); }
};

TEST_F(FormatBuiltinTest, Registration) {
    const BuiltinFunction* f = find_builtins("format")[0];
    EXPECT_EQ(f->category, "io");
    EXPECT_EQ(f->summary, "Set numeric display format for console output.");
    EXPECT_EQ(f->param_types.size(), 1u);
    EXPECT_EQ(f->type_resolver, nullptr);
    EXPECT_TRUE(f->accel_tags.empty());
    EXPECT_EQ(f->marks, (std::array<bool, 2>{true, true}));
    ASSERT_NE(f->signature, nullptr);
    EXPECT_EQ(f->signature->forms.size(), 2u);
    EXPECT_EQ(f->signature->errors[1].code, "MX.FORMAT.UNKNOWN_MODE");
    const BuiltinDoc* d = find_builtin_doc("format");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->keywords, "format,display,precision,numeric,short,long,scientific");
}

TEST_F(FormatBuiltinTest, KeywordsSelectTheMode) {
    auto check = [&](const Value& arg, const DisplayFormat& format) {
        // Starting from ShortG keeps a mode left by the previous check from passing for the
        // result.
        set_display_format(DisplayFormat::ShortG);
        auto r = call_format({arg});
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, empty_matrix_value());
        EXPECT_EQ(display_format(), format) << arg.fmt_debug();
    };
    check(Value::from_str("LONG"), DisplayFormat::Long);
    check(Value::from_str(" long "), DisplayFormat::Long);
    check(Value::from_str("ShortE"), DisplayFormat::ShortE);
    check(Value::from_str("longE"), DisplayFormat::LongE);
    check(Value::from_str("SHORTG"), DisplayFormat::ShortG);
    check(Value::from_str("longg"), DisplayFormat::LongG);
    check(Value::from_str("rational"), DisplayFormat::Rat);
    check(Value::from_str("rat"), DisplayFormat::Rat);
    check(Value::from_str("hex"), DisplayFormat::Hex);
    check(Value(make_char_row("short")), DisplayFormat::Short);
    // A call without arguments goes back to Short; Hex is set first so that the change shows.
    set_display_format(DisplayFormat::Hex);
    ASSERT_TRUE(call_format({}));
    EXPECT_EQ(display_format(), DisplayFormat::Short);
    // These words are accepted, Compact despite its capital, but leave the numeric mode alone, so
    // Long stays.
    for (const char* keep : {"loose", "Compact"}) {
        set_display_format(DisplayFormat::Long);
        ASSERT_TRUE(call_format({Value::from_str(keep)}));
        EXPECT_EQ(display_format(), DisplayFormat::Long);
    }
}

TEST_F(FormatBuiltinTest, Failures) {
    auto check = [&](std::initializer_list<Value> args, std::string_view message) {
        // LongE differs from the Short that a bare call selects, so a reset on the failure path
        // would show up too.
        set_display_format(DisplayFormat::LongE);
        auto r = call_format(args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, message);
        EXPECT_EQ(r.error().context.builtin, "format");
        EXPECT_FALSE(r.error().identifier);
        EXPECT_EQ(display_format(), DisplayFormat::LongE);  // unchanged
    };
    check({Value::from_str("short"), Value::from_str("long")}, kUnrecognized);
    // A string array is turned down even when its single element is a valid word, unlike the char
    // row accepted above.
    check({Value(*make_string_array({"long"}, {1, 1}))}, kUnrecognized);
    check({Value(1.0)}, kUnrecognized);
    check({Value::from_str("")},
          "format: unknown format ''; numeric modes: short, long, shortE, longE, shortG, longG, rat, hex");
    // The message quotes the word in lower case.
    check({Value::from_str("Bank")},
          "format: unknown format 'bank'; numeric modes: short, long, shortE, longE, shortG, longG, rat, hex");
    check({Value::from_str("short e")},
          "format: unknown format 'short e'; numeric modes: short, long, shortE, longE, shortG, longG, rat, hex");
    // The ten characters fill the 2 by 5 array row by row, giving the rows "short" and "long!";
    // the message joins them with a line break and two spaces.
    check(
        {Value(*make_char_array({U's', U'h', U'o', U'r', U't', U'l', U'o', U'n', U'g', U'!'}, 2, 5))},
        "format: unknown format 'short\n  long!'; numeric modes: short, long, shortE, longE, shortG, longG, rat, hex");
}

TEST_F(FormatBuiltinTest, TheModeGovernsDisplayTextOfThisThreadOnly) {
    const Value pi(3.141592653589793);
    ASSERT_TRUE(call_format({Value::from_str("long")}));
    EXPECT_EQ(display_text(pi), "3.141592653589793");
    std::string other;
    // The new thread starts in Short and prints 3.1416 while this one stays in Long. The join
    // comes before other is read, so the two threads do not use the string at the same time.
    std::thread([&] { other = display_text(pi); }).join();
    EXPECT_EQ(other, "3.1416");
    ASSERT_TRUE(call_format({Value::from_str("rat")}));
    EXPECT_EQ(display_text(pi), "355/113");
    ASSERT_TRUE(call_format({Value::from_str("hex")}));
    EXPECT_EQ(display_text(Value(0.0)), "0000000000000000");
}

}  // namespace
}  // namespace marvex_builtins
