/*
 * Carries traffic between the application and the page in the window's WebKit view. Callers on any
 * thread put work into one queue through `post`, and `drain` runs it in order on the event loop. A
 * message from the page is checked, goes to a plugin command or the invoke handler, and is
 * answered through the same queue. Events and channel messages leave as scripts through `eval`,
 * which drops them unless the application's page is shown. `run` connects the signals, does the
 * setup, loads the start page and blocks until the loop ends.
 */
#include "window/window_host_impl.hpp"

#include "common/json/value_io.hpp"
#include "common/logging/log.hpp"
#include "lib/invoke.hpp"
#include "platform/opener.hpp"
#include "window/bridge_call.hpp"
#include "window/console_log.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <optional>

namespace calivorn_self_teaching_lib::window {

std::string WindowHost::Impl::label() const { return options.context.window.label; }

void WindowHost::Impl::show_window() {
    owner->post([this] {
        if (!destroyed) gtk_widget_show_all(window);
    });
}
// Blocks the caller while the event loop reads the address. The promise is shared because
// std::function needs a copyable callable and the queued work may outlive this call. Not for use
// inside work that `drain` is running: a nested `post` only queues, so the wait would hold up the
// loop that has to answer.
std::optional<std::string> WindowHost::Impl::current_url() {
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

// The page is checked when the work runs, not here, so a queued script is dropped if the view has
// moved elsewhere by then.
void WindowHost::Impl::eval(std::string script) {
    owner->post([this, script = std::move(script)] { to_app_page(script); });
}

// A destroyed view or one without an address gives an empty text, which fails is_app_page.
std::string WindowHost::Impl::page() const {
    const char* uri = destroyed ? nullptr : webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

namespace {

// The script, behind a check that the page running it is one of the application's (as is_app_page reads
// the address), made as the page runs it: no script of a page can redefine the members of `location`.
std::string in_app_page(std::string_view script) {
    const std::size_t slashes = app_origin.find("//");
    std::string guarded = "if(location.protocol===";
    guarded.append(host::json_string(app_origin.substr(0, slashes)).text()).append("&&location.host===");
    guarded.append(host::json_string(app_origin.substr(slashes + 2)).text()).append("){");
    return guarded.append(script).append("}");
}

}  // namespace

void WindowHost::Impl::to_app_page(const std::string& script, std::function<void()> done) {
    if (!showing_app_page()) {
        if (done) done();
        return;
    }
    const std::string guarded = in_app_page(script);
    // `done` travels on the heap until the callback's unique_ptr frees it. No error is asked for:
    // a script that throws yields no value, and `done` runs all the same.
    webkit_web_view_evaluate_javascript(
        view, guarded.c_str(), static_cast<gssize>(guarded.size()), nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer p) {
            std::unique_ptr<std::function<void()>> then(static_cast<std::function<void()>*>(p));
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value) g_object_unref(value);
            if (*then) (*then)();
        },
        new std::function<void()>(std::move(done)));
}

bool WindowHost::Impl::set_icon_from_file(const std::filesystem::path& file) {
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

// Runs the queue front to back, including work posted meanwhile. `drain_scheduled` is cleared
// under the same lock that finds the queue empty, so a concurrent `post` either has its work run
// here or sees false and schedules a new drain; otherwise work could be stranded. The work itself
// runs unlocked, as it may call `post`.
void WindowHost::Impl::drain() {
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

namespace {

// The text of the member `name` of an object, if it is a text.
std::optional<std::string> text_member(JSCValue* object, const char* name) {
    if (!jsc_value_is_object(object)) return std::nullopt;
    JSCValue* member = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    // A missing member reads as undefined and gives nullopt, as a number does; an empty text is
    // still a text.
    if (jsc_value_is_string(member)) {
        char* chars = jsc_value_to_string(member);
        if (chars) text = chars;
        g_free(chars);
    }
    g_object_unref(member);
    return text;
}

}  // namespace

// A message of the bridge: {key, call}, the launch's key and the JSON text of the call. Only the bridge,
// in its own world in the top frame of the application's pages, can post one.
void WindowHost::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    const std::string shown = page();
    auto sent_key = text_member(value, "key");
    auto text = text_member(value, "call");
    if (!sent_key || *sent_key != key || !text || !is_app_page(shown)) {
        qv::log::warn(log_target, "call refused: not from the application's page (page: {})", shown);
        webkit_script_message_reply_return_error_message(reply, "call refused");
        return;
    }
    auto call = read_bridge_call(*text);
    if (!call) {
        qv::log::warn(log_target, "{}", call.error());
        webkit_script_message_reply_return_error_message(reply, call.error().c_str());
        return;
    }

    // The answer may come after this handler has returned and from another thread, so the reply
    // and the script context each get an extra reference, released on the event loop once the
    // answer is sent.
    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    WindowHost* self = owner;
    host::Reply answer([self, reply, js](bool ok, std::string json) {
        self->post([reply, js, ok, json = std::move(json)] {
            if (ok) {
                // The bridge hands the JSON text on to the page as it is.
                JSCValue* result = jsc_value_new_string(js, json.c_str());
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
    if (call->cmd.starts_with("plugin:")) return plugin_command(call->cmd, call->args, std::move(answer));
    host::Call host_call{call->cmd, std::move(call->args), std::move(answer)};
    // The handler takes the call by reference, so its reply is still at hand here to reject an
    // unknown command.
    if (!invoke_handler(*owner, host_call)) host_call.reply.reject("Command " + host_call.name + " not found");
}

// A close request goes to the page as "close-requested"; a page that does not close the window
// within the grace period (not loaded, failed to render) does not keep it open.
void WindowHost::Impl::request_close() {
    WindowEvent event{WindowEvent::Kind::close_requested};
    handle_window_event(*owner, event);
    if (!event.close_prevented) return destroy();
    // The timer holds a weak pointer, so it neither keeps the host alive nor touches one that is
    // gone. It fires once, after 3000 ms by default. Repeated requests each start a timer; one
    // that fires after the window has closed finds `destroyed` set.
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

void WindowHost::Impl::destroy() {
    if (destroyed) return;
    gtk_widget_destroy(window);
}

WindowHost::~WindowHost() {
    if (impl_ && impl_->context) g_object_unref(impl_->context);
}

std::shared_ptr<WebView> WindowHost::main_view() const {
    // Points at the Impl but shares ownership of the host, so whoever holds the view keeps the
    // whole host alive. The host must already belong to a shared_ptr, or shared_from_this throws.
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
    // Outside the lock, because on the thread that owns the main context g_main_context_invoke
    // runs `drain` at once, which takes the same mutex. There the work may be finished before
    // `post` returns, unless a drain is already under way.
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
    // Mutable so that `done` can be moved into the heap copy, which the WebKit callback takes over
    // and frees.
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

namespace {

// Hands an event or a channel message to the front end's bridge and to the global script API of the
// application's page, each where it exists; one failing does not keep it from the other.
std::string delivery(std::string_view method, std::string_view first, std::string_view second) {
    // Both arguments are pasted in as script source, so they must already be JSON text: "event"
    // with "saved" in quotes and 1 calls t.event("saved",1) on each target found.
    std::string script = "(function(a,b){[window.__QUORVEL__,window.";
    script.append(global_api_name).append("&&window.").append(global_api_name).append(".__host]");
    script.append(".forEach(function(t){if(t)try{t.").append(method).append("(a,b);}catch(e){console.error(e);}});})(");
    script.append(first).append(",").append(second).append(")");
    return script;
}

}  // namespace

qv::Status<std::string> WindowHost::emit(std::string_view event, std::string_view payload_json) {
    // An empty payload would reach the page as undefined, so null is sent. The status does not
    // wait for the page: success is no proof of delivery.
    impl_->eval(delivery("event", host::json_string(event).text(), payload_json.empty() ? "null" : payload_json));
    return {};
}

qv::Status<std::string> WindowHost::send_channel(std::uint32_t channel, std::string_view message_json) {
    impl_->eval(delivery("channel", std::to_string(channel), message_json));
    return {};
}

void WindowHost::run() {
    Impl& d = *impl_;
    state().manage<platform::Opener>(d.opener);
    // Keeps the host alive until `run` returns, as the signal handlers hold a bare pointer to its
    // Impl.
    auto view = main_view();
    g_signal_connect(d.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer p) {
                         auto* self = static_cast<Impl*>(p);
                         // Redirects and commits are skipped; only the start and the end of a load
                         // matter here.
                         if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
                         const char* uri = webkit_web_view_get_uri(self->view);
                         if (event == WEBKIT_LOAD_STARTED) self->console->pause();
                         else self->console->resume(is_app_page(uri ? uri : ""));
                         handle_page_load(*self->owner, self->owner->main_view(),
                                          {uri ? uri : "", event == WEBKIT_LOAD_FINISHED}, self->options.delays);
                         if (event == WEBKIT_LOAD_FINISHED && self->options.on_load_finished)
                             self->options.on_load_finished(*self->owner);
                     }),
                     &d);
    g_signal_connect(d.view, "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                                             WebKitPolicyDecisionType type, gpointer p) -> gboolean {
                         // A response decision is not a navigation decision, so the cast below
                         // would not fit it. FALSE leaves a decision to WebKit's default; TRUE,
                         // after ignoring it, stops the navigation.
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
    // Setup runs after the signals are connected and before the first load, so the handlers see
    // that load from its start.
    setup_app(*this, view.get());
    if (d.options.context.window.visible) gtk_widget_show_all(d.window);
    std::string start = d.options.start_url.value_or(std::string(app_pages) + d.options.context.window.start_page);
    webkit_web_view_load_uri(d.view, start.c_str());
    gtk_main();
    // Frees callers blocked in `current_url`, whose queued work has no loop left to run it.
    d.loop_ended = true;
}

}  // namespace calivorn_self_teaching_lib::window
