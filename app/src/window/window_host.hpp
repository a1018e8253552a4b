// The desktop window: a frameless GTK window holding one WebKit view that shows the embedded front
// end. It serves the application scheme from the asset table and the `asset` scheme from the courses
// folder, takes commands through the script message handler "quorvel" and posts events, channel
// messages and the log's lines to the page in order, while the page is the application's (another page
// the view may show hears none of them). GTK and WebKit stay inside the .cpp.
#pragma once

#include "host/host.hpp"
#include "window/app_context.hpp"
#include "window/hooks.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace calivorn_self_teaching_lib::window {

class WindowHost;

// The page's console copy of the log (console_log.hpp): at most this many lines wait for the page,
// and a line is cut after this many bytes.
inline constexpr std::size_t console_pending_lines = 1000;
inline constexpr std::size_t console_line_bytes = 8192;

struct WindowOptions {
    AppContext context;
    // Where the web view keeps its data (local storage); persistent across starts.
    std::filesystem::path data_dir;
    HookDelays delays;
    // How long a close request waits for the page to close the window itself.
    std::chrono::milliseconds close_grace = std::chrono::seconds(3);
    // Replaces the start page (tests).
    std::optional<std::string> start_url;
    // Called on the event loop after each end of loading of the main page.
    std::function<void(WindowHost&)> on_load_finished;
    // Lets a WebDriver session drive the main view (the program's "--automation" flag, for test
    // drivers only); the window closes when the session ends.
    bool automation = false;
};

class WindowHost : public host::Host {
public:
    // Needs gtk_init to have run. Creates the window and its view; nothing is loaded yet.
    static std::shared_ptr<WindowHost> create(WindowOptions options);
    ~WindowHost() override;

    // Installs the hooks, runs the setup hook, loads the start page and runs the event loop until
    // the window is destroyed.
    void run();

    qv::Status<std::string> emit(std::string_view event, std::string_view payload_json) override;
    qv::Status<std::string> send_channel(std::uint32_t channel, std::string_view message_json) override;

    // The main view as the hooks see it.
    std::shared_ptr<WebView> main_view() const;
    // Runs `work` on the event loop after everything posted before it (any thread).
    void post(std::function<void()> work);
    // Asks the window to close, as its close button does (any thread).
    void request_close();
    // Runs the body of an async function in whatever page the view shows (on the event loop) and hands
    // its result as JSON text to `done`, or "error: " and the exception's message.
    void evaluate(std::string function_body, std::function<void(std::string)> done);

    struct Impl;

private:
    WindowHost() = default;
    std::unique_ptr<Impl> impl_;
};

// The whole program: start-up, the context on its 8 MiB thread, the window and its event loop.
// "--automation" among the arguments turns on WindowOptions::automation.
int run(int argc, char** argv);

}  // namespace calivorn_self_teaching_lib::window
