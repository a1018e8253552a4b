// The window flows' fixture: the program's window under a window manager, driven through WebDriver.
#pragma once

#include "e2e_support.hpp"

#include <functional>
#include <string>

namespace calivorn_self_teaching_lib::e2e {

// The navigation buttons' labels, in the order of the side bar.
extern const char* const window_views[5];

// The X window that has the focus (its id), as the window manager sees it.
std::string active_window();
// The client window that holds the X input focus (its id).
std::string focused_window();

// The program the WebDriver started in this world: the one whose environment holds the world's home.
pid_t program_pid(const World& world);
// The last attempt's result once it is another than `before`'s.
json judged(const App& app, const json& before);
// What the run of an attempt's `result` printed on `stream` ("stdout" or "stderr"), as its execution step
// keeps it (the first characters); empty when it has none.
std::string printed(const json& result, const std::string& stream = "stdout");
// The first line of `text` that names a path (begins with "/"); empty when none.
std::string first_path(const std::string& text);

// The program in the real window, driven through WebDriver, on a course's code stage ("s-code") with its
// first question open: `zip` imported first when given, `editor` shown in the code editor once loaded (the
// starter, or after a restart the last draft).
struct CodeStage {
    Driver d;
    App app;

    CodeStage(World& world, const std::function<bool(Driver&)>& ready, const fs::path& zip, const std::string& course,
              const std::string& editor);
    // The feedback tab's text, once shown.
    std::string feedback();
};

class WindowFlow : public Flow {
protected:
    // Skips without an X display; starts the window manager once.
    void SetUp() override;
    // The program answers its ready route; from then on the page keeps the toasts it shows (see toasts).
    bool ready(Driver& d);
    json page_state();
    // Presses a key in the page as a keyboard does.
    void press(Driver& d, const std::string& key);
    bool dark(Driver& d);
    // Toggles the theme with its key, outside any text entry.
    void toggle_theme(Driver& d);
    // An element matching `css` shows `text`, once there is one.
    ::testing::AssertionResult shows(Driver& d, const std::string& css, const std::string& text);
    // The toasts shown since the program was ready, each as [text, left edge], however short their lives.
    json toasts(Driver& d);
    // A toast holding `text` has been shown since the program was ready, once there is one.
    ::testing::AssertionResult toast_shown(Driver& d, const std::string& text);
    // An element matching `css` holds `text` (its text content: the driver's element text reads nothing
    // of a line cut short with an ellipsis).
    ::testing::AssertionResult holds(Driver& d, const std::string& css, const std::string& text);
    // Chooses the package in the native open-file dialog that "导入" → "选择文件" brings up, and waits
    // for a toast holding `toast`.
    ::testing::AssertionResult import_in_dialog(Driver& d, const fs::path& zip, const std::string& toast = "已导入");
    // Types an answer into the text answer in place of what it held, and submits it.
    void answer(Driver& d, const std::string& text);
    // Presses the submit button ("提交答案", or "重试" after a wrong verdict) and waits for the verdict: the
    // page's result of another attempt.
    void click_submit(Driver& d);
    // The label of the answer pane's selected tab.
    std::string selected_tab(Driver& d);
    // The stage player's next button ("下一题" or "下一阶段") is there and enabled.
    bool next_enabled(Driver& d);
};

}  // namespace calivorn_self_teaching_lib::e2e
