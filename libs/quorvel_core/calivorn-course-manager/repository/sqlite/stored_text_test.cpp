// Every text a repository writes must pass the UTF-8 rule its reads apply, or one stored value would
// make every later list holding that row fail.
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/test_support.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace calivorn_course_manager::repository::sqlite {
namespace {

using testing::error_text;
using testing::RawDb;
using testing::take;
using testing::TempDir;

const std::string bad = "ans\xC3wer";  // a lead byte without its continuation

std::string refused(const std::string& column) {
    return "Validation failed: column " + column + ": text is not valid UTF-8";
}

Attempt good_attempt() {
    Attempt a;
    a.id = "c1:q1:1700000000000";
    a.question_id = "q1";
    a.stage_id = "s1";
    a.module_id = "m1";
    a.course_id = "c1";
    a.student_answer = "42";
    a.attempt_number = 1;
    a.error_type = "wrong_value";
    a.timestamp = "1700000000000";
    return a;
}

MistakeBookEntry good_entry() {
    return MistakeBookEntry{"mb:q1", "c1", "q1", "{}", "active", 0, "1700000000000", "note", "1", "2"};
}

course_model::Course good_course() {
    course_model::Course c;
    c.id = "c1";
    c.title = "T";
    c.description = "D";
    c.version = "1";
    c.created_at = "2024";
    c.author = "A";
    return c;
}

class StoredText : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir.path() / "self_teaching.db";
    std::shared_ptr<SqliteRepository> courses = take(SqliteRepository::open(file));
    std::shared_ptr<SqliteProgressRepository> progress = take(SqliteProgressRepository::open(file));
    std::shared_ptr<SqliteAttemptRepository> attempts = take(SqliteAttemptRepository::open(file));
    std::shared_ptr<SqliteMistakeBookRepository> mistakes = take(SqliteMistakeBookRepository::open(file));

    // Every table as text, to show that a refused write left nothing behind.
    std::vector<std::vector<std::string>> everything() {
        RawDb db(file);
        std::vector<std::vector<std::string>> all;
        for (const char* table : {"courses", "progress", "attempts", "mistake_book"}) {
            for (auto& row : db.rows(std::string("SELECT * FROM ") + table)) all.push_back(std::move(row));
        }
        return all;
    }
};

TEST_F(StoredText, AnAnswerWithAnInvalidByteIsRefusedAndTheHistoryStillLists) {
    take(attempts->save(good_attempt()));
    Attempt second = good_attempt();
    second.id = "c1:q1:1700000000001";
    second.timestamp = "1700000000001";
    second.student_answer = bad;
    EXPECT_EQ(error_text(attempts->save(second)), refused("student_answer"));
    EXPECT_EQ(take(attempts->list_by_question("q1")), std::vector<Attempt>{good_attempt()});
    EXPECT_EQ(take(attempts->list_by_course("c1")).size(), 1u);
    EXPECT_EQ(take(attempts->count_by_question("q1")), 1);
}

TEST_F(StoredText, EveryStoredTextOfEveryWriterIsChecked) {
    take(progress->get_or_create("c1", 3));
    take(mistakes->upsert(good_entry()));
    auto before = everything();

    struct Case {
        std::string column;
        std::function<CmStatus()> write;
    };
    auto attempt_with = [&](auto field, std::string value) {
        return [&, field, value]() -> CmStatus {
            Attempt a = good_attempt();
            a.*field = value;
            return attempts->save(a);
        };
    };
    auto entry_with = [&](auto field, std::string value) {
        return [&, field, value]() -> CmStatus {
            MistakeBookEntry e = good_entry();
            e.*field = value;
            return mistakes->upsert(e);
        };
    };
    auto course_with = [&](auto field, std::string value, std::string manifest = "{}") {
        return [&, field, value, manifest]() -> CmStatus {
            course_model::Course c = good_course();
            c.*field = value;
            return courses->save_course(c, manifest);
        };
    };
    auto as_status = [](auto result) -> CmStatus {
        if (!result) return qv::fail(result.error());
        return {};
    };
    const std::vector<Case> cases = {
        {"id", attempt_with(&Attempt::id, bad)},
        {"question_id", attempt_with(&Attempt::question_id, bad)},
        {"stage_id", attempt_with(&Attempt::stage_id, bad)},
        {"module_id", attempt_with(&Attempt::module_id, bad)},
        {"course_id", attempt_with(&Attempt::course_id, bad)},
        {"student_answer", attempt_with(&Attempt::student_answer, bad)},
        {"error_type", attempt_with(&Attempt::error_type, bad)},
        {"timestamp", attempt_with(&Attempt::timestamp, bad)},
        {"id", course_with(&course_model::Course::id, bad)},
        {"title", course_with(&course_model::Course::title, bad)},
        {"description", course_with(&course_model::Course::description, bad)},
        {"version", course_with(&course_model::Course::version, bad)},
        {"manifest_json", course_with(&course_model::Course::title, "T", "{\"title\":\"" + bad + "\"}")},
        {"created_at", course_with(&course_model::Course::created_at, bad)},
        {"author", course_with(&course_model::Course::author, bad)},
        {"course_id", [&] { return as_status(progress->get_or_create(bad, 1)); }},
        {"current_module_id", [&] { return progress->set_current_position("c1", bad, "s1"); }},
        {"current_stage_id", [&] { return progress->set_current_position("c1", "m1", bad); }},
        {"id", entry_with(&MistakeBookEntry::id, bad)},
        {"course_id", entry_with(&MistakeBookEntry::course_id, bad)},
        {"question_id", entry_with(&MistakeBookEntry::question_id, bad)},
        {"question_snapshot_json", entry_with(&MistakeBookEntry::question_snapshot_json, bad)},
        {"status", entry_with(&MistakeBookEntry::status, bad)},
        {"scheduled_review_at", entry_with(&MistakeBookEntry::scheduled_review_at, bad)},
        {"notes", entry_with(&MistakeBookEntry::notes, bad)},
        {"created_at", entry_with(&MistakeBookEntry::created_at, bad)},
        {"updated_at", entry_with(&MistakeBookEntry::updated_at, bad)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        auto written = c.write();
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().is<CourseManagerError::Validation>());
        EXPECT_EQ(written.error().to_string(), refused(c.column));
        EXPECT_EQ(everything(), before);
    }
    // Everything still reads.
    take(courses->list_courses());
    take(progress->get("c1"));
    take(attempts->list_by_course("c1"));
    take(mistakes->list_active());
    take(mistakes->list_due_for_review());
}

// Keys that only select rows are not stored, so they are looked up as given.
TEST_F(StoredText, KeysWithAnInvalidByteStillLookUpAndDelete) {
    EXPECT_TRUE(take(attempts->list_by_question(bad)).empty());
    EXPECT_EQ(take(attempts->count_by_question(bad)), 0);
    take(attempts->delete_by_course(bad));
    EXPECT_EQ(error_text(courses->get_course(bad)), "Course not found: " + bad + ": Query returned no rows");
    take(courses->delete_course(bad));
    take(progress->record_attempt(bad, true));
    EXPECT_FALSE(take(progress->get(bad)).has_value());
    EXPECT_FALSE(take(mistakes->get_by_question(bad)).has_value());
    take(mistakes->mark_resolved(bad));
}

}  // namespace
}  // namespace calivorn_course_manager::repository::sqlite
