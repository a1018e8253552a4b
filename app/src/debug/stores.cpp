/*
 * Implements the in-memory stores and turns their log entries and commands into JSON. The text
 * stores swap whole immutable strings, so a reader can go on using one after it has been replaced.
 * The visualization store keeps a map, an age list and a byte count that must change together
 * under one lock. The log and command stores hand out copies or give up their content, so
 * filtering and JSON writing run on the caller's own vector without a lock.
 */
#include "debug/stores.hpp"

#include "common/json/record.hpp"
#include "common/json/writer.hpp"
#include "common/text/utf8.hpp"

#include <algorithm>
#include <chrono>

namespace dbg = calivorn_self_teaching_lib::debug;

// The order of this list is the order of the keys in the written JSON, and an empty duration_ms is
// written as null.
template <>
struct qv::json::RecordTraits<dbg::DebugLogEntry> {
    static constexpr std::string_view expecting = "struct DebugLogEntry";
    static constexpr auto fields = field_list(
        required("timestamp", &dbg::DebugLogEntry::timestamp), required("level", &dbg::DebugLogEntry::level),
        required("source", &dbg::DebugLogEntry::source), required("action", &dbg::DebugLogEntry::action),
        optional("duration_ms", &dbg::DebugLogEntry::duration_ms), required("status", &dbg::DebugLogEntry::status),
        required("detail", &dbg::DebugLogEntry::detail));
};

template <>
struct qv::json::RecordTraits<dbg::PendingCommand> {
    static constexpr std::string_view expecting = "struct PendingCommand";
    static constexpr auto fields = field_list(required("command", &dbg::PendingCommand::command),
                                                   required("payload", &dbg::PendingCommand::payload));
};

namespace calivorn_self_teaching_lib::debug {

namespace {

std::uint64_t now_millis() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // A clock set before 1970 gives a negative count, which would turn into a huge number when
    // made unsigned.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::string TextStore::snapshot() const {
    // The lock is already released when the string is copied; the shared pointer keeps the text
    // alive meanwhile.
    return *shared();
}

std::shared_ptr<const std::string> TextStore::shared() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void TextStore::replace(std::string text) {
    // The new string is built before locking, so readers don't wait for the allocation.
    auto next = std::make_shared<const std::string>(std::move(text));
    std::lock_guard lock(mutex_);
    text_ = std::move(next);
}

std::string VizResultStore::snapshot() const {
    std::lock_guard lock(mutex_);
    // Sorting pointers avoids copying the texts; they stay valid because the lock is held to the
    // end.
    std::vector<const std::pair<const std::string, Entry>*> sorted;
    sorted.reserve(results_.size());
    for (const auto& entry : results_) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
    std::string out = "{";
    for (const auto* entry : sorted) {
        // A size above 1 means that something follows the opening brace, so a comma is due.
        if (out.size() > 1) out += ',';
        qv::json::append_escaped(out, entry->first);
        out += ':';
        // The text goes in unescaped, which gives valid JSON only because put stores nothing but
        // re-serialized JSON.
        out += entry->second.text;
    }
    out += '}';
    return out;
}

void VizResultStore::put(std::string_view question_id, std::string_view json) {
    auto value = qv::json::from_text<nlohmann::json>(json);
    // Refused input returns before the lock is taken, so it neither changes the age order nor
    // drops a result.
    if (!value || !qv::text::is_valid_utf8(question_id)) return;
    std::string text = qv::json::to_text(*value);

    std::lock_guard lock(mutex_);
    auto [it, inserted] = results_.try_emplace(std::string(question_id));
    if (!inserted) {
        // A repeated id first gives back its old bytes and its place in the age list, so the new
        // push counts as the newest.
        bytes_ -= it->second.text.size();
        ages_.erase(it->second.age);
    }
    bytes_ += text.size();
    it->second.text = std::move(text);
    // The list points at the map's own key. Elements of an unordered_map keep their address when
    // it rehashes, so the pointer holds until the entry is erased.
    it->second.age = ages_.insert(ages_.end(), &it->first);
    // The new entry is last in the age list, so stopping at one result keeps it even when it alone
    // exceeds the byte bound.
    while (results_.size() > 1 && (results_.size() > max_results_ || bytes_ > max_bytes_)) {
        // The entry is looked up before its pointer is popped and erased last, because the pointer
        // refers to the key inside it.
        auto oldest = results_.find(*ages_.front());
        ages_.pop_front();
        bytes_ -= oldest->second.text.size();
        results_.erase(oldest);
    }
}

std::optional<std::string> VizResultStore::get(std::string_view question_id) const {
    std::lock_guard lock(mutex_);
    auto it = results_.find(std::string(question_id));
    if (it == results_.end()) return std::nullopt;
    return it->second.text;
}

void AppReadyStore::set_ready() {
    std::lock_guard lock(mutex_);
    ready_ = true;
}

bool AppReadyStore::is_ready() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

void DebugLogStore::push(std::string level, std::string source, std::string action,
                         std::optional<std::uint64_t> duration_ms, std::string status, std::string detail) {
    // The time is taken before the lock, so concurrent pushes may be stored slightly out of
    // timestamp order.
    DebugLogEntry entry{now_millis(),        std::move(level),  std::move(source), std::move(action),
                        duration_ms,         std::move(status), std::move(detail)};
    std::lock_guard lock(mutex_);
    // Dropping the front first keeps the size from passing the capacity: at 500 entries one goes
    // and one comes.
    if (entries_.size() >= capacity) entries_.pop_front();
    entries_.push_back(std::move(entry));
}

std::vector<DebugLogEntry> DebugLogStore::entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::vector<DebugLogEntry> with_action(std::vector<DebugLogEntry> entries, std::string_view action) {
    std::erase_if(entries, [&](const DebugLogEntry& e) { return e.action != action; });
    return entries;
}

std::vector<DebugLogEntry> errors_only(std::vector<DebugLogEntry> entries) {
    std::erase_if(entries, [](const DebugLogEntry& e) { return e.status != "error"; });
    return entries;
}

std::vector<DebugLogEntry> store_changes(std::vector<DebugLogEntry> entries) {
    std::erase_if(entries, [](const DebugLogEntry& e) { return !e.source.starts_with("store:"); });
    return entries;
}

std::string entries_to_json(const std::vector<DebugLogEntry>& entries) { return qv::json::to_text_of(entries); }

PendingCommandStore::PendingCommandStore() { queue_.reserve(64); }

void PendingCommandStore::push(PendingCommand command) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(command));
}

std::vector<PendingCommand> PendingCommandStore::drain() {
    std::lock_guard lock(mutex_);
    std::vector<PendingCommand> out;
    // The swap empties the queue without copying a command, but also takes its buffer, hence the
    // new reserve.
    out.swap(queue_);
    queue_.reserve(64);
    return out;
}

std::vector<std::string> PendingCommandStore::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(queue_.size());
    // Copies the names and leaves the queue as it is, unlike drain.
    for (const auto& c : queue_) out.push_back(c.command);
    return out;
}

std::string pending_to_json(const std::vector<PendingCommand>& commands) { return qv::json::to_text_of(commands); }

}  // namespace calivorn_self_teaching_lib::debug
