#include "window_flow.hpp"

#include <cstdio>
#include <cstdlib>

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

::testing::AssertionResult WindowFlow::shows(Driver& d, const std::string& css, const std::string& text,
                                             std::chrono::milliseconds limit) {
    const std::string found = d.find_text(css, text, limit);
    if (found.empty()) return ::testing::AssertionFailure() << d.error();
    return ::testing::AssertionSuccess();
}

}  // namespace calivorn_self_teaching_lib::e2e
