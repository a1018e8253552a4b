// Path forms that differ between platforms, for the search-path lookup: separators, drive
// prefixes and the environment variables that name the home folder.
#pragma once

#include <string_view>
#include <vector>

namespace marvex_runtime::builtins::common::path_search::platform {

inline bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// "C:" and the like, which make a name a path.
inline bool has_drive_prefix(std::string_view name) {
#ifdef _WIN32
    return name.size() >= 2 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) &&
           name[1] == ':';
#else
    (void)name;
    return false;
#endif
}

// The ways to find the home folder, in the order tried: each is a list of environment variables
// that must all be set and are concatenated.
inline std::vector<std::vector<const char*>> home_dir_variables() {
#ifdef _WIN32
    return {{"USERPROFILE"}, {"HOMEDRIVE", "HOMEPATH"}};
#else
    // HOME first; the Windows variables where HOME is unset.
    return {{"HOME"}, {"USERPROFILE"}, {"HOMEDRIVE", "HOMEPATH"}};
#endif
}

}  // namespace marvex_runtime::builtins::common::path_search::platform
