// The window's state, which its units share: the GTK window with its web view, the page's key and
// the work queued for the event loop. Private to the window host; GTK and WebKit types are declared
// only, for the units that include their headers.
#pragma once

#include "platform/opener.hpp"
#include "window/window_host.hpp"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace calivorn_self_teaching_lib::window {

constexpr std::string_view app_origin = "quorvel://localhost";
// The start of the address of every page of the application.
constexpr std::string_view app_pages = "quorvel://localhost/";

// Whether the address is one of the application's pages.
inline bool is_app_page(std::string_view uri) { return uri.starts_with(app_pages); }

class ConsoleLog;
struct FileDrops;

// Gives a dialog the screen's default visual (screen_visual.cpp); call before it is shown.
void use_screen_visual(GtkWidget* dialog);

struct WindowHost::Impl : WebView {
    WindowHost* owner = nullptr;
    WindowOptions options;
    std::string key;  // the launch's key, which every message from the page carries
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    bool destroyed = false;
    std::atomic<bool> loop_ended = false;
    bool always_on_top = false;
    std::shared_ptr<platform::Opener> opener;
    std::shared_ptr<ConsoleLog> console;  // the log's copy in the page's console
    std::shared_ptr<FileDrops> drops;     // the drag that the window takes from the view (file_drops.cpp)

    std::mutex queue_mutex;
    std::deque<std::function<void()>> queue;
    bool drain_scheduled = false;

    // The web view, for the hooks.
    std::string label() const override;
    void show_window() override;
    std::optional<std::string> current_url() override;
    // Runs the script in the application's page only (see to_app_page).
    void eval(std::string script) override;
    bool set_icon_from_file(const std::filesystem::path& file) override;

    // The address the view shows or is going to (event loop), and whether it is the application's page.
    std::string page() const;
    bool showing_app_page() const { return is_app_page(page()); }
    // Runs the script now (event loop) in the page the view shows, when that page is the application's: the
    // host looks at the view's address, and the page looks at its own as it runs the script, so that a page
    // that took the view meanwhile runs nothing of it. Calls `done` once the page has run it or it was dropped.
    void to_app_page(const std::string& script, std::function<void()> done = {});

    // Runs the queued work on the event loop.
    void drain();

    // The application scheme (the embedded front end) and the asset scheme (course files).
    void serve_app(WebKitURISchemeRequest* request);
    void serve_asset(WebKitURISchemeRequest* request);

    // A message from the page: a command, or a plugin command (the window, the application's
    // queries, events, the dialogs, the file system, the log and the opener).
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void plugin_command(const std::string& cmd, const nlohmann::json& args, host::Reply reply);
    // The open and save dialogs; `save` picks one path to write.
    void file_dialog(const nlohmann::json& options_json, bool save, host::Reply reply);
    void message_dialog(const nlohmann::json& args, host::Reply reply);

    // Takes the drags that come onto the view from outside and tells the page about them.
    void take_file_drops();

    void request_close();
    void destroy();
};

}  // namespace calivorn_self_teaching_lib::window
