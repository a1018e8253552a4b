/*
 * Exercises the SQLite progress repository on a database file, checking both the records it
 * returns and the raw row it leaves behind. Tests first create a record with get_or_create, then
 * change it through the repository or, for damaged values, through a RawDb on the same file. The
 * last test calls one shared repository from several threads.
 */
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/test_support.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace calivorn_course_manager::repository::sqlite {
namespace {

using testing::error_text;
using testing::RawDb;
using testing::take;
using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

class ProgressRepositoryTest : public ::testing::Test {
protected:
    // Declared first because file and repo are initialised from it in turn, and destroyed last for
    // the same reason.
    TempDir dir;
    std::filesystem::path file = dir.path() / "self_teaching.db";
    std::shared_ptr<SqliteProgressRepository> repo = take(SqliteProgressRepository::open(file));

    // Reads past the repository to show the stored text itself. Columns follow the table's order,
    // so index 3 is completed_stages, 4 is completed_questions and 5 is total_stages; an SQL NULL
    // appears as "NULL".
    Rows row(const std::string& course) {
        RawDb db(file);
        return db.rows("SELECT * FROM progress WHERE course_id = '" + course + "'");
    }
};

TEST_F(ProgressRepositoryTest, GetOrCreateStoresAFreshRecordOnceAndKeepsItsTotal) {
    CourseProgress fresh = take(repo->get_or_create("c1", 12));
    EXPECT_EQ(fresh, (CourseProgress{"c1", std::nullopt, std::nullopt, {}, {}, {12, 0, 0, 0}, std::nullopt}));
    EXPECT_EQ(row("c1"), (Rows{{"c1", "NULL", "NULL", "[]", "[]", "12", "0", "0", "NULL"}}));
    EXPECT_EQ(fresh.write_json(),
              R"({"courseId":"c1","currentModuleId":null,"currentStageId":null,"completedStages":[],)"
              R"("completedQuestions":[],"stats":{"totalStages":12,"completedStages":0,"totalAttempts":0,)"
              R"("correctAttempts":0},"lastAccessedAt":null})");

    // The second call asks for 99 stages but must return the first record, and the raw column
    // still holds 12.
    EXPECT_EQ(take(repo->get_or_create("c1", 99)), fresh);
    EXPECT_EQ(take(repo->get("c1")), std::optional<CourseProgress>(fresh));
    EXPECT_EQ(row("c1")[0][5], "12");
}

TEST_F(ProgressRepositoryTest, AddingKeepsFirstOrderWithoutRepeats) {
    take(repo->get_or_create("c1", 3));
    take(repo->add_completed_stage("c1", "s1"));
    take(repo->add_completed_stage("c1", "s2"));
    // Adding s1 again must neither move it behind s2 nor raise the count above 2.
    CourseProgress p = take(repo->add_completed_stage("c1", "s1"));
    EXPECT_EQ(p.completed_stages, (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(p.stats.completed_stages, 2u);
    take(repo->add_completed_stage("c1", "S1"));  // ids compare exactly
    // The quote in the id has to be escaped in the stored JSON and come back unescaped in the
    // record.
    p = take(repo->add_completed_question("c1", "q\"1"));
    EXPECT_EQ(p.completed_questions, (std::vector<std::string>{"q\"1"}));
    EXPECT_EQ(row("c1")[0][3], R"(["s1","s2","S1"])");
    EXPECT_EQ(row("c1")[0][4], R"(["q\"1"])");
}

TEST_F(ProgressRepositoryTest, AListThatIsNoJsonArrayOfStringsReadsEmptyAndIsReplacedOnTheNextAdd) {
    take(repo->get_or_create("c1", 3));
    // Plain text, an array of numbers, an object and a bare string: only the first is not JSON,
    // yet all four must read as an empty list.
    for (const char* stored : {"oops", "[1,2]", "{\"a\":\"b\"}", "\"s1\""}) {
        SCOPED_TRACE(stored);
        RawDb(file).exec(std::string("UPDATE progress SET completed_stages = '") + stored + "'");
        CourseProgress read = *take(repo->get("c1"));
        EXPECT_TRUE(read.completed_stages.empty());
        EXPECT_EQ(read.stats.completed_stages, 0u);
        // The add starts from the empty list, so the damaged text is replaced and not kept beside
        // the new id.
        EXPECT_EQ(take(repo->add_completed_stage("c1", "s9")).completed_stages, std::vector<std::string>{"s9"});
        EXPECT_EQ(row("c1")[0][3], R"(["s9"])");
    }
}

TEST_F(ProgressRepositoryTest, CoursesWithoutARecord) {
    // Both methods have the same signature, so member pointers can run the same checks on each.
    for (auto add : {&SqliteProgressRepository::add_completed_stage, &SqliteProgressRepository::add_completed_question}) {
        auto r = ((*repo).*add)("nope", "x");
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is<CourseManagerError::NotFound>());
        EXPECT_EQ(r.error().to_string(), "Course not found: nope: Query returned no rows");
    }
    // These three succeed without a record, and the raw row check below shows that they did not
    // create one.
    take(repo->record_attempt("nope", true));
    take(repo->set_current_position("nope", "m1", "s1"));
    take(repo->delete_("nope"));
    EXPECT_FALSE(take(repo->get("nope")).has_value());
    EXPECT_TRUE(row("nope").empty());
}

TEST_F(ProgressRepositoryTest, CountersPositionAndDelete) {
    take(repo->get_or_create("c1", 3));
    // One wrong and two right answers, which gives the 3 attempts and 2 correct expected below.
    take(repo->record_attempt("c1", false));
    take(repo->record_attempt("c1", true));
    take(repo->record_attempt("c1", true));
    take(repo->set_current_position("c1", "m2", "s5"));
    CourseProgress p = *take(repo->get("c1"));
    EXPECT_EQ(p.stats.total_attempts, 3u);
    EXPECT_EQ(p.stats.correct_attempts, 2u);
    EXPECT_EQ(p.current_module_id, "m2");
    EXPECT_EQ(p.current_stage_id, "s5");
    ASSERT_TRUE(p.last_accessed_at.has_value());
    // The time is text holding milliseconds since the epoch, which has 13 digits for present-day
    // dates.
    EXPECT_EQ(p.last_accessed_at->size(), 13u);
    EXPECT_EQ(p.last_accessed_at->find_first_not_of("0123456789"), std::string::npos);

    // A second course shows that the delete is limited to the course it names.
    take(repo->get_or_create("c2", 1));
    take(repo->delete_("c1"));
    EXPECT_FALSE(take(repo->get("c1")).has_value());
    EXPECT_TRUE(take(repo->get("c2")).has_value());
}

TEST_F(ProgressRepositoryTest, RowsThatCannotBeReadFailAsValidation) {
    struct Case {
        std::string update;
        std::string expected;
    };
    // Unlike bad JSON, which reads as an empty list, these values fail the whole read: numbers
    // outside the 32-bit unsigned range, wrong storage types, and a text whose byte ff cannot
    // occur in UTF-8.
    for (const Case& c : {
             Case{"total_stages = -1", "Validation failed: column total_stages: integer -1 out of range"},
             Case{"correct_attempts = 4294967296",
                  "Validation failed: column correct_attempts: integer 4294967296 out of range"},
             Case{"total_attempts = 'many'",
                  "Validation failed: column total_attempts: expected INTEGER, found TEXT"},
             Case{"completed_stages = x'5b5d'", "Validation failed: column completed_stages: expected TEXT, found BLOB"},
             Case{"current_stage_id = x'73'", "Validation failed: column current_stage_id: expected TEXT, found BLOB"},
             Case{"last_accessed_at = CAST(x'ff' AS TEXT)", "Validation failed: column last_accessed_at: text is not valid UTF-8"},
         }) {
        SCOPED_TRACE(c.update);
        // Each case has its own database, so a column broken by one case cannot cause the error
        // seen in the next.
        TempDir d;
        auto f = d.path() / "db";
        auto r = take(SqliteProgressRepository::open(f));
        take(r->get_or_create("c1", 1));
        RawDb(f).exec("UPDATE progress SET " + c.update);
        EXPECT_EQ(error_text(r->get("c1")), c.expected);
        // get_or_create reads before it inserts, so an unreadable record is an error and is not
        // replaced by a fresh one.
        EXPECT_EQ(error_text(r->get_or_create("c1", 1)), c.expected);
    }
}

TEST_F(ProgressRepositoryTest, ConcurrentAddsOnOneCourseKeepEveryId) {
    take(repo->get_or_create("c1", 0));
    std::vector<std::thread> pool;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest may
        // be captured by reference, since the threads are joined before the test ends.
        pool.emplace_back([&, t] {
            for (int k = 0; k < 40; ++k) {
                (void)repo->add_completed_question("c1", "q" + std::to_string(t) + "-" + std::to_string(k));
                (void)repo->record_attempt("c1", k % 2 == 0);
            }
        });
    }
    // Joining first makes sure that the record is read after the last write.
    for (auto& th : pool) th.join();
    CourseProgress p = *take(repo->get("c1"));
    // 6 threads with 40 ids each give 240. The ids are all different, so a smaller number would
    // mean that one add overwrote another.
    EXPECT_EQ(p.completed_questions.size(), 240u);
    EXPECT_EQ(p.stats.total_attempts, 240u);
    // k is even in 20 of the 40 rounds, so 6 threads record 120 correct attempts.
    EXPECT_EQ(p.stats.correct_attempts, 120u);
}

}  // namespace
}  // namespace calivorn_course_manager::repository::sqlite
