/*
 * Checks that an exception thrown while a repository's connection is locked makes the later calls
 * on that repository fail with one Validation message, while other repositories on the same
 * database file go on working. Each repository is poisoned through LockedConnectionTestAccess and
 * then called method by method.
 */
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/test_support.hpp"

#include <gtest/gtest.h>

namespace calivorn_course_manager::repository::sqlite {
namespace {

using testing::error_text;
using testing::take;
using testing::TempDir;

constexpr const char* poisoned = "Validation failed: repository lock poisoned";

// The order matters: progress and mistakes must still work after attempts is poisoned, and only
// then are they poisoned themselves.
TEST(PoisonedLock, EveryLaterOperationOfThatRepositoryFails_OthersGoOn) {
    TempDir dir;
    auto file = dir.path() / "self_teaching.db";
    auto progress = take(SqliteProgressRepository::open(file));
    auto attempts = take(SqliteAttemptRepository::open(file));
    auto mistakes = take(SqliteMistakeBookRepository::open(file));
    // Creates the record while the lock is good; without it the add_completed_stage call further
    // down would fail with NotFound.
    take(progress->get_or_create("c1", 2));

    // The exception reaches the caller and is not turned into an error result; what it leaves
    // behind is the poisoned lock.
    EXPECT_THROW(LockedConnectionTestAccess::throw_while_locked(*attempts), std::runtime_error);

    Attempt a;
    a.id = a.question_id = a.course_id = a.timestamp = "x";
    // No stored attempt is needed for these calls, since the error expected is that of the lock
    // and not of a missing row.
    EXPECT_EQ(error_text(attempts->save(a)), poisoned);
    EXPECT_EQ(error_text(attempts->list_by_question("c", "x")), poisoned);
    EXPECT_EQ(error_text(attempts->list_by_course("x")), poisoned);
    EXPECT_EQ(error_text(attempts->latest_by_question("c", "x")), poisoned);
    EXPECT_EQ(error_text(attempts->count_by_question("c", "x")), poisoned);
    EXPECT_EQ(error_text(attempts->delete_by_course("x")), poisoned);
    // Checks the error's variant as well, which the text alone would not prove.
    auto err = attempts->count_by_question("c", "x");
    EXPECT_TRUE(err.error().is<CourseManagerError::Validation>());

    // The other repositories on the same file are not affected.
    EXPECT_EQ(take(progress->add_completed_stage("c1", "s1")).completed_stages, std::vector<std::string>{"s1"});
    EXPECT_TRUE(take(mistakes->list_active()).empty());

    EXPECT_THROW(LockedConnectionTestAccess::throw_while_locked(*progress), std::runtime_error);
    EXPECT_EQ(error_text(progress->get_or_create("c1", 2)), poisoned);
    EXPECT_EQ(error_text(progress->add_completed_question("c1", "q")), poisoned);
    EXPECT_EQ(error_text(progress->record_attempt("c1", true)), poisoned);
    EXPECT_EQ(error_text(progress->set_current_position("c1", "m", "s")), poisoned);
    EXPECT_EQ(error_text(progress->get("c1")), poisoned);
    EXPECT_EQ(error_text(progress->delete_("c1")), poisoned);

    // Opened after two repositories on this file are already poisoned: the state belongs to a
    // repository's own lock, so a new one starts usable.
    auto courses = take(SqliteRepository::open(file));
    EXPECT_THROW(LockedConnectionTestAccess::throw_while_locked(*courses), std::runtime_error);
    EXPECT_EQ(error_text(courses->get_course("c")), poisoned);
    EXPECT_EQ(error_text(courses->list_courses()), poisoned);
    EXPECT_EQ(error_text(courses->save_course(course_model::Course{}, "{}")), poisoned);
    EXPECT_EQ(error_text(courses->delete_course("c")), poisoned);

    EXPECT_THROW(LockedConnectionTestAccess::throw_while_locked(*mistakes), std::runtime_error);
    EXPECT_EQ(error_text(mistakes->upsert(MistakeBookEntry{})), poisoned);
    EXPECT_EQ(error_text(mistakes->list_active()), poisoned);
    EXPECT_EQ(error_text(mistakes->list_due_for_review()), poisoned);
    // On a good lock, resolving a question without an entry succeeds, so the error here can only
    // come from the lock.
    EXPECT_EQ(error_text(mistakes->mark_resolved("c", "q")), poisoned);
    EXPECT_EQ(error_text(mistakes->get_by_question("c", "q")), poisoned);
    EXPECT_EQ(error_text(mistakes->delete_by_course("c")), poisoned);
}

}  // namespace
}  // namespace calivorn_course_manager::repository::sqlite
