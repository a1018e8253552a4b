// The single entry point of front-end calls, and the window's close-request hook.
#pragma once

#include "host/host.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace calivorn_self_teaching_lib {

// Takes one call. False when the name is not one of the 69 commands: the call is left untouched
// and the host rejects it with "Command <name> not found". Otherwise the call belongs to the
// command, which answers it exactly once: synchronous commands before this returns, asynchronous
// ones from the worker pool. A command that throws is answered with an error text and recorded
// in the panic log. Needs the host to be owned by a shared pointer.
bool invoke_handler(host::Host& host, host::Call& call) noexcept;

enum class CommandMode { sync, async };

// The 69 command names, in table order.
std::span<const std::string_view> command_names();
std::optional<CommandMode> command_mode(std::string_view name);

struct WindowEvent {
    enum class Kind { close_requested, other };
    Kind kind = Kind::other;
    bool close_prevented = false;  // set by the hook; the window stays open
};

// A close request keeps the window open and emits "close-requested" (payload null) to the front
// end, which decides what follows. Other events are ignored.
void handle_window_event(host::Host& host, WindowEvent& event) noexcept;

}  // namespace calivorn_self_teaching_lib
