// Every text a repository writes must pass the UTF-8 rule its reads apply, or one stored value would
// make every later list holding that row fail.
#include "quorvel_core/calivorn-course-manager/repository/sqlite/test_support.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace calivorn_course_manager::repository::sqlite {
namespace {

using testing::entry_for;
using testing::error_text;
using testing::make_attempt;
using testing::RawDb;
using testing::take;

const std::string bad = "ans\xC3wer";  // a lead byte without its continuation

std::string refused(const std::string& column) {
    return "Validation failed: column " + column + ": text is not valid UTF-8";
}

Attempt good_attempt() {
    Attempt a = make_attempt("c1", "q1", "1700000000000");
    a.error_type = "wrong_value";
    return a;
}

MistakeBookEntry good_entry() {
    MistakeBookEntry e = entry_for("c1", "q1", "{}", "1");
    e.scheduled_review_at = "1700000000000";
    e.notes = "note";
    return e;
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

class StoredText : public testing::FourRepositories {
protected:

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
    // A write of `record` with one field set to `value`.
    auto with = [](auto record, auto field, std::string value, auto write) {
        record.*field = value;
        return std::function<CmStatus()>([record, write] { return write(record); });
    };
    auto save = [&](const Attempt& a) { return attempts->save(a); };
    auto upsert = [&](const MistakeBookEntry& e) { return mistakes->upsert(e); };
    auto save_course = [&](const course_model::Course& c) { return courses->save_course(c, "{}"); };
    const std::vector<Case> cases = {
        {"id", with(good_attempt(), &Attempt::id, bad, save)},
        {"question_id", with(good_attempt(), &Attempt::question_id, bad, save)},
        {"stage_id", with(good_attempt(), &Attempt::stage_id, bad, save)},
        {"module_id", with(good_attempt(), &Attempt::module_id, bad, save)},
        {"course_id", with(good_attempt(), &Attempt::course_id, bad, save)},
        {"student_answer", with(good_attempt(), &Attempt::student_answer, bad, save)},
        {"error_type", with(good_attempt(), &Attempt::error_type, bad, save)},
        {"timestamp", with(good_attempt(), &Attempt::timestamp, bad, save)},
        {"id", with(good_course(), &course_model::Course::id, bad, save_course)},
        {"title", with(good_course(), &course_model::Course::title, bad, save_course)},
        {"description", with(good_course(), &course_model::Course::description, bad, save_course)},
        {"version", with(good_course(), &course_model::Course::version, bad, save_course)},
        {"manifest_json", [&] { return courses->save_course(good_course(), "{\"title\":\"" + bad + "\"}"); }},
        {"created_at", with(good_course(), &course_model::Course::created_at, bad, save_course)},
        {"author", with(good_course(), &course_model::Course::author, bad, save_course)},
        {"course_id", [&]() -> CmStatus {
             auto created = progress->get_or_create(bad, 1);
             if (!created) return qv::fail(created.error());
             return {};
         }},
        {"current_module_id", [&] { return progress->set_current_position("c1", bad, "s1"); }},
        {"current_stage_id", [&] { return progress->set_current_position("c1", "m1", bad); }},
        {"id", with(good_entry(), &MistakeBookEntry::id, bad, upsert)},
        {"course_id", with(good_entry(), &MistakeBookEntry::course_id, bad, upsert)},
        {"question_id", with(good_entry(), &MistakeBookEntry::question_id, bad, upsert)},
        {"question_snapshot_json", with(good_entry(), &MistakeBookEntry::question_snapshot_json, bad, upsert)},
        {"status", with(good_entry(), &MistakeBookEntry::status, bad, upsert)},
        {"scheduled_review_at", with(good_entry(), &MistakeBookEntry::scheduled_review_at, bad, upsert)},
        {"notes", with(good_entry(), &MistakeBookEntry::notes, bad, upsert)},
        {"created_at", with(good_entry(), &MistakeBookEntry::created_at, bad, upsert)},
        {"updated_at", with(good_entry(), &MistakeBookEntry::updated_at, bad, upsert)},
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
