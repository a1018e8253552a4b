#include "commands/activity.hpp"

#include "commands/activity_store.hpp"
#include "config/paths.hpp"

#include "common/fs/replace_file.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"
#include "common/time/time.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

namespace calivorn_self_teaching_lib::commands::activity {

namespace fs = std::filesystem;
namespace repo = calivorn_course_manager::repository;
using namespace store;

namespace store {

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

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::mutex append_mutex;

// Whether a line is UTF-8; runs of ASCII, the bulk of a log, are passed over eight bytes at a time.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::uint64_t word;
        if (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
        } else if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
        } else {
            std::size_t len = qv::text::utf8_sequence_length(s, i);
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
    for (std::string* text : {&item.id, &item.kind, &item.course_id, &item.course_title, &item.timestamp}) text->clear();
    for (auto* text : {&item.module_id, &item.module_title, &item.stage_id, &item.stage_title, &item.question_id,
                       &item.session_id}) {
        text->reset();
    }
    item.is_correct.reset();
    item.time_spent_seconds.reset();
    qv::json::TextSource s(line);
    auto token = s.peek();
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
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof b) {
        std::random_device rd;
        for (auto& byte : b) byte = static_cast<unsigned char>(rd());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string id = "evt_";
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
    Fd file{::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)};
    if (file.fd < 0) return qv::fail("Failed to open activity.jsonl: " + errno_text(errno));
    std::string line;
    item.append_json(line);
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
    if (!metadata_readable(path)) return std::uint64_t{0};
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return qv::fail("Failed to open activity.jsonl: " + errno_text(errno));

    std::uint64_t count = 0;
    RecentActivityItem item;
    auto take = [&](std::string_view line) -> qv::Status<std::string> {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!valid_utf8(line)) {
            return qv::fail("Failed to read line: " + config::invalid_utf8_error().message());
        }
        if (parse_line(line, item)) {
            ++count;
            visit(item);
        }
        return {};
    };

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
    if (!buffer.empty()) QV_CHECK(take(buffer));
    return count;
}

qv::Result<std::vector<RecentActivityItem>, std::string> read_activity_events() {
    std::vector<RecentActivityItem> items;
    QV_CHECK(visit_activity_events([&](RecentActivityItem& item) { items.push_back(std::move(item)); }));
    return items;
}

// ----- Study time

host::Outcome record_study_time(host::Host& host, sqlite::SqliteRepository& courses, const std::string& course_id,
                                const std::optional<std::string>& stage_id, const std::string& session_id,
                                std::uint32_t time_spent_seconds) {
    if (time_spent_seconds == 0) return host::json_null();
    RecentActivityItem item;
    item.id = new_event_id();
    item.kind = "study_time";
    item.course_id = course_id;
    if (auto course = courses.get_course(course_id)) item.course_title = course->title;
    item.stage_id = stage_id;
    item.timestamp = qv::time::utc_timestamp_now();
    item.time_spent_seconds = std::min<std::uint32_t>(time_spent_seconds, 60);
    item.session_id = session_id;
    log_activity_event(item);

    std::string payload;
    qv::json::Writer w(payload);
    w.begin_object();
    w.key("courseId");
    w.string(course_id);
    w.end_object();
    (void)host.emit("activity-updated", payload);
    return host::json_null();
}

// ----- Learning summary

qv::Result<std::optional<LearningProfileCache>, std::string> read_learning_profile(const fs::path& dir) {
    return read_cache<LearningProfileCache>(dir, profile_name);
}

qv::Status<std::string> write_learning_profile(const fs::path& dir, const LearningProfileCache& profile) {
    return write_cache(dir, profile_name, pretty(profile));
}

Streaks compute_streaks(const std::vector<std::string>& days, std::int64_t today) {
    if (days.empty()) return {};
    std::vector<std::string> sorted = days;
    std::sort(sorted.begin(), sorted.end());
    auto has = [&](const std::string& d) { return std::binary_search(sorted.begin(), sorted.end(), d); };

    Streaks s;
    std::string day = qv::time::date_from_day_number(today);
    if (has(day)) {
        s.current = 1;
        for (day = qv::time::shift_date(day, -1); has(day); day = qv::time::shift_date(day, -1)) ++s.current;
    }
    std::uint32_t run = 1;
    for (std::size_t k = 1; k < sorted.size(); ++k) {
        if (qv::time::shift_date(sorted[k - 1], 1) == sorted[k]) {
            ++run;
        } else {
            s.longest = std::max(s.longest, run);
            run = 1;
        }
    }
    s.longest = std::max(s.longest, run);
    return s;
}

namespace {

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    std::uint32_t sum = a + b;
    return sum < a ? UINT32_MAX : sum;
}

// The figures of a profile; the baseline tells where they came from.
struct Figures {
    LearningProfileCache profile;
    std::set<std::string> days;
};

std::optional<Figures> figures_from_log() {
    Figures f;
    std::uint32_t study = 0, attempt_seconds = 0;
    LearningProfileCache& p = f.profile;
    auto count = visit_activity_events([&](RecentActivityItem& item) {
        const bool attempt = item.kind == "attempt_correct" || item.kind == "attempt_incorrect";
        if (attempt) attempt_seconds += item.time_spent_seconds.value_or(0);
        if (item.timestamp.size() < 10) return;
        f.days.insert(qv::time::day_key(item.timestamp));
        if (item.kind == "attempt_incorrect") {
            p.total_attempts += 1;
        } else if (item.kind == "attempt_correct") {
            p.total_attempts += 1;
            p.total_correct += 1;
        } else if (item.kind == "stage_completed") {
            p.total_stages_completed += 1;
        } else if (item.kind == "study_time") {
            study += item.time_spent_seconds.value_or(0);
        }
    });
    if (!count || *count == 0) return std::nullopt;
    p.total_time_spent_seconds = saturating_add(attempt_seconds, study);
    p.legacy_baseline_seconds = attempt_seconds;
    return f;
}

Figures figures_from_attempts(sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& progress,
                              sqlite::SqliteAttemptRepository& attempts) {
    Figures f;
    LearningProfileCache& p = f.profile;
    auto days = daily_activity_from_attempts(courses, progress, attempts);
    if (days) {
        for (const DailyActivity& d : *days) {
            f.days.insert(d.date);
            p.total_attempts += d.question_attempts;
            p.total_correct += d.correct_attempts;
            p.total_stages_completed += d.stages_completed;
            p.total_time_spent_seconds += d.time_spent_seconds;
        }
    }
    p.legacy_baseline_seconds = 0;
    return f;
}

std::string summary_json(const LearningProfileCache& p) {
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    for (auto [key, value] : {std::pair<std::string_view, std::uint32_t>{"currentStreakDays", p.current_streak_days},
                              {"longestStreakDays", p.longest_streak_days},
                              {"totalAttempts", p.total_attempts},
                              {"totalCorrect", p.total_correct},
                              {"totalStagesCompleted", p.total_stages_completed},
                              {"totalTimeSpentSeconds", p.total_time_spent_seconds}}) {
        w.key(key);
        w.u64(value);
    }
    w.end_object();
    return out;
}

}  // namespace

host::Outcome get_learning_activity_summary(sqlite::SqliteRepository& courses,
                                            sqlite::SqliteProgressRepository& progress,
                                            sqlite::SqliteAttemptRepository& attempts) {
    const fs::path dir = records_dir();
    const std::int64_t today = qv::time::today_day_number();
    // A profile serves only on the day it was written: its current streak is that day's.
    if (auto cached = read_learning_profile(dir); cached && *cached) {
        const LearningProfileCache& p = **cached;
        if (p.legacy_baseline_seconds && qv::time::day_key(p.updated_at) == qv::time::date_from_day_number(today)) {
            return host::JsonText::raw(summary_json(p));
        }
    }
    std::optional<Figures> figures = figures_from_log();
    if (!figures) figures = figures_from_attempts(courses, progress, attempts);
    LearningProfileCache& p = figures->profile;
    Streaks streaks = compute_streaks(std::vector<std::string>(figures->days.begin(), figures->days.end()), today);
    p.current_streak_days = streaks.current;
    p.longest_streak_days = streaks.longest;
    p.updated_at = qv::time::utc_timestamp_now();
    (void)write_learning_profile(dir, p);
    return host::JsonText::raw(summary_json(p));
}

}  // namespace calivorn_self_teaching_lib::commands::activity
