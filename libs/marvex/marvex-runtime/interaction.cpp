/*
 * Carries a builtin's request for a line or a key to whatever can answer it. request_line and
 * wait_for_key both try answer_from_slots first and go on to the standard streams only when it
 * returns nothing. The stream readers share one read-ahead buffer, refilled by fill, and hold its
 * lock while they block. The key wait also relies on that lock, because the saved terminal
 * settings are process-wide.
 */
#include "marvex/marvex-runtime/interaction.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <variant>

#include "common/text/utf8.hpp"

namespace marvex_runtime {

namespace {

// A mismatch is named after what arrived, not what was asked for: a line request that meets a
// keypress gets UnexpectedQueuedKeypress.
constexpr std::string_view kQueuedResponseError = "Marvex:interaction:QueuedResponseError";
constexpr std::string_view kUnexpectedQueuedKeypress = "Marvex:interaction:UnexpectedQueuedKeypress";
constexpr std::string_view kUnexpectedQueuedLine = "Marvex:interaction:UnexpectedQueuedLine";
constexpr std::string_view kAsyncHandlerError = "Marvex:interaction:AsyncHandlerError";
constexpr std::string_view kUnexpectedAsyncKeypress = "Marvex:interaction:UnexpectedAsyncKeypress";
constexpr std::string_view kUnexpectedAsyncLine = "Marvex:interaction:UnexpectedAsyncLine";
constexpr std::string_view kReadLineFailed = "Marvex:interaction:ReadLineFailed";
constexpr std::string_view kWaitForKeyFailed = "Marvex:interaction:WaitForKeyFailed";

// ---------------------------------------------------------------------------------------------
// The two slots

using QueuedEntry = std::variant<InteractionResponse, std::string>;
// A string in here is an error message, while an answered line travels inside an
// InteractionResponse. Being thread-local, the slot needs no lock.
thread_local std::optional<QueuedEntry> t_queued;

struct HandlerSlot {
    std::shared_mutex mutex;
    std::shared_ptr<const InteractionHandler> handler;
};

HandlerSlot& handler_slot() {
    static HandlerSlot s;
    return s;
}

// The copy keeps the handler alive for the caller even if another thread replaces or removes it in
// the meantime.
std::shared_ptr<const InteractionHandler> current_handler() {
    HandlerSlot& s = handler_slot();
    std::shared_lock lock(s.mutex);
    return s.handler;
}

// What the slots answered: nothing yet, or the request's outcome.
using LineOutcome = qv::Result<std::string, RuntimeError>;

// An empty optional means that neither slot answered, which is different from a failed outcome.
// For a key request the success value is just the response's unused line text.
std::optional<LineOutcome> answer_from_slots(InteractionKind kind, std::string_view prompt) {
    // The slot is emptied before the entry is examined, so an entry of the wrong kind is used up
    // too. A queued line met by a key wait fails that wait, and the next request starts with an
    // empty slot.
    if (std::optional<QueuedEntry> entry = std::exchange(t_queued, std::nullopt)) {
        if (auto* message = std::get_if<std::string>(&*entry))
            return qv::fail(interaction_error_owned(kQueuedResponseError, std::move(*message)));
        InteractionResponse& r = std::get<InteractionResponse>(*entry);
        if (r.kind == kind) return LineOutcome(std::move(r.line));
        if (kind == InteractionKind::Line)
            return qv::fail(interaction_error(kUnexpectedQueuedKeypress, "queued keypress response used for line request"));
        return qv::fail(interaction_error(kUnexpectedQueuedLine, "queued line response used for keypress request"));
    }
    std::shared_ptr<const InteractionHandler> handler = current_handler();
    // Both a null pointer and a pointer to an empty std::function count as no handler; calling the
    // empty function would throw.
    if (!handler || !*handler) return std::nullopt;
    auto answer = (*handler)(InteractionRequest{std::string(prompt), kind});
    // Lets go of the handler as soon as it has answered, so one that was replaced during the call
    // is not kept alive while the answer is converted.
    handler.reset();
    if (!answer) return qv::fail(interaction_error_owned(kAsyncHandlerError, std::move(answer).error()));
    InteractionResponse r = std::move(answer).value();
    if (r.kind == kind) return LineOutcome(std::move(r.line));
    if (kind == InteractionKind::Line)
        return qv::fail(
            interaction_error(kUnexpectedAsyncKeypress, "interaction async handler returned keypress for line request"));
    return qv::fail(
        interaction_error(kUnexpectedAsyncLine, "interaction async handler returned line value for keypress request"));
}

// ---------------------------------------------------------------------------------------------
// Standard streams

// The shared read-ahead of standard input; `pos` is where the unread bytes start.
struct StandardInput {
    // Held across the blocking read as well, so two threads asking for lines cannot each get part
    // of one.
    std::mutex mutex;
    std::string buffer;
    // Stays at or below buffer.size(); when the two are equal, nothing is unread.
    size_t pos = 0;
};

StandardInput& standard_input() {
    static StandardInput s;
    return s;
}

std::string errno_text(int err) { return std::strerror(err); }

// Appends what one read of standard input gives: false at end of input (a missing standard input
// counts as that), an error text when the read fails. Interrupted reads are retried. The bytes
// already taken are dropped first.
qv::Result<bool, std::string> fill(StandardInput& in) {
    // The caller must hold the lock and must not reuse offsets from before the call, because the
    // unread bytes move to offset 0. They stay in the buffer at end of input and on failure.
    in.buffer.erase(0, in.pos);
    in.pos = 0;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0) {
            in.buffer.append(chunk, static_cast<size_t>(n));
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EBADF) return false;
        return qv::fail(errno_text(errno));
    }
}

// The prompt, written unchanged and flushed; nothing at all for an empty prompt.
std::optional<std::string> show_prompt(std::string_view prompt, std::string_view who) {
    // The result is the failure text, so an empty optional means success.
    if (prompt.empty()) return std::nullopt;
    if (std::fwrite(prompt.data(), 1, prompt.size(), stdout) != prompt.size())
        return std::string(who) + ": failed to write prompt (" + errno_text(errno) + ")";
    // A prompt usually has no line end, so without the flush it could stay in the stdio buffer
    // while the read is already waiting.
    if (std::fflush(stdout) != 0) return std::string(who) + ": failed to flush stdout (" + errno_text(errno) + ")";
    return std::nullopt;
}

LineOutcome read_standard_line(std::string_view prompt) {
    if (auto failure = show_prompt(prompt, "input")) return qv::fail(interaction_error_owned(kReadLineFailed, *failure));
    StandardInput& in = standard_input();
    std::lock_guard lock(in.mutex);
    size_t from = in.pos;  // no line end before this offset
    size_t end = std::string::npos;
    for (;;) {
        end = in.buffer.find('\n', from);
        if (end != std::string::npos) {
            // The line feed is counted in so that pos moves past it; it is trimmed from the
            // returned line further down.
            ++end;
            break;
        }
        // Only new bytes need searching. With pos 4 and size 7, three unread bytes were already
        // searched; fill moves them to offsets 0 to 2 and the next search starts at 3.
        from = in.buffer.size() - in.pos;  // fill moves the unread bytes to the front
        auto more = fill(in);
        if (!more) {
            return qv::fail(interaction_error_owned(kReadLineFailed,
                                                    "input: failed to read from stdin (" + more.error() + ")"));
        }
        if (!*more) {
            // At end of input the remaining bytes form the last line, even without a line feed.
            // With nothing left the line is empty and still a success.
            end = in.buffer.size();
            break;
        }
    }
    std::string line = in.buffer.substr(in.pos, end - in.pos);
    // Moved on before the UTF-8 check, so a rejected line is consumed and the next request starts
    // after it.
    in.pos = end;
    if (!qv::text::is_valid_utf8(line))
        return qv::fail(interaction_error(kReadLineFailed,
                                          "input: failed to read from stdin (stream did not contain valid UTF-8)"));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// Terminal settings saved by the key wait in progress, restored by the handler of a signal that
// would otherwise end the process with the terminal left without line editing and echo.
struct termios g_saved_terminal;
// Read by the signal handler, hence the volatile sig_atomic_t. While it is nonzero,
// g_saved_terminal holds the settings to put back.
volatile std::sig_atomic_t g_terminal_changed = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Calls only functions that POSIX allows in a signal handler. The signal is blocked while this
// runs, so the raised one is delivered on return, and with the default action back the process
// ends as if no handler had been there.
extern "C" void restore_terminal_and_reraise(int sig) {
    if (g_terminal_changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Non-canonical input without echo for its lifetime; only signals still at their default action
// get the restoring handler.
class KeyMode {
public:
    KeyMode() {
        // If the settings cannot be read, nothing has been changed, and the destructor finds
        // nothing to undo.
        if (::tcgetattr(STDIN_FILENO, &g_saved_terminal) != 0) return;
        struct termios raw = g_saved_terminal;
        // ISIG is left as it was, so an interrupt key can still raise its signal during the wait.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        // With VMIN 1 and VTIME 0 a read blocks, without a timer, until at least one byte is
        // there.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        for (size_t k = 0; k < std::size(kEndingSignals); ++k) {
            struct sigaction now{};
            // A null action only queries. A signal that is ignored or already has a handler keeps
            // that setting.
            installed_[k] = ::sigaction(kEndingSignals[k], nullptr, &now) == 0 && now.sa_handler == SIG_DFL;
            if (!installed_[k]) continue;
            struct sigaction act{};
            act.sa_handler = restore_terminal_and_reraise;
            sigemptyset(&act.sa_mask);
            ::sigaction(kEndingSignals[k], &act, &previous_[k]);
        }
        // Handlers first, then the flag, then the switch: a signal arriving in between at worst
        // restores settings that have not changed yet.
        g_terminal_changed = 1;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    ~KeyMode() {
        // The terminal is restored while the signal handlers are still in place; taking them out
        // first would leave a gap in which a signal ends the process in raw mode.
        if (g_terminal_changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
        g_terminal_changed = 0;
        for (size_t k = 0; k < std::size(kEndingSignals); ++k) {
            if (installed_[k]) ::sigaction(kEndingSignals[k], &previous_[k], nullptr);
        }
    }
    KeyMode(const KeyMode&) = delete;
    KeyMode& operator=(const KeyMode&) = delete;

private:
    // Tells which entries of previous_ are valid and must be put back.
    bool installed_[std::size(kEndingSignals)] = {};
    struct sigaction previous_[std::size(kEndingSignals)] = {};
};

qv::Status<RuntimeError> wait_standard_key(std::string_view prompt) {
    if (auto failure = show_prompt(prompt, "pause")) return qv::fail(interaction_error_owned(kWaitForKeyFailed, *failure));
    // Checked after the prompt, which therefore appears even when there is no terminal to wait on.
    if (!::isatty(STDIN_FILENO)) return {};
    StandardInput& in = standard_input();
    std::lock_guard lock(in.mutex);
    // A byte already read ahead counts as the key, so the terminal is switched only when the
    // buffer has nothing unread.
    if (in.pos == in.buffer.size()) {
        // Must be constructed before the read; leaving this block by any path restores the
        // terminal.
        KeyMode mode;
        auto more = fill(in);
        if (!more)
            return qv::fail(
                interaction_error_owned(kWaitForKeyFailed, "pause: failed to read from stdin (" + more.error() + ")"));
        // End of input ends the wait successfully, and there is no byte to consume.
        if (!*more) return {};
    }
    // Takes one byte only: after "ab" arrives, "b" stays for the next reader.
    ++in.pos;
    return {};
}

}  // namespace

RuntimeError interaction_error(std::string_view identifier, std::string_view message) {
    return interaction_error_owned(identifier, std::string(message));
}

RuntimeError interaction_error_owned(std::string_view identifier, std::string message) {
    RuntimeError e = marvex_builtins::new_runtime_error(std::move(message));
    e.identifier = std::string(identifier);
    return e;
}

qv::Result<std::string, RuntimeError> request_line(std::string_view prompt) {
    if (auto answered = answer_from_slots(InteractionKind::Line, prompt)) return std::move(*answered);
    return read_standard_line(prompt);
}

qv::Status<RuntimeError> wait_for_key(std::string_view prompt) {
    // Only success or failure matters for a key, so any text in the answer is dropped.
    if (auto answered = answer_from_slots(InteractionKind::KeyPress, prompt)) {
        if (!*answered) return qv::fail(std::move(*answered).error());
        return {};
    }
    return wait_standard_key(prompt);
}

void queue_interaction_response(InteractionResponse response) { t_queued = QueuedEntry(std::move(response)); }
void queue_interaction_error(std::string message) { t_queued = QueuedEntry(std::move(message)); }

// Requests already running keep their own copy of the old handler, so this neither waits for them
// nor stops them.
void set_interaction_handler(std::shared_ptr<const InteractionHandler> handler) {
    HandlerSlot& s = handler_slot();
    std::unique_lock lock(s.mutex);
    s.handler = std::move(handler);
}

namespace {
struct EvalHookSlot {
    std::shared_mutex mutex;
    std::shared_ptr<const InputEvalHook> hook;
};
EvalHookSlot& eval_hook_slot() {
    static EvalHookSlot s;
    return s;
}
}  // namespace

void set_input_eval_hook(std::shared_ptr<const InputEvalHook> hook) {
    EvalHookSlot& s = eval_hook_slot();
    std::unique_lock lock(s.mutex);
    s.hook = std::move(hook);
}

// Returns null when no hook is installed, so the caller has to check. The copy stays valid after a
// later replacement.
std::shared_ptr<const InputEvalHook> input_eval_hook() {
    EvalHookSlot& s = eval_hook_slot();
    std::shared_lock lock(s.mutex);
    return s.hook;
}

void discard_buffered_standard_input() {
    StandardInput& in = standard_input();
    // Waits for a read in progress to finish. Buffer and position are then reset together, so pos
    // never points past the end.
    std::lock_guard lock(in.mutex);
    in.buffer.clear();
    in.pos = 0;
}

}  // namespace marvex_runtime
