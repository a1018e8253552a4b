// Moving the application data folder of older installations (~/.tolvane/calivorn-self-teaching)
// to ~/.quorvel/calivorn-self-teaching, once.
#pragma once

#include "common/result/result.hpp"

#include <filesystem>
#include <string>
#include <system_error>

namespace calivorn_self_teaching_lib::config {

// ~/.quorvel/calivorn-self-teaching/.migrated
std::filesystem::path migrated_marker_path();

// Creates app_data_dir with every missing parent.
qv::Status<std::string> create_app_data_dir();

// Copies a folder tree: folders (not links to them) recursively, everything else with a file copy
// that replaces an existing file. Stops at the first error, keeping what was copied.
std::error_code copy_dir_recursive(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the legacy folder into place unless the marker says that was done; the legacy folder is
// never changed. The copy is made in a staging folder beside the new one and takes its place only
// when whole; a new folder that already holds data (created by starts after a failed migration) is
// kept aside as calivorn-self-teaching.before-migration (or .1, .2, ... when taken). The marker is
// written only after success. Never fails: every problem is logged and the next start tries again.
void migrate_legacy_data();

}  // namespace calivorn_self_teaching_lib::config
