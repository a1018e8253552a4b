#include "quorvel_core/calivorn-course-manager/repository/sqlite/question_owner.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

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

// Courses with attempts at the question, newest attempt first.
constexpr const char* select_answered =
    "SELECT course_id FROM attempts WHERE question_id = ?1 AND course_id <> '' "
    "GROUP BY course_id ORDER BY MAX(timestamp) DESC";

// The statements over one table's rows without a course.
struct UnscopedSql {
    const char* table;  // also its key in unscoped_rows_checked
    const char* rows;   // their number and newest rowid: changes when such a row comes or goes
    const char* questions;
    // The courses with attempts at their questions, newest attempt first for each question.
    const char* answered;
    const char* assign;
};

#define QV_UNSCOPED_SQL(table)                                                                                      \
    UnscopedSql {                                                                                                   \
        table, "SELECT COUNT(*), COALESCE(MAX(rowid), 0) FROM " table " WHERE course_id = ''",                      \
            "SELECT DISTINCT question_id FROM " table " WHERE course_id = ''",                                      \
            "SELECT question_id, course_id FROM attempts WHERE course_id <> '' AND question_id IN (SELECT "         \
            "question_id FROM " table " WHERE course_id = '') GROUP BY question_id, course_id "                     \
            "ORDER BY question_id, MAX(timestamp) DESC",                                                            \
            "UPDATE " table " SET course_id = ?1 WHERE course_id = '' AND question_id = ?2"                         \
    }

constexpr UnscopedSql unscoped_attempts = QV_UNSCOPED_SQL("attempts");
constexpr UnscopedSql unscoped_mistakes = QV_UNSCOPED_SQL("mistake_book");

#undef QV_UNSCOPED_SQL

// The course's own entry for the question (?1, ?2) takes in the entry without a course: the older
// creation time and the later update time (millisecond texts: a shorter text is an earlier time), both
// review counts (within what a count can hold), both notes, and its own schedule else the other's.
constexpr const char* merge_entry =
    "UPDATE mistake_book AS c SET review_count = min(c.review_count + u.review_count, 4294967295), "
    "notes = CASE WHEN u.notes IS NULL OR u.notes = '' OR u.notes = c.notes THEN c.notes "
    "WHEN c.notes IS NULL OR c.notes = '' THEN u.notes ELSE u.notes || char(10) || c.notes END, "
    "created_at = CASE WHEN length(u.created_at) < length(c.created_at) OR (length(u.created_at) = "
    "length(c.created_at) AND u.created_at < c.created_at) THEN u.created_at ELSE c.created_at END, "
    "updated_at = CASE WHEN length(u.updated_at) > length(c.updated_at) OR (length(u.updated_at) = "
    "length(c.updated_at) AND u.updated_at > c.updated_at) THEN u.updated_at ELSE c.updated_at END, "
    "scheduled_review_at = coalesce(c.scheduled_review_at, u.scheduled_review_at) "
    "FROM mistake_book AS u WHERE c.course_id = ?1 AND c.question_id = ?2 AND u.course_id = '' AND u.question_id = ?2";
constexpr const char* drop_merged_entry =
    "DELETE FROM mistake_book WHERE course_id = '' AND question_id = ?2 AND EXISTS "
    "(SELECT 1 FROM mistake_book WHERE course_id = ?1 AND question_id = ?2)";

constexpr const char* create_checked =
    "CREATE TABLE IF NOT EXISTS unscoped_rows_checked (table_name TEXT PRIMARY KEY, tried TEXT NOT NULL)";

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

// `owners` newest import first, `answered` newest attempt first.
std::optional<std::string> choose_owner(const std::vector<std::string>& owners,
                                        const std::vector<std::string>& answered) {
    if (owners.size() == 1) return owners.front();
    if (owners.empty()) return answered.empty() ? std::nullopt : std::optional<std::string>(answered.front());
    for (const auto& course : answered)
        if (std::find(owners.begin(), owners.end(), course) != owners.end()) return course;
    return owners.front();
}

void add_once(std::vector<std::string>& list, std::string course) {
    if (std::find(list.begin(), list.end(), course) == list.end()) list.push_back(std::move(course));
}

// What a try at the table's rows saw: the rows without a course, and each stored course with its import
// time. The same text at the next start means that nothing could turn out otherwise.
SqlResult<std::string> what_is_tried(const Connection& conn, const UnscopedSql& sql) {
    std::string tried = QV_TRY(query_one(conn, sql.rows, {}, [](const Statement& s) -> SqlResult<std::string> {
        return std::to_string(QV_TRY(s.i64(0))) + ":" + std::to_string(QV_TRY(s.i64(1)));
    }));
    if (!QV_TRY(has_table(conn, "courses"))) return tried;
    Statement courses = QV_TRY(Statement::prepare(conn, "SELECT id, imported_at FROM courses ORDER BY id"));
    while (QV_TRY(courses.step())) {
        tried += '\x1e';
        tried += QV_TRY(courses.text(0));
        tried += '\x1f';
        tried += QV_TRY(courses.text(1));
    }
    return tried;
}

struct Candidates {
    std::vector<std::string> owners;    // newest import first
    std::vector<std::string> answered;  // newest attempt first
};

// The unscoped questions of the table, each with the courses that hold it and those that answered it.
SqlResult<std::unordered_map<std::string, Candidates>> candidates_of(const Connection& conn, const UnscopedSql& sql) {
    std::unordered_map<std::string, Candidates> questions;
    for (auto& question : QV_TRY(query_all(conn, sql.questions, {}, first_text))) questions[std::move(question)];
    if (QV_TRY(has_table(conn, "courses"))) {
        Statement held = QV_TRY(Statement::prepare(conn, select_held_questions));
        while (QV_TRY(held.step())) {
            auto it = questions.find(QV_TRY(held.text(1)));
            if (it != questions.end()) add_once(it->second.owners, QV_TRY(held.text(0)));
        }
    }
    if (QV_TRY(has_table(conn, "attempts"))) {
        Statement answered = QV_TRY(Statement::prepare(conn, sql.answered));
        while (QV_TRY(answered.step())) {
            auto it = questions.find(QV_TRY(answered.text(0)));
            if (it != questions.end()) add_once(it->second.answered, QV_TRY(answered.text(1)));
        }
    }
    return questions;
}

SqlStatus assign_in_transaction(const Connection& conn, ScopedTable table, const UnscopedSql& sql) {
    const std::string tried = QV_TRY(what_is_tried(conn, sql));
    const bool checked = QV_TRY(has_table(conn, "unscoped_rows_checked"));
    if (checked) {
        auto last = QV_TRY(query_first(conn, "SELECT tried FROM unscoped_rows_checked WHERE table_name = ?1",
                                       {sql.table}, first_text));
        if (last == tried) return {};
    }
    const auto questions = QV_TRY(candidates_of(conn, sql));
    Statement assign = QV_TRY(Statement::prepare(conn, sql.assign));
    std::optional<Statement> merge, drop;
    if (table == ScopedTable::mistake_book) {
        merge.emplace(QV_TRY(Statement::prepare(conn, merge_entry)));
        drop.emplace(QV_TRY(Statement::prepare(conn, drop_merged_entry)));
    }
    std::size_t left = 0;
    for (const auto& [question, candidates] : questions) {
        const auto owner = choose_owner(candidates.owners, candidates.answered);
        if (!owner || owner->empty()) {
            ++left;
            continue;
        }
        if (merge) {
            QV_CHECK(merge->run_again({*owner, question}));
            QV_CHECK(drop->run_again({*owner, question}));
        }
        QV_CHECK(assign.run_again({*owner, question}));
    }
    if (left > 0) {
        // What is left is tried again once something it depends on has changed.
        const std::string now_tried = QV_TRY(what_is_tried(conn, sql));
        QV_CHECK(conn.execute_batch(create_checked));
        return run(conn, "INSERT OR REPLACE INTO unscoped_rows_checked (table_name, tried) VALUES (?1, ?2)",
                   {sql.table, now_tried});
    }
    if (checked) return run(conn, "DELETE FROM unscoped_rows_checked WHERE table_name = ?1", {sql.table});
    return {};
}

}  // namespace

SqlResult<std::optional<std::string>> owning_course(const Connection& conn, std::string_view question_id) {
    const auto owners = QV_TRY(rows_if(conn, "courses", select_owners, question_id));
    const auto answered = owners.size() == 1 ? std::vector<std::string>{}
                                             : QV_TRY(rows_if(conn, "attempts", select_answered, question_id));
    return choose_owner(owners, answered);
}

SqlStatus assign_unscoped_rows(const Connection& conn, ScopedTable table) {
    const UnscopedSql& sql = table == ScopedTable::attempts ? unscoped_attempts : unscoped_mistakes;
    if (QV_TRY(query_one(conn, sql.rows, {}, first_i64)) == 0) {
        // Nothing to assign: what an earlier try left is gone.
        if (QV_TRY(has_table(conn, "unscoped_rows_checked")))
            return run(conn, "DELETE FROM unscoped_rows_checked WHERE table_name = ?1", {sql.table});
        return {};
    }
    QV_CHECK(conn.execute_batch("BEGIN IMMEDIATE"));
    if (auto done = assign_in_transaction(conn, table, sql); !done) {
        (void)conn.execute_batch("ROLLBACK");
        return done;
    }
    return conn.execute_batch("COMMIT");
}

}  // namespace calivorn_course_manager::repository::sqlite
