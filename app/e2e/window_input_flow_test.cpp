// Through WebKitGTK's WebDriver on the real window: bad input from outside (a hostile package chosen in
// the native file dialog, a broken catalog, a failing LLM service, a hanging tool) shown in the window
// while the program stays usable; the progress, history, mistake book and dashboard.
#include "window_flow.hpp"

#include <cstdlib>
#include <thread>

namespace calivorn_self_teaching_lib::e2e {
namespace {

TEST_F(WindowFlow, HostileInputShowsItsMessageAndTheProgramStaysUsable) {
    // A package whose entry climbs out of the course folder, chosen in the native file dialog.
    const std::string manifest = course_manifest("e2e-hostile", "恶意课程", R"([{"id":"q1","content":"c","validation":{"validationType":"exact","correctAnswer":"1"}}])");
    const fs::path hostile = package(world, "e2e-hostile", {{"manifest.json", manifest}, {"../../escaped.txt", "x"}});
    // A catalog that is not JSON.
    world.storage.set_file("/catalog.json", "{\"courses\": [", "application/json");
    // A C tool that never ends.
    write_file(world.home / "bin/hanging-cjit", "#!/bin/sh\nexec sleep 600\n");
    fs::permissions(world.home / "bin/hanging-cjit", fs::perms::owner_all);
    world.set_env("CJIT_BIN", (world.home / "bin/hanging-cjit").string());
    // The LLM service fails (no scripted reply: 500), then stays silent past the client's limit.
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready(d));

    ASSERT_TRUE(d.click(d.find("nav button[aria-label='学习']")));
    EXPECT_TRUE(import_in_dialog(d, hostile, "导入失败")) << "no failure toast for the hostile package";
    screenshot(world, "hostile-package");
    EXPECT_FALSE(fs::exists(world.app_dir() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(world.app_dir() / "courses/escaped.txt"));
    EXPECT_TRUE(query(world.db(), "SELECT id FROM courses WHERE id = 'e2e-hostile'").empty());
    ASSERT_TRUE(d.click(d.find_text("[role='dialog'] button", "取消"))) << d.error();

    // The broken catalog: its error in the catalog view.
    ASSERT_TRUE(d.click(d.find("nav button[aria-label='课程目录']")));
    EXPECT_TRUE(shows(d, "[role='alert']", ""));
    d.screenshot("broken-catalog");

    // The failing LLM service: the chat panel, shown if it is hidden, shows the failure.
    json panel;
    ASSERT_TRUE(wait_until([&] {
        panel = d.script("return document.querySelector(\"button[aria-label='显示侧边栏'], button[aria-label='隐藏侧边栏']\")"
                         "?.getAttribute('aria-label') ?? null;");
        return panel.is_string();
    })) << "no side bar button";
    if (panel == "显示侧边栏") {
        ASSERT_TRUE(d.click(d.find("button[aria-label='显示侧边栏']"))) << d.error();
    }
    ASSERT_EQ(http(world.port(), "POST", "/api/control/chat/send", R"({"message":"你好"})").status, 200);
    EXPECT_TRUE(wait_until([&] { return !world.chat.requests().empty(); }));
    EXPECT_TRUE(wait_until([&] { return at(page_state(), "/chat/isProcessing") == false; }));
    d.screenshot("failing-llm");
    const json alerts = d.script("return [...document.querySelectorAll('[role=alert]')].map(e => e.textContent);");
    EXPECT_FALSE(alerts.empty()) << "no alert after the failed chat";

    // The hanging tool: the question's own limit (3 s) ends the run, well before the submission's outer
    // deadline, and the stage player shows the time-out.
    const std::string code = course_manifest("e2e-hang", "卡住的工具", R"([{"id":"q-c","content":"返回 42","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"c","starterCodePath":"c/start.c","referenceCodePath":"","timeoutSeconds":3,
         "expectedOutputs":[{"type":"variable","name":"solve","value":42}]}}}])");
    const fs::path hang = package(world, "e2e-hang", {{"manifest.json", code}, {"c/start.c", "int solve(void) { return 0; }\n"}});
    d.click(d.find("nav button[aria-label='学习']"));
    const App app(world, App::Attached{});
    ASSERT_TRUE(import_package(app, hang, "e2e-hang"));
    ASSERT_TRUE(select_course(app, "e2e-hang"));
    ASSERT_EQ(app.post("/api/control/course/select-stage", {{"stageId", "s1"}}).status, 200);
    ASSERT_TRUE(app.wait_state([](const json& s) { return stage_open(s, "s1"); }));
    ASSERT_TRUE(editor_holds(d, "int solve(void) { return 0; }"));
    const std::string right = "int solve(void) { return 42; }";
    ASSERT_TRUE(submit_in_player(app, right));
    EXPECT_TRUE(shows(d, "main [role='alert']", "执行超时"));
    d.screenshot("hanging-tool");
    EXPECT_TRUE(query(world.db(), "SELECT id FROM attempts WHERE course_id = 'e2e-hang'").empty());
    // The judging ended on its own: the submission's deadline never fired.
    EXPECT_EQ(read_file(world.artefacts / "webdriver.log").find("outer deadline"), std::string::npos);

    // Still usable: the catalog loads once it is mended, and the page answers.
    world.storage.set_file("/catalog.json", json{{"version", "1"}, {"releasedAt", "2026-01-01T00:00:00Z"},
                                                 {"baseUrl", world.storage.url()}, {"courses", json::array()}}.dump(),
                           "application/json");
    ASSERT_TRUE(d.click(d.find("nav button[aria-label='课程目录']")));
    // The view keeps the failed load's message with its retry.
    ASSERT_TRUE(d.click(d.find_text("main [role='alert'] button", "重试"))) << d.error();
    EXPECT_TRUE(wait_until([&] { return d.script("return document.querySelectorAll('main [role=alert]').length;") == 0; }));
    EXPECT_EQ(http(world.port(), "GET", "/health").status, 200);
}

TEST_F(WindowFlow, ProgressHistoryMistakeBookAndDashboard) {
    const fs::path zip = two_sums_package(world, "e2e-progress", "进度课程");
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready(d));
    const App app(world, App::Attached{});
    ASSERT_TRUE(import_package(app, zip, "e2e-progress"));
    ASSERT_TRUE(select_course(app, "e2e-progress"));
    ASSERT_TRUE(submit(app, "e2e-progress", "q1", "5").is_object());
    ASSERT_TRUE(submit(app, "e2e-progress", "q1", "4").is_object());
    ASSERT_TRUE(submit(app, "e2e-progress", "q2", "7").is_object());
    ASSERT_EQ(app.post("/api/control/course/complete-stage", {{"courseId", "e2e-progress"}, {"stageId", "s1"}}).status, 200);
    ASSERT_TRUE(wait_until([&] { return !query(world.db(), "SELECT 1 FROM progress WHERE course_id = 'e2e-progress' AND completed_stages LIKE '%s1%'").empty(); }));

    // What the page reads, through its own command calls.
    const json history = d.invoke("get_attempt_history", {{"questionId", "q1"}});
    ASSERT_TRUE(history.contains("value")) << history.dump() << d.error();
    EXPECT_EQ(history["value"].size(), 2u) << history.dump();
    const json mistakes = d.invoke("get_mistake_book", json::object());
    ASSERT_TRUE(mistakes.contains("value")) << mistakes.dump();
    EXPECT_NE(mistakes["value"].dump().find("q2"), std::string::npos) << mistakes.dump();
    const json progress = d.invoke("get_progress", {{"courseId", "e2e-progress"}});
    ASSERT_TRUE(progress.contains("value")) << progress.dump();
    EXPECT_NE(progress["value"].dump().find("s1"), std::string::npos) << progress.dump();

    // The same through the automation server's activity routes.
    const json summary = http(world.port(), "GET", "/api/activity/summary").value();
    EXPECT_EQ(at(summary, "/totalAttempts"), 3) << summary.dump();
    EXPECT_EQ(at(summary, "/totalCorrect"), 1) << summary.dump();
    const json recent = http(world.port(), "GET", "/api/activity/recent?limit=10").value();
    ASSERT_TRUE(recent.is_array()) << recent.dump();
    EXPECT_GE(recent.size(), 3u);
    const json courses = http(world.port(), "GET", "/api/activity/course-progress").value();
    EXPECT_NE(courses.dump().find("e2e-progress"), std::string::npos) << courses.dump();

    // The learning view with the course's progress.
    ASSERT_TRUE(d.click(d.find("nav button[aria-label='学习']")));
    std::this_thread::sleep_for(500ms);
    d.screenshot("learning-view");
    EXPECT_EQ(query(world.db(), "SELECT COUNT(*) FROM attempts WHERE course_id = 'e2e-progress'"), std::vector<json>{json{3}});
    EXPECT_EQ(query(world.db(), "SELECT COUNT(*) FROM mistake_book WHERE question_id = 'q2'"), std::vector<json>{json{1}});
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
