// The GTK and X calls of the real-window test, kept out of it so that it compiles without their headers.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace calivorn_self_teaching_lib::window {
class WindowHost;
}

namespace calivorn_self_teaching_lib::testing {

// gtk_init_check without arguments.
bool init_gtk();
// Asks the host to close `after` that on its event loop, whatever the session does meanwhile.
void close_after(window::WindowHost& host, std::chrono::seconds after);
// Answers the dialogs that the window shows, on its event loop, as each is shown until `count` have been
// answered (or the hang guard has passed), and waits for that (any thread but the loop's): a message
// dialog with OK, a file dialog with Cancel. Lists what it answered, as "message:<title>:<text>",
// "open:<title>" or "save:<title>".
std::vector<std::string> answer_dialogs(window::WindowHost& host, std::size_t count);

// A picture: `width` by `height` pixels as 0xRRGGBB, rows from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};
bool save_png(const Picture& picture, const std::filesystem::path& file);

// A file dialog of the window as it is shown: its kind ("open", "save" or "folder"), title, the labels of
// its buttons, where its window is on the screen and that window's own pixels; and the screen as `xwd
// -root` reads it (the capture that the end-to-end screenshots take) right after them, before the window
// could draw anything again.
struct FileDialogView {
    std::string kind, title;
    std::vector<std::string> buttons;
    int x = 0, y = 0;
    Picture own;
    Picture screen;
};
// The share of the dialog window's own pixels that `screen` holds where the dialog lies, and that part
// of the screen in `seen`.
double shown_share(const FileDialogView& dialog, const Picture& screen, Picture& seen);
// The number of distinct colours of a picture.
std::size_t colour_count(const Picture& picture);
// Waits (any thread but the loop's) for a file dialog of the window to be shown and to have painted a
// frame; nothing when none came within the hang guard.
std::optional<FileDialogView> wait_for_file_dialog(window::WindowHost& host);
// Puts `path` into the shown file dialog's location field and presses its accept button; then waits for
// the dialog to be answered and destroyed. False when there was no dialog or it outlived the hang guard.
bool accept_file_dialog(window::WindowHost& host, const std::string& path);

// How a drag ended as its source saw it: the drop taken where it was let go, refused (let go where no one
// took it), or no end seen within the hang guard (or the drag could not start).
enum class DragEnd { taken, refused, none };

// Drags `file` with the pointer (XTest input, any thread but the loop's) from a window of the test's own
// to the point (x, y) of the main window's view, until the view has seen the drag there, and, with `drop`,
// lets go there; without it the pointer goes back to where it came from and lets go there, outside the
// view. Returns once the source has seen the drag end.
DragEnd drag_file_onto_view(window::WindowHost& host, const std::filesystem::path& file, int x, int y, bool drop);

// On the host's event loop (any thread but the loop's): asks the main view to load `url` and runs `then`
// right after, before the page the view shows can have changed.
void load_then(window::WindowHost& host, const std::string& url, std::function<void()> then);

}  // namespace calivorn_self_teaching_lib::testing
