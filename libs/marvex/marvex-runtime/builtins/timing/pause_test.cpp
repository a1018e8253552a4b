// pause by name. Key waits always have prepared input: a pipe (no terminal: no wait), a queued
// response, or a pseudo-terminal that a second thread types into once it has left canonical mode.
#include <gtest/gtest.h>

#include <thread>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/interaction.hpp"
#include "marvex/marvex-runtime/stdio_test_support.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;

Value state(std::string_view word) { return Value(make_char_row(word)); }

// The one test that switches the state, so that it starts from the state a process starts with.
TEST(PauseTest, StateWords) {
    EXPECT_EQ(*call("pause", {chars("query")}), state("on"));
    EXPECT_EQ(*call("pause", {chars("off")}), state("on"));
    EXPECT_EQ(*call("pause", {str(" QUERY ")}), state("off"));
    EXPECT_EQ(*call("pause", {value_of("[\"off\"]")}), state("off"));
    {
        // While off, waits of every kind return at once, even on a terminal nobody types into.
        PtyStdin pty;
        EXPECT_EQ(*call("pause", {}), empty_matrix_value());
        EXPECT_EQ(*call("pause", {Value(5.0)}), empty_matrix_value());
        EXPECT_EQ(*call("pause", {Value(true)}), empty_matrix_value());
        EXPECT_EQ(*call("pause", {Value(std::numeric_limits<double>::infinity())}), empty_matrix_value());
    }
    // Arguments are checked whatever the state.
    EXPECT_EQ(failure_of(call("pause", {Value(-1.0)})).identifier, "Marvex:pause:InvalidInputArgument");
    EXPECT_EQ(*call("pause", {chars(" On ")}), state("off"));
    EXPECT_EQ(*call("pause", {chars("query")}), state("on"));
}

constexpr FailureRow kInvalid[] = {
    {"negative", "-1", "pause: invalid input argument", "Marvex:pause:InvalidInputArgument"},
    {"negative infinity", "-Inf", "pause: invalid input argument", "Marvex:pause:InvalidInputArgument"},
    {"negative int", "int8(-1)", "pause: invalid input argument", "Marvex:pause:InvalidInputArgument"},
    {"two numbers", "[1 2]", "pause: invalid input argument", "Marvex:pause:InvalidInputArgument"},
    {"two logicals", "[true false]", "pause: invalid input argument", "Marvex:pause:InvalidInputArgument"},
    {"number text", "'2'", "pause: invalid input argument", "Marvex:pause:InvalidInputArgument"},
    {"other word", "\"sleep\"", "pause: invalid input argument", "Marvex:pause:InvalidInputArgument"},
    {"two strings", "[\"on\" \"off\"]", "pause: invalid input argument", "Marvex:pause:InvalidInputArgument"},
    {"char matrix", "['on'; 'on']", "pause: invalid input argument", "Marvex:pause:InvalidInputArgument"},
    {"complex", "1+2i", "pause: invalid input argument", "Marvex:pause:InvalidInputArgument"},
    {"cell", "{1}", "pause: invalid input argument", "Marvex:pause:InvalidInputArgument"},
    {"struct", "struct('a', 1)", "pause: invalid input argument", "Marvex:pause:InvalidInputArgument"},
    {"handle", "@sin", "pause: invalid input argument", "Marvex:pause:InvalidInputArgument"},
    {"two arguments", "1, 2", "pause: too many input arguments", "Marvex:pause:TooManyInputs"},
    {"device array", "gpuhandle([1 1], 0, 7)", "pause: gather: no acceleration provider registered",
     "Marvex:pause:GpuGatherFailed"},
};

TEST(PauseTest, InvalidArguments) {
    for (const FailureRow& row : kInvalid) {
        auto r = call("pause", values_of(row.args));
        EXPECT_EQ(failure_of(r), failure_from({row.message, row.identifier})) << row.label;
        if (!r) {
            EXPECT_EQ(r.error().context.builtin, "pause") << row.label;
        }
    }
}

TEST(PauseTest, ShortDurationsAndKeyWaitsWithoutTerminal) {
    PipedStdin in("still there\n");
    CapturedStdout out;
    // Each of these returns: a duration of zero or a moment, or a key wait that finds no terminal.
    for (const char* arg : {"0", "-0", "0.001", "int32(0)", "false", "logical([])", "Inf", "NaN", "[]", "zeros(0, 3)",
                            "''", "\"\"", "'   '", "strings(0, 1)", "[\"\"]", "char(zeros(0, 2))"}) {
        auto r = call("pause", values_of(arg));
        EXPECT_TRUE(r) << arg << failure_of(r);
        if (r) {
            EXPECT_EQ(*r, empty_matrix_value()) << arg;
        }
    }
    EXPECT_EQ(*call("pause", {}), empty_matrix_value());
    EXPECT_EQ(*request_line(""), "still there");  // nothing was read
    EXPECT_EQ(out.text(), "");
}

TEST(PauseTest, KeyWaitUsesTheInteractionLayer) {
    queue_interaction_response(InteractionResponse::key_press());
    EXPECT_EQ(*call("pause", {}), empty_matrix_value());
    queue_interaction_response(InteractionResponse::line_of("x"));
    auto r = call("pause", {Value(std::numeric_limits<double>::infinity())});
    EXPECT_EQ(failure_of(r), (Failure{"queued line response used for keypress request",
                                      "Marvex:interaction:UnexpectedQueuedLine"}));
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().context.builtin.has_value());  // the layer's error, unchanged
}

TEST(PauseTest, KeyWaitOnATerminal) {
    PtyStdin pty;
    const struct termios before = pty.settings();
    std::thread typist([&] { EXPECT_TRUE(pty.type_when_raw("q")); });
    EXPECT_EQ(*call("pause", {}), empty_matrix_value());
    typist.join();
    EXPECT_EQ(pty.settings().c_lflag, before.c_lflag);  // line editing and echo are back
}

TEST(PauseTest, ResultTypes) {
    const BuiltinFunction* f = find_builtins("pause").front();
    auto resolve = [&](std::vector<Type> args) { return f->type_resolver(args, ResolverContext{}); };
    const Type empty = Type::Tensor{Dims{0, 0}};
    EXPECT_EQ(resolve({}), empty);
    EXPECT_EQ(resolve({Type::Num{}}), empty);
    EXPECT_EQ(resolve({Type::Tensor{Dims{1, 1}}}), empty);
    EXPECT_EQ(resolve({Type::Tensor{Dims{1, std::nullopt}}}), Type(Type::Tensor{}));
    EXPECT_EQ(resolve({Type::Logical{Dims{2, 1}}}), Type(Type::Tensor{}));
    EXPECT_EQ(resolve({Type::String{}}), Type(Type::Union{{Type::String{}, empty}}));
    EXPECT_EQ(resolve({Type::Num{}, Type::Num{}}), Type(Type::Any{}));
    EXPECT_EQ(resolve({Type::Struct{}}), Type(Type::Any{}));
}

}  // namespace
}  // namespace marvex_runtime
