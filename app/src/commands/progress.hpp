// Course progress: reading the progress record, completing stages, the next open stage, and the
// per-course progress summary.
#pragma once

#include "host/host.hpp"

#include "quorvel_core/course_model/course.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_manager::repository::sqlite {
class SqliteRepository;
class SqliteProgressRepository;
}  // namespace calivorn_course_manager::repository::sqlite

namespace calivorn_self_teaching_lib::commands::progress {

namespace sqlite = calivorn_course_manager::repository::sqlite;

// The first stage, in manifest order, whose id is not in `completed`.
std::optional<course_model::Stage> find_next_stage(const std::vector<course_model::Module>& modules,
                                                   const std::vector<std::string>& completed);

host::Outcome get_progress(sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& progress,
                           std::string_view course_id);
host::Outcome update_progress(sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& progress,
                              std::string_view course_id, std::string_view stage_id);
host::Outcome get_next_stage(sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& progress,
                             std::string_view course_id);
host::Outcome get_course_progress_summary(sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& progress);

}  // namespace calivorn_self_teaching_lib::commands::progress
