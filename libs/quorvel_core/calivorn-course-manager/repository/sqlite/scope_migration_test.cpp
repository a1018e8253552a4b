// A database written by a version that kept attempts and the mistake book per question alone, opened by
// this one: its rows are assigned to the course that holds their question, and from then on two courses
// with the same question id keep their records apart.
#include "quorvel_core/calivorn-course-manager/repository/sqlite/test_support.hpp"

#include <gtest/gtest.h>

namespace calivorn_course_manager::repository::sqlite {
namespace {

using testing::add_course;
using testing::entry_for;
using testing::make_attempt;
using testing::manifest;
using testing::RawDb;
using testing::take;
using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

void add_attempt(RawDb& db, const std::string& course, const std::string& question, const std::string& ts, int n) {
    db.exec("INSERT INTO attempts (id, question_id, stage_id, module_id, course_id, student_answer, is_correct, "
            "attempt_number, timestamp) VALUES ('" + course + ":" + question + ":" + ts + "', '" + question +
            "', 's1', 'm1', '" + course + "', 'x', 0, " + std::to_string(n) + ", '" + ts + "')");
}

void add_entry(RawDb& db, const std::string& question) {
    db.exec("INSERT INTO mistake_book VALUES ('mb:" + question + "', '" + question + "', '{}', 'active', 2, NULL, "
            "'note', '1600000000000', '1600000000001')");
}

// The schema of the first versions, with nothing in it.
void write_old_schema(RawDb& db) {
    db.exec("CREATE TABLE courses (id TEXT PRIMARY KEY, title TEXT NOT NULL, description TEXT NOT NULL DEFAULT '', "
            "version TEXT NOT NULL, manifest_json TEXT NOT NULL, imported_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
    db.exec("CREATE TABLE progress (course_id TEXT PRIMARY KEY, current_module_id TEXT, current_stage_id TEXT, "
            "completed_stages TEXT NOT NULL DEFAULT '[]', completed_questions TEXT NOT NULL DEFAULT '[]', "
            "total_stages INTEGER NOT NULL DEFAULT 0, total_attempts INTEGER NOT NULL DEFAULT 0, "
            "correct_attempts INTEGER NOT NULL DEFAULT 0, last_accessed_at TEXT)");
    db.exec("CREATE TABLE attempts (id TEXT PRIMARY KEY, question_id TEXT NOT NULL, stage_id TEXT NOT NULL, "
            "module_id TEXT NOT NULL, course_id TEXT NOT NULL, student_answer TEXT NOT NULL, is_correct INTEGER NOT NULL, "
            "attempt_number INTEGER NOT NULL, time_spent_seconds INTEGER, hints_used INTEGER NOT NULL DEFAULT 0, "
            "error_type TEXT, error_tags TEXT, timestamp TEXT NOT NULL)");
    db.exec(testing::old_mistake_book_table(false));
    db.exec("CREATE INDEX idx_mb_status ON mistake_book(status)");
}

// The schema of the first versions: courses without created_at and author, the mistake book without a
// course, one entry per question.
void write_old_database(const std::filesystem::path& file) {
    RawDb db(file);
    write_old_schema(db);

    add_course(db, "c1", manifest("c1", {"q1", "q2"}), "1600000000000");
    add_course(db, "c2", manifest("c2", {"q3"}), "1600000000100");
    add_course(db, "c3", manifest("c3", {"q1", "q4"}), "1600000000200");  // shares q1 with c1
    // Manifests that hold nothing: not JSON, members of the wrong kind.
    add_course(db, "bad-json", "not json", "1600000000300");
    add_course(db, "bad-shape", R"({"modules":["m",5,{"stages":"s"},{"stages":[7,{"questions":{"id":"q1"}}]}]})",
               "1600000000400");

    add_attempt(db, "c1", "q1", "1600000001000", 1);
    add_attempt(db, "c1", "q1", "1600000002000", 2);
    add_attempt(db, "c2", "q5", "1600000003000", 1);  // a question no stored manifest holds
    add_attempt(db, "", "q3", "1600000004000", 1);    // an attempt stored without its course
    for (const char* q : {"q1", "q3", "q4", "q5", "q-nowhere"}) add_entry(db, q);
}

TEST(ScopeMigration, OldRowsGoToTheCourseThatHoldsTheirQuestionAndCoursesThenKeepApart) {
    TempDir dir;
    const auto file = dir.path() / "self_teaching.db";
    write_old_database(file);
    testing::open_all_repositories(file);
    RawDb db(file);
    // q1 is held by c1 and c3: it goes to c1, where it was answered; q5 to the course that answered it;
    // a question nothing names keeps ''. Notes, review counts and times stay.
    EXPECT_EQ(db.rows("SELECT id, course_id, question_id, review_count, notes, created_at FROM mistake_book ORDER BY id"),
              (Rows{{"mb:q-nowhere", "", "q-nowhere", "2", "note", "1600000000000"},
                    {"mb:q1", "c1", "q1", "2", "note", "1600000000000"},
                    {"mb:q3", "c2", "q3", "2", "note", "1600000000000"},
                    {"mb:q4", "c3", "q4", "2", "note", "1600000000000"},
                    {"mb:q5", "c2", "q5", "2", "note", "1600000000000"}}));
    EXPECT_EQ(db.rows("SELECT course_id, question_id, attempt_number FROM attempts ORDER BY timestamp"),
              (Rows{{"c1", "q1", "1"}, {"c1", "q1", "2"}, {"c2", "q5", "1"}, {"c2", "q3", "1"}}));

    // Opening again changes nothing.
    const Rows before = db.rows("SELECT * FROM mistake_book ORDER BY id");
    const Rows schema = db.rows("SELECT name, sql FROM sqlite_master ORDER BY name");
    testing::open_all_repositories(file);
    EXPECT_EQ(db.rows("SELECT * FROM mistake_book ORDER BY id"), before);
    EXPECT_EQ(db.rows("SELECT name, sql FROM sqlite_master ORDER BY name"), schema);

    // From now on c3's q1 is its own: its count starts at 0, its entry is new, and deleting c1 keeps it.
    auto attempts = take(SqliteAttemptRepository::open(file));
    auto mistakes = take(SqliteMistakeBookRepository::open(file));
    EXPECT_EQ(take(attempts->count_by_question("c1", "q1")), 2);
    EXPECT_EQ(take(attempts->count_by_question("c3", "q1")), 0);
    take(attempts->save(make_attempt("c3", "q1", "1700000000000", 1)));
    take(mistakes->upsert(entry_for("c3", "q1", "{}", "1700000000000")));
    EXPECT_EQ(take(mistakes->get_by_question("c1", "q1"))->review_count, 2u);
    EXPECT_EQ(take(mistakes->get_by_question("c3", "q1"))->review_count, 0u);
    take(attempts->delete_by_course("c1"));
    take(mistakes->delete_by_course("c1"));
    EXPECT_EQ(take(attempts->list_by_question("c3", "q1")).size(), 1u);
    EXPECT_FALSE(take(mistakes->get_by_question("c1", "q1")).has_value());
    EXPECT_TRUE(take(mistakes->get_by_question("c3", "q1")).has_value());
}

// The course of a question for a caller that knows only the question.
TEST(ScopeMigration, TheCourseOfAQuestion) {
    TempDir dir;
    const auto file = dir.path() / "self_teaching.db";
    write_old_database(file);
    testing::open_all_repositories(file);
    auto attempts = take(SqliteAttemptRepository::open(file));
    struct Case {
        const char* question;
        std::optional<std::string> course;
    };
    for (const Case& c : {Case{"q2", "c1"},             // one course holds it
                          Case{"q1", "c1"},             // two hold it: the one answered last
                          Case{"q4", "c3"},             // held by c3 alone
                          Case{"q5", "c2"},             // held by none: the course that answered it
                          Case{"q-nowhere", std::nullopt}}) {
        SCOPED_TRACE(c.question);
        EXPECT_EQ(take(attempts->course_of_question(c.question)), c.course);
    }
    // Once c3 answers q1 later than c1 did, q1 reads as c3's.
    take(attempts->save(make_attempt("c3", "q1", "1700000000000", 1)));
    EXPECT_EQ(take(attempts->course_of_question("q1")), std::optional<std::string>("c3"));
    // Two holders, neither answered: the newest import.
    RawDb(file).exec("DELETE FROM attempts WHERE question_id = 'q1'");
    EXPECT_EQ(take(attempts->course_of_question("q1")), std::optional<std::string>("c3"));
}

// A rebuild that fails part-way (here its working table's name is taken by a view) fails the opening as
// Validation and rolls back: the old table and its rows stay, and a later start rebuilds it.
TEST(ScopeMigration, AFailedRebuildIsValidationAndKeepsTheOldTable) {
    TempDir dir;
    const auto file = dir.path() / "self_teaching.db";
    write_old_database(file);
    RawDb db(file);
    db.exec("CREATE VIEW mistake_book_scoped AS SELECT 1");
    const std::string rows = "SELECT id, question_id, notes, created_at FROM mistake_book ORDER BY id";
    const Rows before = db.rows(rows);
    auto failed = SqliteMistakeBookRepository::open(file);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<CourseManagerError::Validation>()) << failed.error().debug_string();
    EXPECT_EQ(db.rows(rows), before);
    const std::string unique_keys = "SELECT i.name FROM pragma_index_list('mistake_book') l, pragma_index_info(l.name) i "
                                    "WHERE l.origin = 'u' ORDER BY i.seqno";
    EXPECT_EQ(db.rows(unique_keys), (Rows{{"question_id"}}));

    db.exec("DROP VIEW mistake_book_scoped");
    take(SqliteMistakeBookRepository::open(file));
    EXPECT_EQ(db.rows(rows), before);
    EXPECT_EQ(db.rows(unique_keys), (Rows{{"course_id"}, {"question_id"}}));
}

// An entry the migration left without a course (its question was in no stored course) and the entry of its
// own that a course holding the question made later: the next start merges them into the course's entry,
// which keeps its id, snapshot and status and loses nothing the learner built up.
TEST(ScopeMigration, AnEntryLeftWithoutACourseIsMergedIntoTheCoursesOwn) {
    TempDir dir;
    const auto file = dir.path() / "self_teaching.db";
    struct Merge {
        const char* question;
        // review_count, scheduled_review_at, notes, created_at, updated_at as SQL values
        const char* left;
        const char* own;
        std::vector<std::string> merged;
    };
    const Merge merges[] = {
        {"qa", "2, '1650000000000', 'old note', '1600000000000', '1600000000001'",
         "1, NULL, NULL, '1700000000000', '1700000000001'",
         {"3", "1650000000000", "old note", "1600000000000", "1700000000001"}},
        {"qb", "0, NULL, NULL, '1600000000000', '1600000000000'", "4, '1750000000000', 'mine', '1700000000000', '1700000000000'",
         {"4", "1750000000000", "mine", "1600000000000", "1700000000000"}},
        {"qc", "1, NULL, 'same', '1600000000000', '1600000000000'", "1, NULL, 'same', '1700000000000', '1700000000000'",
         {"2", "NULL", "same", "1600000000000", "1700000000000"}},
        {"qd", "1, NULL, 'first', '1600000000000', '1800000000000'", "1, NULL, 'second', '1700000000000', '1700000000000'",
         {"2", "NULL", "first\nsecond", "1600000000000", "1800000000000"}},
        // Counts add up to what a count can hold; a shorter time text is the earlier time.
        {"qe", "4294967295, NULL, NULL, '999', '1000'", "7, NULL, NULL, '1700000000000', '1700000000000'",
         {"4294967295", "NULL", "NULL", "999", "1700000000000"}},
    };
    {
        RawDb db(file);
        write_old_schema(db);
        for (const Merge& m : merges)
            db.exec(std::string("INSERT INTO mistake_book (id, question_id, question_snapshot_json, status, review_count, "
                                "scheduled_review_at, notes, created_at, updated_at) VALUES ('mb:") +
                    m.question + "', '" + m.question + "', '{\"v\":\"old\"}', 'resolved', " + m.left + ")");
    }
    testing::open_all_repositories(file);
    RawDb db(file);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM mistake_book WHERE course_id = ''"), "5");

    // A course that holds the questions is imported and the learner gets them wrong there.
    add_course(db, "c9", manifest("c9", {"qa", "qb", "qc", "qd", "qe"}), "1700000000000");
    for (const Merge& m : merges)
        db.exec(std::string("INSERT INTO mistake_book (id, course_id, question_id, question_snapshot_json, status, "
                            "review_count, scheduled_review_at, notes, created_at, updated_at) VALUES ('mb:c9:") +
                m.question + "', 'c9', '" + m.question + "', '{\"v\":\"new\"}', 'active', " + m.own + ")");
    testing::open_all_repositories(file);
    for (const Merge& m : merges) {
        SCOPED_TRACE(m.question);
        std::vector<std::string> expected = {std::string("mb:c9:") + m.question, "c9", R"({"v":"new"})", "active"};
        expected.insert(expected.end(), m.merged.begin(), m.merged.end());
        EXPECT_EQ(db.rows(std::string("SELECT id, course_id, question_snapshot_json, status, review_count, "
                                      "scheduled_review_at, notes, created_at, updated_at FROM mistake_book WHERE "
                                      "question_id = '") + m.question + "'"),
                  Rows{expected});
    }
    EXPECT_EQ(take(take(SqliteMistakeBookRepository::open(file))->get_by_question("c9", "qe"))->review_count,
              4294967295u);
}

// A row no course holds is not tried again at every start, only once the stored courses or the rows without
// a course have changed; and opening the repositories assigns nothing (start-up does it in the background).
TEST(ScopeMigration, RowsNoCourseHoldsAreTriedAgainOnlyOnceSomethingChanged) {
    TempDir dir;
    const auto file = dir.path() / "self_teaching.db";
    write_old_database(file);
    RawDb db(file);
    auto course_of = [&](const std::string& id) {
        return db.scalar("SELECT course_id FROM mistake_book WHERE id = '" + id + "'");
    };
    const std::string left = "SELECT table_name FROM unscoped_rows_checked";

    take(SqliteAttemptRepository::open(file));
    take(SqliteMistakeBookRepository::open(file));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM mistake_book WHERE course_id = ''"), "5");
    testing::open_all_repositories(file);
    EXPECT_EQ(course_of("mb:q-nowhere"), "");
    EXPECT_EQ(db.rows(left), (Rows{{"mistake_book"}}));

    // Were the row tried again, an answer from c2 would give it c2.
    add_attempt(db, "c2", "q-nowhere", "1700000000000", 1);
    testing::open_all_repositories(file);
    EXPECT_EQ(course_of("mb:q-nowhere"), "");

    // A row without a course that comes later is tried at once, and the row left before with it.
    db.exec("INSERT INTO mistake_book (id, course_id, question_id, question_snapshot_json, created_at, updated_at) "
            "VALUES ('mb:q2', '', 'q2', '{}', '1', '1'), ('mb:q-far', '', 'q-far', '{}', '1', '1')");
    testing::open_all_repositories(file);
    EXPECT_EQ(course_of("mb:q2"), "c1");
    EXPECT_EQ(course_of("mb:q-nowhere"), "c2");
    EXPECT_EQ(course_of("mb:q-far"), "");

    // Once the stored courses change, what is left is tried again.
    add_attempt(db, "c3", "q-far", "1700000000001", 1);
    testing::open_all_repositories(file);
    EXPECT_EQ(course_of("mb:q-far"), "");
    db.exec("UPDATE courses SET imported_at = '1700000000002' WHERE id = 'c3'");
    testing::open_all_repositories(file);
    EXPECT_EQ(course_of("mb:q-far"), "c3");
    EXPECT_EQ(db.rows(left), Rows{});
}

}  // namespace
}  // namespace calivorn_course_manager::repository::sqlite
