// The window's creation and the whole program: start-up, the context on its 8 MiB thread, the window
// and its event loop.
#include "window/window_host_impl.hpp"

#include "common/logging/log.hpp"
#include "config/paths.hpp"
#include "debug/http_server.hpp"
#include "lib/panic_log.hpp"
#include "window/console_log.hpp"
#include "window/startup.hpp"

#include <gtk/gtk.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

namespace calivorn_self_teaching_lib::window {
namespace {

constexpr const char* handler_name = "quorvel";
// The script world of the bridge: scripts of the page's own world cannot reach into it.
constexpr const char* bridge_world = "quorvel-bridge";

std::string random_key() {
    std::array<unsigned char, 24> bytes{};
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    for (auto b : bytes) key += {hex[b >> 4], hex[b & 15]};
    return key;
}

std::string js_text(std::string_view s) { return host::json_string(s).text(); }

// The bridge, put into the top frame of the application's pages in its own world, where the message
// handler lives: it takes the calls that the page dispatches on its document, posts each with the
// launch's key and answers with the host's JSON text. The key lives only in this world.
std::string bridge_script(const std::string& key) {
    return "(function(){'use strict';var w=window.webkit,h=w&&w.messageHandlers&&w.messageHandlers." +
           std::string(handler_name) +
           ";if(!h||window!==window.top)return;var post=h.postMessage.bind(h),doc=document,key=" + js_text(key) +
           ";var reply=function(text){doc.dispatchEvent(new CustomEvent(" + js_text(bridge_reply_event) +
           ",{detail:text}));};doc.addEventListener(" + js_text(bridge_call_event) +
           ",function(e){var text=e.detail,id;if(typeof text!=='string')return;"
           "try{id=JSON.parse(text).id;}catch(x){return;}if(typeof id!=='number'||!isFinite(id))return;"
           "e.preventDefault();var head='{\"id\":'+JSON.stringify(id)+',';"
           "new Promise(function(ok){ok(post({key:key,call:text}));}).then("
           "function(json){reply(head+'\"value\":'+json+'}');},"
           "function(err){reply(head+'\"error\":'+JSON.stringify(err&&typeof err.message==='string'?err.message:String(err))+'}');});"
           "});})();";
}

// Builds the context on a thread with an 8 MiB stack and waits for it.
AppContext context_on_big_stack() {
    struct Job {
        std::optional<AppContext> context;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    int err = pthread_create(&thread, &attr, +[](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
            j->context = build_app_context();
        } catch (...) {
            std::fputs("failed to build the generated application context\n", stderr);
            std::_Exit(101);
        }
        return nullptr;
    }, &job);
    pthread_attr_destroy(&attr);
    if (err != 0) fatal("unable to create thread with 8MiB stack: " + std::error_code(err, std::system_category()).message());
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

// The log file of the application: <data home>/<identifier>/logs/<product>.log.
void attach_log_file(const AppContext& context) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base = xdg && *xdg ? std::filesystem::path(xdg) : config::user_home_dir() / ".local/share";
    std::filesystem::path dir = base / context.identifier / "logs";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    (void)qv::log::add_file((dir / (context.product_name + ".log")).string());
}

// A WebDriver session gets the main view as its browsing context; the window closes when the session
// or the driver ends (the driver starts the program with "--automation" and ends it that way).
void allow_automation(WindowHost::Impl& d) {
    webkit_web_context_set_automation_allowed(d.context, TRUE);
    g_signal_connect(d.context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer p) {
                         WebKitApplicationInfo* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, "quorvel");
                         webkit_automation_session_set_application_info(session, info);
                         webkit_application_info_unref(info);
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) -> WebKitWebView* {
                                              return static_cast<WindowHost::Impl*>(p)->view;
                                          }),
                                          p);
                         g_signal_connect(session, "will-close", G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) {
                                              static_cast<WindowHost::Impl*>(p)->destroy();
                                          }),
                                          p);
                     }),
                     &d);
}

// The configured inner size, cut to the work area of the screen's monitor where that is smaller, so that
// the whole window (its own title bar and close button included) fits on a small screen.
void set_initial_size(GtkWindow* window, const WindowConfig& wc) {
    int width = static_cast<int>(wc.width), height = static_cast<int>(wc.height);
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        if (area.width > 0) width = std::min(width, area.width);
        if (area.height > 0) height = std::min(height, area.height);
    }
    gtk_window_set_default_size(window, width, height);
}

bool has_flag(int argc, char** argv, std::string_view flag) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] == flag) return true;
    return false;
}

}  // namespace

std::shared_ptr<WindowHost> WindowHost::create(WindowOptions options) {
    std::shared_ptr<WindowHost> host(new WindowHost());
    host->impl_ = std::make_unique<Impl>();
    Impl& d = *host->impl_;
    d.key = random_key();
    d.owner = host.get();
    d.options = std::move(options);
    d.opener = std::make_shared<platform::SystemOpener>();

    const std::string data = (d.options.data_dir / "data").string(), cache = (d.options.data_dir / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    d.context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(
        d.context, "quorvel", +[](WebKitURISchemeRequest* r, gpointer p) { static_cast<Impl*>(p)->serve_app(r); }, &d, nullptr);
    webkit_web_context_register_uri_scheme(
        d.context, "asset", +[](WebKitURISchemeRequest* r, gpointer p) { static_cast<Impl*>(p)->serve_asset(r); }, &d, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(d.context);
    for (const char* scheme : {"quorvel", "asset"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }

    // The bridge (in its own world), then the global script API (in the page's), into the top frame of
    // the application's pages only. The message handler exists in the bridge's world alone.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string allow(app_pages);
    allow += '*';
    const char* allow_list[] = {allow.c_str(), nullptr};
    auto add_script = [&](const std::string& source, const char* world) {
        const auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
        const auto when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
        WebKitUserScript* user_script =
            world ? webkit_user_script_new_for_world(source.c_str(), frames, when, world, allow_list, nullptr)
                  : webkit_user_script_new(source.c_str(), frames, when, allow_list, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
    };
    add_script(bridge_script(d.key), bridge_world);
    if (d.options.context.global_script_api)
        for (std::string_view source : d.options.context.global_scripts) add_script(std::string(source), nullptr);
    g_signal_connect(content, "script-message-with-reply-received::quorvel",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer p) -> gboolean {
                         static_cast<Impl*>(p)->on_message(value, reply);
                         return TRUE;
                     }),
                     &d);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, bridge_world);

    if (d.options.automation) allow_automation(d);
    d.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", d.context, "user-content-manager", content,
                                          "is-controlled-by-automation", d.options.automation ? TRUE : FALSE, nullptr));
    if (d.options.automation)  // a WebDriver session being deleted closes its view
        g_signal_connect(d.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) { static_cast<Impl*>(p)->destroy(); }), &d);
    g_object_unref(content);
    d.take_file_drops();
    d.console = ConsoleLog::start(
        [&d](const std::string& script, std::function<void()> done) { d.to_app_page(script, std::move(done)); });
    WebKitSettings* settings = webkit_web_view_get_settings(d.view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);

    const WindowConfig& wc = d.options.context.window;
    d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(d.window), wc.title.c_str());
    set_initial_size(GTK_WINDOW(d.window), wc);
    gtk_widget_set_size_request(d.window, 640, 480);  // the smallest size at which every view works
    gtk_window_set_decorated(GTK_WINDOW(d.window), wc.decorations);
    gtk_window_set_resizable(GTK_WINDOW(d.window), wc.resizable);
    gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER);
    if (const auto& icon = d.options.context.icon.rgba; icon.size() == WindowIcon::size * WindowIcon::size * 4) {
        GBytes* bytes = g_bytes_new(icon.data(), icon.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, WindowIcon::size,
                                                      WindowIcon::size, WindowIcon::size * 4);
        gtk_window_set_icon(GTK_WINDOW(d.window), pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(bytes);
    }
    gtk_container_add(GTK_CONTAINER(d.window), GTK_WIDGET(d.view));
    g_signal_connect(d.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                         static_cast<Impl*>(p)->request_close();
                         return TRUE;
                     }),
                     &d);
    g_signal_connect(d.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                         auto* self = static_cast<Impl*>(p);
                         self->destroyed = true;
                         self->console->stop();
                         gtk_main_quit();
                     }),
                     &d);
    return host;
}

int run(int argc, char** argv) {
    // The log's outputs: standard output, the log file (attach_log_file) and the page's console (the host's).
    qv::log::set_stream(qv::log::Stream::standard_output);
    CoreObjects core = run_startup();
    const bool automation = has_flag(argc, argv, "--automation");
    if (!gtk_init_check(&argc, &argv)) fatal("error while running the application: cannot open the display");
    WindowOptions options{context_on_big_stack(), config::app_data_dir() / "webview", {}, std::chrono::seconds(3), {}};
    options.automation = automation;
    attach_log_file(options.context);
    auto host = WindowHost::create(std::move(options));
    if (auto registered = register_managed_state(host->state(), &core); !registered) fatal(registered.error());
    host->run();
    // The window has closed: the automation server stops with it.
    if (auto server = host->state().get<debug::DebugHttpServer>()) server->stop();
    return 0;
}

}  // namespace calivorn_self_teaching_lib::window
