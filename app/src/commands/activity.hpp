// The activity log (records/activity.jsonl) and the views built on it: study time, recent activity,
// daily figures with their cache, and the learning summary with its profile cache.
#pragma once

#include "host/host.hpp"

#include "common/result/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_manager::repository::sqlite {
class SqliteRepository;
class SqliteProgressRepository;
class SqliteAttemptRepository;
}  // namespace calivorn_course_manager::repository::sqlite

namespace calivorn_self_teaching_lib::commands::activity {

namespace sqlite = calivorn_course_manager::repository::sqlite;

inline constexpr std::string_view log_target = "calivorn_self_teaching_lib::commands::activity";

// One event of the log, and one item of the recent-activity list. Optional fields without a
// value are left out of its JSON form.
struct RecentActivityItem {
    std::string id;
    std::string kind;
    std::string course_id;
    std::string course_title;
    std::optional<std::string> module_id;
    std::optional<std::string> module_title;
    std::optional<std::string> stage_id;
    std::optional<std::string> stage_title;
    std::optional<std::string> question_id;
    std::optional<bool> is_correct;
    std::string timestamp;
    std::optional<std::uint32_t> time_spent_seconds;
    std::optional<std::string> session_id;

    // The compact JSON form, fields in table order.
    std::string to_json() const;
    void append_json(std::string& out) const;
    // One log line: exactly one object, whitespace around it allowed.
    static std::optional<RecentActivityItem> from_line(std::string_view line);
    bool operator==(const RecentActivityItem&) const = default;
};

// "evt_" and a new random version 4 UUID (lower-case, hyphenated).
std::string new_event_id();

// ~/.quorvel/records (computes the path only).
std::filesystem::path records_dir();
// Creates the folder and its parents: "Failed to create records dir: <error>".
qv::Status<std::string> ensure_records_dir(const std::filesystem::path& dir);

// Appends one record and removes the derived caches. Never fails the caller: failures end in a
// warning. Appends in this process are serialised, and each record with its line feed is one
// write to the end of the file, so records never share a line.
void log_activity_event(const RecentActivityItem& item);

// Reads the log in file order, calling `visit` for each valid record (invalid lines are skipped).
// Returns the number of valid records, or "Failed to open activity.jsonl: <error>" /
// "Failed to read line: <error>" (a line that is not UTF-8 ends the read). A missing log is empty.
qv::Result<std::uint64_t, std::string> visit_activity_events(const std::function<void(RecentActivityItem&)>& visit);
// All valid records, in file order.
qv::Result<std::vector<RecentActivityItem>, std::string> read_activity_events();

// ----- Daily figures

struct DailyActivity {
    std::string date;
    std::uint32_t question_attempts = 0;
    std::uint32_t correct_attempts = 0;
    std::uint32_t stages_completed = 0;
    std::uint32_t time_spent_seconds = 0;
    bool operator==(const DailyActivity&) const = default;
};

struct DailyActivityCache {
    std::string generated_at;
    std::vector<DailyActivity> days;
};

// Per-day sums of activity records, ascending by day key.
class DayTally {
public:
    void add(const RecentActivityItem& item);
    std::vector<DailyActivity> days() const;

private:
    std::map<std::string, DailyActivity, std::less<>> by_day_;
    DailyActivity* last_ = nullptr;
};

// No cache (nothing), the cache, or "Failed to read daily_activity.json: ..." / "Failed to parse ...".
qv::Result<std::optional<DailyActivityCache>, std::string> read_daily_activity_cache(const std::filesystem::path& dir);
// Writes daily_activity.json from the records' per-day sums.
qv::Status<std::string> rebuild_daily_activity_cache(const std::filesystem::path& dir,
                                                     const std::vector<RecentActivityItem>& items);
qv::Status<std::string> write_daily_activity_cache(const std::filesystem::path& dir,
                                                   const std::vector<DailyActivity>& days);
// Per-day sums of every stored attempt, or the repository error's text.
qv::Result<std::vector<DailyActivity>, std::string> daily_activity_from_attempts(sqlite::SqliteRepository& courses,
                                                                                 sqlite::SqliteProgressRepository& progress,
                                                                                 sqlite::SqliteAttemptRepository& attempts);

// ----- Learning summary

struct LearningProfileCache {
    std::uint32_t current_streak_days = 0;
    std::uint32_t longest_streak_days = 0;
    std::uint32_t total_attempts = 0;
    std::uint32_t total_correct = 0;
    std::uint32_t total_stages_completed = 0;
    std::uint32_t total_time_spent_seconds = 0;
    std::string updated_at;
    std::optional<std::uint32_t> legacy_baseline_seconds;
};

qv::Result<std::optional<LearningProfileCache>, std::string> read_learning_profile(const std::filesystem::path& dir);
qv::Status<std::string> write_learning_profile(const std::filesystem::path& dir, const LearningProfileCache& profile);

struct Streaks {
    std::uint32_t current = 0;
    std::uint32_t longest = 0;
    bool operator==(const Streaks&) const = default;
};
// Streaks over distinct day keys; "today" is the given day number.
Streaks compute_streaks(const std::vector<std::string>& days, std::int64_t today);

// ----- Commands

// Books up to 60 seconds of study as a "study_time" event and emits "activity-updated".
host::Outcome record_study_time(host::Host& host, sqlite::SqliteRepository& courses, const std::string& course_id,
                                const std::optional<std::string>& stage_id, const std::string& session_id,
                                std::uint32_t time_spent_seconds);
// Newest first, at most `limit`; from the log, else derived from the stored attempts.
host::Outcome get_recent_activity(sqlite::SqliteRepository& courses, sqlite::SqliteAttemptRepository& attempts,
                                  std::uint32_t limit);
// Per-day figures between two day keys (inclusive, compared as text); never fails.
host::Outcome get_daily_activity(sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& progress,
                                 sqlite::SqliteAttemptRepository& attempts, std::string_view start_date,
                                 std::string_view end_date);
// Streaks and totals; served from a profile written today, else computed and written. Never fails.
host::Outcome get_learning_activity_summary(sqlite::SqliteRepository& courses,
                                            sqlite::SqliteProgressRepository& progress,
                                            sqlite::SqliteAttemptRepository& attempts);

}  // namespace calivorn_self_teaching_lib::commands::activity
