/*
 * Drives and inspects the real GTK window from another thread: it finds dialogs and the web view,
 * reads their pixels, answers them and drags a file with faked pointer input. Widgets are touched
 * on the host's loop; the calling thread posts work there and blocks on a future. Dialogs are
 * caught by a watch on the "map" signal, which hands them to idle callbacks that fulfil promises.
 * In a drag, GTK callbacks record what the window saw while the calling thread sends X input over
 * its own connection.
 */
#include "window/window_xvfb_support.hpp"

#include "window/window_host.hpp"
#include "window/window_xvfb_waits.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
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
    // A promise can't be copied, so it is shared: the posted closure stays copyable and the state
    // lives until both sides are done.
    auto done = std::make_shared<std::promise<T>>();
    auto answer = done->get_future();
    host.post([done, work = std::move(work)] { done->set_value(work()); });
    // Blocks with no time limit, unlike the waits bounded by hang_guard, so `work` must be short
    // and must not itself wait for the loop.
    return answer.get();
}

// Returns the first mapped file dialog, or null; one that exists but is hidden doesn't count. The
// pointer is borrowed, so use it within the same turn of the loop.
GtkWidget* shown_file_dialog() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

// Looks for a toplevel whose direct child is the web view; deeper nesting isn't followed, and null
// means there is none.
GtkWidget* main_view() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next) {
        GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
        // Compares the exact type name, so a subclass of the view would not match.
        if (child && g_str_equal(G_OBJECT_TYPE_NAME(child), "WebKitWebView")) found = child;
    }
    g_list_free(windows);
    return found;
}

// Copies the pixels, so the caller still owns the pixbuf and may release it afterwards. An alpha
// channel is dropped.
Picture from_pixbuf(GdkPixbuf* pixbuf) {
    Picture p;
    p.width = gdk_pixbuf_get_width(pixbuf);
    p.height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    p.rgb.reserve(static_cast<std::size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Rows may be padded, so the offset uses the stride: with 3 channels and a stride of
            // 12, pixel (1, 2) starts at byte 2 * 12 + 1 * 3 = 27.
            const guchar* px = pixels + y * stride + x * channels;
            p.rgb.push_back(std::uint32_t(px[0]) << 16 | std::uint32_t(px[1]) << 8 | px[2]);
        }
    return p;
}

// Reads four bytes, most significant first, whatever the machine's own order: 00 00 01 02 gives
// 258.
std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The value of a pixel's field by its mask, as eight bits.
std::uint32_t field(std::uint32_t pixel, std::uint32_t mask) {
    // A zero mask has no set bit at which the search below could stop.
    if (!mask) return 0;
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    // The largest value the field can hold, used to scale it to 0..255: mask 0x3ff00000 gives
    // shift 20 and max 1023, so a field of 512 becomes 512 * 255 / 1023 = 127.
    const std::uint32_t max = mask >> shift;
    return ((pixel & mask) >> shift) * 255 / max;
}

// The screen as `xwd -root` reads it, the capture that the end-to-end screenshots take.
std::optional<Picture> capture_screen() {
    FILE* pipe = ::popen("xwd -root -silent", "r");
    if (!pipe) return std::nullopt;
    std::vector<unsigned char> data;
    unsigned char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) data.insert(data.end(), buf, buf + n);
    // A failing xwd, or less than the 25 header words of four bytes decoded next, gives no
    // picture.
    if (::pclose(pipe) != 0 || data.size() < 100) return std::nullopt;
    std::uint32_t h[25];
    // The header is big-endian regardless of the order of the pixel data, which has a header field
    // of its own.
    for (int i = 0; i < 25; ++i) h[i] = be32(data.data() + 4 * i);
    const std::uint32_t header = h[0], width = h[4], height = h[5], byte_order = h[7], bits = h[11], line = h[12];
    const std::uint32_t red = h[14], green = h[15], blue = h[16], colours = h[19];
    // The pixels follow the header, which states its own size, and a colour table of 12 bytes an
    // entry: a 104-byte header and 256 colours put them at 104 + 3072 = 3176.
    const std::size_t start = header + std::size_t(colours) * 12;
    // Other pixel sizes are turned down, and a capture cut short yields nothing instead of a
    // partial picture.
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
            // The masks apply to the whole pixel value, so it is assembled first: bytes 11 22 33
            // 44 become 0x44332211 with byte order 0 and 0x11223344 otherwise.
            for (std::size_t b = 0; b < step; ++b)
                v |= std::uint32_t(px[b]) << (8 * (byte_order == 0 ? b : step - 1 - b));  // 0: least significant first
            p.rgb.push_back(field(v, red) << 16 | field(v, green) << 8 | field(v, blue));
        }
    return p;
}

// Hands each toplevel that `wanted` picks to `take`, on the loop and from an idle once it is mapped: those
// mapped now, then each as it is mapped, until `take` answers that it has had enough. Called on the loop.
struct Watch {
    bool (*wanted)(GtkWidget*);
    std::function<bool(GtkWidget*)> take;
    // Shared by the hook and the idles already queued; both run on the loop, so it needs no lock.
    bool done = false;
};

// Defers `take` to an idle instead of calling it in the middle of the map emission. The idle holds
// a reference, so the widget can't be freed before it runs.
void hand_over(const std::shared_ptr<Watch>& watch, GtkWidget* widget) {
    struct Pending {
        std::shared_ptr<Watch> watch;
        GtkWidget* widget;
    };
    g_idle_add(+[](gpointer p) -> gboolean {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
        Watch& watch = *pending->watch;
        // Things may have changed since queueing: an earlier idle may have satisfied the watch, or
        // the widget may have been hidden.
        if (!watch.done && gtk_widget_get_mapped(pending->widget)) watch.done = watch.take(pending->widget);
        g_object_unref(pending->widget);
        return G_SOURCE_REMOVE;
    }, new Pending{watch, GTK_WIDGET(g_object_ref(widget))});
}

// Lists the windows already mapped and installs the hook in one turn of the loop, so no window can
// be mapped unseen between the two.
void watch_shown(bool (*wanted)(GtkWidget*), std::function<bool(GtkWidget*)> take) {
    auto watch = std::make_shared<Watch>(Watch{wanted, std::move(take)});
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (wanted(GTK_WIDGET(w->data)) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) hand_over(watch, GTK_WIDGET(w->data));
    g_list_free(windows);
    // An emission hook sees the signal for widgets that don't exist yet, which a handler on one
    // object could not. It owns its own shared_ptr to the watch, deleted when the hook is removed.
    g_signal_add_emission_hook(
        g_signal_lookup("map", GTK_TYPE_WIDGET), 0,
        +[](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
            const auto& watch = *static_cast<std::shared_ptr<Watch>*>(data);
            // Returning FALSE removes the hook. That happens at the first map after the watch is
            // done, not at the moment it is done.
            if (watch->done) return FALSE;
            auto* widget = GTK_WIDGET(g_value_get_object(&params[0]));
            if (watch->wanted(widget)) hand_over(watch, widget);
            return TRUE;
        },
        new std::shared_ptr<Watch>(watch), +[](gpointer data) { delete static_cast<std::shared_ptr<Watch>*>(data); });
}

// A file dialog as it is shown now, with the screen read at once after its own pixels: the loop is held
// meanwhile, so neither can have changed in between.
std::optional<FileDialogView> read_file_dialog(GtkWidget* dialog) {
    FileDialogView v;
    const auto action = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog));
    v.kind = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "save" : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "folder" : "open";
    const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
    v.title = title ? title : "";
    // Labels come Cancel first, then accept, whatever their order on screen. A response without a
    // button is left out; a button without a label gives "".
    for (gint response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT})
        if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response))
            v.buttons.push_back(GTK_IS_BUTTON(button) && gtk_button_get_label(GTK_BUTTON(button))
                                    ? gtk_button_get_label(GTK_BUTTON(button))
                                    : "");
    GdkWindow* window = gtk_widget_get_window(dialog);
    gdk_window_get_origin(window, &v.x, &v.y);
    GdkPixbuf* own = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    // Either capture failing gives no view at all, so a returned view holds both pictures.
    if (!own) return std::nullopt;
    v.own = from_pixbuf(own);
    g_object_unref(own);
    auto screen = capture_screen();
    if (!screen) return std::nullopt;
    v.screen = std::move(*screen);
    return v;
}

// The answer to a dialog as answer_dialogs lists it, given: OK for a message, Cancel for a file dialog.
std::optional<std::string> answer(GtkDialog* dialog) {
    const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
    const std::string name = title ? title : "";
    if (GTK_IS_MESSAGE_DIALOG(dialog)) {
        gchar* text = nullptr;
        g_object_get(dialog, "text", &text, nullptr);
        std::string seen = "message:" + name + ":" + (text ? text : "");
        g_free(text);
        // The title and text are read before the response, because handling it may destroy the
        // dialog.
        gtk_dialog_response(dialog, GTK_RESPONSE_OK);
        return seen;
    }
    if (GTK_IS_FILE_CHOOSER(dialog)) {
        // A folder dialog isn't a save, so it is listed as "open:" too.
        const bool save = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)) == GTK_FILE_CHOOSER_ACTION_SAVE;
        gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
        return (save ? "save:" : "open:") + name;
    }
    // Other dialogs are left open and don't count towards the caller's total.
    return std::nullopt;
}

}  // namespace

bool init_gtk() { return gtk_init_check(nullptr, nullptr); }

// A one-shot timer that keeps a plain pointer, so the host must still exist when it fires.
void close_after(window::WindowHost& host, std::chrono::seconds after) {
    g_timeout_add_seconds(static_cast<guint>(after.count()), +[](gpointer h) -> gboolean {
        static_cast<window::WindowHost*>(h)->request_close();
        return G_SOURCE_REMOVE;
    }, &host);
}

std::vector<std::string> answer_dialogs(window::WindowHost& host, std::size_t count) {
    struct Answers {
        std::vector<std::string> seen;
        std::promise<void> all;
    };
    // Shared because the watch can outlive this call when the wait below times out.
    auto answers = std::make_shared<Answers>();
    auto all = answers->all.get_future();
    host.post([answers, count] {
        watch_shown(+[](GtkWidget* w) -> bool { return GTK_IS_DIALOG(w); }, [answers, count](GtkWidget* w) {
            if (auto seen = answer(GTK_DIALOG(w))) answers->seen.push_back(std::move(*seen));
            // With a count of 2, the first answer returns false and keeps the watch going; the
            // second fulfils the promise and returns true, after which `take` isn't called again
            // and the promise is set just once.
            if (answers->seen.size() < count) return false;
            answers->all.set_value();
            return true;
        });
    });
    (void)all.wait_for(hang_guard);
    // Copied on the loop, where the list is written, so it can't change during the copy. After a
    // timeout it holds what was answered so far.
    return on_loop<std::vector<std::string>>(host, [answers] { return answers->seen; });
}

bool save_png(const Picture& picture, const std::filesystem::path& file) {
    std::vector<guchar> bytes;
    bytes.reserve(picture.rgb.size() * 3);
    // Unpacks 0x123456 into the bytes 12 34 56, with no padding between rows; hence the stride of
    // width * 3 below.
    for (std::uint32_t v : picture.rgb) bytes.insert(bytes.end(), {guchar(v >> 16), guchar(v >> 8), guchar(v)});
    // The pixbuf borrows `bytes` and gets no release function, so the vector must outlive it.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(bytes.data(), GDK_COLORSPACE_RGB, FALSE, 8, picture.width,
                                                 picture.height, picture.width * 3, nullptr, nullptr);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved;
}

// Compares exactly, pixel by pixel, and overwrites `seen`: if 19000 of a 200 by 100 dialog's
// pixels agree, the share is 0.95.
double shown_share(const FileDialogView& dialog, const Picture& screen, Picture& seen) {
    seen = Picture{dialog.own.width, dialog.own.height, {}};
    std::size_t same = 0;
    for (int y = 0; y < dialog.own.height; ++y)
        for (int x = 0; x < dialog.own.width; ++x) {
            const int sx = dialog.x + x, sy = dialog.y + y;
            const bool inside = sx >= 0 && sy >= 0 && sx < screen.width && sy < screen.height;
            // A dialog pixel that lies off the screen is stored as 0, which keeps `seen` the same
            // size as the dialog.
            seen.rgb.push_back(inside ? screen.at(sx, sy) : 0);
            same += seen.rgb.back() == dialog.own.at(x, y);
        }
    // A dialog without pixels gives 0 instead of a division by zero.
    return seen.rgb.empty() ? 0.0 : static_cast<double>(same) / static_cast<double>(seen.rgb.size());
}

std::size_t colour_count(const Picture& picture) {
    return std::set<std::uint32_t>(picture.rgb.begin(), picture.rgb.end()).size();
}

// Chains three steps on the loop: the watch finds the mapped dialog, its next "draw" notes a
// frame, and an idle after that reads the view and fulfils the promise.
std::optional<FileDialogView> wait_for_file_dialog(window::WindowHost& host) {
    using Seen = std::promise<std::optional<FileDialogView>>;
    auto seen = std::make_shared<Seen>();
    auto view = seen->get_future();
    host.post([seen] {
        watch_shown(+[](GtkWidget* w) -> bool { return GTK_IS_FILE_CHOOSER_DIALOG(w); }, [seen](GtkWidget* dialog) {
            // Read once a frame has been painted since it was seen: in an idle after that frame's paint.
            struct Frame {
                std::shared_ptr<Seen> seen;
                bool painted = false;
            };
            g_signal_connect_data(
                dialog, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t*, gpointer p) -> gboolean {
                    auto& frame = *static_cast<Frame*>(p);
                    // The handler stays connected while the dialog redraws, but the promise may be
                    // set just once, so later frames are passed over.
                    if (frame.painted) return FALSE;
                    frame.painted = true;
                    struct Read {
                        std::shared_ptr<Seen> seen;
                        GtkWidget* dialog;
                    };
                    // During "draw" the frame is still in GTK's buffer and not yet in the window,
                    // so reading the window here would miss it.
                    g_idle_add(+[](gpointer r) -> gboolean {
                        std::unique_ptr<Read> read(static_cast<Read*>(r));
                        // A dialog hidden since that frame answers with nothing at once, rather
                        // than leaving the caller to wait for the guard.
                        read->seen->set_value(gtk_widget_get_mapped(read->dialog) ? read_file_dialog(read->dialog) : std::nullopt);
                        g_object_unref(read->dialog);
                        return G_SOURCE_REMOVE;
                    }, new Read{frame.seen, GTK_WIDGET(g_object_ref(w))});
                    return FALSE;
                }),
                new Frame{seen}, +[](gpointer p, GClosure*) { delete static_cast<Frame*>(p); }, G_CONNECT_AFTER);
            // A dialog that was already painted might not draw again by itself; this asks for the
            // frame the handler waits for.
            gtk_widget_queue_draw(dialog);
            return true;
        });
    });
    if (view.wait_for(hang_guard) != std::future_status::ready) return std::nullopt;
    return view.get();
}

bool accept_file_dialog(window::WindowHost& host, const std::string& path) {
    auto gone = std::make_shared<std::promise<void>>();
    auto destroyed = gone->get_future();
    const bool pressed = on_loop<bool>(host, [path, gone] {
        GtkWidget* dialog = shown_file_dialog();
        if (!dialog) return false;
        // What ctrl+L and typing do: the location field shows the path.
        GtkWidget* chooser = nullptr;
        // Walks the widget tree depth first and stops at the first chooser. gtk_container_forall
        // also visits internal children, and it returns after its visits, so `find` can be passed
        // by address.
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
        // Checked before anything is connected or pressed, so this false return leaves the dialog
        // as it was.
        if (!chooser || !accept) return false;
        // Answered, the dialog is destroyed; the chooser may look at the typed location first, in its own time.
        g_signal_connect_data(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                                  (*static_cast<std::shared_ptr<std::promise<void>>*>(p))->set_value();
                              }),
                              new std::shared_ptr<std::promise<void>>(gone),
                              +[](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<std::promise<void>>*>(p); },
                              GConnectFlags(0));
        // Order matters: the "destroy" handler is connected before the press, which may end the
        // dialog directly, and the path is entered before the press that accepts it.
        g_signal_emit_by_name(chooser, "location-popup", path.c_str());
        gtk_button_clicked(GTK_BUTTON(accept));
        return true;
    });
    // When nothing was pressed, there is no dialog whose end could be waited for.
    return pressed && destroyed.wait_for(hang_guard) == std::future_status::ready;
}

DragEnd drag_file_onto_view(window::WindowHost& host, const std::filesystem::path& file, int x, int y, bool drop) {
    // What the loop saw of the drag: its source window mapped, the latest drag motion over the view (in
    // the view's coordinates) and the end, as the source saw it: 1 taken, 2 refused.
    struct Seen {
        GtkWidget* view = nullptr;
        // Both stay -1 until the first motion, so a wait for a point inside the view can't succeed
        // too early.
        int at_x = -1, at_y = -1;
        bool mapped = false, ended = false;
        std::promise<void> on_screen;
        std::promise<int> end;
        // A refused drop can report both "drag-failed" and "drag-end". The first one counts, since
        // setting the promise twice would throw.
        void finish(int how) {
            if (ended) return;
            ended = true;
            end.set_value(how);
        }
    };
    struct Source {
        std::shared_ptr<Seen> seen;
        GtkWidget* window = nullptr;
        guint motion = 0;
        gulong hook = 0;
        int x = 0, y = 0;            // the middle of the source window on the screen
        int view_x = 0, view_y = 0;  // the view's top left corner on the screen
    };
    // Null for a path that isn't absolute, which ends the call before any window is made.
    gchar* escaped = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    if (!escaped) return DragEnd::none;
    const std::string uri = escaped;
    g_free(escaped);
    auto seen = std::make_shared<Seen>();
    auto on_screen = seen->on_screen.get_future();
    auto end = seen->end.get_future();
    auto source = on_loop<std::optional<Source>>(host, [uri, seen]() -> std::optional<Source> {
        GtkWidget* view = main_view();
        if (!view) return std::nullopt;
        Source s{seen};
        seen->view = view;
        // A popup bypasses the window manager, so it stays at (0, 0), where the pointer will go to
        // pick up the file.
        s.window = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_move(GTK_WINDOW(s.window), 0, 0);
        gtk_window_set_default_size(GTK_WINDOW(s.window), 80, 80);
        // The handlers get a plain pointer to `seen`; this function keeps it alive until `done`
        // has destroyed the window.
        g_signal_connect(s.window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                             auto& seen = *static_cast<Seen*>(p);
                             // A window can be mapped more than once, but the promise may be set
                             // just once.
                             if (!seen.mapped) seen.on_screen.set_value();
                             seen.mapped = true;
                             return FALSE;
                         }),
                         seen.get());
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
        g_signal_connect(box, "drag-failed", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer p) -> gboolean {
                             static_cast<Seen*>(p)->finish(2);
                             return TRUE;
                         }),
                         seen.get());
        g_signal_connect_after(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer p) {
                                   static_cast<Seen*>(p)->finish(gdk_drag_drop_succeeded(context) ? 1 : 2);
                               }),
                               seen.get());
        // Before any handler of the view, which may end the signal's emission.
        s.motion = g_signal_lookup("drag-motion", GTK_TYPE_WIDGET);
        s.hook = g_signal_add_emission_hook(
            s.motion, 0,
            +[](GSignalInvocationHint*, guint, const GValue* params, gpointer p) -> gboolean {
                Seen& seen = **static_cast<std::shared_ptr<Seen>*>(p);
                if (g_value_get_object(&params[0]) == seen.view) {
                    seen.at_x = g_value_get_int(&params[2]);
                    seen.at_y = g_value_get_int(&params[3]);
                }
                // TRUE keeps the hook for the next motion; `done` removes it by its id.
                return TRUE;
            },
            new std::shared_ptr<Seen>(seen), +[](gpointer p) { delete static_cast<std::shared_ptr<Seen>*>(p); });
        gtk_widget_show_all(s.window);
        // The middle of the 80 by 80 window at (0, 0).
        s.x = s.y = 40;
        gdk_window_get_origin(gtk_widget_get_window(view), &s.view_x, &s.view_y);
        return s;
    });
    if (!source) return DragEnd::none;
    // Returns after the source was built go through here: the hook covers widgets of every type
    // and would go on recording, and the source window would stay on the screen.
    const auto done = [&](DragEnd how) {
        on_loop<bool>(host, [&] {
            g_signal_remove_emission_hook(source->motion, source->hook);
            gtk_widget_destroy(source->window);
            return true;
        });
        return how;
    };
    // A connection of this thread's own, apart from the one GTK uses on the loop. It is opened
    // once the source window is on the screen, since a press before that would miss it.
    Display* display = on_screen.wait_for(hang_guard) == std::future_status::ready ? XOpenDisplay(nullptr) : nullptr;
    if (!display) return done(DragEnd::none);
    auto move = [&](int to_x, int to_y) {
        XTestFakeMotionEvent(display, -1, to_x, to_y, 0);
        // Sends the event now instead of leaving it in Xlib's buffer; the pause then gives the
        // loop time to handle it as a separate motion.
        XFlush(display);
        std::this_thread::sleep_for(30ms);
    };
    auto glide = [&](int from_x, int from_y, int to_x, int to_y) {
        constexpr int steps = 20;
        // Starts at 1 because the pointer is already at the start. Multiplying before dividing
        // makes the last step land exactly on the target: 40 to 440 goes 60, 80 and so on up to
        // 440.
        for (int i = 1; i <= steps; ++i) move(from_x + (to_x - from_x) * i / steps, from_y + (to_y - from_y) * i / steps);
    };
    // A point the view has seen the drag reach: the motions before it went out, and the drop (or the way
    // back) starts from there.
    bool reached = true;
    auto reach = [&](int at_x, int at_y) {
        move(source->view_x + at_x, source->view_y + at_y);
        // After one failure the next call still moves the pointer but doesn't wait again. The
        // position is read on the loop, where the hook writes it.
        reached = reached && wait_until([&] {
            return on_loop<bool>(host, [&] { return seen->at_x == at_x && seen->at_y == at_y; });
        }, 10ms);
    };
    move(source->x, source->y);
    XTestFakeButtonEvent(display, 1, True, 0);
    XFlush(display);
    glide(source->x, source->y, source->view_x + x, source->view_y + y);
    // Another point first: the last one is then seen as a motion of its own, after the drag was taken.
    reach(x + 3, y + 2);
    reach(x, y);
    if (!drop) glide(source->view_x + x, source->view_y + y, source->x, source->y);
    // Released even when the view never saw the point, so the X server isn't left with a pressed
    // button.
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
    XCloseDisplay(display);
    if (!reached || end.wait_for(hang_guard) != std::future_status::ready) return done(DragEnd::none);
    return done(end.get() == 1 ? DragEnd::taken : DragEnd::refused);
}

void load_then(window::WindowHost& host, const std::string& url, std::function<void()> then) {
    on_loop<bool>(host, [url, then = std::move(then)] {
        GtkWidget* view = main_view();
        if (!view) return false;
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
        // Shares one turn of the loop with the request, so nothing the load reports back is
        // handled until `then` returns; `then` must not wait for the loop itself.
        then();
        return true;
    });
}

}  // namespace calivorn_self_teaching_lib::testing
