/*
 * Stores wrongly answered questions, one entry for each pair of course and question, and brings
 * older tables to that shape when a repository opens. The steps of opening build on each other:
 * the table must exist, then have `course_id`, then be rebuilt if questions are still unique on
 * their own, and only then get its status index. After that the connection sits behind a lock,
 * under which the statements here run. An entry moves between states through its `status`:
 * resolving keeps the row, and a later upsert can make it active again.
 */
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"

#include "quorvel_core/calivorn-course-manager/millis_text.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/statement.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/unscoped_rows.hpp"

namespace calivorn_course_manager::repository::sqlite {

namespace {

// One entry per course and question: two courses may use the same question id.
#define QV_MISTAKE_BOOK_TABLE(name)                \
    "CREATE TABLE " name " (\n"                    \
    "    id TEXT PRIMARY KEY,\n"                   \
    "    course_id TEXT NOT NULL DEFAULT '',\n"    \
    "    question_id TEXT NOT NULL,\n"             \
    "    question_snapshot_json TEXT NOT NULL,\n"  \
    "    status TEXT NOT NULL DEFAULT 'active',\n" \
    "    review_count INTEGER NOT NULL DEFAULT 0,\n" \
    "    scheduled_review_at TEXT,\n"              \
    "    notes TEXT,\n"                            \
    "    created_at TEXT NOT NULL,\n"              \
    "    updated_at TEXT NOT NULL,\n"              \
    "    UNIQUE (course_id, question_id)\n"        \
    ")"

// The macro's argument lands right after CREATE TABLE, so this text begins "CREATE TABLE IF NOT
// EXISTS mistake_book (". The rebuild uses the same macro, which keeps new and rebuilt tables
// alike.
constexpr const char* create_mistake_book = QV_MISTAKE_BOOK_TABLE("IF NOT EXISTS mistake_book");

// Tables of older versions held one entry per question (`question_id` unique on its own). They are
// rebuilt in one transaction: a new table, the rows copied in their order, the old table dropped.
constexpr const char* rebuild_scoped =
    "BEGIN IMMEDIATE;\n"
    "DROP TABLE IF EXISTS mistake_book_scoped;\n" QV_MISTAKE_BOOK_TABLE("mistake_book_scoped") ";\n"
    "INSERT INTO mistake_book_scoped (id, course_id, question_id, question_snapshot_json, status, review_count, "
    "scheduled_review_at, notes, created_at, updated_at) SELECT id, course_id, question_id, question_snapshot_json, "
    "status, review_count, scheduled_review_at, notes, created_at, updated_at FROM mistake_book ORDER BY rowid;\n"
    "DROP TABLE mistake_book;\n"
    "ALTER TABLE mistake_book_scoped RENAME TO mistake_book;\n"
    "COMMIT;";

#undef QV_MISTAKE_BOOK_TABLE

// A unique index on `question_id` alone.
constexpr const char* select_question_unique =
    "SELECT 1 FROM pragma_index_list('mistake_book') l WHERE l.\"unique\" = 1 AND "
    "(SELECT COUNT(*) FROM pragma_index_info(l.name)) = 1 AND "
    "(SELECT name FROM pragma_index_info(l.name)) = 'question_id'";

// Run after the rebuild, because dropping the old table drops its indexes too.
constexpr const char* create_status_index = "CREATE INDEX IF NOT EXISTS idx_mb_status ON mistake_book(status);";

// Older tables lack `course_id`; on every other table this fails and the failure is dropped.
constexpr const char* add_course_id = "ALTER TABLE mistake_book ADD COLUMN course_id TEXT NOT NULL DEFAULT ''";

// A repeated wrong answer reopens the course's entry for the question with a fresh snapshot and keeps what
// the learner built up (review count, schedule, notes, creation time). An entry that only shares the id is
// replaced whole.
constexpr const char* upsert_entry =
    "INSERT INTO mistake_book (id, course_id, question_id, question_snapshot_json, status, review_count, "
    "scheduled_review_at, notes, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT(course_id, question_id) DO UPDATE SET status = excluded.status, "
    "question_snapshot_json = excluded.question_snapshot_json, updated_at = excluded.updated_at "
    "ON CONFLICT(id) DO UPDATE SET course_id = excluded.course_id, question_id = excluded.question_id, "
    "question_snapshot_json = excluded.question_snapshot_json, status = excluded.status, "
    "review_count = excluded.review_count, scheduled_review_at = excluded.scheduled_review_at, "
    "notes = excluded.notes, created_at = excluded.created_at, updated_at = excluded.updated_at";

// Reads name the ten columns, so a migrated table (with `course_id` last) maps the same.
#define QV_ENTRY_COLUMNS                                                                                    \
    "SELECT id, course_id, question_id, question_snapshot_json, status, review_count, scheduled_review_at, " \
    "notes, created_at, updated_at FROM mistake_book "

// There is no ORDER BY here or in the due query, so callers get the rows in no promised order.
constexpr const char* select_active = QV_ENTRY_COLUMNS "WHERE status = 'active'";
// An entry without a schedule is due at once, and one scheduled for exactly ?1 is due as well. The
// times compare as text, which matches their order in time only at equal length: '1700000000000'
// is due at '1700000000001', but '999' would not be.
constexpr const char* select_due =
    QV_ENTRY_COLUMNS "WHERE status = 'active' AND (scheduled_review_at IS NULL OR scheduled_review_at <= ?1)";
// The table's UNIQUE pair means that at most one row matches.
constexpr const char* select_by_question = QV_ENTRY_COLUMNS "WHERE course_id = ?1 AND question_id = ?2";

#undef QV_ENTRY_COLUMNS

// The indexes follow the column list in QV_ENTRY_COLUMNS, so a change there must be made here too.
// Only the schedule and the notes may be NULL; in the other columns a NULL is an error that fails
// the whole query.
SqlResult<MistakeBookEntry> mistake_entry_from_row(const Statement& s) {
    MistakeBookEntry e;
    e.id = QV_TRY(s.text(0));
    e.course_id = QV_TRY(s.text(1));
    e.question_id = QV_TRY(s.text(2));
    e.question_snapshot_json = QV_TRY(s.text(3));
    e.status = QV_TRY(s.text(4));
    e.review_count = QV_TRY(s.u32(5));
    e.scheduled_review_at = QV_TRY(s.optional_text(6));
    e.notes = QV_TRY(s.optional_text(7));
    e.created_at = QV_TRY(s.text(8));
    e.updated_at = QV_TRY(s.text(9));
    return e;
}

// Needs `course_id` to be present, since the rebuild copies it. A table in the current shape is
// left alone: its UNIQUE index covers two columns, and the one-column index behind the primary key
// is on `id`, so the query finds no row. That also makes a second open after a rebuild do nothing
// here.
CmStatus rebuild_if_unscoped(const Connection& conn) {
    auto unscoped = query_first(conn, select_question_unique, {}, first_i64);
    if (!unscoped) return qv::fail(validation(unscoped.error()));
    if (!unscoped->has_value()) return {};
    // The batch stops at its first failing statement and never reaches COMMIT, so the transaction
    // may still be open. Rolling it back brings the old table back and frees the write lock.
    if (auto rebuilt = conn.execute_batch(rebuild_scoped); !rebuilt) {
        (void)conn.execute_batch("ROLLBACK");
        // Reports the error saved from the rebuild, whatever the rollback gave.
        return qv::fail(validation(rebuilt.error()));
    }
    return {};
}

}  // namespace

CmResult<std::shared_ptr<SqliteMistakeBookRepository>> SqliteMistakeBookRepository::open(
    const std::filesystem::path& db_path) {
    Connection conn = QV_TRY(Connection::open(db_path));
    QV_CHECK(conn.execute_batch(create_mistake_book));
    (void)conn.execute_batch(add_course_id);
    // The upsert depends on this step: SQLite rejects ON CONFLICT(course_id, question_id) unless a
    // unique constraint covers exactly that pair.
    QV_CHECK(rebuild_if_unscoped(conn));
    QV_CHECK(conn.execute_batch(create_status_index));
    return std::make_shared<SqliteMistakeBookRepository>(std::move(conn));
}

// The stored row keeps its own id when the pair matches. If row 'a' holds a pair with review count
// 3 and an entry 'b' arrives for the same pair with count 0, the row stays 'a' with count 3 and
// takes only the status, snapshot and update time from 'b'.
CmStatus SqliteMistakeBookRepository::upsert(const MistakeBookEntry& entry) {
    return conn_.with([&](Connection& conn) -> CmStatus {
        // The parameters are bound by position, ?1 to ?10, in the order of the insert's column
        // list.
        return run(conn, upsert_entry,
                   {Param::stored("id", entry.id), Param::stored("course_id", entry.course_id),
                    Param::stored("question_id", entry.question_id),
                    Param::stored("question_snapshot_json", entry.question_snapshot_json),
                    Param::stored("status", entry.status), entry.review_count,
                    Param::stored("scheduled_review_at", entry.scheduled_review_at),
                    Param::stored("notes", entry.notes), Param::stored("created_at", entry.created_at),
                    Param::stored("updated_at", entry.updated_at)})
            .map_error(validation);
    });
}

CmResult<std::vector<MistakeBookEntry>> SqliteMistakeBookRepository::list_active() {
    return conn_.with([&](Connection& conn) -> CmResult<std::vector<MistakeBookEntry>> {
        return query_all(conn, select_active, {}, mistake_entry_from_row).map_error(validation);
    });
}

CmResult<std::vector<MistakeBookEntry>> SqliteMistakeBookRepository::list_due_for_review() {
    return conn_.with([&](Connection& conn) -> CmResult<std::vector<MistakeBookEntry>> {
        // The time is taken inside the lock, so a wait for another operation does not make it
        // stale.
        return query_all(conn, select_due, {now_millis_text()}, mistake_entry_from_row).map_error(validation);
    });
}

// Changes just the status and the update time; review count, schedule and notes stay. A pair that
// is not stored matches no row, and this is not reported as an error.
CmStatus SqliteMistakeBookRepository::mark_resolved(std::string_view course_id, std::string_view question_id) {
    return conn_.with([&](Connection& conn) -> CmStatus {
        return run(conn,
                   "UPDATE mistake_book SET status = 'resolved', updated_at = ?1 WHERE course_id = ?2 AND question_id = ?3",
                   {now_millis_text(), course_id, question_id})
            .map_error(validation);
    });
}

// Finds the entry whatever its status, resolved ones included. A pair that is not stored gives an
// empty optional, while an error means that the query or the reading of the row failed.
CmResult<std::optional<MistakeBookEntry>> SqliteMistakeBookRepository::get_by_question(
    std::string_view course_id, std::string_view question_id) {
    return conn_.with([&](Connection& conn) -> CmResult<std::optional<MistakeBookEntry>> {
        return query_first(conn, select_by_question, {course_id, question_id}, mistake_entry_from_row)
            .map_error(validation);
    });
}

// Hands over the locked connection itself and, unlike the other operations, does not take the lock
// here.
CmStatus SqliteMistakeBookRepository::assign_unscoped(const AssignmentPace& pace) {
    return assign_unscoped_rows_beside(conn_, ScopedTable::mistake_book, pace);
}

// Removes active and resolved entries alike; another course's entry for the same question id
// stays.
CmStatus SqliteMistakeBookRepository::delete_by_course(std::string_view course_id) {
    return conn_.with([&](Connection& conn) -> CmStatus {
        return run(conn, "DELETE FROM mistake_book WHERE course_id = ?1", {course_id}).map_error(validation);
    });
}

}  // namespace calivorn_course_manager::repository::sqlite
