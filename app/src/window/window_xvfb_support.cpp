#include "window/window_xvfb_support.hpp"

#include "window/window_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <set>
#include <thread>

// Last: Xlib's macros (Status, None) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace calivorn_self_teaching_lib::testing {
namespace {

using namespace std::chrono_literals;

// Runs `work` on the host's event loop and waits for its answer.
template <class T>
T on_loop(window::WindowHost& host, std::function<T()> work) {
    auto done = std::make_shared<std::promise<T>>();
    auto answer = done->get_future();
    host.post([done, work = std::move(work)] { done->set_value(work()); });
    return answer.get();
}

GtkWidget* shown_file_dialog() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

GtkWidget* main_view() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next) {
        GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
        if (child && g_str_equal(G_OBJECT_TYPE_NAME(child), "WebKitWebView")) found = child;
    }
    g_list_free(windows);
    return found;
}

Picture from_pixbuf(GdkPixbuf* pixbuf) {
    Picture p;
    p.width = gdk_pixbuf_get_width(pixbuf);
    p.height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    p.rgb.reserve(static_cast<std::size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const guchar* px = pixels + y * stride + x * channels;
            p.rgb.push_back(std::uint32_t(px[0]) << 16 | std::uint32_t(px[1]) << 8 | px[2]);
        }
    return p;
}

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The value of a pixel's field by its mask, as eight bits.
std::uint32_t field(std::uint32_t pixel, std::uint32_t mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    const std::uint32_t max = mask >> shift;
    return ((pixel & mask) >> shift) * 255 / max;
}

}  // namespace

bool init_gtk() { return gtk_init_check(nullptr, nullptr); }

void close_after(window::WindowHost& host, unsigned seconds) {
    g_timeout_add_seconds(seconds, +[](gpointer h) -> gboolean {
        static_cast<window::WindowHost*>(h)->request_close();
        return G_SOURCE_REMOVE;
    }, &host);
}

std::vector<std::string> answer_dialogs(window::WindowHost& host) {
    return on_loop<std::vector<std::string>>(host, [] {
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
        return seen;
    });
}

std::optional<Picture> capture_screen() {
    FILE* pipe = ::popen("xwd -root -silent", "r");
    if (!pipe) return std::nullopt;
    std::vector<unsigned char> data;
    unsigned char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) data.insert(data.end(), buf, buf + n);
    if (::pclose(pipe) != 0 || data.size() < 100) return std::nullopt;
    std::uint32_t h[25];
    for (int i = 0; i < 25; ++i) h[i] = be32(data.data() + 4 * i);
    const std::uint32_t header = h[0], width = h[4], height = h[5], byte_order = h[7], bits = h[11], line = h[12];
    const std::uint32_t red = h[14], green = h[15], blue = h[16], colours = h[19];
    const std::size_t start = header + std::size_t(colours) * 12;
    if ((bits != 24 && bits != 32) || data.size() < start + std::size_t(line) * height) return std::nullopt;
    Picture p;
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    p.rgb.reserve(std::size_t(width) * height);
    const std::size_t step = bits / 8;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* px = data.data() + start + std::size_t(y) * line + x * step;
            std::uint32_t v = 0;
            for (std::size_t b = 0; b < step; ++b)
                v |= std::uint32_t(px[b]) << (8 * (byte_order == 0 ? b : step - 1 - b));  // 0: least significant first
            p.rgb.push_back(field(v, red) << 16 | field(v, green) << 8 | field(v, blue));
        }
    return p;
}

bool save_png(const Picture& picture, const std::filesystem::path& file) {
    std::vector<guchar> bytes;
    bytes.reserve(picture.rgb.size() * 3);
    for (std::uint32_t v : picture.rgb) bytes.insert(bytes.end(), {guchar(v >> 16), guchar(v >> 8), guchar(v)});
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(bytes.data(), GDK_COLORSPACE_RGB, FALSE, 8, picture.width,
                                                 picture.height, picture.width * 3, nullptr, nullptr);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved;
}

double shown_share(const FileDialogView& dialog, const Picture& screen, Picture& seen) {
    seen = Picture{dialog.own.width, dialog.own.height, {}};
    std::size_t same = 0;
    for (int y = 0; y < dialog.own.height; ++y)
        for (int x = 0; x < dialog.own.width; ++x) {
            const int sx = dialog.x + x, sy = dialog.y + y;
            const bool inside = sx >= 0 && sy >= 0 && sx < screen.width && sy < screen.height;
            seen.rgb.push_back(inside ? screen.at(sx, sy) : 0);
            same += seen.rgb.back() == dialog.own.at(x, y);
        }
    return seen.rgb.empty() ? 0.0 : static_cast<double>(same) / static_cast<double>(seen.rgb.size());
}

std::size_t colour_count(const Picture& picture) {
    return std::set<std::uint32_t>(picture.rgb.begin(), picture.rgb.end()).size();
}

std::optional<FileDialogView> wait_for_file_dialog(window::WindowHost& host) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto view = on_loop<std::optional<FileDialogView>>(host, []() -> std::optional<FileDialogView> {
            GtkWidget* dialog = shown_file_dialog();
            if (!dialog) return std::nullopt;
            // Drawn once its first frame has been painted: the count is kept on the dialog.
            if (!g_object_get_data(G_OBJECT(dialog), "qv-frames")) {
                g_signal_connect_after(dialog, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t*, gpointer) -> gboolean {
                                           auto n = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "qv-frames"));
                                           g_object_set_data(G_OBJECT(w), "qv-frames", GINT_TO_POINTER(n + 1));
                                           return FALSE;
                                       }),
                                       nullptr);
                g_object_set_data(G_OBJECT(dialog), "qv-frames", GINT_TO_POINTER(1));
                gtk_widget_queue_draw(dialog);
                return std::nullopt;
            }
            if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog), "qv-frames")) < 2) return std::nullopt;
            FileDialogView v;
            const auto action = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog));
            v.kind = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "save" : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "folder" : "open";
            const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
            v.title = title ? title : "";
            for (gint response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT})
                if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response))
                    v.buttons.push_back(GTK_IS_BUTTON(button) && gtk_button_get_label(GTK_BUTTON(button))
                                            ? gtk_button_get_label(GTK_BUTTON(button))
                                            : "");
            GdkWindow* window = gtk_widget_get_window(dialog);
            gdk_window_get_origin(window, &v.x, &v.y);
            GdkPixbuf* own = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
            if (!own) return std::nullopt;
            v.own = from_pixbuf(own);
            g_object_unref(own);
            return v;
        });
        if (view) return view;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

bool accept_file_dialog(window::WindowHost& host, const std::string& path) {
    const bool pressed = on_loop<bool>(host, [path] {
        GtkWidget* dialog = shown_file_dialog();
        if (!dialog) return false;
        // What ctrl+L and typing do: the location field shows the path.
        GtkWidget* chooser = nullptr;
        std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
            if (chooser) return;
            if (GTK_IS_FILE_CHOOSER_WIDGET(w)) chooser = w;
            else if (GTK_IS_CONTAINER(w))
                gtk_container_forall(GTK_CONTAINER(w), +[](GtkWidget* c, gpointer f) {
                    (*static_cast<std::function<void(GtkWidget*)>*>(f))(c);
                }, &find);
        };
        find(dialog);
        GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        if (!chooser || !accept) return false;
        g_signal_emit_by_name(chooser, "location-popup", path.c_str());
        gtk_button_clicked(GTK_BUTTON(accept));
        return true;
    });
    for (int attempt = 0; pressed && attempt < 100; ++attempt) {
        if (!on_loop<bool>(host, [] { return shown_file_dialog() != nullptr; })) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

DragEnd drag_file_onto_view(window::WindowHost& host, const std::filesystem::path& file, int x, int y, bool drop) {
    // How the drag ended, kept on the source's box: 0 not yet, 1 taken, 2 refused.
    static constexpr const char* end_key = "qv-drag-end";
    struct Source {
        GtkWidget* window = nullptr;
        GtkWidget* box = nullptr;
        int x = 0, y = 0;            // the middle of the source window on the screen
        int view_x = 0, view_y = 0;  // the view's top left corner on the screen
    };
    gchar* escaped = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    if (!escaped) return DragEnd::none;
    const std::string uri = escaped;
    g_free(escaped);
    auto source = on_loop<std::optional<Source>>(host, [uri]() -> std::optional<Source> {
        GtkWidget* view = main_view();
        if (!view) return std::nullopt;
        Source s;
        s.window = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_move(GTK_WINDOW(s.window), 0, 0);
        gtk_window_set_default_size(GTK_WINDOW(s.window), 80, 80);
        GtkWidget* box = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(s.window), box);
        GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
        auto give = +[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer p) {
            gchar* uris[] = {static_cast<std::string*>(p)->data(), nullptr};
            gtk_selection_data_set_uris(data, uris);
        };
        g_signal_connect_data(box, "drag-data-get", G_CALLBACK(give), new std::string(uri),
                              +[](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));
        // A failed drop ends at once, without the icon's slide back.
        g_signal_connect(box, "drag-failed", G_CALLBACK(+[](GtkWidget* w, GdkDragContext*, GtkDragResult, gpointer) -> gboolean {
                             g_object_set_data(G_OBJECT(w), end_key, GINT_TO_POINTER(2));
                             return TRUE;
                         }),
                         nullptr);
        g_signal_connect_after(box, "drag-end", G_CALLBACK(+[](GtkWidget* w, GdkDragContext* context, gpointer) {
                                   if (!g_object_get_data(G_OBJECT(w), end_key))
                                       g_object_set_data(G_OBJECT(w), end_key,
                                                         GINT_TO_POINTER(gdk_drag_drop_succeeded(context) ? 1 : 2));
                               }),
                               nullptr);
        s.box = box;
        gtk_widget_show_all(s.window);
        s.x = s.y = 40;
        gdk_window_get_origin(gtk_widget_get_window(view), &s.view_x, &s.view_y);
        return s;
    });
    if (!source) return DragEnd::none;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return DragEnd::none;
    auto move = [&](int to_x, int to_y) {
        XTestFakeMotionEvent(display, -1, to_x, to_y, 0);
        XFlush(display);
        std::this_thread::sleep_for(30ms);
    };
    auto glide = [&](int from_x, int from_y, int to_x, int to_y) {
        constexpr int steps = 20;
        for (int i = 1; i <= steps; ++i) move(from_x + (to_x - from_x) * i / steps, from_y + (to_y - from_y) * i / steps);
    };
    // The source window is mapped by the time the loop answered; the server may still be placing it.
    std::this_thread::sleep_for(200ms);
    const int to_x = source->view_x + x, to_y = source->view_y + y;
    move(source->x, source->y);
    XTestFakeButtonEvent(display, 1, True, 0);
    XFlush(display);
    glide(source->x, source->y, to_x, to_y);
    move(to_x + 3, to_y + 2);
    move(to_x, to_y);
    if (!drop) glide(to_x, to_y, source->x, source->y);
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
    XCloseDisplay(display);
    int end = 0;
    for (int attempt = 0; attempt < 200 && !end; ++attempt) {
        end = on_loop<int>(host, [box = source->box] { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(box), end_key)); });
        if (!end) std::this_thread::sleep_for(25ms);
    }
    on_loop<bool>(host, [window = source->window] {
        gtk_widget_destroy(window);
        return true;
    });
    return end == 1 ? DragEnd::taken : end == 2 ? DragEnd::refused : DragEnd::none;
}

void load_then(window::WindowHost& host, const std::string& url, std::function<void()> then) {
    on_loop<bool>(host, [url, then = std::move(then)] {
        GtkWidget* view = main_view();
        if (!view) return false;
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
        then();
        return true;
    });
}

}  // namespace calivorn_self_teaching_lib::testing
