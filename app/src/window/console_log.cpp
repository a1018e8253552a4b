#include "window/console_log.hpp"

#include "common/logging/log.hpp"

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>
#include <string>

namespace calivorn_self_teaching_lib::window {

struct ConsoleLog::State : std::enable_shared_from_this<State> {
    WebKitWebView* view = nullptr;  // main thread only

    std::mutex mutex;
    std::deque<std::pair<const char*, std::string>> pending;  // console method, text
    std::size_t dropped = 0;
    bool paused = true, stopped = false, scheduled = false, in_flight = false;

    static const char* method(qv::log::Level level) {
        switch (level) {
            case qv::log::Level::trace:
            case qv::log::Level::debug: return "debug";
            case qv::log::Level::info: return "info";
            case qv::log::Level::warn: return "warn";
            case qv::log::Level::error: return "error";
        }
        return "log";
    }

    // Any thread. Writes no log line of its own: it runs inside the log.
    void add(qv::log::Level level, std::string_view target, std::string_view message) {
        std::string text;
        text.reserve(target.size() + 1 + std::min(message.size(), console_line_bytes));
        text.append(target).append(1, ' ');
        if (message.size() > console_line_bytes) {
            std::size_t cut = console_line_bytes;
            while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;  // a whole character
            text.append(message.substr(0, cut)).append("…");
        } else {
            text.append(message);
        }
        std::lock_guard lock(mutex);
        if (stopped) return;
        if (pending.size() >= console_pending_lines) {
            ++dropped;
            return;
        }
        pending.emplace_back(method(level), std::move(text));
        schedule_locked();
    }

    void schedule_locked() {
        if (scheduled || in_flight || paused || stopped || (pending.empty() && dropped == 0)) return;
        scheduled = true;
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            +[](gpointer p) -> gboolean {
                (*static_cast<std::shared_ptr<State>*>(p))->flush();
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<State>(shared_from_this()),
            [](gpointer p) { delete static_cast<std::shared_ptr<State>*>(p); });
    }

    // Main loop: one batch into the page; the next waits for its end.
    void flush() {
        nlohmann::json batch = nlohmann::json::array();
        {
            std::lock_guard lock(mutex);
            scheduled = false;
            if (stopped || paused) return;
            for (auto& [m, text] : pending) batch.push_back({m, std::move(text)});
            pending.clear();
            if (dropped) {
                batch.push_back({"warn", "[log] " + std::to_string(dropped) + " lines were not copied to this console"});
                dropped = 0;
            }
            if (batch.empty()) return;
            in_flight = true;
        }
        const std::string script = "(function(l){for(var i=0;i<l.length;i++)console[l[i][0]](l[i][1]);})(" +
                                   batch.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
        webkit_web_view_evaluate_javascript(
            view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer p) {
                std::unique_ptr<std::shared_ptr<State>> self(static_cast<std::shared_ptr<State>*>(p));
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (value) g_object_unref(value);
                std::lock_guard lock((*self)->mutex);
                (*self)->in_flight = false;
                (*self)->schedule_locked();
            },
            new std::shared_ptr<State>(shared_from_this()));
    }
};

std::shared_ptr<ConsoleLog> ConsoleLog::start(WebKitWebView* view) {
    auto state = std::make_shared<State>();
    state->view = view;
    std::shared_ptr<ConsoleLog> log(new ConsoleLog(state));
    log->listener_ = qv::log::add_listener(
        [weak = std::weak_ptr<State>(state)](qv::log::Level level, std::string_view target, std::string_view message) {
            if (auto s = weak.lock()) s->add(level, target, message);
        });
    return log;
}

ConsoleLog::~ConsoleLog() {
    qv::log::remove_listener(listener_);
    stop();
}

void ConsoleLog::pause() {
    std::lock_guard lock(state_->mutex);
    state_->paused = true;
}

void ConsoleLog::resume() {
    std::lock_guard lock(state_->mutex);
    state_->paused = false;
    state_->schedule_locked();
}

void ConsoleLog::stop() {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    state_->pending.clear();
}

}  // namespace calivorn_self_teaching_lib::window
