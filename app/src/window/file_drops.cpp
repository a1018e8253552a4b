// Files dropped onto the view: the window takes every drag that comes from outside the view, so that a
// drop never navigates the page, and tells the page about it with four events, as the global script
// API's `event` listens to them:
//   "quorvel://drag-enter"  {"paths": [...], "position": {"x", "y"}}   the drag came over the view
//   "quorvel://drag-over"   {"position": {"x", "y"}}                   it moved over the view
//   "quorvel://drag-drop"   {"paths": [...], "position": {"x", "y"}}   it was dropped there
//   "quorvel://drag-leave"  null                                       it left without a drop
// Paths are the local files the drag carries (other URIs are left out; bytes that are no UTF-8 read as
// U+FFFD); positions are physical pixels from the view's top left corner. Drags that start in the page
// itself stay with the web view. Over a page that is not the application's, the window still takes the
// drag (so the view never goes to the dropped file) and refuses it: that page hears nothing of it.
#include "window/window_host_impl.hpp"

#include "common/text/utf8.hpp"

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace calivorn_self_teaching_lib::window {

struct FileDrops {
    WindowHost::Impl* d = nullptr;
    GdkDragContext* context = nullptr;   // the drag being taken (referenced)
    GdkDragContext* awaiting = nullptr;  // the drag whose paths were asked for (referenced until they come)
    bool entered = false;                // "drag-enter" went out
    bool dropped = false;                // dropped before its paths came
    guint drop_time = 0;
    guint leave_source = 0;
    std::vector<std::string> paths;
    int x = 0, y = 0;

    // The payload members as JSON text: "position" alone, or "paths" and "position".
    std::string members(bool with_paths) const {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(d->view));
        std::string out = "{";
        if (with_paths) {
            out += "\"paths\":[";
            for (std::size_t i = 0; i < paths.size(); ++i) out += (i ? "," : "") + host::json_string(paths[i]).text();
            out += "],";
        }
        return out + "\"position\":{\"x\":" + std::to_string(x * scale) + ",\"y\":" + std::to_string(y * scale) + "}}";
    }
    void send(std::string_view event, const std::string& payload) { (void)d->owner->emit(event, payload); }
    // Forgets the drag being taken (the paths asked for are still taken when they come).
    void reset() {
        if (leave_source) g_source_remove(leave_source);
        if (context) g_object_unref(context);
        *this = FileDrops{d, nullptr, awaiting};
    }
    void begin(GdkDragContext* drag) {
        reset();
        context = GDK_DRAG_CONTEXT(g_object_ref(drag));
    }
    void enter() {
        entered = true;
        send("quorvel://drag-enter", members(true));
    }
    void drop(guint time) {
        if (!entered) enter();
        send("quorvel://drag-drop", members(true));
        gtk_drag_finish(context, TRUE, FALSE, time);
        reset();
    }
    // A drag over a page that is not the application's: forgotten, and refused at its source.
    void refuse(GdkDragContext* drag, guint time, bool dropped) {
        reset();
        if (dropped) gtk_drag_finish(drag, FALSE, FALSE, time);
        else gdk_drag_status(drag, GdkDragAction(0), time);
    }
};

namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool carries_uris(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
    return false;
}

// A drag taken by the window: one that did not start in the view itself.
bool from_outside(GtkWidget* view, GdkDragContext* context) { return gtk_drag_get_source_widget(context) != view; }

// The start of a drag over the view at (x, y): its paths are asked for, and "drag-enter" waits for them
// (they may come at once, from a drag of this program).
void begin(FileDrops& drops, GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time) {
    drops.begin(context);
    drops.x = x;
    drops.y = y;
    if (!carries_uris(context)) return drops.enter();
    if (drops.awaiting) g_object_unref(drops.awaiting);
    drops.awaiting = GDK_DRAG_CONTEXT(g_object_ref(context));
    gtk_drag_get_data(view, context, uri_list(), time);
}

}  // namespace

void WindowHost::Impl::take_file_drops() {
    drops = std::make_shared<FileDrops>();
    drops->d = this;
    GtkWidget* widget = GTK_WIDGET(view);
    g_signal_connect(widget, "drag-motion", G_CALLBACK(+[](GtkWidget* w, GdkDragContext* context, gint x, gint y, guint time,
                                                          gpointer p) -> gboolean {
                         if (!from_outside(w, context)) return FALSE;
                         FileDrops& drops = *static_cast<FileDrops*>(p);
                         if (!drops.d->showing_app_page()) {
                             drops.refuse(context, time, false);
                             return TRUE;
                         }
                         const bool fresh = context != drops.context;
                         if (fresh) begin(drops, w, context, x, y, time);
                         drops.x = x;
                         drops.y = y;
                         if (!fresh && drops.entered) drops.send("quorvel://drag-over", drops.members(false));
                         gdk_drag_status(context, GDK_ACTION_COPY, time);
                         return TRUE;
                     }),
                     drops.get());
    g_signal_connect(widget, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget* w, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                    guint, gpointer p) {
                         FileDrops& drops = *static_cast<FileDrops*>(p);
                         if (context != drops.awaiting) return;  // the web view's own
                         g_signal_stop_emission_by_name(w, "drag-data-received");
                         g_object_unref(drops.awaiting);
                         drops.awaiting = nullptr;
                         if (context != drops.context || drops.entered) return;
                         if (gchar** uris = gtk_selection_data_get_uris(data)) {
                             for (gchar** u = uris; *u; ++u)
                                 if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
                                     drops.paths.push_back(qv::text::to_utf8_lossy(path));  // the page takes UTF-8
                                     g_free(path);
                                 }
                             g_strfreev(uris);
                         }
                         drops.enter();
                         if (drops.dropped) drops.drop(drops.drop_time);
                     }),
                     drops.get());
    // GTK sends "drag-leave" before "drag-drop" too: the leave goes out only when no drop follows.
    g_signal_connect(widget, "drag-leave", G_CALLBACK(+[](GtkWidget* w, GdkDragContext* context, guint, gpointer p) {
                         if (!from_outside(w, context)) return;
                         g_signal_stop_emission_by_name(w, "drag-leave");
                         FileDrops& drops = *static_cast<FileDrops*>(p);
                         if (context != drops.context) return;
                         if (drops.leave_source) return;
                         drops.leave_source = g_idle_add(+[](gpointer p) -> gboolean {
                             FileDrops& drops = *static_cast<FileDrops*>(p);
                             drops.leave_source = 0;
                             if (drops.entered) drops.send("quorvel://drag-leave", "null");
                             drops.reset();
                             return G_SOURCE_REMOVE;
                         }, p);
                     }),
                     drops.get());
    g_signal_connect(widget, "drag-drop", G_CALLBACK(+[](GtkWidget* w, GdkDragContext* context, gint x, gint y, guint time,
                                                        gpointer p) -> gboolean {
                         if (!from_outside(w, context)) return FALSE;
                         FileDrops& drops = *static_cast<FileDrops*>(p);
                         if (!drops.d->showing_app_page()) {
                             drops.refuse(context, time, true);
                             return TRUE;
                         }
                         if (drops.leave_source) {
                             g_source_remove(drops.leave_source);
                             drops.leave_source = 0;
                         }
                         if (context != drops.context) begin(drops, w, context, x, y, time);
                         drops.x = x;
                         drops.y = y;
                         if (drops.entered) {
                             drops.drop(time);
                         } else {
                             drops.dropped = true;
                             drops.drop_time = time;
                         }
                         return TRUE;
                     }),
                     drops.get());
}

}  // namespace calivorn_self_teaching_lib::window
