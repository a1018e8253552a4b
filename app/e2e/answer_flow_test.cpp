// A new learner's road through the sample course that the source tree ships (packaged by its own script,
// so that the sample and the importer cannot drift apart), in the real window driven through WebDriver:
// the course page's "开始学习" opens the lecture, whose "开始答题" opens the first question; every kind of
// question is answered wrong and right as its text asks; trips to other views and back, and into a stage
// again from the outline, keep what was solved; a verdict of a broken tool is not shown again once the tool
// is mended; the last stage ends on "课程已完成". The attempts, the mistake book, the activity lines and the
// course files are then found on disk.
#include "window_flow.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace calivorn_self_teaching_lib::e2e {
namespace {

using qv::http::testing::ChatStub;

constexpr const char* kCourse = "quorvel-sample";

class SampleCourseFlow : public WindowFlow {
protected:
    // Waits until a code question has opened on its starter text (the first line of the course's file) and
    // its last answer has been looked up: a learner starts typing once the editor shows it.
    ::testing::AssertionResult opened_on(Driver& d, const std::string& starter) {
        const std::string text = read_file(world.app_dir() / "courses" / kCourse / starter);
        return editor_holds(d, text.substr(0, text.find('\n')));
    }

    // Puts a code answer into the editor as the automation server does (the code editor takes no typing
    // from the driver), waits until the page holds it, and submits it.
    void answer_code(Driver& d, const App& app, const std::string& code) {
        ASSERT_EQ(app.post("/api/control/ui/set-answer", {{"answer", code}}).status, 200);
        ASSERT_TRUE(app.wait_state([&](const json& s) { return text_at(s, "/components/AnswerEditor/source") == code; }));
        // The automation bridge showed its debug tab for the command; the learner's panel is the chat.
        ASSERT_TRUE(d.click(d.find_text("aside [role=tab]", "Chat"))) << d.error();
        click_submit(d);
    }

    ::testing::AssertionResult verdict(Driver& d, bool right) {
        return shows(d, "[data-testid='verdict']", right ? "回答正确" : "回答错误");
    }

    ::testing::AssertionResult at_question(Driver& d, const std::string& counter) {
        return holds(d, "[data-testid='question-counter']", counter);
    }

    bool go_next(Driver& d, const std::string& label) {
        return wait_until([&] { return next_enabled(d); }) && d.click(d.find_text("main header button", label));
    }

    // Leaves the learn view for another view of the rail and comes back to it.
    void away_and_back(Driver& d, const std::string& view, const std::string& shot) {
        ASSERT_TRUE(d.click(d.find("nav button[aria-label='" + view + "']"))) << d.error();
        ASSERT_TRUE(wait_until([&] { return d.script("return !document.querySelector('[data-testid=stage-player]');") == true; }));
        d.screenshot(shot);
        ASSERT_TRUE(d.click(d.find("nav button[aria-label='学习']"))) << d.error();
        ASSERT_FALSE(d.find("[data-testid='stage-player']").empty()) << d.error();
    }
};

TEST_F(SampleCourseFlow, ImportedAndWalkedFromTheLectureToTheEnd) {
    const fs::path zip = sample_package(world);
    world.write_config({{"free_browse_mode", false}});
    // The MATLAB-language tool fails to start while this file exists, as a damaged install does.
    const fs::path broken = world.home / "marvex-broken";
    const fs::path marvex = world.home / "bin/marvex-switch";
    write_file(marvex, forwarder("marvex", "[ -e '" + broken.string() + "' ] && { echo 'marvex: cannot load its runtime' >&2; exit 1; }\n"));
    fs::permissions(marvex, fs::perms::owner_all);
    world.set_env("MARVEX_BIN", marvex.string());

    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready(d));
    const App app(world, App::Attached{});
    d.command("POST", "/window/rect", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 1000}});
    if (dark(d)) toggle_theme(d);
    ASSERT_TRUE(import_in_dialog(d, zip));
    for (const char* file : {"manifest.json", "slides/01-course-package.svg", "slides/02-judging.svg", "code/c/start.c",
                             "code/python/start.py", "code/matlab/power_start.m", "code/matlab/plot_start.m"})
        EXPECT_TRUE(fs::exists(world.app_dir() / "courses" / kCourse / file)) << file;
    d.screenshot("imported");

    // The course's row opens its lecture; back on the course page, "开始学习" does so too.
    ASSERT_TRUE(d.click(d.find(std::string("[data-course-row='") + kCourse + "']"))) << d.error();
    ASSERT_FALSE(d.find("[data-testid='lecture-player']").empty()) << d.error();
    ASSERT_TRUE(d.click(d.find("main header button[aria-label='返回']")));
    EXPECT_TRUE(holds(d, "main h1", "Quorvel 示例课程"));
    d.screenshot("course-page");
    ASSERT_TRUE(d.click(d.find_text("main button", "开始学习")));
    ASSERT_FALSE(d.find("[data-testid='lecture-player']").empty()) << d.error();
    EXPECT_TRUE(wait_until([&] {
        return d.script("const i = document.querySelector('[data-testid=lecture-player] img');"
                        "return !!i && i.complete && i.naturalWidth > 0;") == true;
    })) << "the first slide did not load";
    d.screenshot("lecture-slide-1");
    ASSERT_TRUE(d.click(d.find_text("[data-testid='lecture-player'] button", "下一张")));
    EXPECT_TRUE(holds(d, "[data-testid='lecture-counter']", "第 2 / 2 张"));
    d.screenshot("lecture-slide-2");
    ASSERT_TRUE(d.click(d.find_text("[data-testid='lecture-player'] button", "开始答题")));

    // The lecture's own questions: an exact answer and a rubric graded by the LLM.
    ASSERT_TRUE(at_question(d, "第 1 / 2 题"));
    answer(d, "9");
    EXPECT_TRUE(verdict(d, false));
    d.screenshot("exact-wrong");
    answer(d, "7");
    EXPECT_TRUE(verdict(d, true));
    ASSERT_TRUE(go_next(d, "下一题"));
    ASSERT_TRUE(at_question(d, "第 2 / 2 题"));
    world.chat.push(ChatStub::answer(
        R"({"score":"wrong","steps":[{"id":"binary","output":{"is_equivalent":false}},{"id":"rounding","output":{"is_equivalent":false}}]})"));
    answer(d, "因为计算机算错了");
    EXPECT_TRUE(verdict(d, false));
    d.screenshot("rubric-wrong");
    world.chat.push(ChatStub::answer(
        R"({"score":"correct","steps":[{"id":"binary","output":{"is_equivalent":true}},{"id":"rounding","output":{"is_equivalent":true}}]})"));
    answer(d, "0.1 和 0.2 在二进制里是无限循环小数，只能近似存储，相加时的舍入误差让结果不等于 0.3");
    EXPECT_TRUE(verdict(d, true));
    d.screenshot("rubric-right");
    ASSERT_TRUE(go_next(d, "下一阶段"));

    // The code stage, in a smaller window and the dark theme.
    ASSERT_TRUE(holds(d, "main header h1", "代码题"));
    d.command("POST", "/window/rect", {{"x", 0}, {"y", 0}, {"width", 1024}, {"height", 768}});
    toggle_theme(d);
    ASSERT_TRUE(at_question(d, "第 1 / 3 题"));
    ASSERT_TRUE(opened_on(d, "code/python/start.py"));
    answer_code(d, app, "total = sum(range(1, 11))\n");
    EXPECT_TRUE(verdict(d, false));
    answer_code(d, app, "total = sum(i * i for i in range(1, 11))\nprint('done')\n");
    EXPECT_TRUE(verdict(d, true));
    d.screenshot("python-right-dark");

    // A trip to the settings keeps the question, its verdict and the way on.
    away_and_back(d, "设置", "settings-dark");
    EXPECT_TRUE(at_question(d, "第 1 / 3 题"));
    EXPECT_TRUE(verdict(d, true));
    EXPECT_TRUE(wait_until([&] { return next_enabled(d); })) << "a solved question was locked after the trip";
    d.screenshot("back-from-settings-dark");
    // Into the stage again from the outline: its first question, solved since the page opened, stays passed.
    ASSERT_TRUE(d.click(d.find("main header button[aria-label='返回']")));
    ASSERT_TRUE(d.click(d.find("[data-stage='s-code']")));
    EXPECT_TRUE(at_question(d, "第 1 / 3 题"));
    ASSERT_TRUE(go_next(d, "下一题")) << "a question solved since the course page opened was locked";

    ASSERT_TRUE(at_question(d, "第 2 / 3 题"));
    ASSERT_TRUE(opened_on(d, "code/c/start.c"));
    answer_code(d, app, "int solve(void) { return 3 + 6 + 9; }");
    EXPECT_TRUE(verdict(d, false));
    answer_code(d, app, "int solve(void) {\n    int sum = 0;\n    for (int i = 3; i <= 100; i += 3) sum += i;\n    return sum;\n}\n");
    EXPECT_TRUE(verdict(d, true));
    ASSERT_TRUE(go_next(d, "下一题"));

    // A wrong MATLAB-language answer is analysed by the LLM. The stand-in runs no code: it acts on the "%!"
    // comment lines, which say what the real tool would leave behind.
    ASSERT_TRUE(at_question(d, "第 3 / 3 题"));
    ASSERT_TRUE(opened_on(d, "code/matlab/power_start.m"));
    world.chat.push(ChatStub::answer(
        R"({"error_type":"calculation_error","error_description":"把乘方写成了乘法：2 * 10 是 20，不是 2 的 10 次方。","suggestion":"检查第 1 行的运算符。","hint":"MATLAB 语言里乘方用哪个运算符？"})"));
    answer_code(d, app, "x = 2 * 10;\n%! var x 20\n");
    EXPECT_TRUE(verdict(d, false));
    EXPECT_TRUE(holds(d, "[data-testid='feedback-panel']", "把乘方写成了乘法"));
    d.screenshot("matlab-ai-analysis-dark");

    // The right answer on a broken tool fails; mended while the learner is in the environments view, the
    // same answer is run again instead of showing the old verdict.
    write_file(broken, "");
    const std::string right = "x = 2 ^ 10;\n%! var x 1024\n";
    answer_code(d, app, right);
    EXPECT_TRUE(verdict(d, false));
    EXPECT_TRUE(holds(d, "[data-testid='feedback-panel']", "marvex: cannot load its runtime"));
    d.screenshot("matlab-tool-broken-dark");
    fs::remove(broken);
    away_and_back(d, "运行环境", "environments-dark");
    EXPECT_TRUE(at_question(d, "第 3 / 3 题"));
    EXPECT_TRUE(verdict(d, false));
    EXPECT_TRUE(app.wait_state([&](const json& s) { return text_at(s, "/components/AnswerEditor/source") == right; }))
        << "the answer was lost in the trip";
    click_submit(d);
    EXPECT_TRUE(verdict(d, true)) << "the broken tool's verdict was shown again";
    d.screenshot("matlab-right-after-mending-dark");
    ASSERT_TRUE(go_next(d, "下一阶段"));

    // The chart stage: the run's figure is shown.
    ASSERT_TRUE(holds(d, "main header h1", "图表题"));
    ASSERT_TRUE(at_question(d, "第 1 / 1 题"));
    ASSERT_TRUE(opened_on(d, "code/matlab/plot_start.m"));
    answer_code(d, app, "x = 0:5;\ny = x .^ 2;\n");
    EXPECT_TRUE(verdict(d, false));
    answer_code(d, app, "x = 0:5;\nplot(x, x .^ 2);\n%! figure figure_1_1.mvs\n");
    EXPECT_EQ(selected_tab(d), "可视化输出");
    EXPECT_FALSE(d.find(".js-plotly-plot .main-svg").empty()) << "no chart drawn";
    d.screenshot("chart-dark");
    ASSERT_TRUE(d.click(d.find_text("[role=tab]", "评测反馈")));
    EXPECT_TRUE(verdict(d, true));

    // The end of the last stage: the course page says the course is finished, in both themes.
    ASSERT_TRUE(go_next(d, "下一阶段"));
    EXPECT_TRUE(shows(d, "[data-testid='course-finished']", "课程已完成"));
    EXPECT_TRUE(holds(d, "[data-fact='进度'] [data-fact-value]", "3/3 阶段"));
    d.screenshot("finished-dark");
    d.command("POST", "/window/rect", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 1000}});
    toggle_theme(d);
    d.screenshot("finished-light");

    // Every attempt is stored with its verdict, in order; the mended retry ran the tool again.
    const std::pair<const char*, std::vector<json>> attempts[] = {
        {"q-exact", {json{0}, json{1}}},   {"q-rubric", {json{0}, json{1}}}, {"q-python", {json{0}, json{1}}},
        {"q-c", {json{0}, json{1}}},       {"q-matlab", {json{0}, json{0}, json{1}}},
        {"q-chart", {json{0}, json{1}}}};
    for (const auto& [question, verdicts] : attempts)
        EXPECT_EQ(query(world.db(), std::string("SELECT is_correct FROM attempts WHERE question_id = '") + question +
                                        "' ORDER BY attempt_number"),
                  verdicts)
            << question;
    EXPECT_EQ(query(world.db(), "SELECT COUNT(DISTINCT question_id) FROM mistake_book WHERE course_id = 'quorvel-sample'"),
              std::vector<json>{json{6}});
    EXPECT_EQ(query(world.db(), "SELECT completed_stages FROM progress WHERE course_id = 'quorvel-sample'"),
              std::vector<json>{json{R"(["s-intro","s-code","s-chart"])"}});
    // The LLM graded the rubric answers and analysed the wrong MATLAB-language answer.
    const auto requests = world.chat.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.body.find("因为计算机算错了") != std::string::npos; }));
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.body.find("x = 2 * 10;") != std::string::npos; }));
    const std::string activity = read_file(world.records() / "activity.jsonl");
    EXPECT_NE(activity.find(kCourse), std::string::npos) << activity;
    const std::string calls = read_file(world.home / "standin-calls.log");
    for (const char* tool : {"\"cjit\"", "\"uv\"", "\"marvex\""}) EXPECT_NE(calls.find(tool), std::string::npos) << tool;
    // The page said it was ready; the start-up fallback never had to.
    const std::string log = read_file(world.artefacts / "webdriver.log");
    EXPECT_NE(log.find("[debug] set_app_ready: the front end is ready"), std::string::npos);
    EXPECT_EQ(log.find("[ready-fallback]"), std::string::npos);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
