/*
 * Lists the latest activity, newest first, up to a limit. The log is the first source, with study
 * time filtered out; if it cannot be read or leaves nothing, items are built from the stored
 * attempts of the listed courses. That second path also rebuilds the daily cache from the full set
 * of items before cutting the list, whereas the log path writes nothing.
 */
#include "commands/activity.hpp"

#include "commands/activity_store.hpp"

#include "common/time/time.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"

#include <algorithm>
#include <deque>

namespace calivorn_self_teaching_lib::commands::activity {

namespace repo = calivorn_course_manager::repository;
using namespace store;

// ----- Recent activity

namespace {

// Shapes a stored attempt like a logged event. The ids are copied as stored, even if the course no
// longer has such a module or stage.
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
    // Titles stay unset when their id is not found; the stage is searched inside its module, so an
    // unknown module leaves both out.
    if (module != course.modules.end()) {
        item.module_title = module->title;
        auto stage = std::find_if(module->stages.begin(), module->stages.end(),
                                  [&](const auto& s) { return s.id == attempt.stage_id; });
        if (stage != module->stages.end()) item.stage_title = stage->title;
    }
    item.question_id = attempt.question_id;
    item.is_correct = attempt.is_correct;
    // Turns the stored time into the log's form: "1741338303123" becomes "2025-03-07T09:05:03Z",
    // so the milliseconds are lost.
    item.timestamp = qv::time::stamp_from_stored(attempt.timestamp);
    item.time_spent_seconds = attempt.time_spent_seconds;
    return item;
}

}  // namespace

host::Outcome get_recent_activity(sqlite::SqliteRepository& courses, sqlite::SqliteAttemptRepository& attempts,
                                  std::uint32_t limit) {
    // A sliding window: with limit 5 and 30 items, the last 5 remain, without holding the whole
    // log in memory.
    std::deque<RecentActivityItem> kept;
    auto read = visit_activity_events([&](RecentActivityItem& item) {
        // A limit of 0 has to leave here, since the size test below would otherwise match and pop
        // from an empty deque.
        if (item.kind == "study_time" || limit == 0) return;
        if (kept.size() == limit) kept.pop_front();
        kept.push_back(std::move(item));
    });
    if (read && !kept.empty()) {
        // The order is the log's, reversed; timestamps are not compared.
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
    // Stamps of one fixed form sort by time as text. The sort is stable, so items of the same
    // second keep the order of courses and attempts.
    std::stable_sort(items.begin(), items.end(),
                     [](const RecentActivityItem& a, const RecentActivityItem& b) { return a.timestamp > b.timestamp; });
    // The cache holds every derived day in full, not only the days of the items kept below.
    (void)rebuild_daily_activity_cache(records_dir(), items);
    if (items.size() > limit) items.resize(limit);
    return host::JsonText::raw(compact_array(items));
}

}  // namespace calivorn_self_teaching_lib::commands::activity
