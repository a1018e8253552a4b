#include "window/window_xvfb_support.hpp"

#include "window/window_host.hpp"

#include <gtk/gtk.h>

#include <future>

namespace calivorn_self_teaching_lib::testing {

bool init_gtk() { return gtk_init_check(nullptr, nullptr); }

void close_after(window::WindowHost& host, unsigned seconds) {
    g_timeout_add_seconds(seconds, +[](gpointer h) -> gboolean {
        static_cast<window::WindowHost*>(h)->request_close();
        return G_SOURCE_REMOVE;
    }, &host);
}

std::vector<std::string> answer_dialogs(window::WindowHost& host) {
    auto done = std::make_shared<std::promise<std::vector<std::string>>>();
    auto answered = done->get_future();
    host.post([done] {
        std::vector<std::string> seen;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
            if (!GTK_IS_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
            GtkDialog* dialog = GTK_DIALOG(w->data);
            const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
            std::string name = title ? title : "";
            if (GTK_IS_MESSAGE_DIALOG(dialog)) {
                gchar* text = nullptr;
                g_object_get(dialog, "text", &text, nullptr);
                seen.push_back("message:" + name + ":" + (text ? text : ""));
                g_free(text);
                gtk_dialog_response(dialog, GTK_RESPONSE_OK);
            } else if (GTK_IS_FILE_CHOOSER(dialog)) {
                bool save = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)) == GTK_FILE_CHOOSER_ACTION_SAVE;
                seen.push_back((save ? "save:" : "open:") + name);
                gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
            }
        }
        g_list_free(windows);
        done->set_value(std::move(seen));
    });
    return answered.get();
}

}  // namespace calivorn_self_teaching_lib::testing
