/*
 * Builds the learning summary: streaks, attempt counts and total time. A cached profile is served
 * if it was written today and carries a baseline; otherwise the figures come from the activity
 * log, or from the stored attempts when the log has no events or cannot be read. Both sources fill
 * the same Figures record, whose set of days feeds compute_streaks. The finished profile is
 * written back before the answer, and a failed write does not change that answer.
 */
#include "commands/activity.hpp"

#include "commands/activity_store.hpp"

#include "common/time/time.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include <algorithm>
#include <set>

namespace calivorn_self_teaching_lib::commands::activity {

namespace fs = std::filesystem;
using namespace store;

// ----- Learning summary

qv::Result<std::optional<LearningProfileCache>, std::string> read_learning_profile(const fs::path& dir) {
    return read_cache<LearningProfileCache>(dir, profile_name);
}

qv::Status<std::string> write_learning_profile(const fs::path& dir, const LearningProfileCache& profile) {
    return write_cache(dir, profile_name, pretty(profile));
}

// Expects distinct dates, as a repeated one would break a run; the input may be unsorted. Dates
// 2024-02-28 and 2024-02-29 with today at 2024-03-01 give current 0 and longest 2, because a
// current streak has to include today.
Streaks compute_streaks(const std::vector<std::string>& days, std::int64_t today) {
    if (days.empty()) return {};
    std::vector<std::string> sorted = days;
    std::sort(sorted.begin(), sorted.end());
    // The binary search depends on the sort above.
    auto has = [&](const std::string& d) { return std::binary_search(sorted.begin(), sorted.end(), d); };

    Streaks s;
    std::string day = qv::time::date_from_day_number(today);
    if (has(day)) {
        s.current = 1;
        // Walks back one day at a time until a date is missing.
        for (day = qv::time::shift_date(day, -1); has(day); day = qv::time::shift_date(day, -1)) ++s.current;
    }
    // The first date is a run of 1 by itself, so a single day gives longest 1.
    std::uint32_t run = 1;
    for (std::size_t k = 1; k < sorted.size(); ++k) {
        if (qv::time::shift_date(sorted[k - 1], 1) == sorted[k]) {
            ++run;
        } else {
            s.longest = std::max(s.longest, run);
            run = 1;
        }
    }
    // The last run has no gap after it to record it, so it is compared here.
    s.longest = std::max(s.longest, run);
    return s;
}

namespace {

// Unsigned addition wraps, so a sum below one operand means overflow: 4294967295 + 1 gives 0,
// which is less, and the result is held at 4294967295.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    std::uint32_t sum = a + b;
    return sum < a ? UINT32_MAX : sum;
}

// The figures of a profile; the baseline tells where they came from.
struct Figures {
    LearningProfileCache profile;
    // A set, so that many events on one day count once for the streaks.
    std::set<std::string> days;
};

std::optional<Figures> figures_from_log() {
    Figures f;
    std::uint32_t study = 0, attempt_seconds = 0;
    LearningProfileCache& p = f.profile;
    auto count = visit_activity_events([&](RecentActivityItem& item) {
        const bool attempt = item.kind == "attempt_correct" || item.kind == "attempt_incorrect";
        // This stands before the length check on purpose of the totals: an attempt stamped
        // "2025-01" adds its seconds but neither an attempt nor a day.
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
    // A failed read and an empty log both return no value, which sends the caller to the stored
    // attempts.
    if (!count || *count == 0) return std::nullopt;
    p.total_time_spent_seconds = saturating_add(attempt_seconds, study);
    // The attempts' share of the total: attempts of 40 and 5 seconds with 30 of study time give a
    // total of 75 and a baseline of 45.
    p.legacy_baseline_seconds = attempt_seconds;
    return f;
}

Figures figures_from_attempts(sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& progress,
                              sqlite::SqliteAttemptRepository& attempts) {
    Figures f;
    LearningProfileCache& p = f.profile;
    auto days = daily_activity_from_attempts(courses, progress, attempts);
    // If the attempts cannot be listed, the figures stay at zero and the summary is still
    // answered.
    if (days) {
        for (const DailyActivity& d : *days) {
            f.days.insert(d.date);
            p.total_attempts += d.question_attempts;
            p.total_correct += d.correct_attempts;
            p.total_stages_completed += d.stages_completed;
            p.total_time_spent_seconds += d.time_spent_seconds;
        }
    }
    // Zero is a value, unlike an unset baseline, so this profile can be served from the cache
    // later today.
    p.legacy_baseline_seconds = 0;
    return f;
}

// Leaves out the update time and the baseline, which matter to the cache and not to the answer.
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
        // The first test asks whether a baseline is present, not whether it is nonzero.
        if (p.legacy_baseline_seconds && qv::time::day_key(p.updated_at) == qv::time::date_from_day_number(today)) {
            return host::JsonText::raw(summary_json(p));
        }
    }
    std::optional<Figures> figures = figures_from_log();
    if (!figures) figures = figures_from_attempts(courses, progress, attempts);
    LearningProfileCache& p = figures->profile;
    // Copying from the set gives compute_streaks the distinct dates it needs.
    Streaks streaks = compute_streaks(std::vector<std::string>(figures->days.begin(), figures->days.end()), today);
    p.current_streak_days = streaks.current;
    p.longest_streak_days = streaks.longest;
    p.updated_at = qv::time::utc_timestamp_now();
    (void)write_learning_profile(dir, p);
    return host::JsonText::raw(summary_json(p));
}

}  // namespace calivorn_self_teaching_lib::commands::activity
