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

// Courses with attempts at the question, newest attempt first.
constexpr const char* select_answered =
    "SELECT course_id FROM attempts WHERE question_id = ?1 AND course_id <> '' "
    "GROUP BY course_id ORDER BY MAX(timestamp) DESC";

SqlResult<bool> has_table(const Connection& conn, std::string_view name) {
    auto row = QV_TRY(query_first(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", {name},
                                  first_i64));
    return row.has_value();
}

SqlResult<std::vector<std::string>> rows_if(const Connection& conn, std::string_view table, const char* sql,
                                            std::string_view question_id) {
    if (!QV_TRY(has_table(conn, table))) return std::vector<std::string>{};
    return query_all(conn, sql, {question_id}, first_text);
}

}  // namespace

SqlResult<std::optional<std::string>> owning_course(const Connection& conn, std::string_view question_id) {
    const auto owners = QV_TRY(rows_if(conn, "courses", select_owners, question_id));
    if (owners.size() == 1) return std::optional<std::string>(owners.front());
    const auto answered = QV_TRY(rows_if(conn, "attempts", select_answered, question_id));
    if (owners.empty()) return answered.empty() ? std::nullopt : std::optional<std::string>(answered.front());
    for (const auto& course : answered)
        if (std::find(owners.begin(), owners.end(), course) != owners.end()) return std::optional<std::string>(course);
    return std::optional<std::string>(owners.front());
}

SqlStatus assign_unscoped_rows(const Connection& conn, ScopedTable table) {
    const bool book = table == ScopedTable::mistake_book;
    const auto questions = QV_TRY(query_all(
        conn,
        book ? "SELECT DISTINCT question_id FROM mistake_book WHERE course_id = ''"
             : "SELECT DISTINCT question_id FROM attempts WHERE course_id = ''",
        {}, first_text));
    for (const auto& question : questions) {
        const auto owner = QV_TRY(owning_course(conn, question));
        if (!owner) continue;
        if (book) {
            QV_CHECK(run(conn,
                         "DELETE FROM mistake_book WHERE course_id = '' AND question_id = ?2 AND EXISTS "
                         "(SELECT 1 FROM mistake_book WHERE course_id = ?1 AND question_id = ?2)",
                         {*owner, question}));
            QV_CHECK(run(conn, "UPDATE mistake_book SET course_id = ?1 WHERE course_id = '' AND question_id = ?2",
                         {*owner, question}));
        } else {
            QV_CHECK(run(conn, "UPDATE attempts SET course_id = ?1 WHERE course_id = '' AND question_id = ?2",
                         {*owner, question}));
        }
    }
    return {};
}

}  // namespace calivorn_course_manager::repository::sqlite
