/*
 * Helpers that work the program's real window and report what it shows. Three channels meet here:
 * the Driver runs scripts and clicks in the page, HTTP on the world's port reads the page's state,
 * and xdotool reaches native windows the page cannot. SetUp needs an X display and a window
 * manager before a test begins; ready then waits for the page and plants the toast recorder that
 * toasts and toast_shown read. Actions are confirmed by polling for a change against a value read
 * beforehand, as with attempt ids, the theme and the active window.
 */
#include "window_flow.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace calivorn_self_teaching_lib::e2e {

const char* const window_views[5] = {"学习", "课程目录", "运行环境", "课程制作", "设置"};

namespace {

// The first line xdotool prints for `command`.
std::string xdotool(const std::string& command) {
    // All output is gathered, trailing newline included, so results suit comparison with each
    // other. A command that prints nothing gives an empty string.
    std::string out;
    if (FILE* p = ::popen(("xdotool " + command + " 2>/dev/null").c_str(), "r")) {
        char buf[64];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

// A window manager for the window's controls, started once for the test program's X server: up once it
// has run its start-up command.
bool ensure_window_manager() {
    // Run once per process by the static initialiser; a failure is remembered too and not tried
    // again.
    static const bool started = [] {
        const fs::path up = fs::temp_directory_path() / ("qv-window-manager-" + std::to_string(::getpid()));
        std::error_code ec;
        // A marker left by an earlier process with the same pid would end the wait below at once.
        fs::remove(up, ec);
        // The shell puts openbox in the background and returns, so a zero status only says it was
        // launched. The marker file tells that it is up.
        const std::string command = "(openbox --startup 'touch " + up.string() + "' >/dev/null 2>&1 &)";
        const bool running = std::system(command.c_str()) == 0 && wait_until([&] { return fs::exists(up); });
        fs::remove(up, ec);
        return running;
    }();
    return started;
}

// Keeps the text and the left edge of each toast the page shows in window.__toasts.
constexpr const char* record_toasts = R"(
  if (!window.__toasts) {
    window.__toasts = [];
    const note = () => {
      for (const t of document.querySelectorAll('[data-sonner-toast]')) {
        const text = t.textContent;
        if (!window.__toasts.some(([seen]) => seen === text)) window.__toasts.push([text, t.getBoundingClientRect().left]);
      }
    };
    new MutationObserver(note).observe(document.body, {childList: true, subtree: true, characterData: true});
    note();
  })";

}  // namespace

// Finds the program by its executable's name and by this world's HOME in its environment, which
// tells it from copies run by other tests. Gives -1 when none matches; check for that before
// signalling, since kill takes -1 as every process it may reach.
pid_t program_pid(const World& world) {
    std::string home = "HOME=" + world.home.string();
    // Entries in environ end in a NUL. Matching it too keeps HOME=/tmp/a from matching
    // HOME=/tmp/ab.
    home.push_back('\0');
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Processes may end during the scan or belong to another user; the error code turns those
        // into a skip instead of an exception.
        std::error_code ec;
        if (fs::read_symlink(e.path() / "exe", ec).filename() != "quorvel" || ec) continue;
        if (read_file(e.path() / "environ").find(home) != std::string::npos) return std::stoi(name);
    }
    return -1;
}

// Waits for an attempt whose id differs from `before`, the id read ahead of the submission. The
// result is copied from the same state that passed the check, and stays null if the wait runs out.
json judged(const App& app, const json& before) {
    json result;
    app.wait_state(
        [&](const json& s) {
            const json id = at(s, "/course/lastAttemptResult/attempt/id");
            if (id.is_null() || id == before) return false;
            result = at(s, "/course/lastAttemptResult");
            return true;
        });
    return result;
}

// For stream "stdout" this reads /output/stdout_preview of the step whose id is "execution";
// without such a step the text is empty.
std::string printed(const json& result, const std::string& stream) {
    for (const json& step : at(result, "/evaluation/stepResults"))
        if (text_at(step, "/stepId") == "execution") return text_at(step, "/output/" + stream + "_preview");
    return {};
}

// Gives the first line that starts with a slash; the newline put in front lets the very first line
// count. For "a\n/tmp/x\nb" the match is at 2, the next newline at 9, and the 6 characters from 3
// are "/tmp/x". With no later newline the length is huge and substr stops at the end.
std::string first_path(const std::string& text) {
    const std::string lines = "\n" + text;
    const std::size_t at = lines.find("\n/");
    if (at == std::string::npos) return {};
    return lines.substr(at + 1, lines.find('\n', at + 1) - at - 1);
}

// This is the window manager's view, while focused_window asks the X server where keys go; the two
// can differ for a moment while a window opens.
std::string active_window() { return xdotool("getactivewindow"); }

std::string focused_window() { return xdotool("getwindowfocus"); }

void WindowFlow::SetUp() {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ASSERT_TRUE(ensure_window_manager()) << "the window manager did not start";
}

bool WindowFlow::ready(Driver& d) {
    if (!wait_until([&] { return at(http(world.port(), "GET", "/api/control/app/ready").value(), "/ready") == true; })) return false;
    // Toasts vanish by themselves, so the recorder must be in place before a test acts. It lives
    // in the page's window object and would be lost on a reload.
    d.script(record_toasts);
    return d.error().empty();
}

json WindowFlow::page_state() { return http(world.port(), "GET", "/debug/state").value(); }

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
    // A focused text field would take the key as typing.
    d.script("document.activeElement?.blur();");
    press(d, "d");
    EXPECT_TRUE(wait_until([&] { return dark(d) != was; })) << "the theme key did nothing";
}

::testing::AssertionResult WindowFlow::holds(Driver& d, const std::string& css, const std::string& text) {
    json last;
    const bool ok = wait_until([&] {
        last = d.script("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);", json::array({css}));
        return last.is_array() && std::any_of(last.begin(), last.end(), [&](const json& t) {
                   return t.is_string() && t.get<std::string>().find(text) != std::string::npos;
               });
    });
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << css << " holds " << last.dump() << ", not " << text;
}

// Clears the field first so the text replaces any earlier answer. A failed ASSERT here or in
// click_submit leaves only that function, so the caller runs on unless it checks.
void WindowFlow::answer(Driver& d, const std::string& text) {
    const std::string area = d.find("[data-testid='answer-text']");
    d.command("POST", "/element/" + area + "/clear");
    ASSERT_TRUE(d.type(area, text)) << d.error();
    click_submit(d);
}

void WindowFlow::click_submit(Driver& d) {
    // Read before the click: a quick verdict would otherwise pass for the old one and the wait
    // would run out.
    const json before = at(page_state(), "/course/lastAttemptResult/attempt/id");
    std::string button;
    ASSERT_TRUE(wait_until([&] {
        button = d.find_text_now("main button", "提交答案");
        if (button.empty()) button = d.find_text_now("main button", "重试");
        return !button.empty();
    })) << "no submit button";
    ASSERT_TRUE(d.click(button)) << d.error();
    ASSERT_TRUE(wait_until([&] {
        const json id = at(page_state(), "/course/lastAttemptResult/attempt/id");
        return !id.is_null() && id != before;
    })) << "no verdict";
}

std::string WindowFlow::selected_tab(Driver& d) {
    const json t = d.script("return document.querySelector('[role=tab][aria-selected=true]')?.textContent ?? '';");
    return t.is_string() ? t.get<std::string>() : "";
}

// A missing button counts as not enabled.
bool WindowFlow::next_enabled(Driver& d) {
    return d.script("const b = [...document.querySelectorAll('main header button')].find((e) => /下一题|下一阶段/.test(e.textContent));"
                    "return !!b && !b.disabled;") == true;
}

::testing::AssertionResult WindowFlow::shows(Driver& d, const std::string& css, const std::string& text) {
    const std::string found = d.find_text(css, text);
    if (found.empty()) return ::testing::AssertionFailure() << d.error();
    return ::testing::AssertionSuccess();
}

// Pairs of text and left edge. A text is recorded once, so a repeated toast adds nothing, and
// toast_shown is also satisfied by an earlier one.
json WindowFlow::toasts(Driver& d) { return d.script("return window.__toasts;"); }

::testing::AssertionResult WindowFlow::toast_shown(Driver& d, const std::string& text) {
    json seen;
    const bool ok = wait_until([&] {
        seen = toasts(d);
        return seen.is_array() && std::any_of(seen.begin(), seen.end(), [&](const json& t) {
                   return t.at(0).get<std::string>().find(text) != std::string::npos;
               });
    });
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no toast " << text << " among " << seen.dump();
}

::testing::AssertionResult WindowFlow::import_in_dialog(Driver& d, const fs::path& zip, const std::string& toast) {
    if (!d.click(d.find_text("main button", "导入"))) return ::testing::AssertionFailure() << d.error();
    // Remembered before the file dialog opens, to tell the dialog from the program's own window.
    const std::string main_window = active_window();
    if (!d.click(d.find_text("[role='dialog'] button", "选择文件"))) return ::testing::AssertionFailure() << d.error();
    // The native dialog takes the keys once the window manager has made it the active window and it holds
    // the input focus.
    if (!wait_until([&] {
            const std::string active = active_window();
            return !active.empty() && active != main_window && focused_window() == active;
        }))
        return ::testing::AssertionFailure() << "no file dialog took the focus";
    screenshot(world, "file-dialog");
    // ctrl+L opens its location field; the path typed there and Return answer it.
    const std::string typed = "xdotool key ctrl+l && sleep 0.3 && xdotool key ctrl+a && xdotool type --delay 30 '" +
                              zip.string() + "' && sleep 0.5 && xdotool key Return";
    if (std::system(typed.c_str()) != 0) return ::testing::AssertionFailure() << "xdotool failed";
    return toast_shown(d, toast);
}

// An empty zip skips the import, so the course must already be there. Constructors cannot use
// ASSERT, hence EXPECT; after the early return no stage is open, so check the driver before going
// on.
CodeStage::CodeStage(World& world, const std::function<bool(Driver&)>& ready, const fs::path& zip,
                     const std::string& course, const std::string& editor)
    : d(world), app(world, App::Attached{}) {
    if (!d.ok() || !ready(d)) return;
    d.command("POST", "/window/rect", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 1000}});
    if (!zip.empty()) {
        EXPECT_TRUE(import_package(app, zip, course));
    }
    EXPECT_TRUE(select_course(app, course));
    EXPECT_EQ(app.post("/api/control/course/select-stage", {{"stageId", "s-code"}}).status, 200);
    EXPECT_TRUE(app.wait_state([](const json& s) { return stage_open(s, "s-code"); }));
    EXPECT_TRUE(editor_holds(d, editor));
}

std::string CodeStage::feedback() {
    EXPECT_TRUE(d.click(d.find_text("button", "评测反馈"))) << d.error();
    return d.text(d.find("[data-testid='feedback-panel']"));
}

}  // namespace calivorn_self_teaching_lib::e2e
