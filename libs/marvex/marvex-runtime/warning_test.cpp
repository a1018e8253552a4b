// The warning builtin, called by name: emission, states, modes, queries, restore and the store.
#include <gtest/gtest.h>

#include <thread>

#include "marvex/marvex-runtime/builtins/diagnostics/warning.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"
#include "marvex/marvex-runtime/console.hpp"
#include "marvex/marvex-runtime/warning_store.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;

// Warning states and the last warning outlive a single test, so every test is bracketed by
// clear(). A test may therefore assume default state on, no overrides, both modes off and no last
// warning.
class WarningTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    // Resets the manager through the builtin, then drains the console and the record store, so
    // that lines or records left by one test are not counted by the next.
    static void clear() {
        ASSERT_TRUE(call("warning", {str("reset")}));
        (void)take_console_output();
        (void)take_warning_records();
    }

    // Calls warning and expects success.
    static Value warn(BuiltinArgs args) {
        // On failure the expectation is reported and an empty Value returned, so the test goes on
        // without dereferencing an error. Calls that are meant to fail use call() directly.
        auto r = call("warning", std::move(args));
        EXPECT_TRUE(r) << r.error().message;
        return r ? *r : Value();
    }

    // The texts printed since the last look; all of them on standard error.
    static std::vector<std::string> printed() {
        std::vector<std::string> lines;
        // Taking the output also empties it, so each look covers just the lines since the previous
        // one. Tests discard earlier lines by calling this and ignoring the result.
        for (ConsoleEntry& e : take_console_output().records) {
            EXPECT_EQ(e.stream, ConsoleStream::Stderr) << e.text;
            lines.push_back(std::move(e.text));
        }
        return lines;
    }

    // The same struct shape is returned by state changes and accepted by restoration, so this
    // helper builds both expected results and arguments.
    static Value state(std::string id, std::string s) {
        StructValue v;
        v.insert("identifier", str(id));
        v.insert("state", str(s));
        return Value(std::move(v));
    }

    static Value last_warning() { return warn({str("query"), str("last")}); }

    // The state field is "last" once a warning has been remembered; before that the query gives
    // "none" with empty identifier and message.
    static Value last(std::string id, std::string message, std::string s) {
        StructValue v;
        v.insert("identifier", str(id));
        v.insert("message", str(message));
        v.insert("state", str(s));
        return Value(std::move(v));
    }

    static std::vector<Value> cell_elements(const Value& v) {
        std::vector<Value> out;
        const CellArray& c = v.as<CellArray>();
        // Snapshots are single columns, so reading column 0 row by row yields every element in
        // order.
        EXPECT_EQ(c.cols, 1u);
        for (uint64_t r = 0; r < c.rows; ++r) out.push_back(*c.get(r, 0));
        return out;
    }
};

TEST_F(WarningTest, EmittedWarningsArePrintedRecordedAndRemembered) {
    // Runs one emission and compares its four effects: the return value 0, the printed lines, the
    // last warning and the stored record.
    auto check = [&](std::initializer_list<Value> args, std::initializer_list<std::string_view> lines_,
                     const std::string& identifier_want) {
        const std::vector<std::string> lines(lines_.begin(), lines_.end());
        EXPECT_EQ(warn(args), Value(0.0));
        EXPECT_EQ(printed(), lines);
        // Strips the 9 characters of "Warning: " and the final newline. "Warning: Low memory\n"
        // has 20 characters, so substr(9, 10) leaves "Low memory".
        const std::string message = lines[0].substr(9, lines[0].size() - 10);
        EXPECT_EQ(last_warning(), last(identifier_want, message, "last"));
        // Taking empties the store, so a size of 1 proves that this call alone added one record,
        // and the next check starts from none.
        auto records = take_warning_records();
        ASSERT_EQ(records.records.size(), 1u);
        EXPECT_EQ(records.records[0].identifier, identifier_want);
        EXPECT_EQ(records.records[0].message, message);
    };
    // Without an identifier the default one is recorded, but no identifier line is printed.
    check({str("Low memory")}, {"Warning: Low memory\n"}, "Marvex:warning");
    // A first argument with a colon, followed by more arguments, is the identifier; the second is
    // then the format and 3 fills its %d.
    check({str("pkg:low"), str("Only %d left"), Value(3.0)}, {"Warning: Only 3 left\n", "identifier: pkg:low\n"},
          "pkg:low");
    check({str("Only %d left"), Value(3.0)}, {"Warning: Only 3 left\n"}, "Marvex:warning");
    check({str("low"), str("x")}, {"Warning: low\n"}, "Marvex:warning");  // no colon: the text is the format
    check({str("100%%")}, {"Warning: 100%\n"}, "Marvex:warning");
    // Blanks around the identifier are trimmed, and char arrays work like strings.
    check({chars(" a.b:c_1 "), chars("m")}, {"Warning: m\n", "identifier: a.b:c_1\n"}, "a.b:c_1");
    // A lone "verbose" is an ordinary message, unlike a lone "backtrace", which asks for that
    // mode.
    check({str("verbose")}, {"Warning: verbose\n"}, "Marvex:warning");
    // An exception's message goes through formatting too, so "100%%" becomes "100%", and its
    // identifier without a colon gains the Marvex prefix.
    check({Value(MException{"ex", "from 100%%", {}})}, {"Warning: from 100%\n", "identifier: Marvex:ex\n"},
          "Marvex:ex");
    check({Value(2.5)}, {"Warning: 2.5\n"}, "Marvex:warning");
}

TEST_F(WarningTest, FormattingFailureIsAnErrorAndPrintsNothing) {
    auto r = call("warning", {str("n = %d")});
    // The %d has no argument, so formatting fails before anything is emitted. The error carries
    // the warning builtin's own identifier and has a cause attached.
    EXPECT_EQ(failure_of(r), (Failure{"sprintf: not enough input arguments for format specifier", "Marvex:warning"}));
    EXPECT_EQ(r.error().context.builtin, "warning");
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_TRUE(printed().empty());
    EXPECT_EQ(last_warning(), last("", "", "none"));
}

TEST_F(WarningTest, OffSuppressesWithoutTouchingTheLastWarning) {
    // A state change returns the target's previous effective state, here the default "on", not the
    // new one.
    EXPECT_EQ(warn({str("off"), str("pkg:low")}), state("pkg:low", "on"));
    warn({str("first")});
    (void)printed();
    // A suppressed warning still succeeds and returns 0, as a shown one does.
    EXPECT_EQ(warn({str("pkg:low"), str("x")}), Value(0.0));
    EXPECT_TRUE(printed().empty());
    EXPECT_EQ(last_warning(), last("Marvex:warning", "first", "last"));
    EXPECT_EQ(warn({str("query"), str("pkg:low")}), state("pkg:low", "off"));
    // A target without a colon is a Marvex identifier.
    EXPECT_EQ(warn({str("off"), str("low")}), state("Marvex:low", "on"));
    EXPECT_EQ(warn({str("query"), str(" low ")}), state("Marvex:low", "off"));
    // Nothing was taken earlier in this test, so the single record is "first"; the suppressed
    // warning left none.
    EXPECT_EQ(take_warning_records().records.size(), 1u);
}

TEST_F(WarningTest, OnceShowsEachIdentifierOnce) {
    warn({str("once"), str("a:b")});
    warn({str("a:b"), str("x")});
    warn({str("a:b"), str("x")});
    EXPECT_EQ(printed().size(), 2u);  // one warning: message and identifier lines
    // Setting the state again clears the shown flag.
    warn({str("once"), str("a:b")});
    warn({str("a:b"), str("x")});
    EXPECT_EQ(printed().size(), 2u);

    // The default state once: every identifier once, until the default is set again.
    EXPECT_EQ(warn({str("once")}), state("all", "on"));
    // Shown flags are kept per identifier: warning 2 repeats c:d and is dropped, while 3 is the
    // first for e:f and is printed.
    warn({str("c:d"), str("1")});
    warn({str("c:d"), str("2")});
    warn({str("e:f"), str("3")});
    EXPECT_EQ(printed(), (std::vector<std::string>{"Warning: 1\n", "identifier: c:d\n", "Warning: 3\n", "identifier: e:f\n"}));
    // Leaving "once" and setting it again clears the shown flags, so c:d prints its two lines once
    // more.
    warn({str("on")});
    EXPECT_EQ(warn({str("once")}), state("all", "on"));
    warn({str("c:d"), str("4")});
    EXPECT_EQ(printed().size(), 2u);
}

TEST_F(WarningTest, ErrorStateRaisesAndStillRecords) {
    warn({str("error"), str("a:b")});
    // The text is formatted before it is raised, so the error says "boom 1" and carries the
    // warning's identifier. The error replaces the printed lines, yet the warning is remembered
    // and recorded.
    auto r = call("warning", {str("a:b"), str("boom %d"), Value(1.0)});
    EXPECT_EQ(failure_of(r), (Failure{"boom 1", "a:b"}));
    EXPECT_EQ(r.error().context.builtin, "warning");
    EXPECT_TRUE(printed().empty());
    EXPECT_EQ(last_warning(), last("a:b", "boom 1", "last"));
    auto records = take_warning_records();
    ASSERT_EQ(records.records.size(), 1u);
    EXPECT_EQ(records.records[0].message, "boom 1");

    // The default state error raises every identifier without an override.
    warn({str("error")});
    EXPECT_EQ(failure_of(call("warning", {str("plain")})), (Failure{"plain", "Marvex:warning"}));
}

TEST_F(WarningTest, DefaultStateAndOverrides) {
    EXPECT_EQ(warn({str("off")}), state("all", "on"));
    // Commands and the target "all" ignore case, and the reply uses the lower-case name with the
    // default that was in force before.
    EXPECT_EQ(warn({str("ON"), str("ALL")}), state("all", "off"));
    // Overrides survive a change of the default.
    warn({str("error"), str("a:b")});
    warn({str("off")});
    // The override "error" wins over the default "off", so this still raises, while quiet:one
    // below has no override and stays silent.
    EXPECT_FALSE(call("warning", {str("a:b"), str("x")}));
    warn({str("quiet:one"), str("x")});
    EXPECT_TRUE(printed().empty());
    // A state equal to the default stores no override: a later default change reaches it.
    warn({str("on")});
    // The reply shows the replaced override, "error". Since "on" equals the default, a:b is left
    // without one, and the next change to "off" silences it; a stored "on" would have printed.
    EXPECT_EQ(warn({str("on"), str("a:b")}), state("a:b", "error"));
    warn({str("off")});
    EXPECT_EQ(warn({str("a:b"), str("x")}), Value(0.0));
    EXPECT_TRUE(printed().empty());
}

TEST_F(WarningTest, LastAsTarget) {
    EXPECT_EQ(failure_of(call("warning", {str("off"), str("last")})),
              (Failure{"warning: there is no last warning identifier to target", "Marvex:warning"}));
    warn({str("p:q"), str("x")});
    // "last" resolves to the identifier of the last warning, so the reply and the override are for
    // p:q.
    EXPECT_EQ(warn({str("off"), str("LAST")}), state("p:q", "on"));
    EXPECT_EQ(warn({str("query"), str("p:q")}), state("p:q", "off"));
    // Returning p:q to the default drops its "off" override; the reply still gives the old state,
    // and the query then sees the default "on".
    EXPECT_EQ(warn({str("default"), str("last")}), state("p:q", "off"));
    EXPECT_EQ(warn({str("query"), str("p:q")}), state("p:q", "on"));
}

TEST_F(WarningTest, SnapshotAndRestore) {
    warn({str("off"), str("a:one")});
    warn({str("error"), str("a:two")});
    warn({str("once")});
    warn({str("on"), str("verbose")});
    // Called without arguments, warning returns the full state: the default under "all", then the
    // overrides, then the two modes.
    const Value saved = warn({});
    EXPECT_EQ(cell_elements(saved), (std::vector<Value>{state("all", "once"), state("a:one", "off"),
                                                        state("a:two", "error"), state("backtrace", "off"),
                                                        state("verbose", "on")}));
    EXPECT_EQ(warn({str("query")}), saved);

    warn({str("reset")});
    // An override missing from the snapshot shows that restoring merges: a:later is still there
    // afterwards, beside the restored entries.
    warn({str("off"), str("a:later")});
    EXPECT_EQ(warn({saved}), Value(0.0));
    EXPECT_EQ(warn({}), Value(*make_cell_array_handles_2d(
                            {state("all", "once"), state("a:later", "off"), state("a:one", "off"),
                             state("a:two", "error"), state("backtrace", "off"), state("verbose", "on")},
                            6, 1)));

    // A single struct, and nested cells; "default" returns an identifier to the default.
    warn({Value(*make_cell_array_handles_2d({Value(*make_cell_array_handles_2d({state("a:one", "default")}, 1, 1))}, 1, 1))});
    EXPECT_EQ(warn({str("query"), str("a:one")}), state("a:one", "once"));
    warn({state("ALL", "on")});
    warn({state("verbose", "Default")});
    EXPECT_EQ(warn({str("query"), str("verbose")}), state("verbose", "off"));
    // Restored structs are normalised like typed commands: the identifier gains its prefix, and
    // the state is trimmed and read without regard to case.
    warn({state("x", " Error ")});
    EXPECT_EQ(warn({str("query"), str("x")}), state("Marvex:x", "error"));
}

TEST_F(WarningTest, RestoreStopsAtTheFirstFailure) {
    // Entries are applied in order with no rollback: a:first keeps its new state, the unknown
    // state of a:bad raises, and a:never is not reached.
    const Value bad_then_good(*make_cell_array_handles_2d({state("a:first", "off"), state("a:bad", "maybe"),
                                                           state("a:never", "off")},
                                                          3, 1));
    EXPECT_EQ(failure_of(call("warning", {bad_then_good})), (Failure{"warning: unknown state 'maybe'", "Marvex:warning"}));
    EXPECT_EQ(warn({str("query"), str("a:first")}), state("a:first", "off"));
    EXPECT_EQ(warn({str("query"), str("a:never")}), state("a:never", "on"));
}

TEST_F(WarningTest, ResetForgetsEverything) {
    warn({str("m:n"), str("x")});
    warn({str("off")});
    warn({str("on"), str("backtrace")});
    EXPECT_EQ(warn({str("reset")}), Value(0.0));
    EXPECT_EQ(last_warning(), last("", "", "none"));
    EXPECT_EQ(cell_elements(warn({})), (std::vector<Value>{state("all", "on"), state("backtrace", "off"),
                                                           state("verbose", "off")}));
}

TEST_F(WarningTest, DefaultCommand) {
    warn({str("m:n"), str("x")});
    warn({str("off"), str("a:b")});
    warn({str("on"), str("verbose")});
    warn({str("off")});
    // Without a target, "default" returns the state as it was, then drops the overrides and
    // restores the default and both modes. Unlike "reset", it keeps the last warning.
    const Value before = warn({str("default")});
    EXPECT_EQ(cell_elements(before), (std::vector<Value>{state("all", "off"), state("a:b", "off"),
                                                         state("backtrace", "off"), state("verbose", "on")}));
    EXPECT_EQ(cell_elements(warn({})), (std::vector<Value>{state("all", "on"), state("backtrace", "off"),
                                                           state("verbose", "off")}));
    EXPECT_EQ(last_warning(), last("m:n", "x", "last"));  // kept

    warn({str("on"), str("backtrace")});
    EXPECT_EQ(warn({str("default"), str("Backtrace")}), state("backtrace", "on"));
    EXPECT_EQ(warn({str("backtrace")}), str("off"));
    warn({str("error"), str("a:b")});
    EXPECT_EQ(warn({str("default"), str("a:b")}), state("a:b", "error"));
    EXPECT_EQ(warn({str("query"), str("a:b")}), state("a:b", "on"));
    // Three entries are "all" and the two modes; the a:b override was already dropped above.
    EXPECT_EQ(cell_elements(warn({str("default"), str("all")})).size(), 3u);
}

TEST_F(WarningTest, BacktraceAndVerboseModes) {
    EXPECT_EQ(warn({str("backtrace")}), str("off"));
    // This form sets the mode and returns 0, whereas "on" or "off" with the mode as target returns
    // the previous state.
    EXPECT_EQ(warn({str("backtrace"), str(" ON ")}), Value(0.0));
    EXPECT_EQ(warn({str("backtrace")}), str("on"));
    warn({str("traced")});
    const std::vector<std::string> lines = printed();
    // The stack lines are not compared, just their presence. The assertion also guards the access
    // to lines[0].
    ASSERT_GE(lines.size(), 2u);  // the message, then the stack
    EXPECT_EQ(lines[0], "Warning: traced\n");
    // Turning the backtrace off here matters: otherwise stack lines would join the exact list
    // expected for verbose below.
    EXPECT_EQ(warn({str("off"), str("backtrace")}), state("backtrace", "on"));

    EXPECT_EQ(warn({str("on"), str("verbose")}), state("verbose", "off"));
    warn({str("p:q"), str("hint")});
    EXPECT_EQ(printed(), (std::vector<std::string>{"Warning: hint\n", "identifier: p:q\n",
                                                   "(Type \"warning('off','p:q')\" to suppress this warning.)\n"}));
    EXPECT_EQ(warn({str("query"), str("VERBOSE")}), state("verbose", "on"));
}

TEST_F(WarningTest, StatusPrintsEveryState) {
    warn({str("off"), str("a:b")});
    const Value cell = warn({str("status")});
    // The query returns the same cell but prints nothing, so the lines checked next come from
    // "status" alone.
    EXPECT_EQ(cell, warn({str("query")}));
    EXPECT_EQ(printed(), (std::vector<std::string>{"Warning status:\n", "  all: on\n", "  a:b: off\n",
                                                   "  backtrace: off\n", "  verbose: off\n"}));
}

TEST_F(WarningTest, Misuse) {
    const Value two_strings(*make_string_array({"a", "b"}, {2, 1}));
    // Each misuse must fail with this exact message under the builtin's own identifier. The inner
    // test keeps error() from being read when a call unexpectedly succeeds.
    auto check = [&](std::initializer_list<Value> args, const std::string& message) {
        auto r = call("warning", args);
        EXPECT_EQ(failure_of(r), (Failure{message, "Marvex:warning"}));
        if (!r) {
            EXPECT_EQ(r.error().context.builtin, "warning");
        }
    };
    check({state("a", "on"), Value(1.0)}, "warning: state restoration accepts a single argument");
    check({Value(MException{"a:b", "m", {}}), Value(1.0)},
          "warning: additional arguments are not allowed when passing an MException");
    check({str("off"), str("a:b"), str("c:d")}, "warning: too many input arguments for state change");
    check({str("once"), str("verbose")}, "warning: only 'on' or 'off' are valid states for 'verbose'");
    check({str("error"), str(" BackTrace")}, "warning: only 'on' or 'off' are valid states for 'backtrace'");
    check({str("reset"), str("all")}, "warning: 'reset' does not accept additional arguments");
    check({str("query"), str("a"), str("b")}, "warning: 'query' accepts at most one identifier argument");
    check({str("status"), str("a")}, "warning: 'status' does not accept additional arguments");
    check({str("default"), str("a"), str("b")}, "warning: 'default' accepts zero or one identifier argument");
    // Relies on no last warning existing. Targeting "last" without one has its own wording here,
    // in a state change and in a restored struct.
    check({str("default"), str("last")}, "warning: there is no last warning identifier to reset to default");
    check({str("backtrace"), str("on"), str("x")}, "warning: 'backtrace' accepts zero or one argument");
    // The message quotes the mode after trimming and lowering it, so " Maybe " appears as 'maybe'.
    check({str("backtrace"), str(" Maybe ")}, "warning: backtrace mode must be 'on' or 'off', got 'maybe'");
    check({Value(*make_cell_array_handles_2d({Value(1.0)}, 1, 1))},
          "warning: expected a struct or cell array of structs, got Num(1.0)");
    check({Value(StructValue{})}, "warning: state struct must contain an 'identifier' field");
    // A struct with an identifier but no state, wrapped in a cell, reaches the second field check,
    // where the empty struct above stops at the first.
    check({Value(*make_cell_array_handles_2d({Value([] {
                                                 StructValue s;
                                                 s.insert("identifier", str("a:b"));
                                                 return s;
                                             }())},
                                             1, 1))},
          "warning: state struct must contain a 'state' field");
    check({state("all", "sometimes")}, "warning: unknown state 'sometimes'");
    check({state("backtrace", " Maybe")}, "warning: unknown backtrace state 'maybe'");
    check({state("verbose", "once")}, "warning: unknown verbose state 'once'");
    check({state("last", "on")}, "warning: there is no last warning identifier to apply state");
    check({two_strings}, "warning: expected scalar string");
    check({str("off"), two_strings}, "warning: expected scalar string");
    // Two rows of one character are not a single row of text, so the array is refused.
    check({Value(*make_char_array({U'a', U'b'}, 2, 1))}, "warning: expected scalar char array");
    check({Value(make_object_instance("C"))},
          "warning: expected string-like argument, got Object(ObjectInstance { class_name: \"C\", properties: {} })");
    // Failed state changes leave the manager as it was.
    EXPECT_EQ(cell_elements(warn({})), (std::vector<Value>{state("all", "on"), state("backtrace", "off"),
                                                           state("verbose", "off")}));
}

TEST_F(WarningTest, TheStoreBelongsToItsThreadAndIsBounded) {
    // A fresh thread starts with an empty store of its own. Joining it before the checks below
    // ensures that its last warning is already in the shared manager.
    std::thread([] {
        for (size_t i = 0; i < kWarningStoreMaxRecords + 5; ++i) {
            auto r = call("warning", {str("w:n"), str("number %d"), Value(static_cast<double>(i))});
            ASSERT_TRUE(r);
        }
        auto records = take_warning_records();
        // 1029 warnings meet a limit of 1024 records, so numbers 0 to 4 are dropped and 5 to 1028
        // remain. At about 14 bytes each they stay far below the byte limit, so the record limit
        // is what acts.
        EXPECT_EQ(records.records.size(), kWarningStoreMaxRecords);
        EXPECT_EQ(records.dropped, 5u);
        EXPECT_EQ(records.records.front().message, "number 5");
        EXPECT_EQ(records.records.back().message, "number " + std::to_string(kWarningStoreMaxRecords + 4));
        EXPECT_EQ(take_warning_records().records.size(), 0u);
    }).join();
    EXPECT_TRUE(take_warning_records().records.empty());
    EXPECT_TRUE(printed().empty());  // the other thread's lines are in its own buffer
    // The manager is shared: the other thread's last warning is seen here.
    EXPECT_EQ(last_warning(), last("w:n", "number " + std::to_string(kWarningStoreMaxRecords + 4), "last"));
}

// Calls the parsing helpers directly, without the builtin, so it needs no fixture.
TEST(WarningStateTest, ParseAndNormalise) {
    using namespace builtins::diagnostics;
    EXPECT_EQ(parse_warning_state(" ON "), WarningState::On);
    EXPECT_EQ(parse_warning_state("Off"), WarningState::Off);
    EXPECT_EQ(parse_warning_state("once"), WarningState::Once);
    EXPECT_EQ(parse_warning_state("ERROR"), WarningState::Error);
    // "default" is not one of the four states, so the parser gives no value for it.
    EXPECT_EQ(parse_warning_state("default"), std::nullopt);
    EXPECT_EQ(normalize_warning_identifier(" pkg:id "), "pkg:id");
    EXPECT_EQ(normalize_warning_identifier("myid"), "Marvex:myid");
    // A blank identifier becomes the one used for warnings that name none, rather than a bare
    // prefix.
    EXPECT_EQ(normalize_warning_identifier("  "), "Marvex:warning");
}

}  // namespace
}  // namespace marvex_runtime
