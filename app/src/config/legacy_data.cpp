#include "config/legacy_data.hpp"

#include "config/files.hpp"
#include "config/paths.hpp"

#include "common/fs/replace_file.hpp"
#include "common/logging/log.hpp"

#include <chrono>
#include <optional>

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

// Written only once the data is in place; a failure is logged, and the next start migrates again.
void write_marker(std::string_view content) {
    const fs::path marker = migrated_marker_path();
    if (auto written = qv::fs::replace_file(marker, content); !written) {
        qv::log::warn(log_target, "[migrate] cannot write {}: {}; the migration runs again at the next start",
                      marker.string(), written.error().message());
    }
}

// A folder that cannot be listed counts as holding entries, so that it is never removed.
bool holds_entries(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    return ec || it != fs::directory_iterator();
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

    if (auto made = create_app_data_dir(); !made) {
        qv::log::warn(log_target, "[migrate] cannot create app data dir: {}", made.error());
        return;
    }
    if (!fs::exists(fs::symlink_status(legacy, ec))) {
        write_marker("fresh-install");
        qv::log::info(log_target, "[migrate] fresh install; no legacy data to migrate");
        return;
    }

    // The copy goes to a staging folder and takes the new folder's place only once it is whole.
    std::string name = target.filename().string();
    if (name.empty()) name = "calivorn-self-teaching";
    const fs::path staging = target.parent_path() / (name + ".tmp");
    fs::remove_all(staging, ec);
    if (auto err = copy_dir_recursive(legacy, staging)) {
        qv::log::warn(log_target, "[migrate] copy {} -> {} failed: {}; legacy data left in place", legacy.string(),
                      staging.string(), err.message());
        fs::remove_all(staging, ec);
        return;
    }

    // A folder that starts since a failed migration have filled is kept aside whole: copying over it
    // or merging into it would lose or mix data.
    std::optional<fs::path> aside;
    if (holds_entries(target)) {
        auto kept = move_aside(target, target.parent_path() / (name + ".before-migration"));
        if (!kept) {
            qv::log::warn(log_target, "[migrate] cannot move {} aside: {}; legacy data left in place",
                          target.string(), kept.error().message());
            fs::remove_all(staging, ec);
            return;
        }
        aside = *kept;
        qv::log::warn(log_target, "[migrate] {} already held data; kept it as {}", target.string(), aside->string());
    } else {
        fs::remove(target, ec);  // empty: the copy takes its place
    }

    fs::rename(staging, target, ec);
    if (ec) {
        qv::log::warn(log_target, "[migrate] rename {} -> {} failed: {}; trying copy fallback", staging.string(),
                      target.string(), ec.message());
        if (auto err = copy_dir_recursive(staging, target)) {
            qv::log::warn(log_target, "[migrate] fallback copy also failed: {}; legacy data left in place",
                          err.message());
            // The folder holds only this partial copy: take it out and put back what was there.
            fs::remove_all(staging, ec);
            fs::remove_all(target, ec);
            if (aside) fs::rename(*aside, target, ec);
            return;
        }
        fs::remove_all(staging, ec);
    }

    write_marker(now_millis_text());
    qv::log::info(log_target, "[migrate] app data moved from {} to {} (legacy retained)", legacy.string(),
                  target.string());
}

}  // namespace calivorn_self_teaching_lib::config
