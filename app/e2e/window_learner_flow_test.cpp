// A first-time learner's road through the real window, driven through WebKitGTK's WebDriver: a course
// imported in the native file dialog, answers right and wrong, a stage opened out of order, the end of the
// course; drafts that outlive leaving the stage and a restart; both themes and the smallest window.
#include "window_flow.hpp"

#include <thread>

namespace calivorn_self_teaching_lib::e2e {
namespace {

// Two stages: an exact question with two hints and a second one, then a C question.
std::string learner_manifest(const std::string& id, const std::string& title) {
    static constexpr const char* modules = R"({"modules":[{"id":"m1","title":"第一单元","description":"","orderIndex":0,"prerequisites":[],
      "stages":[
        {"id":"s1","title":"加法练习","orderIndex":0,"type":"quiz","allowSkip":true,"questions":[
          {"id":"q1","content":"2 + 2 = ?","validation":{"validationType":"exact","correctAnswer":"4"},
           "hints":[{"level":1,"content":"两个二相加"},{"level":2,"content":"答案是偶数"}]},
          {"id":"q2","content":"3 + 3 = ?","validation":{"validationType":"exact","correctAnswer":"6"}}]},
        {"id":"s2","title":"写一个函数","orderIndex":1,"type":"quiz","allowSkip":true,"questions":[
          {"id":"q-c","content":"让 solve 返回 42","validation":{"validationType":"code_execution","referenceAnswer":"",
           "codeValidation":{"language":"c","starterCodePath":"c/start.c","referenceCodePath":"",
             "expectedOutputs":[{"type":"variable","name":"solve","value":42}]}}}]}]}]})";
    return course_manifest(id, title, "[]", modules);
}

fs::path learner_package(const World& world, const std::string& id, const std::string& title) {
    return package(world, id, {{"manifest.json", learner_manifest(id, title)}, {"c/start.c", "int solve(void) { return 0; }\n"}});
}

class LearnerFlow : public WindowFlow {
protected:
    // The view of the rail is shown and has loaded what it shows: its button is current and nothing in the
    // main panel spins.
    ::testing::AssertionResult settled(Driver& d, const std::string& view) {
        if (wait_until([&] {
                return d.script("const b = document.querySelector(`nav button[aria-label='${arguments[0]}']`);"
                                "return b?.getAttribute('aria-current') === 'page' && !document.querySelector('main .animate-spin');",
                                json::array({view})) == true;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << view << " never settled";
    }
};

TEST_F(LearnerFlow, ImportAnswerAndFinishACourseInTheWindow) {
    world.write_config({{"free_browse_mode", false}});
    const fs::path zip = learner_package(world, "e2e-learner", "学习者课程");
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready(d));
    d.command("POST", "/window/rect", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}});
    if (dark(d)) press(d, "d");

    // The import from a file says so, and the dashboard lists the course without "刷新".
    ASSERT_TRUE(import_in_dialog(d, zip));
    EXPECT_FALSE(d.find("[data-course-row='e2e-learner']").empty()) << "the course list kept its old state";
    // A warning about the LLM would have come before the import's own toast.
    const json shown = toasts(d);
    EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [](const json& t) {
        return t[0].get<std::string>().find("未配置 LLM") != std::string::npos;
    })) << "an LLM warning with an LLM configured: " << shown.dump();
    // Toasts sit beside the navigation rail, not over its lower buttons.
    const json rail = d.script("return document.querySelector('nav[data-rail]').getBoundingClientRect().right;");
    ASSERT_FALSE(shown.empty());
    EXPECT_GE(shown[0][1].get<double>(), rail.get<double>()) << shown.dump();
    d.screenshot("learner-imported");

    // A wrong answer shows its hint, which the counter counts; a right one moves on, and a wrong one after it
    // does not take that back.
    ASSERT_TRUE(d.click(d.find("[data-course-row='e2e-learner']")));
    ASSERT_FALSE(d.find("[data-testid='stage-player']").empty()) << d.error();
    answer(d, "5");
    EXPECT_TRUE(shows(d, "[data-testid='verdict']", "回答错误"));
    EXPECT_EQ(selected_tab(d), "评测反馈");
    EXPECT_TRUE(shows(d, "main button", "显示提示 (1/2)"));
    d.screenshot("learner-wrong-with-hint");
    answer(d, "4");
    EXPECT_TRUE(shows(d, "[data-testid='verdict']", "回答正确"));
    EXPECT_EQ(d.script("return document.querySelector('[data-testid=feedback-panel]').textContent.includes('两个二相加');"), false)
        << "a hint under a correct answer";
    answer(d, "6");
    EXPECT_TRUE(shows(d, "[data-testid='verdict']", "回答错误"));
    EXPECT_TRUE(next_enabled(d)) << "a wrong resubmission locked the next button again";
    d.screenshot("learner-passed-then-wrong");

    // The C stage, opened from the outline before the first one is finished; in the dark theme.
    ASSERT_TRUE(d.click(d.find("main header button[aria-label='返回']")));
    ASSERT_TRUE(d.click(d.find("[data-stage='s2']")));
    ASSERT_TRUE(editor_holds(d, "int solve(void) { return 0; }"));
    press(d, "d");
    ASSERT_TRUE(wait_until([&] { return dark(d); }));
    // The editor takes the theme once the page has seen it change.
    json background;
    EXPECT_TRUE(wait_until([&] {
        background = d.script("return getComputedStyle(document.querySelector('.cm-editor')).backgroundColor;");
        return background == "rgb(24, 24, 27)";
    })) << background.dump();
    const App app(world, App::Attached{});
    ASSERT_TRUE(set_player_answer(app, "int solve(void) { return 41; }"));
    click_submit(d);
    EXPECT_TRUE(shows(d, "[data-testid='verdict']", "回答错误"));
    EXPECT_EQ(selected_tab(d), "评测反馈") << "the pane hid the verdict behind the run output";
    d.screenshot("learner-code-wrong-dark");
    ASSERT_TRUE(set_player_answer(app, "int solve(void) { return 6 * 7; }"));
    click_submit(d);
    EXPECT_TRUE(shows(d, "[data-testid='verdict']", "回答正确"));

    // "下一阶段" on the last stage goes back to the unfinished first one, and says so.
    ASSERT_TRUE(d.click(d.find_text("main header button", "下一阶段")));
    EXPECT_TRUE(toast_shown(d, "前面的阶段「加法练习」尚未完成，已转到该阶段。"));
    EXPECT_TRUE(holds(d, "main header h1", "加法练习"));
    d.screenshot("learner-backward-jump");

    // Its first question stays passed; the second finishes the course, which says so.
    EXPECT_TRUE(wait_until([&] { return next_enabled(d); })) << "a question answered right before was locked";
    ASSERT_TRUE(d.click(d.find_text("main header button", "下一题")));
    answer(d, "6");
    EXPECT_TRUE(shows(d, "[data-testid='verdict']", "回答正确"));
    ASSERT_TRUE(d.click(d.find_text("main header button", "下一阶段")));
    EXPECT_TRUE(shows(d, "[data-testid='course-finished']", "课程已完成"));
    EXPECT_FALSE(d.find_text("main button", "复习课程").empty());
    EXPECT_TRUE(holds(d, "[data-fact='最近学习'] [data-fact-value]", "今天"));
    d.screenshot("learner-finished-dark");
    press(d, "d");
    ASSERT_TRUE(wait_until([&] { return !dark(d); }));
    d.screenshot("learner-finished-light");
}

TEST_F(LearnerFlow, DraftsOutliveARestartAndSmallWindowsScroll) {
    world.write_config({{"free_browse_mode", false}});
    const fs::path zip = learner_package(world, "e2e-drafts", "草稿课程");
    {
        Driver d(world);
        ASSERT_TRUE(d.ok()) << d.error();
        ASSERT_TRUE(ready(d));
        const App app(world, App::Attached{});
        ASSERT_TRUE(import_package(app, zip, "e2e-drafts"));
        ASSERT_TRUE(d.click(d.find("[data-course-row='e2e-drafts']"))) << d.error();
        const std::string area = d.find("[data-testid='answer-text']");
        ASSERT_TRUE(d.type(area, "还没写完的答案")) << d.error();
        // Leaving the stage and coming back finds the draft.
        ASSERT_TRUE(d.click(d.find("main header button[aria-label='返回']")));
        ASSERT_TRUE(d.click(d.find("[data-stage='s1']")));
        EXPECT_TRUE(wait_until([&] { return d.script("return document.querySelector('[data-testid=answer-text]')?.value;") == "还没写完的答案"; }))
            << "the draft was lost on the way out of the stage";
        d.screenshot("drafts-back-in-stage");
    }
    // The session's end closes the program; the next one starts once it has gone.
    ASSERT_TRUE(wait_until([&] { return http(world.port(), "GET", "/health").status == 0; }));
    // WebKit keeps the page's local storage in the program's data folder.
    EXPECT_TRUE(fs::exists(world.app_dir() / "webview/data/localstorage")) << "no local storage in the data folder";

    // After a restart the draft is still there.
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready(d));
    ASSERT_TRUE(d.click(d.find("[data-course-row='e2e-drafts']"))) << d.error();
    ASSERT_FALSE(d.find("[data-testid='answer-text']").empty());
    EXPECT_TRUE(wait_until([&] { return d.script("return document.querySelector('[data-testid=answer-text]')?.value;") == "还没写完的答案"; }))
        << "the draft was lost in the restart";
    ASSERT_TRUE(d.click(d.find("main header button[aria-label='返回']")));
    ASSERT_TRUE(d.click(d.find("main button[aria-label='返回']")));

    // The window keeps its minimum size, and at that size every view scrolls instead of cutting off.
    const json before = d.command("GET", "/window/rect");
    d.command("POST", "/window/rect", {{"x", 0}, {"y", 0}, {"width", 400}, {"height", 300}});
    json rect;
    EXPECT_TRUE(wait_until([&] {
        rect = d.command("GET", "/window/rect");
        return rect.is_object() && rect != before;
    })) << "the window never changed from " << before.dump();
    EXPECT_GE(at(rect, "/width").get<int>(), 640) << rect.dump();
    EXPECT_GE(at(rect, "/height").get<int>(), 480) << rect.dump();
    d.command("POST", "/window/rect", {{"x", 0}, {"y", 0}, {"width", 640}, {"height", 480}});
    ASSERT_TRUE(wait_until([&] { return d.script("return window.innerWidth <= 640;") == true; })) << "the page kept its width";
    if (dark(d)) press(d, "d");
    for (const char* theme : {"light", "dark"}) {
        for (std::size_t i = 0; i < std::size(window_views); ++i) {
            ASSERT_TRUE(d.click(d.find("nav button[aria-label='" + std::string(window_views[i]) + "']"))) << d.error();
            ASSERT_TRUE(settled(d, window_views[i]));
            // Nothing of the main panel reaches past the window's width.
            EXPECT_EQ(d.script("const m = document.querySelector('main');"
                               "return [...m.querySelectorAll('*')].every((e) => e.closest('[data-radix-scroll-area-viewport], .overflow-x-auto, .overflow-auto') !== null"
                               " || e.getBoundingClientRect().right <= m.getBoundingClientRect().right + 1);"),
                      true)
                << window_views[i] << " runs past the window";
            d.screenshot(std::string("small-") + std::to_string(i) + "-" + theme);
        }
        ASSERT_TRUE(d.click(d.find("nav button[aria-label='学习']")));
        ASSERT_TRUE(settled(d, "学习"));
        // The dashboard scrolls down to its lists; the heat map scrolls on its own.
        EXPECT_EQ(d.script("const v = document.querySelector('main [data-radix-scroll-area-viewport]');"
                           "return v.scrollHeight > v.clientHeight && v.scrollWidth <= v.clientWidth + 1;"),
                  true);
        EXPECT_EQ(d.script("const s = document.querySelector('[data-suggestions]'); if (!s) return true;"
                           "const r = s.closest('aside').getBoundingClientRect();"
                           "return [...s.children].every((c) => c.getBoundingClientRect().right <= r.right + 1);"),
                  true)
            << "the suggestion chips run out of the assistant panel";
        d.script("document.querySelector('main [data-radix-scroll-area-viewport]').scrollTop = 100000;");
        std::this_thread::sleep_for(300ms);
        d.screenshot(std::string("small-dashboard-scrolled-") + theme);
        press(d, "d");
        ASSERT_TRUE(wait_until([&] { return dark(d) == (std::string_view(theme) == "light"); }));
    }
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
