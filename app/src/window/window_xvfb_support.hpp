// The GTK and X calls of the real-window test, kept out of it so that it compiles without their headers.
#pragma once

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
// Asks the host to close after `seconds` on its event loop, whatever the session does meanwhile.
void close_after(window::WindowHost& host, unsigned seconds);
// Answers the dialogs that the window shows, on its event loop, and waits for that (any thread but the
// loop's): a message dialog with OK, a file dialog with Cancel. Lists what it answered, as
// "message:<title>:<text>", "open:<title>" or "save:<title>".
std::vector<std::string> answer_dialogs(window::WindowHost& host);

// A picture: `width` by `height` pixels as 0xRRGGBB, rows from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};
// The screen as `xwd -root` reads it, the capture that the end-to-end screenshots take.
std::optional<Picture> capture_screen();
bool save_png(const Picture& picture, const std::filesystem::path& file);

// A file dialog of the window as it is shown: its kind ("open", "save" or "folder"), title, the labels of
// its buttons, where its window is on the screen and that window's own pixels.
struct FileDialogView {
    std::string kind, title;
    std::vector<std::string> buttons;
    int x = 0, y = 0;
    Picture own;
};
// The share of the dialog window's own pixels that `screen` holds where the dialog lies, and that part
// of the screen in `seen`.
double shown_share(const FileDialogView& dialog, const Picture& screen, Picture& seen);
// The number of distinct colours of a picture.
std::size_t colour_count(const Picture& picture);
// Waits (a few seconds at most, any thread but the loop's) for a file dialog of the window to be shown
// and to have drawn itself.
std::optional<FileDialogView> wait_for_file_dialog(window::WindowHost& host);
// Puts `path` into the shown file dialog's location field and presses its accept button; then waits (a
// few seconds at most) for the dialog to be gone.
bool accept_file_dialog(window::WindowHost& host, const std::string& path);

// How a drag ended as its source saw it: the drop taken where it was let go, refused (let go where no one
// took it), or no end seen within a few seconds (or the drag could not start).
enum class DragEnd { taken, refused, none };

// Drags `file` with the pointer (XTest input, any thread but the loop's) from a window of the test's own
// to the point (x, y) of the main window's view and, with `drop`, lets go there; without it the pointer
// goes back to where it came from and lets go there, outside the view. Returns once the source has seen
// the drag end.
DragEnd drag_file_onto_view(window::WindowHost& host, const std::filesystem::path& file, int x, int y, bool drop);

// On the host's event loop (any thread but the loop's): asks the main view to load `url` and runs `then`
// right after, before the page the view shows can have changed.
void load_then(window::WindowHost& host, const std::string& url, std::function<void()> then);

}  // namespace calivorn_self_teaching_lib::testing
