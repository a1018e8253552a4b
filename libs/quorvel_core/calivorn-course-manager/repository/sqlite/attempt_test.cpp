/*
 * Tests the attempt repository against real database files in temporary directories. The tests
 * save through the repository and read back through it, while RawDb works on the same file
 * directly, to look at the stored values, plant rows the repository would not write, or hold a
 * lock. `take` unwraps a result and `error_text` gives the message of a failed one. The last two
 * tests go beyond single calls: one kills a writing process and looks for the saves it reported,
 * the other shares one repository among threads.
 */
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace calivorn_course_manager::repository::sqlite::attempt_test {
namespace {

using testing::error_text;
using testing::make_attempt;
using testing::RawDb;
using testing::take;
using testing::TempDir;

// Each test gets a new fixture and so an empty database. The order of the members matters: the
// path needs the directory and the repository needs the path, and on destruction the repository
// goes first, before its directory.
class AttemptRepositoryTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir.path() / "self_teaching.db";
    std::shared_ptr<SqliteAttemptRepository> repo = take(SqliteAttemptRepository::open(file));
};

TEST_F(AttemptRepositoryTest, AttemptsReadBackFieldByField) {
    // 4294967295 is the largest attempt number the record can hold; it would come back wrong if it
    // passed through a signed 32-bit value on the way.
    Attempt full = make_attempt("c1", "q-full", "1700000000001", 4294967295u);
    full.is_correct = true;
    full.student_answer = "x = [1, 2];\n% 答案 \"quoted\"";
    full.time_spent_seconds = 4294967295u;
    full.hints_used = 3;
    full.error_type = "syntax";
    // The empty tag at the end has to survive as an element, so a list with an empty string stays
    // different from an empty list.
    full.error_tags = {"off-by-one", "引号\"", ""};

    Attempt minimal = make_attempt("c1", "q-min", "1700000000002", 0);
    // An empty answer is a value and not NULL, so the NOT NULL column takes it.
    minimal.student_answer = "";

    for (const Attempt& a : {full, minimal}) {
        SCOPED_TRACE(a.question_id);
        take(repo->save(a));
        EXPECT_EQ(take(repo->list_by_question("c1", a.question_id)), std::vector<Attempt>{a});
        // Each question has a single attempt here, so the latest one has to equal the one just
        // saved.
        EXPECT_EQ(take(repo->latest_by_question("c1", a.question_id)), std::optional<Attempt>(a));
    }
    RawDb db(file);
    // Looks at the stored form, which a matching pair of write and read mistakes could hide.
    // Sorting by id puts "c1:q-full:..." before "c1:q-min:...".
    EXPECT_EQ(db.rows("SELECT error_tags, time_spent_seconds, error_type, is_correct FROM attempts ORDER BY id"),
              (std::vector<std::vector<std::string>>{{R"(["off-by-one","引号\"",""])", "4294967295", "syntax", "1"},
                                                     {"[]", "NULL", "NULL", "0"}}));
}

// Two courses that use the same question id keep their attempts apart.
TEST_F(AttemptRepositoryTest, QueriesKeepCoursesApartOrderByTimestampAndDeleteByCourse) {
    // The later attempt is saved first, so a query that returned rows in insertion order would
    // fail the checks below.
    take(repo->save(make_attempt("c1", "q1", "1700000000300", 3)));
    take(repo->save(make_attempt("c1", "q1", "1700000000100", 1)));
    take(repo->save(make_attempt("c1", "q2", "1700000000200", 1)));
    take(repo->save(make_attempt("c2", "q1", "1700000000150", 2)));

    // Reduces each attempt to course/question/timestamp, so a failed comparison shows at once
    // which row is out of place.
    auto numbers = [](const std::vector<Attempt>& list) {
        std::vector<std::string> out;
        for (const Attempt& a : list) out.push_back(a.course_id + "/" + a.question_id + "/" + a.timestamp);
        return out;
    };
    EXPECT_EQ(numbers(take(repo->list_by_question("c1", "q1"))),
              (std::vector<std::string>{"c1/q1/1700000000100", "c1/q1/1700000000300"}));
    EXPECT_EQ(numbers(take(repo->list_by_question("c2", "q1"))), (std::vector<std::string>{"c2/q1/1700000000150"}));
    // The attempt of q2 at ...200 falls between the two of q1, which shows that the course list
    // sorts by time across questions and does not group by question.
    EXPECT_EQ(numbers(take(repo->list_by_course("c1"))),
              (std::vector<std::string>{"c1/q1/1700000000100", "c1/q2/1700000000200", "c1/q1/1700000000300"}));
    EXPECT_EQ(take(repo->latest_by_question("c1", "q1"))->timestamp, "1700000000300");
    EXPECT_EQ(take(repo->latest_by_question("c2", "q1"))->timestamp, "1700000000150");
    EXPECT_EQ(take(repo->count_by_question("c1", "q1")), 2);
    EXPECT_EQ(take(repo->count_by_question("c2", "q1")), 1);

    take(repo->delete_by_course("c1"));
    EXPECT_EQ(take(repo->count_by_question("c1", "q1")), 0);
    EXPECT_EQ(take(repo->count_by_question("c2", "q1")), 1);
    // q2 was not counted before the deletion, but it belongs to c1 and has to be gone as well.
    EXPECT_EQ(take(repo->count_by_question("c1", "q2")), 0);
    take(repo->delete_by_course("c1"));  // nothing left to delete: still fine

    EXPECT_TRUE(take(repo->list_by_course("c1")).empty());
    EXPECT_FALSE(take(repo->latest_by_question("c1", "q2")).has_value());
    EXPECT_EQ(take(repo->count_by_question("c1", "never")), 0);
}

TEST_F(AttemptRepositoryTest, SavingTheSameIdKeepsOnlyTheSecond) {
    Attempt first = make_attempt("c1", "q1", "1700000000000");
    Attempt second = first;
    second.student_answer = "second";
    second.is_correct = true;
    take(repo->save(first));
    take(repo->save(second));
    // Comparing with a list of one shows both that the second save won and that the first left no
    // row behind.
    EXPECT_EQ(take(repo->list_by_question("c1", "q1")), std::vector<Attempt>{second});
}

TEST_F(AttemptRepositoryTest, ErrorTagsThatCannotBeWrittenAsJsonFailTheSave) {
    Attempt a = make_attempt("c1", "q1", "1700000000000");
    // The byte C3 opens a two-byte UTF-8 sequence that never ends. The valid tag before it must
    // not be saved alone: the whole attempt is refused.
    a.error_tags = {"ok", "bad \xC3"};
    auto saved = repo->save(a);
    EXPECT_EQ(error_text(saved), "Validation failed: cannot write text that is not valid UTF-8 as JSON");
    EXPECT_EQ(take(repo->count_by_question("c1", "q1")), 0);
}

TEST_F(AttemptRepositoryTest, JsonFormUsesCamelCaseKeysInFieldOrder) {
    Attempt a = make_attempt("c1", "q1", "1700000000000", 2);
    a.error_tags = {"t"};
    // Compares the whole text, so key order, spacing and the explicit nulls are all fixed. The id
    // shows how make_attempt builds it: course, question and timestamp joined by colons.
    EXPECT_EQ(a.write_json(),
              R"({"id":"c1:q1:1700000000000","questionId":"q1","stageId":"s1","moduleId":"m1","courseId":"c1",)"
              R"("studentAnswer":"42","isCorrect":false,"attemptNumber":2,"timeSpentSeconds":null,"hintsUsed":0,)"
              R"("errorType":null,"errorTags":["t"],"timestamp":"1700000000000"})");
}

// Rows written by another program into a table without the usual constraints, in another column order.
TEST(AttemptRows, RowsFromOtherWritersReadLeniently_OrFailAsValidation) {
    TempDir dir;
    auto file = dir.path() / "self_teaching.db";
    {
        // The table has to exist before the repository opens the file, so that its CREATE TABLE IF
        // NOT EXISTS leaves this one in place. The block closes the first connection before that.
        RawDb db(file);
        // The columns have no declared type, so SQLite stores each value as given. In a TEXT
        // column the integer 7 would turn into the text '7', and the wrong-type cases could not
        // arise.
        db.exec(
            "CREATE TABLE attempts (timestamp, error_tags, ID, question_id, stage_id, module_id, course_id, "
            "student_answer, is_correct, attempt_number, time_spent_seconds, hints_used, error_type)");
    }
    auto repo = take(SqliteAttemptRepository::open(file));
    RawDb db(file);

    struct Case {
        std::string name;
        std::string overrides;  // "column = value" assignments applied to a good row
        std::string expected;   // error display text, or "" for a row that reads
    };
    // The number cases sit just outside the ranges: -1 and 4294967296 for an unsigned 32-bit
    // field, 2147483648 for the signed read of is_correct.
    const std::vector<Case> cases = {
        {"good", "", ""},
        {"is_correct_two", "is_correct = 2", ""},
        {"tags_null", "error_tags = NULL", ""},
        {"tags_not_json", "error_tags = 'not json'", ""},
        {"tags_numbers", "error_tags = '[1,2]'", ""},
        {"tags_object", "error_tags = '{\"a\":\"b\"}'", ""},
        {"tags_integer", "error_tags = 7", "Validation failed: column error_tags: expected TEXT, found INTEGER"},
        {"negative_number", "attempt_number = -1",
         "Validation failed: column attempt_number: integer -1 out of range"},
        {"number_too_big", "attempt_number = 4294967296",
         "Validation failed: column attempt_number: integer 4294967296 out of range"},
        {"correct_past_i32", "is_correct = 2147483648",
         "Validation failed: column is_correct: integer 2147483648 out of range"},
        {"hints_real", "hints_used = 1.5", "Validation failed: column hints_used: expected INTEGER, found REAL"},
        {"time_text", "time_spent_seconds = 'ten'",
         "Validation failed: column time_spent_seconds: expected INTEGER, found TEXT"},
        {"id_blob", "ID = x'6869'", "Validation failed: column ID: expected TEXT, found BLOB"},
        {"answer_null", "student_answer = NULL", "Validation failed: column student_answer: expected TEXT, found NULL"},
        {"stage_bad_utf8", "stage_id = CAST(x'ff' AS TEXT)",
         "Validation failed: column stage_id: text is not valid UTF-8"},
        {"timestamp_integer", "timestamp = 5", "Validation failed: column timestamp: expected TEXT, found INTEGER"},
    };
    for (const Case& c : cases) {
        // The values follow the column order of the table above, starting with timestamp and
        // error_tags. Each case has its own course and question, so a bad row cannot fail the
        // reads of another case.
        db.exec("INSERT INTO attempts VALUES ('1700000000000', '[\"t\"]', '" + c.name + "', '" + c.name +
                "', 's', 'm', 'course-" + c.name + "', 'a', 1, 1, NULL, 0, NULL)");
        // The row is found by question_id because no case overrides that column, while id_blob
        // replaces the ID.
        if (!c.overrides.empty()) db.exec("UPDATE attempts SET " + c.overrides + " WHERE question_id = '" + c.name + "'");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto by_question = repo->list_by_question("course-" + c.name, c.name);
        auto by_course = repo->list_by_course("course-" + c.name);
        auto latest = repo->latest_by_question("course-" + c.name, c.name);
        if (!c.expected.empty()) {
            // The three reads share one row reader, so they have to report the same message.
            EXPECT_EQ(error_text(by_question), c.expected);
            EXPECT_EQ(error_text(by_course), c.expected);
            EXPECT_EQ(error_text(latest), c.expected);
            continue;
        }
        auto list = take(std::move(by_question));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].id, c.name);
        EXPECT_TRUE(list[0].is_correct);
        // Only these two cases keep the tag of the good row. The other readable ones replaced
        // error_tags with something that is no list of strings.
        EXPECT_EQ(list[0].error_tags, c.name == "good" || c.name == "is_correct_two" ? std::vector<std::string>{"t"}
                                                                                     : std::vector<std::string>{});
        EXPECT_TRUE(take(std::move(latest)).has_value());
    }
    // One bad row fails the whole list: nothing partial comes back.
    db.exec("UPDATE attempts SET course_id = 'mixed' WHERE question_id IN ('good', 'is_correct_two', 'negative_number')");
    // Two of the three rows in this course read well, yet the call returns only the error of the
    // third.
    EXPECT_EQ(error_text(repo->list_by_course("mixed")),
              "Validation failed: column attempt_number: integer -1 out of range");
}

TEST_F(AttemptRepositoryTest, ALockedDatabaseFailsAfterTheBusyWaitAsValidation) {
    RawDb other(file);
    // The exclusive transaction keeps the repository's connection from writing until the rollback
    // below.
    other.exec("BEGIN EXCLUSIVE");
    auto saved = repo->save(make_attempt("c1", "q1", "1700000000000"));
    EXPECT_EQ(error_text(saved), "Validation failed: database is locked");
    other.exec("ROLLBACK");
    // The refused save must not turn up once the lock is gone. The save after it shows that the
    // same repository still works.
    EXPECT_EQ(take(repo->count_by_question("c1", "q1")), 0);
    take(repo->save(make_attempt("c1", "q1", "1700000000000")));
    EXPECT_EQ(take(repo->count_by_question("c1", "q1")), 1);
}

// A child process saves attempts and reports each one after its save returned; it is killed mid-way.
TEST(AttemptDurability, EveryReportedSaveSurvivesAKilledWriter) {
    TempDir dir;
    auto file = dir.path() / "self_teaching.db";
    // Creates the table before the fork. The returned repository is dropped at the end of this
    // statement, so no open SQLite connection is carried into the child; it opens its own.
    take(SqliteAttemptRepository::open(file));

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        auto repo = SqliteAttemptRepository::open(file);
        // _exit ends the child without running the exit handlers inherited from the test program.
        // The codes 2, 3 and 4 tell which step failed: opening, saving or reporting.
        if (!repo) _exit(2);
        for (std::uint32_t n = 0;; ++n) {
            Attempt a = make_attempt("c1", "q" + std::to_string(n % 7), std::to_string(1700000000000 + n), n);
            // The id carries n, so that a number read from the pipe can be matched to a stored row
            // later.
            a.id = "attempt-" + std::to_string(n);
            if (!(*repo)->save(a)) _exit(3);
            // The number is sent only after save has returned success; sent earlier, it would
            // prove nothing. Four bytes are below the size up to which a pipe write is atomic, so
            // a report is never torn by the kill.
            if (::write(fds[1], &n, sizeof n) != sizeof n) _exit(4);
        }
    }
    ::close(fds[1]);
    // With the parent's write end closed, read returns 0 once the child is gone, so the loop ends
    // even if the writer stops before 300 reports.
    std::set<std::uint32_t> reported;
    std::uint32_t n = 0;
    while (reported.size() < 300 && ::read(fds[0], &n, sizeof n) == sizeof n) reported.insert(n);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child loops without end, so only the signal should stop it. An exit code of its own
    // means that a step failed, and the test would then prove nothing about the kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself, status " << status;
    while (::read(fds[0], &n, sizeof n) == sizeof n) reported.insert(n);  // reports still in the pipe
    ::close(fds[0]);
    ASSERT_GE(reported.size(), 300u);

    auto repo = take(SqliteAttemptRepository::open(file));
    std::set<std::string> stored;
    for (const Attempt& a : take(repo->list_by_course("c1"))) stored.insert(a.id);
    // Checked in one direction only: the kill can fall between a finished save and its report, so
    // the table may hold a row that was never reported.
    for (std::uint32_t k : reported) EXPECT_TRUE(stored.count("attempt-" + std::to_string(k))) << k;
    RawDb db(file);
    // The rows being there does not prove the file is sound, so SQLite also checks its structure
    // after the interrupted write.
    EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
}

TEST(AttemptConcurrency, ThreadsSharingOneRepositoryLoseNoRow) {
    TempDir dir;
    auto file = dir.path() / "self_teaching.db";
    auto repo = take(SqliteAttemptRepository::open(file));

    constexpr int threads = 8;
    constexpr int per_thread = 100;
    std::vector<std::thread> pool;
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            AttemptRepository& target = *repo;
            for (int k = 0; k < per_thread; ++k) {
                Attempt a = make_attempt("c1", "q" + std::to_string(t), std::to_string(1700000000000 + k));
                // The ids differ between threads, as in "3-42" for thread 3 and attempt 42. With
                // equal ids INSERT OR REPLACE would overwrite rows, and the total would fall short
                // without any being lost.
                a.id = std::to_string(t) + "-" + std::to_string(k);
                auto saved = target.save(a);
                // Counting after each save mixes reads with the writes of the other threads on the
                // shared connection.
                auto counted = target.count_by_question(a.course_id, a.question_id);
                if (!saved || !counted) {
                    // The vector is shared by the threads and needs the lock; the main thread
                    // reads it without one only after joining them all.
                    std::lock_guard lock(failures_mutex);
                    failures.push_back(error_text(saved) + " / " + error_text(counted));
                }
            }
        });
    }
    for (auto& th : pool) th.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    // 8 threads with 100 saves each have to leave 800 rows; the counts per question then show that
    // each thread has its own 100.
    EXPECT_EQ(take(repo->list_by_course("c1")).size(), std::size_t{threads * per_thread});
    for (int t = 0; t < threads; ++t) EXPECT_EQ(take(repo->count_by_question("c1", "q" + std::to_string(t))), per_thread);
}

}  // namespace
}  // namespace calivorn_course_manager::repository::sqlite::attempt_test
