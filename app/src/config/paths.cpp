/*
 * Takes the base folders from the shared path helpers and appends the application's own names to
 * them. Nothing is stored here, so each call asks the helpers again.
 */
#include "config/paths.hpp"

#include "common/paths/paths.hpp"

namespace calivorn_self_teaching_lib::config {

namespace fs = std::filesystem;

fs::path user_home_dir() { return qv::paths::user_home_dir(); }

fs::path user_data_dir() { return qv::paths::user_data_dir(); }

fs::path config_path() { return user_data_dir() / "config.json"; }

fs::path app_data_dir() { return qv::paths::app_data_dir(); }

fs::path courses_dir() { return app_data_dir() / "courses"; }

}  // namespace calivorn_self_teaching_lib::config
