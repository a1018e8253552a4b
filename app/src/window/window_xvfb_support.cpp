#include "window/window_xvfb_support.hpp"

#include "window/window_host.hpp"

#include <gtk/gtk.h>

namespace calivorn_self_teaching_lib::testing {

bool init_gtk() { return gtk_init_check(nullptr, nullptr); }

void close_after(window::WindowHost& host, unsigned seconds) {
    g_timeout_add_seconds(seconds, +[](gpointer h) -> gboolean {
        static_cast<window::WindowHost*>(h)->request_close();
        return G_SOURCE_REMOVE;
    }, &host);
}

}  // namespace calivorn_self_teaching_lib::testing
