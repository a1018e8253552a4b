// The per-user folders: home, the application data folder and its tool folder. Only computes paths.
#pragma once

#include <filesystem>

namespace qv::paths {

// USERPROFILE when set and valid UTF-8, else HOME likewise, else "." (an empty value is used as is).
std::filesystem::path user_home_dir();
// <home>/.quorvel
std::filesystem::path user_data_dir();
// <home>/.quorvel/calivorn-self-teaching
std::filesystem::path app_data_dir();
// <home>/.quorvel/calivorn-self-teaching/bin: where the external tools are installed.
std::filesystem::path tool_dir();

}  // namespace qv::paths
