// The GTK calls of the real-window test, kept out of it so that it compiles without the GTK headers.
#pragma once

#include <string>
#include <vector>

namespace calivorn_self_teaching_lib {

namespace window {
class WindowHost;
}

namespace testing {

// gtk_init_check without arguments.
bool init_gtk();
// Asks the host to close after `seconds` on its event loop, whatever the session does meanwhile.
void close_after(window::WindowHost& host, unsigned seconds);
// Answers the dialogs that the window shows, on its event loop, and waits for that (any thread but the
// loop's): a message dialog with OK, a file dialog with Cancel. Lists what it answered, as
// "message:<title>:<text>", "open:<title>" or "save:<title>".
std::vector<std::string> answer_dialogs(window::WindowHost& host);

}  // namespace testing
}  // namespace calivorn_self_teaching_lib
