// The course catalog and course package downloads.
#pragma once

#include "common/http/client.hpp"
#include "host/host.hpp"

#include <chrono>
#include <filesystem>
#include <string_view>

namespace calivorn_self_teaching_lib::commands::catalog {

inline constexpr qv::http::Limits catalog_limits{std::chrono::seconds(30), {}};
inline constexpr qv::http::Limits download_limits{std::chrono::seconds(600), {}};

// Fetches "<base>/catalog.json" (the argument, else the stored or built-in catalog base URL when
// the argument is blank; trailing "/" removed) and answers the catalog as read.
host::Outcome fetch_catalog(std::string_view base_url, const qv::http::Limits& limits = catalog_limits);

// The private folder where packages are downloaded: "quorvel-downloads" in $XDG_RUNTIME_DIR, else
// "downloads" in the user data folder.
std::filesystem::path download_dir_path();
// The same folder, created with mode 0700 when missing; refused when it is a link, not a folder or
// not the user's own.
qv::Result<std::filesystem::path, std::string> download_dir();

// Streams `url` into "<filename>.part" in the download folder with SHA-256 on the fly, checks the
// sum and renames the file over "<filename>"; answers the final path. `filename` must be a plain
// file name. Progress goes to `on_progress` at most every 100 ms.
host::Outcome download_course(const std::string& url, std::string_view expected_sha256, const std::string& filename,
                              const host::Channel& on_progress, const qv::http::Limits& limits = download_limits);

}  // namespace calivorn_self_teaching_lib::commands::catalog
