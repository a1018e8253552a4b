/*
 * Copies log lines from whichever thread writes them to the page's console on the main loop. The
 * listener cuts and queues each line under a mutex, an idle callback turns the whole queue into
 * one script, and the script's completion schedules the next batch if lines have gathered
 * meanwhile. Pausing, resuming and stopping only change flags and the queue under that same mutex,
 * and every path to a new batch goes through one scheduling check.
 */
#include "window/console_log.hpp"

#include "common/json/writer.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"

#include <glib.h>

#include <deque>
#include <mutex>
#include <string>

namespace calivorn_self_teaching_lib::window {

// Held by shared pointers apart from the log object, because an idle callback or a running script
// may outlast it.
struct ConsoleLog::State : std::enable_shared_from_this<State> {
    ConsoleLog::Evaluate evaluate;  // main thread only

    std::mutex mutex;
    std::deque<std::pair<const char*, std::string>> pending;  // console method, text
    std::size_t dropped = 0;
    // `scheduled` covers the time until the idle callback runs, `in_flight` the time until the
    // page has finished; together they keep batches from overlapping.
    bool paused = true, stopped = false, scheduled = false, in_flight = false;
    bool foreign = false;  // the view shows a page that is not the application's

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
            // `cut` is a valid index because the message is longer than the limit. Bytes of the
            // form 10xxxxxx continue a character, so the cut moves back to its first byte.
            std::size_t cut = console_line_bytes;
            while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;  // a whole character
            text.append(message.substr(0, cut)).append("…");
        } else {
            text.append(message);
        }
        if (!qv::text::is_valid_utf8(text)) text = qv::text::to_utf8_lossy(text);  // the page takes UTF-8 only
        std::lock_guard lock(mutex);
        if (stopped || foreign) return;
        if (pending.size() >= console_pending_lines) {
            ++dropped;
            return;
        }
        pending.emplace_back(method(level), std::move(text));
        schedule_locked();
    }

    void schedule_locked() {
        // The caller holds the mutex. A nonzero `dropped` alone is reason enough for a batch, so
        // that the count still gets out.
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
        std::string script = "(function(l){for(var i=0;i<l.length;i++)console[l[i][0]](l[i][1]);})([";
        {
            std::lock_guard lock(mutex);
            scheduled = false;
            // A pause may come after scheduling; the queue is then kept, and `resume` can schedule
            // again because `scheduled` is already cleared.
            if (stopped || paused) return;
            if (dropped)
                pending.emplace_back("warn", "[log] " + std::to_string(dropped) + " lines were not copied to this console");
            dropped = 0;
            if (pending.empty()) return;
            for (auto& [m, text] : pending) {
                script.append("[\"").append(m).append("\",");
                qv::json::append_escaped(script, text);
                script.append("],");
            }
            pending.clear();
            in_flight = true;
        }
        // Overwrites the comma after the last entry; the queue was not empty, so there is one.
        script.back() = ']';
        script.append(")");
        // Called with the mutex released, since the completion callback locks it and could
        // otherwise deadlock if run at once.
        evaluate(script, [self = shared_from_this()] {
            std::lock_guard lock(self->mutex);
            self->in_flight = false;
            self->schedule_locked();
        });
    }
};

std::shared_ptr<ConsoleLog> ConsoleLog::start(Evaluate evaluate) {
    auto state = std::make_shared<State>();
    state->evaluate = std::move(evaluate);
    std::shared_ptr<ConsoleLog> log(new ConsoleLog(state));
    // The weak pointer keeps the registered listener from holding the state alive.
    log->listener_ = qv::log::add_listener(
        [weak = std::weak_ptr<State>(state)](qv::log::Level level, std::string_view target, std::string_view message) {
            if (auto s = weak.lock()) s->add(level, target, message);
        });
    return log;
}

ConsoleLog::~ConsoleLog() {
    // The listener is removed first, so the log stops feeding lines before the state is stopped.
    qv::log::remove_listener(listener_);
    stop();
}

void ConsoleLog::pause() {
    std::lock_guard lock(state_->mutex);
    state_->paused = true;
    // Lines logged during a load are queued again, even if the previous page was foreign; `resume`
    // then decides whether they are kept.
    state_->foreign = false;
}

void ConsoleLog::resume(bool app_page) {
    std::lock_guard lock(state_->mutex);
    state_->paused = false;
    state_->foreign = !app_page;
    if (state_->foreign) {
        state_->pending.clear();
        state_->dropped = 0;
    }
    state_->schedule_locked();
}

void ConsoleLog::stop() {
    std::lock_guard lock(state_->mutex);
    // A callback already scheduled still runs, but sees this flag and returns without touching the
    // page.
    state_->stopped = true;
    state_->pending.clear();
}

}  // namespace calivorn_self_teaching_lib::window
