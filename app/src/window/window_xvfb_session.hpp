// Sessions of the real window for its test: each runs in a child process of its own (GTK starts
// once per process) on a temporary home folder and reports what the page saw as JSON.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace calivorn_self_teaching_lib::window {

class WindowHost;

// Steps of a session: each function body runs in the page after the previous one answered; `between`
// runs on a thread of its own after the first. The window closes after the last step.
struct Session {
    std::optional<std::string> start_url;
    std::vector<std::string> steps;
    std::function<void(WindowHost&)> between;
};

// Runs the session in a child process and returns the steps' results (a JSON array).
nlohmann::json run_session(const std::filesystem::path& home, Session session);

}  // namespace calivorn_self_teaching_lib::window
