#include "action/registry.hpp"
#include "action/dispatcher.hpp"

#include "testing/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace calivorn_self_teaching_lib::action::registry {
namespace {

using Json = nlohmann::json;

TEST(ActionRegistry, ListsTheNineActionsInOrder) {
    auto list = Json::parse(action_schemas_json(action_registry()));
    ASSERT_EQ(list.size(), 9u);
    std::vector<std::string> types;
    for (const auto& e : list) types.push_back(e["actionType"]);
    EXPECT_EQ(types, (std::vector<std::string>{"ui.set_answer", "ui.set_question_index", "ui.set_slide_index",
                                               "ui.click_submit", "course.select", "course.select_stage",
                                               "course.submit_answer", "app.exit", "activity.check"}));
    const std::string text = action_schemas_json(action_registry().subspan(2, 1));
    EXPECT_EQ(text,
              R"([{"actionType":"ui.set_slide_index","checkpoints":[{"description":"讲解时间轴当前图片索引",)"
              R"("name":"lectureSlideIndex","path":"components.StagePlayer.lecture.slideIndex"},)"
              R"({"description":"StagePlayer 当前阶段（lecture/video/answering/feedback）","name":"stagePhase",)"
              R"("path":"components.StagePlayer.phase"}],"name":"set_slide_index","namespace":"ui",)"
              R"("paramsSchema":{"properties":{"index":{"type":"integer"}},"required":["index"],"type":"object"}}])");
    EXPECT_EQ(action_schemas_json(action_registry().subspan(5, 1)),
              R"([{"actionType":"course.select_stage","checkpoints":[{"description":"当前选中的 stage ID",)"
              R"("name":"currentStageId","path":"course.currentStage.id"}],"name":"select_stage",)"
              R"("namespace":"course","paramsSchema":{"properties":{"stageId":{"type":"string"}},)"
              R"("required":["stageId"],"type":"object"}}])");
    EXPECT_EQ(action_schemas_json(action_registry().subspan(7, 1)),
              R"([{"actionType":"app.exit","checkpoints":[],"name":"exit","namespace":"app",)"
              R"("paramsSchema":{"type":"object"}}])");
    // The required list keeps the parameters' order, not the names' order.
    EXPECT_EQ(list[6]["paramsSchema"]["required"],
              Json::parse(R"(["questionId","stageId","courseId","studentAnswer"])"));
    EXPECT_EQ(action_schemas_json({}), "[]");
}

struct PayloadCase {
    const char* type;
    const char* params;  // JSON text; null for no params
    const char* command;
    const char* payload;
};

TEST(ActionRegistry, DispatchQueuesTheCommandWithItsPayload) {
    const PayloadCase cases[] = {
        {"ui.set_answer", nullptr, "ui_set_answer", R"({"answer":""})"},
        {"ui.set_answer", R"({"answer":"x\"y"})", "ui_set_answer", R"({"answer":"x\"y"})"},
        {"ui.set_answer", R"({"answer":5})", "ui_set_answer", R"({"answer":""})"},
        {"ui.set_answer", R"(["answer"])", "ui_set_answer", R"({"answer":""})"},
        {"ui.set_slide_index", R"({"index":3})", "ui_set_slide_index", R"({"index":3})"},
        {"ui.set_slide_index", R"({"index":-1})", "ui_set_slide_index", R"({"index":0})"},
        {"ui.set_slide_index", R"({"index":2.5})", "ui_set_slide_index", R"({"index":0})"},
        {"ui.set_slide_index", R"({"index":"3"})", "ui_set_slide_index", R"({"index":0})"},
        {"ui.set_question_index", R"({"index":18446744073709551615})", "ui_set_question_index",
         R"({"index":18446744073709551615})"},
        {"ui.click_submit", R"({"x":1})", "ui_click_submit", "{}"},
        {"course.select", R"({"courseId":"c1"})", "course_select", R"({"courseId":"c1"})"},
        {"course.select_stage", R"({"courseId":"c1"})", "course_select_stage", R"({"stageId":""})"},
        {"course.submit_answer", nullptr, "course_submit_answer", "null"},
        {"course.submit_answer", R"({"z":[1,2.5],"questionId":"q"})", "course_submit_answer",
         R"({"questionId":"q","z":[1,2.5]})"},
        {"app.exit", nullptr, "exit", "{}"},
        {"activity.check", R"({"a":1})", "activity_check", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + (c.params ? c.params : "(none)"));
        debug::PendingCommandStore pending;
        testing::LogCapture log;
        const Json params = c.params ? Json::parse(c.params) : Json();
        auto entry = dispatcher::dispatch_action(pending, c.type, params);
        ASSERT_TRUE(entry);
        EXPECT_EQ((*entry)->action_type, c.type);
        EXPECT_EQ(pending.drain(), (std::vector<debug::PendingCommand>{{c.command, c.payload}}));
        EXPECT_EQ(log.messages(qv::log::Level::info, "calivorn_self_teaching_lib::action::dispatcher"),
                  std::vector<std::string>{"[dispatch] Pushing command '" + std::string(c.command) +
                                           "' to PendingCommandStore"});
    }
}

TEST(ActionRegistry, UnknownTypesQueueNothing) {
    for (const char* type : {"UI.SET_ANSWER", "ui_set_answer", "", "ui.set_answer.x", "ui"}) {
        debug::PendingCommandStore pending;
        auto entry = dispatcher::dispatch_action(pending, type, Json());
        ASSERT_FALSE(entry) << type;
        EXPECT_EQ(entry.error(), "Unknown action type: " + std::string(type));
        EXPECT_TRUE(pending.names().empty());
        EXPECT_EQ(find_action(type), nullptr);
    }
    ASSERT_NE(find_action("course.submit_answer"), nullptr);
    EXPECT_EQ(find_action("course.submit_answer")->checkpoint_fields.at(0).path,
              "course.lastAttemptResult.attempt.isCorrect");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::action::registry
