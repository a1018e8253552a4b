// The visual of the window's dialogs, in a unit of its own: Xlib's headers define macros (Status, None,
// Bool) that clash with the rest of the window's code.
#include "window/window_host_impl.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace calivorn_self_teaching_lib::window {

// GDK gives every window the visual that it picked for GL, which on an X server may differ from the
// screen's default (the root window's, which the window manager's frames use). A screen capture that
// reads the screen visual by visual, as xwd does, then shows a window of that visual lying wholly over
// another of the same program as black, though it is drawn. A dialog always lies over the window, so it
// takes the screen's default visual.
void use_screen_visual(GtkWidget* dialog) {
#ifdef GDK_WINDOWING_X11
    GdkScreen* screen = gtk_widget_get_screen(dialog);
    if (!GDK_IS_X11_SCREEN(screen)) return;
    const VisualID id = DefaultVisualOfScreen(gdk_x11_screen_get_xscreen(screen))->visualid;
    if (GdkVisual* visual = gdk_x11_screen_lookup_visual(screen, id)) gtk_widget_set_visual(dialog, visual);
#else
    (void)dialog;
#endif
}

}  // namespace calivorn_self_teaching_lib::window
