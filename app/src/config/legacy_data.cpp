#include "config/legacy_data.hpp"

#include "config/files.hpp"
#include "config/paths.hpp"

#include "common/logging/log.hpp"

#include <chrono>

namespace calivorn_self_teaching_lib::config {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target = "calivorn_self_teaching_lib::config";

std::string now_millis_text() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return std::to_string(ms < 0 ? 0 : ms);
}

void write_marker(std::string_view content) { (void)write_file(migrated_marker_path(), content); }

bool holds_entries(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    return !ec && it != fs::directory_iterator();
}

}  // namespace

fs::path migrated_marker_path() { return app_data_dir() / ".migrated"; }

qv::Status<std::string> create_app_data_dir() {
    const fs::path dir = app_data_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return qv::fail("Failed to create app data directory " + dir.string() + ": " + ec.message());
    return {};
}

std::error_code copy_dir_recursive(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return ec;
    fs::directory_iterator it(from, ec);
    if (ec) return ec;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return ec;
        const fs::path source = it->path();
        const fs::path target = to / source.filename();
        fs::file_status own = it->symlink_status(ec);
        if (ec) return ec;
        if (fs::is_directory(own)) {
            if (auto err = copy_dir_recursive(source, target)) return err;
        } else {
            fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
            if (ec) return ec;
        }
    }
    return ec;
}

void migrate_legacy_data() {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(migrated_marker_path(), ec))) return;

    const fs::path legacy = user_home_dir() / ".tolvane" / "calivorn-self-teaching";
    const fs::path target = app_data_dir();

    if (!fs::exists(fs::symlink_status(legacy, ec))) {
        if (auto made = create_app_data_dir(); !made) {
            qv::log::warn(log_target, "[migrate] cannot create app data dir: {}", made.error());
            return;
        }
        write_marker("fresh-install");
        qv::log::info(log_target, "[migrate] fresh install; no legacy data to migrate");
        return;
    }

    if (auto made = create_app_data_dir(); !made) {
        qv::log::warn(log_target, "[migrate] cannot create app data dir: {}", made.error());
        return;
    }
    std::string tmp_name = target.filename().string();
    if (tmp_name.empty()) tmp_name = "calivorn-self-teaching";
    const fs::path tmp = target.parent_path() / (tmp_name + ".tmp");
    fs::remove_all(tmp, ec);

    // Data created here since an earlier failed move is never overwritten.
    if (holds_entries(target)) {
        write_marker(now_millis_text());
        qv::log::warn(log_target,
                      "[migrate] {} already holds data; nothing copied from {} (legacy retained)", target.string(),
                      legacy.string());
        return;
    }

    if (auto err = copy_dir_recursive(legacy, tmp)) {
        qv::log::warn(log_target, "[migrate] copy {} -> {} failed: {}; legacy data left in place", legacy.string(),
                      tmp.string(), err.message());
        fs::remove_all(tmp, ec);
        return;
    }

    fs::remove(target, ec);  // empty: the copy takes its place
    fs::rename(tmp, target, ec);
    if (ec) {
        qv::log::warn(log_target, "[migrate] rename {} -> {} failed: {}; trying copy fallback", tmp.string(),
                      target.string(), ec.message());
        if (auto err = copy_dir_recursive(tmp, target)) {
            qv::log::warn(log_target, "[migrate] fallback copy also failed: {}; legacy data left in place",
                          err.message());
            fs::remove_all(tmp, ec);
            return;
        }
        fs::remove_all(tmp, ec);
    }

    write_marker(now_millis_text());
    qv::log::info(log_target, "[migrate] app data moved from {} to {} (legacy retained)", legacy.string(),
                  target.string());
}

}  // namespace calivorn_self_teaching_lib::config
