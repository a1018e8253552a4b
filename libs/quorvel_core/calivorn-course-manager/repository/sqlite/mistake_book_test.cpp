/*
 * Runs the SQLite mistake-book repository against a database file and compares what it reads back.
 * Entries go in through upsert, change through mark_resolved and delete_by_course, and come out
 * through get_by_question and the two list calls. States the repository would not write itself,
 * such as a column of the wrong type, are set by a RawDb on the same file between calls. Results
 * that should succeed go through take, and error_text gives the message of those that should fail.
 */
#include "quorvel_core/calivorn-course-manager/millis_text.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace calivorn_course_manager::repository::sqlite {
namespace {

using testing::entry_for;
using testing::error_text;
using testing::RawDb;
using testing::take;
using testing::TempDir;

// Sorted because list_active promises no particular order. Repeated ids stay, so two courses that
// both hold q1 give {"q1", "q1"}.
std::vector<std::string> questions(std::vector<MistakeBookEntry> list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.question_id);
    std::sort(out.begin(), out.end());
    return out;
}

class MistakeBookRepositoryTest : public ::testing::Test {
protected:
    // Keep this order: members are initialised from top to bottom and destroyed in reverse, so
    // file can use dir, and the fixture lets go of the repository before the directory.
    TempDir dir;
    std::filesystem::path file = dir.path() / "self_teaching.db";
    std::shared_ptr<SqliteMistakeBookRepository> repo = take(SqliteMistakeBookRepository::open(file));
};

TEST_F(MistakeBookRepositoryTest, EntriesReadBackFieldByField) {
    // 4294967295 is the largest review count that can be read back; one more is rejected as out of
    // range. The snapshot and notes hold non-ASCII text to show that it is stored unchanged.
    MistakeBookEntry e{"mb:c1:q1", "c1", "q1", R"({"id":"q1","prompt":"√2 ≈ ?"})", "active", 4294967295u,
                       "1700000000000", "备注", "1600000000000", "1650000000000"};
    take(repo->upsert(e));
    EXPECT_EQ(take(repo->get_by_question("c1", "q1")), std::optional<MistakeBookEntry>(e));
    // One lookup misses on the question and one on the course: both have to match, and a miss is
    // an empty optional, not an error.
    EXPECT_FALSE(take(repo->get_by_question("c1", "q2")).has_value());
    EXPECT_FALSE(take(repo->get_by_question("c2", "q1")).has_value());
    EXPECT_EQ(entry_for("c1", "q9", "{}", "5").write_json(),
              R"({"id":"mb:c1:q9","courseId":"c1","questionId":"q9","questionSnapshotJson":"{}","status":"active",)"
              R"("reviewCount":0,"scheduledReviewAt":null,"notes":null,"createdAt":"5","updatedAt":"5"})");
}

// A repeated wrong answer reopens the entry with the new snapshot and keeps what the learner built up.
TEST_F(MistakeBookRepositoryTest, RepeatedWrongAnswerKeepsNotesReviewsScheduleAndCreation) {
    take(repo->upsert(entry_for("c1", "q1", "{\"v\":1}", "1600000000000")));
    // Sets the fields the learner builds up. No WHERE is needed while the table holds one row.
    RawDb(file).exec(
        "UPDATE mistake_book SET notes = 'mind the sign', review_count = 2, scheduled_review_at = '1800000000000'");
    // Resolved first, so that the "active" expected below can only come from the second upsert.
    take(repo->mark_resolved("c1", "q1"));

    take(repo->upsert(entry_for("c1", "q1", "{\"v\":2}", "1700000000000")));
    auto e = *take(repo->get_by_question("c1", "q1"));
    // The snapshot, status and update time come from the second upsert; the count of 2, the
    // schedule, the notes and the creation time 1600000000000 come from the stored row.
    EXPECT_EQ(e, (MistakeBookEntry{"mb:c1:q1", "c1", "q1", "{\"v\":2}", "active", 2, "1800000000000", "mind the sign",
                                   "1600000000000", "1700000000000"}));
    RawDb db(file);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM mistake_book"), "1");

    // An entry that only shares the id belongs to another question: it is replaced whole.
    MistakeBookEntry other = entry_for("c2", "q2", "{}", "1750000000000");
    // The course and question are new but the id is taken, so this conflict is on the id alone.
    // Comparing with the whole of `other` shows that the old notes, count and schedule did not
    // carry over.
    other.id = "mb:c1:q1";
    take(repo->upsert(other));
    EXPECT_FALSE(take(repo->get_by_question("c1", "q1")).has_value());
    EXPECT_EQ(take(repo->get_by_question("c2", "q2")), std::optional<MistakeBookEntry>(other));
}

// Two courses that use the same question id have an entry each: resolving, reopening and deleting one
// course leaves the other's entry as it was.
TEST_F(MistakeBookRepositoryTest, CoursesSharingAQuestionIdKeepTheirOwnEntries) {
    take(repo->upsert(entry_for("c1", "q1", "{\"c\":1}", "1000")));
    const MistakeBookEntry second = entry_for("c2", "q1", "{\"c\":2}", "2000");
    take(repo->upsert(second));
    EXPECT_EQ(questions(take(repo->list_active())), (std::vector<std::string>{"q1", "q1"}));
    EXPECT_EQ(take(repo->get_by_question("c1", "q1"))->question_snapshot_json, "{\"c\":1}");

    take(repo->mark_resolved("c1", "q1"));
    EXPECT_EQ(take(repo->get_by_question("c1", "q1"))->status, "resolved");
    // Comparing the whole entry, not just its status, would also reveal a changed update time or
    // snapshot in the other course.
    EXPECT_EQ(take(repo->get_by_question("c2", "q1")), std::optional<MistakeBookEntry>(second));

    take(repo->upsert(entry_for("c1", "q1", "{\"c\":3}", "3000")));
    EXPECT_EQ(take(repo->get_by_question("c2", "q1")), std::optional<MistakeBookEntry>(second));
    take(repo->delete_by_course("c1"));
    EXPECT_EQ(take(repo->list_active()), std::vector<MistakeBookEntry>{second});
}

TEST_F(MistakeBookRepositoryTest, MarkResolvedChangesOnlyStatusAndUpdateTime) {
    take(repo->mark_resolved("c1", "none"));  // no entry: nothing happens
    MistakeBookEntry e = entry_for("c1", "q1", "{}", "1000");
    e.review_count = 5;
    e.notes = "n";
    take(repo->upsert(e));
    take(repo->mark_resolved("c1", "q1"));
    auto resolved = *take(repo->get_by_question("c1", "q1"));
    EXPECT_EQ(resolved.status, "resolved");
    // These are texts, compared character by character: a present-day time such as 1700000000000
    // sorts after 1000 because of its second digit.
    EXPECT_GT(resolved.updated_at, "1000");
    EXPECT_EQ(resolved.updated_at.size(), 13u);
    // Only the status and the update time are taken over, so the comparison proves that the count
    // of 5, the notes and the creation time are untouched.
    MistakeBookEntry expected = e;
    expected.status = "resolved";
    expected.updated_at = resolved.updated_at;
    EXPECT_EQ(resolved, expected);

    // A four-digit time makes the second write visible by length, so the test does not depend on
    // the clock moving on between two calls.
    RawDb(file).exec("UPDATE mistake_book SET updated_at = '2000'");
    take(repo->mark_resolved("c1", "q1"));  // already resolved: gets a new update time
    EXPECT_EQ(take(repo->get_by_question("c1", "q1"))->updated_at.size(), 13u);
    EXPECT_TRUE(take(repo->list_active()).empty());
}

TEST_F(MistakeBookRepositoryTest, ListsSpanCoursesAndFilterByStatusAndSchedule) {
    std::string now = now_millis_text();
    // A minute back and an hour ahead leave room around the moment at which list_due_for_review
    // takes its own time, so a slow run gives the same answer.
    std::string past = std::to_string(std::stoll(now) - 60000);
    std::string future = std::to_string(std::stoll(now) + 3600000);
    take(repo->upsert(entry_for("c1", "unscheduled", "{}", "1")));
    MistakeBookEntry due = entry_for("c2", "due", "{}", "1");
    due.scheduled_review_at = past;
    take(repo->upsert(due));
    MistakeBookEntry later = entry_for("c1", "later", "{}", "1");
    later.scheduled_review_at = future;
    take(repo->upsert(later));
    // This entry has no schedule and would count as due if the status were not checked as well.
    take(repo->upsert(entry_for("c2", "resolved", "{}", "1")));
    take(repo->mark_resolved("c2", "resolved"));

    EXPECT_EQ(questions(take(repo->list_active())), (std::vector<std::string>{"due", "later", "unscheduled"}));
    EXPECT_EQ(questions(take(repo->list_due_for_review())), (std::vector<std::string>{"due", "unscheduled"}));
}

TEST_F(MistakeBookRepositoryTest, DeleteByCourseRemovesExactlyThatCourse) {
    take(repo->upsert(entry_for("c1", "q1", "{}", "1")));
    // "c10" begins with "c1" and would be lost to a prefix match; the entry with an empty course
    // must stay too.
    take(repo->upsert(entry_for("c10", "q2", "{}", "1")));
    take(repo->upsert(entry_for("", "q3", "{}", "1")));
    take(repo->delete_by_course("c1"));
    // The second delete finds no rows and still succeeds.
    take(repo->delete_by_course("c1"));
    EXPECT_EQ(questions(take(repo->list_active())), (std::vector<std::string>{"q2", "q3"}));
}

TEST_F(MistakeBookRepositoryTest, RowsThatCannotBeReadFailAsValidation) {
    take(repo->upsert(entry_for("c1", "q1", "{}", "1")));
    // `update` is the assignment placed after SET, and `expected` is the complete error message.
    struct Case {
        std::string update;
        std::string expected;
    };
    for (const Case& c : {
             // The first two values lie just outside the 32-bit unsigned range, one at each end.
             // The others have the wrong storage type, which is reported and not converted.
             Case{"review_count = -1", "Validation failed: column review_count: integer -1 out of range"},
             Case{"review_count = 4294967296",
                  "Validation failed: column review_count: integer 4294967296 out of range"},
             Case{"review_count = 'two'", "Validation failed: column review_count: expected INTEGER, found TEXT"},
             Case{"notes = x'6e'", "Validation failed: column notes: expected TEXT, found BLOB"},
             Case{"created_at = x'31'", "Validation failed: column created_at: expected TEXT, found BLOB"},
             Case{"question_snapshot_json = x'00'",
                  "Validation failed: column question_snapshot_json: expected TEXT, found BLOB"},
         }) {
        SCOPED_TRACE(c.update);
        RawDb(file).exec("UPDATE mistake_book SET " + c.update);
        EXPECT_EQ(error_text(repo->get_by_question("c1", "q1")), c.expected);
        // A single unreadable row fails the whole list; it is not skipped.
        EXPECT_EQ(error_text(repo->list_active()), c.expected);
        EXPECT_EQ(error_text(repo->list_due_for_review()), c.expected);
        // Each case needs a good row to start from. An upsert alone would keep the broken review
        // count or notes, and the next case could then report the wrong column.
        RawDb(file).exec("DELETE FROM mistake_book");
        take(repo->upsert(entry_for("c1", "q1", "{}", "1")));
    }
}

}  // namespace
}  // namespace calivorn_course_manager::repository::sqlite
