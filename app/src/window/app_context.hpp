// The one immutable description of the application that the window is started with: identity,
// the window's settings, the asset protocol's scope, the global script API, the plugin-command grants
// and the embedded front end.
#pragma once

#include "window/assets.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_self_teaching_lib::window {

struct SemVer {
    unsigned major = 0, minor = 0, patch = 0;
    bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct WindowConfig {
    std::string label;
    std::string start_page;  // a key of the asset table, without its "/"
    std::string title;
    double width = 0, height = 0;  // logical pixels
    bool centered = true, resizable = true, decorations = true, visible = true, focused = true;
};

// What a page may call among the plugin commands ("plugin:<area>|<command>").
class Permissions {
public:
    // Whether a page of the window `label` may call `key`; only local pages (the application's own)
    // may call any.
    bool allows(std::string_view key, std::string_view label, bool local_page) const;
    // Whether the opener's scope admits the URL (http, https, mailto and tel links).
    bool opener_admits(std::string_view url) const;

private:
    friend struct AppContext build_app_context();
    std::string window_pattern_;
    std::vector<std::string> keys_;  // sorted
    std::vector<std::string> opener_urls_;
};

// The name of the global script API's object on the pages' `window`.
inline constexpr std::string_view global_api_name = "__QUORVEL_API__";

// How the top document of a page reaches the window's command bridge, which lives in a script world of
// its own: the page dispatches a cancelable `bridge_call_event` on its document, whose detail is the
// JSON text of {"id": <number>, "cmd": <text>, "args": <object>}; the bridge takes the call by
// cancelling the event (dispatchEvent answers false) and answers it with a `bridge_reply_event` on the
// same document, whose detail is the JSON text of {"id", "value"} or {"id", "error": <message>}.
// Frames and other documents have no way to that document, and no bridge of their own.
inline constexpr std::string_view bridge_call_event = "quorvel:call";
inline constexpr std::string_view bridge_reply_event = "quorvel:reply";

// The scripts of the global script API, in the order they are injected: the core object, then the
// dialog, fs, log and opener plugins, each adding itself to the object when it exists.
std::vector<std::string_view> global_api_scripts();

// The default window icon: 16 by 16 pixels, four bytes (RGBA) a pixel, rows from the top.
struct WindowIcon {
    static constexpr int size = 16;
    std::vector<unsigned char> rgba;  // size * size * 4 bytes
};

struct AppContext {
    std::string product_name;
    std::string version_text;
    std::string identifier;
    PackageInfo package;
    WindowConfig window;
    // The asset protocol serves files at any depth below this folder, checked after realpath.
    std::filesystem::path asset_scope;
    // Whether every page of the application receives `global_scripts` at document start (after the
    // command bridge, which it always receives).
    bool global_script_api = false;
    std::vector<std::string_view> global_scripts;
    WindowIcon icon;
    Permissions permissions;
    const AssetTable* assets = nullptr;
};

// Assembles the constants; reads no file or setting (the asset scope is the courses folder's path).
AppContext build_app_context();

}  // namespace calivorn_self_teaching_lib::window
