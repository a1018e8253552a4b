// The per-user data folder and the application data folder. These only compute paths.
#pragma once

#include <filesystem>

namespace calivorn_self_teaching_lib::config {

// USERPROFILE when set and valid UTF-8, else HOME likewise, else "." (an empty value is used as is).
std::filesystem::path user_home_dir();
// ~/.quorvel
std::filesystem::path user_data_dir();
// ~/.quorvel/config.json
std::filesystem::path config_path();
// ~/.quorvel/calivorn-self-teaching
std::filesystem::path app_data_dir();
// ~/.quorvel/calivorn-self-teaching/courses
std::filesystem::path courses_dir();

}  // namespace calivorn_self_teaching_lib::config
