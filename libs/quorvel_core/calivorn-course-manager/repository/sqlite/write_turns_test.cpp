// The writes of command connections and those of a background connection take turns at the store.
#include "quorvel_core/calivorn-course-manager/repository/sqlite/statement.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/test_support.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace calivorn_course_manager::repository::sqlite {
namespace {

using testing::error_text;
using testing::make_attempt;
using testing::RawDb;
using testing::take;
using testing::TempDir;

// A command's write that meets the store taken waits for it within its own budget; a background
// transaction waits for every command write under way, so that such a write goes before the next one.
TEST(StoreTurns, ACommandsWriteGoesBetweenTwoBackgroundTransactions) {
    TempDir dir;
    const auto file = dir.path() / "self_teaching.db";
    auto attempts = take(SqliteAttemptRepository::open(file));
    auto background = take(Connection::open_background(file).map_error(validation));
    auto wait_until_counted = [] {
        while (command_writes_under_way() == 0) std::this_thread::yield();
    };

    // Taken by another process's connection, then freed.
    {
        RawDb other(file);
        other.exec("BEGIN IMMEDIATE");
        CmStatus saved;
        std::thread command([&] { saved = attempts->save(make_attempt("c1", "q1", "1700000000000")); });
        wait_until_counted();
        other.exec("COMMIT");
        command.join();
        EXPECT_TRUE(saved) << error_text(saved);
    }

    // Taken by a background transaction: the write goes in before the next one begins.
    ASSERT_TRUE(background.execute_batch("BEGIN IMMEDIATE"));
    CmStatus saved;
    std::thread command([&] { saved = attempts->save(make_attempt("c1", "q1", "1700000000001")); });
    wait_until_counted();
    ASSERT_TRUE(background.execute_batch("COMMIT"));
    store_released();
    wait_for_command_writes();
    ASSERT_TRUE(background.execute_batch("BEGIN IMMEDIATE"));
    command.join();
    EXPECT_TRUE(saved) << error_text(saved);
    EXPECT_EQ(command_writes_under_way(), 0u);
    ASSERT_TRUE(background.execute_batch("COMMIT"));
    EXPECT_EQ(take(attempts->count_by_question("c1", "q1")), 2);
}

}  // namespace
}  // namespace calivorn_course_manager::repository::sqlite
