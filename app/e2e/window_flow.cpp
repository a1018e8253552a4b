#include "window_flow.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace calivorn_self_teaching_lib::e2e {

const char* const window_views[5] = {"学习", "课程目录", "运行环境", "课程制作", "设置"};

std::string active_window() {
    std::string out;
    if (FILE* p = ::popen("xdotool getactivewindow 2>/dev/null", "r")) {
        char buf[64];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

namespace {

// A window manager for the window's controls, started once for the test program's X server.
void ensure_window_manager() {
    static const bool started = [] {
        return std::system("(openbox >/dev/null 2>&1 &) ; sleep 0.5") == 0;
    }();
    (void)started;
}

}  // namespace

void WindowFlow::SetUp() {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ensure_window_manager();
}

bool WindowFlow::ready() {
    return wait_until([&] { return at(http(world.port, "GET", "/api/control/app/ready").value(), "/ready") == true; }, 60s);
}

json WindowFlow::page_state() { return http(world.port, "GET", "/debug/state").value(); }

void WindowFlow::press(Driver& d, const std::string& key) {
    d.command("POST", "/actions",
              {{"actions", json::array({{{"type", "key"},
                                         {"id", "keyboard"},
                                         {"actions", json::array({{{"type", "keyDown"}, {"value", key}},
                                                                  {{"type", "keyUp"}, {"value", key}}})}}})}});
}

bool WindowFlow::dark(Driver& d) {
    return d.script("return document.documentElement.classList.contains('dark');") == true;
}

void WindowFlow::toggle_theme(Driver& d) {
    const bool was = dark(d);
    d.script("document.activeElement?.blur();");
    press(d, "d");
    EXPECT_TRUE(wait_until([&] { return dark(d) != was; }, 5s)) << "the theme key did nothing";
}

::testing::AssertionResult WindowFlow::holds(Driver& d, const std::string& css, const std::string& text) {
    json last;
    const bool ok = wait_until(
        [&] {
            last = d.script("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);", json::array({css}));
            return last.is_array() && std::any_of(last.begin(), last.end(), [&](const json& t) {
                       return t.is_string() && t.get<std::string>().find(text) != std::string::npos;
                   });
        },
        30s);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << css << " holds " << last.dump() << ", not " << text;
}

void WindowFlow::answer(Driver& d, const std::string& text) {
    const std::string area = d.find("[data-testid='answer-text']");
    d.command("POST", "/element/" + area + "/clear");
    ASSERT_TRUE(d.type(area, text)) << d.error();
    click_submit(d);
}

void WindowFlow::click_submit(Driver& d) {
    std::string button = d.find_text("main button", "提交答案", 3s);
    if (button.empty()) button = d.find_text("main button", "重试", 3s);
    ASSERT_TRUE(d.click(button)) << d.error();
    ASSERT_TRUE(wait_until([&] { return d.find_text("main button", "提交中", 200ms).empty(); }, 60s));
}

std::string WindowFlow::selected_tab(Driver& d) {
    const json t = d.script("return document.querySelector('[role=tab][aria-selected=true]')?.textContent ?? '';");
    return t.is_string() ? t.get<std::string>() : "";
}

bool WindowFlow::next_enabled(Driver& d) {
    return d.script("const b = [...document.querySelectorAll('main header button')].find((e) => /下一题|下一阶段/.test(e.textContent));"
                    "return !!b && !b.disabled;") == true;
}

::testing::AssertionResult WindowFlow::shows(Driver& d, const std::string& css, const std::string& text,
                                             std::chrono::milliseconds limit) {
    const std::string found = d.find_text(css, text, limit);
    if (found.empty()) return ::testing::AssertionFailure() << d.error();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult WindowFlow::import_in_dialog(Driver& d, const fs::path& zip, const std::string& toast) {
    if (!d.click(d.find_text("main button", "导入"))) return ::testing::AssertionFailure() << d.error();
    const std::string main_window = active_window();
    if (!d.click(d.find_text("[role='dialog'] button", "选择文件"))) return ::testing::AssertionFailure() << d.error();
    if (!wait_until([&] { return active_window() != main_window; }, 30s)) return ::testing::AssertionFailure() << "no file dialog";
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::this_thread::sleep_for(1500ms);
        if (active_window() == main_window) break;
        const std::string typed = "xdotool key ctrl+l && sleep 0.3 && xdotool key ctrl+a && xdotool type --delay 30 '" +
                                  zip.string() + "' && sleep 0.5 && xdotool key Return";
        if (std::system(typed.c_str()) != 0) return ::testing::AssertionFailure() << "xdotool failed";
        if (!d.find_text("[data-sonner-toast]", toast, 20s).empty()) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no import toast";
}

}  // namespace calivorn_self_teaching_lib::e2e
