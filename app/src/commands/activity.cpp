/*
 * Keeps the activity log as one JSON object per line and reads it back as a stream.
 * record_study_time builds an event and passes it to log_activity_event, which appends it and then
 * deletes the two cache files derived from the log, so that they cannot outlive the data they were
 * made from. Reading goes through visit_activity_events, which reuses a single item for all lines;
 * read_activity_events collects those items into a vector.
 */
#include "commands/activity.hpp"

#include "commands/activity_store.hpp"
#include "config/paths.hpp"

#include "common/fs/replace_file.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"
#include "common/time/time.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

namespace calivorn_self_teaching_lib::commands::activity {

namespace fs = std::filesystem;
namespace repo = calivorn_course_manager::repository;
using namespace store;

namespace store {

// Follows symbolic links, and is false for any failure of stat, not just for a missing file.
bool metadata_readable(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

qv::Status<std::string> write_cache(const std::filesystem::path& dir, std::string_view name, const std::string& text) {
    QV_CHECK(ensure_records_dir(dir));
    if (auto st = qv::fs::replace_file(dir / name, text); !st) {
        return qv::fail("Failed to write " + std::string(name) + ": " + st.error().message());
    }
    return {};
}

}  // namespace store

namespace {

std::string errno_text(int err) { return std::error_code(err, std::system_category()).message(); }

// Closes the descriptor on every way out of a scope; -1 means there is none. Do not copy it, as
// both copies would close the same descriptor.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Held over the append and the removal of the caches together, within this process only.
std::mutex append_mutex;

// Whether a line is UTF-8; runs of ASCII, the bulk of a log, are passed over eight bytes at a time.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // An ASCII byte has its top bit clear, so eight of them masked with 0x80 each give zero,
        // whatever the byte order. A single 0xC3 among them makes the result non-zero, and the
        // bytes are then taken one by one. memcpy allows the load at any alignment.
        std::uint64_t word;
        if (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
        } else if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
        } else {
            std::size_t len = qv::text::utf8_sequence_length(s, i);
            // Length 0 marks a malformed sequence; going on would also never advance `i`.
            if (len == 0) return false;
            i += len;
        }
    }
    return true;
}

}  // namespace

// ----- Records

void RecentActivityItem::append_json(std::string& out) const { qv::json::append_text(out, *this); }

std::string RecentActivityItem::to_json() const { return qv::json::to_text_of(*this); }

namespace {

// Reads a line into `item`, reusing the capacity of its strings.
bool parse_line(std::string_view line, RecentActivityItem& item) {
    // Everything is reset because the item still holds the previous line, or was moved from by the
    // visitor. Without this, `is_correct` from a question event would show up in a following
    // study_time event that lacks the field.
    for (std::string* text : {&item.id, &item.kind, &item.course_id, &item.course_title, &item.timestamp}) text->clear();
    for (auto* text : {&item.module_id, &item.module_title, &item.stage_id, &item.stage_title, &item.question_id,
                       &item.session_id}) {
        text->reset();
    }
    item.is_correct.reset();
    item.time_spent_seconds.reset();
    qv::json::TextSource s(line);
    auto token = s.peek();
    // Other JSON values, such as an array or a number, are refused before the record reader sees
    // them.
    if (!token || *token != qv::json::Token::Object) return false;
    return qv::json::read(s, item) && s.finish();
}

}  // namespace

std::optional<RecentActivityItem> RecentActivityItem::from_line(std::string_view line) {
    RecentActivityItem item;
    if (!parse_line(line, item)) return std::nullopt;
    return item;
}

std::string new_event_id() {
    unsigned char b[16];
    std::size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            // A signal only interrupts the call, so it is repeated; any other error leaves the
            // loop for the fallback below.
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof b) {
        // Fills all 16 bytes anew, including those getrandom had already supplied.
        std::random_device rd;
        for (auto& byte : b) byte = static_cast<unsigned char>(rd());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string id = "evt_";
    // Four characters of prefix and 36 of UUID.
    id.reserve(40);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += hex[b[i] >> 4];
        id += hex[b[i] & 0x0f];
    }
    return id;
}

fs::path records_dir() { return config::user_data_dir() / "records"; }

qv::Status<std::string> ensure_records_dir(const fs::path& dir) {
    // With the error code passed in, the call does not throw on a file system error, and a folder
    // that already exists is no error.
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return qv::fail("Failed to create records dir: " + ec.message());
    return {};
}

// ----- The log

namespace {

qv::Status<std::string> append_line(const fs::path& dir, const RecentActivityItem& item) {
    QV_CHECK(ensure_records_dir(dir));
    const fs::path path = dir / log_name;
    // O_APPEND places each write at the current end of the file, even if another process has
    // extended it. A newly created log can be read and written by its owner alone.
    Fd file{::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)};
    if (file.fd < 0) return qv::fail("Failed to open activity.jsonl: " + errno_text(errno));
    std::string line;
    item.append_json(line);
    // The line feed joins the record before writing, so both normally go out in one call; the loop
    // below handles a short write by sending the rest.
    line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(file.fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return qv::fail("Failed to write event: " + errno_text(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

void remove_caches(const fs::path& dir) {
    for (std::string_view name : {profile_name, daily_name}) {
        const fs::path path = dir / name;
        if (!metadata_readable(path)) continue;
        std::error_code ec;
        fs::remove(path, ec);
        // A cache that cannot be removed does not undo the logging: the record is already in the
        // file, so this only warns.
        if (ec) qv::log::warn(log_target, "[activity] Failed to remove {}: {}", path.string(), ec.message());
    }
}

}  // namespace

void log_activity_event(const RecentActivityItem& item) {
    const fs::path dir = records_dir();
    std::lock_guard lock(append_mutex);
    if (auto st = append_line(dir, item); !st) {
        qv::log::warn(log_target, "[activity] Failed to log event: {}", st.error());
        return;
    }
    remove_caches(dir);
}

qv::Result<std::uint64_t, std::string> visit_activity_events(const std::function<void(RecentActivityItem&)>& visit) {
    const fs::path path = records_dir() / log_name;
    // No log yet means zero records, not an error.
    if (!metadata_readable(path)) return std::uint64_t{0};
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return qv::fail("Failed to open activity.jsonl: " + errno_text(errno));

    std::uint64_t count = 0;
    RecentActivityItem item;
    auto take = [&](std::string_view line) -> qv::Status<std::string> {
        // Accepts lines that end in CR LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Bad encoding ends the whole read with an error, whereas a line that is valid UTF-8 but
        // no valid record is just skipped below and not counted.
        if (!valid_utf8(line)) {
            return qv::fail("Failed to read line: " + config::invalid_utf8_error().message());
        }
        if (parse_line(line, item)) {
            ++count;
            visit(item);
        }
        return {};
    };

    // Holds the start of a line cut off by the end of a chunk. With the chunks "ab\ncd" and
    // "ef\n", "ab" is taken straight from the first chunk, "cd" waits here, and "cdef" is taken
    // once the second arrives.
    std::string buffer;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        ssize_t n = ::read(file.fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return qv::fail("Failed to read line: " + errno_text(errno));
        }
        if (n == 0) break;
        std::string_view data(chunk.data(), static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t nl; (nl = data.find('\n', start)) != std::string_view::npos; start = nl + 1) {
            if (buffer.empty()) {
                QV_CHECK(take(data.substr(start, nl - start)));
            } else {
                buffer.append(data.substr(start, nl - start));
                QV_CHECK(take(buffer));
                buffer.clear();
            }
        }
        buffer.append(data.substr(start));
    }
    // The last line may lack its line feed.
    if (!buffer.empty()) QV_CHECK(take(buffer));
    return count;
}

qv::Result<std::vector<RecentActivityItem>, std::string> read_activity_events() {
    std::vector<RecentActivityItem> items;
    // Moving out of the shared item is allowed, since parse_line resets it before the next line.
    QV_CHECK(visit_activity_events([&](RecentActivityItem& item) { items.push_back(std::move(item)); }));
    return items;
}

// ----- Study time

host::Outcome record_study_time(host::Host& host, sqlite::SqliteRepository& courses, const std::string& course_id,
                                const std::optional<std::string>& stage_id, const std::string& session_id,
                                std::uint32_t time_spent_seconds) {
    // No time means no record and no "activity-updated" event.
    if (time_spent_seconds == 0) return host::json_null();
    RecentActivityItem item;
    item.id = new_event_id();
    item.kind = "study_time";
    item.course_id = course_id;
    // If the course cannot be fetched, the event is still logged, with an empty title.
    if (auto course = courses.get_course(course_id)) item.course_title = course->title;
    item.stage_id = stage_id;
    item.timestamp = qv::time::utc_timestamp_now();
    // One call books a minute at most: 45 stays 45, 300 becomes 60.
    item.time_spent_seconds = std::min<std::uint32_t>(time_spent_seconds, 60);
    item.session_id = session_id;
    log_activity_event(item);

    // Listeners get just the course, as in {"courseId":"c1"}. The event goes out even if logging
    // failed, because log_activity_event reports nothing back.
    std::string payload;
    qv::json::Writer w(payload);
    w.begin_object();
    w.key("courseId");
    w.string(course_id);
    w.end_object();
    (void)host.emit("activity-updated", payload);
    return host::json_null();
}

}  // namespace calivorn_self_teaching_lib::commands::activity
