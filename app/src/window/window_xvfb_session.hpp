// Sessions of the real window for its test: each runs in a child process of its own (GTK starts
// once per process) on a temporary home folder and reports what the page saw as JSON.
#pragma once

#include "window/window_xvfb_waits.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_self_teaching_lib::window {

class WindowHost;

// Steps of a session: each function body runs in the page after the previous one answered, and may
// await until(() => condition); `between` runs on a thread of its own after the first. The window closes
// after the last step.
struct Session {
    std::optional<std::string> start_url;
    std::vector<std::string> steps;
    std::function<void(WindowHost&)> between;
};

// Runs the session in a child process and returns the steps' results (a JSON array).
nlohmann::json run_session(const std::filesystem::path& home, Session session);

// From `between`: runs a step's body in whatever page the view shows and waits for its result, at most
// `patience`; null when it failed or gave none by then.
nlohmann::json evaluate_now(WindowHost& host, std::string body,
                            std::chrono::milliseconds patience = testing::hang_guard);
// From `between`: asks the page the view shows, again and again, until the JavaScript expression
// `condition` holds there (false when it did not within the hang guard). A question sent to a page that
// the view leaves meanwhile (for another web process) may get no answer at all: it is asked again.
bool wait_in_page(WindowHost& host, const std::string& condition);

// A step's start that keeps the page's console lines beginning with `prefix` in window.__console, as
// [method, text], and the size of each batch that one evaluation delivered in window.__batches.
std::string console_hook(std::string_view prefix);

}  // namespace calivorn_self_teaching_lib::window
