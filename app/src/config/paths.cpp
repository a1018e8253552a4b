#include "config/paths.hpp"

#include "common/text/utf8.hpp"

#include <cstdlib>

namespace calivorn_self_teaching_lib::config {

namespace fs = std::filesystem;

fs::path user_home_dir() {
    for (const char* name : {"USERPROFILE", "HOME"}) {
        const char* value = std::getenv(name);
        if (value && qv::text::is_valid_utf8(value)) return fs::path(value);
    }
    return fs::path(".");
}

fs::path user_data_dir() { return user_home_dir() / ".quorvel"; }

fs::path config_path() { return user_data_dir() / "config.json"; }

fs::path app_data_dir() { return user_data_dir() / "calivorn-self-teaching"; }

fs::path courses_dir() { return app_data_dir() / "courses"; }

}  // namespace calivorn_self_teaching_lib::config
