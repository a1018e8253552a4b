#include "commands/progress.hpp"

#include "commands/activity.hpp"
#include "common/json/record.hpp"
#include "common/time/time.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include <algorithm>
#include <set>

namespace calivorn_self_teaching_lib::commands::progress {

namespace {

struct CourseProgressSummary {
    std::string course_id;
    std::string title;
    std::string description;
    std::uint32_t total_stages = 0;
    std::uint32_t completed_stages = 0;
    std::uint32_t total_modules = 0;
    std::uint32_t completed_modules = 0;
    std::optional<std::string> current_module_id;
    std::optional<std::string> current_stage_id;
    std::optional<std::string> last_accessed_at;
    std::optional<std::string> created_at;
    std::optional<std::string> author;
    std::string imported_at;
};

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::progress

namespace summary_ns = calivorn_self_teaching_lib::commands::progress;

template <>
struct qv::json::RecordTraits<summary_ns::CourseProgressSummary> {
    using R = summary_ns::CourseProgressSummary;
    static constexpr std::string_view expecting = "struct CourseProgressSummary";
    static constexpr auto fields = field_list(
        required("courseId", &R::course_id), required("title", &R::title), required("description", &R::description),
        required("totalStages", &R::total_stages), required("completedStages", &R::completed_stages),
        required("totalModules", &R::total_modules), required("completedModules", &R::completed_modules),
        omitted_when_empty("currentModuleId", &R::current_module_id),
        omitted_when_empty("currentStageId", &R::current_stage_id),
        omitted_when_empty("lastAccessedAt", &R::last_accessed_at), omitted_when_empty("createdAt", &R::created_at),
        omitted_when_empty("author", &R::author), required("importedAt", &R::imported_at));
};

namespace calivorn_self_teaching_lib::commands::progress {

namespace {

std::uint32_t stage_total(const course_model::Course& course) {
    std::uint32_t total = 0;
    for (const auto& module : course.modules) total += static_cast<std::uint32_t>(module.stages.size());
    return total;
}

bool contains(const std::vector<std::string>& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

host::Outcome progress_json(const calivorn_course_manager::repository::CourseProgress& record) {
    return host::JsonText::raw(record.write_json());
}

// The course and its progress record, created when missing.
qv::Result<std::pair<course_model::Course, calivorn_course_manager::repository::CourseProgress>, std::string>
course_and_progress(sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& progress,
                    std::string_view course_id) {
    auto course = courses.get_course(course_id);
    if (!course) return qv::fail(course.error().to_string());
    auto record = progress.get_or_create(course_id, stage_total(*course));
    if (!record) return qv::fail(record.error().to_string());
    return std::make_pair(std::move(*course), std::move(*record));
}

}  // namespace

std::optional<course_model::Stage> find_next_stage(const std::vector<course_model::Module>& modules,
                                                   const std::vector<std::string>& completed) {
    for (const auto& module : modules)
        for (const auto& stage : module.stages)
            if (!contains(completed, stage.id)) return stage;
    return std::nullopt;
}

host::Outcome get_progress(sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& progress,
                           std::string_view course_id) {
    auto both = QV_TRY(course_and_progress(courses, progress, course_id));
    return progress_json(both.second);
}

host::Outcome get_next_stage(sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& progress,
                             std::string_view course_id) {
    auto both = QV_TRY(course_and_progress(courses, progress, course_id));
    auto next = find_next_stage(both.first.modules, both.second.completed_stages);
    if (!next) return host::json_null();
    std::string out;
    auto written = next->write_json(out);
    if (!written) return qv::fail(written.error().message);
    return host::JsonText::raw(std::move(out));
}

host::Outcome update_progress(sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& progress,
                              std::string_view course_id, std::string_view stage_id) {
    auto course = courses.get_course(course_id);
    if (!course) return qv::fail(course.error().to_string());
    auto record = progress.add_completed_stage(course_id, stage_id);
    if (!record) return qv::fail(record.error().to_string());

    activity::RecentActivityItem event;
    event.id = activity::new_event_id();
    event.kind = "stage_completed";
    event.course_id = std::string(course_id);
    event.course_title = course->title;
    event.stage_id = std::string(stage_id);
    for (const auto& module : course->modules) {
        auto stage = std::find_if(module.stages.begin(), module.stages.end(),
                                  [&](const course_model::Stage& s) { return s.id == stage_id; });
        if (stage == module.stages.end()) continue;
        event.module_id = module.id;
        event.module_title = module.title;
        event.stage_title = stage->title;
        break;
    }
    event.timestamp = qv::time::utc_timestamp_now();
    activity::log_activity_event(event);

    auto next = find_next_stage(course->modules, record->completed_stages);
    if (!next) return progress_json(*record);
    for (const auto& module : course->modules) {
        if (std::none_of(module.stages.begin(), module.stages.end(),
                         [&](const course_model::Stage& s) { return s.id == next->id; }))
            continue;
        auto moved = progress.set_current_position(course_id, module.id, next->id);
        if (!moved) return qv::fail(moved.error().to_string());
        break;
    }
    auto again = progress.get(course_id);
    if (!again) return qv::fail(again.error().to_string());
    return progress_json(*again ? **again : *record);
}

host::Outcome get_course_progress_summary(sqlite::SqliteRepository& courses,
                                          sqlite::SqliteProgressRepository& progress) {
    auto rows = courses.list_courses();
    if (!rows) return qv::fail(rows.error().to_string());
    std::vector<CourseProgressSummary> out;
    out.reserve(rows->size());
    for (const auto& row : *rows) {
        auto course = courses.get_course(row.id);
        if (!course) return qv::fail(course.error().to_string());
        CourseProgressSummary s;
        s.course_id = row.id;
        s.title = row.title;
        s.description = row.description;
        s.imported_at = row.imported_at;
        s.created_at = row.created_at;
        s.author = row.author;
        s.total_modules = static_cast<std::uint32_t>(course->modules.size());
        s.total_stages = stage_total(*course);
        auto record = progress.get(row.id);
        if (record && *record) {
            const auto& p = **record;
            s.completed_stages = p.stats.completed_stages;
            std::set<std::string> done;
            for (const auto& module : course->modules) {
                if (std::all_of(module.stages.begin(), module.stages.end(),
                                [&](const course_model::Stage& st) { return contains(p.completed_stages, st.id); }))
                    done.insert(module.id);
            }
            s.completed_modules = static_cast<std::uint32_t>(done.size());
            s.current_module_id = p.current_module_id;
            s.current_stage_id = p.current_stage_id;
            s.last_accessed_at = p.last_accessed_at;
        }
        out.push_back(std::move(s));
    }
    std::string text = "[";
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i) text += ',';
        text += qv::json::to_text_of(out[i]);
    }
    text += ']';
    return host::JsonText::raw(std::move(text));
}

}  // namespace calivorn_self_teaching_lib::commands::progress
