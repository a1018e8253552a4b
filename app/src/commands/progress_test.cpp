#include "commands/progress.hpp"

#include "commands/activity.hpp"
#include "config/paths.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::commands::progress {
namespace {

namespace repo = calivorn_course_manager::repository;
using nlohmann::json;
using testing::TempHome;

// Modules A (stages A1, A2), B (B1) and an empty module E.
constexpr std::string_view kManifest = R"({"id":"c1","title":"Course","description":"d","version":"1",
  "modules":[
    {"id":"A","title":"Module A","description":"","orderIndex":0,"prerequisites":[],"stages":[
      {"id":"A1","title":"A one","orderIndex":0,"type":"quiz","questions":[],"allowSkip":false},
      {"id":"A2","title":"A two","orderIndex":1,"type":"quiz","questions":[],"allowSkip":false}]},
    {"id":"B","title":"Module B","description":"","orderIndex":1,"prerequisites":[],"stages":[
      {"id":"B1","title":"B one","orderIndex":0,"type":"quiz","questions":[],"allowSkip":false}]},
    {"id":"E","title":"Empty","description":"","orderIndex":2,"prerequisites":[],"stages":[]}],
  "knowledgeGraph":[]})";

class ProgressCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host->manage_repositories(config::app_data_dir() / "self_teaching.db"));
        auto course = course_model::Course::from_json(kManifest);
        ASSERT_TRUE(course);
        ASSERT_TRUE(host->state().get<repo::sqlite::SqliteRepository>()->save_course(*course, kManifest));
    }
    json call(std::string name, json args = json::object()) {
        auto answer = host->call(std::move(name), std::move(args));
        EXPECT_TRUE(answer.ok) << answer.json;
        return answer.value();
    }

    TempHome home;
    std::shared_ptr<TestHost> host = TestHost::make();
};

TEST_F(ProgressCommands, ProgressMovesToTheFirstOpenStage) {
    auto summary = call("get_course_progress_summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0], json::parse(R"({"courseId":"c1","title":"Course","description":"d","totalStages":3,
        "completedStages":0,"totalModules":3,"completedModules":0,"importedAt":)" + summary[0]["importedAt"].dump() + "}"));

    // No record yet: update_progress fails with the store's text and logs nothing.
    EXPECT_FALSE(host->call("update_progress", {{"courseId", "c1"}, {"stageId", "A1"}}).ok);

    auto fresh = host->call("get_progress", {{"courseId", "c1"}});
    EXPECT_EQ(fresh.json, R"({"courseId":"c1","currentModuleId":null,"currentStageId":null,"completedStages":[],)"
                          R"("completedQuestions":[],"stats":{"totalStages":3,"completedStages":0,"totalAttempts":0,)"
                          R"("correctAttempts":0},"lastAccessedAt":null})");
    EXPECT_EQ(call("get_next_stage", {{"courseId", "c1"}})["id"], "A1");

    call("update_progress", {{"courseId", "c1"}, {"stageId", "A1"}});
    auto p = call("update_progress", {{"courseId", "c1"}, {"stageId", "B1"}});
    EXPECT_EQ(p["completedStages"], json::parse(R"(["A1","B1"])"));
    EXPECT_EQ(p["stats"]["completedStages"], 2);
    EXPECT_EQ(p["currentModuleId"], "A");
    EXPECT_EQ(p["currentStageId"], "A2");
    EXPECT_TRUE(p["lastAccessedAt"].is_string());

    // An unknown stage is recorded, with an event naming only the stage.
    call("update_progress", {{"courseId", "c1"}, {"stageId", "ZZ"}});
    auto events = activity::read_activity_events();
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), 3u);
    EXPECT_EQ((*events)[0].kind, "stage_completed");
    EXPECT_EQ((*events)[0].module_title, "Module A");
    EXPECT_EQ((*events)[0].stage_title, "A one");
    EXPECT_FALSE((*events)[2].module_id.has_value());
    EXPECT_EQ((*events)[2].stage_id, "ZZ");

    auto last = call("update_progress", {{"courseId", "c1"}, {"stageId", "A2"}});
    EXPECT_EQ(last["currentStageId"], "A2");  // nothing open: the position stays
    EXPECT_TRUE(call("get_next_stage", {{"courseId", "c1"}}).is_null());

    summary = call("get_course_progress_summary");
    EXPECT_EQ(summary[0]["completedStages"], 4);
    EXPECT_EQ(summary[0]["completedModules"], 3);  // A, B and the empty module
    EXPECT_EQ(summary[0]["currentModuleId"], "A");
    EXPECT_FALSE(summary[0].contains("createdAt"));

    EXPECT_EQ(host->call("get_progress", {{"courseId", "nope"}}).error(),
              "Course not found: nope: Query returned no rows");
}

TEST_F(ProgressCommands, AttemptHistoryAndMistakeBook) {
    EXPECT_EQ(host->call("get_attempt_history", {{"questionId", "q1"}}).json, "[]");
    EXPECT_EQ(host->call("get_mistake_book").json, "[]");
    auto attempts = host->state().get<repo::sqlite::SqliteAttemptRepository>();
    for (const char* course : {"c1", "c2"}) {
        repo::Attempt a;
        a.id = std::string("t-") + course;
        a.question_id = "q1";
        a.course_id = course;
        a.timestamp = course[1] == '1' ? "1000" : "2000";
        ASSERT_TRUE(attempts->save(a));
    }
    // Two courses answered q1: each course has its own history.
    auto history = call("get_attempt_history", {{"questionId", "q1"}, {"courseId", "c1"}});
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["courseId"], "c1");
    EXPECT_EQ(history[0].size(), 13u);
    // Without a course: the course that holds the question; no stored course does, so the one that
    // answered it last.
    auto owner = call("get_attempt_history", {{"questionId", "q1"}});
    ASSERT_EQ(owner.size(), 1u);
    EXPECT_EQ(owner[0]["courseId"], "c2");
    EXPECT_EQ(call("get_attempt_history", {{"questionId", "q1"}, {"courseId", "c3"}}), json::array());

    repo::MistakeBookEntry entry;
    entry.id = "mb:c1:q1";
    entry.course_id = "c1";
    entry.question_id = "q1";
    entry.question_snapshot_json = R"({"id":"q1"})";
    entry.status = "active";
    entry.created_at = entry.updated_at = "1000";
    ASSERT_TRUE(host->state().get<repo::sqlite::SqliteMistakeBookRepository>()->upsert(entry));
    auto book = call("get_mistake_book", {{"courseId", "other"}});
    ASSERT_EQ(book.size(), 1u);
    EXPECT_TRUE(book[0]["notes"].is_null());
    EXPECT_TRUE(book[0]["scheduledReviewAt"].is_null());
    EXPECT_EQ(book[0]["questionSnapshotJson"], R"({"id":"q1"})");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::progress
