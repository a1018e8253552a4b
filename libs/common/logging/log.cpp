/*
 * Sends each line that passes the minimum level to one of two spdlog loggers, then to the
 * registered listeners. One process-wide State, built on first use, holds the level, the stream
 * choice, both loggers and the listener map. Level and stream are atomics, so they can change
 * while other threads log; the map has its own mutex. A log file is just another listener:
 * add_file wraps its logger in one, and remove_listener ends it.
 */
#include "common/logging/log.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qv::log {
namespace {

// Runs once, while State is built, so later changes of the variable have no effect. The match is
// case-sensitive: "WARN" gives info.
Level level_from_env() {
    const char* v = std::getenv("QUORVEL_LOG");
    if (!v) return Level::info;
    std::string_view s(v);
    if (s == "trace") return Level::trace;
    if (s == "debug") return Level::debug;
    if (s == "warn") return Level::warn;
    if (s == "error") return Level::error;
    return Level::info;
}

struct State {
    std::atomic<int> min_level{static_cast<int>(level_from_env())};
    std::atomic<bool> to_stdout{false};
    std::shared_ptr<spdlog::logger> to_stderr_logger, to_stdout_logger;
    std::mutex listeners_mutex;
    std::map<int, Listener> listeners;
    int next_id = 1;

    State() {
        to_stderr_logger = make("quorvel", std::make_shared<spdlog::sinks::stderr_sink_mt>());
        to_stdout_logger = make("quorvel-stdout", std::make_shared<spdlog::sinks::stdout_sink_mt>());
    }

    static std::shared_ptr<spdlog::logger> make(const char* name, spdlog::sink_ptr sink) {
        auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
        logger->set_pattern("%Y-%m-%dT%H:%M:%S.%e %^%l%$ %v");
        // Lets everything through, so that min_level stays the single gate; a higher level here
        // would drop lines that enabled has passed.
        logger->set_level(spdlog::level::trace);
        return logger;
    }

    spdlog::logger& logger() { return to_stdout.load(std::memory_order_relaxed) ? *to_stdout_logger : *to_stderr_logger; }
};

State& state() {
    static State* s = new State();  // never destroyed: logging stays valid during static teardown
    return *s;
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::trace: return spdlog::level::trace;
        case Level::debug: return spdlog::level::debug;
        case Level::info: return spdlog::level::info;
        case Level::warn: return spdlog::level::warn;
        case Level::error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::trace: return "TRACE";
        case Level::debug: return "DEBUG";
        case Level::info: return "INFO";
        case Level::warn: return "WARN";
        case Level::error: return "ERROR";
    }
    return "INFO";
}

void set_min_level(Level level) { state().min_level = static_cast<int>(level); }

void set_stream(Stream stream) { state().to_stdout = stream == Stream::standard_output; }

// Relies on the order of Level's enumerators, trace = 0 to error = 4: with warn (3) as the
// minimum, info (2) is dropped.
bool enabled(Level level) { return static_cast<int>(level) >= state().min_level.load(std::memory_order_relaxed); }

void write(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level)) return;
    State& s = state();
    // The line is put together here rather than by spdlog's formatter, which would be compiled into this unit.
    std::string line;
    line.reserve(target.size() + 1 + message.size());
    line.append(target).append(1, ' ').append(message);
    // This overload prints the text as it stands, so braces in a message are not taken for format
    // fields.
    s.logger().log(to_spdlog(level), spdlog::string_view_t(line.data(), line.size()));
    // Listeners are copied under the lock and called after its release, so that one may add or
    // remove listeners without deadlock on this non-recursive mutex. A listener that another
    // thread removes meanwhile can still get this line, so what it captures must outlive such a
    // call.
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(s.listeners_mutex);
        if (s.listeners.empty()) return;
        for (auto& [id, listener] : s.listeners) listeners.push_back(listener);
    }
    for (auto& listener : listeners) listener(level, target, message);
}

int add_listener(Listener listener) {
    State& s = state();
    std::lock_guard lock(s.listeners_mutex);
    // Ids count up from 1 and the map is ordered by id, so listeners run in the order they were
    // added.
    int id = s.next_id++;
    s.listeners.emplace(id, std::move(listener));
    return id;
}

Result<int, std::string> add_file(const std::string& path, std::size_t max_bytes) {
    std::shared_ptr<spdlog::logger> file;
    try {
        file = std::make_shared<spdlog::logger>(
            "quorvel-file", std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, max_bytes, 1));
    } catch (const spdlog::spdlog_ex& e) {
        return qv::fail(std::string(e.what()));
    }
    file->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %v", spdlog::pattern_time_type::utc);
    file->set_level(spdlog::level::trace);
    file->flush_on(spdlog::level::trace);  // a line is on disk before the next, also when the program is killed
    // The lambda shares ownership of the logger, so the file closes once the listener is erased
    // and its last copy is gone.
    return add_listener([file](Level level, std::string_view target, std::string_view message) {
        std::string line;
        line.reserve(8 + target.size() + message.size());
        line.append(level_name(level)).append(1, ' ').append(target).append(1, ' ').append(message);
        // The level here is only a carrier: the file's pattern prints none, and the real one is
        // already in the text.
        file->log(spdlog::level::info, spdlog::string_view_t(line.data(), line.size()));
    });
}

void remove_listener(int id) {
    State& s = state();
    std::lock_guard lock(s.listeners_mutex);
    s.listeners.erase(id);
}

}  // namespace qv::log
