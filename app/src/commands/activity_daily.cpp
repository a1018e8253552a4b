/*
 * Answers a date-range query with per-day totals of attempts, completed stages and time spent.
 * Cached days are used when at least one lies in the range; otherwise the activity log is tallied,
 * cached and read back, and the stored attempts are the last resort. DayTally folds items into one
 * record per day, and the rebuild function fills the same cache from items a caller already holds.
 * Days are compared as text, so the ranges depend on the form of the keys that day_key makes.
 */
#include "commands/activity.hpp"

#include "commands/activity_store.hpp"

#include "common/time/time.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include <algorithm>

namespace calivorn_self_teaching_lib::commands::activity {

namespace fs = std::filesystem;
namespace repo = calivorn_course_manager::repository;
using namespace store;

// ----- Daily figures

void DayTally::add(const RecentActivityItem& item) {
    std::string key = qv::time::day_key(item.timestamp);
    // When consecutive items share a day, last_ saves the map lookup. It points into by_day_,
    // whose elements must therefore stay in place while others are inserted.
    if (!last_ || last_->date != key) {
        auto it = by_day_.find(key);
        if (it == by_day_.end()) {
            it = by_day_.emplace(key, DailyActivity{key}).first;
        }
        last_ = &it->second;
    }
    // The day's record exists by now whatever the item's kind, so an imported course alone yields
    // a day of zeros.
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
        // A time carried by a stage_completed item is not added to the day.
        day.stages_completed += 1;
    } else if (item.kind == "study_time") {
        day.time_spent_seconds += seconds;
    }
}

// Copies the records in the map's order, which the cache file and the answers then keep.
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

// The cache ends up with the days of these items alone, so the caller must pass its full list, not
// a shortened one.
qv::Status<std::string> rebuild_daily_activity_cache(const fs::path& dir, const std::vector<RecentActivityItem>& items) {
    DayTally tally;
    for (const RecentActivityItem& item : items) tally.add(item);
    return write_daily_activity_cache(dir, tally.days());
}

// Counts attempts per day over the listed courses. One failed query discards the whole result, so
// partial totals are not returned. Stages completed stay 0, since an attempt does not add to them.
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

// Both end days are included. Text order equals date order for YYYY-MM-DD keys, and a start after
// the end leaves nothing.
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
        // An empty selection does not end the search: the log may hold days that this cache lacks.
        if (!days.empty()) return host::JsonText::raw(compact_array(days));
    }
    DayTally tally;
    auto count = visit_activity_events([&](RecentActivityItem& item) { tally.add(item); });
    if (count && *count > 0) {
        (void)write_daily_activity_cache(dir, tally.days());
        // Here, unlike above, an empty range is the final answer, because the cache was just
        // rebuilt from a log with events.
        if (auto cache = read_daily_activity_cache(dir); cache && *cache) {
            return host::JsonText::raw(compact_array(in_range(std::move((*cache)->days), start_date, end_date)));
        }
    }
    // A failed query turns into an empty array, so the caller gets no error from this command.
    auto days = daily_activity_from_attempts(courses, progress, attempts);
    return host::JsonText::raw(
        compact_array(days ? in_range(std::move(*days), start_date, end_date) : std::vector<DailyActivity>{}));
}

}  // namespace calivorn_self_teaching_lib::commands::activity
