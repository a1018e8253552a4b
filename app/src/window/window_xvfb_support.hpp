// The GTK calls of the real-window test, kept out of it so that it compiles without the GTK headers.
#pragma once

namespace calivorn_self_teaching_lib {

namespace window {
class WindowHost;
}

namespace testing {

// gtk_init_check without arguments.
bool init_gtk();
// Asks the host to close after `seconds` on its event loop, whatever the session does meanwhile.
void close_after(window::WindowHost& host, unsigned seconds);

}  // namespace testing
}  // namespace calivorn_self_teaching_lib
