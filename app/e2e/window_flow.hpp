// The window flows' fixture: the program's window under a window manager, driven through WebDriver.
#pragma once

#include "e2e_support.hpp"

#include <chrono>
#include <string>

namespace calivorn_self_teaching_lib::e2e {

// The navigation buttons' labels, in the order of the side bar.
extern const char* const window_views[5];

// The X window that has the focus (its id), as the window manager sees it.
std::string active_window();

class WindowFlow : public Flow {
protected:
    // Skips without an X display; starts the window manager once.
    void SetUp() override;
    // The program answers its ready route.
    bool ready();
    json page_state();
    // Presses a key in the page as a keyboard does.
    void press(Driver& d, const std::string& key);
    bool dark(Driver& d);
    // An element matching `css` shows `text` within the limit.
    ::testing::AssertionResult shows(Driver& d, const std::string& css, const std::string& text,
                                     std::chrono::milliseconds limit = 30s);
    // Chooses the package in the native open-file dialog that "导入" → "选择文件" brings up, and waits
    // for a toast holding `toast`.
    ::testing::AssertionResult import_in_dialog(Driver& d, const fs::path& zip, const std::string& toast = "已导入");
};

}  // namespace calivorn_self_teaching_lib::e2e
