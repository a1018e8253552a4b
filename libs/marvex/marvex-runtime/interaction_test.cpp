// The interaction layer: the queued-response slot, the host handler, and the standard streams
// through a pipe, a pseudo-terminal and a closed standard input. No request here can wait on a
// person: every one has prepared input.
#include "marvex/marvex-runtime/interaction.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "marvex/marvex-runtime/stdio_test_support.hpp"

namespace marvex_runtime {
namespace {

using testing::CapturedStdout;
using testing::ClosedStdin;
using testing::PipedStdin;
using testing::PtyStdin;

struct Outcome {
    std::string message;
    std::optional<std::string> identifier;
    // Lets a test compare message and identifier in a single expectation.
    bool operator==(const Outcome&) const = default;
};
// Used by GoogleTest to print both sides of a failed comparison; a missing identifier shows as
// "-".
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << o.message << " [" << o.identifier.value_or("-") << "]";
}

template <class R>
Outcome failure(const R& r) {
    // An unexpected success becomes a marker text, so the comparison fails readably instead of
    // reading an error that is not there.
    if (r) return {"(succeeded)", std::nullopt};
    // Checked on each failure that passes through here: this layer's errors carry no builtin name.
    EXPECT_FALSE(r.error().context.builtin.has_value());
    return {r.error().message, r.error().identifier};
}

// Installs a handler for the test's lifetime and counts the requests it saw.
struct HandlerScope {
    // The installed function captures this, so the scope must stay where it is until its
    // destructor removes the handler.
    explicit HandlerScope(std::function<qv::Result<InteractionResponse, std::string>(const InteractionRequest&)> fn) {
        set_interaction_handler(std::make_shared<const InteractionHandler>(
            [this, fn = std::move(fn)](const InteractionRequest& r) {
                // Recorded before fn runs, so requests that end in an error are counted too.
                requests.push_back(r);
                return fn(r);
            }));
    }
    ~HandlerScope() { set_interaction_handler(nullptr); }
    std::vector<InteractionRequest> requests;
};

TEST(InteractionTest, QueuedResponsesAreTakenOnce) {
    PipedStdin in("from stdin\n");
    queue_interaction_response(InteractionResponse::line_of("queued"));
    // The prompt "p" goes nowhere, because a queued entry answers before anything is written.
    EXPECT_EQ(*request_line("p"), "queued");
    EXPECT_EQ(*request_line(""), "from stdin");  // the slot was emptied

    queue_interaction_response(InteractionResponse::key_press());
    EXPECT_TRUE(wait_for_key(""));

    // The wrong kind fails the request and is still used up, which the plain key wait after it
    // relies on.
    queue_interaction_response(InteractionResponse::line_of("x"));
    EXPECT_EQ(failure(wait_for_key("")), (Outcome{"queued line response used for keypress request",
                                                   "Marvex:interaction:UnexpectedQueuedLine"}));
    EXPECT_TRUE(wait_for_key(""));  // falls through to standard input, not a terminal

    queue_interaction_response(InteractionResponse::key_press());
    EXPECT_EQ(failure(request_line("")), (Outcome{"queued keypress response used for line request",
                                                  "Marvex:interaction:UnexpectedQueuedKeypress"}));
    queue_interaction_error("host said no");
    EXPECT_EQ(failure(wait_for_key("")), (Outcome{"host said no", "Marvex:interaction:QueuedResponseError"}));
    queue_interaction_response(InteractionResponse::line_of("first"));
    queue_interaction_response(InteractionResponse::line_of("second"));  // one slot, not a queue
    EXPECT_EQ(*request_line(""), "second");
    EXPECT_EQ(*request_line(""), "");  // end of the piped input
}

TEST(InteractionTest, QueuedSlotsBelongToTheirThread) {
    PipedStdin in("");
    queue_interaction_response(InteractionResponse::line_of("mine"));
    std::string other;
    // The new thread's own slot is empty, so it reads the empty pipe and gets an empty line.
    // Joining first makes sure it had its chance before this thread takes "mine".
    std::thread([&] { other = *request_line(""); }).join();
    EXPECT_EQ(other, "");
    EXPECT_EQ(*request_line(""), "mine");
}

TEST(InteractionTest, HandlerAnswersAfterTheQueuedSlot) {
    PipedStdin in("unread\n");
    CapturedStdout out;
    // The prompt selects the answer, which lets the calls below provoke a handler error and both
    // kinds of mismatch. Other prompts get an answer of the kind asked for.
    HandlerScope handler([](const InteractionRequest& r) -> qv::Result<InteractionResponse, std::string> {
        if (r.prompt == "fail") return qv::fail(std::string("handler failed"));
        if (r.prompt == "key") return InteractionResponse::key_press();
        if (r.prompt == "line") return InteractionResponse::line_of("typed\r\n");
        return r.kind == InteractionKind::Line ? InteractionResponse::line_of("answer")
                                               : InteractionResponse::key_press();
    });
    EXPECT_EQ(*request_line("Name? "), "answer");
    EXPECT_EQ(*request_line("line"), "typed\r\n");  // handler answers come back unchanged
    EXPECT_TRUE(wait_for_key("k"));
    EXPECT_EQ(failure(request_line("fail")), (Outcome{"handler failed", "Marvex:interaction:AsyncHandlerError"}));
    EXPECT_EQ(failure(request_line("key")), (Outcome{"interaction async handler returned keypress for line request",
                                                     "Marvex:interaction:UnexpectedAsyncKeypress"}));
    EXPECT_EQ(failure(wait_for_key("line")),
              (Outcome{"interaction async handler returned line value for keypress request",
                       "Marvex:interaction:UnexpectedAsyncLine"}));
    // With both slots filled the queued entry wins, and the handler does not see this request.
    queue_interaction_response(InteractionResponse::line_of("queued first"));
    EXPECT_EQ(*request_line("q"), "queued first");
    // Three line requests, the key wait "k", and the two mismatches would count one too many:
    // "fail" and "key" are themselves line requests, so the six are "Name? ", "line", "k", "fail",
    // "key" and the key wait "line". Prompt "q" is missing because the queue answered it.
    ASSERT_EQ(handler.requests.size(), 6u);
    EXPECT_EQ(handler.requests[0].prompt, "Name? ");
    EXPECT_EQ(handler.requests[0].kind, InteractionKind::Line);
    EXPECT_EQ(handler.requests[2].kind, InteractionKind::KeyPress);
    EXPECT_EQ(out.text(), "");  // a handler gets the prompt; standard output none
}

TEST(InteractionTest, LinesFromAPipe) {
    CapturedStdout out;
    // Covers a space before the line end, which is kept, a run of carriage returns, an empty line,
    // two-byte UTF-8 characters and a last line without a line feed.
    PipedStdin in("abc \r\nx\r\r\n\n\xc3\xa9t\xc3\xa9\nlast");
    EXPECT_EQ(*request_line("A: "), "abc ");
    EXPECT_EQ(*request_line(""), "x");
    EXPECT_EQ(*request_line(""), "");
    EXPECT_EQ(*request_line("B: "), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(*request_line(""), "last");
    EXPECT_EQ(*request_line(""), "");  // end of input is no error
    EXPECT_EQ(out.text(), "A: B: ");  // prompts unchanged, no line end added
}

TEST(InteractionTest, KeyWaitWithoutTerminalReadsNothing) {
    CapturedStdout out;
    PipedStdin in("kept\n");
    // The prompt is written although no terminal is there to wait on.
    EXPECT_TRUE(wait_for_key("Press a key"));
    EXPECT_TRUE(wait_for_key(""));
    // The whole line is still there, so neither key wait took a byte from the pipe.
    EXPECT_EQ(*request_line(""), "kept");
    EXPECT_EQ(out.text(), "Press a key");
}

TEST(InteractionTest, InvalidUtf8Line) {
    // The bytes 0xff and 0xfe never occur in UTF-8.
    PipedStdin in("\xff\xfe\nok\n");
    EXPECT_EQ(failure(request_line("")),
              (Outcome{"input: failed to read from stdin (stream did not contain valid UTF-8)",
                       "Marvex:interaction:ReadLineFailed"}));
    // The rejected line was consumed, so reading resumes right after its line feed.
    EXPECT_EQ(*request_line(""), "ok");
}

TEST(InteractionTest, ClosedStandardInputIsEndOfInput) {
    ClosedStdin closed;
    // Reading a closed descriptor fails with EBADF, which counts as end of input and not as an
    // error.
    EXPECT_EQ(*request_line(""), "");
    EXPECT_TRUE(wait_for_key(""));
}

TEST(InteractionTest, LinesLongerThanOneRead) {
    // More than four times the 65536 bytes one read can take, so each long line needs at least
    // five reads, and bytes read past its end must carry over to the next request.
    const std::string line(300000, 'z');
    PipedStdin in(line + "\n" + line + "\r\nend");
    EXPECT_EQ(*request_line(""), line);
    EXPECT_EQ(*request_line(""), line);
    EXPECT_EQ(*request_line(""), "end");
}

TEST(InteractionTest, TerminalLineAndKey) {
    PtyStdin pty;
    const struct termios before = pty.settings();
    // The comparison after the key wait proves something only if the terminal starts in canonical
    // mode.
    ASSERT_TRUE(before.c_lflag & ICANON);
    pty.type("42\n");
    EXPECT_EQ(*request_line(""), "42");

    // The key wait switches the terminal out of canonical mode: one key without a line end ends it,
    // and what came with it stays for the next reader.
    std::thread typist([&] { EXPECT_TRUE(pty.type_when_raw("ab")); });
    // This call blocks, which is why the keys come from a second thread. It consumes "a" and
    // leaves "b" in the read-ahead buffer.
    EXPECT_TRUE(wait_for_key(""));
    typist.join();
    const struct termios after = pty.settings();
    // The settings are back as soon as the wait returns, without any further call.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    pty.type("c\n");
    // The buffered "b" has no line end, so another read adds "c" and the line feed, and the two
    // parts come back as one line.
    EXPECT_EQ(*request_line(""), "bc");
}

}  // namespace
}  // namespace marvex_runtime
