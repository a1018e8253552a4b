// What only a person does, through WebKitGTK's WebDriver on the real window: the views in both themes
// (the keyboard shortcut switches them), a course downloaded from the catalog, the native file dialog,
// the window's own buttons; and bad input from outside shown in the window while the program stays usable.
#include "e2e_support.hpp"

#include "common/http/sha256.hpp"

#include <signal.h>

#include <cstdio>
#include <thread>

namespace calivorn_self_teaching_lib::e2e {
namespace {

using qv::http::testing::ChatStub;
using qv::http::testing::Reply;

const char* const views[] = {"学习", "课程目录", "运行环境", "课程制作", "设置"};

// The X window that has the focus (its id), as the window manager sees it.
std::string active_window() {
    std::string out;
    if (FILE* p = ::popen("xdotool getactivewindow 2>/dev/null", "r")) {
        char buf[64];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

// A window manager for the window's controls, started once for the test program's X server.
void ensure_window_manager() {
    static const bool started = [] {
        return std::system("(openbox >/dev/null 2>&1 &) ; sleep 0.5") == 0;
    }();
    (void)started;
}

class WindowFlow : public Flow {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ensure_window_manager();
    }
    bool ready() {
        return wait_until([&] { return at(http(world.port, "GET", "/api/control/app/ready").value(), "/ready") == true; }, 60s);
    }
    json page_state() { return http(world.port, "GET", "/debug/state").value(); }
    // Presses a key in the page as a keyboard does.
    void press(Driver& d, const std::string& key) {
        d.command("POST", "/actions",
                  {{"actions", json::array({{{"type", "key"},
                                             {"id", "keyboard"},
                                             {"actions", json::array({{{"type", "keyDown"}, {"value", key}},
                                                                      {{"type", "keyUp"}, {"value", key}}})}}})}});
    }
    bool dark(Driver& d) { return d.script("return document.documentElement.classList.contains('dark');") == true; }
    // The text of the first error toast or alert that shows `text`.
    ::testing::AssertionResult shows(Driver& d, const std::string& css, const std::string& text,
                                     std::chrono::milliseconds limit = 30s) {
        const std::string found = d.find_text(css, text, limit);
        if (found.empty()) return ::testing::AssertionFailure() << d.error();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(WindowFlow, EveryViewInBothThemesAndACourseFromTheCatalog) {
    const std::string manifest = course_manifest("e2e-catalog", "目录课程", R"([{"id":"q1","content":"1+1","validation":{"validationType":"exact","correctAnswer":"2"}}])");
    const fs::path zip = package(world, "e2e-catalog", {{"manifest.json", manifest}});
    const std::string bytes = read_file(zip);
    const json catalog = {{"version", "1"},
                          {"releasedAt", "2026-01-01T00:00:00Z"},
                          {"baseUrl", world.storage.url()},
                          {"courses", json::array({{{"id", "e2e-catalog"},
                                                    {"title", "目录课程"},
                                                    {"description", "从目录下载"},
                                                    {"version", "1.0.0"},
                                                    {"language", "zh"},
                                                    {"difficulty", "beginner"},
                                                    {"tags", json::array({"测试"})},
                                                    {"releaseDate", "2026-01-01"},
                                                    {"questionCount", 1},
                                                    {"moduleCount", 1},
                                                    {"downloadSizeBytes", bytes.size()},
                                                    {"zipFile", "e2e-catalog.zip"},
                                                    {"sha256", qv::http::sha256_hex(bytes)}}})}};
    world.storage.set_file("/catalog.json", catalog.dump(), "application/json");
    world.storage.set_file("/e2e-catalog.zip", bytes, "application/zip");

    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready());

    // Each view in the light theme, then the shortcut "d" and each view in the dark one.
    if (dark(d)) press(d, "d");
    for (const char* theme : {"light", "dark"}) {
        ASSERT_EQ(dark(d), std::string_view(theme) == "dark");
        for (std::size_t i = 0; i < std::size(views); ++i) {
            ASSERT_TRUE(d.click(d.find("nav button[aria-label='" + std::string(views[i]) + "']"))) << d.error();
            std::this_thread::sleep_for(400ms);
            d.screenshot("view-" + std::to_string(i) + "-" + theme);
        }
        ASSERT_TRUE(d.click(d.find("nav button[aria-label='学习']")));
        press(d, "d");
        ASSERT_TRUE(wait_until([&] { return dark(d) == (std::string_view(theme) == "light"); }, 5s)) << "the shortcut did not switch the theme";
    }

    // The catalog: download and import, with the sum checked and the course in the database.
    ASSERT_TRUE(d.click(d.find("nav button[aria-label='课程目录']")));
    const std::string download = d.find_text("button", "下载并导入", 30s);
    ASSERT_FALSE(download.empty()) << d.error();
    ASSERT_TRUE(d.click(download)) << d.error();
    EXPECT_TRUE(shows(d, "[data-sonner-toast]", "「目录课程」已导入"));
    d.screenshot("catalog-imported");
    EXPECT_EQ(query(world.db(), "SELECT title FROM courses WHERE id = 'e2e-catalog'"), std::vector<json>{json{"目录课程"}});
    EXPECT_EQ(read_file(world.home / "run/quorvel-downloads/e2e-catalog.zip"), bytes);
    EXPECT_TRUE(fs::exists(world.app_dir() / "courses/e2e-catalog/manifest.json"));
}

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
    ASSERT_TRUE(ready());

    ASSERT_TRUE(d.click(d.find("nav button[aria-label='学习']")));
    ASSERT_TRUE(d.click(d.find_text("main button", "导入"))) << d.error();
    const std::string main_window = active_window();
    ASSERT_TRUE(d.click(d.find_text("[role='dialog'] button", "选择文件"))) << d.error();
    // The native dialog takes the focus once it is up; the path typed into it opens its location field.
    ASSERT_TRUE(wait_until([&] { return active_window() != main_window; }, 30s)) << "no file dialog";
    // Typing goes to the location field (ctrl+L); a dialog still drawing when the keys came gets them again.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        std::this_thread::sleep_for(1500ms);
        screenshot(world, "file-dialog");
        if (active_window() == main_window) break;
        const std::string typed = "xdotool key ctrl+l && sleep 0.3 && xdotool key ctrl+a && xdotool type --delay 30 '" +
                                  hostile.string() + "' && sleep 0.5 && xdotool key Return";
        ASSERT_EQ(std::system(typed.c_str()), 0);
        shown = !d.find_text("[data-sonner-toast]", "导入失败", 20s).empty();
    }
    EXPECT_TRUE(shown) << "no failure toast for the hostile package";
    screenshot(world, "hostile-package");
    EXPECT_FALSE(fs::exists(world.app_dir() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(world.app_dir() / "courses/escaped.txt"));
    EXPECT_TRUE(query(world.db(), "SELECT id FROM courses WHERE id = 'e2e-hostile'").empty());
    ASSERT_TRUE(d.click(d.find_text("[role='dialog'] button", "取消"))) << d.error();

    // The broken catalog: its error in the catalog view.
    ASSERT_TRUE(d.click(d.find("nav button[aria-label='课程目录']")));
    EXPECT_TRUE(shows(d, "[role='alert']", ""));
    d.screenshot("broken-catalog");

    // The failing LLM service: the chat panel shows the failure.
    if (const std::string show = d.find("button[aria-label='显示侧边栏']", 2s); !show.empty()) d.click(show);
    ASSERT_EQ(http(world.port, "POST", "/api/control/chat/send", R"({"message":"你好"})").status, 200);
    EXPECT_TRUE(wait_until([&] { return !world.chat.requests().empty(); }, 30s));
    EXPECT_TRUE(wait_until([&] { return at(page_state(), "/chat/isProcessing") == false; }, 60s));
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
    ASSERT_TRUE(app.wait_state([](const json& s) { return text_at(s, "/course/currentStage/id") == "s1"; }));
    ASSERT_EQ(app.post("/api/control/ui/set-answer", {{"answer", "int solve(void) { return 42; }"}}).status, 200);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(app.post("/api/control/ui/click-submit", json::object()).status, 200);
    EXPECT_TRUE(shows(d, "main [role='alert']", "执行超时", 60s));
    d.screenshot("hanging-tool");
    EXPECT_TRUE(query(world.db(), "SELECT id FROM attempts WHERE course_id = 'e2e-hang'").empty());
    // The judging ended on its own: the submission's deadline never fired.
    EXPECT_EQ(read_file(world.artefacts / "webdriver.log").find("outer deadline"), std::string::npos);

    // Still usable: the catalog loads once it is mended, and the page answers.
    world.storage.set_file("/catalog.json", json{{"version", "1"}, {"releasedAt", "2026-01-01T00:00:00Z"},
                                                 {"baseUrl", world.storage.url()}, {"courses", json::array()}}.dump(),
                           "application/json");
    ASSERT_TRUE(d.click(d.find("nav button[aria-label='课程目录']")));
    if (const std::string retry = d.find_text("main [role='alert'] button", "重试", 3s); !retry.empty()) d.click(retry);
    EXPECT_TRUE(wait_until([&] { return d.script("return document.querySelectorAll('main [role=alert]').length;") == 0; }, 20s));
    EXPECT_EQ(http(world.port, "GET", "/health").status, 200);
}

TEST_F(WindowFlow, ProgressHistoryMistakeBookAndDashboard) {
    const fs::path zip = two_sums_package(world, "e2e-progress", "进度课程");
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready());
    const App app(world, App::Attached{});
    ASSERT_TRUE(import_package(app, zip, "e2e-progress"));
    ASSERT_TRUE(select_course(app, "e2e-progress"));
    ASSERT_TRUE(submit(app, "e2e-progress", "q1", "5").is_object());
    ASSERT_TRUE(submit(app, "e2e-progress", "q1", "4").is_object());
    ASSERT_TRUE(submit(app, "e2e-progress", "q2", "7").is_object());
    ASSERT_EQ(app.post("/api/control/course/complete-stage", {{"courseId", "e2e-progress"}, {"stageId", "s1"}}).status, 200);
    ASSERT_TRUE(wait_until([&] { return !query(world.db(), "SELECT 1 FROM progress WHERE course_id = 'e2e-progress' AND completed_stages LIKE '%s1%'").empty(); }, 20s));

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
    const json summary = http(world.port, "GET", "/api/activity/summary").value();
    EXPECT_EQ(at(summary, "/totalAttempts"), 3) << summary.dump();
    EXPECT_EQ(at(summary, "/totalCorrect"), 1) << summary.dump();
    const json recent = http(world.port, "GET", "/api/activity/recent?limit=10").value();
    ASSERT_TRUE(recent.is_array()) << recent.dump();
    EXPECT_GE(recent.size(), 3u);
    const json courses = http(world.port, "GET", "/api/activity/course-progress").value();
    EXPECT_NE(courses.dump().find("e2e-progress"), std::string::npos) << courses.dump();

    // The learning view with the course's progress.
    ASSERT_TRUE(d.click(d.find("nav button[aria-label='学习']")));
    std::this_thread::sleep_for(500ms);
    d.screenshot("learning-view");
    EXPECT_EQ(query(world.db(), "SELECT COUNT(*) FROM attempts WHERE course_id = 'e2e-progress'"), std::vector<json>{json{3}});
    EXPECT_EQ(query(world.db(), "SELECT COUNT(*) FROM mistake_book WHERE question_id = 'q2'"), std::vector<json>{json{1}});
}

TEST_F(WindowFlow, TheWindowMovesPinsAndCloses) {
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready());
    const json moved = d.command("POST", "/window/rect", {{"x", 40}, {"y", 30}, {"width", 1200}, {"height", 800}});
    ASSERT_TRUE(moved.is_object()) << d.error();
    const json rect = d.command("GET", "/window/rect");
    EXPECT_EQ(at(rect, "/x"), 40) << rect.dump();
    EXPECT_EQ(at(rect, "/width"), 1200) << rect.dump();

    ASSERT_TRUE(d.click(d.find("button[aria-label='置顶窗口']"))) << d.error();
    EXPECT_FALSE(d.find("button[aria-label='取消置顶']").empty()) << "the pin did not take";
    screenshot(world, "pinned");
    ASSERT_TRUE(d.click(d.find("button[aria-label='取消置顶']")));
    EXPECT_FALSE(d.find("button[aria-label='置顶窗口']").empty());

    // The close button ends the program: its automation server stops answering. The program may end
    // before WebDriver answers the click, so the click's own reply is not checked.
    const std::string close = d.find("button[aria-label='关闭']");
    ASSERT_FALSE(close.empty()) << d.error();
    (void)d.click(close);
    EXPECT_TRUE(wait_until([&] { return http(world.port, "GET", "/health").status == 0; }, 20s));
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
