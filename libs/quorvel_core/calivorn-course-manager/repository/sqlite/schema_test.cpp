/*
 * Checks what opening the SQLite repositories leaves in a database file: table columns, indexes,
 * surviving rows, and the errors when an opening or a migration fails. A test prepares a file in a
 * temporary directory, where needed with an older table written through a raw connection, then
 * opens repositories on it and reads the outcome back. Raw rows compare as text, with a null shown
 * as NULL. The expected column lists are shared by the fresh and the migrated cases, so both have
 * to end in the same layout, column order included. An older table must be in place before its
 * repository opens, because the migration runs during the opening.
 */
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/connection.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/test_support.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

namespace calivorn_course_manager::repository::sqlite {
namespace {

using testing::RawDb;
using testing::TempDir;
using testing::take;
using Rows = std::vector<std::vector<std::string>>;

// name, declared type, not null, default, primary key
Rows columns_of(RawDb& db, const std::string& table) {
    // Ordering by cid makes the declared column order part of the comparison. The quotes around
    // notnull are needed because NOTNULL is an SQLite keyword. The default comes back as SQL text,
    // so an empty-string default reads as two quote marks and differs from NULL, which means no
    // default.
    return db.rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table +
                   "') ORDER BY cid");
}

// created_at and author come last because ALTER TABLE appends new columns; a fresh table must list
// them there too, or it would differ from a migrated one. The id shows 0 for not null because
// SQLite does not imply NOT NULL for a TEXT primary key.
const Rows courses_columns = testing::table(R"(
id|TEXT|0|NULL|1
title|TEXT|1|NULL|0
description|TEXT|1|''|0
version|TEXT|1|NULL|0
manifest_json|TEXT|1|NULL|0
imported_at|TEXT|1|NULL|0
updated_at|TEXT|1|NULL|0
created_at|TEXT|0|NULL|0
author|TEXT|0|NULL|0
)");

// The hints_used row reads as type INTEGER, not null, default 0, not part of the primary key.
const Rows attempts_columns = testing::table(R"(
id|TEXT|0|NULL|1
question_id|TEXT|1|NULL|0
stage_id|TEXT|1|NULL|0
module_id|TEXT|1|NULL|0
course_id|TEXT|1|NULL|0
student_answer|TEXT|1|NULL|0
is_correct|INTEGER|1|NULL|0
attempt_number|INTEGER|1|NULL|0
time_spent_seconds|INTEGER|0|NULL|0
hints_used|INTEGER|1|0|0
error_type|TEXT|0|NULL|0
error_tags|TEXT|0|NULL|0
timestamp|TEXT|1|NULL|0
)");

// The defaults let a row be inserted with little more than its course_id: the lists then start as
// '[]' and the counters at 0.
const Rows progress_columns = testing::table(R"(
course_id|TEXT|0|NULL|1
current_module_id|TEXT|0|NULL|0
current_stage_id|TEXT|0|NULL|0
completed_stages|TEXT|1|'[]'|0
completed_questions|TEXT|1|'[]'|0
total_stages|INTEGER|1|0|0
total_attempts|INTEGER|1|0|0
correct_attempts|INTEGER|1|0|0
last_accessed_at|TEXT|0|NULL|0
)");

// course_id stands second, a place ALTER TABLE could not give it, so an older table reaches this
// layout only by being rebuilt. Its default '' marks an entry without a course.
const Rows mistake_book_columns = testing::table(R"(
id|TEXT|0|NULL|1
course_id|TEXT|1|''|0
question_id|TEXT|1|NULL|0
question_snapshot_json|TEXT|1|NULL|0
status|TEXT|1|'active'|0
review_count|INTEGER|1|0|0
scheduled_review_at|TEXT|0|NULL|0
notes|TEXT|0|NULL|0
created_at|TEXT|1|NULL|0
updated_at|TEXT|1|NULL|0
)");

TEST(Schema, FreshDatabaseGetsTheTablesColumnsAndIndexes) {
    TempDir dir;
    auto file = dir.path() / "self_teaching.db";
    testing::open_all_repositories(file);
    RawDb db(file);

    // The list must match exactly, so a helper table left behind in a fresh file would fail here
    // as well.
    EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (Rows{{"attempts"}, {"courses"}, {"mistake_book"}, {"progress"}}));
    EXPECT_EQ(columns_of(db, "courses"), courses_columns);
    EXPECT_EQ(columns_of(db, "attempts"), attempts_columns);
    EXPECT_EQ(columns_of(db, "progress"), progress_columns);
    EXPECT_EQ(columns_of(db, "mistake_book"), mistake_book_columns);

    // Indexes that SQLite makes itself for primary keys and unique constraints have a null sql and
    // are left out. The join yields one row per indexed column, so an index over two columns would
    // show up twice.
    Rows indexes = db.rows(
        "SELECT m.name, m.tbl_name, i.name FROM sqlite_master m, pragma_index_info(m.name) i "
        "WHERE m.type = 'index' AND m.sql IS NOT NULL ORDER BY m.name");
    EXPECT_EQ(indexes, (Rows{{"idx_attempts_course", "attempts", "course_id"},
                             {"idx_attempts_question", "attempts", "question_id"},
                             {"idx_mb_status", "mistake_book", "status"}}));
    // One entry per course and question.
    EXPECT_EQ(db.rows("SELECT i.name FROM pragma_index_list('mistake_book') l, pragma_index_info(l.name) i "
                      "WHERE l.\"unique\" = 1 AND l.origin = 'u' ORDER BY i.seqno"),
              (Rows{{"course_id"}, {"question_id"}}));
}

TEST(Schema, OpeningAgainChangesNothing) {
    TempDir dir;
    auto file = dir.path() / "self_teaching.db";
    testing::open_all_repositories(file);
    {
        RawDb db(file);
        // These rows give the later openings something to damage. The columns not named here take
        // their defaults.
        db.exec("INSERT INTO progress (course_id, total_stages) VALUES ('c1', 4)");
        db.exec("INSERT INTO courses VALUES ('c1', 'T', 'D', '1', '{}', '5', '5', NULL, 'A')");
        db.exec("INSERT INTO mistake_book (id, course_id, question_id, question_snapshot_json, created_at, updated_at) "
                "VALUES ('mb:q1', 'c1', 'q1', '{}', '1', '2')");
    }
    // The stored CREATE text is compared along with the rows, so a table rebuilt with the same
    // content but different SQL would still be noticed.
    auto snapshot = [&] {
        RawDb db(file);
        Rows all = db.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
        for (auto& r : db.rows("SELECT * FROM progress")) all.push_back(r);
        for (auto& r : db.rows("SELECT * FROM courses")) all.push_back(r);
        for (auto& r : db.rows("SELECT * FROM mistake_book")) all.push_back(r);
        return all;
    };
    Rows before = snapshot();
    testing::open_all_repositories(file);
    testing::open_all_repositories(file);
    EXPECT_EQ(snapshot(), before);
}

using Journal = testing::FourRepositories;

// Another connection holds the write lock with uncommitted changes: every repository still reads,
// and sees the last committed state.
TEST_F(Journal, ReadsProceedBesideAnOpenWriteAndSeeTheLastCommit) {
    take(progress->get_or_create("c1", 4));
    Attempt first;
    // One text serves as id, question and course, which is why the lookups below pass "a1" twice.
    first.id = first.question_id = first.course_id = "a1";
    first.timestamp = "1";
    take(attempts->save(first));

    RawDb writer(file);
    // The journal mode is stored in the file, so this separate connection reports what the
    // repositories set. Under WAL a reader keeps using the last committed pages while a writer
    // holds its lock; with a rollback journal, the exclusive transaction below would block the
    // reads.
    EXPECT_EQ(writer.scalar("PRAGMA journal_mode"), "wal");
    writer.exec("BEGIN EXCLUSIVE");
    writer.exec("INSERT INTO attempts (id, question_id, stage_id, module_id, course_id, student_answer, is_correct, "
                "attempt_number, timestamp) VALUES ('a2', 'a1', '', '', 'a1', '', 0, 2, '2')");
    writer.exec("UPDATE progress SET total_attempts = 7 WHERE course_id = 'c1'");
    writer.exec("INSERT INTO courses VALUES ('c2', 'T', '', '1', '{}', '5', '5', NULL, NULL)");
    // Without course_id and status the row gets '' and 'active', so it counts as active once
    // committed.
    writer.exec("INSERT INTO mistake_book (id, question_id, question_snapshot_json, created_at, updated_at) "
                "VALUES ('mb', 'q', '{}', '1', '1')");

    EXPECT_EQ(take(attempts->list_by_question("a1", "a1")), std::vector<Attempt>{first});
    EXPECT_EQ(take(progress->get("c1"))->stats.total_attempts, 0u);
    EXPECT_TRUE(take(courses->list_courses()).empty());
    EXPECT_TRUE(take(mistakes->list_active()).empty());

    // The repositories stay open across the commit and must now see the new rows. A read
    // transaction left open by one of the earlier reads would keep showing the old state.
    writer.exec("COMMIT");
    EXPECT_EQ(take(attempts->count_by_question("a1", "a1")), 2);
    EXPECT_EQ(take(progress->get("c1"))->stats.total_attempts, 7u);
    EXPECT_EQ(take(courses->list_courses()).size(), 1u);
    EXPECT_EQ(take(mistakes->list_active()).size(), 1u);
}

TEST(Schema, OlderCoursesGainCreatedAtAndAuthorInThatOrderAndReadBackFieldByField) {
    TempDir dir;
    auto file = dir.path() / "self_teaching.db";
    // The manifest carries a creation date and an author although the old table has no columns for
    // them, which lets the test tell which source a read uses.
    const std::string manifest =
        R"({"id":"c1","title":"Old","description":"d","version":"0.9","createdAt":"2023","author":"Bo",)"
        R"("modules":[{"id":"m","title":"M","description":"","orderIndex":0,"prerequisites":[],"stages":[]}],)"
        R"("knowledgeGraph":[]})";
    {
        RawDb db(file);
        db.exec(
            "CREATE TABLE courses (id TEXT PRIMARY KEY, title TEXT NOT NULL, description TEXT NOT NULL DEFAULT '', "
            "version TEXT NOT NULL, manifest_json TEXT NOT NULL, imported_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
        db.exec("INSERT INTO courses VALUES ('c1', 'Old', 'd', '0.9', '" + manifest +
                "', '1600000000000', '1600000000000')");
    }
    auto repo = take(SqliteRepository::open(file));
    RawDb db(file);
    EXPECT_EQ(columns_of(db, "courses"), courses_columns);
    // The migration adds the columns but does not fill them from the manifest.
    EXPECT_EQ(db.rows("SELECT created_at, author FROM courses"), (Rows{{"NULL", "NULL"}}));

    auto list = take(repo->list_courses());
    ASSERT_EQ(list.size(), 1u);
    // The summary has neither date nor author, as in the null columns, while get_course below
    // returns "2023" and "Bo", which stand only in the manifest.
    EXPECT_EQ(list[0], (CourseSummary{"c1", "Old", "d", "0.9", "1600000000000", 1, std::nullopt, std::nullopt}));
    auto course = take(repo->get_course("c1"));
    EXPECT_EQ(course.created_at, "2023");
    EXPECT_EQ(course.author, "Bo");

    Rows schema = db.rows("SELECT type, name, sql FROM sqlite_master");
    Rows rows = db.rows("SELECT * FROM courses");
    take(SqliteRepository::open(file));
    EXPECT_EQ(db.rows("SELECT type, name, sql FROM sqlite_master"), schema);
    EXPECT_EQ(db.rows("SELECT * FROM courses"), rows);
}

TEST(Schema, AFailingColumnMigrationIsValidation) {
    TempDir dir;
    auto file = dir.path() / "self_teaching.db";
    // A view can be asked for its columns, so created_at is found missing, but SQLite refuses to
    // alter a view. The text after the prefix in the expected message is SQLite's own.
    RawDb(file).exec("CREATE VIEW courses AS SELECT 1 AS id");
    auto repo = SqliteRepository::open(file);
    ASSERT_FALSE(repo);
    EXPECT_TRUE(repo.error().is<CourseManagerError::Validation>());
    EXPECT_EQ(repo.error().to_string(), "Validation failed: Cannot add a column to a view");
}

// A table of the first versions: no course id, one entry per question. It gains the column and is rebuilt
// with one entry per course and question, keeping every row; a question no course holds keeps ''.
TEST(Schema, OlderMistakeBookIsRebuiltPerCourseAndReadsBackFieldByField) {
    TempDir dir;
    auto file = dir.path() / "self_teaching.db";
    {
        RawDb db(file);
        db.exec(testing::old_mistake_book_table(false));
        // Dropping a table drops its indexes, so the rebuild has to create this one again; the
        // query on sqlite_master below checks that it did.
        db.exec("CREATE INDEX idx_mb_status ON mistake_book(status)");
        // This row fills the nullable columns and the next leaves them NULL, so the copy is
        // checked for both.
        db.exec(
            "INSERT INTO mistake_book VALUES ('mb:q1', 'q1', '{\"id\":\"q1\"}', 'active', 3, '1700000000000', "
            "'look again', '1600000000000', '1650000000000')");
        db.exec("INSERT INTO mistake_book VALUES ('mb:q2', 'q2', '{}', 'resolved', 0, NULL, NULL, '1', '2')");
    }
    auto repo = take(SqliteMistakeBookRepository::open(file));
    RawDb db(file);
    EXPECT_EQ(columns_of(db, "mistake_book"), mistake_book_columns);
    EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE tbl_name = 'mistake_book' AND sql IS NOT NULL ORDER BY name"),
              (Rows{{"idx_mb_status"}, {"mistake_book"}}));
    auto e1 = take(repo->get_by_question("", "q1"));
    ASSERT_TRUE(e1.has_value());
    EXPECT_EQ(*e1, (MistakeBookEntry{"mb:q1", "", "q1", "{\"id\":\"q1\"}", "active", 3, "1700000000000",
                                     "look again", "1600000000000", "1650000000000"}));
    auto e2 = take(repo->get_by_question("", "q2"));
    ASSERT_TRUE(e2.has_value());
    EXPECT_EQ(*e2, (MistakeBookEntry{"mb:q2", "", "q2", "{}", "resolved", 0, std::nullopt, std::nullopt, "1", "2"}));

    // The empty course id stays out of a course's deletion.
    take(repo->delete_by_course("c1"));
    // The one active entry is mb:q1; mb:q2 also survives but is resolved.
    EXPECT_EQ(take(repo->list_active()).size(), 1u);

    // A second start leaves the migrated table as it is.
    std::string sql_before = db.scalar("SELECT sql FROM sqlite_master WHERE name = 'mistake_book'");
    take(SqliteMistakeBookRepository::open(file));
    EXPECT_EQ(db.scalar("SELECT sql FROM sqlite_master WHERE name = 'mistake_book'"), sql_before);
}

// A table of a later version has the course id at the end and is still one entry per question.
TEST(Schema, MistakeBookWithCourseIdLastIsRebuiltKeepingItsCourses) {
    TempDir dir;
    auto file = dir.path() / "self_teaching.db";
    {
        RawDb db(file);
        db.exec(testing::old_mistake_book_table(true));
        // The values follow the old column order, with the course at the end. The rebuild must
        // therefore copy by column name: by position, 'q1' would land in course_id, which is now
        // second.
        db.exec("INSERT INTO mistake_book VALUES ('mb:q1', 'q1', '{}', 'active', 1, NULL, 'n', '1', '2', 'c1')");
    }
    auto repo = take(SqliteMistakeBookRepository::open(file));
    RawDb db(file);
    EXPECT_EQ(columns_of(db, "mistake_book"), mistake_book_columns);
    EXPECT_EQ(take(repo->get_by_question("c1", "q1")),
              std::optional<MistakeBookEntry>(
                  MistakeBookEntry{"mb:q1", "c1", "q1", "{}", "active", 1, std::nullopt, "n", "1", "2"}));
    // The course's next wrong answer reopens the old entry; another course gets its own.
    take(repo->upsert(testing::entry_for("c1", "q1", "{\"v\":2}", "3")));
    // With the old key on question_id alone, this second entry for q1 would conflict with the
    // first.
    take(repo->upsert(testing::entry_for("c2", "q1", "{}", "4")));
    EXPECT_EQ(db.rows("SELECT id, course_id, review_count, notes FROM mistake_book ORDER BY id"),
              (Rows{{"mb:c2:q1", "c2", "0", "NULL"}, {"mb:q1", "c1", "1", "n"}}));
}

TEST(EnsureColumn, AddsAMissingColumnOnceAndComparesNamesExactly) {
    TempDir dir;
    auto file = dir.path() / "db";
    // Connection::open reports a SqliteError; the mapping turns it into the error type that
    // ensure_column also reports.
    auto conn = take(Connection::open(file).map_error([](SqliteError e) { return CourseManagerError(e); }));
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x');"));

    take(ensure_column(conn, "t", "b", "TEXT"));
    // The second call has to find the column and skip the ALTER, which would otherwise fail as a
    // duplicate.
    take(ensure_column(conn, "t", "b", "TEXT"));
    RawDb db(file);
    EXPECT_EQ(columns_of(db, "t"), (Rows{{"a", "TEXT", "0", "NULL", "0"}, {"b", "TEXT", "0", "NULL", "0"}}));
    EXPECT_EQ(db.rows("SELECT a, b FROM t"), (Rows{{"x", "NULL"}}));

    // The check is case-sensitive; SQLite's column names are not, so the ALTER then fails.
    auto upper = ensure_column(conn, "t", "B", "TEXT");
    ASSERT_FALSE(upper);
    EXPECT_EQ(upper.error().to_string(), "Validation failed: duplicate column name: B");
}

// Denies reading the table-info pragma, so the column check cannot run.
int deny_table_info(void*, int action, const char* a, const char* b, const char*, const char*) {
    if (action == SQLITE_PRAGMA && a && std::string(a) == "table_info") return SQLITE_DENY;
    if (action == SQLITE_READ && a && std::string(a) == "pragma_table_info") return SQLITE_DENY;
    (void)b;
    return SQLITE_OK;
}

TEST(EnsureColumn, AFailingCheckStillTriesTheAlterStatement) {
    TempDir dir;
    auto file = dir.path() / "db";
    auto conn = take(Connection::open(file).map_error([](SqliteError e) { return CourseManagerError(e); }));
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (a TEXT);"));
    // SQLite consults the authorizer while it compiles a statement, and only on this connection.
    // The table is created beforehand, and the ALTER itself stays allowed.
    sqlite3_set_authorizer(conn.handle(), deny_table_info, nullptr);
    // Confirms that the denial takes effect, so the calls below really run with a failing check.
    ASSERT_FALSE(conn.execute_batch("SELECT 1 FROM pragma_table_info('t')"));

    take(ensure_column(conn, "t", "b", "TEXT"));  // missing: added all the same
    // The check still cannot see that b exists, so the ALTER runs again. The error reported is
    // that of the ALTER, not that of the denied check.
    auto again = ensure_column(conn, "t", "b", "TEXT");
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is<CourseManagerError::Validation>());
    EXPECT_EQ(again.error().to_string(), "Validation failed: duplicate column name: b");
}

TEST(Open, FailuresAreTheSqliteVariant) {
    TempDir dir;
    std::string bad_utf8 = (dir.path() / "bad-\xff-dir").string();
    // The byte 0xff never occurs in valid UTF-8. The directory is created so that the failure
    // comes from the path's encoding and not from a missing directory.
    std::filesystem::create_directories(bad_utf8);
    auto garbage = dir.path() / "garbage.db";
    {
        std::ofstream out(garbage);
        // The file must not be empty, since SQLite takes an empty file for a new database. It
        // opens files lazily and notices the wrong header at the first access, which still has to
        // count as a failure to open.
        out << std::string(4096, 'x');
    }
    struct Case {
        std::filesystem::path path;
        std::string text_start;
    };
    // SQLite creates a missing file but not a missing directory, hence the first case.
    for (const Case& c : {Case{dir.path() / "missing" / "self_teaching.db", "SQLite error: unable to open database file"},
                          Case{std::filesystem::path(bad_utf8) / "self_teaching.db",
                               "SQLite error: database path is not valid UTF-8"},
                          Case{garbage, "SQLite error: file is not a database"}}) {
        SCOPED_TRACE(c.path.string());
        auto courses = SqliteRepository::open(c.path);
        auto attempts = SqliteAttemptRepository::open(c.path);
        auto progress = SqliteProgressRepository::open(c.path);
        auto mistakes = SqliteMistakeBookRepository::open(c.path);
        ASSERT_FALSE(courses);
        ASSERT_FALSE(attempts);
        ASSERT_FALSE(progress);
        ASSERT_FALSE(mistakes);
        for (const CourseManagerError* e : {&courses.error(), &attempts.error(), &progress.error(), &mistakes.error()}) {
            EXPECT_TRUE(e->is<CourseManagerError::Sqlite>()) << e->debug_string();
            // rfind with position 0 tests for a prefix, so whatever follows the expected start of
            // the message is left open, as is the code number in the debug text below.
            EXPECT_EQ(e->to_string().rfind(c.text_start, 0), 0u) << e->to_string();
            EXPECT_EQ(e->debug_string().rfind("Sqlite(SqliteError { code: ", 0), 0u) << e->debug_string();
        }
    }
}

}  // namespace
}  // namespace calivorn_course_manager::repository::sqlite
