// The pipeline in the real program: user-interface actions run through the automation server and scored
// against the page's state, the LLM action pipeline started from the page with its events on a channel
// (and cancelled through the automation server), and the debug views; with the attempts, mistakes and
// activity lines the actions left on disk.
#include "e2e_support.hpp"

#include <algorithm>
#include <future>
#include <thread>

namespace calivorn_self_teaching_lib::e2e {
namespace {

using qv::http::testing::ChatStub;

json J(const char* text) { return json::parse(text); }

// Runs one action through POST /api/action and polls its result until it is no longer pending. An action
// with checkpoints waits for them as long as the hang guard, unless the request says how long.
json run_action(const App& app, const char* request) {
    json body = J(request);
    if (body.contains("expect") && !body.contains("timeoutMs")) body["timeoutMs"] = std::chrono::milliseconds(hang_guard).count();
    const HttpAnswer accepted = app.post("/api/action", body);
    EXPECT_EQ(accepted.status, 202) << accepted.body;
    const std::string id = text_at(accepted.value(), "/requestId");
    EXPECT_EQ(id.size(), 36u) << accepted.body;
    json result;
    wait_until(
        [&] {
            result = app.get("/api/action/" + id).value();
            return text_at(result, "/status") != "pending";
        });
    return result;
}

// The "type" members of a pipeline run's events, in order.
std::vector<std::string> event_types(const json& call) {
    std::vector<std::string> types;
    for (const auto& e : at(call, "/messages")) types.push_back(text_at(e, "/type"));
    return types;
}

json find_event(const json& call, const std::string& type, const std::string& stage = {}) {
    for (const auto& e : at(call, "/messages"))
        if (text_at(e, "/type") == type && (stage.empty() || text_at(e, "/stage") == stage)) return e;
    return nullptr;
}

// The system and user texts of a chat-completions request the stub received.
std::pair<std::string, std::string> prompts(const qv::http::testing::ReceivedRequest& r) {
    const json body = json::parse(r.body, nullptr, false);
    return {text_at(body, "/messages/0/content"), text_at(body, "/messages/1/content")};
}

TEST_F(Flow, ActionsAndTheLlmPipelineThroughTheAutomationServer) {
    const fs::path zip = two_sums_package(world, "e2e-pipe", "流水线课程");
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    App app(world, App::Attached{});
    ASSERT_TRUE(app.wait_ready());
    ASSERT_TRUE(import_package(app, zip, "e2e-pipe"));

    // What the driver is offered: the nine actions with their checkpoints, and the pipeline's manifest.
    const json actions = app.get("/api/actions").value();
    ASSERT_TRUE(actions.is_array()) << actions.dump();
    EXPECT_EQ(actions.size(), 9u);
    const auto select = std::find_if(actions.begin(), actions.end(), [](const json& a) { return a.value("actionType", "") == "course.select"; });
    ASSERT_NE(select, actions.end());
    EXPECT_EQ(at(*select, "/checkpoints/0/path"), "course.currentCourse.id") << select->dump();
    const json manifest_view = app.get("/api/manifest").value();
    EXPECT_EQ(at(manifest_view, "/action_component_map").size(), 5u) << manifest_view.dump();
    EXPECT_EQ(at(manifest_view, "/action_schemas"), json::array()) << manifest_view.dump();

    // Actions that reach their checkpoints: open the course and its stage, type an answer, press submit.
    json r = run_action(app, R"({"type":"course.select","params":{"courseId":"e2e-pipe"},
                                 "expect":[{"name":"currentCourseId","eq":"e2e-pipe"}]})");
    EXPECT_EQ(text_at(r, "/status"), "completed") << r.dump();
    EXPECT_EQ(at(r, "/utilityScore"), 1.0) << r.dump();
    EXPECT_EQ(at(r, "/diffs/0"), J(R"({"path":"course.currentCourse.id","before":null,"after":"e2e-pipe"})")) << r.dump();
    r = run_action(app, R"({"type":"course.select_stage","params":{"stageId":"s1"},"expect":{"course.currentStage.id":"s1"}})");
    EXPECT_EQ(text_at(r, "/status"), "completed") << r.dump();
    screenshot(world, "stage-selected");
    ASSERT_TRUE(app.wait_state([](const json& s) { return stage_open(s, "s1"); }));
    r = run_action(app, R"({"type":"ui.set_answer","params":{"answer":"4"}})");
    EXPECT_EQ(text_at(r, "/status"), "completed") << r.dump();
    EXPECT_EQ(at(r, "/diffs"), json::array());
    EXPECT_TRUE(app.wait_state([](const json& s) { return text_at(s, "/components/StagePlayer/answer") == "4"; }))
        << "the answer never reached the stage player";
    r = run_action(app, R"({"type":"ui.click_submit","expect":[{"name":"isCorrect","eq":true}]})");
    EXPECT_EQ(text_at(r, "/status"), "completed") << r.dump();
    EXPECT_FALSE(d.find_text("main", "回答正确").empty()) << "no feedback on the screen";
    screenshot(world, "submitted-right");

    // A checkpoint that holds only once the answer is judged: the evaluator waits for the change.
    r = run_action(app, R"({"type":"course.submit_answer",
                            "params":{"courseId":"e2e-pipe","stageId":"s1","questionId":"q2","studentAnswer":"7"},
                            "expect":[{"name":"isCorrect","eq":false}]})");
    EXPECT_EQ(text_at(r, "/status"), "completed") << r.dump();
    EXPECT_EQ(at(r, "/diffs/0"), J(R"({"path":"course.lastAttemptResult.attempt.isCorrect","before":true,"after":false})"))
        << r.dump();
    // One that cannot pass times out with its diagnostic and score; a path missing from the snapshot
    // is named.
    r = run_action(app, R"({"type":"course.select","params":{"courseId":"no-such-course"},
                            "expect":[{"name":"currentCourseId","eq":"no-such-course"},{"path":"course.noSuchMember","eq":1}],
                            "timeoutMs":1500})");
    EXPECT_EQ(text_at(r, "/status"), "timeout") << r.dump();
    EXPECT_EQ(at(r, "/utilityScore"), 0.0) << r.dump();
    // The warning of every poll is one diagnostic, counted.
    json diagnostics = at(r, "/diagnostics");
    ASSERT_TRUE(diagnostics.is_array() && diagnostics.size() == 2) << r.dump();
    EXPECT_GE(at(diagnostics, "/0/count"), 1) << r.dump();
    diagnostics[0].erase("count");
    EXPECT_EQ(diagnostics.front(),
              J(R"j({"message":"Checkpoint path not found in snapshot: course.noSuchMember (checkpoint name: ?)","severity":"warning"})j"));
    EXPECT_EQ(diagnostics.back(), J(R"({"message":"Action course.select timed out after 1500ms","severity":"error","count":1})"));
    // An unknown type is refused before anything is queued.
    const HttpAnswer refused = http(world.port(), "POST", "/api/action", R"({"type":"ui.fly"})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, R"({"error":"Unknown action type: ui.fly"})");
    EXPECT_TRUE(wait_until([&] { return at(app.get("/debug/pending-commands-count").value(), "/count") == 0; }));

    // What the actions left on disk: both attempts with their verdicts, the mistake, the activity lines.
    EXPECT_EQ(query(world.db(), "SELECT question_id, is_correct FROM attempts WHERE course_id = 'e2e-pipe' ORDER BY question_id"),
              (std::vector<json>{J(R"(["q1",1])"), J(R"(["q2",0])")}));
    EXPECT_EQ(query(world.db(), "SELECT question_id FROM mistake_book WHERE course_id = 'e2e-pipe'"), std::vector<json>{J(R"(["q2"])")});
    const std::string activity = read_file(world.records() / "activity.jsonl");
    EXPECT_NE(activity.find("attempt_correct"), std::string::npos) << activity;
    EXPECT_NE(activity.find("attempt_incorrect"), std::string::npos) << activity;

    // The LLM pipeline: the router picks an action the catalog does not define, so generation fails.
    world.chat.push(ChatStub::answer("好的：\n```json\n{\"actions\":[\"switch_dashboard_view\"],\"confidence\":\"high\"}\n```"));
    json run = d.invoke("llm_pipeline_start", J(R"({"userMessage":"切换到课程列表","contextJson":"{\"view\":\"learn\"}"})"), "onEvent");
    ASSERT_TRUE(run.contains("value")) << run.dump() << d.error();
    EXPECT_EQ(event_types(run), (std::vector<std::string>{"stage_started", "json_extracted", "debug_log", "stage_completed",
                                                          "stage_started", "stage_failed", "stage_failed", "error"}))
        << run.dump();
    EXPECT_EQ(find_event(run, "stage_completed", "routing").value("detail", ""), "匹配到: [\"switch_dashboard_view\"] (置信度: high)");
    EXPECT_EQ(find_event(run, "stage_failed", "generating:switch_dashboard_view").value("error", ""), "Unknown action: switch_dashboard_view");
    EXPECT_EQ(find_event(run, "error"), J(R"({"type":"error","message":"参数生成失败"})"));
    ASSERT_EQ(world.chat.requests().size(), 1u);
    const auto [system, user] = prompts(world.chat.requests()[0]);
    EXPECT_NE(system.find("  — LearningDashboard —"), std::string::npos) << system;
    EXPECT_EQ(user, "CURRENT APP STATE:\n  view: \"learn\"\n\nUSER REQUEST:\n切换到课程列表");

    // Too little confidence ends the run with its reason.
    world.chat.push(ChatStub::answer(R"({"actions":[],"confidence":"low","reasoning":"无法理解"})"));
    run = d.invoke("llm_pipeline_start", J(R"({"userMessage":"嗯？","contextJson":""})"), "onEvent");
    EXPECT_EQ(event_types(run), (std::vector<std::string>{"stage_started", "json_extracted", "debug_log", "stage_completed", "error"}))
        << run.dump();
    EXPECT_EQ(find_event(run, "error"), J(R"j({"type":"error","message":"无法确定操作: 无法理解 (置信度: low)"})j")) << run.dump();

    // Cancelled through the automation server while the router waits for its reply: the run finishes
    // routing and ends at its next checkpoint without a closing event. The reply waits for the cancel's
    // answer: the service saved in the settings now is one that holds it back until then.
    std::promise<void> cancelled;
    const std::shared_future<void> answered = cancelled.get_future().share();
    qv::http::testing::Server holding([answered](const qv::http::testing::ReceivedRequest&) {
        answered.wait();
        return ChatStub::answer(R"({"actions":["refresh_dashboard"],"confidence":"high"})");
    });
    const json saved = d.invoke("write_llm_config", {{"config", {{"provider", "openai"}, {"base_url", holding.url() + "/v1"},
                                                                 {"api_key", "e2e-key"}, {"model", "stub"}}}});
    ASSERT_TRUE(saved.contains("value")) << saved.dump() << d.error();
    std::thread cancel([&] {
        EXPECT_TRUE(wait_until([&] { return holding.requests().size() == 1; })) << "the router asked nothing";
        EXPECT_EQ(http(world.port(), "POST", "/api/control/pipeline/cancel", "{}").body, R"({"success":true})");
        cancelled.set_value();
    });
    run = d.invoke("llm_pipeline_start", J(R"({"userMessage":"刷新","contextJson":"{}"})"), "onEvent");
    cancel.join();
    ASSERT_TRUE(run.contains("value")) << run.dump() << d.error();
    EXPECT_EQ(event_types(run), (std::vector<std::string>{"stage_started", "json_extracted", "debug_log", "stage_completed"})) << run.dump();
    EXPECT_EQ(holding.requests().size(), 1u);
    EXPECT_EQ(world.chat.requests().size(), 2u);

    // The debug views: the page's log entries, the viz summary of the last attempt, and the history of
    // the commands the page carried out.
    const json logs = app.get("/debug/logs").value();
    EXPECT_TRUE(logs.is_array() && !logs.empty()) << logs.dump().substr(0, 2000);
    const json viz = app.get("/debug/viz/summary").value();
    EXPECT_TRUE(viz.contains("totalQuestions") && viz.contains("vizComparison")) << viz.dump();
    std::vector<std::string> carried_out;
    for (const auto& h : app.get("/debug/operation-history").value()) carried_out.push_back(text_at(h, "/action"));
    EXPECT_NE(std::find(carried_out.begin(), carried_out.end(), "course_submit_answer"), carried_out.end()) << json(carried_out).dump();
    screenshot(world, "after-pipeline");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
