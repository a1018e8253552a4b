// In-memory stores shared by the front end and the automation server. Each guards its content
// with its own lock, held for one operation; nothing is persisted.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace calivorn_self_teaching_lib::debug {

// One text, stored as received.
class TextStore {
public:
    explicit TextStore(std::string initial) : text_(std::make_shared<const std::string>(std::move(initial))) {}
    std::string snapshot() const;
    // The text as stored, shared rather than copied (a reader sends it while a push replaces it).
    std::shared_ptr<const std::string> shared() const;
    void replace(std::string text);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const std::string> text_;
};

// The front end's latest state snapshot (JSON text, never validated).
class DebugStateStore : public TextStore {
public:
    DebugStateStore() : TextStore("{}") {}
};

// The front end's latest chat state.
class ChatStore : public TextStore {
public:
    ChatStore() : TextStore("[]") {}
};

// Rendered visualization results keyed by question id, read as one JSON object text with its keys
// in ascending byte order. A push costs the same however many results are held; past either bound
// the results pushed longest ago are dropped (the newest is always kept).
class VizResultStore {
public:
    static constexpr std::size_t default_max_results = 256;
    static constexpr std::size_t default_max_bytes = std::size_t(32) << 20;

    explicit VizResultStore(std::size_t max_results = default_max_results,
                            std::size_t max_bytes = default_max_bytes)
        : max_results_(max_results), max_bytes_(max_bytes) {}

    // The compact JSON object of every result held.
    std::string snapshot() const;
    // Sets the question's result when `json` parses (and the id is UTF-8 text); else keeps the
    // earlier value.
    void put(std::string_view question_id, std::string_view json);
    // The question's result as compact JSON text.
    std::optional<std::string> get(std::string_view question_id) const;

private:
    struct Entry {
        std::string text;                                 // compact JSON
        std::list<const std::string*>::iterator age;      // its place in ages_
    };
    const std::size_t max_results_;
    const std::size_t max_bytes_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> results_;
    std::list<const std::string*> ages_;  // keys of results_, the longest-held first
    std::size_t bytes_ = 0;               // text bytes held
};

// Whether the front end has announced that it is ready; goes from false to true once.
class AppReadyStore {
public:
    void set_ready();
    bool is_ready() const;

private:
    mutable std::mutex mutex_;
    bool ready_ = false;
};

// One log line reported by the front end.
struct DebugLogEntry {
    std::uint64_t timestamp = 0;  // milliseconds since the Unix epoch when stored
    std::string level;
    std::string source;  // "store:..." marks state changes
    std::string action;
    std::optional<std::uint64_t> duration_ms;
    std::string status;  // "error" marks an error entry
    std::string detail;

    bool operator==(const DebugLogEntry&) const = default;
};

// The latest front-end log lines, oldest first, at most `capacity`.
class DebugLogStore {
public:
    static constexpr std::size_t capacity = 500;

    void push(std::string level, std::string source, std::string action, std::optional<std::uint64_t> duration_ms,
              std::string status, std::string detail);
    std::vector<DebugLogEntry> entries() const;

private:
    mutable std::mutex mutex_;
    std::deque<DebugLogEntry> entries_;
};

std::vector<DebugLogEntry> with_action(std::vector<DebugLogEntry> entries, std::string_view action);
std::vector<DebugLogEntry> errors_only(std::vector<DebugLogEntry> entries);
std::vector<DebugLogEntry> store_changes(std::vector<DebugLogEntry> entries);

// A compact JSON array of entries, each with its seven keys in order.
std::string entries_to_json(const std::vector<DebugLogEntry>& entries);

// A command queued for the front end; `payload` is JSON text ("{}" without arguments).
struct PendingCommand {
    std::string command;
    std::string payload = "{}";

    bool operator==(const PendingCommand&) const = default;
};

// A first-in-first-out queue of commands for the front end.
class PendingCommandStore {
public:
    PendingCommandStore();
    void push(PendingCommand command);
    // Removes and returns every queued command, front first.
    std::vector<PendingCommand> drain();
    std::vector<std::string> names() const;

private:
    mutable std::mutex mutex_;
    std::vector<PendingCommand> queue_;
};

// [{"command": ..., "payload": ...}, ...], both values JSON strings.
std::string pending_to_json(const std::vector<PendingCommand>& commands);

}  // namespace calivorn_self_teaching_lib::debug
