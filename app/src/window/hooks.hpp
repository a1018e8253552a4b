// The application's window hooks: start-up's setup hook, the page-load hook with its probe and ready
// fallback, and the navigation hook that sends outside links to the system's handlers.
#pragma once

#include "host/host.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace calivorn_self_teaching_lib {
namespace debug {
class AppReadyStore;
}
namespace platform {
class Opener;
}

namespace window {

inline constexpr std::string_view log_target = "calivorn_self_teaching_lib";

// What the hooks need of a web view and its window. Callable from any thread; the window host posts
// the work to its event loop.
class WebView {
public:
    virtual ~WebView() = default;
    virtual std::string label() const = 0;
    virtual void show_window() = 0;
    // The URL the view shows, asked of the event loop (waits for its answer).
    virtual std::optional<std::string> current_url() = 0;
    virtual void eval(std::string script) = 0;
    // Decodes the image file and makes it the window's icon; false when it cannot be read or decoded.
    virtual bool set_icon_from_file(const std::filesystem::path& file) = 0;
};

struct PageLoad {
    std::string url;
    bool finished = false;  // the end of loading, not its start
};

// The waits of the probe and of the ready fallback.
struct HookDelays {
    std::chrono::milliseconds probe = std::chrono::seconds(3);
    std::chrono::milliseconds ready_grace = std::chrono::seconds(8);
};

void handle_page_load(host::Host& host, const std::shared_ptr<WebView>& view, const PageLoad& event,
                      HookDelays delays = {});
void webview_check(const std::shared_ptr<WebView>& view);
void ready_fallback(const std::shared_ptr<debug::AppReadyStore>& store);

// Whether the web view may make the navigation; http, https, mailto and tel links to other hosts are
// handed to the opener instead.
bool open_external_link(platform::Opener& opener, std::string_view url);

// The relative icon files the setup hook tries, in order.
inline constexpr std::string_view icon_files[] = {"desktop/icons/icon.png", "icons/icon.png"};

// Runs once before the event loop: starts seeding the built-in courses, reports the automation
// server's setting, and sets the main window's icon (`main_window` may be null).
void setup_app(host::Host& host, WebView* main_window);

}  // namespace window
}  // namespace calivorn_self_teaching_lib
