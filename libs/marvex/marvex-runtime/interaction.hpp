// Interaction requests: the one place through which a builtin waits for the user (input asks for
// a line, pause for a key). A request is answered by the first of: the response queued for the
// calling thread, the handler a host installed, the process's standard streams.
//
// Standard input is read through one process-wide buffer under one lock, so every reader shares
// the bytes read ahead. A key wait on a terminal switches it to non-canonical input without echo
// for the wait and restores its settings on every way out (also when a signal that would end the
// process arrives meanwhile); without a terminal it returns at once and reads nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "common/result/result.hpp"

namespace marvex_runtime {

using marvex_builtins::RuntimeError;

enum class InteractionKind : uint8_t { Line, KeyPress };

struct InteractionRequest {
    std::string prompt;
    InteractionKind kind = InteractionKind::Line;
};

struct InteractionResponse {
    InteractionKind kind = InteractionKind::KeyPress;
    std::string line;  // for Line

    static InteractionResponse line_of(std::string text) { return {InteractionKind::Line, std::move(text)}; }
    static InteractionResponse key_press() { return {}; }
};

// The line without its trailing run of carriage returns and line feeds; empty at end of input.
qv::Result<std::string, RuntimeError> request_line(std::string_view prompt);
qv::Status<RuntimeError> wait_for_key(std::string_view prompt);

// The layer's errors: exactly this message and identifier, no builtin name.
RuntimeError interaction_error(std::string_view identifier, std::string_view message);
RuntimeError interaction_error_owned(std::string_view identifier, std::string message);

// Host side. The calling thread's slot holds one entry, which the thread's next request takes;
// queueing again replaces it.
void queue_interaction_response(InteractionResponse response);
void queue_interaction_error(std::string message);

// A handler answers a request with a response or an error message; it may block. Requests copy
// the installed handler and never hold the slot's lock while it runs.
using InteractionHandler = std::function<qv::Result<InteractionResponse, std::string>(const InteractionRequest&)>;
void set_interaction_handler(std::shared_ptr<const InteractionHandler> handler);  // nullptr removes it

// The evaluation hook of input: reads a numeric answer that is no literal (an embedding
// interpreter evaluates it as an expression). None is installed unless a host installs one.
using InputEvalHook = std::function<qv::Result<marvex_builtins::Value, RuntimeError>(std::string_view text)>;
void set_input_eval_hook(std::shared_ptr<const InputEvalHook> hook);  // nullptr removes it
std::shared_ptr<const InputEvalHook> input_eval_hook();

// Drops the bytes read ahead from standard input (for a host that replaces standard input).
void discard_buffered_standard_input();

}  // namespace marvex_runtime
