/*
 * Builds each folder path on the one above it, so a change to user_home_dir moves them all.
 */
#include "common/paths/paths.hpp"

#include "common/text/utf8.hpp"

#include <cstdlib>

namespace qv::paths {

namespace fs = std::filesystem;

fs::path user_home_dir() {
    // The environment is read at each call, and USERPROFILE wins where both are set.
    for (const char* name : {"USERPROFILE", "HOME"}) {
        const char* value = std::getenv(name);
        if (value && qv::text::is_valid_utf8(value)) return fs::path(value);
    }
    return fs::path(".");
}

fs::path user_data_dir() {
    return user_home_dir() / ".quorvel";
}

fs::path app_data_dir() {
    return user_data_dir() / "calivorn-self-teaching";
}

fs::path tool_dir() {
    return app_data_dir() / "bin";
}

}  // namespace qv::paths
