#include "commands/activity.hpp"

#include "config/files.hpp"
#include "config/paths.hpp"

#include "common/fs/replace_file.hpp"
#include "common/json/record.hpp"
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
#include <deque>
#include <mutex>
#include <random>
#include <set>

namespace act = calivorn_self_teaching_lib::commands::activity;

template <>
struct qv::json::RecordTraits<act::RecentActivityItem> {
    using R = act::RecentActivityItem;
    static constexpr std::string_view expecting = "struct RecentActivityItem";
    static constexpr auto fields = field_list(
        required("id", &R::id), required("kind", &R::kind), required("courseId", &R::course_id),
        required("courseTitle", &R::course_title), omitted_when_empty("moduleId", &R::module_id),
        omitted_when_empty("moduleTitle", &R::module_title), omitted_when_empty("stageId", &R::stage_id),
        omitted_when_empty("stageTitle", &R::stage_title), omitted_when_empty("questionId", &R::question_id),
        omitted_when_empty("isCorrect", &R::is_correct), required("timestamp", &R::timestamp),
        omitted_when_empty("timeSpentSeconds", &R::time_spent_seconds),
        omitted_when_empty("sessionId", &R::session_id));
};

template <>
struct qv::json::RecordTraits<act::DailyActivity> {
    using R = act::DailyActivity;
    static constexpr std::string_view expecting = "struct DailyActivity";
    static constexpr auto fields =
        field_list(required("date", &R::date), required("questionAttempts", &R::question_attempts),
                        required("correctAttempts", &R::correct_attempts),
                        required("stagesCompleted", &R::stages_completed),
                        required("timeSpentSeconds", &R::time_spent_seconds));
};

template <>
struct qv::json::RecordTraits<act::DailyActivityCache> {
    using R = act::DailyActivityCache;
    static constexpr std::string_view expecting = "struct DailyActivityCache";
    static constexpr auto fields = field_list(required("generatedAt", &R::generated_at), required("days", &R::days));
};

template <>
struct qv::json::RecordTraits<act::LearningProfileCache> {
    using R = act::LearningProfileCache;
    static constexpr std::string_view expecting = "struct LearningProfileCache";
    // The baseline may be missing (also at the end of the array form) and is left out without value.
    static constexpr auto fields = field_list(
        required("currentStreakDays", &R::current_streak_days), required("longestStreakDays", &R::longest_streak_days),
        required("totalAttempts", &R::total_attempts), required("totalCorrect", &R::total_correct),
        required("totalStagesCompleted", &R::total_stages_completed),
        required("totalTimeSpentSeconds", &R::total_time_spent_seconds), required("updatedAt", &R::updated_at),
        Field<R, std::optional<std::uint32_t>>{"legacyBaselineSeconds", &R::legacy_baseline_seconds,
                                               Presence::Default, true});
};

namespace calivorn_self_teaching_lib::commands::activity {

namespace fs = std::filesystem;
namespace repo = calivorn_course_manager::repository;

namespace {

constexpr std::string_view log_name = "activity.jsonl";
constexpr std::string_view daily_name = "daily_activity.json";
constexpr std::string_view profile_name = "learning_profile.json";

std::string errno_text(int err) { return std::error_code(err, std::system_category()).message(); }

bool metadata_readable(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string compact_array(const auto& values) {
    std::string out;
    qv::json::Writer w(out);
    qv::json::write(w, values);
    return out;
}

template <class T>
std::string pretty(const T& value) {
    std::string out;
    qv::json::Writer w(out, true);
    qv::json::write(w, value);
    return out;
}

// Reads a cache file of the records folder: nothing when it is not there.
template <class T>
qv::Result<std::optional<T>, std::string> read_cache(const fs::path& dir, std::string_view name) {
    const fs::path path = dir / name;
    if (!metadata_readable(path)) return std::optional<T>();
    auto text = config::read_text_file(path);
    if (!text) return qv::fail("Failed to read " + std::string(name) + ": " + text.error().message());
    auto value = qv::json::from_text<T>(*text);
    if (!value) return qv::fail("Failed to parse " + std::string(name) + ": " + value.error().to_string());
    return std::optional<T>(std::move(*value));
}

qv::Status<std::string> write_cache(const fs::path& dir, std::string_view name, const std::string& text) {
    QV_CHECK(ensure_records_dir(dir));
    if (auto st = qv::fs::replace_file(dir / name, text); !st) {
        return qv::fail("Failed to write " + std::string(name) + ": " + st.error().message());
    }
    return {};
}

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

// ----- Daily figures

void DayTally::add(const RecentActivityItem& item) {
    std::string key = qv::time::day_key(item.timestamp);
    if (!last_ || last_->date != key) {
        auto it = by_day_.find(key);
        if (it == by_day_.end()) {
            it = by_day_.emplace(key, DailyActivity{key}).first;
        }
        last_ = &it->second;
    }
    DailyActivity& day = *last_;
    const std::uint32_t seconds = item.time_spent_seconds.value_or(0);
    if (item.kind == "attempt_incorrect") {
        day.question_attempts += 1;
        day.time_spent_seconds += seconds;
    } else if (item.kind == "attempt_correct") {
        day.question_attempts += 1;
        day.correct_attempts += 1;
        day.time_spent_seconds += seconds;
    } else if (item.kind == "stage_completed") {
        day.stages_completed += 1;
    } else if (item.kind == "study_time") {
        day.time_spent_seconds += seconds;
    }
}

std::vector<DailyActivity> DayTally::days() const {
    std::vector<DailyActivity> out;
    out.reserve(by_day_.size());
    for (const auto& [key, day] : by_day_) out.push_back(day);
    return out;
}

qv::Result<std::optional<DailyActivityCache>, std::string> read_daily_activity_cache(const fs::path& dir) {
    return read_cache<DailyActivityCache>(dir, daily_name);
}

qv::Status<std::string> write_daily_activity_cache(const fs::path& dir, const std::vector<DailyActivity>& days) {
    return write_cache(dir, daily_name, pretty(DailyActivityCache{qv::time::utc_timestamp_now(), days}));
}

qv::Status<std::string> rebuild_daily_activity_cache(const fs::path& dir, const std::vector<RecentActivityItem>& items) {
    DayTally tally;
    for (const RecentActivityItem& item : items) tally.add(item);
    return write_daily_activity_cache(dir, tally.days());
}

qv::Result<std::vector<DailyActivity>, std::string> daily_activity_from_attempts(
    sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& /*progress*/,
    sqlite::SqliteAttemptRepository& attempts) {
    auto listed = courses.list_courses();
    if (!listed) return qv::fail(listed.error().to_string());
    std::map<std::string, DailyActivity, std::less<>> by_day;
    for (const repo::CourseSummary& course : *listed) {
        auto stored = attempts.list_by_course(course.id);
        if (!stored) return qv::fail(stored.error().to_string());
        for (const repo::Attempt& attempt : *stored) {
            std::string key = qv::time::day_key(attempt.timestamp);
            auto it = by_day.find(key);
            if (it == by_day.end()) it = by_day.emplace(key, DailyActivity{key}).first;
            DailyActivity& day = it->second;
            day.question_attempts += 1;
            if (attempt.is_correct) day.correct_attempts += 1;
            if (attempt.time_spent_seconds) day.time_spent_seconds += *attempt.time_spent_seconds;
        }
    }
    std::vector<DailyActivity> out;
    out.reserve(by_day.size());
    for (auto& [key, day] : by_day) out.push_back(std::move(day));
    return out;
}

namespace {

std::vector<DailyActivity> in_range(std::vector<DailyActivity> days, std::string_view start, std::string_view end) {
    std::erase_if(days, [&](const DailyActivity& d) { return !(start <= d.date && d.date <= end); });
    return days;
}

}  // namespace

host::Outcome get_daily_activity(sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& progress,
                                 sqlite::SqliteAttemptRepository& attempts, std::string_view start_date,
                                 std::string_view end_date) {
    const fs::path dir = records_dir();
    if (auto cache = read_daily_activity_cache(dir); cache && *cache) {
        auto days = in_range(std::move((*cache)->days), start_date, end_date);
        if (!days.empty()) return host::JsonText::raw(compact_array(days));
    }
    DayTally tally;
    auto count = visit_activity_events([&](RecentActivityItem& item) { tally.add(item); });
    if (count && *count > 0) {
        (void)write_daily_activity_cache(dir, tally.days());
        if (auto cache = read_daily_activity_cache(dir); cache && *cache) {
            return host::JsonText::raw(compact_array(in_range(std::move((*cache)->days), start_date, end_date)));
        }
    }
    auto days = daily_activity_from_attempts(courses, progress, attempts);
    return host::JsonText::raw(
        compact_array(days ? in_range(std::move(*days), start_date, end_date) : std::vector<DailyActivity>{}));
}

// ----- Recent activity

namespace {

RecentActivityItem item_of_attempt(const repo::Attempt& attempt, const course_model::Course& course,
                                   const std::string& course_title) {
    RecentActivityItem item;
    item.id = "evt_" + attempt.id;
    item.kind = attempt.is_correct ? "attempt_correct" : "attempt_incorrect";
    item.course_id = attempt.course_id;
    item.course_title = course_title;
    item.module_id = attempt.module_id;
    item.stage_id = attempt.stage_id;
    auto module = std::find_if(course.modules.begin(), course.modules.end(),
                               [&](const auto& m) { return m.id == attempt.module_id; });
    if (module != course.modules.end()) {
        item.module_title = module->title;
        auto stage = std::find_if(module->stages.begin(), module->stages.end(),
                                  [&](const auto& s) { return s.id == attempt.stage_id; });
        if (stage != module->stages.end()) item.stage_title = stage->title;
    }
    item.question_id = attempt.question_id;
    item.is_correct = attempt.is_correct;
    item.timestamp = qv::time::stamp_from_stored(attempt.timestamp);
    item.time_spent_seconds = attempt.time_spent_seconds;
    return item;
}

}  // namespace

host::Outcome get_recent_activity(sqlite::SqliteRepository& courses, sqlite::SqliteAttemptRepository& attempts,
                                  std::uint32_t limit) {
    std::deque<RecentActivityItem> kept;
    auto read = visit_activity_events([&](RecentActivityItem& item) {
        if (item.kind == "study_time" || limit == 0) return;
        if (kept.size() == limit) kept.pop_front();
        kept.push_back(std::move(item));
    });
    if (read && !kept.empty()) {
        std::vector<RecentActivityItem> newest_first(std::make_move_iterator(kept.rbegin()),
                                                     std::make_move_iterator(kept.rend()));
        return host::JsonText::raw(compact_array(newest_first));
    }

    auto listed = courses.list_courses();
    if (!listed) return qv::fail(listed.error().to_string());
    std::vector<RecentActivityItem> items;
    for (const repo::CourseSummary& summary : *listed) {
        auto course = courses.get_course(summary.id);
        if (!course) return qv::fail(course.error().to_string());
        auto stored = attempts.list_by_course(summary.id);
        if (!stored) return qv::fail(stored.error().to_string());
        for (const repo::Attempt& attempt : *stored) items.push_back(item_of_attempt(attempt, *course, summary.title));
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const RecentActivityItem& a, const RecentActivityItem& b) { return a.timestamp > b.timestamp; });
    // The cache holds every derived day in full, not only the days of the items kept below.
    (void)rebuild_daily_activity_cache(records_dir(), items);
    if (items.size() > limit) items.resize(limit);
    return host::JsonText::raw(compact_array(items));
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
