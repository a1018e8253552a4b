// The window's services to its page: the application and asset schemes, and the plugin commands of
// the window, the application's queries, events, the dialogs, the file system, the log and the opener.
#include "window/window_host_impl.hpp"

#include "common/fs/confine.hpp"
#include "common/logging/log.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace calivorn_self_teaching_lib::window {
namespace {

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
    // The literal form takes the text as it is, so a percent sign in a requested path is not read
    // as a format directive.
    GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Gives the request its answer. A non-null `headers` passes to the response, so the caller must
// not release it afterwards; `stream` stays the caller's, who drops its own reference once this
// returns. A null `mime` leaves the content type unset.
void finish_stream(WebKitURISchemeRequest* request, GInputStream* stream, std::uint64_t length, const char* mime,
                   int status, SoupMessageHeaders* headers) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    if (mime) webkit_uri_scheme_response_set_content_type(response, mime);
    if (status != 200) webkit_uri_scheme_response_set_status(response, status, nullptr);
    if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Serves a body held in memory through the same path as a file stream, finish_stream; `headers`
// changes owner here as it does there.
void finish_bytes(WebKitURISchemeRequest* request, std::vector<std::uint8_t> body, const char* mime, int status,
                  SoupMessageHeaders* headers) {
    // The vector moves to the heap because WebKit may read the stream after this function has
    // returned. GBytes points straight at its storage, without a copy, and deletes the vector when
    // the last reference to the bytes goes.
    auto* owned = new std::vector<std::uint8_t>(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    finish_stream(request, stream, g_bytes_get_size(bytes), mime, status, headers);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The file from `start` to its end: WebKit reads a response stream to its end, so only an answer that
// reaches the end of the file may stream it; a shorter range is read into memory.
GInputStream* file_tail(const std::filesystem::path& file, std::uint64_t start) {
    // The returned stream belongs to the caller. Null means that the file could not be opened or
    // positioned, which serve_asset takes as a cue to try read_range instead.
    GFile* f = g_file_new_for_path(file.c_str());
    GFileInputStream* in = g_file_read(f, nullptr, nullptr);
    g_object_unref(f);
    if (!in) return nullptr;
    if (start && !g_seekable_seek(G_SEEKABLE(in), static_cast<goffset>(start), G_SEEK_SET, nullptr, nullptr)) {
        g_object_unref(in);
        return nullptr;
    }
    return G_INPUT_STREAM(in);
}

// All or nothing: a file that ends early or fails to read gives nullopt, never a shorter body,
// since the length has already been announced in Content-Range. A length of 0 gives an empty
// vector, which is how an empty file is served.
std::optional<std::vector<std::uint8_t>> read_range(const std::filesystem::path& file, std::uint64_t start,
                                                    std::uint64_t length) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> out(length);
    std::uint64_t done = 0;
    while (done < length) {
        // One call may return less than asked, so each round continues where the last stopped. For
        // 100 bytes from offset 50, a first read of 60 is followed by one for 40 bytes at offset
        // 110.
        ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(start + done));
        // Zero is the end of the file and a negative value an error; both leave `done` short of
        // `length` and so end in nullopt below.
        if (n <= 0) break;
        done += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    if (done != length) return std::nullopt;
    return out;
}

}  // namespace

void WindowHost::Impl::serve_app(WebKitURISchemeRequest* request) {
    auto answer = resolve_asset(*options.context.assets, webkit_uri_scheme_request_get_uri(request));
    if (!answer) return finish_error(request, G_IO_ERROR_NOT_FOUND, answer.error());
    finish_bytes(request, std::move(answer->body), answer->mime.c_str(), 200, nullptr);
}

void WindowHost::Impl::serve_asset(WebKitURISchemeRequest* request) {
    // asset://localhost/<percent-encoded absolute path>
    std::string decoded = percent_decode(webkit_uri_scheme_request_get_path(request));
    // The URI's path has a slash of its own before the encoded one: "/%2Fhome%2Fa.png" decodes to
    // "//home/a.png" and becomes "/home/a.png" here.
    if (decoded.starts_with("//")) decoded.erase(0, 1);
    auto refuse = [&] {
        qv::log::warn(log_target, "asset request refused: {}", decoded);
        finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "asset not allowed: " + decoded);
    };
    // A NUL byte would end the path early in any C call, so the name checked and the name opened
    // could differ.
    if (decoded.find('\0') != std::string::npos) return refuse();
    // Both paths go through real_path before they are compared, and everything that touches the
    // file from here on uses `*file`, not `decoded`. Opening `decoded` instead would bypass the
    // comparison.
    auto root = qv::fs::real_path(options.context.asset_scope);
    auto file = qv::fs::real_path(decoded);
    // A path that does not resolve gets the same refusal as one outside the scope, so the page
    // cannot tell them apart. The scope's root itself is refused too.
    if (!root || !file || !qv::fs::is_below(*root, *file) || *file == *root) return refuse();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*file, ec)) return refuse();
    std::uint64_t total = std::filesystem::file_size(*file, ec);
    if (ec) return finish_error(request, G_IO_ERROR_FAILED, ec.message());

    // `out` is owned here until finish_stream or finish_bytes takes it; a way out before either of
    // them has to release it.
    SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(out, "Accept-Ranges", "bytes");
    // The page comes from another origin than the asset scheme, so it needs this header to read
    // the answer, and the next one for its scripts to see Content-Range.
    soup_message_headers_append(out, "Access-Control-Allow-Origin", std::string(app_origin).c_str());
    soup_message_headers_append(out, "Access-Control-Expose-Headers", "Content-Range");
    std::string mime(mime_type_for(file->filename().string()));

    // `end` is inclusive. An empty file has no last byte, and `total - 1` would wrap around, so it
    // gets 0 here and its length is set apart below.
    std::uint64_t start = 0, end = total ? total - 1 : 0;
    int status = 200;
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    SoupRange* ranges = nullptr;
    int n = 0;
    // Given the total, soup turns open and suffix ranges into absolute inclusive positions.
    // Without a usable range the answer stays 200 with the whole file; of several ranges only the
    // first is served.
    if (in && total > 0 && soup_message_headers_get_ranges(in, static_cast<goffset>(total), &ranges, &n) && n > 0) {
        start = static_cast<std::uint64_t>(ranges[0].start);
        end = static_cast<std::uint64_t>(ranges[0].end);
        soup_message_headers_free_ranges(in, ranges);
        status = 206;
        std::string content_range = "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(total);
        soup_message_headers_append(out, "Content-Range", content_range.c_str());
    }
    // Both ends count: bytes 200 to 299 of a 1000-byte file make a length of 100 and the header
    // "bytes 200-299/1000".
    std::uint64_t length = total ? end - start + 1 : 0;
    // For a 1000-byte file, "bytes=200-" ends at 999 and is streamed as 800 bytes, while
    // "bytes=200-299" is read into memory. If the stream cannot be opened, control falls through
    // to read_range.
    if (total && end == total - 1) {
        if (GInputStream* tail = file_tail(*file, start)) {
            finish_stream(request, tail, length, mime.c_str(), status, out);
            g_object_unref(tail);
            return;
        }
    }
    auto body = read_range(*file, start, length);
    if (!body) {
        // No response has taken the headers yet, so they are released here.
        soup_message_headers_unref(out);
        return finish_error(request, G_IO_ERROR_FAILED, "cannot read " + decoded);
    }
    finish_bytes(request, std::move(*body), mime.c_str(), status, out);
}

namespace {

std::string text_arg(const nlohmann::json& args, const char* name) {
    // A missing argument and one of another type both come back as an empty string, so callers
    // treat empty as not given. The contains check must come first, as indexing a const object
    // needs the key to exist.
    return args.contains(name) && args[name].is_string() ? args[name].get<std::string>() : std::string();
}

// The commands of the file system that write: not served, whatever their scope allows.
bool fs_writes(std::string_view command) {
    return command == "write_file" || command == "write_text_file" || command == "open" || command == "write";
}

// Event names as the page's API admits them: letters, digits, "-", "/", ":" and "_".
bool event_name(std::string_view name) {
    // The unsigned parameter matters: std::isalnum is undefined for the negative values that bytes
    // above 127 have as plain char.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

}  // namespace

// Every command must settle its reply once. A branch either returns after answering or passing the
// reply on, or falls through to the null result at the end.
void WindowHost::Impl::plugin_command(const std::string& cmd, const nlohmann::json& args, host::Reply reply) {
    if (!options.context.permissions.allows(cmd, label(), true))
        return reply.reject(cmd + " not allowed by the window's permissions");
    // 7 is the length of "plugin:", so "plugin:fs|open" splits into "fs" and "open". Both views
    // point into `cmd`.
    const std::string_view area = std::string_view(cmd).substr(7, cmd.find('|') - 7);
    const std::string_view command = std::string_view(cmd).substr(cmd.find('|') + 1);
    const AppContext& app = options.context;
    GtkWindow* win = GTK_WINDOW(window);
    if (cmd == "plugin:window|start_dragging") {
        GdkDisplay* display = gtk_widget_get_display(window);
        GdkSeat* seat = gdk_display_get_default_seat(display);
        gint x = 0, y = 0;
        // The command arrives as a message from the page, without a GDK event to take coordinates
        // from, so the pointer is asked for its position on the screen. The 1 in the next call is
        // the left mouse button.
        gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
        gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
    } else if (cmd == "plugin:window|minimize") {
        gtk_window_iconify(win);
    } else if (cmd == "plugin:window|toggle_maximize") {
        if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
        else gtk_window_maximize(win);
    } else if (cmd == "plugin:window|close") {
        request_close();
    } else if (cmd == "plugin:window|destroy") {
        // The page is answered first, and the destruction is posted so that it does not run inside
        // the handling of this command.
        reply.resolve(host::json_null());
        owner->post([this] { destroy(); });
        return;
    } else if (cmd == "plugin:window|set_always_on_top") {
        if (!args.contains("value") || !args["value"].is_boolean()) return reply.reject("invalid args `value` for command `set_always_on_top`");
        // Kept because is_always_on_top answers from this field. It records what was last asked
        // for; a window manager is free to ignore the hint.
        always_on_top = args["value"].get<bool>();
        gtk_window_set_keep_above(win, always_on_top);
    } else if (cmd == "plugin:window|is_maximized") {
        return reply.resolve(host::json_bool(gtk_window_is_maximized(win)));
    } else if (cmd == "plugin:window|is_always_on_top") {
        return reply.resolve(host::json_bool(always_on_top));
    } else if (cmd == "plugin:app|name") {
        return reply.resolve(host::json_string(app.package.name));
    } else if (cmd == "plugin:app|version") {
        return reply.resolve(host::json_string(app.version_text));
    } else if (cmd == "plugin:app|identifier") {
        return reply.resolve(host::json_string(app.identifier));
    } else if (cmd == "plugin:app|framework_version") {
        // The web view's engine, which this host is a layer over.
        return reply.resolve(host::json_string(std::to_string(webkit_get_major_version()) + "." +
                                               std::to_string(webkit_get_minor_version()) + "." +
                                               std::to_string(webkit_get_micro_version())));
    } else if (cmd == "plugin:event|emit") {
        const std::string event = text_arg(args, "event");
        if (!event_name(event)) return reply.reject("invalid args `event` for command `emit`");
        (void)owner->emit(event, host::json_value(args.value("payload", nlohmann::json())).text());
    } else if (cmd == "plugin:dialog|open" || cmd == "plugin:dialog|save") {
        return file_dialog(args.value("options", nlohmann::json::object()), command == "save", std::move(reply));
    } else if (cmd == "plugin:dialog|message") {
        return message_dialog(args, std::move(reply));
    } else if (area == "fs") {
        // The write commands (scope "**") are deliberately not served; the others meet an empty path scope.
        if (fs_writes(command)) return reply.reject(cmd + " is not supported");
        // Commands that do not write end in a rejection as well, so no fs command reaches the disk
        // from here.
        return reply.reject("forbidden path: " + text_arg(args, "path"));
    } else if (cmd == "plugin:log|log") {
        const auto& level = args.contains("level") ? args["level"] : nlohmann::json();
        // The page counts levels from 1 to 5 and the log from 0, so 3 is written as 2. The check
        // keeps the cast below within those five values.
        if (!level.is_number_integer() || level.get<int>() < 1 || level.get<int>() > 5)
            return reply.reject("invalid args `level` for command `log`");
        if (!args.contains("message") || !args["message"].is_string())
            return reply.reject("invalid args `message` for command `log`");
        qv::log::write(static_cast<qv::log::Level>(level.get<int>() - 1), "webview", args["message"].get<std::string>());
    } else if (cmd == "plugin:opener|open_url") {
        const std::string url = text_arg(args, "url");
        if (!app.permissions.opener_admits(url)) return reply.reject("Not allowed to open url " + url);
        if (auto opened = opener->open_folder(std::filesystem::path(url)); !opened) return reply.reject(opened.error());
    } else if (cmd == "plugin:opener|reveal_item_in_dir") {
        auto folder = platform::containing_folder(text_arg(args, "path"));
        if (!folder) return reply.reject(folder.error());
        if (auto opened = opener->open_folder(*folder); !opened) return reply.reject(opened.error());
    } else {
        return reply.reject(cmd + " is not supported");
    }
    reply.resolve(host::json_null());
}

namespace {

void add_filters(GtkFileChooser* chooser, const nlohmann::json& options) {
    if (!options.contains("filters") || !options["filters"].is_array()) return;
    for (const auto& f : options["filters"]) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.contains("name") && f["name"].is_string() ? f["name"].get<std::string>().c_str() : "");
        // Extensions come without a dot: "txt" becomes the pattern "*.txt". Entries that are not
        // strings are skipped.
        if (f.contains("extensions") && f["extensions"].is_array())
            for (const auto& e : f["extensions"])
                if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// Answers the dialog's reply when the dialog is answered, and destroys the dialog.
void answer_on_response(GtkWidget* dialog, host::Reply reply,
                        nlohmann::json (*answer)(GtkDialog* dialog, gint response)) {
    // Carries the reply from the command, which returns at once, to the later response signal.
    struct Pending {
        host::Reply reply;
        nlohmann::json (*answer)(GtkDialog*, gint);
    };
    // The destroy notify deletes Pending when the handler goes away with the dialog. The answer is
    // therefore taken before gtk_widget_destroy, while both `pending` and the chooser's selection
    // still exist. Closing the dialog by its frame also emits a response, so the page gets its
    // reply then too.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            auto* pending = static_cast<Pending*>(data);
            pending->reply.resolve(host::json_value(pending->answer(d, response)));
            gtk_widget_destroy(GTK_WIDGET(d));
        }),
        new Pending{std::move(reply), answer}, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
        GConnectFlags(0));
    gtk_widget_show(dialog);
}

}  // namespace

void WindowHost::Impl::file_dialog(const nlohmann::json& options_json, bool save, host::Reply reply) {
    // Saving names a single file, so `multiple` and `directory` are ignored for it.
    const bool multiple = !save && options_json.value("multiple", false);
    const bool directory = !save && options_json.value("directory", false);
    std::string title = text_arg(options_json, "title");
    if (title.empty()) title = save ? "保存文件" : directory ? "选择文件夹" : "打开文件";
    const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), GTK_WINDOW(window), action, "取消",
                                                    GTK_RESPONSE_CANCEL, save ? "保存" : "打开", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    use_screen_visual(dialog);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        // Only the last part is suggested: "/home/a/notes.txt" fills in "notes.txt" and leaves the
        // folder to the chooser.
        if (std::string path = text_arg(options_json, "defaultPath"); !path.empty())
            gtk_file_chooser_set_current_name(chooser, std::filesystem::path(path).filename().c_str());
    }
    add_filters(chooser, options_json);
    // The answer function is a plain function pointer and can capture nothing, so the flag travels
    // on the dialog itself.
    g_object_set_data(G_OBJECT(dialog), "multiple", GINT_TO_POINTER(multiple));
    answer_on_response(dialog, std::move(reply), +[](GtkDialog* d, gint response) -> nlohmann::json {
        // Cancelling or closing the dialog resolves to null and is not a rejection.
        if (response != GTK_RESPONSE_ACCEPT) return nullptr;
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
        nlohmann::json list = nlohmann::json::array();
        for (GSList* f = files; f; f = f->next) {
            // The JSON string copies the name, so the GTK string can be freed right after; the
            // list's nodes are freed separately below.
            list.push_back(static_cast<char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
        // With `multiple` the page gets an array even for one file, otherwise the bare path.
        if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "multiple"))) return list;
        return list.empty() ? nlohmann::json() : list[0];
    });
}

void WindowHost::Impl::message_dialog(const nlohmann::json& args, host::Reply reply) {
    if (!args.contains("message") || !args["message"].is_string())
        return reply.reject("invalid args `message` for command `message`");
    const std::string kind = text_arg(args, "kind");
    const GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
    // The page's message is passed as an argument to "%s", so percent signs in it are shown and
    // not interpreted.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                               args["message"].get<std::string>().c_str());
    if (std::string title = text_arg(args, "title"); !title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    use_screen_visual(dialog);
    answer_on_response(dialog, std::move(reply), +[](GtkDialog*, gint response) -> nlohmann::json {
        // True only for the OK button; closing the dialog in another way gives false.
        return response == GTK_RESPONSE_OK;
    });
}

}  // namespace calivorn_self_teaching_lib::window
