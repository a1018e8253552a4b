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

// The hex escape stops at "w", which is no hex digit, so byte C3 is followed directly by "wer".
const std::string bad = "ans\xC3wer";  // a lead byte without its continuation

// The full message a caller sees: the bind error for the column, behind the prefix that a
// Validation error prints.
std::string refused(const std::string& column) {
    return "Validation failed: column " + column + ": text is not valid UTF-8";
}

// Its id is "c1:q1:1700000000000". The error type is filled in because make_attempt leaves it
// unset.
Attempt good_attempt() {
    Attempt a = make_attempt("c1", "q1", "1700000000000");
    a.error_type = "wrong_value";
    return a;
}

// Fills the two optional texts that entry_for leaves empty, so the unmodified record writes every
// text column.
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
        // Reads through a connection of its own, opened for each call, so it sees what is in the
        // file and not what a repository reports.
        RawDb db(file);
        std::vector<std::vector<std::string>> all;
        // The rows of all tables go into one list in this fixed order, so two snapshots can be
        // compared with a single equality.
        for (const char* table : {"courses", "progress", "attempts", "mistake_book"}) {
            for (auto& row : db.rows(std::string("SELECT * FROM ") + table)) all.push_back(std::move(row));
        }
        return all;
    }
};

TEST_F(StoredText, AnAnswerWithAnInvalidByteIsRefusedAndTheHistoryStillLists) {
    take(attempts->save(good_attempt()));
    Attempt second = good_attempt();
    // A separate id and timestamp keep this attempt from clashing with the first, leaving the
    // answer as the only reason for refusal.
    second.id = "c1:q1:1700000000001";
    second.timestamp = "1700000000001";
    second.student_answer = bad;
    EXPECT_EQ(error_text(attempts->save(second)), refused("student_answer"));
    // Equality with the first attempt shows both that the list still reads and that the saved row
    // is unchanged.
    EXPECT_EQ(take(attempts->list_by_question("c1", "q1")), std::vector<Attempt>{good_attempt()});
    EXPECT_EQ(take(attempts->list_by_course("c1")).size(), 1u);
    EXPECT_EQ(take(attempts->count_by_question("c1", "q1")), 1);
}

TEST_F(StoredText, EveryStoredTextOfEveryWriterIsChecked) {
    // Gives the position cases below an existing progress row for c1.
    take(progress->get_or_create("c1", 3));
    // The entry cases reuse this row's course and question, so a refused upsert that still
    // overwrote it would change the snapshot.
    take(mistakes->upsert(good_entry()));
    // Taken after the seeding and before any refused write, so it is the state that each case must
    // leave in place.
    auto before = everything();

    // The column is the name expected in the error, not a unique key: "id" appears once each for
    // attempts, courses and mistake book entries.
    struct Case {
        std::string column;
        std::function<CmStatus()> write;
    };
    // A write of the good record of its kind with one field set to the bad text.
    auto attempt_with = [this](auto field) {
        // The member pointer is captured by value because the write runs after this helper has
        // returned. Each call builds a fresh good record, so no case sees another's bad field.
        return std::function<CmStatus()>([this, field] {
            Attempt a = good_attempt();
            a.*field = bad;
            return attempts->save(a);
        });
    };
    auto course_with = [this](auto field) {
        return std::function<CmStatus()>([this, field] {
            course_model::Course c = good_course();
            c.*field = bad;
            return courses->save_course(c, "{}");
        });
    };
    // The generic parameter lets one helper take members of different types: notes is an optional
    // string and status a plain one, and both accept the bad text.
    auto entry_with = [this](auto field) {
        return std::function<CmStatus()>([this, field] {
            MistakeBookEntry e = good_entry();
            e.*field = bad;
            return mistakes->upsert(e);
        });
    };
    // Each case breaks one text and keeps the rest valid, so the column named in the error can
    // only come from that text. A text column added to a writer needs a line here to be covered.
    const std::vector<Case> cases = {
        {"id", attempt_with(&Attempt::id)},
        {"question_id", attempt_with(&Attempt::question_id)},
        {"stage_id", attempt_with(&Attempt::stage_id)},
        {"module_id", attempt_with(&Attempt::module_id)},
        {"course_id", attempt_with(&Attempt::course_id)},
        {"student_answer", attempt_with(&Attempt::student_answer)},
        {"error_type", attempt_with(&Attempt::error_type)},
        {"timestamp", attempt_with(&Attempt::timestamp)},
        {"id", course_with(&course_model::Course::id)},
        {"title", course_with(&course_model::Course::title)},
        {"description", course_with(&course_model::Course::description)},
        {"version", course_with(&course_model::Course::version)},
        {"manifest_json", [&] { return courses->save_course(good_course(), "{\"title\":\"" + bad + "\"}"); }},
        {"created_at", course_with(&course_model::Course::created_at)},
        {"author", course_with(&course_model::Course::author)},
        {"course_id", [&]() -> CmStatus {
             // get_or_create returns a record and not a bare status, so only its error is passed
             // on to fit the case's signature.
             auto created = progress->get_or_create(bad, 1);
             if (!created) return qv::fail(created.error());
             return {};
         }},
        {"current_module_id", [&] { return progress->set_current_position("c1", bad, "s1"); }},
        {"current_stage_id", [&] { return progress->set_current_position("c1", "m1", bad); }},
        {"id", entry_with(&MistakeBookEntry::id)},
        {"course_id", entry_with(&MistakeBookEntry::course_id)},
        {"question_id", entry_with(&MistakeBookEntry::question_id)},
        {"question_snapshot_json", entry_with(&MistakeBookEntry::question_snapshot_json)},
        {"status", entry_with(&MistakeBookEntry::status)},
        {"scheduled_review_at", entry_with(&MistakeBookEntry::scheduled_review_at)},
        {"notes", entry_with(&MistakeBookEntry::notes)},
        {"created_at", entry_with(&MistakeBookEntry::created_at)},
        {"updated_at", entry_with(&MistakeBookEntry::updated_at)},
    };
    for (const Case& c : cases) {
        // Adds the column name to any failure inside the loop, which otherwise would not tell
        // which case failed.
        SCOPED_TRACE(c.column);
        auto written = c.write();
        // Stops the test if the write succeeded, since the lines below read an error that would
        // not exist.
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().is<CourseManagerError::Validation>());
        EXPECT_EQ(written.error().to_string(), refused(c.column));
        // Compared after every case, so a partial write is pinned on the case that made it.
        EXPECT_EQ(everything(), before);
    }
    // Everything still reads.
    take(courses->list_courses());
    // The values are dropped; these calls matter only for whether the reads succeed.
    take(progress->get("c1"));
    take(attempts->list_by_course("c1"));
    take(mistakes->list_active());
    take(mistakes->list_due_for_review());
}

// Keys that only select rows are not stored, so they are looked up as given.
TEST_F(StoredText, KeysWithAnInvalidByteStillLookUpAndDelete) {
    // No row can match the key, so the expected answer is an empty result and not a UTF-8 error.
    EXPECT_TRUE(take(attempts->list_by_question(bad, bad)).empty());
    EXPECT_EQ(take(attempts->count_by_question(bad, bad)), 0);
    take(attempts->delete_by_course(bad));
    EXPECT_FALSE(take(attempts->course_of_question(bad)).has_value());
    // The key appears in the message byte for byte, followed by the text of no_rows_error.
    EXPECT_EQ(error_text(courses->get_course(bad)), "Course not found: " + bad + ": Query returned no rows");
    take(courses->delete_course(bad));
    // Recording against a key with no progress row succeeds, and the next line shows that it
    // creates none.
    take(progress->record_attempt(bad, true));
    EXPECT_FALSE(take(progress->get(bad)).has_value());
    EXPECT_FALSE(take(mistakes->get_by_question(bad, bad)).has_value());
    take(mistakes->mark_resolved(bad, bad));
}

}  // namespace
}  // namespace calivorn_course_manager::repository::sqlite
