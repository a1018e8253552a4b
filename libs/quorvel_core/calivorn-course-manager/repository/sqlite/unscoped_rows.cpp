#include "quorvel_core/calivorn-course-manager/repository/sqlite/unscoped_rows.hpp"

#include "quorvel_core/calivorn-course-manager/repository/sqlite/question_owner.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <set>
#include <unordered_map>
#include <vector>

namespace calivorn_course_manager::repository::sqlite {

namespace {

// The statements over one table's rows without a course.
struct UnscopedSql {
    const char* table;  // also its key in unscoped_rows_checked
    const char* rows;   // their number and newest rowid: changes when such a row comes or goes
    const char* questions;
    // The next ?3 of them after rowid ?1 up to rowid ?2, in rowid order, so that each stretch is found
    // without going over those before it and its writes fall on few pages.
    const char* next_rows;
    const char* beyond;  // whether there is one after rowid ?1
    const char* assign;  // gives row ?2, at question ?3, the course ?1
};

#define QV_UNSCOPED_SQL(table, unscoped)                                                                   \
    UnscopedSql {                                                                                          \
        table, "SELECT COUNT(*), COALESCE(MAX(rowid), 0) FROM " table " WHERE course_id = ''",             \
            "SELECT DISTINCT question_id FROM " table " WHERE course_id = ''",                             \
            "SELECT rowid, question_id FROM " table " WHERE rowid > ?1 AND rowid <= ?2 AND " unscoped      \
            " ORDER BY rowid LIMIT ?3",                                                                    \
            "SELECT 1 FROM " table " WHERE course_id = '' AND rowid > ?1 LIMIT 1",                         \
            "UPDATE " table " SET course_id = ?1 WHERE rowid = ?2 AND course_id = '' AND question_id = ?3" \
    }

// Attempts are found through the index on their course, ordered by rowid within it; entries, whose
// index on course and question is not, by going over the table's rows in order.
constexpr UnscopedSql unscoped_attempts = QV_UNSCOPED_SQL("attempts", "course_id = ''");
constexpr UnscopedSql unscoped_mistakes = QV_UNSCOPED_SQL("mistake_book", "+course_id = ''");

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

void add_once(std::vector<std::string>& list, std::string course) {
    if (std::find(list.begin(), list.end(), course) == list.end()) list.push_back(std::move(course));
}

// The stored courses, each as '\x1e', its id, '\x1f' and the second column of `sql`.
SqlResult<std::string> courses_by(const Connection& conn, const char* sql) {
    std::string seen;
    if (!QV_TRY(has_table(conn, "courses"))) return seen;
    Statement courses = QV_TRY(Statement::prepare(conn, sql));
    while (QV_TRY(courses.step())) {
        seen += '\x1e';
        seen += QV_TRY(courses.text(0));
        seen += '\x1f';
        seen += QV_TRY(courses.text(1));
    }
    return seen;
}

// The stored courses with their import times, which the choice of owners depends on.
SqlResult<std::string> courses_seen(const Connection& conn) {
    return courses_by(conn, "SELECT id, imported_at FROM courses ORDER BY id");
}

// The stored courses with their rowids, which a course's import (its row replaced) or deletion changes;
// read from the index on the id, without the manifests.
SqlResult<std::string> course_rows(const Connection& conn) {
    return courses_by(conn, "SELECT id, CAST(rowid AS TEXT) FROM courses ORDER BY id");
}

SqlResult<std::string> rows_seen(const Connection& conn, const UnscopedSql& sql) {
    return query_one(conn, sql.rows, {}, [](const Statement& s) -> SqlResult<std::string> {
        return std::to_string(QV_TRY(s.i64(0))) + ":" + std::to_string(QV_TRY(s.i64(1)));
    });
}

// Reads that see one state of the store, beside other connections' writes.
template <class Reads>
SqlStatus in_snapshot(const Connection& conn, Reads&& reads) {
    QV_CHECK(conn.execute_batch("BEGIN"));
    if (auto done = reads(); !done) {
        (void)conn.execute_batch("ROLLBACK");
        return done;
    }
    return conn.execute_batch("COMMIT");
}

// One short write transaction, begun once no command's write is under way.
template <class Writes>
SqlStatus in_turn(const Connection& conn, Writes&& writes) {
    wait_for_command_writes();
    QV_CHECK(conn.execute_batch("BEGIN IMMEDIATE"));
    auto done = writes();
    if (done) done = conn.execute_batch("COMMIT");
    if (!done) (void)conn.execute_batch("ROLLBACK");
    store_released();
    return done;
}

// One run of the assignment over a table: passes over its rows without a course in rowid order, one
// short transaction for each stretch of them.
class Assignment {
public:
    Assignment(const Connection& conn, ScopedTable table, const UnscopedSql& sql, const AssignmentPace& pace)
        : conn_(conn), table_(table), sql_(sql), pace_(pace) {}

    SqlStatus all() {
        for (;;) {
            QV_CHECK(in_snapshot(conn_, [&] { return read_work(); }));
            bool again = false, at_end = false;
            while (!at_end && !again) {
                // The stretch is found before the transaction, so that going over rows in between does
                // not hold the store; what changes in it meanwhile, the writes below see.
                const auto rows = QV_TRY(next_rows());
                if (rows.empty()) break;
                std::size_t passed = 0;
                QV_CHECK(in_turn(conn_, [&]() -> SqlStatus {
                    again = QV_TRY(courses_changed());
                    return again ? SqlStatus{} : assign(rows, passed);
                }));
                if (passed > 0) after_ = rows[passed - 1].first;
                at_end = rows.size() < budget() && passed == rows.size();
                if (!again && pace_.between_transactions) pace_.between_transactions(++committed_);
            }
            bool done = false;
            if (!again) QV_CHECK(in_turn(conn_, [&] { return record_left(done, again); }));
            if (done) return {};
            courses_moved_ = again;
        }
    }

private:
    // What the courses hold, and where the rows to do end.
    SqlStatus read_work() {
        after_ = 0;
        version_ = QV_TRY(query_one(conn_, "PRAGMA data_version", {}, first_i64));
        courses_ = QV_TRY(courses_seen(conn_));
        course_rows_ = QV_TRY(course_rows(conn_));
        end_ = QV_TRY(query_one(conn_, sql_.rows, {}, [](const Statement& s) { return s.i64(1); }));
        held_.clear();
        for (auto& question : QV_TRY(query_all(conn_, sql_.questions, {}, first_text))) held_[std::move(question)];
        if (!held_.empty() && QV_TRY(has_table(conn_, "courses"))) {
            Statement held = QV_TRY(held_questions(conn_));
            while (QV_TRY(held.step())) {
                auto it = held_.find(QV_TRY(held.text(1)));
                if (it != held_.end()) add_once(it->second, QV_TRY(held.text(0)));
            }
        }
        if (courses_moved_) {
            // A question whose rows went to a course that is still stored keeps it for the rest of them;
            // the others, and those no course held, are chosen anew.
            std::set<std::string> stored;
            if (QV_TRY(has_table(conn_, "courses")))
                for (auto& id : QV_TRY(query_all(conn_, "SELECT id FROM courses", {}, first_text)))
                    stored.insert(std::move(id));
            std::erase_if(owner_, [&](const auto& known) { return !known.second || !stored.contains(*known.second); });
            courses_moved_ = false;
        }
        return {};
    }

    // Whether a course was imported or deleted since the work was read: looked at once another connection
    // has committed something. (Import times changed in place are seen by the next run.)
    SqlResult<bool> courses_changed() {
        const auto version = QV_TRY(query_one(conn_, "PRAGMA data_version", {}, first_i64));
        if (version == version_) return false;
        version_ = version;
        return QV_TRY(course_rows(conn_)) != course_rows_;
    }

    // The course the question's rows go to, chosen at its first row so that they all go to the same one.
    SqlResult<std::optional<std::string>> owner_of(const std::string& question) {
        if (auto known = owner_.find(question); known != owner_.end()) return known->second;
        const auto& owners = held_.at(question);
        std::optional<std::string> owner;
        if (owners.size() == 1)
            owner = choose_owner(owners, {});
        else
            owner = choose_owner(owners, QV_TRY(courses_answering(conn_, question)));
        if (owner && owner->empty()) owner.reset();
        return owner_.emplace(question, std::move(owner)).first->second;
    }

    std::size_t budget() const { return std::max<std::size_t>(pace_.rows_per_transaction, 1); }

    // The next stretch of rows to do after the last passed: rowid and question.
    SqlResult<std::vector<std::pair<std::int64_t, std::string>>> next_rows() {
        const auto limit =
            static_cast<std::int64_t>(std::min<std::size_t>(budget(), std::numeric_limits<std::int64_t>::max()));
        std::vector<std::pair<std::int64_t, std::string>> rows;
        Statement next = QV_TRY(Statement::prepare(conn_, sql_.next_rows, {after_, end_, limit}));
        while (QV_TRY(next.step())) rows.emplace_back(QV_TRY(next.i64(0)), QV_TRY(next.text(1)));
        return rows;
    }

    // Gives each row the course that holds its question, unless it has one by now, until the
    // transaction's time is spent; `passed` counts the rows gone over.
    SqlStatus assign(const std::vector<std::pair<std::int64_t, std::string>>& rows, std::size_t& passed) {
        using Clock = std::chrono::steady_clock;
        const auto now = Clock::now();
        const auto until = pace_.time_per_transaction < Clock::time_point::max() - now
                               ? now + pace_.time_per_transaction
                               : Clock::time_point::max();
        Statement assign = QV_TRY(Statement::prepare(conn_, sql_.assign));
        std::optional<Statement> merge, drop;
        if (table_ == ScopedTable::mistake_book) {
            merge.emplace(QV_TRY(Statement::prepare(conn_, merge_entry)));
            drop.emplace(QV_TRY(Statement::prepare(conn_, drop_merged_entry)));
        }
        for (passed = 0; passed < rows.size() && (passed == 0 || Clock::now() < until); ++passed) {
            const auto& [rowid, question] = rows[passed];
            if (!held_.contains(question)) {
                // Its row came without a course after the work was read: the next pass sees it.
                missed_ = true;
                continue;
            }
            const auto& owner = QV_TRY(owner_of(question));
            if (!owner) continue;  // no course holds it: the row is left
            if (merge) {
                QV_CHECK(merge->run_again({*owner, question}));
                QV_CHECK(drop->run_again({*owner, question}));
            }
            QV_CHECK(assign.run_again({*owner, rowid, question}));
        }
        return {};
    }

    // Once every row is passed: records what the rows left were tried with, or that none is left.
    // Not `done` when rows came without a course meanwhile, and `again` too when the stored courses
    // changed.
    SqlStatus record_left(bool& done, bool& again) {
        again = QV_TRY(courses_changed());
        if (again) return {};
        if (missed_ || QV_TRY(query_first(conn_, sql_.beyond, {end_}, first_i64))) {
            missed_ = false;
            return {};
        }
        done = true;
        const std::string rows = QV_TRY(rows_seen(conn_, sql_));
        if (!rows.starts_with("0:")) {
            QV_CHECK(conn_.execute_batch(create_checked));
            return run(conn_, "INSERT OR REPLACE INTO unscoped_rows_checked (table_name, tried) VALUES (?1, ?2)",
                       {sql_.table, rows + courses_});
        }
        if (!QV_TRY(has_table(conn_, "unscoped_rows_checked"))) return {};
        return run(conn_, "DELETE FROM unscoped_rows_checked WHERE table_name = ?1", {sql_.table});
    }

    const Connection& conn_;
    ScopedTable table_;
    const UnscopedSql& sql_;
    const AssignmentPace& pace_;
    std::string courses_, course_rows_;  // what the work was read with
    std::int64_t version_ = 0;           // the file's data version when the courses were last compared
    std::int64_t end_ = 0;               // the newest row to do
    std::int64_t after_ = 0;             // the last row passed
    bool missed_ = false;
    bool courses_moved_ = false;  // since the owners were chosen
    // The questions of the rows to do, each with the courses that hold it, newest import first.
    std::unordered_map<std::string, std::vector<std::string>> held_;
    std::unordered_map<std::string, std::optional<std::string>> owner_;  // none: no course holds it
    std::size_t committed_ = 0;
};

}  // namespace

SqlStatus assign_unscoped_rows(const Connection& conn, ScopedTable table, const AssignmentPace& pace) {
    const UnscopedSql& sql = table == ScopedTable::attempts ? unscoped_attempts : unscoped_mistakes;
    enum class Start { nothing, drop_record, work } start = Start::work;
    QV_CHECK(in_snapshot(conn, [&]() -> SqlStatus {
        const bool none = QV_TRY(query_one(conn, sql.rows, {}, first_i64)) == 0;
        std::optional<std::string> last;  // what the last try was made with
        if (QV_TRY(has_table(conn, "unscoped_rows_checked")))
            last = QV_TRY(query_first(conn, "SELECT tried FROM unscoped_rows_checked WHERE table_name = ?1",
                                      {sql.table}, first_text));
        if (none)
            start = last ? Start::drop_record : Start::nothing;
        else if (last && *last == QV_TRY(rows_seen(conn, sql)) + QV_TRY(courses_seen(conn)))
            start = Start::nothing;
        return {};
    }));
    switch (start) {
        case Start::nothing: return {};
        case Start::drop_record:
            // Nothing to assign: what an earlier try left is gone.
            return in_turn(conn, [&] {
                return run(conn, "DELETE FROM unscoped_rows_checked WHERE table_name = ?1", {sql.table});
            });
        case Start::work: break;
    }
    return Assignment(conn, table, sql, pace).all();
}

CmStatus assign_unscoped_rows_beside(LockedConnection& conn, ScopedTable table, const AssignmentPace& pace) {
    const auto file = QV_TRY(conn.with([](Connection& c) -> CmResult<std::filesystem::path> { return c.file(); }));
    if (file.empty()) {
        return conn.with(
            [&](Connection& c) -> CmStatus { return assign_unscoped_rows(c, table, pace).map_error(validation); });
    }
    auto background = Connection::open_background(file);
    if (!background) return qv::fail(validation(background.error()));
    return assign_unscoped_rows(*background, table, pace).map_error(validation);
}

}  // namespace calivorn_course_manager::repository::sqlite
