// What the window tells a learner and where it shows it, in a window of 1024 x 768 with the sample course
// from the catalog: the same package imported again from a file says the course was updated; the heat map
// opens on today; a toast stands above the lecture's controls; a draft goes with its submitted answer; a
// closing brace typed in the C editor finds its column; a chart in the dark theme; a deleted course says so
// and takes its activity lines and drafts with it.
#include "window_flow.hpp"

#include "common/http/sha256.hpp"

namespace calivorn_self_teaching_lib::e2e {
namespace {

constexpr const char* course_id = "quorvel-sample";
constexpr const char* draft_prefix = "calivorn-self-teaching:draft:quorvel-sample/";

// The sample course offered by the world's catalog; answers its package.
fs::path offer_sample(World& world) {
    const fs::path zip = sample_package(world);
    const std::string bytes = read_file(zip);
    const json catalog = {{"version", "1"},
                          {"releasedAt", "2026-01-01T00:00:00Z"},
                          {"baseUrl", world.storage.url()},
                          {"courses", json::array({{{"id", course_id},
                                                    {"title", "示例课程"},
                                                    {"description", "六种判题"},
                                                    {"version", "1.0.0"},
                                                    {"language", "zh"},
                                                    {"difficulty", "beginner"},
                                                    {"tags", json::array({"示例"})},
                                                    {"releaseDate", "2026-01-01"},
                                                    {"questionCount", 6},
                                                    {"moduleCount", 1},
                                                    {"downloadSizeBytes", bytes.size()},
                                                    {"zipFile", "quorvel-sample.zip"},
                                                    {"sha256", qv::http::sha256_hex(bytes)}}})}};
    world.storage.set_file("/catalog.json", catalog.dump(), "application/json");
    world.storage.set_file("/quorvel-sample.zip", bytes, "application/zip");
    return zip;
}

class MessagesFlow : public WindowFlow {
protected:
    // Downloads the catalog's course and waits for the toast that says what happened.
    ::testing::AssertionResult download(Driver& d, const std::string& toast) {
        if (!d.click(d.find("nav button[aria-label='课程目录']"))) return ::testing::AssertionFailure() << d.error();
        if (!d.click(d.find_text("button", "下载并导入"))) return ::testing::AssertionFailure() << d.error();
        return toast_shown(d, toast);
    }

    // The keys of the course's drafts in the page's storage.
    json drafts(Driver& d) {
        return d.script("return Object.keys(localStorage).filter((k) => k.startsWith(arguments[0])).sort();",
                        json::array({draft_prefix}));
    }
};

TEST_F(MessagesFlow, WhatTheWindowSaysAndWhereInASmallWindow) {
    world.write_config({{"free_browse_mode", false}});  // the lecture plays before its stage ends
    const fs::path zip = offer_sample(world);
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready(d));
    d.command("POST", "/window/rect", {{"x", 0}, {"y", 0}, {"width", 1024}, {"height", 768}});
    if (dark(d)) press(d, "d");
    const App app(world, App::Attached{});

    // The catalog's download imports the course; the same package chosen again from a file says it was
    // updated.
    ASSERT_TRUE(download(d, "「示例课程」已导入"));
    ASSERT_TRUE(d.click(d.find("nav button[aria-label='学习']")));
    ASSERT_TRUE(import_in_dialog(d, zip, "「Quorvel 示例课程：六种判题」已更新，学习记录保留"));
    d.screenshot("reimported");

    // The dashboard's heat map opens on today.
    ASSERT_FALSE(d.find("[data-heatmap-scroll] [data-date]").empty()) << d.error();
    // It is scrolled to its end as its box takes its size.
    EXPECT_TRUE(wait_until([&] {
        return d.script("const b = document.querySelector('[data-heatmap-scroll]');"
                        "return b.scrollWidth > b.clientWidth && b.scrollLeft + b.clientWidth >= b.scrollWidth - 1;") == true;
    })) << "the heat map did not open on today";
    d.screenshot("dashboard-heat-map");

    // A toast while the lecture plays stands above its play bar and its buttons (the course's row opens
    // its lecture).
    ASSERT_TRUE(d.click(d.find("[data-course-row='quorvel-sample']"))) << d.error();
    ASSERT_FALSE(d.find("[data-testid='lecture-timeline']").empty()) << d.error();
    // Looked at in every frame from now on, so that a toast is seen however short its life.
    d.script("window.__toastClear = false;"
             "const look = () => {"
             "  const t = [...document.querySelectorAll('[data-sonner-toast]')].map((e) => e.getBoundingClientRect().bottom);"
             "  const c = [...document.querySelectorAll('[data-toast-clear]')].map((e) => e.getBoundingClientRect().top);"
             "  if (t.length > 0 && c.length > 0 && Math.max(...t) <= Math.min(...c)) window.__toastClear = true;"
             "  else requestAnimationFrame(look);"
             "};"
             "requestAnimationFrame(look);");
    ASSERT_EQ(app.post("/api/control/operation/execute", {{"action", "no_such_action"}}).status, 200);
    ASSERT_TRUE(toast_shown(d, "no_such_action"));
    EXPECT_TRUE(wait_until([&] { return d.script("return window.__toastClear;") == true; })) << "a toast covers the lecture's controls";
    d.screenshot("lecture-toast");

    // The lecture's first question: a draft is kept while it is written and goes once its answer is submitted.
    ASSERT_TRUE(d.click(d.find_text("[data-testid='lecture-player'] button", "开始答题"))) << d.error();
    const std::string area = d.find("[data-testid='answer-text']");
    ASSERT_TRUE(d.type(area, "9")) << d.error();
    EXPECT_TRUE(wait_until([&] { return drafts(d) == json::array({std::string(draft_prefix) + "q-exact"}); })) << drafts(d).dump();
    ASSERT_TRUE(d.click(d.find_text("main button", "提交答案"))) << d.error();
    EXPECT_TRUE(shows(d, "[data-testid='verdict']", "回答错误"));
    EXPECT_EQ(drafts(d), json::array()) << "the submitted answer's draft stayed";

    // The C question's editor: a closing brace typed at the start of a line goes back to its block's column.
    ASSERT_EQ(app.post("/api/control/course/select-stage", {{"stageId", "s-code"}}).status, 200);
    ASSERT_FALSE(d.find("[data-testid='code-editor'] .cm-content").empty()) << d.error();
    ASSERT_EQ(app.post("/api/control/ui/set-question-index", {{"index", 1}}).status, 200);
    ASSERT_TRUE(editor_holds(d, "int solve(void)"));
    ASSERT_EQ(app.post("/api/control/ui/set-answer", {{"answer", ""}}).status, 200);
    const auto lines = [&] { return d.script("return [...document.querySelectorAll('[data-testid=code-editor] .cm-line')].map((l) => l.textContent);"); };
    ASSERT_TRUE(wait_until([&] { return lines() == json::array({""}); })) << lines().dump();
    const std::string enter = "\xEE\x80\x87";  // WebDriver's Enter key, U+E007
    ASSERT_TRUE(d.type(d.find("[data-testid='code-editor'] .cm-content"), "int f(void) {" + enter + "return 1;" + enter + "}")) << d.error();
    EXPECT_TRUE(wait_until([&] { return lines() == json::array({"int f(void) {", "    return 1;", "}"}); })) << lines().dump();
    d.screenshot("c-editor");

    // The chart question in the dark theme: the chart takes the theme's colours. (The shortcut types
    // into an editor that has the focus.)
    d.script("document.activeElement?.blur();");
    press(d, "d");
    ASSERT_TRUE(wait_until([&] { return dark(d); }));
    ASSERT_EQ(app.post("/api/control/course/select-stage", {{"stageId", "s-chart"}}).status, 200);
    ASSERT_TRUE(editor_holds(d, "x = 0:5;"));
    const std::string chart = "x = 0:5;\nplot(x, x .^ 2);\n%! figure figure_1_1.mvs\n";
    ASSERT_TRUE(submit_in_player(app, chart));
    // The verdict's chart opens its tab by itself.
    ASSERT_FALSE(d.find("[data-viz-view] .main-svg").empty()) << d.error();
    EXPECT_TRUE(wait_until(
        [&] {
            return d.script("return getComputedStyle(document.querySelector('[data-viz-view] .main-svg')).backgroundColor;") ==
                   "rgba(0, 0, 0, 0)";
        }))
        << "the chart kept its white background in the dark theme";
    d.screenshot("chart-dark");
    press(d, "d");
    ASSERT_TRUE(wait_until([&] { return !dark(d); }));

    // The drafts left in the course (the C code above, and one more) go with it; the deletion says so and
    // its activity lines go too.
    // Chosen again, the stage opens at its first question.
    ASSERT_EQ(app.post("/api/control/course/select-stage", {{"stageId", "s-code"}}).status, 200);
    ASSERT_TRUE(editor_holds(d, "total = 0"));
    ASSERT_TRUE(d.type(d.find("[data-testid='code-editor'] .cm-content"), "# still writing")) << d.error();
    ASSERT_TRUE(wait_until([&] { return drafts(d).size() == 2; })) << drafts(d).dump();
    ASSERT_TRUE(d.click(d.find("main header button[aria-label='返回']")));
    ASSERT_TRUE(d.click(d.find("main button[aria-label='返回']")));
    ASSERT_FALSE(d.find("[data-activity-text]").empty()) << "no activity lines before the deletion";
    ASSERT_TRUE(d.script("const row = document.querySelector(\"[data-course-row='quorvel-sample']\");"
                         "row.querySelector('button[aria-label=删除课程]').click();")
                    .is_null());
    ASSERT_TRUE(d.click(d.find_text("[role='alertdialog'] button", "确定"))) << d.error();
    EXPECT_TRUE(toast_shown(d, "已删除课程「Quorvel 示例课程：六种判题」"));
    EXPECT_TRUE(shows(d, "main section", "暂无活动记录"));
    EXPECT_EQ(drafts(d), json::array());
    d.screenshot("course-deleted");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
