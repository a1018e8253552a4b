// input by name, answered through a pipe, a pseudo-terminal, a closed standard input, the
// queued-response slot and the evaluation hook. Prompts are captured from standard output.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/console.hpp"
#include "marvex/marvex-runtime/interaction.hpp"
#include "marvex/marvex-runtime/stdio_test_support.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;

// input called on `args` (literals) with `typed` on standard input; the prompt written is kept.
struct Asked {
    BuiltinResult result;
    std::string prompt;
};

// The pipe and the capture must exist before the call, and both live until the result is built, so
// out.text() is read while the capture is still there.
Asked ask(std::string typed, std::string_view args = "") {
    PipedStdin in(std::move(typed));
    CapturedStdout out;
    BuiltinResult r = call("input", values_of(args));
    return {std::move(r), out.text()};
}

// Expected values are written as literals and parsed by value_of, so a row compares values and not
// printed text.
struct AnswerRow {
    const char* typed;
    const char* expected;  // literal
};

// The rows cover line endings, letter case, numbers beyond the double range at both ends,
// separators, and near misses. "[1 2;]" drops its blank last row, while "[1 2; 3]" has rows of two
// lengths and so is no literal.
constexpr AnswerRow kNumericAnswers[] = {
    {"42\n", "42"},
    {"\n", "[]"},
    {"[]\n", "[]"},
    {"[ ]\n", "[]"},
    {"  7 \r\n", "7"},
    {"PI\n", "3.141592653589793"},
    {"-Infinity\n", "-Inf"},
    {"+inf\n", "Inf"},
    {"nan\n", "NaN"},
    {"TRUE\n", "true"},
    {"false\n", "false"},
    {"1e400\n", "Inf"},
    {"-1e400\n", "-Inf"},
    {"1e-400\n", "0"},
    {".5\n", "0.5"},
    {"12.\n", "12"},
    {"+3\n", "3"},
    {"-1.5E-3\n", "-0.0015"},
    {"0.1\n", "0.1"},
    {"[1 2; 3 4]\n", "[1 2; 3 4]"},
    {"[1, 2, 3]\n", "[1 2 3]"},
    {"[1,,2\t3]\n", "[1 2 3]"},
    {"[1;2;]\n", "[1; 2]"},
    {"[1 2;]\n", "[1 2]"},
    {"[true false]\n", "[true false]"},
    {"[true; false]\n", "[true; false]"},
    {"[1 true]\n", "[1 1]"},
    {"[5]\n", "5"},
    {"[pi -inf]\n", "[3.141592653589793 -Inf]"},
    {"[ TRUE ]\n", "true"},
    // No literals: str2double reads them.
    {"[1 2; 3]\n", "NaN"},
    {"1 2\n", "NaN"},
    {"1e\n", "NaN"},
    {"1_000\n", "NaN"},
    {".\n", "NaN"},
    {"2I\n", "NaN"},
    {"[1 x]\n", "NaN"},
    {"1,5\n", "NaN"},
};

TEST(InputTest, NumericAnswers) {
    for (const AnswerRow& row : kNumericAnswers) {
        Asked a = ask(row.typed);
        // Asserted first, because the next check dereferences the result.
        ASSERT_TRUE(a.result) << row.typed << failure_of(a.result);
        // A NaN is unequal to itself under ordinary floating-point comparison, so the rows that
        // expect NaN need a bit comparison.
        EXPECT_TRUE(same_bits(*a.result, value_of(row.expected)))
            << row.typed << " gave " << a.result->fmt_debug();
        // With no arguments the default prompt is written.
        EXPECT_EQ(a.prompt, "Input: ");
    }
    // A complex text is no literal either: it is whatever str2double makes of it.
    Asked complex = ask("3+4i\n");
    // The expected value comes from calling str2double itself, so this check holds whatever that
    // builtin returns for the text.
    EXPECT_TRUE(same_bits(*complex.result, *call("str2double", {str("3+4i")})));
}

TEST(InputTest, StringModeAndPrompts) {
    // The flag may stand before or after the prompt, but a lone 's' is a prompt: that row answers
    // 5 as a number. String mode keeps the blanks around "  Ada  " and drops only the line ending,
    // "\r\n" included.
    const struct {
        const char* args;
        const char* typed;
        const char* prompt;
        const char* expected;
    } rows[] = {
        {"'Name? ', 's'", "  Ada  \n", "Name? ", "'  Ada  '"},
        {"'s', 'Name? '", "Ada\n", "Name? ", "'Ada'"},
        {"\"p\", \" S \"", "x\r\n", "p", "'x'"},
        {"'p', [\"s\"]", "x\n", "p", "'x'"},
        {"'', 's'", "\n", "", "''"},
        {"'s'", "5\n", "s", "5"},
        {"\"Age: \"", "[1 2]\n", "Age: ", "[1 2]"},
        {"[\"Q \"]", "3\n", "Q ", "3"},
    };
    for (const auto& row : rows) {
        Asked a = ask(row.typed, row.args);
        ASSERT_TRUE(a.result) << row.args << failure_of(a.result);
        EXPECT_EQ(*a.result, value_of(row.expected)) << row.args;
        EXPECT_EQ(a.prompt, row.prompt) << row.args;
    }
    EXPECT_EQ(*ask("\n", "'p', 's'").result, Value(make_char_row("")));
    EXPECT_TRUE(take_console_output().records.empty());  // the prompt never reaches the capture
}

// When neither text is the flag, the second one is reported, as b is for 'a', 'b'. The flag must
// match as a whole, so 'ss' fails, and an array of two strings is refused even though both are
// "s".
constexpr FailureRow kFailures[] = {
    {"too many", "'a', 's', 1", "input: too many inputs", "Marvex:input:TooManyInputs"},
    {"neither a flag", "'a', 'b'", "input: invalid string flag (b)", "Marvex:input:InvalidStringFlag"},
    {"flag ss", "'p', 'ss'", "input: invalid string flag (ss)", "Marvex:input:InvalidStringFlag"},
    {"flag of a number", "'p', 2", "input: invalid string flag ($(2))", "Marvex:input:InvalidStringFlag"},
    {"flag of two strings", "'p', [\"s\" \"s\"]", "input: invalid string flag ($([\"s\" \"s\"]))",
     "Marvex:input:InvalidStringFlag"},
    {"prompt string array", "[\"a\" \"b\"]", "input: prompt must be a scalar string",
     "Marvex:input:PromptMustBeScalarString"},
    {"prompt char matrix", "['ab'; 'cd']", "input: prompt must be a row vector", "Marvex:input:PromptMustBeRowVector"},
    {"prompt number", "5", "input: invalid prompt type ($(5))", "Marvex:input:InvalidPromptType"},
    {"prompt after flag", "'s', {1}", "input: invalid prompt type ($({1}))", "Marvex:input:InvalidPromptType"},
};

TEST(InputTest, ArgumentErrors) {
    // One waiting line serves every row; if a failing call read from standard input, the request
    // at the end would no longer find "unread".
    PipedStdin in("unread\n");
    for (const FailureRow& row : kFailures) {
        auto r = call("input", values_of(row.args));
        EXPECT_EQ(failure_of(r), failure_from({row.message, row.identifier})) << row.label;
        if (!r) {
            EXPECT_EQ(r.error().context.builtin, "input") << row.label;
        }
    }
    // An empty 0-by-0 char array is no row.
    EXPECT_EQ(failure_of(call("input", {Value(*make_char_array({}, 0, 0))})),
              (Failure{"input: prompt must be a row vector", "Marvex:input:PromptMustBeRowVector"}));
    EXPECT_EQ(*request_line(""), "unread");  // no failing call read a line
}

// End of input is no failure: numeric mode gives the 0-by-0 matrix and string mode an empty char
// row, the same as an empty line.
TEST(InputTest, EndOfInputIsAnEmptyAnswer) {
    ClosedStdin closed;
    EXPECT_EQ(*call("input", {chars("")}), empty_matrix_value());
    EXPECT_EQ(*call("input", {chars(""), chars("s")}), Value(make_char_row("")));
}

TEST(InputTest, InteractionFailuresAreWrapped) {
    // The queued error is used up by the next call, which leaves the later call free to read from
    // the pipe.
    queue_interaction_error("host gone");
    auto r = call("input", {chars("p")});
    EXPECT_EQ(failure_of(r), (Failure{"input: host gone", "Marvex:input:InteractionFailed"}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().context.builtin, "input");
    // The wrapper puts "input: " before the message, while the cause keeps the plain "host gone".
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_EQ(r.error().cause()->display(), "host gone");

    // The byte 0xFF occurs nowhere in valid UTF-8. The cause's own text already starts with
    // "input: ", so the wrapped message carries that prefix twice.
    PipedStdin in("\xff\n");
    CapturedStdout out;
    EXPECT_EQ(failure_of(call("input", {})),
              (Failure{"input: input: failed to read from stdin (stream did not contain valid UTF-8)",
                       "Marvex:input:InteractionFailed"}));
}

// A queued response replaces the whole exchange: no prompt is written, and the blanks around the
// matrix are still trimmed before it is parsed.
TEST(InputTest, QueuedAnswersSkipStandardStreams) {
    CapturedStdout out;
    queue_interaction_response(InteractionResponse::line_of(" [1 2; 3 4] "));
    EXPECT_EQ(*call("input", {chars("m = ")}), value_of("[1 2; 3 4]"));
    EXPECT_EQ(out.text(), "");
}

TEST(InputTest, EvaluationHookReadsWhatIsNoLiteral) {
    std::vector<std::string> seen;
    // The hook records each text it is given, so the final comparison of seen shows both what
    // reached it and in which form: "  x + 1 " arrives trimmed.
    set_input_eval_hook(std::make_shared<const InputEvalHook>(
        [&](std::string_view text) -> qv::Result<Value, RuntimeError> {
            seen.emplace_back(text);
            if (text == "bad") return qv::fail(new_runtime_error("nope"));
            return Value(99.0);
        }));
    EXPECT_EQ(*ask("  x + 1 \n").result, Value(99.0));
    auto bad = ask("bad\n").result;
    EXPECT_EQ(failure_of(bad), (Failure{"input: invalid expression (nope)", "Marvex:input:EvalFailed"}));
    EXPECT_EQ(*ask("[1 2]\n").result, value_of("[1 2]"));  // literals never reach the hook
    // The hook refers to the local vector seen, so it must be removed before the test ends; a
    // later call would otherwise use a dead reference.
    set_input_eval_hook(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"x + 1", "bad"}));
    // Without a hook the same text falls back to str2double and gives NaN.
    EXPECT_TRUE(std::isnan(ask("x + 1\n").result->as<double>()));
}

TEST(InputTest, AnswersFromATerminal) {
    PtyStdin pty;
    CapturedStdout out;
    // Each line is typed before the call that reads it, since both run on this thread and the call
    // would otherwise wait for input that never comes.
    pty.type("[1 2; 3 4]\n");
    EXPECT_EQ(*call("input", {chars("M: ")}), value_of("[1 2; 3 4]"));
    pty.type("  spaced  \n");
    EXPECT_EQ(*call("input", {chars("S: "), chars("s")}), Value(make_char_row("  spaced  ")));
    // Only the two prompts land in the captured output; the typed text does not.
    EXPECT_EQ(out.text(), "M: S: ");
}

}  // namespace
}  // namespace marvex_runtime
