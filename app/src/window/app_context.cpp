#include "window/app_context.hpp"

#include "config/paths.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace calivorn_self_teaching_lib::window {
namespace {

SemVer parse_version(std::string_view text) {
    SemVer v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        auto [next, ec] = std::from_chars(p, end, *parts[i]);
        if (ec != std::errc() || (i < 2 ? (next == end || *next != '.') : next != end))
            throw std::invalid_argument("bad version text");
        p = next + 1;
    }
    return v;
}

// The grants of the window "main": the core sets plus the window actions, dialog, file system, log
// and opener.
std::vector<std::string> granted_keys() {
    struct Area {
        std::string_view area;
        std::vector<std::string_view> commands;
    };
    const Area areas[] = {
        {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
                 "version", "framework_version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                  "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                  "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                  "set_text", "text"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"resources", {"close"}},
        {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                  "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                  "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                    "title", "start_dragging", "minimize", "toggle_maximize", "close", "destroy", "set_always_on_top"}},
        {"dialog", {"message", "open", "save"}},
        {"fs", {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                "read_text_file_lines_next", "create", "write_file", "open", "write", "write_text_file"}},
        {"log", {"log"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
    };
    std::vector<std::string> keys;
    for (const auto& a : areas)
        for (auto c : a.commands) keys.push_back("plugin:" + std::string(a.area) + "|" + std::string(c));
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool glob_prefix_match(std::string_view pattern, std::string_view text) {
    // The opener's patterns are a literal prefix followed by "*".
    if (!pattern.ends_with('*')) return pattern == text;
    pattern.remove_suffix(1);
    return text.starts_with(pattern);
}

// A blue rounded square with a white ring and tail (a "Q"), edges blended over their pixel.
WindowIcon default_icon() {
    constexpr int n = WindowIcon::size;
    WindowIcon icon;
    icon.rgba.resize(n * n * 4);
    auto coverage = [](double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); };  // distance outside, in pixels
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // The square: corners of radius 3.
            const double qx = std::max(std::abs(px - 8) - 5.0, 0.0), qy = std::max(std::abs(py - 8) - 5.0, 0.0);
            const double square = coverage(std::hypot(qx, qy) - 3.0);
            // The ring (radius 4, width 1.6) and a tail from its lower right.
            const double ring = coverage(std::abs(std::hypot(px - 7.5, py - 7.5) - 4.0) - 0.8);
            const double t = std::clamp(((px - 9.5) + (py - 9.5)) / 2.0 / 2.5, 0.0, 1.0);
            const double tail = coverage(std::hypot(px - (9.5 + 2.5 * t), py - (9.5 + 2.5 * t)) - 0.8);
            const double white = std::max(ring, tail) * square;
            unsigned char* p = &icon.rgba[(y * n + x) * 4];
            p[0] = static_cast<unsigned char>(std::lround(0x25 + (255 - 0x25) * white));
            p[1] = static_cast<unsigned char>(std::lround(0x63 + (255 - 0x63) * white));
            p[2] = static_cast<unsigned char>(std::lround(0xeb + (255 - 0xeb) * white));
            p[3] = static_cast<unsigned char>(std::lround(255 * square));
        }
    }
    return icon;
}

}  // namespace

bool Permissions::allows(std::string_view key, std::string_view label, bool local_page) const {
    if (!local_page || label != window_pattern_) return false;
    return std::binary_search(keys_.begin(), keys_.end(), key);
}

bool Permissions::opener_admits(std::string_view url) const {
    return std::any_of(opener_urls_.begin(), opener_urls_.end(),
                       [&](const std::string& p) { return glob_prefix_match(p, url); });
}

AppContext build_app_context() {
    AppContext c;
    c.product_name = "Quorvel";
    c.version_text = "0.1.3";
    c.identifier = "com.ostrevan.quorvel";
    c.package = {"Quorvel", parse_version(c.version_text), "you", "Quorvel - AI-powered self-teaching desktop app",
                 "calivorn-self-teaching"};
    c.window.label = "main";
    c.window.start_page = "index.html";
    c.window.title = "Quorvel";
    c.window.width = 1400;
    c.window.height = 918;
    c.window.decorations = false;
    c.asset_scope = config::courses_dir();
    c.icon = default_icon();
    c.global_script_api = true;
    c.global_scripts = global_api_scripts();
    c.permissions.window_pattern_ = "main";
    c.permissions.keys_ = granted_keys();
    c.permissions.opener_urls_ = {"mailto:*", "tel:*", "http://*", "https://*"};
    c.assets = &embedded_assets();
    return c;
}

}  // namespace calivorn_self_teaching_lib::window
