#include "window/window_host.hpp"

#include "common/fs/confine.hpp"
#include "common/json/value_io.hpp"
#include "common/logging/log.hpp"
#include "lib/invoke.hpp"
#include "platform/opener.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <random>
#include <unistd.h>

namespace calivorn_self_teaching_lib::window {
namespace {

constexpr std::string_view app_origin = "quorvel://localhost";
constexpr const char* handler_name = "quorvel";

template <class T>
struct GUnref {
    void operator()(T* p) const { g_object_unref(p); }
};

std::string random_key() {
    std::array<unsigned char, 24> bytes{};
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    for (auto b : bytes) key += {hex[b >> 4], hex[b & 15]};
    return key;
}

// The script put into the top frame of the application's pages: every message carries the launch's key.
// It goes on the handlers' prototype, which lives as long as the page (handler wrappers do not).
std::string bridge_script(const std::string& key) {
    return "(function(){var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers." +
           std::string(handler_name) +
           ";if(!h)return;var proto=Object.getPrototypeOf(h),post=proto.postMessage;"
           "Object.defineProperty(proto,'postMessage',{value:function(m){return post.call(this,{key:'" +
           key + "',msg:m});},configurable:false,writable:false});})();";
}

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finish_stream(WebKitURISchemeRequest* request, GInputStream* stream, std::uint64_t length, const char* mime,
                   int status, SoupMessageHeaders* headers) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    if (mime) webkit_uri_scheme_response_set_content_type(response, mime);
    if (status != 200) webkit_uri_scheme_response_set_status(response, status, nullptr);
    if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void finish_bytes(WebKitURISchemeRequest* request, std::vector<std::uint8_t> body, const char* mime, int status,
                  SoupMessageHeaders* headers) {
    auto* owned = new std::vector<std::uint8_t>(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    finish_stream(request, stream, g_bytes_get_size(bytes), mime, status, headers);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The file from `start` to its end: WebKit reads a response stream to its end, so only an answer that
// reaches the end of the file may stream it; a shorter range is read into memory.
GInputStream* file_tail(const std::filesystem::path& file, std::uint64_t start) {
    GFile* f = g_file_new_for_path(file.c_str());
    GFileInputStream* in = g_file_read(f, nullptr, nullptr);
    g_object_unref(f);
    if (!in) return nullptr;
    if (start && !g_seekable_seek(G_SEEKABLE(in), static_cast<goffset>(start), G_SEEK_SET, nullptr, nullptr)) {
        g_object_unref(in);
        return nullptr;
    }
    return G_INPUT_STREAM(in);
}

std::optional<std::vector<std::uint8_t>> read_range(const std::filesystem::path& file, std::uint64_t start,
                                                    std::uint64_t length) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> out(length);
    std::uint64_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(start + done));
        if (n <= 0) break;
        done += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    if (done != length) return std::nullopt;
    return out;
}

}  // namespace

struct WindowHost::Impl : WebView {
    WindowHost* owner = nullptr;
    WindowOptions options;
    std::string key = random_key();
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    bool destroyed = false;
    std::atomic<bool> loop_ended = false;
    bool always_on_top = false;
    std::shared_ptr<platform::Opener> opener;

    std::mutex queue_mutex;
    std::deque<std::function<void()>> queue;
    bool drain_scheduled = false;

    // ----- WebView, for the hooks
    std::string label() const override { return options.context.window.label; }
    void show_window() override {
        owner->post([this] {
            if (!destroyed) gtk_widget_show_all(window);
        });
    }
    std::optional<std::string> current_url() override {
        auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
        auto answer = promise->get_future();
        owner->post([this, promise] {
            const char* uri = destroyed ? nullptr : webkit_web_view_get_uri(view);
            promise->set_value(uri ? std::optional<std::string>(uri) : std::nullopt);
        });
        // The answer never comes once the event loop has ended.
        while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            if (loop_ended) return std::nullopt;
        return answer.get();
    }
    void eval(std::string script) override {
        owner->post([this, script = std::move(script)] {
            if (!destroyed)
                webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    }
    bool set_icon_from_file(const std::filesystem::path& file) override {
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
        if (!pixbuf) {
            g_clear_error(&error);
            return false;
        }
        gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
        g_object_unref(pixbuf);
        return true;
    }

    void drain() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(queue_mutex);
                if (queue.empty()) {
                    drain_scheduled = false;
                    return;
                }
                work = std::move(queue.front());
                queue.pop_front();
            }
            work();
        }
    }

    // ----- Schemes
    void serve_app(WebKitURISchemeRequest* request) {
        auto answer = resolve_asset(*options.context.assets, webkit_uri_scheme_request_get_uri(request));
        if (!answer) return finish_error(request, G_IO_ERROR_NOT_FOUND, answer.error());
        finish_bytes(request, std::move(answer->body), answer->mime.c_str(), 200, nullptr);
    }

    void serve_asset(WebKitURISchemeRequest* request) {
        // asset://localhost/<percent-encoded absolute path>
        std::string decoded = percent_decode(webkit_uri_scheme_request_get_path(request));
        if (decoded.starts_with("//")) decoded.erase(0, 1);
        auto refuse = [&] {
            qv::log::warn(log_target, "asset request refused: {}", decoded);
            finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "asset not allowed: " + decoded);
        };
        if (decoded.find('\0') != std::string::npos) return refuse();
        auto root = qv::fs::real_path(options.context.asset_scope);
        auto file = qv::fs::real_path(decoded);
        if (!root || !file || !qv::fs::is_below(*root, *file) || *file == *root) return refuse();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(*file, ec)) return refuse();
        std::uint64_t total = std::filesystem::file_size(*file, ec);
        if (ec) return finish_error(request, G_IO_ERROR_FAILED, ec.message());

        SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(out, "Accept-Ranges", "bytes");
        soup_message_headers_append(out, "Access-Control-Allow-Origin", std::string(app_origin).c_str());
        soup_message_headers_append(out, "Access-Control-Expose-Headers", "Content-Range");
        std::string mime(mime_type_for(file->filename().string()));

        std::uint64_t start = 0, end = total ? total - 1 : 0;
        int status = 200;
        SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
        SoupRange* ranges = nullptr;
        int n = 0;
        if (in && total > 0 && soup_message_headers_get_ranges(in, static_cast<goffset>(total), &ranges, &n) && n > 0) {
            start = static_cast<std::uint64_t>(ranges[0].start);
            end = static_cast<std::uint64_t>(ranges[0].end);
            soup_message_headers_free_ranges(in, ranges);
            status = 206;
            std::string content_range = "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(total);
            soup_message_headers_append(out, "Content-Range", content_range.c_str());
        }
        std::uint64_t length = total ? end - start + 1 : 0;
        if (total && end == total - 1) {
            if (GInputStream* tail = file_tail(*file, start)) {
                finish_stream(request, tail, length, mime.c_str(), status, out);
                g_object_unref(tail);
                return;
            }
        }
        auto body = read_range(*file, start, length);
        if (!body) {
            soup_message_headers_unref(out);
            return finish_error(request, G_IO_ERROR_FAILED, "cannot read " + decoded);
        }
        finish_bytes(request, std::move(*body), mime.c_str(), status, out);
    }

    // ----- Commands
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
        char* text = jsc_value_to_json(value, 0);
        nlohmann::json message = qv::json::parse_or_discarded(text ? text : "null");
        g_free(text);
        const char* uri = webkit_web_view_get_uri(view);
        std::string page = uri ? uri : "";
        bool keyed = message.is_object() && message.contains("key") && message["key"].is_string() &&
                     message["key"].get<std::string>() == key;
        bool local = page.starts_with(std::string(app_origin) + "/");
        if (!keyed || !local || !message.contains("msg") || !message["msg"].is_object() ||
            !message["msg"].contains("cmd") || !message["msg"]["cmd"].is_string()) {
            qv::log::warn(log_target, "call refused: not from the application's page (page: {})", page);
            webkit_script_message_reply_return_error_message(reply, "call refused");
            return;
        }
        std::string cmd = message["msg"]["cmd"].get<std::string>();
        nlohmann::json args = message["msg"].contains("args") ? message["msg"]["args"] : nlohmann::json::object();
        if (args.is_null()) args = nlohmann::json::object();

        webkit_script_message_reply_ref(reply);
        JSCContext* js = jsc_value_get_context(value);
        g_object_ref(js);
        WindowHost* self = owner;
        host::Reply answer([self, reply, js](bool ok, std::string json) {
            self->post([reply, js, ok, json = std::move(json)] {
                if (ok) {
                    JSCValue* result = jsc_value_new_from_json(js, json.c_str());
                    webkit_script_message_reply_return_value(reply, result);
                    g_object_unref(result);
                } else {
                    // A string rejection is its text; an object's (submit_attempt's) is its JSON text.
                    auto parsed = qv::json::parse_or_discarded(json);
                    std::string text = parsed.is_string() ? parsed.get<std::string>() : json;
                    webkit_script_message_reply_return_error_message(reply, text.c_str());
                }
                webkit_script_message_reply_unref(reply);
                g_object_unref(js);
            });
        });
        if (cmd.starts_with("plugin:")) return plugin_command(cmd, args, std::move(answer));
        host::Call call{cmd, std::move(args), std::move(answer)};
        if (!invoke_handler(*owner, call)) call.reply.reject("Command " + cmd + " not found");
    }

    void plugin_command(const std::string& cmd, const nlohmann::json& args, host::Reply reply) {
        if (!options.context.permissions.allows(cmd, label(), true))
            return reply.reject(cmd + " not allowed by the window's permissions");
        GtkWindow* win = GTK_WINDOW(window);
        if (cmd == "plugin:window|start_dragging") {
            GdkDisplay* display = gtk_widget_get_display(window);
            GdkSeat* seat = gdk_display_get_default_seat(display);
            gint x = 0, y = 0;
            gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
            gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
        } else if (cmd == "plugin:window|minimize") {
            gtk_window_iconify(win);
        } else if (cmd == "plugin:window|toggle_maximize") {
            if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
            else gtk_window_maximize(win);
        } else if (cmd == "plugin:window|close") {
            request_close();
        } else if (cmd == "plugin:window|destroy") {
            reply.resolve(host::json_null());
            owner->post([this] { destroy(); });
            return;
        } else if (cmd == "plugin:window|set_always_on_top") {
            if (!args.contains("value") || !args["value"].is_boolean()) return reply.reject("invalid args `value` for command `set_always_on_top`");
            always_on_top = args["value"].get<bool>();
            gtk_window_set_keep_above(win, always_on_top);
        } else if (cmd == "plugin:window|is_maximized") {
            return reply.resolve(host::json_bool(gtk_window_is_maximized(win)));
        } else if (cmd == "plugin:window|is_always_on_top") {
            return reply.resolve(host::json_bool(always_on_top));
        } else if (cmd == "plugin:dialog|open") {
            return open_dialog(args.value("options", nlohmann::json::object()), std::move(reply));
        } else if (cmd == "plugin:opener|open_url") {
            std::string url = args.contains("url") && args["url"].is_string() ? args["url"].get<std::string>() : "";
            if (!options.context.permissions.opener_admits(url)) return reply.reject("Not allowed to open url " + url);
            if (auto opened = opener->open_folder(std::filesystem::path(url)); !opened) return reply.reject(opened.error());
        } else {
            // The file system's write commands (scope "**") are deliberately not served, nor is the rest.
            return reply.reject(cmd + " is not supported");
        }
        reply.resolve(host::json_null());
    }

    void open_dialog(const nlohmann::json& options_json, host::Reply reply) {
        bool multiple = options_json.value("multiple", false);
        bool directory = options_json.value("directory", false);
        std::string title = options_json.contains("title") && options_json["title"].is_string() ? options_json["title"].get<std::string>() : "";
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            title.c_str(), GTK_WINDOW(window),
            directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
            GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
        if (options_json.contains("filters") && options_json["filters"].is_array()) {
            for (const auto& f : options_json["filters"]) {
                if (!f.is_object()) continue;
                GtkFileFilter* filter = gtk_file_filter_new();
                gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
                if (f.contains("extensions") && f["extensions"].is_array())
                    for (const auto& e : f["extensions"])
                        if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
                gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
            }
        }
        auto* pending = new host::Reply(std::move(reply));
        g_object_set_data_full(G_OBJECT(dialog), "multiple", GINT_TO_POINTER(multiple), nullptr);
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                             auto* r = static_cast<host::Reply*>(data);
                             bool many = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "multiple"));
                             nlohmann::json picked = nullptr;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                                 nlohmann::json list = nlohmann::json::array();
                                 for (GSList* f = files; f; f = f->next) {
                                     list.push_back(static_cast<char*>(f->data));
                                     g_free(f->data);
                                 }
                                 g_slist_free(files);
                                 if (many) picked = list;
                                 else if (!list.empty()) picked = list[0];
                             }
                             r->resolve(host::json_value(picked));
                             delete r;
                             gtk_widget_destroy(GTK_WIDGET(d));
                         }),
                         pending);
        gtk_widget_show(dialog);
    }

    // A close request goes to the page as "close-requested"; a page that does not close the window
    // within the grace period (not loaded, failed to render) does not keep it open.
    void request_close() {
        WindowEvent event{WindowEvent::Kind::close_requested};
        handle_window_event(*owner, event);
        if (!event.close_prevented) return destroy();
        auto guard = std::weak_ptr<Host>(owner->shared_from_this());
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(options.close_grace.count()),
                           +[](gpointer data) -> gboolean {
                               auto* weak = static_cast<std::weak_ptr<Host>*>(data);
                               if (auto host = weak->lock()) {
                                   auto* self = static_cast<WindowHost*>(host.get());
                                   if (!self->impl_->destroyed) {
                                       qv::log::warn(log_target, "the page did not close the window; closing it");
                                       self->impl_->destroy();
                                   }
                               }
                               return G_SOURCE_REMOVE;
                           },
                           new std::weak_ptr<Host>(guard), [](gpointer data) { delete static_cast<std::weak_ptr<Host>*>(data); });
    }

    void destroy() {
        if (destroyed) return;
        gtk_widget_destroy(window);
    }
};

std::shared_ptr<WindowHost> WindowHost::create(WindowOptions options) {
    std::shared_ptr<WindowHost> host(new WindowHost());
    host->impl_ = std::make_unique<Impl>();
    Impl& d = *host->impl_;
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

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script = bridge_script(d.key);
    const std::string allow = std::string(app_origin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(content, "script-message-with-reply-received::quorvel",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer p) -> gboolean {
                         static_cast<Impl*>(p)->on_message(value, reply);
                         return TRUE;
                     }),
                     &d);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, nullptr);

    d.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", d.context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(d.view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);

    const WindowConfig& wc = d.options.context.window;
    d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(d.window), wc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(d.window), static_cast<int>(wc.width), static_cast<int>(wc.height));
    gtk_window_set_decorated(GTK_WINDOW(d.window), wc.decorations);
    gtk_window_set_resizable(GTK_WINDOW(d.window), wc.resizable);
    gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(d.window), GTK_WIDGET(d.view));
    g_signal_connect(d.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                         static_cast<Impl*>(p)->request_close();
                         return TRUE;
                     }),
                     &d);
    g_signal_connect(d.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                         static_cast<Impl*>(p)->destroyed = true;
                         gtk_main_quit();
                     }),
                     &d);
    return host;
}

WindowHost::~WindowHost() {
    if (impl_ && impl_->context) g_object_unref(impl_->context);
}

std::shared_ptr<WebView> WindowHost::main_view() const {
    return std::shared_ptr<WebView>(shared_from_this(), impl_.get());
}

void WindowHost::post(std::function<void()> work) {
    bool schedule = false;
    {
        std::lock_guard lock(impl_->queue_mutex);
        impl_->queue.push_back(std::move(work));
        schedule = !impl_->drain_scheduled;
        impl_->drain_scheduled = true;
    }
    if (schedule)
        g_main_context_invoke(nullptr, +[](gpointer p) -> gboolean {
            static_cast<Impl*>(p)->drain();
            return G_SOURCE_REMOVE;
        }, impl_.get());
}

void WindowHost::request_close() {
    post([this] {
        if (!impl_->destroyed) impl_->request_close();
    });
}

void WindowHost::evaluate(std::string function_body, std::function<void(std::string)> done) {
    post([this, body = std::move(function_body), done = std::move(done)]() mutable {
        auto* callback = new std::function<void(std::string)>(std::move(done));
        webkit_web_view_call_async_javascript_function(
            impl_->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void(std::string)>> cb(static_cast<std::function<void(std::string)>*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (!value) {
                    std::string text = std::string("error: ") + (error ? error->message : "unknown");
                    g_clear_error(&error);
                    return (*cb)(text);
                }
                char* json = jsc_value_to_json(value, 0);
                std::string text = json ? json : "null";
                g_free(json);
                g_object_unref(value);
                (*cb)(text);
            },
            callback);
    });
}

qv::Status<std::string> WindowHost::emit(std::string_view event, std::string_view payload_json) {
    std::string script = "window.__QUORVEL__&&window.__QUORVEL__.event(" + host::json_string(event).text() + "," +
                         std::string(payload_json.empty() ? "null" : payload_json) + ")";
    impl_->eval(std::move(script));
    return {};
}

qv::Status<std::string> WindowHost::send_channel(std::uint32_t channel, std::string_view message_json) {
    impl_->eval("window.__QUORVEL__&&window.__QUORVEL__.channel(" + std::to_string(channel) + "," +
                std::string(message_json) + ")");
    return {};
}

void WindowHost::run() {
    Impl& d = *impl_;
    state().manage<platform::Opener>(d.opener);
    auto view = main_view();
    g_signal_connect(d.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer p) {
                         auto* self = static_cast<Impl*>(p);
                         if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
                         const char* uri = webkit_web_view_get_uri(self->view);
                         handle_page_load(*self->owner, self->owner->main_view(),
                                          {uri ? uri : "", event == WEBKIT_LOAD_FINISHED}, self->options.delays);
                         if (event == WEBKIT_LOAD_FINISHED && self->options.on_load_finished)
                             self->options.on_load_finished(*self->owner);
                     }),
                     &d);
    g_signal_connect(d.view, "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                                             WebKitPolicyDecisionType type, gpointer p) -> gboolean {
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                         auto* self = static_cast<Impl*>(p);
                         WebKitNavigationAction* action =
                             webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         if (uri && !open_external_link(*self->opener, uri)) {
                             webkit_policy_decision_ignore(decision);
                             return TRUE;
                         }
                         return FALSE;
                     }),
                     &d);
    setup_app(*this, view.get());
    if (d.options.context.window.visible) gtk_widget_show_all(d.window);
    std::string start = d.options.start_url.value_or(std::string(app_origin) + "/" + d.options.context.window.start_page);
    webkit_web_view_load_uri(d.view, start.c_str());
    gtk_main();
    d.loop_ended = true;
}

}  // namespace calivorn_self_teaching_lib::window
