#include "quorvel_core/calivorn-course-manager/repository/sqlite/question_owner.hpp"

#include <algorithm>

namespace calivorn_course_manager::repository::sqlite {

namespace {

// Courses whose stored manifest holds the question at modules[].stages[].questions[], newest import
// first. Manifests that are not JSON, and members of the wrong kind, hold nothing.
constexpr const char* select_owners =
    "SELECT c.id FROM courses c WHERE json_valid(c.manifest_json) AND EXISTS (SELECT 1 FROM "
    "json_each(c.manifest_json, '$.modules') m, json_each(m.value, '$.stages') s, json_each(s.value, '$.questions') q "
    "WHERE m.type = 'object' AND s.type = 'object' AND q.type = 'object' AND json_extract(q.value, '$.id') = ?1) "
    "ORDER BY c.imported_at DESC";

// Every question id of every stored manifest with its course, newest import first, by the same reading.
constexpr const char* select_held_questions =
    "SELECT c.id, json_extract(q.value, '$.id') FROM courses c, json_each(c.manifest_json, '$.modules') m, "
    "json_each(m.value, '$.stages') s, json_each(s.value, '$.questions') q WHERE json_valid(c.manifest_json) AND "
    "m.type = 'object' AND s.type = 'object' AND q.type = 'object' AND json_type(q.value, '$.id') = 'text' "
    "ORDER BY c.imported_at DESC, c.id";

// Courses with attempts at the question, newest attempt first (by id among equal times).
constexpr const char* select_answered =
    "SELECT course_id FROM attempts WHERE question_id = ?1 AND course_id <> '' "
    "GROUP BY course_id ORDER BY MAX(timestamp) DESC, course_id";

SqlResult<std::vector<std::string>> rows_if(const Connection& conn, std::string_view table, const char* sql,
                                            std::string_view question_id) {
    if (!QV_TRY(has_table(conn, table))) return std::vector<std::string>{};
    return query_all(conn, sql, {question_id}, first_text);
}

}  // namespace

SqlResult<bool> has_table(const Connection& conn, std::string_view name) {
    auto row = QV_TRY(query_first(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", {name},
                                  first_i64));
    return row.has_value();
}

SqlResult<Statement> held_questions(const Connection& conn) {
    return Statement::prepare(conn, select_held_questions);
}

SqlResult<std::vector<std::string>> courses_answering(const Connection& conn, std::string_view question_id) {
    return rows_if(conn, "attempts", select_answered, question_id);
}

// `owners` newest import first, `answered` newest attempt first.
std::optional<std::string> choose_owner(const std::vector<std::string>& owners,
                                        const std::vector<std::string>& answered) {
    if (owners.size() == 1) return owners.front();
    if (owners.empty()) return answered.empty() ? std::nullopt : std::optional<std::string>(answered.front());
    for (const auto& course : answered)
        if (std::find(owners.begin(), owners.end(), course) != owners.end()) return course;
    return owners.front();
}

SqlResult<std::optional<std::string>> owning_course(const Connection& conn, std::string_view question_id) {
    const auto owners = QV_TRY(rows_if(conn, "courses", select_owners, question_id));
    const auto answered =
        owners.size() == 1 ? std::vector<std::string>{} : QV_TRY(courses_answering(conn, question_id));
    return choose_owner(owners, answered);
}

}  // namespace calivorn_course_manager::repository::sqlite
